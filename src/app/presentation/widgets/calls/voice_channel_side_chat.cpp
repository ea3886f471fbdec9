/*
 * Shows a voice channel's chat beside the call, and threads opened from it, as pages of one stack:
 * empty, progress, channel pane and thread pane. refresh() picks the page from three pieces of
 * state: the message store, the pending wait for the call's thread, and the inline thread's root
 * message. openChat() shows the plain chat when the call has no anchor message; with one it also
 * opens the call's thread, at once or later through followCallThread() when the thread's id
 * becomes known. The store is created on first need and must outlive the panes that read it.
 */
#include "voice_channel_side_chat.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/widgets/calls/call_banner.h"
#include "presentation/widgets/messages/list/message_list_model.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/theme_controller.h"

#include <QEasingCurve>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kLeadingIconSize = 20;
constexpr int kBackButtonSize = 36;

QColor leadingColor(const QWidget *widget)
{
    return ThemeController::of(widget).current().colorScheme.onSurface;
}

// A header glyph that follows the theme.
QLabel *leadingIcon(const QString &name)
{
    auto *icon = new QLabel();
    icon->setObjectName(QStringLiteral("sideChatLeading_") + name);
    // The pixmap is drawn for one colour, so it has to be rendered again on each theme change; the
    // same closure does the first paint and the later ones.
    const auto paint = [icon, name] {
        icon->setPixmap(appIconPixmap(name, kLeadingIconSize, leadingColor(icon), icon->devicePixelRatioF()));
    };
    paint();
    ThemeController::follow(icon, paint);
    return icon;
}

// Returns the first match, or -1 when the message is not in the list.
int indexOfMessage(const QList<Message> &messages, const QString &messageId)
{
    for (int i = 0; i < messages.size(); ++i) {
        if (messages.at(i).id() == messageId)
            return i;
    }
    return -1;
}

// The panes' call banner, over the side chat's own call holder.
CallBannerFactory sideChatCallBanner(
    RtcProvider &rtc, ConversationsProvider &conversations, EventBus &bus, QPointer<NetworkImageCache> images)
{
    // The providers and the bus are captured by reference and must outlive the factory; the image
    // cache is held by a guarded pointer and may go earlier.
    return [&rtc, &conversations, &bus, images](const QString &conversationId, QWidget *parent) {
        return new CallBanner(CallBanner::Sources { rtc, conversations, bus, images }, conversationId, parent);
    };
}
} // namespace

VoiceChannelSideChat::VoiceChannelSideChat(QString channelId, Dependencies deps, QWidget *parent)
    : QWidget(parent)
    , _channelId(std::move(channelId))
    , _deps(std::move(deps))
{
    // These three callbacks are mandatory: they are later called without a check.
    Q_ASSERT(_deps.makeStore);
    Q_ASSERT(_deps.threadPage);
    Q_ASSERT(_deps.paneServices);
    setObjectName(QStringLiteral("voiceChannelSideChat"));
    _stack = new QStackedLayout(this);
    _emptyPage = new QWidget(this);
    // The first page added to a stacked layout becomes the current one, so the empty page shows
    // until there is a store.
    _stack->addWidget(_emptyPage);
    _progressPage = new QWidget(this);
    auto *centre = new QVBoxLayout(_progressPage);
    _progress = new Spinner(_progressPage);
    centre->addWidget(_progress, 0, Qt::AlignCenter);
    _stack->addWidget(_progressPage);

    connect(&_deps.rtc, &RtcProvider::changed, this, &VoiceChannelSideChat::refresh);
    // A room change can bring the anchor or the thread id that a press of the chat button is
    // waiting for. Slots run in connection order, so refresh() comes first.
    connect(&_deps.rtc, &RtcProvider::changed, this, &VoiceChannelSideChat::followCallThread);
    connect(&_deps.conversations, &ConversationsProvider::changed, this, &VoiceChannelSideChat::refresh);
    connect(&_deps.threads, &ThreadProvider::changed, this, &VoiceChannelSideChat::refresh);
}

// Child widgets are otherwise deleted by the QWidget destructor, which runs after the members are
// gone. The channel pane was given a raw pointer to the store, hence the explicit deletes.
VoiceChannelSideChat::~VoiceChannelSideChat()
{
    // The panes read the store to their end: they go first.
    delete _channelPane.data();
    delete _threadPane.data();
    if (_store)
        _store->dispose();
    _store.reset();
}

