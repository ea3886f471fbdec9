/*
 * Draws a bar of four icon buttons and fades it in and out. setInputs decides which buttons are
 * present and what a click runs; the click handlers look at _inputs when pressed, so new inputs
 * need no reconnecting. fadeIn and fadeOut go through startFade, whose timer runs step until the
 * target opacity is reached. Each opacity change passes through setOpacity, which keeps shadow,
 * bar and buttons in step.
 */
#include "presentation/widgets/messages/list/message_hover_toolbar.h"

#include "core/time/clock.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/theme_controller.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// Against a kFadeMs of 120 this gives about eight frames: the eighth tick, due at 128 ms, ends the
// fade.
constexpr qint64 kToolbarFrameMs = 16;
const QColor kToolbarTeal = QColor::fromRgba(0xFF1A7F87);

// The bar and its buttons fade together: buttons paint at the bar's opacity.
qreal toolbarOpacityOf(const QWidget *widget)
{
    // Only a direct child of the toolbar finds it; a button under another parent paints fully
    // opaque.
    const auto *bar = qobject_cast<const MessageHoverToolbar *>(widget ? widget->parentWidget() : nullptr);
    return bar ? bar->opacity() : 1.0;
}

} // namespace

MessageHoverToolbarButton::MessageHoverToolbarButton(QString icon, QString label, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(std::move(icon))
{
    // paintEvent draws only the icon, so neither string is seen on the button; shownLabels reads
    // the accessible name.
    setAccessibleName(label);
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(MessageHoverToolbar::kButtonSize, MessageHoverToolbar::kButtonSize);
}

QSize MessageHoverToolbarButton::sizeHint() const
{
    return QSize(MessageHoverToolbar::kButtonSize, MessageHoverToolbar::kButtonSize);
}

void MessageHoverToolbarButton::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MessageHoverToolbarButton::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MessageHoverToolbarButton::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = ThemeController::of(this).current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so that the hover background and the icon both fade with the bar.
    painter.setOpacity(toolbarOpacityOf(this));
    if (_hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.overlays.hoverOverlay);
        painter.drawRoundedRect(rect(), MessageHoverToolbar::kRadius, MessageHoverToolbar::kRadius);
    }
    const QColor tint = _hovered                       ? kToolbarTeal
        : theme.colorScheme.onSurfaceVariant.isValid() ? theme.colorScheme.onSurfaceVariant
                                                       : theme.colorScheme.onSurface;
    const int icon = MessageHoverToolbar::kIconSize;
    // Centred: a 32 px button leaves 8 px on each side of a 16 px icon.
    painter.drawPixmap(
        (width() - icon) / 2, (height() - icon) / 2, appIconPixmap(_icon, icon, tint, devicePixelRatioF()));
}

MessageHoverToolbar::MessageHoverToolbar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("messageHoverToolbar"));
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    _react = new MessageHoverToolbarButton(QStringLiteral("emoji"), QStringLiteral("Добавить реакцию"), this);
    _react->setObjectName(QStringLiteral("hoverToolbarReact"));
    _reply = new MessageHoverToolbarButton(QStringLiteral("reply"), QStringLiteral("Ответить"), this);
    _reply->setObjectName(QStringLiteral("hoverToolbarReply"));
    _thread = new MessageHoverToolbarButton(QStringLiteral("forum"), QStringLiteral("Начать тред"), this);
    _thread->setObjectName(QStringLiteral("hoverToolbarThread"));
    _more = new MessageHoverToolbarButton(QStringLiteral("more_horiz"), QStringLiteral("Ещё"), this);
    _more->setObjectName(QStringLiteral("hoverToolbarMore"));
    for (MessageHoverToolbarButton *button : { _react, _reply, _thread, _more })
        row->addWidget(button);

    connect(_react, &QAbstractButton::clicked, this, [this] {
        if (_inputs.onAddReaction)
            _inputs.onAddReaction(this);
    });
    connect(_reply, &QAbstractButton::clicked, this, [this] {
        if (_inputs.onReply)
            _inputs.onReply();
    });
    // The visibility of this button follows the flags in Inputs, not the callback, so it can be
    // pressed while onThread is empty.
    connect(_thread, &QAbstractButton::clicked, this, [this] {
        if (_inputs.onThread)
            _inputs.onThread();
    });
    connect(_more, &QAbstractButton::clicked, this, [this] {
        if (_inputs.onMore)
            _inputs.onMore(mapToGlobal(rect().bottomRight()));
    });

    _shadow = new QGraphicsDropShadowEffect(this);
    _shadow->setOffset(0, 8);
    _shadow->setBlurRadius(24);
    setGraphicsEffect(_shadow);

    _fade = new Timer(this);
    _fade->setInterval(kToolbarFrameMs);
    connect(_fade, &Timer::timeout, this, &MessageHoverToolbar::step);
    ThemeController::follow(this, [this] { refreshStyle(); });
    // Needs _shadow, as setInputs needs the buttons and the layout, so both calls come after those
    // are made.
    refreshStyle();
    setInputs({});
    // Hidden explicitly, or the bar would appear together with its parent. It also makes the first
    // fadeIn take the branch that shows the bar.
    QWidget::hide();
}

