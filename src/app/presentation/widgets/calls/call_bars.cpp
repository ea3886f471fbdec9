/*
 * The round buttons of a call and the two bars that hold the call's controls. CallControlsBar
 * compares the inputs it is given with the last ones and, on a difference, replaces its whole set
 * of buttons; CallTopBar keeps its widgets and changes just the title and the unread badge.
 * Neither bar alters the call: clicks run the functions handed over at construction, and the new
 * state comes back through the setters. Colours are fixed and do not follow the theme.
 */
#include "presentation/widgets/calls/call_bars.h"

#include "presentation/widgets/calls/voice_channel_texts.h"
#include "presentation/widgets/ui_kit/app_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kBarRed(0xED, 0x42, 0x45);
const QColor kBarAccept(0x57, 0xF2, 0x87);
// White at 24%, so what lies behind the button shows through.
const QColor kBarTranslucent = QColor::fromRgbF(1, 1, 1, 0.24);

// Works on a copy, since setAlphaF changes the colour in place and the solid red is still needed
// for the decline and end buttons.
QColor barRedAt80()
{
    QColor red = kBarRed;
    red.setAlphaF(0.8f);
    return red;
}

QToolButton *barIconButton(const QString &icon, int size, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The icon is rendered for the parent's pixel ratio and always in white, so these buttons need
    // a dark ground behind them.
    button->setIcon(appIcon(icon, size, Qt::white, parent->devicePixelRatioF()));
    button->setIconSize(QSize(size, size));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    if (!tooltip.isEmpty())
        button->setToolTip(tooltip);
    return button;
}

} // namespace

// ---------------------------------------------------------------------------
// CallCircleButton

CallCircleButton::CallCircleButton(int diameter, QColor fill, QString icon, int iconSize, QWidget *parent)
    : QAbstractButton(parent)
    , _diameter(diameter)
    , _fill(std::move(fill))
    , _icon(std::move(icon))
    , _iconSize(iconSize)
{
    // A fixed square keeps the ellipse drawn in paintEvent a circle, whatever the layout does.
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
}

// The size does not depend on the fill, so a repaint is enough and the layout is left alone.
void CallCircleButton::setFill(const QColor &fill)
{
    _fill = fill;
    update();
}

void CallCircleButton::setIconName(const QString &icon)
{
    _icon = icon;
    update();
}

void CallCircleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_fill);
    painter.drawEllipse(rect());
    QColor iconColor = Qt::white;
    // A disabled button dims only its icon, to 38%; the circle keeps its fill.
    if (!isEnabled())
        iconColor.setAlphaF(0.38f);
    const QPixmap icon = appIconPixmap(_icon, _iconSize, iconColor, devicePixelRatioF());
    // Centred by the logical icon size and not by the pixmap's own width, which can be larger on a
    // dense screen. A 32 px icon in a 72 px circle starts at (72 - 32) / 2 = 20.
    painter.drawPixmap(QPoint((width() - _iconSize) / 2, (height() - _iconSize) / 2), icon);
}

// ---------------------------------------------------------------------------
// MediaControlButton

MediaControlButton::MediaControlButton(bool active, QString activeIcon, QString inactiveIcon,
    std::function<void()> onPressed, std::optional<QString> tooltip, QWidget *parent)
    : CallCircleButton(kSize, active ? kBarTranslucent : barRedAt80(), active ? activeIcon : inactiveIcon, 28, parent)
    , _active(active)
{
    // The fill and the icon were chosen once from the active flag: translucent when on, red at 80%
    // when off. A switch of state is shown by a new button, which CallControlsBar makes.
    if (tooltip && !tooltip->isEmpty())
        setToolTip(*tooltip);
    // Calling an empty std::function would throw, so it is not connected at all. The button stays
    // enabled then, unlike one made by circle().
    if (onPressed)
        connect(this, &QAbstractButton::clicked, this, [onPressed] { onPressed(); });
}

// ---------------------------------------------------------------------------
// CallControlsBar

CallControlsBar::CallControlsBar(Actions actions, QWidget *parent)
    : QWidget(parent)
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("callControlsBar"));
    _row = new QHBoxLayout(this);
    // The gaps come from the stretches that rebuild() adds, not from the layout's spacing.
    _row->setSpacing(0);
}

// Finds a button of the current set by its object name. The result is null for a control that is
// not offered now, such as the effects while the camera is paused, and must not be kept past the
// next rebuild.
CallCircleButton *CallControlsBar::control(const QString &name) const
{
    for (CallCircleButton *button : _controls) {
        if (button->objectName() == name)
            return button;
    }
    return nullptr;
}

void CallControlsBar::setInputs(const Inputs &inputs, bool soundboardEnabled)
{
    // Equal inputs keep the buttons, so a repeated update does not replace one while it is being
    // pressed. The _built flag lets the first call through even when its inputs equal the
    // defaults.
    if (_built && inputs == _inputs && soundboardEnabled == _soundboardEnabled)
        return;
    _inputs = inputs;
    _soundboardEnabled = soundboardEnabled;
    _built = true;
    rebuild();
}

