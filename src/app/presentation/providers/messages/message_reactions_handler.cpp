/*
 * Changes reactions in the timeline and keeps one palette per space. A toggle is applied locally
 * first, then replaced by the server's list or rolled back; batch loads and server events go
 * straight into the timeline. Each coroutine that touches members after its await first checks a
 * QPointer to the store, because the store owns this handler and may be gone by then. Key lookups
 * for new reactions read the same palettes that loadPresets fills and upsertPreset drops.
 */
#include "presentation/providers/messages/message_reactions_handler.h"

#include "domain/stores/message_timeline.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "presentation/providers/messages/message_fields.h"
#include "presentation/providers/messages_provider.h"

#include <QHash>

namespace {

const QHash<QString, QString> &defaultReactionEmoji()
{
    // A function-local static is built on the first call and shared by the later ones.
    static const QHash<QString, QString> table {
        { QStringLiteral("thumbs_up"), QStringLiteral("👍") },
        { QStringLiteral("heart"), QString::fromUtf16(u"\u2764\uFE0F") },
        { QStringLiteral("joy"), QStringLiteral("😂") },
        { QStringLiteral("surprised"), QStringLiteral("😮") },
        { QStringLiteral("thinking"), QStringLiteral("🤔") },
        { QStringLiteral("fire"), QStringLiteral("🔥") },
        { QStringLiteral("party"), QStringLiteral("🎉") },
        { QStringLiteral("eyes"), QStringLiteral("👀") },
    };
    return table;
}

} // namespace

MessageReactionsHandler::MessageReactionsHandler(MessagesProvider &store, MessageTimeline &timeline,
    std::shared_ptr<GetMessageReactionsBatchUseCase> batch, std::shared_ptr<GetMessageReactionsUseCase> single,
    std::shared_ptr<GetReactionPresetsUseCase> presets, std::shared_ptr<ToggleReactionUseCase> toggle,
    std::shared_ptr<UpsertReactionPresetUseCase> upsert)
    : _store(store)
    , _timeline(timeline)
    , _batch(std::move(batch))
    , _single(std::move(single))
    , _presets(std::move(presets))
    , _toggle(std::move(toggle))
    , _upsert(std::move(upsert))
{
}

// Searches the palettes of all spaces, so the first cached match wins whichever space the message
// is in. A key found nowhere comes back as its own value: with no palettes cached, "fire" gives 🔥
// and "abc" gives "abc".
QString MessageReactionsHandler::resolveReactionValue(const QString &reactionKey) const
{
    for (const auto &[spaceId, palette] : _palettes) {
        for (const ReactionPreset &preset : palette) {
            if (preset.reactionKey() == reactionKey)
                return preset.reactionValue();
        }
    }
    return defaultReactionEmoji().value(reactionKey, reactionKey);
}

// Works on a copy and leaves the order of the entries alone. With a count of 3 that includes me,
// the result is 2 and not mine; with 3 that does not, it is 4 and mine. A key that is absent is
// appended with count 1.
QList<ReactionSummary> MessageReactionsHandler::applyOptimisticToggle(
    const QList<ReactionSummary> &reactions, const QString &reactionKey, const QString &reactionValue)
{
    QList<ReactionSummary> result;
    bool found = false;
    for (const ReactionSummary &reaction : reactions) {
        // Once the key has been handled, a second entry with the same key is copied unchanged, so
        // one toggle moves one count.
        if (found || reaction.reactionKey() != reactionKey) {
            result.append(reaction);
            continue;
        }
        found = true;
        ReactionSummary::Fields fields = reaction.fields();
        if (reaction.reactedByMe()) {
            // My reaction was the last one, so the entry is left out instead of staying with a
            // count of zero.
            if (reaction.count() <= 1)
                continue;
            fields.count = reaction.count() - 1;
            fields.reactedByMe = false;
        } else {
            fields.count = reaction.count() + 1;
            fields.reactedByMe = true;
        }
        result.append(ReactionSummary(std::move(fields)));
    }
    if (!found)
        result.append(ReactionSummary({ reactionKey, reactionValue, 1, true, {} }));
    return result;
}

QCoro::Task<> MessageReactionsHandler::toggleReaction(QString messageId, QString reactionKey)
{
    // This snapshot is what a failed request is rolled back to, so it has to be taken before the
    // replace below.
    const std::optional<Message> before = _timeline.get(messageId);
    if (_store.isDisposed() || !before)
        co_return;
    QPointer<MessagesProvider> self(&_store);
    Message::Changes changes;
    changes.reactions = applyOptimisticToggle(before->reactions(), reactionKey, resolveReactionValue(reactionKey));
    const Message changed = before->copyWith(changes);
    _timeline.replace(changed);
    _store.notifyStateChanged();

    // The local shared_ptr keeps the use case alive while the coroutine is suspended, even if the
    // handler is destroyed meanwhile.
    auto useCase = _toggle;
    auto request = useCase->execute(messageId, reactionKey);
    const Result<QList<ReactionSummary>> result = co_await request;
    if (!MessagesProvider::alive(self))
        co_return;
    // Edits or events may have changed the message during the wait, so the result is applied to
    // the present copy and not to the snapshot. A message no longer held needs nothing.
    const std::optional<Message> current = _timeline.get(messageId);
    if (!current)
        co_return;
    if (result.isSuccess()) {
        Message::Changes confirmed;
        confirmed.reactions = *result.data();
        _timeline.replace(current->copyWith(confirmed));
    } else {
        // Only the reactions go back, and only while nothing else replaced them.
        const bool deletedByServer = _timeline.isServerDeleted(messageId);
        _timeline.replace(message_fields::rollBack(*current, *before, changed, deletedByServer));
    }
    _store.notifyStateChanged();
}

