/*
 * Builds the page of one voice channel, with a header, a body that switches between not connected,
 * connecting and participant tiles, a bar of call controls, and a chat column at the side.
 * Providers own the call state; the screen reads it and keeps only caches and flags for drawing.
 * Their change signals mostly lead to scheduleRebuild, which merges them into one queued rebuild;
 * that first settles the connection state, then refreshes header, body and controls from it.
 * Clicks start coroutines on the providers, and the results return through the same signals. Once
 * _closing is set, rebuilding and closing again do nothing.
 */
#include "presentation/screens/calls/voice_channel_screen.h"

#include "core/async/task_launcher.h"
#include "domain/events/voice_events.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/guest_lobby_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/calls/call_page_support.h"
#include "presentation/widgets/calls/guest_invite_sheet.h"
#include "presentation/widgets/calls/guest_lobby_sheet.h"
#include "presentation/widgets/calls/rtc_notifications.h"
#include "presentation/widgets/calls/screen_share_layout.h"
#include "presentation/widgets/calls/soundboard_panel.h"
#include "presentation/widgets/calls/voice_channel_texts.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/color_scheme.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// The same red is written out as #ED4245 in the style sheets of the badge, the error label and the
// header's error subtitle, so a change here has to be made there too. The join button takes its
// green from the constant.
const QColor kRed(0xED, 0x42, 0x45);
const QColor kJoinGreen(0x57, 0xF2, 0x87);
constexpr int kHeaderHeight = 56;
constexpr int kHeaderIconSize = 22;
constexpr int kHeaderButtonSize = 40;
constexpr int kControlIconSize = 24;
constexpr int kControlSpacing = 16;
constexpr int kStateIconSize = 48;

// A strip painted in the app bar's colours with a line on one edge.
class EdgeStrip : public QWidget
{
public:
    EdgeStrip(bool lineAtBottom, QWidget *parent)
        : QWidget(parent)
        , _lineAtBottom(lineAtBottom)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppThemeData &theme = appTheme(this);
        QPainter p(this);
        // The flag picks the fill as well as the edge: the header gets the app bar's background,
        // the control bar the page's. Colours are read at each paint, so a theme change needs a
        // repaint and nothing more.
        p.fillRect(rect(), _lineAtBottom ? theme.components.appBarBackground : theme.scaffoldBackground);
        // The line is one pixel high. With the header's height of 56 it lies at y = 55; in the
        // control bar it lies at y = 0, which is why that bar's layout keeps a top margin of 1.
        p.fillRect(QRect(0, _lineAtBottom ? height() - 1 : 0, width(), 1), theme.components.divider);
    }

private:
    bool _lineAtBottom;
};

// Fills its whole area with the divider colour, so the thickness of the line is whatever fixed
// width the owner gives the widget.
class DividerLine : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), appTheme(this).components.divider); }
};

QToolButton *headerButton(const QString &name, const QString &iconName, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    // Only the icon's name is stored here. rebuildHeader reads this property and renders the
    // pixmap in the theme's current colour, so the button has no icon until the first rebuild and
    // is recoloured by later ones.
    button->setProperty("iconName", iconName);
    button->setFixedSize(kHeaderButtonSize, kHeaderButtonSize);
    button->setIconSize(QSize(kHeaderIconSize, kHeaderIconSize));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    if (!toolTip.isEmpty()) {
        button->setToolTip(toolTip);
        button->setAccessibleName(toolTip);
    }
    return button;
}

// A red count in the corner of a header button, hidden at 0.
QLabel *cornerBadge(const QString &name, QToolButton *button)
{
    // The badge is a child of the button and not in a layout, so it hides together with the
    // button, and setBadge has to size and place it by hand.
    auto *badge = new QLabel(button);
    badge->setObjectName(name);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("color: white; font-size: 10px; font-weight: 600; background: #ED4245; "
                                        "border-radius: 8px; padding: 0 4px;"));
    badge->setMinimumSize(16, 16);
    badge->hide();
    return badge;
}

// Shows the count right-aligned at the top of the button, or hides the badge for 0 and below. It
// relies on the badge's parent being the button, as cornerBadge sets it up.
void setBadge(QLabel *badge, int count)
{
    badge->setVisible(count > 0);
    if (count <= 0)
        return;
    badge->setText(QString::number(count));
    // The size must be settled before the move, because x is computed from the badge's width. In a
    // button 40 wide, a badge of 16 goes to x = 24, and a wider number grows to the left.
    badge->adjustSize();
    const QWidget *button = badge->parentWidget();
    badge->move(button->width() - badge->width(), 0);
}

} // namespace

