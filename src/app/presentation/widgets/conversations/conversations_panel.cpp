/*
 * Builds the side panel for the current space: switcher and search toggle on top, then the members
 * entry, the list of conversations, voice channels and direct chats, and the profile menu.
 * Provider signals mark _changes, whose callback runs rebuild; that picks the loading, error,
 * empty or list page and has buildRows turn provider data into rows carrying their own callbacks.
 * Mouse events on the list's viewport enter through eventFilter and end in clickRow, which finds
 * the part that was hit and runs its callback. Taps that wait for a reply are coroutines and check
 * through QPointer that the panel still exists before going on.
 */
#include "presentation/widgets/conversations/conversations_panel.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/call_overview.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/users/profile_menu.h"
#include "theme/app_colors.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A flat row "Участники" that opens the space's member list.
class PanelMembersEntry : public QWidget
{
public:
    PanelMembersEntry(std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
        , _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("spaceMembersSection"));
        setFixedHeight(36);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const auto palette = conversation_rows::rowPalette(this);
        const qreal dpr = devicePixelRatioF();
        // With the fixed height of 36, the 16-pixel icon starts at 36 / 2 - 8 = 10 and is centred
        // vertically.
        painter.drawPixmap(
            QPointF(12, height() / 2.0 - 8), appIconPixmap(QStringLiteral("group"), 16, palette.secondaryText, dpr));
        painter.setPen(palette.strongText);
        QFont font = palette.font;
        font.setPixelSize(14);
        painter.setFont(font);
        // The text box runs from 34 to width - 26, which leaves 2 pixels before the arrow drawn at
        // width - 24.
        painter.drawText(
            QRectF(34, 0, width() - 60, height()), Qt::AlignVCenter | Qt::AlignLeft, ConversationsPanel::kMembersText);
        painter.drawPixmap(QPointF(width() - 24, height() / 2.0 - 8),
            appIconPixmap(QStringLiteral("expand_right"), 16, palette.secondaryText, dpr));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

} // namespace

