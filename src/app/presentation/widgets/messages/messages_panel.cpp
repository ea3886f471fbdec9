/*
 * Shows one conversation as a column of header, message list and composer, or a hint page when
 * none is chosen. Changes in the conversations, presence and calls lead to rebuild, which first
 * swaps the parts tied to one conversation and then refreshes banner, header and composer. User
 * actions go out through the callbacks in _inputs or into coroutines that call the message store.
 * Reply and edit targets make a round trip: the pane requests a change through a callback and
 * takes the new values in setTargets. Code after a co_await checks its QPointers first, since the
 * pane or store may be gone by then.
 */
#include "presentation/widgets/messages/messages_panel.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "domain/outgoing/file_upload_service.h"
#include "presentation/providers/attachment_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/call_overview.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/message_search_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/widgets/auth/verification_banner.h"
#include "presentation/widgets/calls/media_switch_confirmation.h"
#include "presentation/widgets/composer/attachment_space_limits.h"
#include "presentation/widgets/messages/chat_drop_zone.h"
#include "presentation/widgets/messages/deleted_companion_banner.h"
#include "presentation/widgets/messages/drop_file_handler.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/messages/markdown/message_links.h"
#include "presentation/widgets/messages/message_context_menu.h"
#include "presentation/widgets/messages/scroll_buttons.h"
#include "presentation/widgets/notifications/notification_bell_button.h"
#include "presentation/widgets/reactions/emoji_reaction_picker.h"
#include "presentation/widgets/reactions/quick_reaction_actions.h"
#include "presentation/widgets/reactions/reaction_details_sheet.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSet>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kPanelIconSize = 20;
constexpr int kPanelButtonSize = 36;
constexpr int kPanelPadding = 12;
constexpr int kPanelTitlePx = 14;
constexpr int kPanelSubtitlePx = 11;
constexpr int kPanelEmptyIconSize = 64;

// The store's rows that never reached the server.
QSet<QString> paneLocalMessageIds(const MessagesProvider &store)
{
    // Recognised by the id prefix alone. sendMessage takes this set before and after a send and
    // compares the two, so it must be a copy and not a view of the store's list.
    QSet<QString> ids;
    for (const Message &message : store.messages()) {
        if (message.id().startsWith(MessagesProvider::kLocalPrefix))
            ids.insert(message.id());
    }
    return ids;
}

} // namespace

// The order is spelled out here because QWidget deletes remaining children only in its own
// destructor, after this body and after the panel's members are destroyed. By then the composer
// would outlive the tray it was given.
MessagesPanel::~MessagesPanel()
{
    // The composer holds the tray, so it goes first.
    delete _composer;
    if (_search)
        _search->dispose();
    if (_attachments)
        _attachments->dispose();
}

