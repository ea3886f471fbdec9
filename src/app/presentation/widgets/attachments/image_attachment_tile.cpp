/*
 * Shows one picture of a message and opens, saves or offers a menu for it. initLoad picks the
 * source: a meme with a direct address is requested through the image cache, while another ready
 * file is looked up as a local path and, unless it is a GIF, decoded on a worker thread. The state
 * is not stored: state() derives it from the upload status and the load results, and
 * refreshChildren creates or deletes child widgets to match, so it must run after those change.
 * _generation and _lookup mark the current load; results of an older one are dropped.
 */
#include "presentation/widgets/attachments/image_attachment_tile.h"

#include "core/async/task_launcher.h"
#include "domain/repositories/file_repository.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/utils/image_save_helper.h"
#include "presentation/widgets/attachments/attachment_network_saves.h"
#include "presentation/widgets/attachments/looping_gif_file.h"
#include "presentation/widgets/attachments/media_view_parts.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

constexpr int kTileStatusIcon = 24;
constexpr int kTileStatusText = 11;
constexpr int kTileUploadSpinner = 24;
constexpr int kTileLookupSpinner = 20;
constexpr int kTileBrokenIcon = 32;

// Decodes at no more than `box` needs for the fit: covering it, or inside it.
QImage tileDecodeImage(const QString &path, QSize box, ImageFit::Mode fit)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An image whose size can't be read up front is decoded at full size.
    if (size.isValid() && !size.isEmpty() && box.isValid() && !box.isEmpty()) {
        const double sx = double(box.width()) / size.width();
        const double sy = double(box.height()) / size.height();
        // A 4000 x 3000 image in a 400 x 400 box has scales 0.1 and 0.133: cover takes the larger
        // and decodes 533 x 400, the other case takes the smaller and decodes 400 x 300.
        const double scale = fit == ImageFit::Mode::cover ? std::max(sx, sy) : std::min(sx, sy);
        // Small images keep their size, since enlarging here would cost memory and add no detail.
        // The lower bound of 1 keeps a very thin image from rounding to nothing.
        if (scale < 1)
            reader.setScaledSize(
                QSize(std::max(1, qRound(size.width() * scale)), std::max(1, qRound(size.height() * scale))));
    }
    return reader.read();
}

// Holds a QPointer, because the menu action may run after the tile is gone.
QCoro::Task<> tileSaveAction(QPointer<ImageAttachmentTile> tile)
{
    if (!tile)
        co_return;
    auto task = tile->saveImage();
    co_await task;
}

} // namespace

// The local copy of a ready image: asked once per file id and status; it runs
// to its end even when the tile goes, so the file still lands in the cache.
class TileLocalLookup : public QObject
{
    Q_OBJECT
public:
    // Set before finished is emitted, on success and failure alike; path stays empty on failure.
    bool done = false;
    std::optional<QString> path;

signals:
    void finished();
};

// The frame drawn over a child that paints the media itself (a GIF).
class TileFrameOverlay : public QWidget
{
public:
    explicit TileFrameOverlay(QWidget *parent)
        : QWidget(parent)
    {
        // The overlay covers the tile and would otherwise take the presses meant for it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(media_view_parts::frameColor(this), 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel inwards, so that the 1 px pen, centred on its path, stays inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), media_view_parts::kCornerRadius,
            media_view_parts::kCornerRadius);
    }
};

namespace {

// Takes everything by value: a coroutine keeps its parameters in its frame, so the repository and
// the lookup live until the end without the tile.
QCoro::Task<> tileRunLookup(
    std::shared_ptr<FileRepository> files, QString fileId, std::shared_ptr<TileLocalLookup> lookup)
{
    try {
        auto task = files->getLocalFilePath(fileId);
        const QString path = co_await task;
        if (!path.isEmpty() && QFileInfo::exists(path))
            lookup->path = path;
    } catch (...) {
        // A failed download shows the broken picture; nothing is retried.
    }
    // done comes first because the slot of finished leads to state(), which reads it.
    lookup->done = true;
    emit lookup->finished();
}

} // namespace

