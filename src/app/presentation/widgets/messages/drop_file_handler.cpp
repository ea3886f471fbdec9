/*
 * Checks dropped paths one after another and adds the readable files to the attachment tray. Each
 * path passes the count limit, then a check of the file, then type and image size detection; a
 * refusal leads to a notice or a silent skip. The tray and the view may go away during any wait,
 * so both are held by QPointer and looked at again before use.
 */
#include "presentation/widgets/messages/drop_file_handler.h"

#include "core/utils/mime_type_resolver.h"
#include "core/utils/russian_plural.h"
#include "presentation/providers/attachment_provider.h"
#include "presentation/widgets/composer/attachment_file_reader.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <algorithm>

namespace {

bool dropViewShown(const QPointer<QWidget> &view)
{
    return view && view->isVisible();
}

void dropNotice(const QPointer<QWidget> &view, const QString &text)
{
    if (dropViewShown(view))
        SnackBarHost::of(view)->show(text, SnackBarKind::error);
}

} // namespace

namespace DropFileHandler {

QString limitNotice(int maximum)
{
    if (maximum <= 0)
        return QStringLiteral("Вложения отключены в этом пространстве.");
    return QStringLiteral("Максимум ")
        + russian_plural::countWith(
            maximum, QStringLiteral("вложение"), QStringLiteral("вложения"), QStringLiteral("вложений"))
        + QStringLiteral(" в одном сообщении.");
}

QString sizeNotice(qint64 sizeLimit)
{
    return QStringLiteral("Некоторые файлы превышают максимально допустимый размер (%1 МБ).")
        .arg(AttachmentFiles::megabytes(sizeLimit));
}

QString unreadableNotice(const QString &fileName)
{
    return QStringLiteral("Не удалось прочитать файл ") + fileName;
}

// Parameters are taken by value because the coroutine can outlive the call: references could
// dangle after the first co_await.
QCoro::Task<> handleFiles(QPointer<QWidget> view, QString conversationId, QStringList paths,
    std::optional<int> maxAttachments, std::optional<qint64> sizeLimit, QPointer<AttachmentProvider> tray,
    std::optional<QString> spaceId)
{
    if (!tray)
        co_return;
    // This comes before the loop, which reads the limit back from the tray.
    tray->updateMaxAttachments(maxAttachments);
    bool anyTooLarge = false;
    for (const QString &path : std::as_const(paths)) {
        if (!tray)
            co_return;
        if (const std::optional<int> maximum = tray->maxAttachments()) {
            // Room is worked out anew for each path, as the tray may change during the waits. With
            // a limit of 10 and 10 held it is 0, so one notice is shown and the remaining paths
            // are left.
            const qsizetype room = std::max<qsizetype>(0, *maximum - tray->attachments().size());
            if (room < 1) {
                dropNotice(view, limitNotice(*maximum));
                break;
            }
        }
        const QString fileName = AttachmentFiles::fileNameOf(path);
        // Only its first bytes are read here: the upload reads the rest as it goes.
        auto checking = AttachmentFiles::check(path, sizeLimit);
        const AttachmentFileRead file = co_await checking;
        if (!tray)
            co_return;
        switch (file.outcome) {
        case AttachmentFileRead::Outcome::missing:
        case AttachmentFileRead::Outcome::folder:
            continue;
        case AttachmentFileRead::Outcome::tooLarge:
            anyTooLarge = true;
            continue;
        case AttachmentFileRead::Outcome::unreadable:
            // The others still go in.
            dropNotice(view, unreadableNotice(fileName));
            continue;
        case AttachmentFileRead::Outcome::read:
            break;
        }
        const QString extension = MimeTypeResolver::extractExtension(fileName);
        // The leading bytes win over the extension: an image named notes.txt is typed by its
        // signature, and the extension counts only when no signature matches.
        const QString mimeType
            = MimeTypeResolver::detectBySignature(file.head).value_or(MimeTypeResolver::fromExtension(extension));
        auto decoding = AttachmentFiles::imageFileDimensions(path, mimeType);
        const std::optional<std::pair<int, int>> size = co_await decoding;
        if (!tray)
            co_return;
        AttachmentProvider::AddOptions options;
        if (size) {
            options.width = size->first;
            options.height = size->second;
        }
        options.sizeLimit = sizeLimit;
        options.mimeType = mimeType;
        options.spaceId = spaceId;
        tray->addAttachment(conversationId, UploadSource::fromFile(path), fileName, path, std::move(options));
    }
    // One notice covers all oversized files found, and it also appears when the loop stopped at
    // the count limit.
    if (anyTooLarge && sizeLimit)
        dropNotice(view, sizeNotice(*sizeLimit));
}

} // namespace DropFileHandler
