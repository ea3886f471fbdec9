/*
 * Shows one catalogue picture or clip inside a fixed box and reacts to clicks, long presses and
 * the message menu. Loading asks the image cache for the thumbnail and, unless the item is a clip,
 * for the picture itself; the callbacks store the images and move the state, and the paint handler
 * draws whatever the state and the two images allow. A generation counter ties callbacks to the
 * load that started them, so a resize can begin a new load while an older one is still running.
 * Mouse handling shares one long-press detector between press and release, which have to be called
 * in that order.
 */
#include "presentation/widgets/attachments/meme_attachment_view.h"

#include "core/async/task_launcher.h"
#include "presentation/navigation/media_navigator.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/utils/image_save_helper.h"
#include "presentation/widgets/attachments/attachment_network_saves.h"
#include "presentation/widgets/attachments/image_fit.h"
#include "presentation/widgets/attachments/media_view_parts.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int kMemeBrokenIcon = 32;
constexpr int kMemePlayBadge = 48;
constexpr qreal kMemePlayTriangle = 16;

// The weak pointer is a parameter, so the coroutine keeps its own copy. A menu entry may be chosen
// after the view is gone, and then the action ends without doing anything.
QCoro::Task<> memeSaveAction(QPointer<MemeAttachmentView> view)
{
    if (!view)
        co_return;
    auto task = view->save();
    co_await task;
}

} // namespace

MemeAttachmentView::MemeAttachmentView(MemeAttachment attachment, QSize size, AttachmentViewServices services,
    AttachmentMenuRequest menuRequest, QWidget *parent)
    : QWidget(parent)
    , _attachment(std::move(attachment))
    , _services(std::move(services))
    , _menuRequest(std::move(menuRequest))
{
    setObjectName(QStringLiteral("memeAttachmentView"));
    _longPress = new LongPressDetector(this);
    connect(_longPress, &LongPressDetector::longPressed, this, &MemeAttachmentView::requestContextMenu);
    setCursor(Qt::PointingHandCursor);
    resize(size);
    repaintOnThemeChange(this);
    // Comes last because load() may change the state and create the badge, which need the members
    // and the size set above.
    load();
}

// An equal size returns early, so a rebuild of the message block that leaves the box unchanged
// keeps the loaded picture. A new size starts a fresh load, because the pixel size asked of the
// cache depends on the box.
void MemeAttachmentView::setBoxSize(QSize size)
{
    if (size == this->size())
        return;
    resize(size);
    load();
}

QSize MemeAttachmentView::pictureSize() const
{
    // A sticker is shown whole: ask for its own shape inside the box.
    QSizeF box = QSizeF(size());
    if (_attachment.contentType() == MemeContentType::sticker && _attachment.width() >= 1 && _attachment.height() >= 1)
        box = fittedImageRect(QSizeF(_attachment.width(), _attachment.height()), QRectF(QPointF(), box),
            ImageFit { ImageFit::Mode::contain, 1.0 })
                  .size();
    // The cache is asked for device pixels, not logical ones: a 320 x 180 box at a ratio of 1.5
    // asks for 480 x 270. The lower bound of 1 keeps a very thin box from rounding to an empty
    // size.
    const qreal ratio = devicePixelRatioF();
    return QSize(std::max(1, qRound(box.width() * ratio)), std::max(1, qRound(box.height() * ratio)));
}

// Single place where the state changes. The progress badge lives just as long as a picture is
// loading, so leaving that state deletes it, and the pointer is cleared because the progress
// callback and resizeEvent() test it. The signal is sent even when the state stays the same.
void MemeAttachmentView::setState(State state)
{
    _state = state;
    if (_state != State::loading || isClip()) {
        delete _progress;
        _progress = nullptr;
    }
    update();
    emit stateChanged();
}

void MemeAttachmentView::load()
{
    // Callbacks capture this number and compare it with the member, so an answer to an earlier
    // load is dropped instead of replacing the images of the current one.
    const quint64 generation = ++_generation;
    _picture = QImage();
    _thumbnail = QImage();
    QPointer<MemeAttachmentView> self(this);
    NetworkImageCache *images = _services.images;
    const QString thumbnailUrl = _attachment.thumbnailUrl();
    // The thumbnail is optional and never touches the state: it just fills the box while the
    // picture loads, or serves as the poster of a clip.
    if (images && !thumbnailUrl.isEmpty()) {
        images->request(QUrl(thumbnailUrl), pictureSize(), this, [self, generation](const QImage &image) {
            if (self && generation == self->_generation) {
                self->_thumbnail = image;
                self->update();
            }
        });
    }
    if (isClip()) {
        // The poster is the thumbnail; the clip itself plays in the player.
        setState(State::shown);
        return;
    }
    // A badge left from a load that has not finished is reused, so repeated resizing does not
    // stack several of them.
    if (!_progress) {
        _progress = new LoadProgressBadge(this);
        _progress->show();
    }
    // Called directly to centre a badge that was just created, since no resize may follow. The
    // handler does not read its event, so null is fine here.
    resizeEvent(nullptr);
    // Without a cache, or when the request reports that it did not start, the state below becomes
    // broken at once.
    const bool started = images
        && images->request(
            QUrl(_attachment.originalUrl()), pictureSize(), this,
            [self, generation](const QImage &image) {
                if (!self || generation != self->_generation)
                    return;
                self->_picture = image;
                // A null image is how a failed load arrives here.
                self->setState(image.isNull() ? State::broken : State::shown);
            },
            [self, generation](qint64 received, std::optional<qint64> total) {
                // The badge can already be deleted by setState(), hence the third check.
                if (self && generation == self->_generation && self->_progress)
                    self->_progress->setProgress(received, total);
            });
    setState(started ? State::loading : State::broken);
}