// Builds the whole widget tree once; later changes only show, hide or refill it, apart from the
// bell, the call banner and the composer, which are replaced. Widgets handed in through the inputs
// are reparented into the tree, so Qt's parent ownership applies to them from here on.
MessagesPanel::MessagesPanel(ConversationsProvider &conversations, CallOverview &calls, EventBus &bus,
    NotificationProvider &notifications, AuthProvider &auth, Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _conversations(conversations)
    , _calls(calls)
    , _bus(bus)
    , _notifications(notifications)
    , _auth(auth)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("messagesPanel"));
    // Everything the pane shows lies inside its file drop zone.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("messagesPanelContent"));
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *zoneLayout = new QVBoxLayout(this);
    zoneLayout->setContentsMargins(0, 0, 0, 0);
    zoneLayout->setSpacing(0);
    _dropZone = new ChatDropZone(
        content, [this](const QStringList &paths) { handleDroppedFiles(paths); }, true, this);
    zoneLayout->addWidget(_dropZone);
    _verification = new VerificationBanner(this);
    outer->addWidget(_verification);
    // An always-present holder for a banner that comes and goes. The height animation works on the
    // slot, so the banner itself never has its own height limits changed.
    _callBannerSlot = new QWidget(this);
    auto *bannerColumn = new QVBoxLayout(_callBannerSlot);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_callBannerSlot);
    _callBannerSlot->hide();
    _stack = new QStackedLayout;
    outer->addLayout(_stack, 1);

    // Nothing chosen yet.
    _emptyPage = new QWidget(this);
    auto *emptyColumn = new QVBoxLayout(_emptyPage);
    emptyColumn->addStretch(1);
    _emptyOpen = new AppButton(QStringLiteral("Открыть беседы"), AppButton::Variant::outlined, _emptyPage);
    connect(_emptyOpen, &QPushButton::clicked, this, [this] {
        if (_inputs.onOpenConversations)
            _inputs.onOpenConversations();
    });
    emptyColumn->addWidget(_emptyOpen, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(24);
    _emptyIcon = new QLabel(_emptyPage);
    _emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(_emptyIcon);
    emptyColumn->addSpacing(16);
    _emptyLabel = new QLabel(QStringLiteral("Выберите беседу, чтобы начать общение"), _emptyPage);
    _emptyLabel->setAlignment(Qt::AlignCenter);
    _emptyLabel->setWordWrap(true);
    emptyColumn->addWidget(_emptyLabel);
    emptyColumn->addStretch(1);
    _stack->addWidget(_emptyPage);

    // Header over a blank body until the message list arrives.
    _conversationPage = new QWidget(this);
    auto *column = new QVBoxLayout(_conversationPage);
    _column = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _header = new QWidget(_conversationPage);
    _header->setObjectName(QStringLiteral("messagesPanelHeader"));
    _header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(_header);
    row->setContentsMargins(kPanelPadding / 2, 0, kPanelPadding / 2, 0);
    row->setSpacing(4);
    _menuButton = headerButton(QStringLiteral("Открыть беседы"));
    connect(_menuButton, &QToolButton::clicked, this, [this] {
        if (_inputs.onOpenConversations)
            _inputs.onOpenConversations();
    });
    row->addWidget(_menuButton);
    // A leading widget takes the place of both the menu button and the kind icon: refreshHeader
    // hides those two whenever one is given.
    if (_inputs.leading) {
        _inputs.leading->setParent(_header);
        row->addWidget(_inputs.leading);
    }
    UserAvatarSpec avatarSpec;
    avatarSpec.size = kAvatarSize;
    _avatar = new UserAvatarWithStatus(_inputs.images, avatarSpec, _header);
    row->addWidget(_avatar);
    _deletedAvatar = new UserAvatarWithStatus(_inputs.images, user_avatar::deleted(kAvatarSize), _header);
    row->addWidget(_deletedAvatar);
    _kindIcon = new QLabel(_header);
    _kindIcon->setFixedSize(kKindIconSize, kKindIconSize);
    row->addWidget(_kindIcon);
    row->addSpacing(4); // with the row's spacing, 8 after the avatar or icon
    _titleArea = new QWidget(_header);
    // The area and both labels report clicks through eventFilter, so a press on the text and one
    // on the free space beside it act alike.
    _titleArea->installEventFilter(this);
    if (_inputs.onHeaderTitle)
        _titleArea->setCursor(Qt::PointingHandCursor);
    auto *titleRow = new QHBoxLayout(_titleArea);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    _title = new ElidedLabel(_titleArea);
    _title->setTextFormat(Qt::PlainText);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(kPanelTitlePx);
    titleFont.setWeight(QFont::Bold);
    _title->setFont(titleFont);
    // As wide as its text while there is room; the stretch after it takes the rest.
    _title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _title->installEventFilter(this);
    titles->addWidget(_title);
    _subtitle = new QLabel(_titleArea);
    _subtitle->setTextFormat(Qt::PlainText);
    QFont subtitleFont = _subtitle->font();
    subtitleFont.setPixelSize(kPanelSubtitlePx);
    _subtitle->setFont(subtitleFont);
    _subtitle->installEventFilter(this);
    titles->addWidget(_subtitle);
    titleRow->addLayout(titles);
    _chevron = new QLabel(_titleArea);
    _chevron->setFixedSize(kChevronSize, kChevronSize);
    titleRow->addWidget(_chevron);
    titleRow->addStretch(1);
    row->addWidget(_titleArea, 1);
    _searchButton = headerButton(QStringLiteral("Поиск в чате"));
    connect(_searchButton, &QToolButton::clicked, this, &MessagesPanel::openSearch);
    row->addWidget(_searchButton);
    _bellSlot = new QHBoxLayout;
    _bellSlot->setContentsMargins(0, 0, 0, 0);
    row->addLayout(_bellSlot);
    _callButton = headerButton(QStringLiteral("Позвонить"));
    connect(_callButton, &QToolButton::clicked, this, [this] { launchTask(this, startCall(), "start call"); });
    row->addWidget(_callButton);
    // These come after the call button and before the close button, in the order given.
    for (QWidget *action : std::as_const(_inputs.headerActions)) {
        action->setParent(_header);
        row->addWidget(action);
    }
    _closeButton = headerButton(QStringLiteral("Закрыть"));
    connect(_closeButton, &QToolButton::clicked, this, [this] {
        if (_inputs.onClose)
            _inputs.onClose();
    });
    row->addWidget(_closeButton);
    column->addWidget(_header);
    if (_inputs.aboveMessages) {
        _inputs.aboveMessages->setParent(_conversationPage);
        column->addWidget(_inputs.aboveMessages);
    }
    if (_inputs.messages) {
        MessagesList::Inputs list;
        const std::optional<Conversation> shown = shownConversation();
        // A thread cannot start another thread, so the permission is withdrawn when the pane shows
        // one. With no conversation yet, the input's own value stands.
        list.canStartThread = _inputs.canStartThread && !(shown && shown->type() == ConversationType::thread);
        // The list gets wrappers instead of the callbacks themselves. Each wrapper looks its
        // callback up in _inputs at the moment of use, so one that is not set simply does nothing.
        list.onReply = [this](const Message &message) {
            if (_inputs.setReplyTarget)
                _inputs.setReplyTarget(message);
        };
        list.onEdit = [this](const Message &message) {
            if (_inputs.setEditTarget)
                _inputs.setEditTarget(message);
        };
        list.onThread = [this](const Message &message) {
            if (_inputs.onThreadAction)
                _inputs.onThreadAction(message);
        };
        list.onScrollToMessage = [this](const QString &messageId) {
            if (_inputs.scrollToMessage)
                _inputs.scrollToMessage(messageId);
        };
        list.onAvatarTap = [this](const Message &message) {
            if (_inputs.onAuthorTap)
                _inputs.onAuthorTap(message);
        };
        list.onMentionTap = [this](const MentionDetail &mention) {
            if (_inputs.onMentionTap)
                _inputs.onMentionTap(mention);
        };
        list.onOpenLink = [](const QString &url) { openMessageLink(url); };
        list.onAddReaction
            = [this](const Message &message, QPoint globalPosition) { showQuickReactions(message, globalPosition); };
        list.onViewReactions = [this](const Message &message) { showReactionDetails(message); };
        // A handler supplied from outside replaces the built-in menu completely; showMessageMenu
        // runs only without one.
        list.onContextMenu = [this](const MessageRowMenuRequest &request) {
            if (_inputs.onMessageMenu)
                _inputs.onMessageMenu(request);
            else
                showMessageMenu(request);
        };
        list.images = _inputs.images;
        list.ownAvatarUrl = _inputs.ownAvatarUrl;
        list.hovered = _inputs.hovered;
        list.appearance = _inputs.appearance;
        list.attachmentViews = _inputs.attachmentViews;
        list.botViews = _inputs.botViews;
        _list = new MessagesList(_inputs.messages, std::move(list), _conversationPage);
        _list->setHighlightedMessageId(_inputs.highlightedMessageId);
        column->addWidget(_list, 1);
        // The floating buttons are siblings of the list and sit in no layout, so nothing moves
        // them when the list's geometry changes. The filter catches its resize and move events and
        // places them again.
        _list->installEventFilter(this);
        _scrollToBottom = new ScrollToBottomButton(_conversationPage);
        _scrollToBottom->setAccessibleName(QStringLiteral("Вниз"));
        connect(_scrollToBottom, &QAbstractButton::clicked, this, [this] {
            if (_inputs.scrollToBottom)
                _inputs.scrollToBottom(true);
        });
        _attention = new AttentionScrollButton(_conversationPage);
        connect(_attention, &QAbstractButton::clicked, this, [this] {
            if (_inputs.scrollToAttention)
                _inputs.scrollToAttention();
        });
        connect(_inputs.messages, &MessagesProvider::changed, this, &MessagesPanel::refreshFloatingButtons);
        // Loading state lives in the store and decides whether the composer is enabled, so the
        // composer has to follow the store as well as the conversation.
        connect(_inputs.messages, &MessagesProvider::changed, this, &MessagesPanel::refreshComposer);
        refreshFloatingButtons();
        if (_inputs.attachList)
            _inputs.attachList(_list);
    } else {
        auto *body = new QWidget(_conversationPage);
        body->setObjectName(QStringLiteral("messagesPanelBody"));
        column->addWidget(body, 1);
    }
    // Added before any composer exists. switchConversation appends the composer to the same
    // column, which keeps this notice between the messages and the input.
    _deletedBanner = new DeletedCompanionBanner(_conversationPage);
    column->addWidget(_deletedBanner);
    _stack->addWidget(_conversationPage);

    // The direct chats hold the companion, so a given record follows them too.
    connect(&_conversations, &ConversationsProvider::changed, this, &MessagesPanel::rebuild);
    if (_inputs.presence)
        connect(_inputs.presence, &PresenceProvider::changed, this, &MessagesPanel::rebuild);
    // The header's call button and the banner follow the call's state and rooms only.
    connect(&_calls, &CallOverview::changed, this, [this](CallChanges what) {
        if (what & (CallChange::status | CallChange::rooms))
            rebuild();
    });
    connect(&_auth, &AuthProvider::changed, this, &MessagesPanel::refreshVerification);
    refreshVerification();
    ThemeController::follow(this, [this] { refreshIcons(); });
    // Comes after the widgets above exist, because it fills the header, sets the banner state and
    // creates the composer for the conversation already shown. It also picks the first page of the
    // stack.
    rebuild();
    refreshIcons();
}