// ---------------------------------------------------------------------------
// VoiceControlButton

VoiceControlButton::VoiceControlButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

// The width is the larger of the circle and the label, so a long label is not cut. The height is
// the circle, a gap of 6 and one text line; paintEvent uses the same 6, so both must change
// together.
QSize VoiceControlButton::sizeHint() const
{
    const int labelWidth = fontMetrics().horizontalAdvance(text());
    return { std::max(kDiameter, labelWidth), kDiameter + 6 + fontMetrics().height() };
}

// Sets look, icon and label in one step, and derives the enabled state from the look, so a button
// painted as disabled also takes no clicks. Callers may repeat it on each rebuild, since unchanged
// values return early.
void VoiceControlButton::setLook(Look look, const QString &iconName, const QString &label)
{
    const bool enabled = look != Look::disabled;
    if (look == _look && iconName == _icon && label == text() && enabled == isEnabled())
        return;
    _look = look;
    _icon = iconName;
    setText(label);
    setEnabled(enabled);
    // A new label can change sizeHint, so the layout has to be told; update() alone would repaint
    // the button at its old width.
    updateGeometry();
    update();
}

void VoiceControlButton::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    const QColor surface = theme.colorScheme.surfaceContainerHigh;
    const QColor textColor = theme.colorScheme.onSurface;
    const QColor secondary = appColors(this).textSecondary;
    QColor fill;
    QColor icon;
    // The active look is the neutral one, in surface colours. The inactive look draws a red icon
    // on a faint red circle and is used for a muted microphone, a paused camera and also for a
    // running screen share.
    switch (_look) {
    case Look::destructive:
        fill = kRed;
        icon = Qt::white;
        break;
    case Look::disabled:
        fill = withAlpha(surface, 0.48);
        icon = withAlpha(secondary, 0.56);
        break;
    case Look::active:
        fill = surface;
        icon = textColor;
        break;
    case Look::inactive:
        fill = withAlpha(kRed, 0.16);
        icon = kRed;
        break;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect circle((width() - kDiameter) / 2, 0, kDiameter, kDiameter);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    const QPixmap pixmap = appIconPixmap(_icon, kControlIconSize, icon, devicePixelRatioF());
    // The 1 makes up for QRect::center() rounding down on even sizes. In a circle of 56 at 0, for
    // example, the centre is 27; minus 24 / 2 - 1 = 11 gives 16, which leaves 16 pixels on either
    // side of the icon.
    p.drawPixmap(circle.center() - QPoint(kControlIconSize / 2 - 1, kControlIconSize / 2 - 1), pixmap);
    p.setPen(_look == Look::disabled ? withAlpha(secondary, 0.56) : secondary);
    p.drawText(QRect(0, kDiameter + 6, width(), height() - kDiameter - 6), Qt::AlignHCenter | Qt::AlignTop, text());
}

// ---------------------------------------------------------------------------
// VoiceChannelScreen