ConversationsPanel::ConversationsPanel(Dependencies deps, Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _inputs(std::move(inputs))
    , _changes(this, [this] { rebuild(); })
{
    setObjectName(QStringLiteral("conversationsPanel"));
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the switcher and the search toggle, with a divider under it.
    _header = new QWidget(this);
    _header->setFixedHeight(kHeaderHeight);
    auto *headerRow = new QHBoxLayout(_header);
    headerRow->setContentsMargins(4, 4, 4, 4);
    headerRow->setSpacing(2);
    _selector = new SpaceSelector(_deps.selector, _header);
    headerRow->addWidget(_selector, 1);
    _searchToggle = new QToolButton(_header);
    _searchToggle->setObjectName(QStringLiteral("panelSearchToggle"));
    _searchToggle->setToolTip(kSearchTooltip);
    _searchToggle->setAutoRaise(true);
    _searchToggle->setCursor(Qt::PointingHandCursor);
    connect(_searchToggle, &QToolButton::clicked, this, &ConversationsPanel::toggleSearch);
    headerRow->addWidget(_searchToggle);
    column->addWidget(_header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    _membersEntry = new PanelMembersEntry(
        [this] {
            // The space is read at the time of the tap, so the entry follows a change of space
            // without being rebuilt.
            if (const auto space = currentSpaceId(); space && _deps.spaceMembersPage)
                push(_deps.spaceMembersPage(*space));
        },
        this);
    column->addWidget(_membersEntry);

    // The list area and its states.
    auto *listArea = new QWidget(this);
    _listStack = new QStackedLayout(listArea);
    _loadingPage = new QWidget(listArea);
    {
        auto *l = new QVBoxLayout(_loadingPage);
        l->addStretch(1);
        l->addWidget(new Spinner(_loadingPage), 0, Qt::AlignCenter);
        l->addStretch(1);
    }
    _errorPage = new QWidget(listArea);
    {
        auto *l = new QVBoxLayout(_errorPage);
        l->setContentsMargins(16, 16, 16, 16);
        l->addStretch(1);
        auto *icon = new QLabel(_errorPage);
        icon->setPixmap(
            appIconPixmap(QStringLiteral("error"), 32, appTheme(this).colorScheme.error, devicePixelRatioF()));
        l->addWidget(icon, 0, Qt::AlignCenter);
        auto *title = new QLabel(kLoadFailedText, _errorPage);
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setAlignment(Qt::AlignCenter);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme(this).colorScheme.error.name()));
        l->addWidget(title);
        _errorDetail = new QLabel(_errorPage);
        _errorDetail->setTextFormat(Qt::PlainText); // the server's words, never markup
        _errorDetail->setWordWrap(true);
        _errorDetail->setAlignment(Qt::AlignCenter);
        QFont small = _errorDetail->font();
        small.setPixelSize(12);
        _errorDetail->setFont(small);
        l->addWidget(_errorDetail);
        _retry = new AppButton(kRetryText, AppButton::Variant::text, _errorPage);
        connect(_retry, &QPushButton::clicked, this, [this] {
            // The retry loads the space that is current when the button is clicked, not the one
            // whose load failed. Without a current space the click does nothing.
            const auto space = currentSpaceId();
            if (space) {
                launchTask(this, _deps.conversations.loadConversations(*space, true), "load conversations");
            }
        });
        l->addWidget(_retry, 0, Qt::AlignCenter);
        l->addStretch(1);
    }
    _emptyPage = new QWidget(listArea);
    {
        auto *l = new QVBoxLayout(_emptyPage);
        l->addStretch(1);
        auto *text = new QLabel(kEmptyText, _emptyPage);
        text->setAlignment(Qt::AlignCenter);
        l->addWidget(text);
        _emptyCreate = new AppButton(kNewConversationText, AppButton::Variant::text, _emptyPage);
        _emptyCreate->setIcon(
            appIcon(QStringLiteral("add"), 16, appTheme(this).colorScheme.primary, devicePixelRatioF()));
        connect(_emptyCreate, &QPushButton::clicked, this, [this] {
            if (_deps.createConversationPage)
                push(_deps.createConversationPage());
            // The toggle callback is used only when the panel is an overlay; otherwise the panel
            // stays as it is after the page opens.
            if (_inputs.overlay && _inputs.toggle)
                _inputs.toggle();
        });
        l->addWidget(_emptyCreate, 0, Qt::AlignCenter);
        l->addStretch(1);
    }
    _model = new ConversationsPanelModel(this);
    _list = new QListView(listArea);
    _list->setObjectName(QStringLiteral("conversationsList"));
    _list->setModel(_model);
    auto *delegate = new ConversationsPanelDelegate(_list);
    // The delegate asks for this value as it paints. Voice channel rows get their current fade
    // value and other rows get 0.
    delegate->hoverFade = [this](const PanelRow &row) -> qreal {
        if (const auto *voice = std::get_if<VoiceChannelListItem>(&row))
            return gearOpacity(voice->conversation.id());
        return 0;
    };
    _list->setItemDelegate(delegate);
    _fadeFrames = new Timer(this);
    // 16 ms gives about 60 repaints a second. The timer runs only while a gear is fading: hoverAt
    // starts it and the handler below stops it.
    _fadeFrames->setInterval(16);
    connect(_fadeFrames, &Timer::timeout, this, [this] {
        _list->viewport()->update();
        const qint64 now = Clock::of(this).elapsedMs();
        bool running = false;
        for (auto it = _gearFades.begin(); it != _gearFades.end();) {
            // A finished fade-out can be dropped, because gearOpacity returns 0 for an id without
            // an entry. A finished fade-in has to stay, or the gear of the hovered row would
            // vanish. erase returns the next element, so the loop must not advance again here.
            if (now - it->startMs >= VoiceChannelListItem::kGearFadeMs && it->to == 0) {
                it = _gearFades.erase(it);
                continue;
            }
            running = running || now - it->startMs < VoiceChannelListItem::kGearFadeMs;
            ++it;
        }
        if (!running)
            _fadeFrames->stop();
    });
    _longPress = new Timer(this);
    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    connect(_longPress, &Timer::timeout, this, [this] {
        // Tells releaseRow that this press has already had its effect, so letting go of the button
        // does not also count as a click.
        _longPressed = true;
        secondaryActionAt(_pressedRow);
    });
    // Row heights depend on the kind of row, so the view must not assume that the first row's
    // height fits the rest.
    _list->setUniformItemSizes(false);
    // The highlighted conversation comes from the selected flag in the row data, so the view keeps
    // no selection of its own.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setMouseTracking(true);
    _list->viewport()->setAttribute(Qt::WA_Hover);
    // Clicks, long presses and hovering are all worked out in eventFilter. The viewport is watched
    // rather than the list, because it is the widget that receives the mouse events of a scroll
    // area.
    _list->viewport()->installEventFilter(this);
    // Right clicks are handled on button release in clickRow, so the list's own context menu
    // handling is turned off.
    _list->setContextMenuPolicy(Qt::NoContextMenu);
    _listStack->addWidget(_loadingPage);
    _listStack->addWidget(_errorPage);
    _listStack->addWidget(_emptyPage);
    _listStack->addWidget(_list);
    column->addWidget(listArea, 1);

    if (_deps.connectedBar) {
        _connectedBar = _deps.connectedBar(
            [this](const QString &conversationId) {
                if (_deps.voiceChannelPage)
                    push(_deps.voiceChannelPage(conversationId));
            },
            this);
        column->addWidget(_connectedBar);
    }
    // Designated initialisers have to follow the order in which the struct declares its fields, so
    // a new entry must go in its declared place.
    ProfileMenu::Dependencies menu {
        .auth = _deps.auth,
        .connection = _deps.connection,
        .spaces = _deps.spaces,
        .conversations = _deps.conversations,
        .messages = _deps.messages,
        .members = _deps.members,
        .tags = _deps.tags,
        .images = _deps.images,
        .updates = _deps.updates,
        .notifications = _deps.notifications,
    };
    _profileMenu = new ProfileMenu(std::move(menu), this);
    column->addWidget(_profileMenu);

    // These connections come last because rebuild touches the header, the pages and the model, all
    // of which must exist by then. The direct call at the end fills the panel without waiting for
    // a first signal.
    connect(&_deps.spaces, &SpacesProvider::changed, this, [this] { _changes.mark(); });
    connect(&_deps.conversations, &ConversationsProvider::changed, this, [this] { _changes.mark(); });
    connect(&_deps.search, &SearchUiProvider::changed, this, [this] { _changes.mark(); });
    connect(&_deps.presence, &PresenceProvider::changed, this, [this] { _changes.mark(); });
    connect(&_deps.tags, &SpaceTagsProvider::changed, this, [this] { _changes.mark(); });
    // The rows show the call marks and the connected channel, not the call's people or levels.
    connect(&_deps.calls, &CallOverview::changed, this, [this](CallChanges what) {
        if (what & (CallChange::status | CallChange::rooms))
            _changes.mark();
    });
    connect(&_deps.notifications, &NotificationProvider::changed, this, [this] { _changes.mark(); });
    rebuild();
}