// Parents the button to _header, so the header must exist before the first call. A 20 px icon in a
// 36 px button leaves 8 px on each side.
QToolButton *MessagesPanel::headerButton(const QString &toolTip)
{
    auto *button = new QToolButton(_header);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(kPanelButtonSize, kPanelButtonSize);
    button->setIconSize(QSize(kPanelIconSize, kPanelIconSize));
    return button;
}

// A conversation given in the inputs wins over the provider's selection, so such a pane keeps its
// conversation while the user selects others elsewhere. Code here should ask this method and not
// the provider, or the two kinds of pane drift apart.
std::optional<Conversation> MessagesPanel::shownConversation() const
{
    if (_inputs.conversation)
        return _inputs.conversation;
    return _conversations.selectedConversation();
}

bool MessagesPanel::isShowingEmptyState() const
{
    return _stack->currentWidget() == _emptyPage;
}

// Brings the pane in line with the current conversation. The order matters: switchConversation
// must run first, since it creates the composer that refreshComposer fills at the end. With no
// conversation it still runs, to tear down the old tray, search and composer, and then the hint
// page is shown and the rest is skipped.
void MessagesPanel::rebuild()
{
    const std::optional<Conversation> conversation = shownConversation();
    _emptyOpen->setVisible(_inputs.narrow && _inputs.showOpenConversationsButton);
    switchConversation(conversation);
    refreshCallBanner(conversation);
    if (!conversation) {
        _stack->setCurrentWidget(_emptyPage);
        return;
    }
    _stack->setCurrentWidget(_conversationPage);
    refreshHeader(*conversation);
    // Empty for a channel or an unlisted direct chat, which hides the notice.
    const std::optional<DirectChatCompanion> other = companion();
    _deletedBanner->setVisible(other && other->isDeleted());
    refreshComposer();
}

// The tray belongs to the conversation on show. switchConversation disposes and deletes it, so a
// caller must not keep the pointer across a switch.
AttachmentProvider *MessagesPanel::attachmentProvider() const
{
    return _attachments;
}

void MessagesPanel::handleDroppedFiles(const QStringList &paths)
{
    // Files dropped on the hint page have no conversation to go to and are ignored.
    if (!_attachments || _shownId.isEmpty())
        return;
    // The limits come from the space that is current at the moment of the drop, and the same space
    // id goes along with the files.
    const std::optional<QString> spaceId = _conversations.currentSpaceId();
    const AttachmentSpaceLimits limits = AttachmentSpaceLimits::of(_inputs.attachmentServices.spaces, spaceId);
    launchTask(this,
        DropFileHandler::handleFiles(
            this, _shownId, paths, limits.chatAttachmentMaxCount, limits.chatFileMaxSize, _attachments, spaceId),
        "handle dropped files");
}

// Finds the other person by matching the conversation's id against the direct chats. A result of
// nullopt means either that this is no direct chat or that the list does not hold it, so callers
// must not read it as a deleted companion.
std::optional<DirectChatCompanion> MessagesPanel::companion() const
{
    const std::optional<Conversation> conversation = shownConversation();
    if (!conversation || !conversation->isDirect())
        return std::nullopt;
    for (const DirectChat &chat : _conversations.directChats()) {
        if (chat.id() == conversation->id())
            return chat.companion();
    }
    return std::nullopt;
}

