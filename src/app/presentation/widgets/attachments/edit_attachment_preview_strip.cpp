/*
 * Builds a row of tiles from two lists and rebuilds it whole on each setAttachments call. Memes,
 * and files that are image memes with a direct address, become picture tiles; other files become
 * icon tiles. A remove control carries a copied id and calls back to the owner; the strip itself
 * drops no tile until setAttachments is called with new lists. Picture tiles take their image from
 * the cache, else request it.
 */
#include "presentation/widgets/attachments/edit_attachment_preview_strip.h"

#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/attachments/attachment_strip_scroller.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "presentation/widgets/attachments/attachment_tile_rules.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {
constexpr int kExistingFileOverhang = 6;

std::optional<int> existingPositive(int value)
{
    // Zero or a negative size counts as unknown and must not reach the ratio as if it were a
    // measure.
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}
} // namespace

EditAttachmentPreviewStrip::EditAttachmentPreviewStrip(NetworkImageCache *images, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , _images(images)
    , _callbacks(std::move(callbacks))
    , _scroller(new AttachmentStripScroller(this))
{
    setObjectName(QStringLiteral("editAttachmentPreviewStrip"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroller);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hide();
}

void EditAttachmentPreviewStrip::setAttachments(const QList<FileAttachment> &files, const QList<MemeAttachment> &memes)
{
    // A tile may be the one whose remove control is being tapped right now.
    for (QWidget *old : std::as_const(_tiles)) {
        _scroller->row()->removeWidget(old);
        // Hidden at once, as deletion waits for the event loop and the old tiles could otherwise
        // show next to the new ones.
        old->hide();
        old->deleteLater();
    }
    _tiles.clear();

    for (const MemeAttachment &meme : memes) {
        const QString address = meme.thumbnailUrl().isEmpty() ? meme.originalUrl() : meme.thumbnailUrl();
        // Captured by value: the meme belongs to the caller's list, which may be gone by the time
        // of the tap.
        const QString identity = meme.identity();
        _tiles.append(
            pictureTile(address, existingPositive(meme.width()), existingPositive(meme.height()), [this, identity] {
                if (_callbacks.onRemoveMeme)
                    _callbacks.onRemoveMeme(identity);
            }));
    }
    for (const FileAttachment &file : files) {
        const QString fileId = file.fileId();
        // hasDirectUrl is tested before url() is dereferenced below. An image that fails one of
        // the three tests still gets a tile, as a plain file.
        if (file.isImage() && file.isMeme() && file.hasDirectUrl()) {
            _tiles.append(pictureTile(*file.url(), file.width(), file.height(), [this, fileId] {
                if (_callbacks.onRemoveFile)
                    _callbacks.onRemoveFile(fileId);
            }));
        } else {
            _tiles.append(fileTile(file));
        }
    }
    for (int i = 0; i < _tiles.size(); ++i) {
        // Index i puts the tiles ahead of anything else the row holds, in list order.
        _scroller->row()->insertWidget(i, _tiles[i], 0, Qt::AlignTop);
        _tiles[i]->show();
    }
    setVisible(!_tiles.isEmpty());
}

QWidget *EditAttachmentPreviewStrip::pictureTile(
    const QString &address, std::optional<int> width, std::optional<int> height, std::function<void()> onRemove)
{
    // The height is the same for all tiles, so only the width follows the picture's ratio.
    const double tileWidth = attachment_tiles::tileWidth(attachment_tiles::imageRatio(width, height));
    auto *tile
        = new ExistingPictureTile(_images, QUrl(address), qRound(tileWidth), std::move(onRemove), _scroller->widget());
    return tile;
}

QWidget *EditAttachmentPreviewStrip::fileTile(const FileAttachment &file)
{
    const QString fileId = file.fileId();
    return new ExistingFileTile(
        file,
        [this, fileId] {
            if (_callbacks.onRemoveFile)
                _callbacks.onRemoveFile(fileId);
        },
        _scroller->widget());
}

ExistingPictureTile::ExistingPictureTile(
    NetworkImageCache *images, const QUrl &address, int width, std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent)
    , _address(address)
{
    setObjectName(QStringLiteral("existingPictureTile"));
    setFixedSize(width, attachment_tiles::kTileHeight);
    _picture = new AttachmentPicture(ImageFit { ImageFit::Mode::cover, 1.0 }, this);
    // The tile's size is fixed, so placing the picture once is enough and no resize handler is
    // needed.
    _picture->setGeometry(rect());
    attachment_tiles::pictureRemoveControl(this, std::move(onRemove));

    const qreal ratio = devicePixelRatioF();
    // Physical pixels, rounded up so the picture is not short of the tile: 75 wide at a ratio of
    // 1.5 is 112.5, requested as 113.
    const QSize pixels(qCeil(width * ratio), qCeil(attachment_tiles::kTileHeight * ratio));
    if (images) {
        if (const std::optional<QImage> cached = images->cached(address, pixels)) {
            _picture->setImage(*cached);
            return;
        }
    }
    // The reply may come after the picture is gone; the QPointer then reads null and the image is
    // dropped.
    QPointer<AttachmentPicture> picture = _picture;
    const bool loading = images && images->request(address, pixels, _picture, [picture](const QImage &image) {
        if (picture)
            picture->setImage(image);
    });
    // The fallback is set here both without a cache and when request returns false.
    if (!loading)
        _picture->setFailed();
}

ExistingFileTile::ExistingFileTile(const FileAttachment &file, std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent)
    , _file(file)
{
    setObjectName(QStringLiteral("existingFileTile"));
    // The widget is wider than kFileTileWidth by the overhang, and the control sits flush with the
    // widget's right edge, so it reaches 6 past that width.
    setFixedSize(attachment_tiles::kFileTileWidth + kExistingFileOverhang, attachment_tiles::kTileHeight);
    attachment_tiles::pictureRemoveControl(this, std::move(onRemove))
        ->move(width() - attachment_tiles::kControlDiameter, 0);
    repaintOnThemeChange(this);
}

QString ExistingFileTile::iconName() const
{
    return attachment_tiles::iconName(attachment_tiles::existingFileIcon(_file.mimeType()));
}

void ExistingFileTile::paintEvent(QPaintEvent *)
{
    // Built anew on each paint from the stored copy of the file, so there is no second state to
    // keep in step.
    attachment_tiles::FileTileLook look;
    look.iconName = iconName();
    look.fileName = _file.fileName();
    look.status = statusText();
    QPainter p(this);
    attachment_tiles::paintFileTile(p, this, look);
}

#include "moc_edit_attachment_preview_strip.cpp"
