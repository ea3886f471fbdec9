#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

// Picks the one local audio file of a new sound. Tests replace it.
class SoundFilePicker
{
public:
    struct Picked
    {
        QString name;
        std::optional<QString> path; // none when the file has no local path
        qint64 size = 0;
    };

    virtual ~SoundFilePicker() = default;

    // One file of any type; none when cancelled. Throws when no dialog opens.
    virtual QCoro::Task<std::optional<Picked>> pickFile(QPointer<QWidget> parent) = 0;
    // After a native dialog: which keys are held is read again (the dialog may
    // have swallowed key releases).
    virtual void syncKeyboardState() = 0;

    // QFileDialog.
    static std::shared_ptr<SoundFilePicker> system();
};
