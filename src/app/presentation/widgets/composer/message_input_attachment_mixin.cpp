/*
 * Puts picked files, gallery items, camera photos and pasted images into the attachment tray, and
 * edits or retries entries already there. The adding actions first refresh the tray's maximum from
 * the current space and stop if no place is left, then obtain the content, compare its size with
 * the space's ceiling, find the MIME type and image dimensions, and hand the result to the tray.
 * They are coroutines, so the composer or the tray may disappear during an await: weak pointers
 * and visibility are tested again before either is used. Content travels either as bytes in memory
 * or as a path to upload from, and a retry depends on the entry having a path.
 */
#include "presentation/widgets/composer/message_input_attachment_mixin.h"

#include "core/time/clock.h"
#include "core/utils/mime_type_resolver.h"
#include "presentation/navigation/media_navigator.h"
#include "presentation/providers/attachment_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/widgets/composer/attachment_file_reader.h"
#include "presentation/widgets/messages/drop_file_handler.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>

namespace {

// Gives the number alone; the notices append the unit themselves.
QString attachmentActionsMb(qint64 bytes)
{
    return QString::number(AttachmentFiles::megabytes(bytes));
}

// The result also decides whether a paste is accepted: a type outside these four gives nullopt,
// and the paste handler then adds nothing.
std::optional<QString> attachmentActionsPasteExtension(const QString &mimeType)
{
    if (mimeType == QLatin1String("image/png"))
        return QStringLiteral("png");
    if (mimeType == QLatin1String("image/jpeg"))
        return QStringLiteral("jpg");
    if (mimeType == QLatin1String("image/gif"))
        return QStringLiteral("gif");
    if (mimeType == QLatin1String("image/webp"))
        return QStringLiteral("webp");
    return std::nullopt;
}

// A copy only this user can read, removed with the attachment, under a name
// nobody else can guess or take over.
std::unique_ptr<QTemporaryFile> attachmentActionsPrivateCopy(const QByteArray &bytes, const QString &extension)
{
    // Qt replaces the six X characters with a unique part and leaves what follows them, so the
    // name still ends with the extension.
    auto file = std::make_unique<QTemporaryFile>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("quorvelin-attachment-XXXXXX.") + extension));
    if (!file->open())
        return nullptr;
    // Permissions are narrowed before the write, while the file is still empty, so the content is
    // not exposed in between.
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A write may only fill the buffer, so the flush is tested too: a full disk can show up there.
    // On failure the unique_ptr destroys the QTemporaryFile, which also removes the partial file.
    if (file->write(bytes) != bytes.size() || !file->flush())
        return nullptr;
    // Closing releases the handle but keeps the file on disk; removal happens when the object is
    // destroyed. Whoever holds the returned pointer therefore decides how long the path stays
    // valid.
    file->close();
    return file;
}

// What every addition hands the tray besides the bytes, name and path.
AttachmentProvider::AddOptions attachmentActionsAddOptions(const std::optional<std::pair<int, int>> &dimensions,
    const AttachmentSpaceLimits &limits, const QString &mimeType, const std::optional<QString> &spaceId)
{
    // ownedFile is left unset here; the photo and paste handlers fill it in when they made a
    // private copy.
    AttachmentProvider::AddOptions options;
    // Without known dimensions, as when decoding gives none, width and height keep their defaults
    // and the file is still added.
    if (dimensions) {
        options.width = dimensions->first;
        options.height = dimensions->second;
    }
    options.sizeLimit = limits.chatFileMaxSize;
    options.mimeType = mimeType;
    options.spaceId = spaceId;
    return options;
}

} // namespace

// The view becomes the QObject parent and deletes this object with itself, which is why the
// coroutines below guard themselves with a QPointer. A null platform is replaced by the system
// one, so _platform is used without a null test.
MessageInputAttachmentMixin::MessageInputAttachmentMixin(
    QWidget *view, Host host, std::shared_ptr<AttachmentPickerPlatform> platform)
    : QObject(view)
    , _view(view)
    , _host(std::move(host))
    , _platform(platform ? std::move(platform) : AttachmentPickerPlatform::system())
{
}

