/*
 * Tells whether a draft holds anything, where a reply target alone counts, and copies drafts onto
 * another target.
 */
#include "domain/entities/message_draft.h"

bool MessageDraft::isEmpty() const
{
    return text.trimmed().isEmpty() && mentionDetails.isEmpty() && memeAttachments.isEmpty() && !replyToMessage;
}

MessageDraft MessageDraft::copyWith(std::optional<Message> replyTo) const
{
    MessageDraft copy = *this;
    copy.replyToMessage = std::move(replyTo);
    return copy;
}