MessageHoverToolbar::~MessageHoverToolbar() = default;

// Hidden buttons take no room in the layout, so the bar is resized at once to fit the rest. With
// react, reply and more present it is 3 * 32 plus the two 1 px margins, 98 px wide. The more
// button stays whatever the inputs are.
void MessageHoverToolbar::setInputs(Inputs inputs)
{
    _inputs = std::move(inputs);
    _react->setVisible(static_cast<bool>(_inputs.onAddReaction));
    _reply->setVisible(static_cast<bool>(_inputs.onReply));
    _thread->setVisible(_inputs.canStartThread || _inputs.hasThread);
    const QString threadLabel = _inputs.hasThread ? QStringLiteral("Открыть тред") : QStringLiteral("Начать тред");
    _thread->setText(threadLabel);
    _thread->setAccessibleName(threadLabel);
    layout()->activate();
    adjustSize();
}

QStringList MessageHoverToolbar::shownLabels() const
{
    QStringList labels;
    for (const MessageHoverToolbarButton *button : { _react, _reply, _thread, _more }) {
        // isHidden looks at the button's own flag; isVisible would be false for every button while
        // the bar itself is hidden.
        if (!button->isHidden())
            labels << button->accessibleName();
    }
    return labels;
}

void MessageHoverToolbar::refreshStyle()
{
    QColor shadow = QColor::fromRgba(0x66000000);
    // The effect paints in its own colour, so the fade goes into its alpha: 0.4 at full opacity,
    // 0.2 at half.
    shadow.setAlphaF(shadow.alphaF() * _opacity);
    _shadow->setColor(shadow);
    update();
}

void MessageHoverToolbar::fadeIn()
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // A bar still fading out is not hidden: it keeps its present opacity and turns back from there
    // without a jump.
    if (isHidden()) {
        setOpacity(0);
        show();
        raise();
    }
    startFade(1);
}

void MessageHoverToolbar::fadeOut()
{
    if (isHidden())
        return;
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    startFade(0);
}

void MessageHoverToolbar::hideNow()
{
    // Stopped first, so that no later step raises the opacity again; the zero target makes
    // isShowing false.
    _fade->stop();
    _target = 0;
    setOpacity(0);
    hide();
}

void MessageHoverToolbar::startFade(qreal target)
{
    // Repeated calls for the same target must not restart the clock, or the fade would be drawn
    // out. A changed target starts from the opacity now on screen and runs the full kFadeMs.
    if (qFuzzyCompare(_target, target) && (_fade->isActive() || qFuzzyCompare(_opacity, target)))
        return;
    _target = target;
    _from = _opacity;
    _fadeStartedAt = Clock::of(this).elapsedMs();
    _fade->start();
}

void MessageHoverToolbar::step()
{
    // Progress comes from the clock and not from counting ticks, so late ticks do not lengthen the
    // fade; min caps a tick past the end. Halfway, at 60 ms, the curve gives 1 - 0.5³ = 0.875, so
    // a fade in from 0 is already at 0.875.
    const qreal t = std::min(1.0, double(Clock::of(this).elapsedMs() - _fadeStartedAt) / double(kFadeMs));
    setOpacity(_from + (_target - _from) * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
    if (t < 1.0)
        return;
    _fade->stop();
    if (_target <= 0)
        hide();
}

void MessageHoverToolbar::setOpacity(qreal opacity)
{
    _opacity = opacity;
    refreshStyle();
    for (QWidget *button : { static_cast<QWidget *>(_react), static_cast<QWidget *>(_reply),
             static_cast<QWidget *>(_thread), static_cast<QWidget *>(_more) })
        button->update();
}

void MessageHoverToolbar::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = ThemeController::of(this).current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(_opacity);
    painter.setBrush(theme.colorScheme.surface);
    painter.setPen(QPen(QColor::fromRgba(theme.isDark() ? 0x0FFFFFFF : 0x14000000), 1));
    // The half-pixel inset keeps the 1 px outline inside the widget and on whole pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void MessageHoverToolbar::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit entered();
}

// Moving onto one of the buttons is no leave for the bar, as they are its children.
void MessageHoverToolbar::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit left();
}

#include "moc_message_hover_toolbar.cpp"
