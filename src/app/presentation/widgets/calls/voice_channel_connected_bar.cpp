/*
 * Builds the strip for the voice call the user is in or joining, together with the small icon
 * buttons it carries. State flows one way: provider signals, theme changes and leave() call
 * follow(), which reads RtcProvider afresh and rewrites the labels, button looks, timers and
 * target height. Clicks on the call controls start provider tasks and leave the look to the next
 * follow(). One timer refreshes the elapsed time and a second steps the height, which follow()
 * changes through animateTo().
 */
#include "presentation/widgets/calls/voice_channel_connected_bar.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/widgets/calls/voice_channel_texts.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 18;

// Bars of a signal meter: all three for a good link, two for a medium one, one for a poor one.
QPixmap signalPixmap(MediaQualityLevel level, qreal dpr)
{
    // A level that is neither high nor medium counts as poor: one bar, in the error colour. A
    // medium level fills bars 0 and 1 and leaves bar 2 as a faint outline of the scale.
    const int filled = level == MediaQualityLevel::high ? 3 : level == MediaQualityLevel::medium ? 2 : 1;
    const QColor color = QColor::fromRgb(level == MediaQualityLevel::high ? VoiceChannelConnectedBar::kGoodSignalColor
            : level == MediaQualityLevel::medium                          ? VoiceChannelConnectedBar::kConnectingColor
                                                                          : VoiceChannelConnectedBar::kErrorColor);
    // The buffer is sized in device pixels while the drawing below stays in a 14 by 14 logical
    // square: at a ratio of 2 it holds 28 by 28 pixels.
    QPixmap pixmap(QSize(14, 14) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it must be cleared before the bars are drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        QColor bar = color;
        if (i >= filled)
            bar.setAlphaF(0.25);
        painter.setBrush(bar);
        // Heights come out as 4, 8 and 12, and since y is 13 - h, the bars share a base line at
        // 13. Their left edges are 1, 5.5 and 10, so the last one ends at 13, inside the square.
        const qreal h = 4 + i * 4;
        painter.drawRoundedRect(QRectF(1 + i * 4.5, 13 - h, 3, h), 1, 1);
    }
    return pixmap;
}

QLabel *smallLabel(QWidget *parent, int size, QFont::Weight weight = QFont::Normal)
{
    auto *label = new QLabel(parent);
    label->setFont(appFont(size, weight));
    return label;
}

} // namespace

// VoiceBarButton

VoiceBarButton::VoiceBarButton(bool destructive, QWidget *parent)
    : QAbstractButton(parent)
    , _destructive(destructive)
{
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, for instance in a text field, and Tab skips
    // the button.
    setFocusPolicy(Qt::NoFocus);
}

// The button has no text of its own, so the label serves both as tooltip and as the name read by
// assistive tools.
void VoiceBarButton::setLook(const QString &iconName, const QColor &color, const QString &label)
{
    _icon = iconName;
    _color = color;
    setToolTip(label);
    setAccessibleName(label);
    update();
}

void VoiceBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressing wins over hovering: 0.16 while down, otherwise 0.12 for a destructive button and
    // 0.10 for the rest. The enabled check matters because _hovered can still be true when the
    // button is disabled under the pointer.
    if (isEnabled() && (_hovered || isDown())) {
        QColor wash = _color;
        wash.setAlphaF(isDown() ? 0.16 : (_destructive ? 0.12 : 0.10));
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    // Centres the icon: (32 - 18) / 2 leaves 7 pixels on each side.
    const QRectF box((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    painter.drawPixmap(box.topLeft(), appIconPixmap(_icon, kIconSize, _color, devicePixelRatioF()));
}

void VoiceBarButton::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void VoiceBarButton::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// VoiceChannelConnectedBar

VoiceChannelConnectedBar::VoiceChannelConnectedBar(
    RtcProvider &rtc, ConversationsProvider &conversations, Actions actions, QWidget *parent)
    : QWidget(parent)
    , _rtc(rtc)
    , _conversations(conversations)
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("voiceChannelConnectedBar"));
    setAttribute(Qt::WA_StyledBackground, false);
    // Starts collapsed and hidden, in line with _toHeight being 0, so a first follow() without a
    // call finds nothing to animate.
    setFixedHeight(0);
    setVisible(false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 8, 6);
    column->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    _speaker = new QLabel(this);
    top->addWidget(_speaker);
    _name = new ElidedLabel(this);
    _name->setFont(appFont(14, QFont::DemiBold));
    top->addWidget(_name, 1);
    _count = smallLabel(this, 11);
    top->addWidget(_count);
    column->addLayout(top);

    auto *status = new QHBoxLayout;
    status->setSpacing(6);
    _statusIcon = new QLabel(this);
    status->addWidget(_statusIcon);
    _ring = new Spinner(this);
    _ring->setDiameter(12);
    _ring->setStrokeWidth(2);
    _ring->setColor(QColor::fromRgb(kConnectingColor));
    status->addWidget(_ring);
    _status = new ElidedLabel(this);
    _status->setFont(appFont(12, QFont::Medium));
    status->addWidget(_status, 1);
    _duration = smallLabel(this, 12);
    status->addWidget(_duration);
    column->addLayout(status);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    _mic = new VoiceBarButton(false, this);
    _camera = new VoiceBarButton(false, this);
    _devices = new VoiceBarButton(false, this);
    _open = new VoiceBarButton(false, this);
    _disconnect = new VoiceBarButton(true, this);
    for (VoiceBarButton *b : { _mic, _camera, _devices, _open })
        buttons->addWidget(b);
    // The stretch keeps the disconnect button at the right edge, apart from the four controls on
    // the left.
    buttons->addStretch(1);
    buttons->addWidget(_disconnect);
    column->addLayout(buttons);

    connect(
        _mic, &QAbstractButton::clicked, this, [this] { launchTask(this, _rtc.toggleMic(), "voice bar microphone"); });
    connect(_camera, &QAbstractButton::clicked, this,
        [this] { launchTask(this, _rtc.toggleCamera(), "voice bar camera"); });
    connect(_devices, &QAbstractButton::clicked, this, [this] {
        if (!_actions.showDevices)
            return;
        // Above the button, in window coordinates.
        const QPoint at = _devices->mapTo(window(), QPoint(0, 0));
        // The rectangle starts 8 pixels above the button and keeps the button's bottom edge: for a
        // button at y 600 and 32 high it runs from 592 to 632.
        _actions.showDevices(_devices, QRect(at.x(), at.y() - 8, _devices->width(), _devices->height() + 8));
    });
    connect(_open, &QAbstractButton::clicked, this, [this] {
        // The channel is read at click time, since follow() may have changed or cleared it after
        // the button was built.
        if (_channelId && _actions.openChannel)
            _actions.openChannel(*_channelId);
    });
    connect(
        _disconnect, &QAbstractButton::clicked, this, [this] { launchTask(this, leave(), "voice bar disconnect"); });

    _ticks = new Timer(this);
    _ticks->setInterval(kTickMs);
    connect(_ticks, &Timer::timeout, this, &VoiceChannelConnectedBar::tick);
    _frames = new Timer(this);
    _frames->setInterval(16);
    connect(_frames, &Timer::timeout, this, &VoiceChannelConnectedBar::stepAnimation);

    connect(&_rtc, &RtcProvider::changed, this, &VoiceChannelConnectedBar::follow);
    connect(&_conversations, &ConversationsProvider::changed, this, &VoiceChannelConnectedBar::follow);
    // Icons and text colours are set, not read at paint time.
    ThemeController::follow(this, [this] { follow(); });
    // The call may already be running when the bar is created, so the first state is read here
    // without waiting for a signal.
    follow();
}

VoiceChannelConnectedBar::~VoiceChannelConnectedBar() = default;

bool VoiceChannelConnectedBar::isTimerRunning() const
{
    return _ticks->isActive();
}

QString VoiceChannelConnectedBar::channelName() const
{
    return _name->text();
}

// isHidden() reads the label's own flag, so the text is still reported when a parent is not on
// screen. The same holds for the duration and count below. A hidden bar keeps its last texts, so
// check isShown() as well.
QString VoiceChannelConnectedBar::statusText() const
{
    return _status->isHidden() ? QString() : _status->text();
}

