/*
 * Keeps a slot whose height animates between nothing and one call banner. Call changes and context
 * changes both lead to refresh(), which reduces what should be shown to a string key and does
 * nothing while the key stays the same. A new key turns the current banner into the leaving one
 * and starts a shrink. Once step() reaches the end it deletes the leaving banner and, if a
 * successor waits hidden, starts the growth.
 */
#include "presentation/screens/main/main_screen_call_banner.h"

#include "core/time/clock.h"
#include "presentation/providers/call_overview.h"

#include <QEasingCurve>

#include <cmath>

namespace {
constexpr qint64 kFrameMs = 16;

QString statusName(RtcStatus status)
{
    // Indexed by the enum's numeric value, so the order must follow RtcStatus and a new status
    // needs an entry here.
    static const char *const names[] = { "idle", "incoming", "outgoing", "connecting", "active", "ended" };
    return QLatin1String(names[static_cast<int>(status)]);
}
} // namespace

MainScreenCallBanner::MainScreenCallBanner(Sources sources, QWidget *parent)
    : QWidget(parent)
    , _s(sources)
{
    setObjectName(QStringLiteral("mainCallBannerSlot"));
    _timer = new Timer(_s.clock, this);
    _timer->setInterval(kFrameMs);
    connect(_timer, &Timer::timeout, this, &MainScreenCallBanner::step);
    connect(&_s.calls, &CallOverview::changed, this, [this](CallChanges what) {
        if (what & (CallChange::status | CallChange::rooms))
            refresh();
    });
    setFixedHeight(0);
    hide();
}

void MainScreenCallBanner::setContext(std::optional<QString> rememberedConversationId, bool narrow)
{
    if (rememberedConversationId == _remembered && narrow == _narrow)
        return;
    _remembered = std::move(rememberedConversationId);
    _narrow = narrow;
    refresh();
}

QSize MainScreenCallBanner::sizeHint() const
{
    return { QWidget::sizeHint().width(), _height };
}

void MainScreenCallBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBanners();
}

// At height 0 a banner lies wholly above the slot; at full height its top is at 0.
void MainScreenCallBanner::placeBanners()
{
    // A banner hangs from the slot's bottom edge, so it grows down from the top.
    for (QWidget *banner : { static_cast<QWidget *>(_banner), static_cast<QWidget *>(_leaving.data()) }) {
        if (banner)
            banner->setGeometry(0, _height - CallBanner::kHeight, width(), CallBanner::kHeight);
    }
}

void MainScreenCallBanner::refresh()
{
    const RtcStatus status = _s.calls.status();
    const std::optional<QString> callConversation = _s.calls.conversationId();
    // In a wide window a call in the remembered conversation gives no banner; two empty optionals
    // also count as equal.
    const bool callPart = status != RtcStatus::idle && (callConversation != _remembered || _narrow);
    std::optional<QString> roomOfRemembered;
    if (_narrow && _remembered && !_remembered->isEmpty())
        roomOfRemembered = _s.calls.activeRoomForConversation(*_remembered);
    // While in a voice channel the banner shows nothing, so neither does the slot.
    QString key;
    QString conversationId;
    if (!_s.calls.isInVoiceChannel() && (callPart || roomOfRemembered)) {
        conversationId = callPart ? callConversation.value_or(QString()) : *_remembered;
        const QString room = callPart ? _s.calls.roomId().value_or(QString()) : *roomOfRemembered;
        key = QStringLiteral("banner_") + room + QLatin1Char('_') + statusName(status) + QLatin1Char('_')
            + conversationId;
    }
    if (key == _key)
        return;
    _key = key;
    // At most one banner leaves at a time, so a change during a shrink drops the older one at
    // once.
    delete _leaving;
    if (_banner) {
        // The old one shrinks away before the new one grows.
        _leaving = _banner;
        _banner = nullptr;
    }
    if (!key.isEmpty()) {
        _banner = _s.banner(conversationId, this);
        _banner->setObjectName(key);
        _banner->setVisible(!_leaving);
        placeBanners();
    }
    // A replacement goes to 0 first; step() starts the growth afterwards.
    animateTo(_leaving ? 0 : (_banner ? CallBanner::kHeight : 0));
}

void MainScreenCallBanner::animateTo(int target)
{
    _from = _height;
    _to = target;
    _startedAt = _s.clock.elapsedMs();
    if (_from == _to) {
        // Nothing to move: finish at once (a hidden banner leaving, the slot already in place).
        _startedAt -= kAnimationMs;
        step();
        return;
    }
    show();
    _timer->start();
}

void MainScreenCallBanner::step()
{
    // Progress follows the clock rather than the tick count, so late ticks don't stretch the
    // animation. After 75 of 300 ms, t is 0.25 and the cubic easing has covered 1/16 of the
    // distance.
    const double t = std::min(1.0, double(_s.clock.elapsedMs() - _startedAt) / double(kAnimationMs));
    const double eased = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
    const int height = int(std::lround(_from + (_to - _from) * eased));
    if (height != _height) {
        _height = height;
        setFixedHeight(_height);
    }
    placeBanners();
    if (t < 1.0)
        return;
    _timer->stop();
    if (_leaving) {
        delete _leaving;
        if (_banner) {
            _banner->show();
            animateTo(CallBanner::kHeight);
            return;
        }
    }
    setVisible(_height > 0);
}

#include "moc_main_screen_call_banner.cpp"
