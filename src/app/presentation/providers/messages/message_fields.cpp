/*
 * Undoes a refused change field by field, starting from a copy of the current message and building
 * a new one from the result.
 */
#include "presentation/providers/messages/message_fields.h"

namespace message_fields {

Message rollBack(const Message &current, const Message &before, const Message &changed, bool deletedByServer)
{
    Message::Fields f = current.fields();
    if (!deletedByServer) {
        // With "a" before and "b" as the change, a current "b" goes back to "a"; a current "c"
        // fails the comparison and stays.
        if (current.text() == changed.text())
            f.text = before.text();
        if (current.isDeleted() == changed.isDeleted())
            f.isDeleted = before.isDeleted();
        if (sameContent(current.attachments(), changed.attachments()))
            f.attachments = before.attachments();
        if (sameContent(current.memeAttachments(), changed.memeAttachments()))
            f.memeAttachments = before.memeAttachments();
        if (sameContent(current.mentionDetails(), changed.mentionDetails()))
            f.mentionDetails = before.mentionDetails();
        if (current.editedAt() == changed.editedAt())
            f.editedAt = before.editedAt();
    }
    // Outside the block above, so reactions are put back even on a deleted message.
    if (sameContent(current.reactions(), changed.reactions()))
        f.reactions = before.reactions();
    return Message(std::move(f));
}

} // namespace message_fields