// Refills the header from scratch for the given conversation. Each branch sets visibility both
// ways, because the same widgets serve direct chats, channels and threads in turn and would
// otherwise keep the previous conversation's state.
void MessagesPanel::refreshHeader(const Conversation &conversation)
{
    const AppThemeData &theme = ThemeController::of(this).current();
    const qreal ratio = devicePixelRatioF();
    const std::optional<DirectChatCompanion> other = companion();
    const bool direct = conversation.isDirect();
    const bool deleted = other && other->isDeleted();
    const QString muted = appColors(this).textSecondary.name();

    _menuButton->setVisible(_inputs.narrow && !_inputs.leading && _inputs.showOpenConversationsButton);

    // Stays empty for channels, deleted companions and panes without a presence source. An empty
    // value hides the subtitle of a direct chat and leaves the avatar's online state unset, which
    // is different from offline.
    std::optional<UserPresence> presence;
    if (direct && other && !deleted && _inputs.presence)
        presence = _inputs.presence->getPresence(other->id());
    _deletedAvatar->setVisible(direct && deleted);
    _avatar->setVisible(direct && !deleted);
    if (direct && !deleted) {
        UserAvatarSpec spec;
        spec.size = kAvatarSize;
        // Without a known companion the avatar falls back to the conversation's own name and id. A
        // companion with an empty display name keeps its own id as the seed and borrows only the
        // name.
        spec.imageUrl = other ? other->avatarUrl().value_or(QString()) : QString();
        const QString display = other ? other->displayName() : QString();
        spec.name = display.isEmpty() ? conversation.name() : display;
        spec.seedId = other ? other->id() : conversation.id();
        spec.online = presence ? std::optional<bool>(presence->online()) : std::nullopt;
        _avatar->setSpec(spec);
    }
    const bool kind = !direct && !_inputs.leading;
    _kindIcon->setVisible(kind);
    if (kind)
        _kindIcon->setPixmap(
            appIconPixmap(conversation.isPublic() ? QStringLiteral("tag_hash") : QStringLiteral("lock"), kKindIconSize,
                theme.colorScheme.onSurfaceVariant, ratio));

    if (deleted) {
        _title->setText(kDeletedCompanionName);
        _title->setStyleSheet(
            QStringLiteral("color: %1;").arg(user_avatar::deletedNameColor(theme.colorScheme).name()));
    } else {
        _title->setText(conversation.name());
        // Clears the colour a deleted companion may have left on the label, so the title takes its
        // normal colour again.
        _title->setStyleSheet(QString());
    }
    if (direct) {
        _subtitle->setVisible(presence.has_value());
        if (presence) {
            _subtitle->setText(presence->lastSeenText());
            _subtitle->setStyleSheet(
                QStringLiteral("color: %1;").arg(presence->online() ? QColor::fromRgba(kOnlineColor).name() : muted));
        }
    } else {
        // Channels and threads show the text supplied in the inputs; an absent one and an empty
        // one both hide the line.
        const QString subtitle = _inputs.subtitle.value_or(QString());
        _subtitle->setText(subtitle);
        _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
        _subtitle->setVisible(!subtitle.isEmpty());
    }
    const bool chevron = _inputs.narrow && _inputs.onHeaderTitle && !deleted;
    _chevron->setVisible(chevron);
    if (chevron)
        _chevron->setPixmap(
            appIconPixmap(QStringLiteral("chevron_right"), kChevronSize, theme.colorScheme.onSurfaceVariant, ratio));

    _searchButton->setVisible(_inputs.showSearchButton && _inputs.searchUi);

    // The bell receives id, space and name only in its constructor, so a change in one of them
    // needs a new bell. A rename alone is enough. When all three match, the existing button stays,
    // which spares it from being rebuilt on each presence change.
    if (!_bell || _bell->conversationId() != conversation.id() || _bell->spaceId() != conversation.spaceId()
        || _bell->conversationName() != conversation.name()) {
        delete _bell;
        _bell = new NotificationBellButton(
            conversation.id(), conversation.spaceId(), conversation.name(), _notifications, _header);
        _bellSlot->addWidget(_bell);
    }

    _callButton->setVisible(direct);
    if (direct) {
        // Only a call in this very conversation blocks the button. During a call elsewhere it
        // stays enabled, and startCall then asks whether to switch. _callStarting keeps it
        // disabled while that question is open, even if a rebuild happens meanwhile.
        const bool inCall = _calls.status() != RtcStatus::idle && _calls.conversationId() == conversation.id();
        _callButton->setEnabled(!inCall && !_callStarting);
        _callButton->setToolTip(inCall ? QStringLiteral("Вызов в процессе") : QStringLiteral("Позвонить"));
        _callButton->setIcon(appIcon(QStringLiteral("call"), kPanelIconSize,
            inCall ? appColors(this).textSecondary : theme.colorScheme.onSurface, ratio));
    }
    _closeButton->setVisible(static_cast<bool>(_inputs.onClose));
}

// Turns the wanted banner into a key and acts only when the key changes, which makes it cheap to
// call from rebuild and from every resize. An empty key means no banner. A non-empty key implies a
// conversation and a banner factory, so both can be used below without another check.
void MessagesPanel::refreshCallBanner(const std::optional<Conversation> &conversation)
{
    QString key;
    const CallOverview &calls = _calls;
    if (_inputs.callBanner && !calls.isInVoiceChannel() && conversation
        && window()->width() >= kCallBannerMinWindowWidth) {
        std::optional<QString> room;
        // A call in this conversation counts even before its room id is known: the empty string
        // still holds a value, so the banner appears. Otherwise a room already active for the
        // conversation is used, and with neither there is no banner.
        if (calls.status() != RtcStatus::idle && calls.conversationId() == conversation->id())
            room = calls.roomId().value_or(QString());
        else
            room = calls.activeRoomForConversation(conversation->id());
        if (room) {
            // Indexed by the numeric value of RtcStatus, so the names must keep that enum's order
            // and a new status needs an entry here. Room r1 with value 4 gives the key
            // local_banner_r1_active; when the status moves on, the key differs and the banner is
            // built anew.
            static const char *const statusNames[]
                = { "idle", "incoming", "outgoing", "connecting", "active", "ended" };
            key = QStringLiteral("local_banner_") + *room + QLatin1Char('_')
                + QLatin1String(statusNames[static_cast<int>(calls.status())]);
        }
    }
    if (key == _callBannerKey)
        return;
    _callBannerKey = key;
    // A banner still shrinking from an earlier change is dropped at once, so no more than one is
    // ever on its way out.
    delete _leavingBanner;
    if (key.isEmpty()) {
        // Shrinks away first; the banner goes when the slot is closed.
        _leavingBanner = _callBanner;
        _callBanner = nullptr;
        animateCallBanner(0);
        return;
    }
    delete _callBanner;
    _callBanner = _inputs.callBanner(conversation->id(), _callBannerSlot);
    _callBanner->setObjectName(key);
    _callBannerSlot->layout()->addWidget(_callBanner);
    _callBannerSlot->setVisible(true);
    // The target is the layout's size hint, so the banner must already be in the layout when it is
    // read.
    animateCallBanner(_callBannerSlot->layout()->sizeHint().height());
}

