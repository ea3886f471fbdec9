#include "presentation/widgets/composer/message_input_send_controller.h"

#include "core/time/clock.h"

#include <QJsonObject>

namespace MessageInputSendController {

AttachmentEntries buildMemePayload(const QList<MemeAttachment> &memes)
{
    AttachmentEntries entries;
    entries.reserve(memes.size());
    for (const MemeAttachment &meme : memes) {
        QJsonObject entry;
        entry.insert(QStringLiteral("type"), QStringLiteral("meme"));
        entry.insert(QStringLiteral("item_id"), meme.itemId());
        entry.insert(QStringLiteral("content_type"), meme_content_type::name(meme.contentType()));
        entry.insert(QStringLiteral("provider"), meme.provider());
        entry.insert(QStringLiteral("title"), meme.title());
        entry.insert(QStringLiteral("original_url"), meme.originalUrl());
        entry.insert(QStringLiteral("thumbnail_url"), meme.thumbnailUrl());
        entry.insert(QStringLiteral("width"), meme.width());
        entry.insert(QStringLiteral("height"), meme.height());
        entry.insert(QStringLiteral("mime_type"), meme.mimeType());
        entries.append(entry);
    }
    return entries;
}

std::optional<AttachmentEntries> buildEditAttachmentsPayload(
    bool attachmentsChanged, const QList<FileAttachment> &files, const QList<MemeAttachment> &memes)
{
    if (!attachmentsChanged)
        return std::nullopt;
    AttachmentEntries entries;
    entries.reserve(files.size() + memes.size());
    for (const FileAttachment &file : files)
        entries.append(file.toJson());
    for (const MemeAttachment &meme : memes)
        entries.append(meme.toJson());
    return entries;
}

QCoro::Task<bool> waitForReservation(std::function<bool()> hasReserving, int timeoutMs)
{
    const int checks = timeoutMs / 100;
    for (int check = 0; check < checks; ++check) {
        if (!hasReserving())
            co_return true;
        auto pause = delay(100);
        co_await pause;
    }
    co_return !hasReserving();
}

} // namespace MessageInputSendController
