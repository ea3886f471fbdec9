/*
 * Asks for one existing file through a Qt dialog that opens without blocking, then returns its
 * name, size and, for a regular file, its absolute path from a coroutine.
 */
#include "presentation/screens/calls/soundboard_management/editor/sound_file_picker.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>

namespace {

class SystemSoundFilePicker final : public SoundFilePicker
{
public:
    QCoro::Task<std::optional<Picked>> pickFile(QPointer<QWidget> parent) override
    {
        auto *dialog = new QFileDialog(parent);
        dialog->setFileMode(QFileDialog::ExistingFile);
        QPointer<QFileDialog> guard(dialog);
        dialog->open();
        // The dialog must outlive the finished signal: QCoro resumes through it.
        auto finished = qCoro(static_cast<QDialog *>(dialog), &QDialog::finished);
        const int result = co_await finished;
        // A dialog with a parent can be deleted along with it during the wait, so a null guard
        // gives the same answer as a cancel.
        if (!guard)
            co_return std::nullopt;
        const QStringList paths = guard->selectedFiles();
        // The paths are already copied out. Deletion is deferred because this code may still be
        // running inside the dialog's own finished signal.
        guard->deleteLater();
        if (result != QDialog::Accepted || paths.isEmpty())
            co_return std::nullopt;
        const QFileInfo info(paths.first());
        Picked picked;
        picked.name = info.fileName();
        if (info.isFile())
            picked.path = info.absoluteFilePath();
        picked.size = info.size();
        co_return picked;
    }

    void syncKeyboardState() override { QGuiApplication::queryKeyboardModifiers(); }
};

} // namespace

std::shared_ptr<SoundFilePicker> SoundFilePicker::system()
{
    return std::make_shared<SystemSoundFilePicker>();
}