// Starts or redirects the height animation. Only the slot's maximum height is animated, and the
// layout follows it. The timer is made on first use and then reused.
void MessagesPanel::animateCallBanner(int targetHeight)
{
    if (!_bannerTimer) {
        _bannerTimer = new Timer(this);
        _bannerTimer->setInterval(16);
        connect(_bannerTimer, &Timer::timeout, this, &MessagesPanel::stepCallBanner);
    }
    // At rest the maximum height is unlimited and says nothing about the real size, so the height
    // is used. During a running animation the current maximum is the true position, and starting
    // from it lets an opening slot turn round midway without a jump.
    _bannerFrom = _callBannerSlot->isVisible() ? _callBannerSlot->height() : 0;
    if (_bannerTimer->isActive())
        _bannerFrom = _callBannerSlot->maximumHeight();
    _bannerTo = targetHeight;
    _bannerStartedAt = Clock::of(this).elapsedMs();
    _callBannerSlot->setMaximumHeight(_bannerFrom);
    _bannerTimer->start();
}

// Progress comes from elapsed time and not from the number of ticks, so a late tick skips ahead
// and the animation still ends on time. Opening from 0 to 40 px, a quarter of the time gives an
// eased 0.0625 and 3 px, and half the time gives 20 px.
void MessagesPanel::stepCallBanner()
{
    const qreal t
        = std::min(1.0, double(Clock::of(this).elapsedMs() - _bannerStartedAt) / double(kCallBannerAnimationMs));
    const qreal eased = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
    _callBannerSlot->setMaximumHeight(int(std::lround(_bannerFrom + (_bannerTo - _bannerFrom) * eased)));
    if (t < 1.0)
        return;
    _bannerTimer->stop();
    // Closing has finished: the old banner can go, and the slot hides unless another banner has
    // taken its place.
    if (_bannerTo == 0) {
        delete _leavingBanner;
        _callBannerSlot->setVisible(_callBanner != nullptr);
    }
    // Lifts the limit again, so a banner whose content grows later is not cut off at the animated
    // height.
    _callBannerSlot->setMaximumHeight(QWIDGETSIZE_MAX);
}

// Covers the list with a picture of its old content, which then fades while the new content
// appears beneath. It has to run before the switch changes anything. A hidden or zero-sized list
// is skipped, as there is no picture to take.
void MessagesPanel::startListCrossFade()
{
    if (!_list || !_list->isVisible() || _list->width() <= 0 || _list->height() <= 0)
        return;
    if (!_fadeCover) {
        // The cover shares the list's parent, so the list's geometry can be copied as it is. Being
        // a sibling, it also stays out of the grab when a second switch comes in the middle of a
        // fade. Mouse events pass through it, so the list stays usable.
        _fadeCover = new QLabel(_list->parentWidget());
        _fadeCover->setAttribute(Qt::WA_TransparentForMouseEvents);
        _fadeEffect = new QGraphicsOpacityEffect(_fadeCover);
        _fadeCover->setGraphicsEffect(_fadeEffect);
        _fadeTimer = new Timer(this);
        _fadeTimer->setInterval(16);
        connect(_fadeTimer, &Timer::timeout, this, &MessagesPanel::stepListCrossFade);
    }
    _fadeCover->setPixmap(_list->grab());
    _fadeCover->setGeometry(_list->geometry());
    _fadeEffect->setOpacity(1.0);
    _fadeCover->show();
    _fadeCover->raise();
    _fadeStartedAt = Clock::of(this).elapsedMs();
    _fadeTimer->start();
}

void MessagesPanel::stepListCrossFade()
{
    const qreal t = std::min(1.0, double(Clock::of(this).elapsedMs() - _fadeStartedAt) / double(kListCrossFadeMs));
    // The fade starts slowly: halfway through, the eased value is 0.125 and the cover is still at
    // 0.875 opacity. Most of the change falls in the last part.
    _fadeEffect->setOpacity(1.0 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(t));
    if (t < 1.0)
        return;
    _fadeTimer->stop();
    _fadeCover->hide();
    // Drops the picture, so a full copy of the list is not held in memory between switches.
    _fadeCover->clear();
}

// With nobody signed in the banner is hidden, the same as for a confirmed address.
void MessagesPanel::refreshVerification()
{
    const bool unverified = _auth.user() && !_auth.user()->emailVerified();
    _verification->setVisible(unverified);
}

// Replaces everything that belongs to a single conversation: the attachment tray, the in-chat
// search and the composer. An empty id only tears down.
void MessagesPanel::switchConversation(const std::optional<Conversation> &conversation)
{
    const QString id = conversation ? conversation->id() : QString();
    // Lets the repeated calls from rebuild pass without effect. The same id is not enough by
    // itself: a conversation without a tray still goes through the setup, while an empty id needs
    // none.
    if (id == _shownId && (id.isEmpty() || _attachments))
        return;
    // Fades only between two conversations, not when entering from or leaving to the hint page,
    // where the whole page changes.
    if (!_shownId.isEmpty() && !id.isEmpty())
        startListCrossFade();
    _shownId = id;
    // The composer holds the tray, so it goes first.
    delete _composer;
    if (_attachments) {
        _attachments->dispose();
        delete _attachments;
    }
    if (_search) {
        _search->dispose();
        _search.reset();
    }
    if (id.isEmpty())
        return;
    _attachments = new AttachmentProvider(_inputs.attachmentServices.uploads, _bus, this);
    _attachments->setObjectName(QStringLiteral("attachment_") + id);
    if (_inputs.makeMessageSearch) {
        _search = _inputs.makeMessageSearch();
        if (_search)
            _search->setObjectName(QStringLiteral("in_chat_search_") + id);
    }
    // Created last because the factory takes a reference to the new tray. The factory may return
    // null, and the pane then has no input at all.
    if (_inputs.composer) {
        _composer = _inputs.composer(id, *_attachments, this);
        if (_composer)
            _column->addWidget(_composer);
    }
}