QString VoiceChannelConnectedBar::durationText() const
{
    return _duration->isHidden() ? QString() : _duration->text();
}

QString VoiceChannelConnectedBar::countText() const
{
    return _count->isHidden() ? QString() : _count->text();
}

QCoro::Task<> VoiceChannelConnectedBar::leave()
{
    if (_leaving)
        co_return;
    // The bar may be destroyed while the task is suspended. The guarded pointer must be checked
    // after the await, before a member is touched.
    QPointer<VoiceChannelConnectedBar> self(this);
    _leaving = true;
    // Called with the flag set so that the disconnect button is disabled during the leave; the
    // call at the end enables it again.
    follow();
    auto leaving = _rtc.leaveCall();
    co_await leaving;
    if (!self)
        co_return;
    _leaving = false;
    follow();
}

void VoiceChannelConnectedBar::follow()
{
    const RtcCallState state = _rtc.state();
    const std::optional<QString> current = _rtc.currentVoiceChannelConversationId();
    // An error without a conversation id does not bring up the bar, since there would be no
    // channel to name or open.
    const bool errorShown = state.error().has_value() && state.conversationId().has_value();
    _channelId = current ? current : state.conversationId();
    const bool connecting = _rtc.isConnectingToVoiceChannel();
    const bool connected = _rtc.isInVoiceChannel();
    // An error takes precedence over connecting. Look::connected is also the fallback when the
    // provider reports neither state; the status row then stays hidden, because its visibility
    // below also asks for connected.
    Look look = Look::hidden;
    if ((current || errorShown) && _channelId)
        look = state.error() ? Look::error : connecting ? Look::connecting : Look::connected;
    _look = look;

    // The elapsed time runs only while connected and shown.
    if (look != Look::hidden && connected) {
        // A running timer is left alone: follow() may be called many times a second, and
        // restarting the interval on each call could keep it from ever firing.
        if (!_ticks->isActive()) {
            _durationMs = _rtc.callDurationMs();
            _ticks->start();
        }
    } else {
        _ticks->stop();
        _durationMs = 0;
    }

    // The labels and buttons are left untouched, so the bar keeps its contents while it shrinks.
    if (look == Look::hidden) {
        animateTo(0);
        return;
    }

    QString name = QStringLiteral("Голосовой канал");
    for (const Conversation &channel : _conversations.voiceChannels()) {
        if (channel.id() == *_channelId) {
            name = channel.name();
            break;
        }
    }
    const AppColorsExtension colors = appColors(this);
    const qreal dpr = devicePixelRatioF();
    // This colour is shared by the speaker icon, the status text and the background wash in
    // paintEvent(), which is why it is kept in a member.
    _statusColor = QColor::fromRgb(look == Look::error ? kErrorColor
            : look == Look::connecting                 ? kConnectingColor
                                                       : kConnectedColor);
    _speaker->setPixmap(appIconPixmap(QStringLiteral("volume_up"), kIconSize, _statusColor, dpr));
    _name->setText(name);
    const int participants = int(_rtc.participants().size());
    _count->setVisible(connected && participants > 0);
    _count->setText(voice_texts::participantPlural(participants));
    _count->setStyleSheet(QStringLiteral("color: %1").arg(colors.textSecondary.name()));

    // Cleared first, so that the error and connecting looks report no signal level; the connected
    // branch sets it again.
    _signal.reset();
    _ring->setVisible(look == Look::connecting);
    _statusIcon->setVisible(look == Look::error || (look == Look::connected && connected));
    _status->setVisible(look != Look::connected || connected);
    _duration->setVisible(look == Look::connected && connected);
    if (look == Look::error) {
        _statusIcon->setPixmap(appIconPixmap(QStringLiteral("error"), 14, _statusColor, dpr));
        // Reading the error is valid here because Look::error is chosen only when the state has
        // one.
        _status->setText(*state.error());
    } else if (look == Look::connecting) {
        _status->setText(QStringLiteral("Подключение..."));
    } else if (connected) {
        // Until a quality is known, the meter shows full bars.
        _signal = _rtc.localNetworkQuality().value_or(MediaQualityLevel::high);
        _statusIcon->setPixmap(signalPixmap(*_signal, dpr));
        _status->setText(QStringLiteral("Подключён"));
        // Whole seconds, rounded down: 65999 ms is formatted as 65 seconds.
        _duration->setText(voice_texts::formatDuration(_durationMs / 1000));
        _duration->setStyleSheet(QStringLiteral("color: %1").arg(colors.textSecondary.name()));
    }
    _status->setStyleSheet(QStringLiteral("color: %1").arg(_statusColor.name()));

    const QColor red = QColor::fromRgb(kErrorColor);
    const QColor green = QColor::fromRgb(kConnectedColor);
    const bool micMuted = state.isMicMuted();
    const bool cameraPaused = state.isCameraPaused();
    _mic->setLook(micMuted ? QStringLiteral("voice_mic_off") : QStringLiteral("mic"), micMuted ? red : green,
        voice_texts::micControlTooltip(micMuted, state.isMicUnavailable()));
    _camera->setLook(cameraPaused ? QStringLiteral("voice_videocam_off") : QStringLiteral("voice_videocam"),
        cameraPaused ? colors.textSecondary : green,
        cameraPaused ? QStringLiteral("Включить камеру") : QStringLiteral("Выключить камеру"));
    _devices->setLook(QStringLiteral("settings"), colors.textSecondary, QStringLiteral("Настройки устройств"));
    _open->setLook(QStringLiteral("voice_open_in_full"), colors.textSecondary, QStringLiteral("Открыть канал"));
    _disconnect->setLook(QStringLiteral("call_end"), red, QStringLiteral("Отключиться"));
    // These four need a live connection. Disconnect stays usable while connecting or showing an
    // error, so the user can back out, and is blocked only while a leave runs.
    for (VoiceBarButton *b : { _mic, _camera, _devices, _open })
        b->setEnabled(connected);
    _disconnect->setEnabled(!_leaving);
    animateTo(kFullHeight);
    update();
}

