#pragma once

#include "core/events/event_bus.h"
#include "domain/entities/message_draft.h"

#include <QHash>
#include <QString>

#include <optional>

class SessionScope;

// Per-conversation drafts (threads included), kept in memory only. An empty
// draft is never stored.
class DraftService
{
public:
    std::optional<MessageDraft> getDraft(const QString &conversationId) const;
    // Replaces the stored draft; an empty one removes it instead.
    void saveDraft(const QString &conversationId, const MessageDraft &draft);
    void clearDraft(const QString &conversationId);
    // Swaps the reply target and keeps the rest. A conversation without a
    // draft gets one only for a real target; dropping the target of a draft
    // that held nothing else removes it.
    void updateReplyContext(const QString &conversationId, const std::optional<Message> &replyTo);
    void clear();
    int count() const { return static_cast<int>(_drafts.size()); }

    // Makes sign-out forget every draft.
    void enrolIn(SessionScope &scope);

private:
    QHash<QString, MessageDraft> _drafts;
    EventSubscription _sessionEnrolment;
};
