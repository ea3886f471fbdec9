#pragma once

#include "core/session/session_scope.h"
#include "domain/entities/message.h"

#include <QHash>
#include <QString>

#include <optional>

// What a conversation's composer left behind: its text and the message it
// was replying to.
struct MessageDraft
{
    QString text;
    std::optional<Message> replyTo;

    bool isEmpty() const { return text.isEmpty() && !replyTo; }
};

// Per-conversation drafts kept in memory only.
class DraftService
{
public:
    QString draft(const QString &conversationId) const { return _drafts.value(conversationId).text; }
    std::optional<MessageDraft> messageDraft(const QString &conversationId) const
    {
        const auto found = _drafts.constFind(conversationId);
        if (found == _drafts.constEnd())
            return std::nullopt;
        return *found;
    }
    // Keeps the draft's reply target.
    void setDraft(const QString &conversationId, const QString &text)
    {
        MessageDraft draft = _drafts.value(conversationId);
        draft.text = text;
        store(conversationId, draft);
    }
    // A conversation without a draft gets one only for a real target.
    void updateReplyContext(const QString &conversationId, const std::optional<Message> &replyTo)
    {
        const auto found = _drafts.constFind(conversationId);
        if (found == _drafts.constEnd() && !replyTo)
            return;
        MessageDraft draft = found == _drafts.constEnd() ? MessageDraft {} : *found;
        draft.replyTo = replyTo;
        _drafts.insert(conversationId, draft);
    }
    int count() const { return static_cast<int>(_drafts.size()); }
    void clear() { _drafts.clear(); }
    // Makes sign-out forget every draft.
    void enrolIn(SessionScope &scope)
    {
        _sessionEnrolment
            = scope.enrol(SessionScope::Stage::drafts, QStringLiteral("DraftService"), [this] { clear(); });
    }

private:
    void store(const QString &conversationId, const MessageDraft &draft)
    {
        if (draft.isEmpty())
            _drafts.remove(conversationId);
        else
            _drafts.insert(conversationId, draft);
    }

    QHash<QString, MessageDraft> _drafts;
    EventSubscription _sessionEnrolment;
};