bool MessageInputAttachmentMixin::isOnScreen() const
{
    // isVisible() is also false when a parent widget is hidden, so an action whose pane was hidden
    // during an await stops as if the view were gone.
    return _view && _view->isVisible();
}

void MessageInputAttachmentMixin::showNotice(const QString &text)
{
    // Off screen the text is dropped, not queued. Handlers can call this without testing
    // visibility first.
    if (isOnScreen())
        SnackBarHost::of(_view)->show(text, SnackBarKind::error);
}

void MessageInputAttachmentMixin::showMaxAttachmentsError(int maximum)
{
    showNotice(DropFileHandler::limitNotice(maximum));
}

// Handlers call this again after a dialog closes, because the current space may have changed while
// it was open.
std::optional<QString> MessageInputAttachmentMixin::resolveCurrentSpaceId() const
{
    if (!_host.conversations)
        return std::nullopt;
    return _host.conversations->currentSpaceId();
}

AttachmentSpaceLimits MessageInputAttachmentMixin::resolveCurrentSpaceLimits(
    const std::optional<QString> &spaceId) const
{
    return AttachmentSpaceLimits::of(_host.spaces, spaceId);
}

std::optional<int> MessageInputAttachmentMixin::placesLeft(const AttachmentProvider &tray)
{
    // nullopt means no maximum is set, which differs from 0, meaning full.
    if (!tray.maxAttachments())
        return std::nullopt;
    // The maximum can drop below what is already attached, for example when the space changes: a
    // maximum of 5 with 7 entries gives -2, clamped to 0, so the tests for 0 still catch it.
    return std::max(0, *tray.maxAttachments() - static_cast<int>(tray.attachments().size()));
}

bool MessageInputAttachmentMixin::isAttachmentLimitReached(const AttachmentProvider &tray)
{
    const std::optional<int> left = placesLeft(tray);
    return left && *left == 0;
}

// Not a pure test: it updates the tray's maximum first, so the answer follows the current space
// and not the one the tray last knew, and it shows the notice itself when the tray is full.
// Callers just stop on false.
bool MessageInputAttachmentMixin::passLimitCheck(AttachmentProvider &tray)
{
    const AttachmentSpaceLimits limits = resolveCurrentSpaceLimits(resolveCurrentSpaceId());
    tray.updateMaxAttachments(limits.chatAttachmentMaxCount);
    if (!isAttachmentLimitReached(tray))
        return true;
    showMaxAttachmentsError(tray.maxAttachments().value_or(0));
    return false;
}

// Refreshes the maximum without testing it, so a tray that is now over the limit causes no notice
// here.
void MessageInputAttachmentMixin::syncAttachmentLimitFromCurrentSpace()
{
    AttachmentProvider *tray = _host.tray ? _host.tray() : nullptr;
    if (!tray)
        return;
    tray->updateMaxAttachments(resolveCurrentSpaceLimits(resolveCurrentSpaceId()).chatAttachmentMaxCount);
}

// The first failed entry in tray order that has a text wins; failed entries with a missing or
// empty error are passed over, and the general text is used if none has one.
QString MessageInputAttachmentMixin::failedAttachmentMessage(const AttachmentProvider &tray)
{
    for (const PendingAttachment &attachment : tray.attachments()) {
        if (attachment.status == AttachmentUploadStatus::failed && attachment.error && !attachment.error->isEmpty())
            return *attachment.error;
    }
    return kGeneralFailureText;
}