// Uses no member after the await, so it needs no check that the store still exists. A failure
// reads as an empty list.
QCoro::Task<QList<ReactionSummary>> MessageReactionsHandler::loadFullReactions(QString messageId)
{
    auto useCase = _single;
    auto request = useCase->execute(messageId);
    const Result<QList<ReactionSummary>> result = co_await request;
    if (result.isFailure())
        co_return QList<ReactionSummary>();
    co_return *result.data();
}

std::optional<QList<ReactionPreset>> MessageReactionsHandler::getPresets(const QString &spaceId) const
{
    for (const auto &[space, palette] : _palettes) {
        if (space == spaceId)
            return palette;
    }
    return std::nullopt;
}

QCoro::Task<QList<ReactionPreset>> MessageReactionsHandler::loadPresets(QString spaceId)
{
    // A cached palette, even an empty one, ends the call without a request.
    if (const std::optional<QList<ReactionPreset>> cached = getPresets(spaceId))
        co_return *cached;
    QPointer<MessagesProvider> self(&_store);
    auto useCase = _presets;
    auto request = useCase->execute(spaceId);
    const Result<QList<ReactionPreset>> result = co_await request;
    if (result.isFailure())
        co_return QList<ReactionPreset>();
    // One entry per key, where the key first appeared, holding the last preset seen with it.
    QList<ReactionPreset> unique;
    // Maps each key to its index in the result. Keys a, b, a give two entries: the second a at
    // index 0, then b at index 1.
    QHash<QString, qsizetype> positions;
    for (const ReactionPreset &preset : *result.data()) {
        const auto at = positions.constFind(preset.reactionKey());
        if (at == positions.constEnd()) {
            positions.insert(preset.reactionKey(), unique.size());
            unique.append(preset);
        } else {
            unique[*at] = preset;
        }
    }
    // With the store gone, _palettes is gone too; the caller still gets the presets, only
    // uncached.
    if (!self)
        co_return unique;
    bool replaced = false;
    // Another load for this space may have finished during the wait. Overwriting its entry keeps
    // one palette per space.
    for (auto &[space, palette] : _palettes) {
        if (space == spaceId) {
            palette = unique;
            replaced = true;
        }
    }
    if (!replaced)
        _palettes.append({ spaceId, unique });
    co_return unique;
}

QCoro::Task<Result<ReactionPreset>> MessageReactionsHandler::upsertPreset(QString spaceId, ReactionPreset preset)
{
    QPointer<MessagesProvider> self(&_store);
    auto useCase = _upsert;
    auto request = useCase->execute(spaceId, preset);
    Result<ReactionPreset> result = co_await request;
    // Dropping the palette makes the next loadPresets fetch the list again with the change in it.
    if (self && result.isSuccess())
        clearPresetsCache(spaceId);
    co_return result;
}

void MessageReactionsHandler::clearPresetsCache(const QString &spaceId)
{
    _palettes.removeIf([&](const auto &entry) { return entry.first == spaceId; });
}

QCoro::Task<> MessageReactionsHandler::loadReactionsBatch(QString conversationId, QStringList messageIds)
{
    if (messageIds.isEmpty() || _store.isDisposed())
        co_return;
    QPointer<MessagesProvider> self(&_store);
    // Taken before the await, so a reply that arrives after the conversation was switched can be
    // told apart and dropped.
    const quint64 epoch = _timeline.epoch();
    auto useCase = _batch;
    auto request = useCase->execute(conversationId, messageIds);
    const Result<ReactionsByMessage> result = co_await request;
    if (!MessagesProvider::alive(self) || result.isFailure() || !self->isCurrent(conversationId, epoch))
        co_return;
    if (_timeline.applyReactionsBatch(messageIds, *result.data()))
        _store.notifyStateChanged();
}

QCoro::Task<> MessageReactionsHandler::retryMissingReactions(QString conversationId)
{
    if (_store.isDisposed() || _timeline.conversationId() != conversationId)
        co_return;
    const QStringList ids = _timeline.idsMissingReactions();
    if (ids.isEmpty())
        co_return;
    // Goes through loadReactionsBatch, which repeats the disposed check and guards the reply by
    // conversation and epoch.
    auto batch = loadReactionsBatch(conversationId, ids);
    co_await std::move(batch);
}

void MessageReactionsHandler::handleReactionUpdated(const server::MessageReactionUpdated &event)
{
    const std::optional<QString> &messageId = event.messageId.read();
    if (!messageId)
        return;
    const std::optional<QString> &conversationId = event.conversationId.read();
    // The timeline holds one conversation, so an event for another one, or without an id, is
    // ignored.
    if (!conversationId || *conversationId != _timeline.conversationId())
        return;
    const QList<ReactionSummary> reactions = event.reactions.readOr({});
    if (_timeline.applyReactions(*messageId, reactions))
        _store.notifyStateChanged();
}
