#include "presentation/widgets/composer/message_input_send_controller.h"

#include "core/time/clock.h"
#include "domain/use_cases/messages/attachment_entries.h"

namespace MessageInputSendController {

AttachmentEntries buildMemePayload(const QList<MemeAttachment> &memes)
{
    return memeAttachmentEntries(memes);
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
