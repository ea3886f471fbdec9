/*
 * Shows a list of images as a strip of pages and drives it from mouse, wheel, pinch and keys.
 * Input ends up in one of two places: a stored transform per page, or tweens for strip position,
 * vertical offset, bar opacity and layer fade, whose changes move the pages or repaint the layer.
 * buildPages() keeps a small window of page widgets and starts their loads; a finished load stores
 * its path, hands it to the page if that still exists and calls refresh(). Opening and closing run
 * through a snapshot fade, and the popup is finished only when the closing fade ends.
 */
#include "presentation/screens/media/image_viewer_layer.h"

#include "core/async/task_launcher.h"
#include "core/services/file_reveal_service.h"
#include "core/time/clock.h"
#include "core/utils/file_utils.h"
#include "domain/repositories/file_repository.h"
#include "presentation/screens/media/image_viewer_parts.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/utils/clock_tween.h"
#include "presentation/utils/image_save_helper.h"
#include "presentation/widgets/attachments/attachment_tile_rules.h"
#include "presentation/widgets/ui_kit/elided_label.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr int kViewerBarHeight = 72;
// A horizontal release faster than this turns the page even short of halfway.
constexpr double kViewerPageFlingSpeed = 400;
// Speeds are measured over the last stretch of a drag.
constexpr qint64 kViewerSpeedWindowMs = 100;
// One wheel notch zooms by this factor.
constexpr double kViewerWheelStep = 1.2;

// The font size is set on the font and the colours in the style sheet, so a caller can replace the
// style sheet for another colour without losing the size.
QLabel *viewerLabel(const QString &name, QWidget *parent, int pixelSize)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

// Keeps a panned axis inside the zoomed area, never pushing it further out.
double viewerClampPan(double proposed, double current, double low, double high)
{
    // The range is widened to include the current value, so an axis already out of range does not
    // jump; it can only stay or move back. With low -800, high 0 and current 20, a proposal of 30
    // gives 20 and one of 10 gives 10.
    return std::clamp(proposed, std::min(low, current), std::max(high, current));
}

} // namespace

