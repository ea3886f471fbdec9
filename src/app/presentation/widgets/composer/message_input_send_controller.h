#pragma once

#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"
#include "domain/repositories/message_repository.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

class AttachmentProvider;

// The composer's stateless send helpers: attachment payloads and the short
// wait for storage reservations.
namespace MessageInputSendController {

AttachmentEntries buildMemePayload(const QList<MemeAttachment> &memes);

// None when the edit left its attachments alone.
std::optional<AttachmentEntries> buildEditAttachmentsPayload(
    bool attachmentsChanged, const QList<FileAttachment> &files, const QList<MemeAttachment> &memes);

// Waits until the tray reserves nothing any more, at most `timeoutMs`. True
// when the reservations ended in time; false also when the tray went away.
QCoro::Task<bool> waitForReservation(AttachmentProvider *tray, qint64 timeoutMs);

} // namespace MessageInputSendController
