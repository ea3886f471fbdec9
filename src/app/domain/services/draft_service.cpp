/*
 * Keeps the drafts in one hash keyed by conversation id. Writes go through saveDraft, which
 * removes the entry for an empty draft, so a found entry has content.
 */
#include "domain/services/draft_service.h"

#include "core/session/session_scope.h"

std::optional<MessageDraft> DraftService::getDraft(const QString &conversationId) const
{
    const auto found = _drafts.constFind(conversationId);
    if (found == _drafts.constEnd())
        return std::nullopt;
    return *found;
}

void DraftService::saveDraft(const QString &conversationId, const MessageDraft &draft)
{
    if (draft.isEmpty())
        _drafts.remove(conversationId);
    else
        _drafts.insert(conversationId, draft);
}

void DraftService::clearDraft(const QString &conversationId)
{
    _drafts.remove(conversationId);
}

void DraftService::updateReplyContext(const QString &conversationId, const std::optional<Message> &replyTo)
{
    const std::optional<MessageDraft> stored = getDraft(conversationId);
    if (!stored && !replyTo)
        return;
    // A conversation without a draft starts from a blank one. If the copy ends up empty, saveDraft
    // removes the entry instead of storing it.
    saveDraft(conversationId, stored.value_or(MessageDraft {}).copyWith(replyTo));
}

void DraftService::clear()
{
    _drafts.clear();
}

void DraftService::enrolIn(SessionScope &scope)
{
    _sessionEnrolment = scope.enrol(SessionScope::Stage::drafts, QStringLiteral("DraftService"), [this] { clear(); });
}
