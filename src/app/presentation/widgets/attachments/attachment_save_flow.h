#pragma once

#include "domain/entities/file_attachment.h"
#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// Saving one attachment into Downloads (else Documents), shared by the file
// card, the audio card and the video tile: the local copy comes from the file
// cache (downloaded first with progress), is copied under a name that
// replaces nothing, and is remembered by the reveal service for this run.
// Notices go to the owner's window while the owner is still shown.
class AttachmentSaveFlow : public QObject
{
    Q_OBJECT
public:
    AttachmentSaveFlow(FileAttachment attachment, AttachmentViewServices services, QWidget *owner);

    // A new attachment for the same member (its status may have changed).
    void setAttachment(const FileAttachment &attachment);

    bool isSaving() const;
    // 0..1 while saving, none otherwise.
    std::optional<double> progress() const;
    // Where the file was saved in this run, while that file still exists.
    std::optional<QString> savedPath() const;

    // Does nothing while saving or when the attachment is not ready.
    [[nodiscard]] QCoro::Task<> save();
    // Shows the saved copy in the file manager.
    [[nodiscard]] QCoro::Task<> revealSaved();
    // The same for a flow whose view may be gone by the time it runs (menus,
    // buttons that start a task and let it go).
    [[nodiscard]] static QCoro::Task<> saveIfAlive(QPointer<AttachmentSaveFlow> flow);
    [[nodiscard]] static QCoro::Task<> revealIfAlive(QPointer<AttachmentSaveFlow> flow);

signals:
    // The saving flag, the progress or the saved path changed.
    void changed();

private:
    void setProgress(double fraction);
    void finishSaving();

    FileAttachment _attachment;
    AttachmentViewServices _services;
    QPointer<QWidget> _owner;
    bool _saving = false;
    std::optional<double> _progress;
    std::optional<QString> _savedPath;
};