// Without a room, or with an empty id, there is no anchor, so callers have a single case to test.
std::optional<QString> VoiceChannelSideChat::anchorId() const
{
    if (!_deps.rtc.room())
        return std::nullopt;
    const std::optional<QString> &anchor = _deps.rtc.room()->callThreadAnchorId();
    if (!anchor || anchor->isEmpty())
        return std::nullopt;
    return anchor;
}

bool VoiceChannelSideChat::isWindowNarrow() const
{
    // Measures the whole top-level window, not the width of this column.
    return window()->width() < kNarrowWindowWidth;
}

// Builds a root message from the call's own data, so the thread can be opened before the real
// anchor message is loaded. It carries the anchor's id, the call's start as its time, and a thread
// summary through which readers find the thread id.
Message VoiceChannelSideChat::callThreadRoot(
    const QString &threadId, const QString &anchorId, const QString &channelId, const QDateTime &startedAt)
{
    ThreadInfo::Fields thread;
    thread.threadId = threadId;
    thread.title = kCallThreadTitle;
    Message::Fields root;
    root.id = anchorId;
    root.conversationId = channelId;
    root.sentAt = startedAt;
    root.status = MessageStatus::pending;
    root.thread = ThreadInfo(thread);
    root.isSystem = true;
    root.systemType = kCallThreadSystemType;
    return Message(root);
}

std::optional<QString> VoiceChannelSideChat::callThreadId() const
{
    const std::optional<QString> anchor = anchorId();
    if (!anchor)
        return std::nullopt;
    const std::optional<QString> &thread = _deps.rtc.room()->callThreadConversationId();
    // The room's id comes first, and an empty one counts as unknown.
    if (thread && !thread->isEmpty())
        return thread;
    // Without the room's word, the anchor's own summary names the thread once the message is loaded.
    if (_store) {
        if (const std::optional<Message> loaded = _store->getMessageById(*anchor); loaded && loaded->thread())
            return loaded->thread()->threadId();
    }
    return std::nullopt;
}

// Handles a press of the chat button. On a wide window it toggles the column; on a narrow one it
// leads to a full page, and the column opens merely to show progress while the thread id is
// unknown.
void VoiceChannelSideChat::openChat(bool narrow)
{
    const std::optional<QString> anchor = anchorId();
    if (!anchor) {
        if (narrow) {
            _deps.conversations.selectConversation(_channelId);
            emit closeScreenRequested();
            return;
        }
        // The store must exist before the column opens, or refresh() would show the empty page.
        ensureStore();
        setOpen(!_open);
        return;
    }
    // The wait has three values: none, true for a narrow window, false for a wide one. Comparing
    // with true matches the narrow wait alone.
    if (_awaitingCallThread == true) {
        // A second press while the narrow column waits gives up.
        _awaitingCallThread.reset();
        setOpen(false);
        return;
    }
    const std::optional<QString> threadId = callThreadId();
    if (!threadId) {
        // The anchor id is a message, not a conversation: wait for the
        // message to load and name its thread.
        ensureStore();
        // A narrow press always starts a wait, while a wide one toggles: if the column is already
        // open, the press closes it and drops the wait. During a wide wait refresh() shows the
        // channel's chat, not the spinner.
        const bool opening = narrow || !_open;
        _awaitingCallThread = opening ? std::optional<bool>(narrow) : std::nullopt;
        setOpen(opening);
        return;
    }
    openCallThread(*threadId, narrow);
    if (narrow)
        return;
    ensureStore();
    setOpen(!_open);
}

// Needs a room with an anchor, as both are dereferenced unchecked; a thread id from callThreadId()
// implies them. On a wide window only the provider's thread is opened and no page is pushed.
void VoiceChannelSideChat::openCallThread(const QString &threadId, bool narrow)
{
    const Message root = callThreadRoot(threadId, *anchorId(), _channelId, _deps.rtc.room()->startedAt());
    _deps.conversations.clearPinnedThreadUnread(threadId);
    _deps.threads.openThread(threadId, _channelId, root);
    if (narrow)
        pushThreadPage(threadId, root);
}

