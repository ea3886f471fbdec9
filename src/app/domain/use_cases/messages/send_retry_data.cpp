/*
 * Packs a failed send's attachments and retry flag into a message's system data and reads them
 * back under the same two keys.
 */
#include "domain/use_cases/messages/send_retry_data.h"

#include <QJsonArray>

namespace send_retry {

std::optional<QJsonObject> systemData(const std::optional<AttachmentEntries> &attachments, bool retryDisabled)
{
    QJsonObject retry;
    if (attachments && !attachments->isEmpty()) {
        QJsonArray entries;
        for (const QJsonObject &entry : *attachments)
            entries.append(entry);
        retry.insert(kAttachmentsKey, entries);
    }
    if (retryDisabled)
        retry.insert(kDisabledKey, true);
    // Without entries and with the retry allowed, nothing was written, so the result is none and
    // not an empty object.
    if (retry.isEmpty())
        return std::nullopt;
    return retry;
}

std::optional<AttachmentEntries> attachmentsOf(const Message &message)
{
    if (!message.systemData())
        return std::nullopt;
    const QJsonValue stored = message.systemData()->value(kAttachmentsKey);
    if (!stored.isArray())
        return std::nullopt;
    // An array without objects still gives a list, an empty one; none means there was no stored
    // array.
    AttachmentEntries list;
    for (const QJsonValue &entry : stored.toArray()) {
        if (entry.isObject())
            list.append(entry.toObject());
    }
    return list;
}

bool isDisabled(const Message &message)
{
    return message.systemData() && message.systemData()->value(kDisabledKey).toBool(false);
}

} // namespace send_retry