ConversationsPanel::~ConversationsPanel() = default;

std::optional<QString> ConversationsPanel::currentSpaceId() const
{
    if (!_deps.spaces.currentSpace())
        return std::nullopt;
    return _deps.spaces.currentSpace()->spaceId();
}

bool ConversationsPanel::isExpanded(PanelSection section) const
{
    switch (section) {
    case PanelSection::conversations:
        return _conversationsExpanded;
    case PanelSection::voiceChannels:
        return _voiceExpanded;
    case PanelSection::directMessages:
        return _directExpanded;
    }
    // Reached only for a value outside the three sections above; such a section counts as
    // expanded.
    return true;
}

void ConversationsPanel::rebuild()
{
    ++_rebuilds;
    const std::optional<QString> space = currentSpaceId();
    _searchToggle->setVisible(space.has_value());
    _membersEntry->setVisible(space.has_value());
    const bool searchOpen = _deps.search.isGlobalSearchOpen();
    const QColor iconColor = appColors(this).textSecondary;
    _searchToggle->setIcon(appIcon(
        searchOpen ? QStringLiteral("search_off") : QStringLiteral("search"), 20, iconColor, devicePixelRatioF()));

    ConversationsProvider *store = &_deps.conversations;
    // The order decides which page wins: loading hides an old error, and an error hides
    // conversations still held from before. The empty page needs both the conversations and the
    // direct chats to be empty.
    if (store->isLoading()) {
        _listState = ListState::loading;
        _listStack->setCurrentWidget(_loadingPage);
    } else if (store->error()) {
        _listState = ListState::error;
        _errorDetail->setText(*store->error());
        _listStack->setCurrentWidget(_errorPage);
    } else if (store->conversations().isEmpty() && store->directChats().isEmpty()) {
        _listState = ListState::empty;
        _listStack->setCurrentWidget(_emptyPage);
    } else {
        _listState = ListState::list;
        _listStack->setCurrentWidget(_list);
    }
    // Must follow the choice above, because rebuildList reads _listState to decide whether there
    // are rows at all.
    rebuildList();

    if (space) {
        QStringList companions;
        for (const DirectChat &chat : _deps.search.rankDirectChats(store->directChats()))
            companions.append(chat.companion().id());
        QPointer<ConversationsPanel> self(this);
        QString spaceId = *space;
        // The loads are queued to run after the present call returns, which keeps them out of the
        // rebuild and out of the constructor that makes the first one. The space id and companions
        // are copied, so afterFrame works with the values of this rebuild even if the space
        // changes in between.
        QMetaObject::invokeMethod(
            this,
            [self, spaceId, companions] {
                if (self)
                    self->afterFrame(spaceId, companions);
            },
            Qt::QueuedConnection);
    }
}

void ConversationsPanel::afterFrame(QString spaceId, QStringList companions)
{
    // Runs after each rebuild with a space, so the permissions are requested again each time;
    // without a signed-in user that step is skipped.
    if (_deps.auth.user()) {
        launchTask(this, _deps.tags.ensurePermissionsLoaded(spaceId, _deps.auth.user()->userId()),
            "ensure permissions loaded");
    }
    // Only companions not asked before: the presence holder limits its own
    // batches, and asking again on every rebuild would spend them.
    QStringList fresh;
    for (const QString &id : companions) {
        if (!id.isEmpty() && !_presenceAsked.contains(id)) {
            // An id is marked as soon as it is picked, before the reply arrives. Rebuilds during
            // the request therefore do not ask again, and an id listed twice is sent once. If a
            // and b were asked earlier and the list is now a, b, c, only c is fetched.
            _presenceAsked.insert(id);
            fresh.append(id);
        }
    }
    if (!fresh.isEmpty()) {
        launchTask(this, _deps.presence.fetchPresences(fresh), "fetch presences");
    }
}

void ConversationsPanel::rebuildList()
{
    if (_listState != ListState::list) {
        // Off the list page the model is emptied, so no rows or callbacks from an earlier load
        // stay behind.
        _model->setRows({});
        return;
    }
    _model->setRows(buildRows());
}

