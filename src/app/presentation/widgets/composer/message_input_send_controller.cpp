/*
 * Builds attachment entries from the composer's files and memes, and suspends a send until the
 * attachment tray has no reservation pending.
 */
#include "presentation/widgets/composer/message_input_send_controller.h"

#include "core/events/state_wait.h"
#include "domain/use_cases/messages/attachment_entries.h"
#include "presentation/providers/attachment_provider.h"

#include <QPointer>

namespace MessageInputSendController {

AttachmentEntries buildMemePayload(const QList<MemeAttachment> &memes)
{
    return memeAttachmentEntries(memes);
}

// None and an empty list differ: a changed edit with no files or memes left returns an empty list.
// Files come before memes.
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

QCoro::Task<bool> waitForReservation(AttachmentProvider *tray, qint64 timeoutMs)
{
    // The tray may be destroyed while the coroutine is suspended; the guarded pointer then turns
    // null and the condition reads false.
    QPointer<AttachmentProvider> guarded(tray);
    auto reserved = StateWait::until(
        tray, &AttachmentProvider::changed, [guarded] { return guarded && !guarded->hasReserving(); }, timeoutMs);
    const bool ended = co_await std::move(reserved);
    co_return ended;
}

} // namespace MessageInputSendController
