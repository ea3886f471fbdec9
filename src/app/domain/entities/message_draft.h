#pragma once

#include "domain/entities/meme_attachment.h"
#include "domain/entities/mention_detail.h"
#include "domain/entities/message.h"

#include <QList>
#include <QString>

#include <optional>

// What a conversation's composer left behind: its markdown, the mentions in
// it, the GIFs and stickers not yet sent and the message being answered.
struct MessageDraft
{
    QString text {};
    QList<MentionDetail> mentionDetails {};
    QList<MemeAttachment> memeAttachments {};
    std::optional<Message> replyToMessage {};

    // Whitespace alone is no draft.
    bool isEmpty() const;
    // The same draft answering `replyTo` instead (none drops the target).
    MessageDraft copyWith(std::optional<Message> replyTo) const;
};