std::vector<PanelRow> ConversationsPanel::buildRows() const
{
    // Turns the present provider state into a flat list: each section header is followed by its
    // rows, and each conversation by its pinned threads. The rows hold copies, and their callbacks
    // capture ids or entities by value, since a callback may run after the data it came from has
    // been replaced.
    std::vector<PanelRow> rows;
    ConversationsProvider *store = &_deps.conversations;
    // The method is const but the callbacks change the panel, hence the cast. They hold a QPointer
    // because a row's callback can be copied out and called after the panel is gone.
    QPointer<ConversationsPanel> self(const_cast<ConversationsPanel *>(this));
    const std::optional<QString> space = currentSpaceId();
    const SpacePermissions permissions = _deps.tags.permissions();
    const bool canEdit = permissions.canEditConversation();
    const bool canPin = permissions.canPinThread();
    const QString selectedId = store->selectedConversationId();
    const QString query = _deps.search.sidebarQuery().trimmed();
    const QSet<QString> matched = _deps.search.matchedIds();
    NotificationProvider *notifications = &_deps.notifications;
    const CallOverview &calls = _deps.calls;
    // Reads cached settings and starts no request. No value means that nothing is cached for this
    // conversation, which differs from having a level set.
    const auto levelOf
        = [notifications](const QString &spaceId, const QString &id) -> std::optional<NotificationLevel> {
        const auto settings = notifications->getCachedSettings(NotificationProvider::settingsCacheKey(spaceId, id));
        return settings ? std::optional(settings->level()) : std::nullopt;
    };
    // Gives no value both when there is no mute state and when the state carries no end time; the
    // separate muted flag tells the two apart.
    const auto mutedUntil = [notifications](const QString &id) -> std::optional<QDateTime> {
        const auto state = notifications->getMuteState(id);
        return state ? state->mutedUntil() : std::nullopt;
    };
    const auto hitCount = [this](const QString &id) { return _deps.search.messageHitCountForConversation(id); };

    // Conversations with their pinned threads.
    PanelSectionHeader conversationsHeader;
    conversationsHeader.section = PanelSection::conversations;
    conversationsHeader.title = kConversationsTitle;
    conversationsHeader.expanded = _conversationsExpanded;
    conversationsHeader.onToggle = [self] {
        if (self)
            self->toggleSection(PanelSection::conversations);
    };
    conversationsHeader.onAdd = [self] {
        if (!self)
            return;
        if (self->_deps.createConversationPage)
            self->push(self->_deps.createConversationPage());
        if (self->_inputs.overlay && self->_inputs.toggle)
            self->_inputs.toggle();
    };
    conversationsHeader.addTooltip = kNewConversationText;
    // The header is added even when the section is collapsed, otherwise there would be nothing to
    // click to open it again.
    rows.emplace_back(std::move(conversationsHeader));
    if (_conversationsExpanded) {
        // The row order is the order returned by the search provider, not that of the store.
        const QList<Conversation> conversations = _deps.search.rankConversations(store->conversations());
        for (const Conversation &conversation : conversations) {
            const QString id = conversation.id();
            ConversationListItem item;
            item.conversation = conversation;
            item.selected = id == selectedId;
            // The tap handler is a coroutine, so it is started through launchTask and the click
            // returns without waiting for the messages to load.
            item.onTap = [self, id] {
                if (self) {
                    launchTask(self, self->handleConversationTap(id), "handle conversation tap");
                }
            };
            item.searchQuery = query;
            item.messageHitCount = hitCount(id);
            item.searchMatch = matched.contains(id);
            item.canEdit = canEdit;
            item.onEdit = [self, conversation] {
                if (self)
                    self->openEdit(conversation);
            };
            item.activeCall = calls.hasActiveCallInConversation(id);
            item.muted = notifications->isMuted(id);
            item.mentionsSuppressed = notifications->isMentionsSuppressed(id);
            item.mutedUntil = mutedUntil(id);
            item.notificationLevel = levelOf(conversation.spaceId(), id);
            item.unreadThreadCount = store->getThreadUnreadCount(id);
            rows.emplace_back(std::move(item));
            const QList<ThreadInfo> threads = store->getPinnedThreads(id);
            for (int i = 0; i < threads.size(); ++i) {
                const ThreadInfo &thread = threads[i];
                PinnedThreadListItem threadItem;
                threadItem.thread = thread;
                // Marks the end of a conversation's group of threads: with three threads, only
                // index 2 gets the flag.
                threadItem.last = i == threads.size() - 1;
                threadItem.onTap = [self, thread, id] {
                    if (self) {
                        launchTask(self, self->handlePinnedThreadTap(thread, id), "handle pinned thread tap");
                    }
                };
                // Without the pin permission both callbacks stay unset, while tapping the thread
                // still works.
                if (canPin) {
                    const QString threadId = thread.threadId();
                    threadItem.onUnpin = [self, threadId] {
                        if (self) {
                            launchTask(self, self->handleUnpinThread(threadId), "handle unpin thread");
                        }
                    };
                    // The title is the one known when the row was built; the id is what ties the
                    // rename to the thread.
                    threadItem.onRename = [self, threadId, title = thread.title()] {
                        if (self && self->_deps.renameThread)
                            self->_deps.renameThread(threadId, title);
                    };
                }
                rows.emplace_back(std::move(threadItem));
            }
        }
    }

    // Voice channels, always headed; the add button only for those who may create them.
    PanelSectionHeader voiceHeader;
    voiceHeader.section = PanelSection::voiceChannels;
    voiceHeader.title = kVoiceChannelsTitle;
    voiceHeader.expanded = _voiceExpanded;
    voiceHeader.onToggle = [self] {
        if (self)
            self->toggleSection(PanelSection::voiceChannels);
    };
    // When onAdd is unset, clickRow treats a click on the button's place like one on the rest of
    // the header and toggles the section.
    if (permissions.canCreateVoiceChannel()) {
        voiceHeader.onAdd = [self] {
            if (!self)
                return;
            // Read again at the time of the click, since the space may have changed or closed
            // after this row was built.
            const auto spaceId = self->currentSpaceId();
            if (!spaceId)
                return;
            if (self->_deps.createVoiceChannelPage)
                self->push(self->_deps.createVoiceChannelPage(*spaceId));
            if (self->_inputs.overlay && self->_inputs.toggle)
                self->_inputs.toggle();
        };
        voiceHeader.addTooltip = kNewVoiceChannelText;
    }
    rows.emplace_back(std::move(voiceHeader));
    if (_voiceExpanded) {
        const std::optional<QString> connectedId = calls.currentVoiceChannelConversationId();
        for (const Conversation &channel : store->voiceChannels()) {
            const QString id = channel.id();
            VoiceChannelListItem item;
            item.conversation = channel;
            // An empty optional never equals an id, so no channel is marked current while none is
            // connected.
            item.current = connectedId == id;
            item.runtime = channel.voiceRuntime();
            item.onTap = [self, id] {
                if (self)
                    self->handleVoiceChannelTap(id);
            };
            item.canEdit = canEdit;
            item.onEdit = [self, channel] {
                if (self)
                    self->openEdit(channel);
            };
            item.onOpenProfile = _inputs.openProfile;
            rows.emplace_back(std::move(item));
        }
    }

    // Direct chats, only when there are some.
    const QList<DirectChat> chats = _deps.search.rankDirectChats(store->directChats());
    // Unlike the two sections above, this one loses its header too when it has no chats.
    if (!chats.isEmpty()) {
        PanelSectionHeader directHeader;
        directHeader.section = PanelSection::directMessages;
        directHeader.title = kDirectMessagesTitle;
        directHeader.expanded = _directExpanded;
        directHeader.onToggle = [self] {
            if (self)
                self->toggleSection(PanelSection::directMessages);
        };
        directHeader.onAdd = [self] {
            if (!self)
                return;
            // The overlay stays open.
            if (const auto spaceId = self->currentSpaceId(); spaceId && self->_deps.spaceMembersPage)
                self->push(self->_deps.spaceMembersPage(*spaceId));
        };
        directHeader.addTooltip = kNewDirectMessageText;
        rows.emplace_back(std::move(directHeader));
        if (_directExpanded) {
            PresenceProvider *presence = &_deps.presence;
            const QString spaceId = space.value_or(QString());
            for (const DirectChat &chat : chats) {
                const QString id = chat.id();
                const DirectChatCompanion &companion = chat.companion();
                DirectConversationListItem item;
                item.chat = chat;
                item.selected = id == selectedId;
                item.onTap = [self, id] {
                    if (self) {
                        launchTask(self, self->handleConversationTap(id), "handle conversation tap");
                    }
                };
                // companion is a reference into chats, but capturing it by value copies the
                // object, so the callback does not depend on the list.
                item.onAvatarTap = [self, companion] {
                    if (self && self->_inputs.openProfile)
                        self->_inputs.openProfile(companion.id(), companion.nickname(), companion.displayName(),
                            companion.avatarUrl().value_or(QString()));
                };
                item.searchQuery = query;
                item.messageHitCount = hitCount(id);
                item.searchMatch = matched.contains(id);
                // There are three outcomes: a bot is set to offline, a companion with a known
                // presence gets its real state, and one whose presence has not arrived keeps the
                // item's default.
                if (companion.isBot())
                    item.online = false;
                else if (presence->getPresence(companion.id()))
                    item.online = presence->isOnline(companion.id());
                item.activeCall = calls.hasActiveCallInConversation(id);
                item.muted = notifications->isMuted(id);
                item.mutedUntil = mutedUntil(id);
                item.notificationLevel = levelOf(spaceId, id);
                rows.emplace_back(std::move(item));
            }
        }
    }
    return rows;
}

