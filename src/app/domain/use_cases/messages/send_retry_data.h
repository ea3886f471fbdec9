#pragma once

#include "domain/entities/message.h"
#include "domain/repositories/message_repository.h"

#include <QString>

#include <optional>

// What a failed own message keeps in its system data for a retry: the
// attachment entries its send was given, and whether the retry is disabled
// (the recipient deleted the account).
namespace send_retry {

inline const QString kAttachmentsKey = QStringLiteral("_retryAttachments");
inline const QString kDisabledKey = QStringLiteral("_retryDisabled");

// The system data that keeps them; none when there is nothing to keep.
std::optional<QJsonObject> systemData(const std::optional<AttachmentEntries> &attachments, bool retryDisabled);
// The kept entries: the object entries of "_retryAttachments" when that is a
// list, else none.
std::optional<AttachmentEntries> attachmentsOf(const Message &message);
bool isDisabled(const Message &message);

} // namespace send_retry