QCoro::Task<> MessageInputAttachmentMixin::handlePickFiles()
{
    QPointer<MessageInputAttachmentMixin> self(this);
    QPointer<AttachmentProvider> tray = _host.tray ? _host.tray() : nullptr;
    if (!tray || !passLimitCheck(*tray))
        co_return;
    std::optional<QList<AttachmentPickerPlatform::PickedFile>> picked;
    // This copy keeps the platform alive while its dialog is open, even if the mixin is destroyed
    // meanwhile. The keyboard state can then still be synchronised afterwards.
    std::shared_ptr<AttachmentPickerPlatform> platform = _platform;
    try {
        auto picking = platform->pickFiles(_view);
        picked = co_await picking;
    } catch (...) {
        if (self) {
            showNotice(QStringLiteral("Не удалось открыть выбор файла"));
            platform->syncKeyboardState();
        }
        co_return;
    }
    platform->syncKeyboardState();
    // The order matters: isOnScreen() reads members, so self has to be tested before it.
    if (!self || !picked || !isOnScreen() || !tray)
        co_return;
    // Space, limits and conversation are read once the dialog has closed and then stay fixed for
    // the whole batch, even if they change during the awaits in the loop.
    const std::optional<QString> spaceId = resolveCurrentSpaceId();
    const AttachmentSpaceLimits limits = resolveCurrentSpaceLimits(spaceId);
    const qint64 ceiling = limits.sizeCeiling();
    const QString conversationId = _host.conversationId();
    for (const AttachmentPickerPlatform::PickedFile &file : std::as_const(*picked)) {
        // Counted anew on each pass, since additions use up places and others may happen during
        // the awaits. With 2 places left and 5 usable files picked, the first two go in and the
        // loop stops at the third. Skipped files use no place.
        const std::optional<int> left = placesLeft(*tray);
        if (left && *left == 0)
            break;
        if (!file.path || file.path->isEmpty())
            continue;
        // A file of exactly the ceiling passes. An oversized one gets a notice with its name and
        // the loop goes on.
        if (file.size > ceiling) {
            showNotice(QStringLiteral("Файл ") + file.name + QStringLiteral(" слишком велик. Максимальный размер: ")
                + attachmentActionsMb(ceiling) + QStringLiteral(" МБ"));
            continue;
        }
        // The file is uploaded from its path: here it is only checked.
        auto checking = AttachmentFiles::check(*file.path, std::nullopt);
        const AttachmentFileRead content = co_await checking;
        // Repeated after each await in the loop: the composer or tray can vanish between two
        // files, and the files not yet added are then dropped.
        if (!self || !tray || !isOnScreen())
            co_return;
        if (content.outcome != AttachmentFileRead::Outcome::read) {
            // The others still go in.
            showNotice(DropFileHandler::unreadableNotice(file.name));
            continue;
        }
        // The picker's extension is preferred and lowercased, so "JPG" becomes "jpg"; the file
        // name is searched only when the picker gave none.
        const QString extension
            = file.extension.isEmpty() ? MimeTypeResolver::extractExtension(file.name) : file.extension.toLower();
        // The type rests on the extension alone here, whereas the photo handlers also pass the
        // first bytes to the resolver.
        const QString mimeType = MimeTypeResolver::fromExtension(extension);
        auto decoding = AttachmentFiles::imageFileDimensions(*file.path, mimeType);
        const std::optional<std::pair<int, int>> size = co_await decoding;
        if (!self || !tray || !isOnScreen())
            co_return;
        AttachmentProvider::AddOptions options = attachmentActionsAddOptions(size, limits, mimeType, spaceId);
        tray->addAttachment(
            conversationId, UploadSource::fromFile(*file.path), file.name, file.path, std::move(options));
    }
}