void ConversationsPanel::toggleSection(PanelSection section)
{
    // The open or closed state lives in the panel rather than in the rows, so it survives their
    // replacement. Marking a change brings the new state into the list.
    switch (section) {
    case PanelSection::conversations:
        _conversationsExpanded = !_conversationsExpanded;
        break;
    case PanelSection::voiceChannels:
        _voiceExpanded = !_voiceExpanded;
        break;
    case PanelSection::directMessages:
        _directExpanded = !_directExpanded;
        break;
    }
    _changes.mark();
}

void ConversationsPanel::toggleSearch()
{
    SearchUiProvider *search = &_deps.search;
    // Closing comes first and needs no current space, so an open search can still be closed after
    // the space is gone. Opening does need one.
    if (search->isGlobalSearchOpen()) {
        search->closeGlobalSearch();
        if (_deps.clearMessageSearch)
            _deps.clearMessageSearch();
        return;
    }
    const auto space = currentSpaceId();
    if (!space)
        return;
    const QString selected = _deps.conversations.selectedConversationId();
    // A selected conversation narrows the search to that chat; otherwise it covers the messages of
    // the space. The scope is set before the search opens, so it opens with the right one.
    if (!selected.isEmpty()) {
        search->setGlobalScope(GlobalSearchScope::currentChat);
        search->openGlobalSearch(*space, selected);
    } else {
        search->setGlobalScope(GlobalSearchScope::messages);
        search->openGlobalSearch(*space);
    }
}

