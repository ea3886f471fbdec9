#pragma once

#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class AttachmentPicture;
class AttachmentRoundButton;
class AttachmentStripScroller;
class NetworkImageCache;

// Attachments that already exist as records (kept by an edited message, or
// catalogue items chosen for the next one), each with a remove control:
// catalogue items first, then files. It takes no space when empty.
class EditAttachmentPreviewStrip : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // The file id.
        std::function<void(const QString &)> onRemoveFile;
        // The catalogue item's identity: its file id, else its item id.
        std::function<void(const QString &)> onRemoveMeme;
    };

    // Pictures load through `images`; without it they show their fallback.
    EditAttachmentPreviewStrip(NetworkImageCache *images, Callbacks callbacks, QWidget *parent = nullptr);

    void setAttachments(const QList<FileAttachment> &files, const QList<MemeAttachment> &memes);
    QList<QWidget *> tiles() const { return _tiles; }

private:
    QWidget *pictureTile(
        const QString &address, std::optional<int> width, std::optional<int> height, std::function<void()> onRemove);
    QWidget *fileTile(const FileAttachment &file);

    NetworkImageCache *_images = nullptr;
    Callbacks _callbacks;
    AttachmentStripScroller *_scroller = nullptr;
    QList<QWidget *> _tiles;
};

// A picture loaded by address, filling its tile.
class ExistingPictureTile : public QWidget
{
    Q_OBJECT
public:
    ExistingPictureTile(NetworkImageCache *images, const QUrl &address, int width, std::function<void()> onRemove,
        QWidget *parent = nullptr);

    QUrl address() const { return _address; }
    AttachmentPicture *picture() const { return _picture; }

private:
    QUrl _address;
    AttachmentPicture *_picture = nullptr;
};

// A file by its symbol, name and size.
class ExistingFileTile : public QWidget
{
    Q_OBJECT
public:
    ExistingFileTile(const FileAttachment &file, std::function<void()> onRemove, QWidget *parent = nullptr);

    const FileAttachment &file() const { return _file; }
    QString iconName() const;
    QString statusText() const { return _file.fileSizeFormatted(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FileAttachment _file;
};
