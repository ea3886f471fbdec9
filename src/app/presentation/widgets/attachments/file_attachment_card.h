#pragma once

#include "domain/entities/file_attachment.h"
#include "presentation/widgets/attachments/attachment_tile_rules.h"
#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

class AttachmentProgressRing;
class AttachmentRoundButton;
class AttachmentSaveFlow;
class Timer;

// One attachment of a message that is no image, video or audio: a type icon,
// the name, a status line and a button that saves the file into Downloads or,
// once saved, shows it in the file manager. A plain click does nothing; a
// right click or a long press asks the message for its menu.
class FileAttachmentCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPadding = 8;
    static constexpr int kIconSize = 24;
    static constexpr int kIconGap = 8;
    static constexpr int kButtonGap = 4;
    static constexpr int kButtonSize = 32;
    static constexpr int kButtonIconSize = 18;
    static constexpr int kRingSize = 16;
    static constexpr int kMaxWidth = 360;
    static constexpr qint64 kLongPressMs = 500;

    FileAttachmentCard(FileAttachment attachment, AttachmentViewServices services, AttachmentMenuRequest menuRequest,
        QWidget *parent = nullptr);

    // By the MIME type compared whole, never by the name.
    static attachment_tiles::FileIcon fileIconFor(const QString &mimeType);
    // Uploading and failed first, then the download percentage (truncated)
    // once above 0, else the size.
    static QString statusTextFor(FileAttachmentStatus status, std::optional<double> saveProgress, qint64 fileSize);

    const FileAttachment &attachment() const { return _attachment; }
    AttachmentSaveFlow *saveFlow() const { return _save; }
    attachment_tiles::FileIcon fileIcon() const;
    QString statusText() const;
    AttachmentRoundButton *downloadButton() const { return _download; }
    AttachmentRoundButton *revealButton() const { return _reveal; }
    AttachmentProgressRing *progressRing() const { return _ring; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();
    void requestContextMenu(QPoint globalPosition);
    QFont nameFont() const;
    QFont statusFont() const;

    FileAttachment _attachment;
    AttachmentViewServices _services;
    AttachmentMenuRequest _menuRequest;
    AttachmentSaveFlow *_save = nullptr;
    AttachmentRoundButton *_download = nullptr;
    AttachmentRoundButton *_reveal = nullptr;
    AttachmentProgressRing *_ring = nullptr;
    Timer *_longPress = nullptr;
    QPoint _pressGlobal;
};