QCoro::Task<> MessageInputAttachmentMixin::handlePickPhotos()
{
    QPointer<MessageInputAttachmentMixin> self(this);
    QPointer<AttachmentProvider> tray = _host.tray ? _host.tray() : nullptr;
    if (!tray || !passLimitCheck(*tray))
        co_return;
    std::shared_ptr<AttachmentPickerPlatform> platform = _platform;
    // The dialog's own bound is only a hint: the loop below adds no more than the places left.
    const std::optional<int> bound = placesLeft(*tray);
    std::optional<QList<AttachmentPickerPlatform::PickedMedia>> picked;
    // A co_await is not allowed inside a catch block, so the first failure is only recorded here
    // and the second attempt is made after the handler.
    bool pickedOk = false;
    try {
        auto picking = platform->pickMedia(_view, bound, false);
        picked = co_await picking;
        pickedOk = true;
    } catch (...) {
    }
    // Only an exception leads to the second attempt, made with the last argument true. An empty
    // result counts as success, so the user is not shown another dialog after it. If both attempts
    // throw, the action ends with no notice.
    if (!pickedOk) {
        // The second attempt reads _view, a member, so the mixin must still exist.
        if (!self)
            co_return;
        try {
            auto picking = platform->pickMedia(_view, bound, true);
            picked = co_await picking;
            pickedOk = true;
        } catch (...) {
        }
    }
    platform->syncKeyboardState();
    if (!pickedOk || !self || !picked || !isOnScreen() || !tray)
        co_return;
    const std::optional<QString> spaceId = resolveCurrentSpaceId();
    const AttachmentSpaceLimits limits = resolveCurrentSpaceLimits(spaceId);
    const qint64 ceiling = limits.sizeCeiling();
    const QString conversationId = _host.conversationId();
    int refused = 0;
    for (const AttachmentPickerPlatform::PickedMedia &item : std::as_const(*picked)) {
        const std::optional<int> left = placesLeft(*tray);
        if (left && *left == 0)
            break;
        // The picker's size wins over the one on disk. QFileInfo gives 0 for a missing file, which
        // passes the size test and is left to the readability check below.
        const qint64 size = item.size.value_or(QFileInfo(item.path).size());
        if (size > ceiling) {
            // Oversized items are only counted, so a large selection leads to one notice after the
            // loop instead of one per item.
            ++refused;
            continue;
        }
        // Bytes the picker holds stay in memory; a file is uploaded from its path.
        UploadSource source;
        // Holds what the type is resolved from: the whole content for bytes in memory, otherwise
        // the part of the file returned by the check.
        QByteArray head;
        if (item.bytes) {
            source = UploadSource(*item.bytes);
            head = *item.bytes;
        } else {
            auto checking = AttachmentFiles::check(item.path, std::nullopt);
            const AttachmentFileRead content = co_await checking;
            if (!self || !tray || !isOnScreen())
                co_return;
            if (content.outcome != AttachmentFileRead::Outcome::read) {
                showNotice(DropFileHandler::unreadableNotice(AttachmentFiles::fileNameOf(item.path)));
                continue;
            }
            source = UploadSource::fromFile(item.path);
            head = content.head;
        }
        const QString mimeType = MimeTypeResolver::resolvePickedMediaMimeType(item.path, item.type, head);
        // The source decides where dimensions are read from, so this has to come before the source
        // is moved into the tray.
        auto decoding = source.isFile() ? AttachmentFiles::imageFileDimensions(item.path, mimeType)
                                        : AttachmentFiles::imageDimensions(source.bytes(), mimeType);
        const std::optional<std::pair<int, int>> dimensions = co_await decoding;
        if (!self || !tray || !isOnScreen())
            co_return;
        AttachmentProvider::AddOptions options = attachmentActionsAddOptions(dimensions, limits, mimeType, spaceId);
        tray->addAttachment(
            conversationId, std::move(source), AttachmentFiles::fileNameOf(item.path), item.path, std::move(options));
    }
    if (refused > 0)
        showNotice(QStringLiteral("Некоторые файлы превышают максимально допустимый размер (")
            + attachmentActionsMb(ceiling) + QStringLiteral(" МБ)."));
}

