#pragma once

#include "domain/entities/file_attachment.h"
#include "presentation/navigation/media_navigator.h"
#include "presentation/widgets/attachments/attachment_view_services.h"
#include "presentation/widgets/attachments/image_fit.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class BrokenImageView;
class LongPressDetector;
class LoadProgressBadge;
class LoopingGifFile;
class MediaLoadingBox;
class TileFrameOverlay;
class TileLocalLookup;

// One cell of a message's image grid: the upload state, then the picture from
// the local file cache (downloaded on first show, one download per file id),
// decoded at the cell's size off the user-interface thread; GIFs loop; a
// catalogue item with a direct link loads by address. Shown media opens the
// viewer on every image of the message and asks for the message menu.
class ImageAttachmentTile : public QWidget
{
    Q_OBJECT
public:
    enum class State { uploading, failed, loading, broken, shown };

    struct Inputs
    {
        FileAttachment attachment;
        QSize cellSize;
        ImageFit::Mode fit = ImageFit::Mode::cover;
        // Every image of the message and this one's position among them.
        QList<FileAttachment> images;
        int position = 0;
    };

    ImageAttachmentTile(
        Inputs inputs, AttachmentViewServices services, AttachmentMenuRequest menuRequest, QWidget *parent = nullptr);
    ~ImageAttachmentTile() override;

    // New inputs from the grid; the source is chosen again only when the
    // file id or the status changed, so a rebuild does not restart a load.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return _inputs; }

    State state() const;
    // Shown media (a picture that failed to decode included) reacts to
    // clicks; placeholders do not.
    bool reactsToInput() const { return state() == State::shown; }
    bool isGif() const { return isGifAttachment(_inputs.attachment); }
    bool isByAddress() const;
    QImage image() const { return _image; }
    bool decodeFailed() const { return _decodeFailed; }
    LoopingGifFile *gifView() const { return _gif; }
    LoadProgressBadge *progressBadge() const { return _progress; }

    static bool isGifAttachment(const FileAttachment &attachment);
    QList<ViewableImage> viewableImages() const;

    void openViewer();
    void requestContextMenu(QPoint globalPosition);
    // Waits for a load still running; saves nothing for an uploading, failed
    // or missing image.
    [[nodiscard]] QCoro::Task<> saveImage();

signals:
    void stateChanged();
    // The viewer was asked to open at `index`.
    void viewerOpened(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void initLoad();
    void startLookup();
    void onLookupFinished(const std::shared_ptr<TileLocalLookup> &lookup);
    void showLocalFile(const QString &path);
    [[nodiscard]] QCoro::Task<> decode(quint64 generation, QString path, QSize pixelSize, ImageFit::Mode fit);
    void clearMedia();
    void refreshChildren();
    QSize pixelSize() const;

    Inputs _inputs;
    AttachmentViewServices _services;
    AttachmentMenuRequest _menuRequest;

    quint64 _generation = 0;
    std::shared_ptr<TileLocalLookup> _lookup;
    std::optional<QString> _localPath;
    bool _addressFailed = false;
    bool _addressLoaded = false;
    QImage _image;
    bool _decodeFailed = false;
    bool _pressed = false;
    LongPressDetector *_longPress = nullptr;

    MediaLoadingBox *_loading = nullptr;
    BrokenImageView *_broken = nullptr;
    LoadProgressBadge *_progress = nullptr;
    LoopingGifFile *_gif = nullptr;
    TileFrameOverlay *_frame = nullptr;
};
