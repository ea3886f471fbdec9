/*
 * Turns the provider's link state into a coloured strip that slides in and out at the top edge.
 * Each provider notification runs rebuild(), which picks a variant, and present(), which either
 * refreshes the strip in place or starts a transition. A transition keeps a snapshot of the old
 * picture, sets up the live strip for the new variant and lets a single-shot timer drive onFrame()
 * until endTransition() drops the snapshot. The incoming and outgoing heights are shared by the
 * frame, resize and paint code, and the larger of them is the banner's height while it moves.
 */
#include "presentation/widgets/common/connection_status_banner.h"

#include "core/time/clock.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
constexpr int kStripHeight = 30;
constexpr int kStatusIconSize = 16;
constexpr int kSpinnerDiameter = 14;
constexpr qreal kSpinnerStroke = 2;
constexpr int kSideMargin = 12;
constexpr int kSpacing = 8;
constexpr qint64 kStatusFrameMs = 16;

// The alpha of the constant is replaced by the common strip opacity, so changing the alpha byte of
// a colour constant has no effect.
QColor stripColor(ConnectionStatusBanner::Variant variant)
{
    QRgb rgb = 0;
    switch (variant) {
    case ConnectionStatusBanner::Variant::hidden:
        return QColor(Qt::transparent);
    case ConnectionStatusBanner::Variant::progress:
        rgb = ConnectionStatusBanner::kProgressColor;
        break;
    case ConnectionStatusBanner::Variant::error:
        rgb = ConnectionStatusBanner::kErrorColor;
        break;
    case ConnectionStatusBanner::Variant::reconnected:
        rgb = ConnectionStatusBanner::kReconnectedColor;
        break;
    }
    QColor color = QColor::fromRgba(rgb);
    color.setAlphaF(ConnectionStatusBanner::kStripOpacity);
    return color;
}

QString stateText(ConnectionState state)
{
    switch (state) {
    case ConnectionState::disconnected:
        return QStringLiteral("Нет соединения");
    case ConnectionState::connecting:
    case ConnectionState::reconnecting:
        return QStringLiteral("Подключение...");
    case ConnectionState::connected:
        return QStringLiteral("Подключено");
    case ConnectionState::error:
        return QStringLiteral("Ошибка подключения");
    }
    return QString();
}

// The coloured strip itself; translucent, so whatever lies under the banner
// shows through a little.
class BannerStrip : public QWidget
{
public:
    using QWidget::QWidget;
    // A plain field: assigning it does not repaint, so configureStrip() calls update() on the
    // strip afterwards.
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), color);
    }
};
} // namespace

ConnectionStatusBanner::ConnectionStatusBanner(ConnectionStatusProvider &provider, QWidget *parent)
    : QWidget(parent)
    , _provider(provider)
    , _frameTimer(new Timer(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The strip keeps its full height inside this clip, and only the clip grows. At a clip height
    // of 10 the top 10 px of the 30 px strip are visible, and its content is not squeezed.
    _clip = new QWidget(this);
    auto *strip = new BannerStrip(_clip);
    _strip = strip;
    _strip->setFixedHeight(kStripHeight);

    const QColor white(Qt::white);
    _icon = new QLabel(_strip);
    _icon->setFixedSize(kStatusIconSize, kStatusIconSize);
    _spinner = new Spinner(_strip);
    _spinner->setDiameter(kSpinnerDiameter);
    _spinner->setStrokeWidth(kSpinnerStroke);
    _spinner->setColor(white);
    _text = new QLabel(_strip);
    _text->setFont(appTheme(this).textTheme.labelMedium.font());
    _text->setStyleSheet(QStringLiteral("color: white;"));
    _retryLink = new QPushButton(QStringLiteral("Повторить"), _strip);
    _retryLink->setCursor(Qt::PointingHandCursor);
    _retryLink->setFlat(true);
    _retryLink->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; padding: 0px; margin: 0px;"
                       " min-height: 0px; color: white; font-size: %1px; font-weight: 700;"
                       " text-decoration: underline; }")
            .arg(qRound(appTheme(this).textTheme.labelMedium.size)));
    // The provider is held by reference and used here on each click, so it must live as long as
    // the banner.
    connect(_retryLink, &QPushButton::clicked, this, [this] { _provider.retry(); });

    auto *row = new QHBoxLayout(_strip);
    row->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    row->setSpacing(kSpacing);
    row->addStretch(1);
    row->addWidget(_icon);
    row->addWidget(_spinner);
    row->addWidget(_text);
    row->addWidget(_retryLink);
    row->addStretch(1);

    // Each frame arms the next one, so an active timer means a transition is running;
    // isAnimating() relies on this.
    _frameTimer->setSingleShot(true);
    connect(_frameTimer, &Timer::timeout, this, &ConnectionStatusBanner::onFrame);

    connect(&_provider, &ConnectionStatusProvider::changed, this, &ConnectionStatusBanner::rebuild);

    // The first build shows the provider's state as it is, without sliding in.
    rebuild();
    endTransition();
}

