#pragma once

#include "presentation/providers/attachment_provider.h"
#include "presentation/widgets/attachments/image_fit.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class AttachmentPicture;
class AttachmentProgressRing;
class AttachmentRoundButton;
class AttachmentStripScroller;
class LoopingGifFile;
class Spinner;

// The composer's pending attachments, one tile each in tray order, with
// upload progress, retry, edit and remove. It takes no space when empty.
class AttachmentPreviewStrip : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // Each gets the attachment's local id.
        std::function<void(const QString &)> onRemove;
        std::function<void(const QString &)> onRetry;
        // Absent: no edit control.
        std::function<void(const QString &)> onEdit;
    };

    explicit AttachmentPreviewStrip(Callbacks callbacks, QWidget *parent = nullptr);

    void setAttachments(const QList<PendingAttachment> &attachments);
    // Tiles in tray order.
    QList<QWidget *> tiles() const;

private:
    void report(const std::function<void(const QString &)> &callback, const QString &localId) const;

    Callbacks _callbacks;
    AttachmentStripScroller *_scroller = nullptr;
    QList<QWidget *> _tiles;
};

// An image of the pending strip: its picture, the upload state over it and
// the edit and remove controls.
class PendingImageTile : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kUploadShade = 0.4;
    static constexpr double kFailedShade = 0.5;

    PendingImageTile(const PendingAttachment &attachment, std::function<void()> onRemove, std::function<void()> onRetry,
        std::function<void()> onEdit, QWidget *parent = nullptr);

    void setAttachment(const PendingAttachment &attachment);
    const PendingAttachment &attachment() const { return _attachment; }
    bool isGif() const { return _gif != nullptr; }
    ImageFit fit() const { return _fit; }
    // The still picture, when the attachment is not a GIF.
    AttachmentPicture *picture() const { return _picture; }
    LoopingGifFile *gif() const { return _gif; }
    // The whole-tile shade over the picture (0 when none).
    double shade() const;

private:
    void layoutParts();
    void applyState();
    void startDecode();
    [[nodiscard]] QCoro::Task<> decode(quint64 generation, std::optional<QByteArray> bytes, QString path, QSize box);

    PendingAttachment _attachment;
    ImageFit _fit;
    AttachmentPicture *_picture = nullptr;
    LoopingGifFile *_gif = nullptr;
    QWidget *_shade = nullptr;
    Spinner *_spinner = nullptr;
    AttachmentProgressRing *_ring = nullptr;
    AttachmentRoundButton *_retry = nullptr;
    QWidget *_uploadedMark = nullptr;
    AttachmentRoundButton *_edit = nullptr;
    AttachmentRoundButton *_remove = nullptr;
    bool _canEdit = false;
    quint64 _decodeGeneration = 0;
};

// A file that is not an image: symbol, name, and progress, size or "Failed".
class PendingFileTile : public QWidget
{
    Q_OBJECT
public:
    PendingFileTile(const PendingAttachment &attachment, std::function<void()> onRemove, std::function<void()> onRetry,
        QWidget *parent = nullptr);

    void setAttachment(const PendingAttachment &attachment);
    const PendingAttachment &attachment() const { return _attachment; }
    QString iconName() const;
    // "Failed", the size, or empty while the progress bar shows.
    QString statusText() const;
    bool showsProgressBar() const { return _attachment.status == AttachmentUploadStatus::uploading; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PendingAttachment _attachment;
    AttachmentRoundButton *_remove = nullptr;
    AttachmentRoundButton *_retry = nullptr;
};