QCoro::Task<> MessageInputAttachmentMixin::handleTakePhoto()
{
    QPointer<MessageInputAttachmentMixin> self(this);
    QPointer<AttachmentProvider> tray = _host.tray ? _host.tray() : nullptr;
    if (!tray || !passLimitCheck(*tray))
        co_return;
    std::shared_ptr<AttachmentPickerPlatform> platform = _platform;
    std::optional<AttachmentPickerPlatform::PickedMedia> photo;
    try {
        auto taking = platform->takePhoto(_view);
        photo = co_await taking;
    } catch (...) {
        platform->syncKeyboardState();
        co_return;
    }
    platform->syncKeyboardState();
    if (!self || !photo || !isOnScreen() || !tray)
        co_return;
    const std::optional<QString> spaceId = resolveCurrentSpaceId();
    const AttachmentSpaceLimits limits = resolveCurrentSpaceLimits(spaceId);
    const qint64 ceiling = limits.sizeCeiling();
    // Taken together with photo->bytes this gives three cases. Bytes with a file upload from
    // memory and keep the camera's path; bytes without a file get a private copy; a file without
    // bytes uploads from its path.
    const bool onDisk = QFileInfo(photo->path).isFile();
    const qint64 size = photo->bytes ? photo->bytes->size() : QFileInfo(photo->path).size();
    if (size > ceiling) {
        showNotice(QStringLiteral("Файл превышает максимально допустимый размер (") + attachmentActionsMb(ceiling)
            + QStringLiteral(" МБ)."));
        co_return;
    }
    // A photo the camera hands over in memory stays there; one on disk is
    // uploaded from its path.
    UploadSource source;
    QByteArray head;
    if (photo->bytes) {
        source = UploadSource(*photo->bytes);
        head = *photo->bytes;
    } else {
        auto checking = AttachmentFiles::check(photo->path, std::nullopt);
        const AttachmentFileRead content = co_await checking;
        if (!self || !tray || !isOnScreen() || content.outcome != AttachmentFileRead::Outcome::read)
            co_return;
        source = UploadSource::fromFile(photo->path);
        head = content.head;
    }
    const std::optional<QString> mimeType
        = MimeTypeResolver::resolvePickedImageMimeType(photo->path, photo->type, head);
    // With no image type resolved the photo is not added; the gallery handler has no such exit, as
    // its resolver always returns a type.
    if (!mimeType)
        co_return;
    auto decoding = source.isFile() ? AttachmentFiles::imageFileDimensions(photo->path, *mimeType)
                                    : AttachmentFiles::imageDimensions(source.bytes(), *mimeType);
    const std::optional<std::pair<int, int>> dimensions = co_await decoding;
    if (!self || !tray || !isOnScreen())
        co_return;
    AttachmentProvider::AddOptions options = attachmentActionsAddOptions(dimensions, limits, *mimeType, spaceId);
    QString path = photo->path;
    if (!onDisk) {
        // A photo held only in memory gets a private file, so a retry can read it.
        options.ownedFile
            = attachmentActionsPrivateCopy(source.bytes(), MimeTypeResolver::extractExtension(photo->path));
        // Without the copy the entry would have a path that leads nowhere, so a photo that cannot
        // be saved is not added.
        if (!options.ownedFile)
            co_return;
        // Read out before options is moved in the call below. The entry keeps the camera's file
        // name for display, while its path points to the private copy.
        path = options.ownedFile->fileName();
    }
    tray->addAttachment(
        _host.conversationId(), std::move(source), AttachmentFiles::fileNameOf(photo->path), path, std::move(options));
}