ImageAttachmentTile::ImageAttachmentTile(
    Inputs inputs, AttachmentViewServices services, AttachmentMenuRequest menuRequest, QWidget *parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
    , _services(std::move(services))
    , _menuRequest(std::move(menuRequest))
{
    setObjectName(QStringLiteral("imageAttachmentTile"));
    _longPress = new LongPressDetector(this);
    connect(_longPress, &LongPressDetector::longPressed, this, [this](QPoint at) {
        if (reactsToInput())
            requestContextMenu(at);
    });
    // Sized before initLoad, since the children created there take their geometry from rect().
    resize(_inputs.cellSize);
    repaintOnThemeChange(this);
    initLoad();
}

ImageAttachmentTile::~ImageAttachmentTile() = default;

void ImageAttachmentTile::setInputs(Inputs inputs)
{
    // Compared before the move below replaces the old inputs. Only a new file id or status starts
    // the load over.
    const bool reload = inputs.attachment.fileId() != _inputs.attachment.fileId()
        || inputs.attachment.status() != _inputs.attachment.status();
    const bool resized = inputs.cellSize != _inputs.cellSize || inputs.fit != _inputs.fit;
    _inputs = std::move(inputs);
    resize(_inputs.cellSize);
    // A GIF is stretched by resizeEvent and an addressed picture is refitted in paintEvent, so
    // neither is loaded again for a new size.
    if (reload) {
        initLoad();
    } else if (resized && _localPath && !isGif()) {
        // The same file at a new cell size: decode again for the new size.
        showLocalFile(*_localPath);
    }
    update();
}

bool ImageAttachmentTile::isByAddress() const
{
    return _inputs.attachment.isMeme() && _inputs.attachment.hasDirectUrl();
}

bool ImageAttachmentTile::isGifAttachment(const FileAttachment &attachment)
{
    // Parameters are cut off first, so "image/gif; x=1" still matches. The file name serves when
    // the type says something else.
    const QString type = attachment.mimeType().section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type == QStringLiteral("image/gif") || attachment.fileName().toLower().endsWith(QStringLiteral(".gif"));
}

ImageAttachmentTile::State ImageAttachmentTile::state() const
{
    // The upload status wins: load results matter only for a ready file.
    switch (_inputs.attachment.status()) {
    case FileAttachmentStatus::uploading:
        return State::uploading;
    case FileAttachmentStatus::failed:
        return State::failed;
    case FileAttachmentStatus::ready:
        break;
    }
    // With neither flag set the request is still running.
    if (isByAddress())
        return _addressFailed ? State::broken : _addressLoaded ? State::shown : State::loading;
    if (!_lookup || !_lookup->done)
        return State::loading;
    // A found path means shown even before the decode ends; until then paintEvent draws just the
    // background and the frame.
    return _localPath ? State::shown : State::broken;
}

QSize ImageAttachmentTile::pixelSize() const
{
    const qreal ratio = devicePixelRatioF();
    // Physical pixels, at least 1 each way: a cell of 120 at a ratio of 1.5 asks for 180.
    return QSize(
        std::max(1, qRound(_inputs.cellSize.width() * ratio)), std::max(1, qRound(_inputs.cellSize.height() * ratio)));
}

void ImageAttachmentTile::clearMedia()
{
    // Address callbacks and decodes begun earlier compare their number with this one and give up.
    ++_generation;
    // Drops the tile's own reference; a running lookup holds another and carries on.
    _lookup.reset();
    _localPath.reset();
    _addressFailed = false;
    _addressLoaded = false;
    _image = QImage();
    _decodeFailed = false;
}

void ImageAttachmentTile::initLoad()
{
    clearMedia();
    if (_inputs.attachment.status() == FileAttachmentStatus::ready) {
        if (isByAddress()) {
            const quint64 generation = _generation;
            QPointer<ImageAttachmentTile> self(this);
            const bool started = _services.images
                && _services.images->request(
                    QUrl(*_inputs.attachment.url()), pixelSize(), this,
                    [self, generation](const QImage &image) {
                        // self is tested first, because _generation can't be read from a deleted
                        // tile. A reply for a former attachment would otherwise replace the new
                        // picture.
                        if (!self || generation != self->_generation)
                            return;
                        self->_addressLoaded = !image.isNull();
                        self->_addressFailed = image.isNull();
                        self->_image = image;
                        self->refreshChildren();
                    },
                    [self, generation](qint64 received, std::optional<qint64> total) {
                        // The badge exists only while an addressed picture loads and is created by
                        // refreshChildren, so it may be null here.
                        if (self && generation == self->_generation && self->_progress)
                            self->_progress->setProgress(received, total);
                    });
            // Without a cache, or when the request does not start, the tile turns broken at once
            // instead of staying in loading.
            _addressFailed = !started;
        } else {
            startLookup();
        }
    }
    refreshChildren();
}

void ImageAttachmentTile::startLookup()
{
    auto lookup = std::make_shared<TileLocalLookup>();
    _lookup = lookup;
    // Connected before the launch, so that a lookup which ends at once is still heard.
    connect(lookup.get(), &TileLocalLookup::finished, this, [this, lookup] { onLookupFinished(lookup); });
    if (!_services.files) {
        // Without a repository the lookup ends with no path. Nothing is emitted, as initLoad
        // refreshes right after.
        lookup->done = true;
        return;
    }
    launchTask(this, tileRunLookup(_services.files, _inputs.attachment.fileId(), lookup), "look up file");
}

void ImageAttachmentTile::onLookupFinished(const std::shared_ptr<TileLocalLookup> &lookup)
{
    // The tile has moved on to another lookup; this path may belong to a former file.
    if (lookup != _lookup)
        return;
    if (lookup->path)
        showLocalFile(*lookup->path);
    refreshChildren();
}

void ImageAttachmentTile::showLocalFile(const QString &path)
{
    _localPath = path;
    // A GIF is played from its path by a child, so no still image is decoded.
    if (isGif())
        return;
    // Outdates a decode still running: if the size changes twice, the decode numbered 5 finds 6
    // when it finishes and is dropped, whichever of the two ends first.
    const quint64 generation = ++_generation;
    launchTask(this, decode(generation, path, pixelSize(), _inputs.fit), "decode image");
}

QCoro::Task<> ImageAttachmentTile::decode(quint64 generation, QString path, QSize size, ImageFit::Mode fit)
{
    QPointer<ImageAttachmentTile> self(this);
    QFuture<QImage> future = QtConcurrent::run(tileDecodeImage, path, size, fit);
    const QImage image = co_await future;
    if (!self || generation != _generation)
        co_return;
    _image = image;
    _decodeFailed = image.isNull();
    // The decode was sized in physical pixels; with the ratio set, paintEvent gets the logical
    // size back.
    if (!image.isNull())
        _image.setDevicePixelRatio(devicePixelRatioF());
    // Needed for a failed decode, where the state stays shown but the broken view must appear.
    refreshChildren();
    update();
}

void ImageAttachmentTile::refreshChildren()
{
    // Each child is deleted if no longer wanted, then created if wanted and absent, so a repeated
    // call with no change keeps a running spinner or GIF as it is.
    const State now = state();
    const bool wantLoading = now == State::uploading || (now == State::loading && !isByAddress());
    const bool wantBroken = now == State::broken || (now == State::shown && _decodeFailed);
    const bool wantProgress = now == State::loading && isByAddress();
    const bool wantGif = now == State::shown && isGif() && !isByAddress();

    const bool uploadingBox = now == State::uploading;
    // The two loading boxes differ in size and text, so going from uploading to lookup needs a new
    // one; the property remembers which kind is shown.
    if (_loading && (!wantLoading || _loading->property("uploading").toBool() != uploadingBox)) {
        delete _loading;
        _loading = nullptr;
    }
    if (wantLoading && !_loading) {
        _loading = uploadingBox ? new MediaLoadingBox(kTileUploadSpinner, QStringLiteral("Загрузка..."), this)
                                : new MediaLoadingBox(kTileLookupSpinner, QString(), this);
        _loading->setProperty("uploading", uploadingBox);
        _loading->setGeometry(rect());
        _loading->show();
    }
    if (_broken && !wantBroken) {
        delete _broken;
        _broken = nullptr;
    }
    if (wantBroken && !_broken) {
        _broken = new BrokenImageView(kTileBrokenIcon, this);
        _broken->setAttribute(Qt::WA_TransparentForMouseEvents);
        _broken->setGeometry(rect());
        _broken->show();
    }
    if (_progress && !wantProgress) {
        delete _progress;
        _progress = nullptr;
    }
    if (wantProgress && !_progress) {
        _progress = new LoadProgressBadge(this);
        _progress->move((width() - _progress->width()) / 2, (height() - _progress->height()) / 2);
        _progress->show();
    }
    // A new path needs a new player. The frame goes with it, as the two exist only as a pair.
    if (_gif && (!wantGif || !_localPath || _gif->path() != *_localPath)) {
        delete _gif;
        _gif = nullptr;
        delete _frame;
        _frame = nullptr;
    }
    if (wantGif && !_gif && _localPath) {
        auto *error = new BrokenImageView(kTileBrokenIcon);
        _gif = new LoopingGifFile(*_localPath, ImageFit { _inputs.fit, 1.0 }, error, this);
        _gif->setAttribute(Qt::WA_TransparentForMouseEvents);
        _gif->setCornerRadius(media_view_parts::kCornerRadius);
        _gif->setGeometry(rect());
        _gif->show();
        // Created after the GIF, so it stacks above it; a frame painted by the tile itself would
        // lie beneath the child.
        _frame = new TileFrameOverlay(this);
        _frame->setGeometry(rect());
        _frame->show();
    }
    setCursor(reactsToInput() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
    // Emitted on each refresh, even when state() gives the same answer as before.
    emit stateChanged();
}

void ImageAttachmentTile::resizeEvent(QResizeEvent *)
{
    for (QWidget *child : { static_cast<QWidget *>(_loading), static_cast<QWidget *>(_broken),
             static_cast<QWidget *>(_gif), static_cast<QWidget *>(_frame) }) {
        if (child)
            child->setGeometry(rect());
    }
    if (_progress)
        _progress->move((width() - _progress->width()) / 2, (height() - _progress->height()) / 2);
}

void ImageAttachmentTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, media_view_parts::kCornerRadius, media_view_parts::kCornerRadius);
    p.fillPath(clip, appColors(this).surfaceMuted);
    const State now = state();
    if (now == State::failed) {
        const QColor color = appTheme(this).colorScheme.onSurfaceVariant;
        const int textHeight = kTileStatusText + 6;
        // Icon, gap and text are centred as one block: 24 + 4 + 17 = 45, so in a cell 120 high it
        // starts at 37.5 and the text at 65.5.
        const qreal top = (box.height() - kTileStatusIcon - 4 - textHeight) / 2;
        p.drawPixmap(QPointF((box.width() - kTileStatusIcon) / 2, top),
            appIconPixmap(QStringLiteral("error"), kTileStatusIcon, color, devicePixelRatioF()));
        QFont small = font();
        small.setPixelSize(kTileStatusText);
        p.setFont(small);
        p.setPen(color);
        p.drawText(QRectF(0, top + kTileStatusIcon + 4, box.width(), textHeight), Qt::AlignHCenter | Qt::AlignTop,
            QStringLiteral("Загрузка не завершена"));
        return;
    }
    // In the remaining states a child shows the content, and a GIF has its overlay for the frame.
    if (now != State::shown || _gif)
        return;
    if (!_image.isNull()) {
        p.save();
        p.setClipPath(clip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // An 800 x 600 image with a ratio of 2 counts as 400 x 300 here.
        const QSizeF logical = QSizeF(_image.size()) / _image.devicePixelRatio();
        p.drawImage(fittedImageRect(logical, box, ImageFit { _inputs.fit, 1.0 }), _image);
        p.restore();
    }
    p.setPen(QPen(media_view_parts::frameColor(this), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(
        box.adjusted(0.5, 0.5, -0.5, -0.5), media_view_parts::kCornerRadius, media_view_parts::kCornerRadius);
}

void ImageAttachmentTile::mousePressEvent(QMouseEvent *event)
{
    _pressed = reactsToInput() && event->button() == Qt::LeftButton;
    if (_pressed)
        _longPress->press(event->globalPosition().toPoint());
    event->accept();
}

void ImageAttachmentTile::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Called before the returns below, so that the detector is told of each release. After a long
    // press the menu was already requested, and the release must not open the viewer too.
    const bool longPressed = _longPress->release();
    if (!reactsToInput() || longPressed) {
        _pressed = false;
        return;
    }
    if (event->button() == Qt::RightButton) {
        requestContextMenu(event->globalPosition().toPoint());
        return;
    }
    // Sliding off the tile before letting go cancels the tap.
    const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    if (tapped)
        openViewer();
}

QList<ViewableImage> ImageAttachmentTile::viewableImages() const
{
    QList<ViewableImage> result;
    // One entry per image in the same order, so _inputs.position points at the same image in the
    // result.
    for (const FileAttachment &image : _inputs.images) {
        if (image.isMeme() && image.hasDirectUrl())
            result.append(UrlViewableImage { *image.url(), image.fileName(), image.mimeType() });
        else
            result.append(FileViewableImage { image, _services.files });
    }
    return result;
}

void ImageAttachmentTile::openViewer()
{
    const QList<ViewableImage> images = viewableImages();
    if (images.isEmpty() || !_services.media)
        return;
    emit viewerOpened(_inputs.position);
    launchTask(this, _services.media->openImageViewer(QPointer<QWidget>(this), images, _inputs.position, _services),
        "open media");
}

void ImageAttachmentTile::requestContextMenu(QPoint globalPosition)
{
    if (!_menuRequest)
        return;
    QPointer<ImageAttachmentTile> self(this);
    _menuRequest(globalPosition, QStringLiteral("Скачать изображение"), [self] { return tileSaveAction(self); });
}

QCoro::Task<> ImageAttachmentTile::saveImage()
{
    QPointer<ImageAttachmentTile> self(this);
    // Copied, like the lookup below, before the wait: setInputs may change _inputs meanwhile, and
    // name and path must belong to the same file.
    const FileAttachment attachment = _inputs.attachment;
    if (isByAddress()) {
        auto task = saveAddressedImage(
            QPointer<QWidget>(this), _services, attachment.fileName(), attachment.mimeType(), *attachment.url());
        co_await task;
        co_return;
    }
    const std::shared_ptr<TileLocalLookup> lookup = _lookup;
    // No lookup exists while the file is uploading or has failed, so nothing is saved.
    if (!lookup)
        co_return;
    if (!lookup->done) {
        // Ends on failure too, since finished is emitted either way. The local shared pointer
        // keeps the lookup alive if the tile starts another.
        co_await qCoro(lookup.get(), &TileLocalLookup::finished);
        // The tile may be deleted during the wait, and its members are used below.
        if (!self)
            co_return;
    }
    if (!lookup->path)
        co_return;
    saveImageToDevice(this, _services.reveal, attachment.fileName(), *lookup->path, attachment.mimeType(),
        attachment.fileId(), _services.folders);
}

#include "image_attachment_tile.moc"

#include "moc_image_attachment_tile.cpp"