void ConversationsPanel::push(QWidget *page)
{
    AppNavigator::pushFrom(this, page);
}

void ConversationsPanel::notice(const QString &text)
{
    // Without a snack bar host around the panel the notice is dropped silently.
    if (SnackBarHost *host = SnackBarHost::of(this))
        host->show(text, SnackBarKind::info, kNoticeMs);
}

void ConversationsPanel::openEdit(const Conversation &conversation)
{
    if (_deps.editConversationPage)
        push(_deps.editConversationPage(conversation));
}

void ConversationsPanel::handleVoiceChannelTap(const QString &conversationId)
{
    // The join is skipped for the channel already connected; with no connection the optional
    // differs from any id, so the join starts. The page opens in both cases and does not wait for
    // the join to finish.
    if (_deps.calls.currentVoiceChannelConversationId() != conversationId) {
        launchTask(this, _deps.calls.joinVoiceChannel(conversationId), "join voice channel");
    }
    // The overlay stays open.
    if (_deps.voiceChannelPage)
        push(_deps.voiceChannelPage(conversationId));
}

QCoro::Task<> ConversationsPanel::handleConversationTap(QString conversationId)
{
    // Opens a conversation in one of three ways: a new one is cleared, selected and loaded; the
    // one already on screen is left alone; a selected one with a failed or missing page is loaded
    // again. Each then scrolls to the newest message. The id is taken by value because the
    // coroutine outlives the caller's argument.
    QPointer<ConversationsPanel> self(this);
    QPointer<MessagesProvider> messages = &_deps.messages; // watched across the load
    const bool alreadySelected = _deps.conversations.selectedConversationId() == conversationId;
    // The conversation on screen stays as it is: clearing it would leave the
    // store inactive, since no selection change follows to activate it again,
    // and messages arriving would never be marked read. Only a failed or
    // missing page is loaded again.
    const bool shown = alreadySelected && messages && messages->currentConversationId() == conversationId
        && !messages->loadError().has_value();
    // Has to be read before clear(), which takes the activity away. It is given back only if the
    // same conversation is still current after the load, so one opened meanwhile is not activated
    // by this older tap.
    const bool wasActive = messages && messages->isActive();
    if (!shown) {
        if (messages)
            messages->clear();
        _deps.conversations.selectConversation(conversationId, false);
        if (messages) {
            auto load = messages->loadMessages(conversationId);
            co_await load;
        }
        // A reload of the selected conversation gets back the activity the
        // clear took away.
        if (alreadySelected && wasActive && messages && messages->currentConversationId() == conversationId)
            messages->activate();
    }
    // The panel may have been destroyed during the load, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    // The scroll comes after a delay, during which the panel may also disappear, so the callback
    // checks the pointer once more.
    Clock::of(this).schedule(kScrollDelayMs, [self] {
        if (self && self->_inputs.scrollToNewest)
            self->_inputs.scrollToNewest(true);
    });
    // After a failed load an overlay panel stays open instead of being toggled. If the message
    // holder is gone, the load does not count as failed.
    const bool failed = messages && messages->loadError().has_value();
    if (_inputs.overlay && !failed && _inputs.toggle)
        _inputs.toggle();
}

QCoro::Task<> ConversationsPanel::handlePinnedThreadTap(ThreadInfo thread, QString conversationId)
{
    // As an overlay, the panel toggles itself and opens the thread as a page of its own, without
    // fetching anything here. Otherwise the thread's data is fetched first and the thread is
    // opened through openThread, with its conversation selected.
    if (_inputs.overlay) {
        if (_inputs.toggle)
            _inputs.toggle();
        if (_deps.threadPage)
            push(_deps.threadPage(thread.threadId(), conversationId));
        co_return;
    }
    QPointer<ConversationsPanel> self(this);
    // Outlives the panel: after `self` it is there.
    ConversationsProvider &store = _deps.conversations;
    QString failure;
    // An error in the request is thrown again at co_await, so this block covers the waiting as
    // well as the call. The catch only keeps the text; logging and the notice follow below.
    try {
        auto request = store.getThreadData(thread.threadId());
        const server::ThreadData reply = co_await request;
        if (!self)
            co_return;
        // Without a root message there is nothing to open, and the tap ends without a notice. The
        // check has to stay ahead of the line that dereferences the root message.
        if (reply.rootMessageBlank)
            co_return;
        const Message root = *reply.rootMessage.read();
        // Selection, unread mark and opening happen only once the reply is in, so a failed request
        // leaves the selected conversation and the unread state untouched.
        store.selectConversation(conversationId, true);
        store.clearPinnedThreadUnread(thread.threadId());
        if (_deps.openThread)
            _deps.openThread(conversationId, root, thread.threadId());
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure.isEmpty())
        co_return;
    // The failure is logged even if the panel is gone by now; only the notice needs the panel.
    qWarning().noquote() << QStringLiteral("Failed to open pinned thread: ") + failure;
    if (self)
        notice(kOpenThreadFailedText);
}