QCoro::Task<> MessageInputAttachmentMixin::handlePasteFromClipboard()
{
    // An image cannot be pasted while a message is being edited. A host without this callback
    // counts as not editing.
    if (_host.isEditing && _host.isEditing())
        co_return;
    // The clipboard is read before the limit check, because that check can show a notice: a paste
    // without an image must not complain about a full tray.
    const QByteArray data = _platform->clipboardImage();
    if (data.isEmpty() || !isOnScreen())
        co_return;
    QPointer<MessageInputAttachmentMixin> self(this);
    QPointer<AttachmentProvider> tray = _host.tray ? _host.tray() : nullptr;
    if (!tray || !passLimitCheck(*tray) || !isOnScreen())
        co_return;
    const std::optional<QString> spaceId = resolveCurrentSpaceId();
    const AttachmentSpaceLimits limits = resolveCurrentSpaceLimits(spaceId);
    const qint64 ceiling = limits.sizeCeiling();
    if (data.size() > ceiling) {
        showNotice(QStringLiteral("Изображение превышает максимально допустимый размер (")
            + attachmentActionsMb(ceiling) + QStringLiteral(" МБ)."));
        co_return;
    }
    // The type comes from the leading bytes, since clipboard data arrives here with no name or
    // extension to go by.
    const std::optional<QString> mimeType = MimeTypeResolver::detectBySignature(data);
    const std::optional<QString> extension
        = mimeType ? attachmentActionsPasteExtension(*mimeType) : std::optional<QString>();
    if (!extension)
        co_return;
    // The name is built from the clock in milliseconds: a PNG pasted at 1000 ms becomes
    // "paste_1000.png".
    const QString name
        = QStringLiteral("paste_%1.%2").arg(QString::number(Clock::of(this).now().toMSecsSinceEpoch()), *extension);
    // The upload uses the bytes in memory; the copy gives the entry the path a retry requires. If
    // the handler stops after the await below, the local pointer goes away and the file with it.
    std::unique_ptr<QTemporaryFile> file = attachmentActionsPrivateCopy(data, *extension);
    if (!file || !isOnScreen())
        co_return;
    auto decoding = AttachmentFiles::imageDimensions(data, *mimeType);
    const std::optional<std::pair<int, int>> dimensions = co_await decoding;
    if (!self || !tray || !isOnScreen())
        co_return;
    AttachmentProvider::AddOptions options = attachmentActionsAddOptions(dimensions, limits, *mimeType, spaceId);
    // The path must be taken first, as file is null after the move on the next line.
    const QString path = file->fileName();
    options.ownedFile = std::move(file);
    tray->addAttachment(_host.conversationId(), data, name, path, std::move(options));
}

// Looks in memory first and then reads the path. A missing tray, entry or path and a failed read
// all give nullopt, so the caller cannot tell them apart. No member is used after the await, so no
// self guard is needed here, but callers must test their own. localId is passed by value to stay
// valid across the await.
QCoro::Task<std::optional<QByteArray>> MessageInputAttachmentMixin::currentContent(QString localId)
{
    AttachmentProvider *tray = _host.tray ? _host.tray() : nullptr;
    const std::optional<PendingAttachment> attachment = tray ? tray->attachment(localId) : std::nullopt;
    if (!attachment)
        co_return std::nullopt;
    if (attachment->bytes)
        co_return attachment->bytes;
    if (!attachment->path || attachment->path->isEmpty())
        co_return std::nullopt;
    auto reading = AttachmentFiles::read(*attachment->path, std::nullopt);
    // Not const, so that the bytes can be moved out below instead of copied.
    AttachmentFileRead content = co_await reading;
    if (content.outcome != AttachmentFileRead::Outcome::read)
        co_return std::nullopt;
    co_return std::move(content.bytes);
}

// Follows the same order as currentContent, but a file is only checked and then referred to by
// path, so a retry does not load a large file into memory.
QCoro::Task<std::optional<UploadSource>> MessageInputAttachmentMixin::currentSource(QString localId)
{
    AttachmentProvider *tray = _host.tray ? _host.tray() : nullptr;
    const std::optional<PendingAttachment> attachment = tray ? tray->attachment(localId) : std::nullopt;
    if (!attachment)
        co_return std::nullopt;
    if (attachment->bytes)
        co_return UploadSource(*attachment->bytes);
    if (!attachment->path || attachment->path->isEmpty())
        co_return std::nullopt;
    const QString path = *attachment->path;
    auto checking = AttachmentFiles::check(path, std::nullopt);
    const AttachmentFileRead content = co_await checking;
    if (content.outcome != AttachmentFileRead::Outcome::read)
        co_return std::nullopt;
    co_return UploadSource::fromFile(path);
}

