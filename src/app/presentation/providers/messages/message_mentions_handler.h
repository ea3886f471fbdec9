/*
 * Keeps the mention suggestion list and a searching flag, which MessagesProvider passes on to its
 * own callers. The two tasks are coroutines that take their strings by value, so the text stays
 * valid across a suspension. The store, timeline and bus are plain references and have to outlive
 * the handler, while the use cases are shared.
 */
#pragma once

#include "domain/entities/mention_target.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class EventBus;
class MarkMentionReadUseCase;
class MessageTimeline;
class MessagesProvider;
class SearchMentionsUseCase;

// Mention suggestions for the composer and the once-only mention read marks.
class MessageMentionsHandler
{
public:
    MessageMentionsHandler(MessagesProvider &store, MessageTimeline &timeline, EventBus &bus,
        std::shared_ptr<MarkMentionReadUseCase> markRead, std::shared_ptr<SearchMentionsUseCase> search);

    [[nodiscard]] QCoro::Task<> searchMentions(QString query, QString spaceId);
    void clearMentionSuggestions();
    [[nodiscard]] QCoro::Task<> markMentionRead(QString messageId);
    // Forgets everything without notifying.
    void clear();

    // The reference points at the live member, so copy the list to keep it past a later change.
    const QList<MentionTarget> &mentionSuggestions() const { return _mentionSuggestions; }
    bool isSearchingMentions() const { return _isSearchingMentions; }

private:
    QList<MentionTarget> completeFromMemberCache(const QList<MentionTarget> &targets) const;

    MessagesProvider &_store;
    MessageTimeline &_timeline;
    EventBus &_bus;
    std::shared_ptr<MarkMentionReadUseCase> _markRead;
    std::shared_ptr<SearchMentionsUseCase> _search;
    QList<MentionTarget> _mentionSuggestions;
    bool _isSearchingMentions = false;
    std::optional<QString> _lastMentionQuery;
};