// The list must hold at least one image, because refresh() reads the current one through at(). An
// index out of range is clamped: 9 in a list of three becomes 2. The pager starts from
// _currentIndex, which relies on that member being declared before it.
ImageViewerLayer::ImageViewerLayer(
    QList<ViewableImage> images, int initialIndex, AttachmentViewServices services, QWidget *parent)
    : ModalPopup(parent)
    , _images(std::move(images))
    , _services(std::move(services))
    , _currentIndex(std::clamp(initialIndex, 0, std::max(0, int(_images.size()) - 1)))
    , _pager(new ClockTween(_currentIndex, this))
    , _drag(new ClockTween(0.0, this))
    , _bars(new ClockTween(1.0, this))
    , _fade(new ClockTween(0.0, this))
    , _tapTimer(new Timer(this))
{
    setObjectName(QStringLiteral("imageViewerScreen"));
    setAccessibleName(QStringLiteral("Закрыть"));
    // Closing goes through closeScreen(), which plays the fade before it calls done().
    setDismissible(false);
    // paintEvent() draws the backdrop itself, as its opacity follows the dismiss drag.
    setBarrierTransparent(true);
    setMouseTracking(false);

    _tapTimer->setSingleShot(true);
    // Fires when no second click followed in time; the position was stored at the release.
    connect(_tapTimer, &Timer::timeout, this, [this] { onTap(_tapPosition); });
    connect(_pager, &ClockTween::valueChanged, this, &ImageViewerLayer::layoutPages);
    connect(_drag, &ClockTween::valueChanged, this, &ImageViewerLayer::layoutPages);
    connect(_bars, &ClockTween::valueChanged, this, [this](double value) {
        setOpacityFor(_topBar, value);
        setOpacityFor(_bottomBar, value);
    });
    connect(_fade, &ClockTween::valueChanged, this, qOverload<>(&QWidget::update));
    // Both fades end here and _closing tells them apart: after the closing one the popup finishes,
    // after the opening one the real children replace the snapshot.
    connect(_fade, &ClockTween::finished, this, [this] {
        if (_closing) {
            _transforms.clear();
            done(Accepted);
            return;
        }
        endFade();
    });

    _previousArrow = new ImageViewerArrow(
        ImageViewerArrow::Side::left, [this] { goToPrevious(); }, this);
    _previousArrow->setObjectName(QStringLiteral("imageViewerPrevious"));
    _nextArrow = new ImageViewerArrow(
        ImageViewerArrow::Side::right, [this] { goToNext(); }, this);
    _nextArrow->setObjectName(QStringLiteral("imageViewerNext"));

    _topBar = new ImageViewerBar(ImageViewerBar::Edge::top, this);
    _topBar->setObjectName(QStringLiteral("imageViewerTopBar"));
    _topBar->setGraphicsEffect(new QGraphicsOpacityEffect(_topBar));
    // The effect starts disabled because the bar is fully opaque; setOpacityFor() turns it on only
    // below 1.
    _topBar->graphicsEffect()->setEnabled(false);
    auto *top = new QHBoxLayout(_topBar);
    top->setContentsMargins(12, 8, 16, 20);
    _closeButton = new ImageViewerIconButton(QStringLiteral("close"), QStringLiteral("Закрыть"), _topBar);
    _closeButton->setObjectName(QStringLiteral("imageViewerClose"));
    connect(_closeButton, &QPushButton::clicked, this, &ImageViewerLayer::closeScreen);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto *name = new ElidedLabel(_topBar);
    name->setObjectName(QStringLiteral("imageViewerName"));
    QFont nameFont = name->font();
    nameFont.setPixelSize(15);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    name->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    _nameLabel = name;
    _sizeLabel = viewerLabel(QStringLiteral("imageViewerSize"), _topBar, 12);
    _sizeLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179); background: transparent;"));
    titles->addWidget(_nameLabel);
    titles->addWidget(_sizeLabel);
    _counterLabel = viewerLabel(QStringLiteral("imageViewerCounter"), _topBar, 13);
    _counterLabel->setStyleSheet(
        QStringLiteral("color: white; background: rgba(0, 0, 0, 140); border-radius: 13px; padding: 0 10px;"));
    _counterLabel->setFixedHeight(26);
    top->addWidget(_closeButton);
    top->addSpacing(8);
    top->addLayout(titles, 1);
    top->addWidget(_counterLabel);

    _bottomBar = new ImageViewerBar(ImageViewerBar::Edge::bottom, this);
    _bottomBar->setObjectName(QStringLiteral("imageViewerBottomBar"));
    _bottomBar->setGraphicsEffect(new QGraphicsOpacityEffect(_bottomBar));
    _bottomBar->graphicsEffect()->setEnabled(false);
    auto *bottom = new QHBoxLayout(_bottomBar);
    bottom->setContentsMargins(16, 20, 16, 12);
    bottom->setSpacing(8);
    _zoomOutButton = new ImageViewerIconButton(QStringLiteral("remove"), QStringLiteral("Уменьшить"), _bottomBar);
    _zoomOutButton->setObjectName(QStringLiteral("imageViewerZoomOut"));
    connect(_zoomOutButton, &QPushButton::clicked, this, &ImageViewerLayer::zoomOut);
    _zoomLabel = viewerLabel(QStringLiteral("imageViewerZoom"), _bottomBar, 13);
    _zoomLabel->setAlignment(Qt::AlignCenter);
    _zoomLabel->setMinimumWidth(48);
    _zoomInButton = new ImageViewerIconButton(QStringLiteral("add"), QStringLiteral("Увеличить"), _bottomBar);
    _zoomInButton->setObjectName(QStringLiteral("imageViewerZoomIn"));
    connect(_zoomInButton, &QPushButton::clicked, this, &ImageViewerLayer::zoomIn);
    _downloadButton = new ImageViewerIconButton(QStringLiteral("download"), QStringLiteral("Скачать"), _bottomBar);
    _downloadButton->setObjectName(QStringLiteral("imageViewerDownload"));
    connect(_downloadButton, &QPushButton::clicked, this, &ImageViewerLayer::download);
    _revealButton
        = new ImageViewerIconButton(QStringLiteral("folder_open"), QStringLiteral("Показать в папке"), _bottomBar);
    _revealButton->setObjectName(QStringLiteral("imageViewerReveal"));
    connect(_revealButton, &QPushButton::clicked, this, &ImageViewerLayer::reveal);
    bottom->addStretch();
    bottom->addWidget(_zoomOutButton);
    bottom->addWidget(_zoomLabel);
    bottom->addWidget(_zoomInButton);
    bottom->addSpacing(16);
    bottom->addWidget(_downloadButton);
    bottom->addWidget(_revealButton);
    bottom->addStretch();

    // Has to follow the creation of the bars, arrows and labels: buildPages() raises them, and a
    // load with nothing to wait for can call refresh() before it returns.
    buildPages();
    refresh();
}

