#pragma once

#include "domain/entities/meme_attachment.h"
#include "domain/repositories/message_repository.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

// One attachment entry of a send as its keys and values, in the order written.
using AttachmentEntryKeys = QList<std::pair<QString, QJsonValue>>;

// The entries a send or an edit carries, built here so that no screen writes
// request objects.
AttachmentEntries attachmentEntriesFrom(const QList<AttachmentEntryKeys> &entries);
// One entry per catalogue GIF or sticker: "type" "meme" and the item's fields.
AttachmentEntries memeAttachmentEntries(const QList<MemeAttachment> &memes);
