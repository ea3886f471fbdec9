#pragma once

#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"
#include "domain/repositories/message_repository.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <optional>

// The composer's stateless send helpers: attachment payloads and the short
// wait for storage reservations.
namespace MessageInputSendController {

AttachmentEntries buildMemePayload(const QList<MemeAttachment> &memes);

// None when the edit left its attachments alone.
std::optional<AttachmentEntries> buildEditAttachmentsPayload(
    bool attachmentsChanged, const QList<FileAttachment> &files, const QList<MemeAttachment> &memes);

// Checks every 100 ms, at most `timeoutMs / 100` times, until `hasReserving`
// answers false. True when the reservations ended in time.
QCoro::Task<bool> waitForReservation(std::function<bool()> hasReserving, int timeoutMs);

} // namespace MessageInputSendController