void MemeAttachmentView::resizeEvent(QResizeEvent *)
{
    if (_progress)
        _progress->move((width() - _progress->width()) / 2, (height() - _progress->height()) / 2);
}

void MemeAttachmentView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, media_view_parts::kCornerRadius, media_view_parts::kCornerRadius);
    p.setClipPath(clip);
    p.fillRect(box, appColors(this).surfaceMuted);
    // Stickers are shown whole with the background around them; other pictures fill the box and
    // lose what sticks out.
    const ImageFit fit {
        _attachment.contentType() == MemeContentType::sticker ? ImageFit::Mode::contain : ImageFit::Mode::cover, 1.0
    };
    auto draw = [&](const QImage &image, ImageFit how) {
        // The cached image is in device pixels, so its size is divided back to logical ones before
        // fitting: 640 x 360 at a ratio of 2 counts as 320 x 180.
        const QSizeF logical = QSizeF(image.size()) / std::max<qreal>(1, devicePixelRatioF());
        p.drawImage(fittedImageRect(logical, box, how), image);
    };
    if (isClip()) {
        if (!_thumbnail.isNull())
            draw(_thumbnail, ImageFit { ImageFit::Mode::cover, 1.0 });
        // In a 320 x 180 box the centre is (160, 90), so the 48 px badge starts at (136, 66).
        const QRectF badge(
            box.center() - QPointF(kMemePlayBadge / 2.0, kMemePlayBadge / 2.0), QSizeF(kMemePlayBadge, kMemePlayBadge));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 138));
        p.drawEllipse(badge);
        const QPointF c = badge.center();
        const qreal h = kMemePlayTriangle;
        // With a height of 16 the triangle reaches 5.6 to the left of the centre and 8.8 to the
        // right.
        const QPointF triangle[3] = { QPointF(c.x() - h * 0.35, c.y() - h / 2),
            QPointF(c.x() - h * 0.35, c.y() + h / 2), QPointF(c.x() + h * 0.55, c.y()) };
        p.setBrush(Qt::white);
        p.drawPolygon(triangle, 3);
        return;
    }
    switch (_state) {
    case State::shown:
        draw(_picture, fit);
        return;
    case State::loading:
        if (!_thumbnail.isNull())
            draw(_thumbnail, fit);
        return;
    case State::broken: {
        const QPixmap icon = appIconPixmap(
            QStringLiteral("broken_image"), kMemeBrokenIcon, appColors(this).textSecondary, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - kMemeBrokenIcon) / 2.0, (height() - kMemeBrokenIcon) / 2.0), icon);
        return;
    }
    }
}

void MemeAttachmentView::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton;
    if (_pressed)
        _longPress->press(event->globalPosition().toPoint());
    // Accepted for other buttons too, so the press does not travel on to the parent widget.
    event->accept();
}

void MemeAttachmentView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Asked before the button is looked at: when the hold has already opened the menu, the release
    // must neither open it again nor count as a click.
    if (_longPress->release()) {
        _pressed = false;
        return;
    }
    if (event->button() == Qt::RightButton) {
        requestContextMenu(event->globalPosition().toPoint());
        return;
    }
    // A tap needs the left button both down and up, with the release still inside the view, so
    // dragging out cancels it.
    const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    if (tapped)
        open();
}

void MemeAttachmentView::open()
{
    if (!_services.media)
        return;
    if (isClip()) {
        emit playerOpened();
        // A catalogue clip is known only by its address.
        launchTask(this,
            _services.media->openVideoPlayer(
                QPointer<QWidget>(this), QString(), _attachment.title(), _attachment.originalUrl(), _services),
            "open media");
        return;
    }
    emit viewerOpened();
    // The viewer takes a list, so the single picture goes in as a list of one with start index 0.
    QList<ViewableImage> images { UrlViewableImage {
        _attachment.originalUrl(), _attachment.title(), _attachment.mimeType() } };
    launchTask(
        this, _services.media->openImageViewer(QPointer<QWidget>(this), std::move(images), 0, _services), "open media");
}

void MemeAttachmentView::requestContextMenu(QPoint globalPosition)
{
    if (!_menuRequest)
        return;
    // The menu keeps the callback for as long as it needs it, so it gets a weak pointer instead of
    // this.
    QPointer<MemeAttachmentView> self(this);
    _menuRequest(globalPosition, QStringLiteral("Скачать изображение"), [self] { return memeSaveAction(self); });
}

QCoro::Task<> MemeAttachmentView::save()
{
    QPointer<QWidget> self(this);
    if (isClip()) {
        auto task = saveAddressedFile(
            self, _services, clipSaveFileName(_attachment.title(), _attachment.mimeType()), _attachment.originalUrl());
        co_await task;
        co_return;
    }
    auto task = saveAddressedImage(self, _services, memeFileName(_attachment.title(), _attachment.mimeType()),
        _attachment.mimeType(), _attachment.originalUrl());
    co_await task;
}

#include "moc_meme_attachment_view.cpp"
