/*
 * Turns a tapped push, or a link stored through setPendingDeepLink, into a selected conversation
 * and, for a thread, an opened thread. Two waits can delay this, both held as signal connections:
 * one until the space list has settled, the other until the conversation store has loaded the
 * space switched to. A stored link is followed only after initialize has subscribed to the loaded
 * space lists. The thread itself is fetched in a coroutine, which checks after the fetch that its
 * objects still exist.
 */
#include "presentation/services/push_deep_link_handler.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/message_server_events.h"
#include "domain/events/notification_events.h"
#include "domain/events/space_events.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"

#include <utility>

namespace {
// An empty parent names no thread.
std::optional<QString> parentOrNone(std::optional<QString> parent)
{
    if (parent && parent->isEmpty())
        return std::nullopt;
    return parent;
}
} // namespace

PushDeepLinkHandler::PushDeepLinkHandler(EventBus &bus, SpacesProvider &spaces, ConversationsProvider &conversations,
    ThreadProvider &threads, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _spaces(spaces)
    , _conversations(conversations)
    , _threads(threads)
{
}

PushDeepLinkHandler::~PushDeepLinkHandler()
{
    // Both lambdas use this object's members, and QObject's own destructor would drop the
    // connections only after those members are gone.
    stopWaitingForSpaces();
    QObject::disconnect(_threadAfterSwitch);
}

void PushDeepLinkHandler::initialize()
{
    // A second call must not subscribe again, or one tap would be handled twice.
    if (_initialized)
        return;
    _initialized = true;
    _tappedSubscription = _bus.on<PushNotificationTappedEvent>(
        [this](const PushNotificationTappedEvent &event) { onTapped(event); }, this);
    _spacesLoadedSubscription
        = _bus.on<SpacesLoadedEvent>([this](const SpacesLoadedEvent &) { onSpacesLoaded(); }, this);
}

void PushDeepLinkHandler::setPendingDeepLink(
    QString conversationId, std::optional<QString> parentConversationId, QString spaceId)
{
    // Without this, a wait begun for an older link would still navigate to it later.
    stopWaitingForSpaces();
    _pending
        = PushDeepLink { std::move(conversationId), parentOrNone(std::move(parentConversationId)), std::move(spaceId) };
}

void PushDeepLinkHandler::onTapped(const PushNotificationTappedEvent &event)
{
    if (event.conversationId.isEmpty() || event.spaceId.isEmpty())
        return;
    // An empty list is taken to mean that the spaces are not loaded yet, so the link is kept for
    // onSpacesLoaded.
    if (_spaces.spaces().isEmpty()) {
        setPendingDeepLink(event.conversationId, event.parentConversationId, event.spaceId);
        return;
    }
    stopWaitingForSpaces();
    navigate(PushDeepLink { event.conversationId, parentOrNone(event.parentConversationId), event.spaceId });
}

void PushDeepLinkHandler::onSpacesLoaded()
{
    if (!_pending)
        return;
    // Taking the link out first means a later SpacesLoadedEvent cannot follow it again. While the
    // wait below runs, only the lambda holds it and pendingDeepLink() is empty.
    const PushDeepLink link = *std::exchange(_pending, std::nullopt);
    // With the first list of a session the store stays loading until it has
    // picked the remembered space; a space chosen before that is overwritten.
    if (!_spaces.isLoading()) {
        navigate(link);
        return;
    }
    _spacesSettledConnection = connect(&_spaces, &SpacesProvider::changed, this, [this, link] {
        if (_spaces.isLoading())
            return;
        // The wait ends before navigating, so a change signalled during navigation does not follow
        // the link a second time.
        stopWaitingForSpaces();
        navigate(link);
    });
}

void PushDeepLinkHandler::navigate(const PushDeepLink &link)
{
    bool listed = false;
    for (const Space &space : _spaces.spaces()) {
        if (space.spaceId() == link.spaceId) {
            listed = true;
            break;
        }
    }
    if (!listed) {
        consolePrint(
            lcPresentation(), QStringLiteral("PushDeepLinkHandler: space %1 not found, ignoring").arg(link.spaceId));
        return;
    }
    _conversationToOpen = link;
    // A thread "t1" under "c1" selects "c1" and opens "t1" afterwards; a plain conversation "c2"
    // is selected itself.
    const QString target = link.parentConversationId.value_or(link.conversationId);
    const auto &current = _spaces.currentSpace();
    if (current && current->spaceId() == link.spaceId) {
        _conversations.selectConversation(target);
        if (link.parentConversationId)
            launchTask(this, openThread(link.conversationId, *link.parentConversationId), "open tapped thread");
        return;
    }
    // The store selects the conversation once the space's list is loaded.
    _conversations.setPendingSelectionId(target);
    _spaces.selectSpace(link.spaceId);
    // The wait for an earlier link's thread is dropped, even when the new link has no thread.
    QObject::disconnect(_threadAfterSwitch);
    if (!link.parentConversationId)
        return;
    const QString threadId = link.conversationId;
    const QString parentId = *link.parentConversationId;
    const QString spaceId = link.spaceId;
    _threadAfterSwitch
        = connect(&_conversations, &ConversationsProvider::changed, this, [this, threadId, parentId, spaceId] {
              // The signal also comes for other changes, so the wait goes on until the store is on
              // the target space and has finished loading.
              if (_conversations.currentSpaceId() != spaceId || _conversations.isLoading())
                  return;
              QObject::disconnect(_threadAfterSwitch);
              launchTask(this, openThread(threadId, parentId), "open tapped thread");
          });
}

// The ids are taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<> PushDeepLinkHandler::openThread(QString threadId, QString parentId)
{
    QPointer<PushDeepLinkHandler> self(this);
    QPointer<ConversationsProvider> conversations = &_conversations;
    QPointer<ThreadProvider> threads = &_threads;
    try {
        QCoro::Task<server::ThreadData> fetching = conversations->getThreadData(threadId);
        const server::ThreadData data = co_await std::move(fetching);
        if (!self || !conversations || !threads)
            co_return;
        // Without a root message the thread is not opened and its unread mark stays.
        const std::optional<Message> root = data.rootMessage.orNone();
        if (!root)
            co_return;
        conversations->clearPinnedThreadUnread(threadId);
        threads->openThread(threadId, parentId, *root);
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(),
            QStringLiteral("PushDeepLinkHandler: failed to open thread %1: %2").arg(threadId, errorTextForm(e)));
    }
}

void PushDeepLinkHandler::stopWaitingForSpaces()
{
    QObject::disconnect(_spacesSettledConnection);
}

#include "moc_push_deep_link_handler.cpp"
