#pragma once

#include "domain/entities/message_draft.h"

#include <QList>
#include <QString>

#include <optional>

class DraftService;
class RichTextEditingController;

// The composer's go-between to the drafts: reads and writes the draft of a
// conversation and holds nothing itself. Without a draft service every call
// does nothing.
class MessageInputDraftController
{
public:
    explicit MessageInputDraftController(DraftService *drafts);

    // The stored draft, unless it is empty.
    std::optional<MessageDraft> restore(const QString &conversationId) const;
    // Stores what the composer holds. The reply target stays whatever the
    // conversations area stored: the composer never sets one.
    void saveTo(const QString &conversationId, const RichTextEditingController &controller,
        const QList<MentionDetail> &mentionDetails, const QList<MemeAttachment> &memeAttachments) const;
    void clear(const QString &conversationId) const;

private:
    DraftService *_drafts;
};