QCoro::Task<> ConversationsPanel::handleUnpinThread(QString threadId)
{
    // The panel is needed after the wait only to show a failure, so a panel destroyed meanwhile
    // just means that no notice appears.
    QPointer<ConversationsPanel> self(this);
    auto request = _deps.conversations.unpinThread(threadId);
    const bool ok = co_await request;
    if (!ok && self)
        notice(kUnpinFailedText);
}

QRect ConversationsPanel::rowRect(int row) const
{
    return _list->visualRect(_model->index(row));
}

void ConversationsPanel::clickRow(int row, const QPointF &posInRow, Qt::MouseButton button)
{
    // Guards against a position outside the present rows, for which rowAt would have nothing to
    // return.
    if (row < 0 || row >= _model->rowCount())
        return;
    const PanelRow &panelRow = _model->rowAt(row);
    // posInRow counts from the row's top left corner, so the row is laid out at (0, 0) with the
    // size it is drawn in. The hit areas below match the drawing only while both use the same
    // width, height and font.
    const QRectF rect(
        QPointF(0, 0), QSizeF(_list->viewport()->width(), ConversationsPanelDelegate::heightOf(panelRow)));
    // Copies: an action may rebuild the rows.
    if (const auto *header = std::get_if<PanelSectionHeader>(&panelRow)) {
        if (button != Qt::LeftButton)
            return;
        const PanelSectionHeader h = *header;
        // The add button lies inside the header, so it is tested first; otherwise each click on it
        // would toggle the section.
        if (h.onAdd && h.addButtonRect(rect).contains(posInRow))
            h.onAdd();
        else if (h.onToggle)
            h.onToggle();
    } else if (const auto *item = std::get_if<ConversationListItem>(&panelRow)) {
        const ConversationListItem c = *item;
        if (button == Qt::RightButton)
            c.secondaryAction();
        else if (c.canEdit && c.layout(rect, conversation_rows::rowPalette(this).font).gear.contains(posInRow)) {
            if (c.onEdit)
                c.onEdit();
        } else if (c.onTap) {
            c.onTap();
        }
    } else if (const auto *direct = std::get_if<DirectConversationListItem>(&panelRow)) {
        if (button != Qt::LeftButton)
            return;
        const DirectConversationListItem d = *direct;
        // The avatar is part of the row, so it is tested before the general tap, and only when it
        // can be tapped at all.
        if (d.avatarTappable() && d.layout(rect, conversation_rows::rowPalette(this).font).avatar.contains(posInRow)) {
            if (d.onAvatarTap)
                d.onAvatarTap();
        } else if (d.onTap) {
            d.onTap();
        }
    } else if (const auto *thread = std::get_if<PinnedThreadListItem>(&panelRow)) {
        // The position is turned from row into viewport and then into screen coordinates. With the
        // row's corner at (0, 80), a click at (10, 5) in the row is (10, 85) in the viewport.
        if (button == Qt::RightButton)
            showThreadMenu(row, _list->viewport()->mapToGlobal((rowRect(row).topLeft() + posInRow).toPoint()));
        else if (thread->onTap) {
            // The function is copied before the call, because running it may replace the rows and
            // destroy the very object being executed.
            const auto tap = thread->onTap;
            tap();
        }
    } else if (const auto *voice = std::get_if<VoiceChannelListItem>(&panelRow)) {
        const VoiceChannelListItem v = *voice;
        // tapAt is told whether this row is the hovered one, the same state that drives the fading
        // of its gear.
        if (button == Qt::RightButton)
            v.secondaryAction();
        else
            v.tapAt(rect, posInRow, conversation_rows::rowPalette(this).font, _hoveredVoiceId == v.conversation.id());
    }
}

void ConversationsPanel::secondaryActionAt(int row)
{
    // The long press timer passes the row stored at the press. That row may be -1, or past the end
    // if the list became shorter meanwhile. Headers, direct chats and pinned threads have no
    // action here.
    if (row < 0 || row >= _model->rowCount())
        return;
    const PanelRow &panelRow = _model->rowAt(row);
    if (const auto *item = std::get_if<ConversationListItem>(&panelRow)) {
        const ConversationListItem c = *item;
        c.secondaryAction();
    } else if (const auto *voice = std::get_if<VoiceChannelListItem>(&panelRow)) {
        const VoiceChannelListItem v = *voice;
        v.secondaryAction();
    }
}