ConnectionStatusBanner::~ConnectionStatusBanner() = default;

QString ConnectionStatusBanner::text() const
{
    return _variant == Variant::hidden ? QString() : _text->text();
}

QColor ConnectionStatusBanner::backgroundColor() const
{
    return stripColor(_variant);
}

bool ConnectionStatusBanner::isAnimating() const
{
    return _frameTimer->isActive();
}

int ConnectionStatusBanner::stripHeight() const
{
    return kStripHeight;
}

// The height is -1 until the first applyHeight(), and qMax keeps that value out of the layout.
QSize ConnectionStatusBanner::sizeHint() const
{
    return QSize(_strip->sizeHint().width(), qMax(0, _height));
}

QSize ConnectionStatusBanner::minimumSizeHint() const
{
    return QSize(0, qMax(0, _height));
}

// The order decides when several conditions hold: a fresh reconnect hides an error, and an error
// hides the progress strip. A reconnect that the provider does not yet report as visible leaves
// the banner hidden.
void ConnectionStatusBanner::rebuild()
{
    const ConnectionStatusProvider &provider = _provider;
    if (provider.justReconnected())
        present(Variant::reconnected);
    else if (provider.info().state() == ConnectionState::error)
        present(Variant::error);
    else if (provider.reconnectingVisible())
        present(Variant::progress);
    else
        present(Variant::hidden);
}

void ConnectionStatusBanner::present(Variant variant)
{
    // Returning here also keeps a slide towards the same variant running; restarting it on each
    // notification would make the strip jump back.
    if (variant == _variant) {
        // Same strip; only the state text may have moved on.
        configureStrip();
        return;
    }
    // Whatever is on screen now, half-slid strips included, gives way to the
    // new variant.
    if (_height > 0 && width() > 0) {
        // The snapshot must be taken before configureStrip() gives the strip its new look. If the
        // banner is 12 px high in mid-slide, those 12 px become the outgoing picture, and the
        // height stays at 12 until the new strip grows past it.
        _outgoing = grab(QRect(0, 0, width(), _height));
        _outgoingStartHeight = _height;
    } else {
        _outgoing = QPixmap();
        _outgoingStartHeight = 0;
    }
    _outgoingHeight = _outgoingStartHeight;
    _incomingHeight = 0;
    _variant = variant;
    configureStrip();

    _transitionStartMs = Clock::of(this).elapsedMs();
    // Runs the first frame at once. With hardly any time elapsed the height stays near the
    // outgoing one, so the change starts without a jump, and the timer gets armed.
    onFrame();
}

