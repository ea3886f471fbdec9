/*
 * Looks up mention suggestions for the text being typed and marks mentions as read. A search
 * stores its query, empties the old suggestions, notifies, and on reply fills gaps in the targets
 * from the timeline's member cache before notifying again. Read marks are claimed in the timeline
 * ahead of the request, and an event goes out on the bus once the request has succeeded.
 */
#include "presentation/providers/messages/message_mentions_handler.h"

#include "core/events/event_bus.h"
#include "domain/events/message_events.h"
#include "domain/stores/message_timeline.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "presentation/providers/messages_provider.h"

MessageMentionsHandler::MessageMentionsHandler(MessagesProvider &store, MessageTimeline &timeline, EventBus &bus,
    std::shared_ptr<MarkMentionReadUseCase> markRead, std::shared_ptr<SearchMentionsUseCase> search)
    : _store(store)
    , _timeline(timeline)
    , _bus(bus)
    , _markRead(std::move(markRead))
    , _search(std::move(search))
{
}

QCoro::Task<> MessageMentionsHandler::searchMentions(QString query, QString spaceId)
{
    if (_store.isDisposed() || _timeline.conversationId().isEmpty())
        co_return;
    QPointer<MessagesProvider> self(&_store);
    // The stored query serves as a ticket for the reply. If "an" is followed by "ann", the reply
    // for "an" finds another query and ends without touching the list or the flag, which now
    // belong to the newer search. A clear() empties the ticket, so a late reply is dropped as
    // well.
    _lastMentionQuery = query;
    _isSearchingMentions = true;
    _mentionSuggestions.clear();
    _store.notifyStateChanged();
    auto useCase = _search;
    auto request = useCase->execute(_timeline.conversationId(), query, spaceId);
    const Result<QList<MentionTarget>> result = co_await request;
    if (!MessagesProvider::alive(self) || _lastMentionQuery != query)
        co_return;
    // On failure the list stays empty, as it was cleared before the request.
    if (result.isSuccess())
        _mentionSuggestions = completeFromMemberCache(*result.data());
    _isSearchingMentions = false;
    _store.notifyStateChanged();
}

QList<MentionTarget> MessageMentionsHandler::completeFromMemberCache(const QList<MentionTarget> &targets) const
{
    const QHash<QString, QString> &names = _timeline.memberUsernames();
    const QHash<QString, QString> &avatars = _timeline.memberAvatarUrls();
    if (names.isEmpty() && avatars.isEmpty())
        return targets;
    QList<MentionTarget> completed;
    for (const MentionTarget &target : targets) {
        // The caches are keyed by member id, so targets of other types pass through unchanged.
        if (target.type() != QLatin1String("user") && target.type() != QLatin1String("bot")) {
            completed.append(target);
            continue;
        }
        MentionTarget::Fields fields { target.type(), target.id(), target.name(), target.displayName(),
            target.avatarUrl() };
        const QString cachedName = names.value(target.id());
        // The cache only fills gaps: a name or avatar that came with the reply wins over the
        // cached one.
        if (fields.name.isEmpty() && !cachedName.isEmpty())
            fields.name = cachedName;
        const QString cachedAvatar = avatars.value(target.id());
        if ((!fields.avatarUrl || fields.avatarUrl->isEmpty()) && !cachedAvatar.isEmpty())
            fields.avatarUrl = cachedAvatar;
        completed.append(MentionTarget(std::move(fields)));
    }
    return completed;
}

void MessageMentionsHandler::clearMentionSuggestions()
{
    // All three are checked because a finished search without hits still leaves its query set.
    // With nothing to clear, no notification is sent.
    if (_mentionSuggestions.isEmpty() && !_lastMentionQuery && !_isSearchingMentions)
        return;
    clear();
    _store.notifyStateChanged();
}

void MessageMentionsHandler::clear()
{
    _lastMentionQuery.reset();
    _isSearchingMentions = false;
    _mentionSuggestions.clear();
}

QCoro::Task<> MessageMentionsHandler::markMentionRead(QString messageId)
{
    if (_store.isDisposed() || _timeline.isMentionRead(messageId))
        co_return;
    QPointer<MessagesProvider> self(&_store);
    const std::optional<Message> held = _timeline.get(messageId);
    // Taken before the wait, since another conversation may be open by the time the event is
    // published.
    const QString conversationId = held ? held->conversationId() : _timeline.conversationId();
    // Claimed before the request: a second sighting meanwhile sends nothing.
    _timeline.claimMentionRead(messageId);
    auto useCase = _markRead;
    auto request = useCase->execute(messageId);
    const VoidResult result = co_await request;
    if (!MessagesProvider::alive(self))
        co_return;
    if (result.isFailure()) {
        // Gives the claim back, so a later sighting can send the request again.
        _timeline.releaseMentionRead(messageId);
        co_return;
    }
    _bus.publish<MentionReadEvent>(messageId, conversationId);
}