// Runs on every change of the call or the store, and does nothing until a wait is pending and the
// thread id is known.
void VoiceChannelSideChat::followCallThread()
{
    if (!_awaitingCallThread || !anchorId())
        return;
    const std::optional<QString> threadId = callThreadId();
    if (!threadId)
        return;
    const bool narrow = *_awaitingCallThread;
    // The wait ends before anything is opened, so a change signal sent meanwhile cannot open the
    // thread a second time. Its value is copied first because the reset discards it.
    _awaitingCallThread.reset();
    // On a narrow window the waiting column gives way to the thread's page.
    if (narrow)
        setOpen(false);
    openCallThread(*threadId, narrow);
}

// Creates the store once; closing the column does not release it, so opening again reuses the
// loaded messages.
void VoiceChannelSideChat::ensureStore()
{
    if (_store)
        return;
    _store = _deps.makeStore();
    Q_ASSERT(_store);
    // Connected before the conversation is set, so that a change sent during that call is not
    // missed.
    connect(_store.get(), &MessagesProvider::changed, this, &VoiceChannelSideChat::followCallThread);
    _store->setCurrentConversation(_channelId);
    _store->activate();
}

void VoiceChannelSideChat::setOpen(bool open)
{
    if (!open) {
        // The next opening starts at the channel's chat, not at the thread that was last shown.
        _inlineRoot.reset();
        if (_awaitingCallThread == true)
            _awaitingCallThread.reset();
    }
    const bool changed = _open != open;
    _open = open;
    // Refreshes even if the open flag stays the same, since the wait or the inline root may have
    // changed. The signal follows, so listeners find the right page in place.
    refresh();
    if (changed)
        emit openChanged(_open);
}

void VoiceChannelSideChat::closeChat()
{
    setOpen(false);
}

void VoiceChannelSideChat::pushThreadPage(const QString &threadId, const Message &root)
{
    // Without a navigator there is nowhere to show the page, so the push is dropped.
    AppNavigator *navigator = AppNavigator::of(this);
    if (!navigator)
        return;
    QWidget *page = _deps.threadPage(threadId, _channelId, root);
    Q_ASSERT(page);
    // The page belongs to the navigation and may be destroyed after this widget or the provider,
    // so both are held by guarded pointers.
    QPointer<VoiceChannelSideChat> self(this);
    QPointer<ThreadProvider> threads = &_deps.threads;
    // The page's return closes the thread it showed, unless the screen went first.
    connect(page, &QObject::destroyed, this, [self, threads] {
        if (self && threads)
            threads->closeThread();
    });
    navigator->push(page);
}

void VoiceChannelSideChat::threadTap(const Message &message)
{
    // A message that has no thread yet lends its own id as the thread id.
    const QString threadId = message.thread() ? message.thread()->threadId() : message.id();
    _deps.conversations.clearPinnedThreadUnread(threadId);
    _deps.threads.openThread(threadId, _channelId, message);
    // A closed column cannot show the thread inline, so it gets a page even on a wide window.
    if (isWindowNarrow() || !_open) {
        pushThreadPage(threadId, message);
        return;
    }
    _inlineRoot = message;
    // Edit and reply targets refer to messages of the previous thread and must not carry over into
    // this one.
    _threadEditTarget.reset();
    _threadReplyTarget.reset();
    refresh();
}

// With the inline root gone, refresh() drops the thread pane and brings the channel pane back.
void VoiceChannelSideChat::closeInlineThread()
{
    _deps.threads.closeThread();
    _inlineRoot.reset();
    refresh();
}

bool VoiceChannelSideChat::isShowingThreadProgress() const
{
    return _stack->currentWidget() == _progressPage;
}

// The order of the checks is the order of precedence: no store, a narrow wait, an inline thread,
// then the channel's chat. Provider signals call this often, so the pane methods reuse an existing
// pane whenever its key still matches.
void VoiceChannelSideChat::refresh()
{
    if (!_store) {
        _stack->setCurrentWidget(_emptyPage);
        return;
    }
    if (_awaitingCallThread == true) {
        _stack->setCurrentWidget(_progressPage);
        return;
    }
    if (_inlineRoot) {
        refreshThreadPane();
        return;
    }
    if (_threadPane) {
        // Deletion is deferred because closing can start from the pane's own back button, whose
        // click handler is still running. Key and store are cleared so that the next thread gets a
        // new pane.
        _threadPane->deleteLater();
        _threadPane = nullptr;
        _threadPaneKey.clear();
        _threadPaneStore = nullptr;
    }
    refreshChannelPane();
}