QCoro::Task<> MessageInputAttachmentMixin::handleEditImageAttachment(QString localId)
{
    QPointer<MessageInputAttachmentMixin> self(this);
    QPointer<AttachmentProvider> tray = _host.tray ? _host.tray() : nullptr;
    // A copy made before the awaits: the name and type given to the editor come from it even if
    // the tray's entry changes meanwhile.
    const std::optional<PendingAttachment> attachment = tray ? tray->attachment(localId) : std::nullopt;
    // Kept here: the editor may outlive the composer.
    const std::shared_ptr<MediaNavigator> media = _host.media;
    if (!attachment || !attachment->isImage() || !media)
        co_return;
    auto loading = currentContent(localId);
    const std::optional<QByteArray> content = co_await loading;
    if (!self || !isOnScreen())
        co_return;
    if (!content) {
        showNotice(QStringLiteral("Файл для редактирования не найден"));
        co_return;
    }
    auto editing = media->editImage(_view, *content, attachment->fileName, attachment->mimeType);
    const std::optional<ImageEditorResult> result = co_await editing;
    // No result from the editor leaves the entry as it was.
    if (!self || !result || !isOnScreen() || !tray)
        co_return;
    // Read after the editor has closed, since it may have been open for long and the space may
    // have changed.
    const std::optional<QString> spaceId = resolveCurrentSpaceId();
    const AttachmentSpaceLimits limits = resolveCurrentSpaceLimits(spaceId);
    auto decoding = AttachmentFiles::imageDimensions(result->bytes, result->mimeType);
    const std::optional<std::pair<int, int>> dimensions = co_await decoding;
    if (!self || !isOnScreen() || !tray)
        co_return;
    const std::optional<int> width = dimensions ? std::optional<int>(dimensions->first) : std::nullopt;
    const std::optional<int> height = dimensions ? std::optional<int>(dimensions->second) : std::nullopt;
    // Mind the argument order: height comes before localId and width is last. Both are optional
    // integers, so swapping them would compile and silently store the wrong dimensions.
    auto replacing = tray->replaceAttachmentBytes(_host.conversationId(), result->bytes, result->fileName, height,
        localId, limits.chatFileMaxSize, result->mimeType, spaceId, width);
    co_await replacing;
}

QCoro::Task<> MessageInputAttachmentMixin::retryAttachment(QString localId)
{
    QPointer<MessageInputAttachmentMixin> self(this);
    QPointer<AttachmentProvider> tray = _host.tray ? _host.tray() : nullptr;
    const std::optional<PendingAttachment> attachment = tray ? tray->attachment(localId) : std::nullopt;
    // An entry without a path is not retried even if its bytes are in memory. This is why photos
    // held only in memory and pasted images are given a private file.
    if (!attachment || !attachment->path || attachment->path->isEmpty())
        co_return;
    auto loading = currentSource(localId);
    const std::optional<UploadSource> content = co_await loading;
    if (!self || !isOnScreen() || !tray)
        co_return;
    // Reached when the entry was removed or its file can no longer be read; the entry itself is
    // not changed here.
    if (!content) {
        showNotice(QStringLiteral("Файл для повтора не найден"));
        co_return;
    }
    // The retry goes by the limits in force now, not by those from when the file was added.
    const std::optional<QString> spaceId = resolveCurrentSpaceId();
    const AttachmentSpaceLimits limits = resolveCurrentSpaceLimits(spaceId);
    tray->retryAttachment(localId, _host.conversationId(), *content, limits.chatFileMaxSize, spaceId);
}

#include "moc_message_input_attachment_mixin.cpp"