VoiceChannelScreen::VoiceChannelScreen(QString conversationId, Dependencies deps, QWidget *parent)
    : QWidget(parent)
    , _conversationId(std::move(conversationId))
    , _deps(std::move(deps))
    , _rtc(&_deps.rtc)
    , _guestLobby(&_deps.lobby)
{
    setObjectName(QStringLiteral("voiceChannelScreen"));
    // Tells Qt that this widget paints each of its pixels itself, so the background is not erased
    // beforehand. paintEvent keeps that promise by filling the whole rectangle; without the fill,
    // old pixels could show through.
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _main = new QWidget(this);
    root->addWidget(_main, 1);
    auto *column = new QVBoxLayout(_main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: back, the name with its state, the room's actions.
    auto *header = new EdgeStrip(true, _main);
    header->setObjectName(QStringLiteral("voiceChannelHeader"));
    header->setFixedHeight(kHeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 0, 12, 0);
    headerRow->setSpacing(4);
    _back = headerButton(
        QStringLiteral("voiceChannelBack"), QStringLiteral("arrow_back"), QStringLiteral("Назад"), header);
    connect(_back, &QToolButton::clicked, this, &VoiceChannelScreen::closeSelf);
    headerRow->addWidget(_back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->setContentsMargins(4, 0, 0, 0);
    _title = new ElidedLabel(header);
    _title->setObjectName(QStringLiteral("voiceChannelTitle"));
    // Channel names come from other users: never markup.
    _title->setTextFormat(Qt::PlainText);
    _title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    titles->addStretch(1);
    titles->addWidget(_title);
    _subtitle = new QLabel(header);
    _subtitle->setObjectName(QStringLiteral("voiceChannelSubtitle"));
    _subtitle->setTextFormat(Qt::PlainText);
    titles->addWidget(_subtitle);
    titles->addStretch(1);
    headerRow->addLayout(titles, 1);
    _chat = headerButton(
        QStringLiteral("voiceChannelChat"), QStringLiteral("chat_bubble"), QStringLiteral("Чат"), header);
    _chatBadge = cornerBadge(QStringLiteral("voiceChannelChatBadge"), _chat);
    connect(_chat, &QToolButton::clicked, this, &VoiceChannelScreen::openChat);
    headerRow->addWidget(_chat);
    _lobby = headerButton(
        QStringLiteral("voiceChannelLobby"), QStringLiteral("door_sliding"), QStringLiteral("Ожидающие гости"), header);
    _lobbyBadge = cornerBadge(QStringLiteral("voiceChannelLobbyBadge"), _lobby);
    connect(_lobby, &QToolButton::clicked, this, &VoiceChannelScreen::openLobby);
    headerRow->addWidget(_lobby);
    _invite = headerButton(
        QStringLiteral("voiceChannelInvite"), QStringLiteral("person_add"), QStringLiteral("Пригласить гостя"), header);
    connect(_invite, &QToolButton::clicked, this, &VoiceChannelScreen::openInvite);
    headerRow->addWidget(_invite);
    column->addWidget(header);

    // Body: one page per state.
    _body = new QStackedWidget(_main);
    column->addWidget(_body, 1);

    _notConnectedPage = new QWidget(_body);
    auto *idle = new QVBoxLayout(_notConnectedPage);
    idle->setSpacing(12);
    idle->addStretch(1);
    _notConnectedIcon = new QLabel(_notConnectedPage);
    _notConnectedIcon->setAlignment(Qt::AlignCenter);
    idle->addWidget(_notConnectedIcon);
    auto *notConnected = new QLabel(QStringLiteral("Не подключён"), _notConnectedPage);
    notConnected->setAlignment(Qt::AlignCenter);
    notConnected->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    idle->addWidget(notConnected);
    // The error text is shown as it is; the desktop has no privacy pane to open.
    _error = new QLabel(_notConnectedPage);
    _error->setObjectName(QStringLiteral("voiceChannelError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setAlignment(Qt::AlignCenter);
    _error->setStyleSheet(QStringLiteral("color: #ED4245; font-size: 14px;"));
    _error->setContentsMargins(24, 0, 24, 0);
    idle->addWidget(_error);
    _join = new AppButton(QStringLiteral("Присоединиться к каналу"), AppButton::Variant::filled, _notConnectedPage);
    _join->setObjectName(QStringLiteral("voiceChannelJoin"));
    _join->setIconName(QStringLiteral("call"));
    _join->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #000000; border: none; border-radius: 20px; "
                       "padding: 10px 24px; font-weight: 600; }")
            .arg(kJoinGreen.name()));
    // The call only starts the join. The page moves on to connecting and connected when the
    // provider's changed signal leads to a rebuild, not from this handler.
    connect(_join, &AppButton::clicked, this,
        [this] { launchTask(_rtc.data(), _rtc->joinVoiceChannel(_conversationId), "join voice channel"); });
    idle->addWidget(_join, 0, Qt::AlignHCenter);
    idle->addStretch(1);
    _body->addWidget(_notConnectedPage);

    _connectingPage = new QWidget(_body);
    auto *connecting = new QVBoxLayout(_connectingPage);
    connecting->setSpacing(12);
    connecting->addStretch(1);
    auto *ring = new Spinner(_connectingPage);
    ring->setDiameter(kStateIconSize);
    connecting->addWidget(ring, 0, Qt::AlignHCenter);
    auto *connectingText = new QLabel(QStringLiteral("Подключение..."), _connectingPage);
    connectingText->setAlignment(Qt::AlignCenter);
    connecting->addWidget(connectingText);
    connecting->addStretch(1);
    _body->addWidget(_connectingPage);

    _tilesPage = new QWidget(_body);
    auto *tiles = new QVBoxLayout(_tilesPage);
    tiles->setContentsMargins(8, 8, 8, 8);
    _grid = new ParticipantsGrid([this](const ParticipantTileData &tile) { onParticipantTileTap(tile); }, _tilesPage);
    _grid->setImages(&_deps.images);
    _grid->setObjectName(QStringLiteral("video-grid"));
    tiles->addWidget(_grid);
    _body->addWidget(_tilesPage);

    // The controls, centred and scrolling sideways on a narrow window.
    _controlBar = new EdgeStrip(false, _main);
    _controlBar->setObjectName(QStringLiteral("voiceChannelControls"));
    auto *barLayout = new QVBoxLayout(_controlBar);
    barLayout->setContentsMargins(0, 1, 0, 0);
    _controlScroll = new QScrollArea(_controlBar);
    _controlScroll->setFrameShape(QFrame::NoFrame);
    _controlScroll->setWidgetResizable(true);
    _controlScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area, its viewport and the strip are made transparent so that the colours
    // EdgeStrip paints below them stay visible.
    _controlScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *strip = new QWidget(_controlScroll);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(kControlSpacing);
    row->addStretch(1);
    // Creates one control and appends it to _controls. The object name is the key by which
    // control() finds it again, and rebuildControls uses those results without a null check, so a
    // name changed here must be changed there as well. The order of the calls is the order on
    // screen, from left to right.
    auto add = [&](const QString &name, std::function<void()> action) {
        auto *button = new VoiceControlButton(strip);
        button->setObjectName(name);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        row->addWidget(button);
        _controls << button;
    };
    add(QStringLiteral("micControl"), [this] { launchTask(_rtc.data(), _rtc->toggleMic(), "toggle microphone"); });
    add(QStringLiteral("cameraControl"), [this] { launchTask(this, toggleCamera(), "toggle camera"); });
    add(QStringLiteral("switchCameraControl"),
        [this] { launchTask(_rtc.data(), _rtc->switchCamera(), "switch camera"); });
    add(QStringLiteral("screenShareControl"), [this] { toggleScreenShare(*_rtc, this); });
    add(QStringLiteral("soundboardControl"), [this] {
        // The button is looked up at the moment of the click, because the add helper does not hand
        // back the widget it made.
        launchTask(this, showSoundboardPanel(control(QStringLiteral("soundboardControl")), &_deps.soundboard),
            "soundboard panel");
    });
    add(QStringLiteral("leaveControl"), [this] { leave(); });
    row->addStretch(1);
    _controlScroll->setWidget(strip);
    barLayout->addWidget(_controlScroll);
    // Has to follow the adding of the buttons, since the height comes from the filled strip; the
    // extra 1 is the line at the top. The labels are still empty here, but a button's height hint
    // does not depend on its text, so setting them later does not change the result.
    _controlBar->setFixedHeight(strip->sizeHint().height() + 1);
    column->addWidget(_controlBar);

    // The side chat: a divider and the 350-pixel column while it is open.
    _divider = new DividerLine(this);
    _divider->setFixedWidth(kDividerWidth);
    _divider->hide();
    root->addWidget(_divider);
    _sideChat = new VoiceChannelSideChat(_conversationId, _deps.sideChat, this);
    _sideChat->setFixedWidth(VoiceChannelSideChat::kColumnWidth);
    _sideChat->hide();
    root->addWidget(_sideChat);
    // The column is shown or hidden in answer to this signal, so the chat and its divider follow
    // the open state whoever changed it.
    connect(_sideChat, &VoiceChannelSideChat::openChanged, this, &VoiceChannelScreen::showSideChat);
    connect(_sideChat, &VoiceChannelSideChat::closeScreenRequested, this, &VoiceChannelScreen::closeSelf);

    // The notices arrive whether or not this page is in view; the isShown() check keeps a page
    // that is not shown from putting up a message.
    _subscriptions = subscribeScreenShareNotices(_deps.bus, this, [this](const QString &text) {
        if (isShown())
            notice(text);
    });
    // The host's callbacks hold a guarded pointer instead of this. If one is called after the
    // screen has gone, it answers with no parent, with a closed chat, or does nothing.
    QPointer<VoiceChannelScreen> self(this);
    _notifications = new RtcNotificationsMixin(
        RtcNotificationsMixin::Host {
            .screen = this,
            .bus = _deps.bus,
            .serverEvents = _deps.serverEvents,
            .conversations = _deps.conversations,
            .rtc = _deps.rtc,
            .parentConversationId = [self] { return self ? self->parentConversationId() : std::nullopt; },
            .chatPanelOpen = [self] { return self && self->_sideChat->isOpen(); },
            .translucentNotices = false,
            .closeScreen =
                [self] {
                    if (self)
                        self->closeSelf();
                },
        },
        this);
    _notifications->initRtcNotifications();
    _notifications->attachHub();
    connect(_notifications, &RtcNotificationsMixin::badgeChanged, this, &VoiceChannelScreen::refreshBadges);

    // One signal feeds two paths. Redrawing is queued and merged, while checkWaitingGuests runs at
    // once and returns early unless the room has changed.
    connect(_rtc, &RtcProvider::changed, this, &VoiceChannelScreen::scheduleRebuild);
    connect(_rtc, &RtcProvider::changed, this, &VoiceChannelScreen::checkWaitingGuests);
    connect(&_deps.conversations, &ConversationsProvider::changed, this, &VoiceChannelScreen::scheduleRebuild);
    connect(&_deps.soundboard, &SoundboardProvider::changed, this, &VoiceChannelScreen::scheduleRebuild);
    connect(&_deps.tags, &SpaceTagsProvider::changed, this, &VoiceChannelScreen::scheduleRebuild);
    // The avatar map is a cache made from the members, so it is renewed before the rebuild is
    // queued; otherwise the tiles would be built with the old addresses.
    connect(&_deps.members, &SpaceMembersProvider::changed, this, [this] {
        rebuildAvatars();
        scheduleRebuild();
    });
    _profileSubscriptions
        = keepProfileChanges(_deps.bus, _deps.serverEvents, this, _profiles, [this] { scheduleRebuild(); });
    connect(_guestLobby, &GuestLobbyProvider::changed, this, &VoiceChannelScreen::refreshBadges);
    ThemeController::follow(this, [this] { scheduleRebuild(); });
    // The first look at the waiting guests comes after the first frame.
    QMetaObject::invokeMethod(this, &VoiceChannelScreen::checkWaitingGuests, Qt::QueuedConnection);

    // The avatars come first because rebuild() may build tiles at once if the call is already
    // running. It is called directly here, not queued, so the page has its content when the
    // constructor returns.
    rebuildAvatars();
    rebuild();
}

VoiceChannelScreen::~VoiceChannelScreen()
{
    // Set before anything is taken down, so that a signal raised during the teardown finds
    // rebuild, scheduleRebuild, showSideChat and closeSelf returning straight away.
    _closing = true;
    _subscriptions.clear();
    _notifications->disposeRtcNotifications();
    // The lobby may already be gone when pages are torn down at exit.
    if (_guestLobby)
        _guestLobby->clearRoom();
}

QString VoiceChannelScreen::title() const
{
    return _title->text();
}

// Uses isHidden(), which tells whether the label itself was hidden, not whether it can be seen.
// The text can therefore be read even while the window is not on screen. errorText() works in the
// same way.
QString VoiceChannelScreen::subtitle() const
{
    return _subtitle->isHidden() ? QString() : _subtitle->text();
}

QString VoiceChannelScreen::errorText() const
{
    return _error->isHidden() ? QString() : _error->text();
}

// Returns null for an unknown name. The search is linear over the handful of buttons made in the
// constructor.
VoiceControlButton *VoiceChannelScreen::control(const QString &name) const
{
    for (VoiceControlButton *button : _controls) {
        if (button->objectName() == name)
            return button;
    }
    return nullptr;
}

QList<VoiceControlButton *> VoiceChannelScreen::shownControls() const
{
    QList<VoiceControlButton *> shown;
    // Hiding the bar does not set the hidden flag of the buttons in it, so the bar has to be asked
    // first; otherwise the controls would be listed as shown without a connection.
    if (_controlBar->isHidden())
        return shown;
    for (VoiceControlButton *button : _controls) {
        if (!button->isHidden())
            shown << button;
    }
    return shown;
}

bool VoiceChannelScreen::isSideChatShown() const
{
    return !_sideChat->isHidden();
}

// Looks the channel up by id in the list of voice channels and falls back to a general title when
// it is not there. A later change of the conversations schedules a rebuild, which puts in the real
// name.
QString VoiceChannelScreen::channelName() const
{
    for (const Conversation &channel : _deps.conversations.voiceChannels()) {
        if (channel.id() == _conversationId)
            return channel.name();
    }
    return QStringLiteral("Голосовой канал");
}

bool VoiceChannelScreen::canModerate() const
{
    return _deps.tags.permissions().canModerateVoice();
}

// Merges bursts of changes: if the call, the members and the soundboard all change before the
// event loop runs again, the first queues a rebuild and the other two return at the flag. The
// rebuild then reads the latest state of all three.
void VoiceChannelScreen::scheduleRebuild()
{
    if (_rebuildQueued || _closing)
        return;
    _rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before rebuild(), so that a change raised while rebuilding can queue another
            // pass instead of being lost.
            _rebuildQueued = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

// Works out _connection first, because header, body and controls all read it. It runs
// synchronously; signal handlers should go through scheduleRebuild instead.
void VoiceChannelScreen::rebuild()
{
    if (_closing)
        return;
    ++_rebuilds;
    // The call may belong to another channel. If the user is connected to channel A and this page
    // shows B, the ids differ and the page stays at not connected, with its join button.
    const bool here = _rtc->currentVoiceChannelConversationId() == _conversationId;
    if (here && _rtc->isInVoiceChannel())
        _connection = Connection::connected;
    else if (here && _rtc->isConnectingToVoiceChannel())
        _connection = Connection::connecting;
    else
        _connection = Connection::notConnected;
    // Being connected does not guarantee a room id yet. Chat, lobby and invite need one, so their
    // buttons wait for it even when the tiles are already shown.
    const bool roomKnown = _connection == Connection::connected && _rtc->state().roomId().has_value();

    rebuildHeader(roomKnown);
    rebuildBody();
    rebuildControls();
}

void VoiceChannelScreen::rebuildHeader(bool roomKnown)
{
    const AppThemeData &theme = appTheme(this);
    const qreal dpr = devicePixelRatioF();
    _title->setText(channelName());
    // The neutral colour is set again on each pass, because the branches below may have left red
    // or orange from an earlier error or reconnection. An error takes precedence over
    // reconnecting, and that over the number of participants.
    _subtitle->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(appColors(this).textSecondary.name()));
    switch (_connection) {
    case Connection::connected:
        // A broken media link is said here too, not only on the side panel's bar.
        if (const std::optional<QString> error = _rtc->state().error()) {
            _subtitle->setText(*error);
            _subtitle->setStyleSheet(QStringLiteral("color: #ED4245; font-size: 12px;"));
        } else if (_rtc->isRejoining()) {
            _subtitle->setText(QStringLiteral("Переподключение..."));
            _subtitle->setStyleSheet(QStringLiteral("color: #FAA61A; font-size: 12px;"));
        } else {
            _subtitle->setText(voice_texts::participantPlural(int(_rtc->participants().size())));
        }
        _subtitle->show();
        break;
    case Connection::connecting:
        _subtitle->setText(QStringLiteral("Подключение..."));
        _subtitle->show();
        break;
    case Connection::notConnected:
        _subtitle->hide();
        break;
    }
    const bool moderator = roomKnown && canModerate();
    _chat->setVisible(roomKnown);
    _lobby->setVisible(moderator);
    _invite->setVisible(moderator);
    // The radius is half the button's size, 40 / 2 = 20, which makes the hover background a
    // circle.
    const QString hover = QStringLiteral("QToolButton { border: none; border-radius: %1px; background: transparent; }"
                                         "QToolButton:hover { background: %2; }")
                              .arg(kHeaderButtonSize / 2)
                              .arg(hoverOverlay(this).name(QColor::HexArgb));
    for (QToolButton *button : { _back, _chat, _lobby, _invite }) {
        button->setIcon(
            appIcon(button->property("iconName").toString(), kHeaderIconSize, theme.components.appBarForeground, dpr));
        button->setStyleSheet(hover);
    }
    refreshBadges();
}

// Also connected directly to the badge and lobby signals, so that a new count updates two labels
// without a rebuild of the whole page. Without a notifications object the chat count is taken as
// 0.
void VoiceChannelScreen::refreshBadges()
{
    setBadge(_chatBadge, _notifications ? _notifications->callChatBadgeCount() : 0);
    setBadge(_lobbyBadge, _guestLobby->waitingCount());
}

void VoiceChannelScreen::rebuildBody()
{
    switch (_connection) {
    case Connection::connected:
        _body->setCurrentWidget(_tilesPage);
        rebuildTiles();
        break;
    case Connection::connecting:
        _body->setCurrentWidget(_connectingPage);
        break;
    case Connection::notConnected: {
        _body->setCurrentWidget(_notConnectedPage);
        _notConnectedIcon->setPixmap(appIconPixmap(
            QStringLiteral("volume_up"), kStateIconSize, appColors(this).textSecondary, devicePixelRatioF()));
        const std::optional<QString> error = _rtc->state().error();
        _error->setVisible(error.has_value());
        _error->setText(error.value_or(QString()));
        break;
    }
    }
}

void VoiceChannelScreen::rebuildTiles()
{
    requestMissingProfiles();
    const QList<ParticipantTileData> tiles = buildParticipantTiles(*_rtc, _avatars, _profiles);
    const QList<ScreenShareTileData> shares = buildScreenShareTiles(*_rtc);
    const BurstsByUser bursts = _deps.soundboard.burstsByUserId();
    // Kept as a member because the layout's click handler below outlives this pass. It reads the
    // list when clicked and so opens the share that is first at that time, or nothing if the list
    // has become empty.
    _shareTiles = shares;
    if (!shares.isEmpty()) {
        // The share layout is made on the first share and reused while there are shares; later
        // passes only hand it new tiles. It sits in the same page as the grid, so exactly one of
        // the two is left showing.
        if (!_share) {
            _share = new ScreenShareLayout(
                [this] {
                    if (!_shareTiles.isEmpty())
                        openFullscreenScreenShare(_shareTiles.first());
                },
                [this](const ParticipantTileData &tile) { onParticipantTileTap(tile); }, _tilesPage);
            _share->setObjectName(QStringLiteral("screen-share-layout"));
            _share->setImages(&_deps.images);
            _tilesPage->layout()->addWidget(_share);
        }
        _grid->hide();
        _share->show();
        _share->setTiles(shares, tiles, bursts);
        return;
    }
    if (_share) {
        // Hidden at once so that the grid takes its place in this pass. deleteLater() puts the
        // destruction off until control is back in the event loop, and the null pointer makes the
        // next share build a new layout.
        _share->hide();
        _share->deleteLater();
        _share = nullptr;
    }
    _grid->show();
    // The second argument is true only for a single tile: one participant gives true, none or two
    // give false.
    _grid->setTiles(tiles, tiles.size() == 1, bursts);
}

void VoiceChannelScreen::rebuildControls()
{
    using Look = VoiceControlButton::Look;
    const bool connected = _connection == Connection::connected;
    _controlBar->setVisible(connected);
    if (!connected)
        return;
    const RtcCallState &state = _rtc->state();
    VoiceControlButton *mic = control(QStringLiteral("micControl"));
    mic->setLook(state.isMicMuted() ? Look::inactive : Look::active,
        state.isMicMuted() ? QStringLiteral("voice_mic_off") : QStringLiteral("mic"),
        state.isMicUnavailable() ? QStringLiteral("Нет микрофона") : QStringLiteral("Микрофон"));
    mic->setToolTip(state.isMicUnavailable() ? voice_texts::micControlTooltip(true, true) : QString());
    const bool paused = state.isCameraPaused();
    control(QStringLiteral("cameraControl"))
        ->setLook(_cameraToggling ? Look::disabled
                : paused          ? Look::inactive
                                  : Look::active,
            paused ? QStringLiteral("voice_videocam_off") : QStringLiteral("voice_videocam"), QStringLiteral("Камера"));
    VoiceControlButton *switchCamera = control(QStringLiteral("switchCameraControl"));
    switchCamera->setVisible(!paused);
    switchCamera->setLook(Look::active, QStringLiteral("call_switch_camera"), QStringLiteral("Повернуть"));
    const bool sharing = state.isScreenSharing();
    control(QStringLiteral("screenShareControl"))
        ->setLook(sharing ? Look::inactive : Look::active,
            sharing ? QStringLiteral("call_stop_screen_share") : QStringLiteral("call_screen_share"),
            sharing ? QStringLiteral("Остановить") : QStringLiteral("Экран"));
    VoiceControlButton *sounds = control(QStringLiteral("soundboardControl"));
    SoundboardProvider &soundboard = _deps.soundboard;
    // The sound control needs a room and a status other than unavailable to appear at all. If it
    // appears but the soundboard cannot be used just now, it is drawn disabled, with the
    // provider's tooltip.
    const bool soundsShown = soundboard.roomId().has_value() && soundboard.status() != SoundboardUiStatus::unavailable;
    sounds->setVisible(soundsShown);
    if (soundsShown) {
        sounds->setLook(soundboardControlUsable(soundboard.status()) ? Look::active : Look::disabled,
            soundboard.muted() ? QStringLiteral("music_off") : QStringLiteral("call_music_note"),
            QStringLiteral("Звуки"));
        sounds->setToolTip(soundboard.controlTooltip());
    }
    control(QStringLiteral("leaveControl"))
        ->setLook(Look::destructive, QStringLiteral("call_end"), QStringLiteral("Выйти"));
    // setLook returns early when nothing about a button has changed, yet a rebuild may come from a
    // new theme. This repaints the buttons in the current colours in that case too.
    for (VoiceControlButton *button : std::as_const(_controls))
        button->update();
}

// Runs one camera toggle at a time. The flag is raised and the controls are refreshed before the
// wait, so the button is disabled right after the click; a second call in the meantime returns at
// once.
QCoro::Task<> VoiceChannelScreen::toggleCamera()
{
    if (_cameraToggling)
        co_return;
    QPointer<VoiceChannelScreen> self(this);
    QPointer<RtcProvider> rtc = _rtc;
    _cameraToggling = true;
    rebuildControls();
    std::exception_ptr failure;
    try {
        co_await rtc->toggleCamera();
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have been destroyed during the wait, so its members are touched only through
    // the guarded pointer. The exception was caught above so that the flag is cleared after a
    // failure as well; it is then passed on to whoever runs the task.
    if (self) {
        _cameraToggling = false;
        scheduleRebuild();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Ends the call as well as the page, unlike the back button, which only closes the page. The task
// is started on the provider and the page is closed without waiting for it.
void VoiceChannelScreen::leave()
{
    launchTask(_rtc.data(), _rtc->leaveCall(), "leave voice channel");
    closeSelf();
}

// Loads the waiting guests once for each new room id. If the room goes from A to A to B, the
// guests are loaded for the first A and for B. While the page is not shown the room is not
// recorded, so a later change can still trigger the load.
void VoiceChannelScreen::checkWaitingGuests()
{
    if (!isShown())
        return;
    const std::optional<QString> room = _rtc->state().roomId();
    if (!room || room == _lobbyRoomId)
        return;
    // Recorded before the load starts, so that further changes of the call during the load do not
    // start it again.
    _lobbyRoomId = room;
    launchTask(_guestLobby.data(), _guestLobby->loadWaitingGuests(*room), "waiting guests");
}

void VoiceChannelScreen::rebuildAvatars()
{
    _avatars = memberAvatarUrls(_deps.members);
}

void VoiceChannelScreen::requestMissingProfiles()
{
    QPointer<VoiceChannelScreen> self(this);
    loadMissingProfiles(
        this, *_rtc, _deps.members, _deps.spaces, _profilesAsked, [self] { return self && self->isShown(); });
}

void VoiceChannelScreen::onParticipantTileTap(const ParticipantTileData &tile)
{
    showParticipantSheetForTile(this, *_rtc, _deps.tags, _deps.members, tile, _deps.images);
}

void VoiceChannelScreen::openFullscreenScreenShare(const ScreenShareTileData &tile)
{
    pushScreenShareFullscreen(this, tile);
}

// Clears the count before refreshing, so the badge disappears with the click. Whether the narrow
// form applies is decided by the width of the whole window, not of this page.
void VoiceChannelScreen::openChat()
{
    if (_notifications)
        _notifications->clearCallChatBadge();
    refreshBadges();
    _sideChat->openChat(window()->width() < VoiceChannelSideChat::kNarrowWindowWidth);
}

void VoiceChannelScreen::openLobby()
{
    // The button follows the last rebuild, and rebuilds are queued, so the room may be gone by the
    // time of the click. The id is checked again here, and in openInvite for the same reason.
    if (_rtc->state().roomId())
        showGuestLobbySheet(this, _deps.lobby, *_rtc->state().roomId());
}

void VoiceChannelScreen::openInvite()
{
    if (_rtc->state().roomId())
        showGuestInviteSheet(this, _deps.invites, _deps.spaces, *_rtc->state().roomId());
}

void VoiceChannelScreen::showSideChat(bool open)
{
    if (_closing)
        return;
    _divider->setVisible(open);
    _sideChat->setVisible(open);
}

// A second request after a successful close returns at the flag. _closing is set only if
// removePage succeeds; a page that was not removed goes on rebuilding as before.
void VoiceChannelScreen::closeSelf()
{
    if (_closing)
        return;
    // Only this page goes; the connection stays.
    if (removePage(this))
        _closing = true;
}

void VoiceChannelScreen::notice(const QString &text)
{
    // With no snack bar host for this widget, the message is dropped silently.
    if (SnackBarHost *host = SnackBarHost::of(this))
        host->show(text, SnackBarKind::info, kNoticeMs);
}

void VoiceChannelScreen::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), appTheme(this).scaffoldBackground);
}

#include "moc_voice_channel_screen.cpp"