// Takes the focus so that the arrow keys and Escape arrive here, then fades in from the tween's
// initial 0.
void ImageViewerLayer::opened()
{
    setFocus(Qt::PopupFocusReason);
    beginFade();
    _fade->animateTo(1.0, image_viewer::kLayerFadeMs, QEasingCurve::OutQuad);
}

// A second call does nothing. _closing is set first because the input handlers test it, and the
// tap timer is stopped so that a waiting click cannot fire during the fade. The popup itself
// finishes later, in the handler of _fade's finished signal.
void ImageViewerLayer::closeScreen()
{
    if (_closing || isFinished())
        return;
    _closing = true;
    _tapTimer->stop();
    _gesture = Gesture::none;
    clearFocus();
    beginFade();
    _fade->animateTo(0.0, image_viewer::kLayerFadeMs, QEasingCurve::InQuad);
}

void ImageViewerLayer::beginFade()
{
    // When closing interrupts the opening fade, the existing picture is kept: the children are
    // hidden by then and a new grab would miss them. An empty layer has nothing to grab.
    if (isFading() || size().isEmpty())
        return;
    // The grab comes before the hiding, so the picture contains the children. Once it is stored,
    // isFading() is true and paintEvent() draws the picture alone.
    _fadePicture = grab();
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->hide();
    update();
}

void ImageViewerLayer::endFade()
{
    if (!isFading())
        return;
    // Cleared first, since setOpacityFor() and refreshChrome() leave visibility alone while
    // isFading() holds. The arrows come back through refreshChrome(), which knows whether there is
    // a page on their side.
    _fadePicture = QPixmap();
    for (ImageViewerPage *page : std::as_const(_pages))
        page->show();
    setOpacityFor(_topBar, _bars->value());
    setOpacityFor(_bottomBar, _bars->value());
    refreshChrome();
    update();
}

double ImageViewerLayer::dragOffset() const
{
    return _drag->value();
}

double ImageViewerLayer::backdropOpacity() const
{
    return image_viewer::backdropOpacity(_drag->value());
}

QString ImageViewerLayer::displayName(int index) const
{
    if (const auto *file = std::get_if<FileViewableImage>(&_images.at(index)))
        return file->attachment.fileName();
    // A viewable image that is not a file is taken to be a URL image; std::get would throw for
    // another alternative.
    const auto &url = std::get<UrlViewableImage>(_images.at(index));
    return url.title.isEmpty() ? QStringLiteral("Мем") : url.title;
}

QString ImageViewerLayer::mimeType(int index) const
{
    if (const auto *file = std::get_if<FileViewableImage>(&_images.at(index)))
        return file->attachment.mimeType();
    return std::get<UrlViewableImage>(_images.at(index)).mimeType;
}

bool ImageViewerLayer::isGifAt(int index) const
{
    return attachment_tiles::isGif(mimeType(index), displayName(index));
}

void ImageViewerLayer::goToPrevious()
{
    // Paging stops at both ends and does not wrap around.
    if (!_closing && _currentIndex > 0)
        animatePagerTo(_currentIndex - 1);
}

void ImageViewerLayer::goToNext()
{
    if (!_closing && _currentIndex < _images.size() - 1)
        animatePagerTo(_currentIndex + 1);
}

void ImageViewerLayer::animatePagerTo(int index)
{
    // The page change is applied at once, not when the slide ends, so the title, counter and new
    // neighbour are ready while the strip still moves. With an unchanged index this only slides
    // the strip back into place, as after a short drag.
    _pager->animateTo(index, image_viewer::kPagerMs, QEasingCurve::OutCubic);
    if (index != _currentIndex)
        onPageChanged(index);
}

void ImageViewerLayer::onPageChanged(int index)
{
    _currentIndex = index;
    // _scale mirrors the current page's transform and has to be read again here. A page zoomed
    // earlier returns with its zoom; one without a stored transform counts as unzoomed.
    _scale = _transforms.contains(index) ? image_viewer::transformScale(_transforms.value(index))
                                         : image_viewer::kMinScale;
    buildPages();
    refresh();
}