Conversation VoiceChannelSideChat::channelRecord() const
{
    for (const Conversation &channel : _deps.conversations.voiceChannels()) {
        if (channel.id() == _channelId)
            return channel;
    }
    // Not in the list (yet): the pane still shows this channel, never the
    // main screen's selection.
    Conversation::Fields fields;
    fields.id = _channelId;
    fields.name = QStringLiteral("Голосовой канал");
    fields.type = ConversationType::voice;
    return Conversation(fields);
}

Conversation VoiceChannelSideChat::inlineThreadRecord() const
{
    const Message &root = *_inlineRoot;
    // Uses the same rule as threadTap(), so the record and the opened thread have the same id. The
    // inline root must be set; refresh() checks that.
    const QString threadId = root.thread() ? root.thread()->threadId() : root.id();
    Conversation::Fields fields;
    fields.id = threadId;
    fields.spaceId = root.spaceId().value_or(channelRecord().spaceId());
    fields.parentId = _channelId;
    fields.name = kCallThreadTitle;
    fields.type = ConversationType::thread;
    fields.createdAt = root.sentAt();
    return Conversation(fields);
}

void VoiceChannelSideChat::scrollToNewest(MessagesList *list)
{
    // There is no list until a pane has handed one over through attachList.
    if (list)
        list->jumpToIndex(0, 0);
}

void VoiceChannelSideChat::scrollToMessage(MessagesList *list, MessagesProvider *store, const QString &messageId)
{
    if (!list || !store)
        return;
    // The list's own rows: it takes the store's changes a turn later.
    const QList<Message> &rows = list->model() ? list->model()->messages() : store->messages();
    // The message must be in both the store and the rows. The index comes from the rows, since the
    // two can differ for a moment: after a new message arrives ahead of it, the store may have it
    // at 5 while the list still has it at 4.
    if (indexOfMessage(store->messages(), messageId) < 0)
        return;
    const int index = indexOfMessage(rows, messageId);
    if (index < 0)
        return;
    launchTask(list, list->scrollToIndex(index, 0.5, kScrollToMessageMs, QEasingCurve::InOutCubic),
        "side chat scroll to message");
}

void VoiceChannelSideChat::refreshChannelPane()
{
    const Conversation record = channelRecord();
    const bool anchored = anchorId().has_value();
    // The pane is rebuilt when the channel's name or the presence of an anchor changes: for a
    // channel named A the key goes from A|chat to A|forum. Other changes to the record do not
    // rebuild it.
    const QString key = record.name() + (anchored ? QStringLiteral("|forum") : QStringLiteral("|chat"));
    if (_channelPane && key == _channelPaneKey) {
        _stack->setCurrentWidget(_channelPane);
        return;
    }
    _channelPaneKey = key;

    MessagesPanel::Inputs inputs;
    // Fills in the common services first; the banner below takes its image cache from them, and
    // the later assignments set what is specific to this pane.
    _deps.paneServices(inputs);
    inputs.callBanner = sideChatCallBanner(_deps.rtc, _deps.conversations, _deps.bus, inputs.images);
    inputs.messages = _store.get();
    inputs.conversation = record;
    inputs.leading = leadingIcon(anchored ? QStringLiteral("forum") : QStringLiteral("chat_bubble"));
    // The targets live in this class and the callbacks below write them back, so a rebuilt pane
    // resumes the edit or reply in progress.
    inputs.editTarget = _chatEditTarget;
    inputs.replyTarget = _chatReplyTarget;
    inputs.narrow = false;
    inputs.showOpenConversationsButton = false;
    inputs.showSearchButton = false;
    inputs.showScrollToBottomButton = false;
    QPointer<VoiceChannelSideChat> self(this);
    inputs.setEditTarget = [self](const std::optional<Message> &target) {
        if (self)
            self->_chatEditTarget = target;
    };
    inputs.setReplyTarget = [self](const std::optional<Message> &target) {
        if (self)
            self->_chatReplyTarget = target;
    };
    inputs.attachList = [self](MessagesList *list) {
        if (self)
            self->_chatList = list;
    };
    inputs.onClose = [self] {
        if (self)
            self->closeChat();
    };
    inputs.onThreadAction = [self](const Message &message) {
        if (self)
            self->threadTap(message);
    };
    inputs.scrollToBottom = [self](bool) {
        if (self)
            self->scrollToNewest(self->_chatList);
    };
    inputs.scrollToMessage = [self](const QString &messageId) {
        if (self)
            self->scrollToMessage(self->_chatList, self->_store.get(), messageId);
    };

    // The old pane may still be handling the event that led here, so it is deleted later, while
    // the new one becomes current at once.
    if (_channelPane)
        _channelPane->deleteLater();
    _channelPane = new MessagesPanel(
        _deps.conversations, _deps.rtc, _deps.bus, _deps.notifications, _deps.auth, std::move(inputs), this);
    _channelPane->setObjectName(QStringLiteral("sideChatChannelPane"));
    _stack->addWidget(_channelPane);
    _stack->setCurrentWidget(_channelPane);
}