// Typing is blocked while the history loads and when the companion is deleted. Channels have no
// companion, so for them only loading counts.
bool MessagesPanel::composerEnabled() const
{
    if (_inputs.messages && _inputs.messages->isLoading())
        return false;
    const std::optional<DirectChatCompanion> other = companion();
    return !(other && other->isDeleted());
}

// A MessageInput receives its complete state each time, including the targets. Another widget from
// the factory can only be enabled or disabled, and no composer is fine too.
void MessagesPanel::refreshComposer()
{
    if (auto *input = qobject_cast<MessageInput *>(_composer.data()))
        input->setInputs(composerInputs());
    else if (_composer)
        _composer->setEnabled(composerEnabled());
}

// Takes both targets together and passes them to the composer. It does not call setEditTarget or
// setReplyTarget, so an owner may call it from those callbacks without starting a loop.
void MessagesPanel::setTargets(MessageTarget editTarget, MessageTarget replyTarget)
{
    _inputs.editTarget = std::move(editTarget);
    _inputs.replyTarget = std::move(replyTarget);
    refreshComposer();
}

MessageInput::Inputs MessagesPanel::composerInputs()
{
    MessageInput::Inputs inputs;
    inputs.conversationId = _shownId;
    QPointer<MessagesPanel> self(this);
    // The composer is the pane's child, so the pane outlives every call.
    inputs.onSend = [self](QString text, QList<MentionDetail> mentions, std::optional<AttachmentEntries> attachments) {
        // The composer passes mentions before attachments, while sendMessage takes attachments
        // first, so the order is swapped here.
        return self->sendMessage(std::move(text), std::move(attachments), std::move(mentions));
    };
    inputs.onEdit = [self](MessageInputEdit edit) {
        return self->saveEdit(std::move(edit.text), edit.attachmentsChanged, std::move(edit.attachments),
            std::move(edit.fileAttachments), std::move(edit.memeAttachments), std::move(edit.mentionDetails));
    };
    inputs.onCancelEdit = [self] {
        if (self)
            self->cancelEdit();
    };
    inputs.onCancelReply = [self] {
        if (self)
            self->cancelReply();
    };
    inputs.onEditLastMessage = [self] {
        if (self)
            self->editLastMessage();
    };
    inputs.editingMessage = _inputs.editTarget;
    inputs.replyToMessage = _inputs.replyTarget;
    inputs.enabled = composerEnabled();
    // The thread flag looks at whichever conversation is shown, but the record passed below is
    // only the one given in the inputs. It stays empty when the pane follows the provider's
    // selection.
    const std::optional<Conversation> conversation = shownConversation();
    inputs.isThread = conversation && conversation->type() == ConversationType::thread;
    inputs.conversation = _inputs.conversation;
    return inputs;
}

void MessagesPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The banner has a minimum window width, and a resize may cross it in either direction.
    refreshCallBanner(shownConversation());
}

// Needs a search UI and a conversation that belongs to a space; otherwise the click does nothing.
// The scope is set before opening, so the search starts limited to this chat.
void MessagesPanel::openSearch()
{
    const std::optional<Conversation> conversation = shownConversation();
    if (!_inputs.searchUi || !conversation || conversation->spaceId().isEmpty())
        return;
    _inputs.searchUi->setGlobalScope(GlobalSearchScope::currentChat);
    _inputs.searchUi->openGlobalSearch(conversation->spaceId(), conversation->id());
}

// Starts a call at once when no other media is running; otherwise it asks first and suspends until
// the answer comes.
QCoro::Task<> MessagesPanel::startCall()
{
    QPointer<MessagesPanel> self(this);
    CallOverview &calls = _calls;
    // Taken before the question is asked. If the user moves to another chat while the dialog is
    // open, the call still goes to the conversation where the button was pressed.
    const std::optional<Conversation> conversation = shownConversation();
    if (!conversation || _callStarting)
        co_return;
    const std::optional<DirectChatCompanion> other = companion();
    const MediaActivityType running = calls.currentMediaActivityType();
    if (running != MediaActivityType::none) {
        // One question at a time: the button waits for the answer.
        _callStarting = true;
        _callButton->setEnabled(false);
        auto question = showMediaSwitchConfirmation(this, running);
        const bool confirmed = co_await question;
        // The pane may have been closed during the question, so no member may be touched before
        // this check. The reference to the call state is used again only after it.
        if (!self)
            co_return;
        _callStarting = false;
        // Enables the button again through refreshHeader, whatever the answer was.
        rebuild();
        if (!confirmed)
            co_return;
    }
    calls.startCall(conversation->id(), other ? other->avatarUrl() : std::nullopt, conversation->name());
}

// Sends through the store and reports failure by throwing MessageActionError, which the awaiting
// composer receives. The reply target is cleared only after success, so a failed reply keeps its
// target for the next try.
QCoro::Task<> MessagesPanel::sendMessage(
    QString text, std::optional<AttachmentEntries> attachments, std::optional<QList<MentionDetail>> mentionDetails)
{
    QPointer<MessagesPanel> self(this);
    QPointer<MessagesProvider> store = _inputs.messages;
    const std::optional<Conversation> conversation = shownConversation();
    if (!store || !conversation)
        throw MessageActionError(kSendFailedText);
    std::optional<QString> parentId;
    if (_inputs.replyTarget)
        parentId = _inputs.replyTarget->id();
    // Must be taken before the send starts, because the send itself may add a local row.
    const QSet<QString> localBefore = paneLocalMessageIds(*store);
    auto send = store->sendMessage(
        conversation->id(), std::move(text), std::move(attachments), std::move(mentionDetails), std::move(parentId));
    const bool sent = co_await send;
    if (!sent) {
        // The error is thrown even when the pane is gone, so this part uses the store pointer and
        // local values only.
        const std::optional<QString> error = store ? store->actionError() : std::nullopt;
        bool kept = false;
        if (store) {
            const QSet<QString> localAfter = paneLocalMessageIds(*store);
            // A new local id means the unsent message remained in the list. With one local row
            // before and that row plus a new one after, kept is true; if the sets match, it is
            // false. Older failed rows do not count, since they are in both sets.
            kept = std::any_of(localAfter.cbegin(), localAfter.cend(),
                [&localBefore](const QString &id) { return !localBefore.contains(id); });
        }
        throw MessageActionError(error.value_or(kSendFailedText), kept);
    }
    if (!self)
        co_return;
    if (_inputs.setReplyTarget)
        _inputs.setReplyTarget(std::nullopt);
    // The scroll is delayed by kScrollAfterSendMs after a successful send. The target pane is
    // checked again when the timer fires.
    Timer::singleShot(kScrollAfterSendMs, this, [self] {
        if (self && self->_inputs.scrollToBottom)
            self->_inputs.scrollToBottom(true);
    });
}

