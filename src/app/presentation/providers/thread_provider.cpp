/*
 * Opens and closes the one thread shown in the right-hand panel and keeps a message store for that
 * thread alone. openThread() swaps the old store for a new one, writes the id into the shared
 * selection and then announces the thread on the bus. closeThread() undoes this, and it also runs
 * when a panel of another type opens. Both finish with _changes.mark(), which leads to changed().
 */
#include "presentation/providers/thread_provider.h"

#include "core/async/task_launcher.h"
#include "domain/events/notification_events.h"
#include "domain/events/right_panel_events.h"
#include "domain/events/thread_events.h"
#include "domain/stores/conversation_selection.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "presentation/providers/messages_provider.h"

#include <algorithm>

ThreadProvider::ThreadProvider(EventBus &bus, ConversationSelection &selection,
    std::shared_ptr<MarkAttentionSeenUseCase> markAttentionSeen, MessagesProviderBuilder buildMessagesProvider,
    QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _selection(selection)
    , _markAttentionSeen(std::move(markAttentionSeen))
    , _buildMessagesProvider(std::move(buildMessagesProvider))
    , _changes(this, [this] { emit changed(); })
{
    Q_ASSERT(_markAttentionSeen);
    Q_ASSERT(_buildMessagesProvider);
    _panelSubscription = _bus.on<RightPanelOpenedEvent>(
        [this](const RightPanelOpenedEvent &event) {
            // openThread() publishes this event with the thread type itself, so it must pass here
            // without closing what was just opened.
            if (event.type != RightPanelType::thread)
                closeThread();
        },
        this);
}

ThreadProvider::~ThreadProvider()
{
    disposeThreadStore();
}

void ThreadProvider::disposeThreadStore()
{
    if (!_threadMessages)
        return;
    MessagesProvider *store = _threadMessages;
    // Emptied before dispose(), so whatever runs during that call already finds no store here.
    _threadMessages = nullptr;
    store->dispose();
    // Views may still hold it for this turn of the loop.
    store->deleteLater();
}

void ThreadProvider::openThread(
    const QString &threadId, const QString &parentConversationId, const Message &rootMessage)
{
    // Opening the thread that is already open keeps its store and publishes nothing.
    if (_openThreadId == threadId)
        return;
    // A switch from one thread to another does not pass through closeThread(), so the callback
    // hears only the new id, with no empty value in between.
    disposeThreadStore();
    _openThreadId = threadId;
    _selection.setOpenThreadId(_openThreadId);
    _parentConversationId = parentConversationId;
    _rootMessage = rootMessage;

    std::unique_ptr<MessagesProvider> store = _buildMessagesProvider();
    Q_ASSERT(store);
    // A child, so that it cannot outlive the holder.
    store->setParent(this);
    _threadMessages = store.release();
    _threadMessages->setCurrentConversation(threadId);
    _threadMessages->activate();
    if (rootMessage.thread()) {
        // One less than the reply count is passed: 5 replies give 4.
        launchTask(
            this, _threadMessages->markAsRead(threadId, rootMessage.thread()->replyCount() - 1), "mark thread read");
    }

    launchTask(this, _markAttentionSeen->execute(threadId), "mark attention seen");
    _bus.publish<AttentionSeenEvent>(threadId);
    if (_onThreadChanged)
        _onThreadChanged(threadId);
    _bus.publish<RightPanelOpenedEvent>(RightPanelType::thread);
    _bus.publish<ThreadOpenedEvent>(threadId, parentConversationId);
    _changes.mark();
}

void ThreadProvider::closeThread()
{
    if (!_openThreadId)
        return;
    // Called before the reset, so the callback can still read the closing thread from the getters.
    if (_onThreadChanged)
        _onThreadChanged(std::nullopt);
    _openThreadId.reset();
    _selection.setOpenThreadId(std::nullopt);
    _parentConversationId.reset();
    _rootMessage.reset();
    disposeThreadStore();
    _changes.mark();
}

void ThreadProvider::updateThreadPanelWidth(double dragDistance)
{
    // A drag to the left is negative and widens the panel: 400 with -50 gives 450, while 400 with
    // 150 gives 250 and is held at 300.
    _threadPanelWidth = std::clamp(_threadPanelWidth - dragDistance, kMinPanelWidth, kMaxPanelWidth);
    _changes.mark();
}

void ThreadProvider::dispose()
{
    _panelSubscription.cancel();
    disposeThreadStore();
}

#include "moc_thread_provider.cpp"