void ConversationsPanel::pressRow(int row)
{
    // Stores the row for the long press timer and clears the flag of an earlier press, which would
    // otherwise swallow the coming click.
    _pressedRow = row;
    _longPressed = false;
    _longPress->start();
}

void ConversationsPanel::releaseRow(int row, const QPointF &posInRow, Qt::MouseButton button)
{
    _longPress->stop();
    // The flag has to be read before it is reset. Only a left release is swallowed after a long
    // press; a right click in the meantime still gets through.
    const bool consumed = _longPressed && button == Qt::LeftButton;
    _longPressed = false;
    _pressedRow = -1;
    if (!consumed)
        clickRow(row, posInRow, button);
}

qreal ConversationsPanel::gearOpacity(const QString &voiceChannelId) const
{
    // Moves in a straight line from one value to the other. Halfway through a fade from 0 to 1 the
    // result is 0.5; if the pointer leaves then, the fade-out starts at 0.5 and stands at 0.25
    // halfway through. The bound holds the end value after the time is up.
    const auto it = _gearFades.constFind(voiceChannelId);
    if (it == _gearFades.constEnd())
        return 0;
    const qreal t
        = qBound<qreal>(0, qreal(Clock::of(this).elapsedMs() - it->startMs) / VoiceChannelListItem::kGearFadeMs, 1);
    return it->from + (it->to - it->from) * t;
}

void ConversationsPanel::hoverAt(const QPoint &pos)
{
    const QModelIndex index = _list->indexAt(pos);
    // The id stays empty over blank space and over rows that are not voice channels, so moving
    // there counts as leaving the channel.
    QString id;
    if (index.isValid()) {
        if (const auto *voice = std::get_if<VoiceChannelListItem>(&_model->rowAt(index.row())))
            id = voice->conversation.id();
    }
    // Mouse and hover events both lead here, often several times for one row. Without this return
    // each of them would restart the fade.
    if (id == _hoveredVoiceId)
        return;
    const qint64 now = Clock::of(this).elapsedMs();
    // The row being left and the row being entered fade at the same time, each from its present
    // opacity, so a quick move back and forth causes no jump. The opacity is computed before
    // insert replaces the old entry.
    if (!_hoveredVoiceId.isEmpty())
        _gearFades.insert(_hoveredVoiceId, GearFade { gearOpacity(_hoveredVoiceId), 0, now });
    if (!id.isEmpty())
        _gearFades.insert(id, GearFade { gearOpacity(id), 1, now });
    _hoveredVoiceId = id;
    if (!_fadeFrames->isActive())
        _fadeFrames->start();
}

void ConversationsPanel::showThreadMenu(int row, const QPoint &globalPos)
{
    // The row must be valid, which clickRow has checked. A row of another kind, or a thread
    // without menu entries, opens no menu.
    const auto *item = std::get_if<PinnedThreadListItem>(&_model->rowAt(row));
    if (!item || item->menuEntries().isEmpty())
        return;
    // A previous menu is handed to the event loop for deletion, so it is not destroyed in the
    // middle of its own event handling.
    if (_threadMenu)
        _threadMenu->deleteLater();
    _threadMenu = new QMenu(this);
    // popup returns at once and the choice is made later, when the model may hold other rows. Each
    // action therefore keeps a copy of the thread item and of its value.
    const PinnedThreadListItem thread = *item;
    const QColor iconColor = appColors(this).textSecondary;
    for (const auto &entry : thread.menuEntries()) {
        QAction *action = _threadMenu->addAction(appIcon(entry.icon, 16, iconColor, devicePixelRatioF()), entry.text);
        const QString value = entry.value;
        connect(action, &QAction::triggered, this, [thread, value] { thread.choose(value); });
    }
    _threadMenu->popup(globalPos);
}

bool ConversationsPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex index = _list->indexAt(mouse->position().toPoint());
            // Only the left button starts a long press. The event is not consumed, so the view
            // still receives the press.
            if (index.isValid() && mouse->button() == Qt::LeftButton)
                pressRow(index.row());
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint pos = mouse->position().toPoint();
            const QModelIndex index = _list->indexAt(pos);
            if (index.isValid()) {
                const QRect rect = _list->visualRect(index);
                // The release position is made relative to the row, as clickRow expects. Returning
                // true keeps the view from handling the release as well.
                releaseRow(index.row(), QPointF(pos - rect.topLeft()), mouse->button());
                return true;
            }
            // A release over blank space clicks nothing but must still stop the timer, or the long
            // press would fire after the button is up. The rest of the press state is reset by the
            // next press.
            _longPress->stop();
            break;
        }
        case QEvent::MouseMove:
            hoverAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            break;
        case QEvent::HoverMove:
        case QEvent::HoverEnter:
            hoverAt(static_cast<QHoverEvent *>(event)->position().toPoint());
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            // A point outside the viewport matches no row, so the hovered channel's gear fades out
            // by the usual path.
            hoverAt(QPoint(-1, -1));
            break;
        default:
            break;
        }
    }
    // Events that were not consumed above go on to the viewport's normal handling.
    return QWidget::eventFilter(watched, event);
}

#include "moc_conversations_panel.cpp"