// Saves the text and attachments of the message being edited. Without an edit target there is
// nothing to save and it returns quietly, but a missing store is an error the composer gets to
// see. A failed save throws before the target is cleared, so the editor stays open.
QCoro::Task<> MessagesPanel::saveEdit(QString text, bool attachmentsChanged,
    std::optional<AttachmentEntries> attachments, std::optional<QList<FileAttachment>> fileAttachments,
    std::optional<QList<MemeAttachment>> memeAttachments, std::optional<QList<MentionDetail>> mentionDetails)
{
    QPointer<MessagesPanel> self(this);
    QPointer<MessagesProvider> store = _inputs.messages;
    if (!_inputs.editTarget)
        co_return;
    if (!store)
        throw MessageActionError(kEditFailedText);
    // The message id is read before suspending. A target changed during the save therefore cannot
    // redirect it to another message.
    auto edit = store->editMessage(_inputs.editTarget->id(), std::move(text), attachmentsChanged,
        std::move(attachments), std::move(fileAttachments), std::move(memeAttachments), std::move(mentionDetails));
    const bool saved = co_await edit;
    if (!saved) {
        const std::optional<QString> error = store ? store->actionError() : std::nullopt;
        throw MessageActionError(error.value_or(kEditFailedText));
    }
    if (self && self->_inputs.setEditTarget)
        self->_inputs.setEditTarget(std::nullopt);
}

// Only asks the owner to clear the target. The pane's own copy changes when setTargets is called.
void MessagesPanel::cancelEdit()
{
    if (_inputs.setEditTarget)
        _inputs.setEditTarget(std::nullopt);
}

void MessagesPanel::cancelReply()
{
    if (_inputs.setReplyTarget)
        _inputs.setReplyTarget(std::nullopt);
}

void MessagesPanel::editLastMessage()
{
    const MessagesProvider *store = _inputs.messages;
    if (!store || !store->currentUserId() || !_inputs.setEditTarget)
        return;
    const QString &me = *store->currentUserId();
    // The store holds the newest message first.
    for (const Message &message : store->messages()) {
        // The first match is the latest one, so the loop stops there. Messages without text, such
        // as attachments alone, are passed over along with deleted and system ones; if none fits,
        // nothing happens.
        if (message.authorId() == me && !message.isDeleted() && !message.isSystem() && !message.text().isEmpty()) {
            _inputs.setEditTarget(message);
            return;
        }
    }
}

// Icons are drawn in a fixed colour and do not follow the theme by themselves, so they are made
// again at each theme change. The header's remaining icons depend on the conversation and are
// redrawn through refreshHeader.
void MessagesPanel::refreshIcons()
{
    const AppThemeData &theme = ThemeController::of(this).current();
    const qreal ratio = devicePixelRatioF();
    const QColor color = theme.colorScheme.onSurface;
    _menuButton->setIcon(appIcon(QStringLiteral("menu"), kPanelIconSize, color, ratio));
    _searchButton->setIcon(appIcon(QStringLiteral("search"), kPanelIconSize, color, ratio));
    _closeButton->setIcon(appIcon(QStringLiteral("close"), kPanelIconSize, color, ratio));
    const QColor secondary = appColors(this).textSecondary;
    _emptyLabel->setStyleSheet(QStringLiteral("color: %1;").arg(secondary.name()));
    _emptyIcon->setPixmap(appIconPixmap(QStringLiteral("chat_bubble"), kPanelEmptyIconSize, secondary, ratio));
    _emptyOpen->setIcon(appIcon(QStringLiteral("menu"), kPanelIconSize, theme.colorScheme.primary, ratio));
    _header->setStyleSheet(QStringLiteral("#messagesPanelHeader { border-bottom: 1px solid %1; }")
                               .arg(theme.colorScheme.outlineVariant.name()));
    if (const std::optional<Conversation> conversation = shownConversation())
        refreshHeader(*conversation);
}

void MessagesPanel::setShowScrollToBottom(bool show)
{
    if (_inputs.scrolledAway == show)
        return;
    _inputs.scrolledAway = show;
    refreshFloatingButtons();
}

void MessagesPanel::refreshFloatingButtons()
{
    if (!_list)
        return;
    // Being scrolled away is not enough: the inputs can switch this button off altogether.
    _scrollToBottom->setVisible(_inputs.scrolledAway && _inputs.showScrollToBottomButton);
    const MessagesProvider *store = _inputs.messages;
    // Either unread attention messages or unread threads bring the button up: counts of 0 and 2
    // show it, 0 and 0 do not. Without a scroll callback it stays hidden, as a click would lead
    // nowhere.
    const bool attention
        = _inputs.scrollToAttention && store && store->attentionCount() + store->unreadThreadCount() > 0;
    _attention->setVisible(attention);
    if (attention)
        _attention->setCount(store->combinedAttentionCount());
    // While the attention button shows, the newest row stands above it, so
    // the button never covers the row's time; the band holds one button.
    _list->setBottomInset(attention ? kFloatingRaised : 0);
    // Comes after the visibility and count changes, so positions are worked out from the present
    // state of both buttons.
    placeFloatingButtons();
}