// Makes a round button and ties it to its action. An empty action gives a disabled button, which
// callers use to show a control that cannot be used now.
CallCircleButton *CallControlsBar::circle(const QString &name, int diameter, QColor fill, const QString &icon,
    std::function<void()> action, const QString &tooltip)
{
    // The icon grows with the circle: 32 px from a diameter of 72 up, else 28 px, as for the 56 px
    // buttons.
    auto *button = new CallCircleButton(diameter, std::move(fill), icon, diameter >= 72 ? 32 : 28, this);
    button->setObjectName(name);
    if (!tooltip.isEmpty())
        button->setToolTip(tooltip);
    if (action)
        connect(button, &QAbstractButton::clicked, this, [action] { action(); });
    else
        button->setEnabled(false);
    return button;
}

void CallControlsBar::rebuild()
{
    // An action may change the inputs and lead back here while a button is still emitting clicked.
    // Deleting it directly would destroy the sender in the middle of its signal, so that is left
    // to the event loop.
    for (CallCircleButton *button : std::as_const(_controls))
        button->deleteLater();
    _controls.clear();
    // takeAt hands the layout item over to the caller. Deleting it frees the item or the stretch
    // but not the button, which is already on its way out.
    while (QLayoutItem *item = _row->takeAt(0))
        delete item;
    // A stretch goes before each button, and one more follows the last. So two buttons have three
    // equal gaps, and the row stays evenly spread however many controls are shown.
    auto add = [this](CallCircleButton *button) {
        _row->addStretch(1);
        _row->addWidget(button, 0, Qt::AlignVCenter);
        _controls << button;
    };
    // A ringing call offers just two answers; the early return keeps the controls of a running
    // call out.
    if (_inputs.status == RtcCallStatus::incoming) {
        _row->setContentsMargins(0, 0, 0, 0);
        add(circle(QStringLiteral("declineControl"), 72, kBarRed, QStringLiteral("call_end"), _actions.decline));
        add(circle(QStringLiteral("acceptControl"), 72, kBarAccept, QStringLiteral("call"), _actions.accept));
        _row->addStretch(1);
        return;
    }
    _row->setContentsMargins(16, 0, 16, 0);
    auto media = [this](const QString &name, bool active, const QString &on, const QString &off,
                     std::function<void()> action, std::optional<QString> tooltip = std::nullopt) {
        auto *button = new MediaControlButton(active, on, off, std::move(action), tooltip, this);
        button->setObjectName(name);
        return button;
    };
    // The flag says muted while the button wants active, hence the negation. The tooltip is given
    // only when the microphone is unavailable.
    add(media(QStringLiteral("micControl"), !_inputs.isMicMuted, QStringLiteral("mic"), QStringLiteral("voice_mic_off"),
        _actions.mic,
        _inputs.isMicUnavailable ? std::optional<QString>(voice_texts::micControlTooltip(_inputs.isMicMuted, true))
                                 : std::nullopt));
    add(media(QStringLiteral("cameraControl"), !_inputs.isCameraPaused, QStringLiteral("voice_videocam"),
        QStringLiteral("voice_videocam_off"), _actions.camera));
    // Effects are offered only while the camera runs, so pausing it removes the button and the
    // others spread out again.
    if (!_inputs.isCameraPaused)
        add(media(QStringLiteral("effectsControl"), _inputs.effectsActive, QStringLiteral("call_blur_on"),
            QStringLiteral("call_blur_off"), _actions.effects, QStringLiteral("Эффекты камеры")));
    add(media(QStringLiteral("screenShareControl"), _inputs.isScreenSharing, QStringLiteral("call_stop_screen_share"),
        QStringLiteral("call_screen_share"), _actions.screenShare));
    if (_inputs.soundboardShown)
        add(circle(QStringLiteral("soundboardControl"), 56, kBarTranslucent,
            _inputs.soundboardMuted ? QStringLiteral("music_off") : QStringLiteral("call_music_note"),
            _soundboardEnabled ? _actions.soundboard : std::function<void()>(), _inputs.soundboardTooltip));
    add(circle(QStringLiteral("endCallControl"), 72, kBarRed, QStringLiteral("call_end"), _actions.endCall));
    // The action takes the button itself, which does not exist until circle() returns. A function
    // that does nothing keeps the button enabled, and the real action is connected just below.
    CallCircleButton *settings = circle(QStringLiteral("settingsControl"), 56, kBarTranslucent,
        QStringLiteral("settings"), _actions.settings ? std::function<void()>([] {}) : std::function<void()>());
    if (_actions.settings)
        connect(settings, &QAbstractButton::clicked, this, [this, settings] { _actions.settings(settings); });
    add(settings);
    add(circle(QStringLiteral("switchCameraControl"), 56, kBarTranslucent, QStringLiteral("call_switch_camera"),
        _actions.switchCamera));
    _row->addStretch(1);
}