void ImageViewerLayer::zoomIn()
{
    // The buttons add a fixed step, unlike the wheel and pinch, which multiply. The limit is
    // applied here because setScale() passes its argument on as it is.
    setScale(std::min(_scale + image_viewer::kScaleStep, image_viewer::kMaxScale));
}

void ImageViewerLayer::zoomOut()
{
    setScale(std::max(_scale - image_viewer::kScaleStep, image_viewer::kMinScale));
}

void ImageViewerLayer::setScale(double scale)
{
    setTransformFor(_currentIndex, image_viewer::zoomedAboutCentre(_transforms.value(_currentIndex), scale, size()));
}

// Zooming and panning both write through here, which keeps the stored transform, the page widget
// and _scale in step. The transform is stored even if the page has no widget; buildPages() applies
// it when it makes one.
void ImageViewerLayer::setTransformFor(int index, const QTransform &transform)
{
    _transforms.insert(index, transform);
    if (ImageViewerPage *page = _pages.value(index))
        page->setZoom(transform);
    if (index != _currentIndex)
        return;
    const double scale = image_viewer::transformScale(transform);
    // A pan leaves the scale as it was, so the tolerance spares the labels and buttons a refresh
    // on each mouse move.
    if (std::abs(scale - _scale) > 0.001) {
        _scale = scale;
        refresh();
    }
}

void ImageViewerLayer::panBy(QPointF delta)
{
    const QTransform current = _transforms.value(_currentIndex);
    const double scale = image_viewer::transformScale(current);
    // An unzoomed page has no room to pan.
    if (scale <= image_viewer::kZoomedAbove)
        return;
    // An offset of 0 shows the left edge and width - width * scale the right one. At width 800 and
    // scale 2 the offset runs from -800 to 0: at -800 the picture's right edge, scaled to 1600,
    // lands on 800.
    const double x = viewerClampPan(current.dx() + delta.x(), current.dx(), width() - width() * scale, 0);
    const double y = viewerClampPan(current.dy() + delta.y(), current.dy(), height() - height() * scale, 0);
    setTransformFor(_currentIndex, QTransform(scale, 0, 0, scale, x, y));
}

void ImageViewerLayer::futureFor(int index)
{
    if (_paths.contains(index))
        return;
    // Marked as pending before the load starts, because the load can store its result before the
    // call returns and a later insert would wipe it. The entry stays after a failure too, so going
    // back to the page does not fetch again.
    _paths.insert(index, std::nullopt);
    // Only file images get a progress value; for a URL image buildPages() passes nullopt.
    if (std::holds_alternative<FileViewableImage>(_images.at(index)))
        _progress.insert(index, 0.0);
    // The image is passed by value and the layer as a QPointer, since the coroutine may resume
    // after the layer is gone.
    launchTask(this, load(QPointer<ImageViewerLayer>(this), _images.at(index), index), "load image");
}

// Fetches a local path from the file repository or the network image cache. A missing source, a
// cache miss and an exception all end as an empty path, which marks the page as failed.
QCoro::Task<> ImageViewerLayer::load(QPointer<ImageViewerLayer> self, ViewableImage image, int index)
{
    QString path;
    try {
        const auto *file = std::get_if<FileViewableImage>(&image);
        if (file && file->repository) {
            auto fetching = file->repository->getLocalFilePath(file->attachment.fileId(), [self, index](double f) {
                // The callback can arrive after the layer has closed or been deleted. Values that
                // are not finite are dropped because std::clamp would let NaN through.
                if (!self || self->_closing || self->isFinished() || !std::isfinite(f))
                    return;
                const double value = std::clamp(f, 0.0, 1.0);
                self->_progress.insert(index, value);
                if (ImageViewerPage *page = self->_pages.value(index))
                    page->setProgress(value);
            });
            path = co_await fetching;
        } else if (!file && self->_services.images) {
            auto fetching = self->_services.images->localFile(QUrl(std::get<UrlViewableImage>(image).url));
            path = (co_await fetching).value_or(QString());
        }
    } catch (const std::exception &) {
        path.clear();
    }
    // Checked again after the wait, before a member is touched.
    if (!self || self->isFinished())
        co_return;
    self->_paths.insert(index, path);
    // The user may have paged away meanwhile. The path is kept in _paths, and buildPages() hands
    // it over if the page is built again.
    if (ImageViewerPage *page = self->_pages.value(index))
        page->setPath(path, image_viewer::decodeLimit(self->size(), self->devicePixelRatioF()));
    self->refresh();
}