void MessagesPanel::placeFloatingButtons()
{
    if (!_list)
        return;
    // The buttons' boxes hold a shadow margin around the 36 px disc.
    const int inset = (_scrollToBottom->width() - ScrollToBottomButton::kDiameter) / 2;
    const QRect area = _list->geometry();
    // QRect's right and bottom are the last pixels inside, one less than the real edge. A list
    // from 0 with a width of 800 has right 799, and the added 1 brings it back to 800.
    const int right = area.right() + 1 - kFloatingMargin + inset;
    const int bottom = area.bottom() + 1 - kFloatingMargin + inset;
    _scrollToBottom->move(right - _scrollToBottom->width(), bottom - _scrollToBottom->height());
    // At the bottom of the list the attention button takes the corner. Once the list is scrolled
    // away it moves up to leave the corner to the other button.
    const int lift = _inputs.scrolledAway ? kFloatingRaised - kFloatingMargin : 0;
    _attention->move(right - _attention->width(), bottom - lift - _attention->height());
    // The list is a sibling in the same parent, so the buttons must be raised to stay above it.
    _scrollToBottom->raise();
    _attention->raise();
}

bool MessagesPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed here; it still goes on to the list.
    if (watched == _list && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeFloatingButtons();
    const bool titlePart = watched == _titleArea || watched == _title || watched == _subtitle;
    if (titlePart && event->type() == QEvent::MouseButtonRelease && _inputs.onHeaderTitle) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            _inputs.onHeaderTitle();
            // Consuming the release is necessary. A label that ignores it would let it travel up
            // to the title area, which is watched too, and the callback would run twice for one
            // click.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MessagesPanel::showQuickReactions(const Message &message, QPoint globalPosition)
{
    if (!_list || !_inputs.messages)
        return;
    // The bar hangs below a point: a throwaway anchor there gives it one.
    auto *anchor = new QWidget(_list->viewport());
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The position arrives in screen coordinates and is converted for the viewport, which is the
    // anchor's parent.
    anchor->setGeometry(QRect(_list->viewport()->mapFromGlobal(globalPosition), QSize(1, 1)));
    anchor->show();
    quick_reactions::open(anchor, message, _inputs.messages,
        [](QWidget *at, std::function<void(QString)> onPicked) { showEmojiReactionPicker(at, std::move(onPicked)); });
    // The anchor has to live through the call above, so its removal waits for the event loop.
    // Using the anchor as the timer's context cancels the call if the viewport deletes it first.
    QTimer::singleShot(0, anchor, &QObject::deleteLater);
}

void MessagesPanel::showReactionDetails(const Message &message)
{
    QPointer<MessagesProvider> store = _inputs.messages;
    // The loader can outlive the pane, so it holds the store through a QPointer and gives an empty
    // list once the store is gone. The capture belongs to the lambda and not to the running
    // coroutine, so it must not be read after the await.
    ReactionDetailsSheet::Loader loader = [store](QString messageId) -> QCoro::Task<QList<ReactionSummary>> {
        if (!store)
            co_return QList<ReactionSummary>();
        auto load = store->loadFullReactions(std::move(messageId));
        co_return co_await std::move(load);
    };
    ReactionDetailsSheet::UserTap onUser;
    if (_inputs.onUserTap)
        onUser = _inputs.onUserTap;
    ReactionDetailsSheet::show(this, message.id(), message.reactions(), std::move(loader), std::move(onUser));
}

// Builds the menu for a row from callbacks that may run long after this method returns. They
// therefore keep copies of the message and position, and guarded pointers to the pane and store.
// Callbacks are filled in generously first, and grant then removes those the user has no right to.
void MessagesPanel::showMessageMenu(const MessageRowMenuRequest &row)
{
    QPointer<MessagesProvider> store = _inputs.messages;
    if (!store) {
        // No menu will open, but the list still waits for this signal to release the row.
        if (row.onClosed)
            row.onClosed();
        return;
    }
    QPointer<MessagesPanel> self(this);
    const Message message = row.message;
    MessageMenuActions actions;
    actions.onReply = [self, message] {
        if (self && self->_inputs.setReplyTarget)
            self->_inputs.setReplyTarget(message);
    };
    actions.onEdit = [self, message] {
        if (self && self->_inputs.setEditTarget)
            self->_inputs.setEditTarget(message);
    };
    // Set only when the owner handles threads, because an absent callback hides the entry.
    if (_inputs.onThreadAction) {
        actions.onThread = [self, message] {
            if (self && self->_inputs.onThreadAction)
                self->_inputs.onThreadAction(message);
        };
    }
    const QPoint at = row.globalPosition;
    actions.onAddReaction = [self, message, at] {
        if (self)
            self->showQuickReactions(message, at);
    };
    actions.onViewReactions = [self, message] {
        if (self)
            self->showReactionDetails(message);
    };
    // Works on the store alone, so a deletion confirmed in the menu can proceed even after the
    // pane is closed.
    actions.onDelete = [store, id = message.id()]() -> QCoro::Task<> {
        if (!store)
            co_return;
        auto removal = store->deleteMessage(id);
        co_await std::move(removal);
    };
    // Wraps a plain function in a coroutine to fit the expected type. The task finishes as soon as
    // the call returns; it does not wait for the download itself.
    if (row.onDownload) {
        actions.onDownloadAttachment = [download = row.onDownload]() -> QCoro::Task<> {
            download();
            co_return;
        };
    }
    MessageMenuRequest request;
    request.message = message;
    request.canStartThread = _inputs.canStartThread && static_cast<bool>(_inputs.onThreadAction);
    request.downloadLabel = row.downloadLabel;
    request.selectedText = row.selectedText.value_or(QString());
    // Without a signed-in user the rights are worked out for an empty id.
    request.actions = message_context_menu::grant(
        std::move(actions), message_context_menu::rightsFor(message, store->currentUserId().value_or(QString())));
    // The menu expects coordinates of the window and not of the pane, so the screen position is
    // mapped through the top-level widget.
    QWidget *host = window();
    // The list holds the row's hover until the menu is gone, or could not show.
    if (!showMessageContextMenu(this, host->mapFromGlobal(row.globalPosition), std::move(request), row.onClosed)
        && row.onClosed)
        row.onClosed();
}

#include "moc_messages_panel.cpp"
