/*
 * Declares the reaction side of MessagesProvider, which owns the handler and forwards its reaction
 * calls here. Message reactions live in the timeline; the handler itself stores just the palettes.
 * The tasks take their arguments by value because a reference could dangle once the coroutine
 * suspends.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/entities/reaction_preset.h"
#include "domain/entities/reaction_summary.h"
#include "domain/events/message_server_events.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class GetMessageReactionsBatchUseCase;
class GetMessageReactionsUseCase;
class GetReactionPresetsUseCase;
class MessageTimeline;
class MessagesProvider;
class ToggleReactionUseCase;
class UpsertReactionPresetUseCase;

// Reactions of the held messages (toggled at once, confirmed or taken back by
// the server) and the cached reaction palettes of spaces.
class MessageReactionsHandler
{
public:
    MessageReactionsHandler(MessagesProvider &store, MessageTimeline &timeline,
        std::shared_ptr<GetMessageReactionsBatchUseCase> batch, std::shared_ptr<GetMessageReactionsUseCase> single,
        std::shared_ptr<GetReactionPresetsUseCase> presets, std::shared_ptr<ToggleReactionUseCase> toggle,
        std::shared_ptr<UpsertReactionPresetUseCase> upsert);

    [[nodiscard]] QCoro::Task<> toggleReaction(QString messageId, QString reactionKey);
    [[nodiscard]] QCoro::Task<QList<ReactionSummary>> loadFullReactions(QString messageId);
    // No value means the space has no cached palette, while an empty list is a cached palette
    // without presets.
    std::optional<QList<ReactionPreset>> getPresets(const QString &spaceId) const;
    [[nodiscard]] QCoro::Task<QList<ReactionPreset>> loadPresets(QString spaceId);
    [[nodiscard]] QCoro::Task<Result<ReactionPreset>> upsertPreset(QString spaceId, ReactionPreset preset);
    [[nodiscard]] QCoro::Task<> loadReactionsBatch(QString conversationId, QStringList messageIds);
    [[nodiscard]] QCoro::Task<> retryMissingReactions(QString conversationId);
    void handleReactionUpdated(const server::MessageReactionUpdated &event);
    // Drops the palette of one space, so its next loadPresets goes to the use case again.
    void clearPresetsCache(const QString &spaceId);
    // Empties the palettes only; the reactions in the timeline stay as they are, and nothing is
    // notified.
    void clear() { _palettes.clear(); }

    // The emoji shown for a key: the cached palettes first, then the defaults.
    QString resolveReactionValue(const QString &reactionKey) const;
    // Static and free of side effects: the caller resolves the value first and puts the returned
    // list into the message itself.
    static QList<ReactionSummary> applyOptimisticToggle(
        const QList<ReactionSummary> &reactions, const QString &reactionKey, const QString &reactionValue);

private:
    // Both references must outlive the handler; coroutines watch the store through a QPointer
    // before they use either after an await.
    MessagesProvider &_store;
    MessageTimeline &_timeline;
    std::shared_ptr<GetMessageReactionsBatchUseCase> _batch;
    std::shared_ptr<GetMessageReactionsUseCase> _single;
    std::shared_ptr<GetReactionPresetsUseCase> _presets;
    std::shared_ptr<ToggleReactionUseCase> _toggle;
    std::shared_ptr<UpsertReactionPresetUseCase> _upsert;
    // In the order the spaces were first cached.
    QList<std::pair<QString, QList<ReactionPreset>>> _palettes;
};