void ImageViewerLayer::buildPages()
{
    // Only the current page and its neighbours exist; a page further away
    // takes its decoded picture with it.
    const int first = std::max(0, _currentIndex - 1);
    // The window is cut at the ends of the list: in a list of ten, index 4 keeps pages 3 to 5 and
    // index 0 keeps 0 and 1.
    const int last = std::min(int(_images.size()) - 1, _currentIndex + 1);
    for (auto it = _pages.begin(); it != _pages.end();) {
        if (it.key() < first || it.key() > last) {
            delete it.value();
            it = _pages.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = first; index <= last; ++index) {
        if (_pages.contains(index))
            continue;
        auto *page = new ImageViewerPage(index, isGifAt(index), this);
        // Registered before the load starts, so that a load finishing at once finds its page.
        _pages.insert(index, page);
        futureFor(index);
        page->setProgress(_progress.contains(index) ? std::optional<double>(_progress.value(index)) : std::nullopt);
        page->setZoom(_transforms.value(index));
        if (const std::optional<QString> path = _paths.value(index))
            page->setPath(*path, image_viewer::decodeLimit(size(), devicePixelRatioF()));
        // A page built during a fade stays hidden, as the snapshot stands in for it; endFade()
        // shows it.
        page->setVisible(!isFading());
    }
    // New pages are stacked above their siblings, so the controls are raised again. The bars go
    // last because the arrow strips span the full height and would otherwise cover the buttons in
    // the corners.
    _previousArrow->raise();
    _nextArrow->raise();
    _topBar->raise();
    _bottomBar->raise();
    layoutPages();
}

// Places each page by its distance from the pager position. At width 1000 and position 1.25, page
// 1 sits at x -250 and page 2 at 750. The dismiss offset moves them all vertically, and the final
// update() redraws the backdrop, whose opacity depends on that offset.
void ImageViewerLayer::layoutPages()
{
    const double position = _pager->value();
    const int offset = int(std::lround(_drag->value()));
    for (auto it = _pages.cbegin(); it != _pages.cend(); ++it)
        it.value()->setGeometry(int(std::lround((it.key() - position) * width())), offset, width(), height());
    update();
}

// Brings the labels and buttons in line with the current page, its scale and its load. It asks the
// reveal service each time, so a saved copy that has disappeared brings the download button back.
void ImageViewerLayer::refresh()
{
    const int count = int(_images.size());
    _nameLabel->setText(displayName(_currentIndex));
    const auto *file = std::get_if<FileViewableImage>(&_images.at(_currentIndex));
    _sizeLabel->setVisible(file != nullptr);
    if (file)
        _sizeLabel->setText(FileUtils::formatFileSize(file->attachment.fileSize()));
    _counterLabel->setVisible(count >= 2);
    _counterLabel->setText(QStringLiteral("%1 / %2").arg(_currentIndex + 1).arg(count));
    _zoomLabel->setText(QStringLiteral("%1%").arg(std::lround(_scale * 100)));
    _zoomOutButton->setEnabled(_scale > image_viewer::kMinScale);
    _zoomInButton->setEnabled(_scale < image_viewer::kMaxScale);
    const std::optional<QString> path = _paths.value(_currentIndex);
    // Held weakly, so the service may be gone; the image then counts as not saved.
    auto reveal = _services.reveal.lock();
    const bool saved = file && reveal && reveal->isDownloaded(file->attachment.fileId());
    _revealButton->setVisible(saved);
    _downloadButton->setVisible(!saved);
    // Stays disabled both while the path is pending and after a failed load.
    _downloadButton->setEnabled(path.has_value() && !path->isEmpty());
    refreshChrome();
}

void ImageViewerLayer::refreshChrome()
{
    // Showing an arrow now would put it on top of the fading snapshot. endFade() calls this again.
    if (isFading())
        return;
    const int count = int(_images.size());
    _previousArrow->setVisible(count >= 2 && !_isDragging && _currentIndex > 0);
    _nextArrow->setVisible(count >= 2 && !_isDragging && _currentIndex < count - 1);
    const double target = _chromeVisible && !_isDragging ? 1.0 : 0.0;
    // Compared with the tween's target, not its value, so repeated calls do not restart a running
    // fade.
    if (_bars->target() != target)
        _bars->animateTo(target, image_viewer::kBarsFadeMs, QEasingCurve::OutQuad);
    // Bars on their way out let clicks through at once, without waiting to become invisible.
    for (QWidget *bar : { static_cast<QWidget *>(_topBar), static_cast<QWidget *>(_bottomBar) })
        bar->setAttribute(Qt::WA_TransparentForMouseEvents, target == 0.0);
}

void ImageViewerLayer::setOpacityFor(QWidget *widget, double opacity)
{
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect())) {
        effect->setOpacity(opacity);
        // At full opacity the effect is switched off, so the bar paints directly.
        effect->setEnabled(opacity < 1.0);
    }
    if (!isFading())
        widget->setVisible(opacity > 0.0);
}

