/*
 * Carries the composer's content to and from the draft service, keyed by conversation. Saving is a
 * read followed by a write, since the new draft is built from scratch and must take over the
 * stored reply target.
 */
#include "presentation/widgets/composer/message_input_draft_controller.h"

#include "domain/services/draft_service.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

MessageInputDraftController::MessageInputDraftController(DraftService *drafts)
    : _drafts(drafts)
{
}

std::optional<MessageDraft> MessageInputDraftController::restore(const QString &conversationId) const
{
    if (!_drafts)
        return std::nullopt;
    std::optional<MessageDraft> draft = _drafts->getDraft(conversationId);
    // An empty stored draft counts as none, so a caller only has to test the optional.
    if (draft && draft->isEmpty())
        return std::nullopt;
    return draft;
}

void MessageInputDraftController::saveTo(const QString &conversationId, const RichTextEditingController &controller,
    const QList<MentionDetail> &mentionDetails, const QList<MemeAttachment> &memeAttachments) const
{
    if (!_drafts)
        return;
    const std::optional<MessageDraft> stored = _drafts->getDraft(conversationId);
    MessageDraft draft;
    // Trimming turns a text of nothing but whitespace into an empty one.
    draft.text = controller.toMarkdown().trimmed();
    draft.mentionDetails = mentionDetails;
    draft.memeAttachments = memeAttachments;
    // Without this copy each save would drop the reply target.
    draft.replyToMessage = stored ? stored->replyToMessage : std::nullopt;
    _drafts->saveDraft(conversationId, draft);
}

void MessageInputDraftController::clear(const QString &conversationId) const
{
    if (_drafts)
        _drafts->clearDraft(conversationId);
}