void VoiceChannelSideChat::refreshThreadPane()
{
    MessagesProvider *threadStore = _deps.threads.threadMessagesProvider();
    // The provider has no message store for the thread yet. Its next change signal runs refresh()
    // again, which replaces the spinner with the pane.
    if (!threadStore) {
        _stack->setCurrentWidget(_progressPage);
        return;
    }
    const Conversation record = inlineThreadRecord();
    // The store is compared as well as the id: if the provider makes a new store for the same
    // thread, the old pane would still point to the previous one.
    if (_threadPane && _threadPaneStore == threadStore && _threadPaneKey == record.id()) {
        _stack->setCurrentWidget(_threadPane);
        return;
    }
    _threadPaneStore = threadStore;
    _threadPaneKey = record.id();

    MessagesPanel::Inputs inputs;
    _deps.paneServices(inputs);
    inputs.callBanner = sideChatCallBanner(_deps.rtc, _deps.conversations, _deps.bus, inputs.images);
    inputs.messages = threadStore;
    inputs.conversation = record;
    inputs.narrow = false;
    inputs.showOpenConversationsButton = false;
    inputs.showSearchButton = false;
    inputs.showScrollToBottomButton = false;
    inputs.editTarget = _threadEditTarget;
    inputs.replyTarget = _threadReplyTarget;
    QPointer<VoiceChannelSideChat> self(this);
    auto *back = new QToolButton();
    back->setObjectName(QStringLiteral("sideChatThreadBack"));
    back->setToolTip(QStringLiteral("Назад"));
    back->setAutoRaise(true);
    back->setFixedSize(kBackButtonSize, kBackButtonSize);
    back->setIconSize(QSize(kLeadingIconSize, kLeadingIconSize));
    const auto paintBack
        = [back] { back->setIcon(appIcon(QStringLiteral("arrow_back"), kLeadingIconSize, leadingColor(back))); };
    paintBack();
    ThemeController::follow(back, paintBack);
    connect(back, &QToolButton::clicked, this, [self] {
        if (self)
            self->closeInlineThread();
    });
    inputs.leading = back;
    inputs.setEditTarget = [self](const std::optional<Message> &target) {
        if (self)
            self->_threadEditTarget = target;
    };
    inputs.setReplyTarget = [self](const std::optional<Message> &target) {
        if (self)
            self->_threadReplyTarget = target;
    };
    inputs.attachList = [self](MessagesList *list) {
        if (self)
            self->_threadList = list;
    };
    // Closing here goes back to the channel's chat; the column itself stays open.
    inputs.onClose = [self] {
        if (self)
            self->closeInlineThread();
    };
    // The thread's store is not owned here and may go before the pane does; scrollToMessage()
    // ignores a null store.
    QPointer<MessagesProvider> store = threadStore;
    inputs.scrollToBottom = [self](bool) {
        if (self)
            self->scrollToNewest(self->_threadList);
    };
    inputs.scrollToMessage = [self, store](const QString &messageId) {
        if (self)
            self->scrollToMessage(self->_threadList, store, messageId);
    };

    // Deferred for the same reason as with the channel pane. The store and key noted above already
    // describe the replacement.
    if (_threadPane)
        _threadPane->deleteLater();
    _threadPane = new MessagesPanel(
        _deps.conversations, _deps.rtc, _deps.bus, _deps.notifications, _deps.auth, std::move(inputs), this);
    _threadPane->setObjectName(QStringLiteral("sideChatThreadPane"));
    _stack->addWidget(_threadPane);
    _stack->setCurrentWidget(_threadPane);
}

#include "moc_voice_channel_side_chat.cpp"
