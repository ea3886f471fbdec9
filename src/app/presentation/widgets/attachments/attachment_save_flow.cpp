/*
 * Copies an attachment to the user's save folder and reports the outcome in a snack bar. save
 * fetches a local copy through the file repository, copies it to a new file, records the path with
 * the reveal service and then updates the flow. Views follow the changed signal and read the
 * saving state, progress and saved path. The copy does not depend on the flow staying alive; only
 * the steps that update state or show notices do.
 */
#include "presentation/widgets/attachments/attachment_save_flow.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/file_reveal_service.h"
#include "domain/repositories/file_repository.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QFileInfo>

#include <algorithm>

AttachmentSaveFlow::AttachmentSaveFlow(FileAttachment attachment, AttachmentViewServices services, QWidget *owner)
    : QObject(owner)
    , _attachment(std::move(attachment))
    , _services(std::move(services))
    , _owner(owner)
{
    // A file saved earlier is recognised when a new flow is made for it. The service is held
    // weakly, so without it the path stays unset.
    if (const auto reveal = _services.reveal.lock())
        _savedPath = reveal->getDownloadedPath(_attachment.fileId());
}

void AttachmentSaveFlow::setAttachment(const FileAttachment &attachment)
{
    // A save under way is not affected, as it works on its own copy.
    _attachment = attachment;
}

bool AttachmentSaveFlow::isSaving() const
{
    return _saving;
}

std::optional<double> AttachmentSaveFlow::progress() const
{
    return _progress;
}

std::optional<QString> AttachmentSaveFlow::savedPath() const
{
    return _savedPath;
}

void AttachmentSaveFlow::setProgress(double fraction)
{
    // A report that arrives after the save has ended must not bring the progress back.
    if (!_owner || !_saving)
        return;
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    // Repeated values emit nothing, which spares the views needless updates.
    if (_progress == clamped)
        return;
    _progress = clamped;
    emit changed();
}

void AttachmentSaveFlow::finishSaving()
{
    _saving = false;
    _progress.reset();
    emit changed();
}

QCoro::Task<> AttachmentSaveFlow::save()
{
    // One save at a time, and only for an attachment that is ready; other calls end silently.
    if (_saving || _attachment.status() != FileAttachmentStatus::ready)
        co_return;
    QPointer<AttachmentSaveFlow> self(this);
    // The save outlives the member: a copy under way still completes and is
    // remembered, so everything it needs is held here.
    const FileAttachment attachment = _attachment;
    const AttachmentViewServices services = _services;
    // Set before the first wait, so a second call made meanwhile is turned away above.
    _saving = true;
    _progress = 0.0;
    emit changed();

    // Stays empty if any step below throws, and that alone decides between the two notices at the
    // end.
    std::optional<QString> target;
    try {
        if (!services.files)
            throw PlainException(QStringLiteral("No file repository"));
        FileRepository::ProgressCallback onProgress = [self](double fraction) {
            if (self)
                self->setProgress(fraction);
        };
        auto fetching = services.files->getLocalFilePath(attachment.fileId(), onProgress);
        const QString source = co_await fetching;
        // An empty path and a path that is not a regular file both count as a failed download.
        if (source.isEmpty() || !QFileInfo(source).isFile())
            throw PlainException(QStringLiteral("Source file not found"));
        target = copyToNewFile(source, chooseSaveFolder(services.folders), attachment.fileName());
        if (const auto reveal = services.reveal.lock())
            reveal->trackDownload(attachment.fileId(), *target);
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(), QStringLiteral("Saving an attachment failed: ") + errorTextForm(e));
    }

    // By now the file is copied and recorded; what follows needs the flow and its widget.
    if (!self || !self->_owner)
        co_return;
    if (target) {
        self->_savedPath = target;
        // The notice may stay on screen longer than the service lives, so its action holds only a
        // weak reference.
        const std::weak_ptr<FileRevealServiceInterface> reveal = services.reveal;
        const QString path = *target;
        SnackBarHost::of(self->_owner)
            ->showPersistent(
                QStringLiteral("Сохранено: ") + path, QStringLiteral("Показать"),
                [reveal, path] {
                    // Only shows the file in the file manager; it is never opened.
                    if (const auto service = reveal.lock()) {
                        launchTask(service->revealInFileManager(path), "reveal in file manager");
                    }
                },
                SnackBarKind::success);
    } else {
        SnackBarHost::of(self->_owner)->show(QStringLiteral("Не удалось скачать файл"), SnackBarKind::error);
    }
    // Comes after _savedPath is set, so views that react to the signal already see the new path.
    self->finishSaving();
}

QCoro::Task<> AttachmentSaveFlow::saveIfAlive(QPointer<AttachmentSaveFlow> flow)
{
    // The flow may be gone before the launched task gets to run; it then does nothing.
    if (!flow)
        co_return;
    auto saving = flow->save();
    co_await saving;
}

QCoro::Task<> AttachmentSaveFlow::revealIfAlive(QPointer<AttachmentSaveFlow> flow)
{
    if (!flow)
        co_return;
    auto revealing = flow->revealSaved();
    co_await revealing;
}

QCoro::Task<> AttachmentSaveFlow::revealSaved()
{
    if (!_savedPath)
        co_return;
    // The local shared pointer keeps the service alive until the wait below is over.
    const auto reveal = _services.reveal.lock();
    if (!reveal)
        co_return;
    const QString path = *_savedPath;
    auto revealing = reveal->revealInFileManager(path);
    co_await revealing;
}

#include "moc_attachment_save_flow.cpp"