// ---------------------------------------------------------------------------
// CallTopBar

CallTopBar::CallTopBar(Actions actions, QWidget *parent)
    : QWidget(parent)
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("callTopBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 48, 16, 48);
    _back = barIconButton(QStringLiteral("expand_more"), 32, QString(), this);
    _back->setObjectName(QStringLiteral("callBackButton"));
    connect(_back, &QToolButton::clicked, this, [this] {
        // Checked at the click, so a missing action leaves the button enabled but without effect;
        // the chat and settings buttons work the same way.
        if (_actions.back)
            _actions.back();
    });
    row->addWidget(_back);
    row->addStretch(1);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    _title = new QLabel(this);
    // The title is shown as typed, even when it holds markup.
    _title->setTextFormat(Qt::PlainText);
    _title->setAlignment(Qt::AlignCenter);
    _title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 600; background: transparent;"));
    column->addWidget(_title, 0, Qt::AlignHCenter);
    auto *secured = new QHBoxLayout;
    secured->setSpacing(4);
    auto *lock = new QLabel(this);
    lock->setPixmap(appIconPixmap(QStringLiteral("lock"), 14, QColor::fromRgbF(1, 1, 1, 0.7), devicePixelRatioF()));
    secured->addWidget(lock);
    auto *text = new QLabel(QStringLiteral("Защищено"), this);
    // The alpha of 179 out of 255 is about 0.7, the same as that of the lock beside it.
    text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179); font-size: 12px; background: transparent;"));
    secured->addWidget(text);
    column->addLayout(secured);
    column->setAlignment(secured, Qt::AlignHCenter);
    row->addLayout(column);
    row->addStretch(1);

    _chat = barIconButton(QStringLiteral("call_chat_outline"), 24, QStringLiteral("Чат"), this);
    _chat->setObjectName(QStringLiteral("callChatButton"));
    connect(_chat, &QToolButton::clicked, this, [this] {
        if (_actions.chat)
            _actions.chat();
    });
    row->addWidget(_chat);
    _settings = barIconButton(QStringLiteral("call_settings_outline"), 24, QStringLiteral("Настройки звонка"), this);
    _settings->setObjectName(QStringLiteral("callSettingsButton"));
    connect(_settings, &QToolButton::clicked, this, [this] {
        if (_actions.settings)
            _actions.settings();
    });
    row->addWidget(_settings);

    // The badge is in no layout, because it overlaps the corner of the chat button. Its size is
    // therefore set in setUnreadCount and its place in resizeEvent.
    _badge = new QLabel(this);
    _badge->setObjectName(QStringLiteral("callChatBadge"));
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setStyleSheet(QStringLiteral(
        "color: white; font-size: 10px; background: #ED4245; border-radius: 8px; padding: 0 4px; min-width: 8px;"));
    _badge->hide();
    // The new title label counts as visible, so this call passes the check in setTitle and hides
    // it until there is a title.
    setTitle(std::nullopt);
}

void CallTopBar::setTitle(const std::optional<QString> &title)
{
    // isVisibleTo asks whether the label would show if the bar did, so the comparison also holds
    // before the bar is on screen.
    if (_title->isVisibleTo(this) == title.has_value() && _title->text() == title.value_or(QString()))
        return;
    _title->setVisible(title.has_value());
    _title->setText(title.value_or(QString()));
}

void CallTopBar::setUnreadCount(int count)
{
    // Both the number and the visibility have to match, as with zero the text reads 0 while the
    // badge is hidden.
    if (_badge->text() == QString::number(count) && _badge->isVisibleTo(this) == (count > 0))
        return;
    _badge->setText(QString::number(count));
    // No layout sizes the badge, so it has to fit its new text here, before it is placed by its
    // width.
    _badge->adjustSize();
    _badge->setFixedHeight(16);
    _badge->setVisible(count > 0);
    _badge->raise();
    // Moves the badge for its new width. The handler does not use its event, so null is fine here.
    resizeEvent(nullptr);
}

void CallTopBar::resizeEvent(QResizeEvent *)
{
    const QRect chat = _chat->geometry();
    // The badge's middle lies about 2 px left of the button's right edge, and its top 4 px above
    // the button. With a right edge of 300, a top of 48 and a badge 16 wide, it goes to x = 300 -
    // 8 - 2 = 290 and y = 44.
    _badge->move(chat.right() - _badge->width() / 2 - 2, chat.top() - 4);
}

// Darkens the top by 54% and fades to nothing at the lower edge, so the white title and icons stay
// readable over a bright picture.
void CallTopBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.54));
    gradient.setColorAt(1, Qt::transparent);
    painter.fillRect(rect(), gradient);
}

#include "moc_call_bars.cpp"