// Sets every part of the strip from the current variant, so it can be called repeatedly. Only the
// progress text depends on the provider's state, which is why present() calls this even when the
// variant is unchanged.
void ConnectionStatusBanner::configureStrip()
{
    static_cast<BannerStrip *>(_strip)->color = stripColor(_variant);
    const bool progress = _variant == Variant::progress;
    switch (_variant) {
    case Variant::hidden:
    case Variant::progress:
        _iconName.clear();
        break;
    case Variant::error:
        _iconName = QStringLiteral("wifi_off");
        break;
    case Variant::reconnected:
        _iconName = QStringLiteral("check");
        break;
    }
    if (!_iconName.isEmpty())
        _icon->setPixmap(appIconPixmap(_iconName, kStatusIconSize, QColor(Qt::white), devicePixelRatioF()));
    _icon->setVisible(!_iconName.isEmpty());
    _spinner->setVisible(progress);
    _retryLink->setVisible(_variant == Variant::error);

    QString text;
    if (_variant == Variant::reconnected)
        text = QStringLiteral("Подключено");
    else if (_variant == Variant::error)
        text = QStringLiteral("Ошибка подключения");
    else if (progress)
        text = stateText(_provider.info().state());
    _text->setText(text);

    // A hidden strip keeps its spinner still; the snapshot stands in for it.
    _clip->setVisible(_variant != Variant::hidden);
    _strip->update();
}

// Heights come from elapsed time, not from a frame count, so late frames do not lengthen the
// slide. At 150 of 300 ms t is 0.5 and the eased value 0.875: an incoming strip is 26 px high,
// while a 30 px strip on its way out is down to 4.
void ConnectionStatusBanner::onFrame()
{
    const qint64 elapsed = Clock::of(this).elapsedMs() - _transitionStartMs;
    const qreal t = qBound<qreal>(0, qreal(elapsed) / kAnimationMs, 1);
    const qreal eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);

    if (_variant == Variant::hidden) {
        _incomingHeight = 0;
        _outgoingHeight = qRound((1 - eased) * _outgoingStartHeight);
    } else {
        // The new strip slides down over the old one, which stays put below it.
        _incomingHeight = qRound(eased * kStripHeight);
    }
    // When one full strip replaces another, the outgoing height stays at 30, so the banner's
    // height does not change and the widgets around it do not move.
    applyHeight(qMax(_incomingHeight, _outgoingHeight));

    if (t >= 1) {
        endTransition();
        return;
    }
    // The last frame lands exactly on the end, so the strip settles on time.
    _frameTimer->start(qMin(kStatusFrameMs, kAnimationMs - elapsed));
}

// Jumps to the final state from any point of a slide. The constructor uses this to skip the
// opening animation, and with the hidden variant it brings the height to 0.
void ConnectionStatusBanner::endTransition()
{
    _frameTimer->stop();
    _outgoing = QPixmap();
    _outgoingStartHeight = 0;
    _outgoingHeight = 0;
    _incomingHeight = _variant == Variant::hidden ? 0 : kStripHeight;
    applyHeight(_incomingHeight);
}

// The clip is resized even when the total height stays the same, because a swap between two full
// strips moves only the incoming height. The fixed height is set only on a real change, which
// spares the parent layout needless work.
void ConnectionStatusBanner::applyHeight(int height)
{
    _clip->setGeometry(0, 0, width(), _incomingHeight);
    const bool changed = height != _height;
    _height = height;
    if (changed) {
        setFixedHeight(height);
        updateGeometry();
    }
    update();
}

// Neither child is in a layout, so both must follow the width by hand; the strip takes its full
// height whatever the clip shows.
void ConnectionStatusBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _clip->setGeometry(0, 0, width(), _incomingHeight);
    _strip->setGeometry(0, 0, width(), kStripHeight);
}

// Draws only the part of the snapshot below the incoming strip; at 26 incoming and 30 outgoing
// that is the last 4 px. The live strip is translucent, so painting the old picture beneath it
// would let the old text show through. With nothing coming in, the snapshot stays at the top and
// loses its lower edge as the height shrinks.
void ConnectionStatusBanner::paintEvent(QPaintEvent *)
{
    if (_outgoing.isNull() || _outgoingHeight <= _incomingHeight)
        return;
    QPainter p(this);
    p.setClipRect(QRect(0, _incomingHeight, width(), _outgoingHeight - _incomingHeight));
    p.drawPixmap(0, 0, _outgoing);
}

#include "moc_connection_status_banner.cpp"