void ImageViewerLayer::download()
{
    const std::optional<QString> path = _paths.value(_currentIndex);
    if (!path || path->isEmpty())
        return;
    std::optional<QString> fileId;
    QString name;
    if (const auto *file = std::get_if<FileViewableImage>(&_images.at(_currentIndex))) {
        // Only attachments have a file id; a URL image is saved with none.
        fileId = file->attachment.fileId();
        name = file->attachment.fileName();
    } else {
        const auto &url = std::get<UrlViewableImage>(_images.at(_currentIndex));
        name = memeFileName(url.title, url.mimeType);
    }
    saveImageToDevice(this, _services.reveal, name, *path, mimeType(_currentIndex), fileId, _services.folders);
    refresh();
}

void ImageViewerLayer::reveal()
{
    const auto *file = std::get_if<FileViewableImage>(&_images.at(_currentIndex));
    auto service = _services.reveal.lock();
    if (!file || !service)
        return;
    // Without a saved path nothing is launched, and the refresh below updates the buttons.
    if (auto saved = service->getDownloadedPath(file->attachment.fileId())) {
        launchTask(this, service->revealInFileManager(*saved), "reveal in file manager");
    }
    refresh();
}

void ImageViewerLayer::keyPressEvent(QKeyEvent *event)
{
    // Keys are swallowed during the closing fade.
    if (_closing) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Right:
        goToNext();
        return;
    case Qt::Key_Left:
        goToPrevious();
        return;
    case Qt::Key_Escape:
        closeScreen();
        return;
    default:
        // Other keys go straight to QWidget, past the handling in ModalPopup.
        QWidget::keyPressEvent(event);
    }
}

void ImageViewerLayer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (_closing || event->button() != Qt::LeftButton)
        return;
    _gesture = Gesture::pending;
    _pressPosition = _lastPosition = event->position();
    // Starts a new list with the press itself, so an earlier drag does not affect the release
    // speed.
    _samples = { { Clock::of(this).elapsedMs(), event->position() } };
}

