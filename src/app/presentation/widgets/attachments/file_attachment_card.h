#pragma once

#include "presentation/widgets/attachments/attachment_card.h"
#include "presentation/widgets/attachments/attachment_tile_rules.h"

#include <optional>

class AttachmentProgressRing;

// One attachment of a message that is no image, video or audio: a type icon,
// the name, a status line and a button that saves the file into Downloads or,
// once saved, shows it in the file manager. A plain click does nothing; a
// right click or a long press asks the message for its menu.
class FileAttachmentCard : public AttachmentCard
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 24;
    static constexpr int kIconGap = 8;

    FileAttachmentCard(FileAttachment attachment, AttachmentViewServices services, AttachmentMenuRequest menuRequest,
        QWidget *parent = nullptr);

    // By the MIME type compared whole, never by the name.
    static attachment_tiles::FileIcon fileIconFor(const QString &mimeType);
    // Uploading and failed first, then the download percentage (truncated)
    // once above 0, else the size.
    static QString statusTextFor(FileAttachmentStatus status, std::optional<double> saveProgress, qint64 fileSize);

    attachment_tiles::FileIcon fileIcon() const;
    QString statusText() const;
    AttachmentProgressRing *progressRing() const { return _ring; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh() override;

    AttachmentProgressRing *_ring = nullptr;
};