void VoiceChannelConnectedBar::tick()
{
    if (_look == Look::hidden)
        return;
    // The duration is read from the provider and not counted up per tick, so late or skipped ticks
    // cause no drift.
    _durationMs = _rtc.callDurationMs();
    _duration->setText(voice_texts::formatDuration(_durationMs / 1000));
}

void VoiceChannelConnectedBar::animateTo(int height)
{
    // follow() asks for the same height again and again; without this check each call would
    // restart the animation.
    if (height == _toHeight)
        return;
    // Starting from the present height lets a change of direction continue smoothly: a bar caught
    // at 60 while opening closes from 60 to 0.
    _fromHeight = this->height();
    _toHeight = height;
    _animationStartMs = Clock::of(this).elapsedMs();
    // Shown before growing; when collapsing, stepAnimation() hides it only after the last step, so
    // the shrinking can be seen.
    if (height > 0)
        setVisible(true);
    _frames->start();
    stepAnimation();
}

void VoiceChannelConnectedBar::stepAnimation()
{
    const qint64 elapsed = Clock::of(this).elapsedMs() - _animationStartMs;
    // Clamping makes a late frame land exactly on the target. Halfway, at 100 ms, t is 0.5 and
    // eased is 0.75, so a bar opening from 0 to 104 is already 78 high.
    const qreal t = qBound<qreal>(0, qreal(elapsed) / kAnimationMs, 1);
    // Ease out: fast at first, settling at the end.
    const qreal eased = 1 - (1 - t) * (1 - t);
    setFixedHeight(int(std::lround(_fromHeight + (_toHeight - _fromHeight) * eased)));
    if (t >= 1) {
        _frames->stop();
        if (_toHeight == 0)
            setVisible(false);
    }
}

void VoiceChannelConnectedBar::paintEvent(QPaintEvent *)
{
    // The wash goes as soon as the look is hidden, even while the height is still shrinking.
    if (_look == Look::hidden)
        return;
    QPainter painter(this);
    QColor wash = _statusColor;
    wash.setAlphaF(0.10);
    painter.fillRect(rect(), wash);
}

#include "moc_voice_channel_connected_bar.cpp"