void ImageViewerLayer::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (_closing || !(event->buttons() & Qt::LeftButton) || _gesture == Gesture::none || _gesture == Gesture::ignored)
        return;
    const QPointF position = event->position();
    const QPointF delta = position - _lastPosition;
    _lastPosition = position;
    _samples.append({ Clock::of(this).elapsedMs(), position });
    // Bounds the list in a long drag. releaseSpeed() divides by the time really covered, so losing
    // old samples does not distort the speed.
    if (_samples.size() > 32)
        _samples.removeFirst();
    const int count = int(_images.size());
    switch (_gesture) {
    case Gesture::pending: {
        const QPointF moved = position - _pressPosition;
        // Horizontal and vertical movement are added up: (4, 3) makes 7 and is still a click, (5,
        // 3) makes 8 and starts a drag.
        if (moved.manhattanLength() < kDragSlop)
            return;
        // The kind of drag is decided once and holds until the release. A zoomed page pans in both
        // directions; otherwise a mostly vertical move dismisses, and the rest turns pages if
        // there are at least two.
        if (_scale > image_viewer::kZoomedAbove) {
            _gesture = Gesture::pan;
            // Passes the whole way since the press, so the distance spent on the threshold is not
            // lost.
            panBy(moved);
        } else if (std::abs(moved.y()) > std::abs(moved.x())) {
            _gesture = Gesture::dismiss;
            _isDragging = true;
            // Added to the present offset, so a page caught while springing back continues from
            // where it is.
            _drag->setValue(_drag->value() + moved.y());
            refreshChrome();
        } else if (count >= 2) {
            _gesture = Gesture::page;
            _pagerAtPress = _pager->value();
            _pager->setValue(std::clamp(_pagerAtPress - moved.x() / std::max(1, width()), 0.0, count - 1.0));
        } else {
            _gesture = Gesture::ignored;
        }
        return;
    }
    case Gesture::dismiss:
        // The wheel can zoom in the middle of a dismiss drag; the offset then stays put.
        if (_scale <= image_viewer::kZoomedAbove)
            _drag->setValue(_drag->value() + delta.y());
        return;
    case Gesture::page:
        // Computed from the whole distance since the press. At width 1000, a 250 pixel drag to the
        // left from page 1 gives 1.25.
        _pager->setValue(
            std::clamp(_pagerAtPress - (position.x() - _pressPosition.x()) / std::max(1, width()), 0.0, count - 1.0));
        return;
    case Gesture::pan:
        panBy(delta);
        return;
    case Gesture::none:
    case Gesture::ignored:
        return;
    }
}

void ImageViewerLayer::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (_closing || event->button() != Qt::LeftButton)
        return;
    // The release counts as a sample, so a pause before letting go is seen as loss of speed.
    _samples.append({ Clock::of(this).elapsedMs(), event->position() });
    const Gesture gesture = _gesture;
    _gesture = Gesture::none;
    switch (gesture) {
    case Gesture::pending:
        // A single click waits to see whether a second one follows.
        _tapPosition = event->position();
        _tapTimer->start(kDoubleTapMs);
        return;
    case Gesture::dismiss:
        endDismiss();
        return;
    case Gesture::page:
        endPageDrag();
        return;
    case Gesture::pan:
    case Gesture::none:
    case Gesture::ignored:
        return;
    }
}

void ImageViewerLayer::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (_closing || event->button() != Qt::LeftButton)
        return;
    _tapTimer->stop();
    // Qt sends another release after the double click. With the gesture at none, that release does
    // not start a new tap.
    _gesture = Gesture::none;
    setScale(_scale > image_viewer::kMinScale ? image_viewer::kMinScale : image_viewer::kDoubleTapScale);
}

void ImageViewerLayer::wheelEvent(QWheelEvent *event)
{
    event->accept();
    // Qt reports 120 units for a usual notch. A value of 240 is two notches and zooms by 1.2 * 1.2
    // = 1.44; -120 divides by 1.2. A purely horizontal scroll gives 0 and changes nothing.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        zoomAt(event->position(), std::pow(kViewerWheelStep, notches));
}

bool ImageViewerLayer::event(QEvent *event)
{
    // A touchpad pinch.
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        // The value is the change since the previous event, so 0.05 becomes a factor of 1.05.
        if (gesture->gestureType() == Qt::ZoomNativeGesture)
            zoomAt(gesture->position(), 1.0 + gesture->value());
        event->accept();
        return true;
    }
    return ModalPopup::event(event);
}

void ImageViewerLayer::zoomAt(QPointF at, double factor)
{
    // A strong inward pinch can push the factor to 0 or below, which is no usable scale.
    if (_closing || factor <= 0)
        return;
    const QTransform current = _transforms.value(_currentIndex);
    const double scale = std::max(image_viewer::transformScale(current), image_viewer::kMinScale);
    const double next = std::clamp(scale * factor, image_viewer::kMinScale, image_viewer::kMaxScale);
    if (next <= image_viewer::kMinScale) {
        // Back at the minimum the transform is reset, so no leftover offset remains.
        setTransformFor(_currentIndex, QTransform());
        return;
    }
    // The point under the pointer stays where it is, within the zoomed area.
    const double x = std::clamp(at.x() - (at.x() - current.dx()) * next / scale, width() - width() * next, 0.0);
    // For the horizontal counterpart, take width 800, scale 1, no offset and the pointer at 200.
    // Zooming to 2 gives 200 - 200 * 2 = -200, and the point lands on 400 - 200 = 200 again. The
    // clamp bounds are in order because the scale is above 1 here.
    const double y = std::clamp(at.y() - (at.y() - current.dy()) * next / scale, height() - height() * next, 0.0);
    setTransformFor(_currentIndex, QTransform(next, 0, 0, next, x, y));
}

// Gives pixels per second, positive to the right or downwards, from the oldest sample inside the
// time window to the last one. 60 pixels in 100 ms make 600. After a longer pause only the release
// is left in the window, the elapsed time is 0 and so is the speed.
double ImageViewerLayer::releaseSpeed(bool vertical) const
{
    if (_samples.isEmpty())
        return 0;
    const Sample &last = _samples.last();
    const Sample *first = &last;
    for (const Sample &sample : _samples) {
        if (last.ms - sample.ms <= kViewerSpeedWindowMs) {
            first = &sample;
            break;
        }
    }
    const qint64 elapsed = last.ms - first->ms;
    if (elapsed <= 0)
        return 0;
    const QPointF moved = last.position - first->position;
    return (vertical ? moved.y() : moved.x()) * 1000.0 / double(elapsed);
}

void ImageViewerLayer::endDismiss()
{
    if (!_isDragging)
        return;
    // Distance or speed is enough, upwards or downwards.
    if (std::abs(_drag->value()) > image_viewer::kDismissDistance
        || std::abs(releaseSpeed(true)) > image_viewer::kDismissSpeed) {
        // The offset and _isDragging are left as they are, so the layer fades out from where it
        // was released, without the bars returning.
        closeScreen();
        return;
    }
    _isDragging = false;
    _drag->animateTo(0.0, image_viewer::kSpringBackMs, QEasingCurve::OutCubic);
    refreshChrome();
}

void ImageViewerLayer::endPageDrag()
{
    const double position = _pager->value();
    const double speed = releaseSpeed(false);
    // A slow release settles on the nearest page. A fling to the left takes the next one: position
    // 1.2 goes to floor 1 + 1 = 2. A fling to the right takes the one before: 0.8 goes to ceil 1 -
    // 1 = 0.
    double target = std::round(position);
    if (speed < -kViewerPageFlingSpeed)
        target = std::floor(position) + 1;
    else if (speed > kViewerPageFlingSpeed)
        target = std::ceil(position) - 1;
    // One drag moves by at most one page.
    const int index
        = std::clamp(int(target), std::max(0, _currentIndex - 1), std::min(int(_images.size()) - 1, _currentIndex + 1));
    animatePagerTo(index);
}

void ImageViewerLayer::onTap(QPointF position)
{
    if (_closing)
        return;
    if (ImageViewerPage *page = _pages.value(_currentIndex)) {
        // The click is mapped into the page's coordinates. On the picture it toggles the bars,
        // beside it it closes the viewer.
        if (page->pictureRect().contains(page->mapFrom(this, position))) {
            _chromeVisible = !_chromeVisible;
            refreshChrome();
            return;
        }
    }
    closeScreen();
}

void ImageViewerLayer::changeEvent(QEvent *event)
{
    ModalPopup::changeEvent(event);
    // A saved copy may have been deleted while the window was in the background.
    if (event->type() == QEvent::ActivationChange && !_closing)
        refresh();
}

// These children have no layout on the layer, so they are placed by hand. The pages follow last,
// sized to the new width and height.
void ImageViewerLayer::resizeEvent(QResizeEvent *event)
{
    ModalPopup::resizeEvent(event);
    _topBar->setGeometry(0, 0, width(), kViewerBarHeight);
    _bottomBar->setGeometry(0, height() - kViewerBarHeight, width(), kViewerBarHeight);
    _previousArrow->setGeometry(0, 0, image_viewer::kArrowWidth, height());
    _nextArrow->setGeometry(width() - image_viewer::kArrowWidth, 0, image_viewer::kArrowWidth, height());
    layoutPages();
}

void ImageViewerLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The snapshot already contains the backdrop, so nothing else is drawn during a fade.
    if (isFading()) {
        painter.setOpacity(_fade->value());
        painter.drawPixmap(0, 0, _fadePicture);
        return;
    }
    QColor backdrop(Qt::black);
    backdrop.setAlphaF(float(backdropOpacity()));
    painter.fillRect(rect(), backdrop);
}

#include "moc_image_viewer_layer.cpp"
