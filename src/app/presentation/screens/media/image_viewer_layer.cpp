#include "presentation/screens/media/image_viewer_layer.h"

#include "core/services/file_reveal_service.h"
#include "core/utils/file_utils.h"
#include "domain/repositories/file_repository.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/utils/image_save_helper.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr double kViewerMinScale = 1.0;
constexpr double kViewerMaxScale = 5.0;
constexpr double kViewerScaleStep = 0.5;
constexpr int kViewerMaxDecode = 2560;

QImage viewerDecode(const QString &path, int limit, bool limitWidth)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (limit > 0 && size.isValid() && size.width() > 0 && size.height() > 0) {
        if (limitWidth && size.width() > limit)
            reader.setScaledSize(
                QSize(limit, std::max(1, int(std::lround(double(size.height()) * limit / size.width())))));
        else if (!limitWidth && size.height() > limit)
            reader.setScaledSize(
                QSize(std::max(1, int(std::lround(double(size.width()) * limit / size.height()))), limit));
    }
    return reader.read();
}

QPushButton *viewerButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(text);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return button;
}

QLabel *viewerLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

} // namespace

ImageViewerLayer::ImageViewerLayer(
    QList<ViewableImage> images, int initialIndex, AttachmentViewServices services, QWidget *parent)
    : ModalPopup(parent)
    , _images(std::move(images))
    , _services(std::move(services))
    , _currentIndex(std::clamp(initialIndex, 0, std::max(0, int(_images.size()) - 1)))
{
    setObjectName(QStringLiteral("imageViewerScreen"));
    setDismissible(false);

    _topBar = new QWidget(this);
    auto *top = new QHBoxLayout(_topBar);
    _closeButton = viewerButton(QStringLiteral("✕"), QStringLiteral("imageViewerClose"), _topBar);
    connect(_closeButton, &QPushButton::clicked, this, &ImageViewerLayer::closeScreen);
    auto *titles = new QVBoxLayout();
    _nameLabel = viewerLabel(QStringLiteral("imageViewerName"), _topBar);
    _sizeLabel = viewerLabel(QStringLiteral("imageViewerSize"), _topBar);
    titles->addWidget(_nameLabel);
    titles->addWidget(_sizeLabel);
    _counterLabel = viewerLabel(QStringLiteral("imageViewerCounter"), _topBar);
    top->addWidget(_closeButton);
    top->addLayout(titles, 1);
    top->addWidget(_counterLabel);

    _bottomBar = new QWidget(this);
    auto *bottom = new QHBoxLayout(_bottomBar);
    _zoomOutButton = viewerButton(QStringLiteral("Уменьшить"), QStringLiteral("imageViewerZoomOut"), _bottomBar);
    connect(_zoomOutButton, &QPushButton::clicked, this, &ImageViewerLayer::zoomOut);
    _zoomLabel = viewerLabel(QStringLiteral("imageViewerZoom"), _bottomBar);
    _zoomInButton = viewerButton(QStringLiteral("Увеличить"), QStringLiteral("imageViewerZoomIn"), _bottomBar);
    connect(_zoomInButton, &QPushButton::clicked, this, &ImageViewerLayer::zoomIn);
    _downloadButton = viewerButton(QStringLiteral("Скачать"), QStringLiteral("imageViewerDownload"), _bottomBar);
    connect(_downloadButton, &QPushButton::clicked, this, &ImageViewerLayer::download);
    _revealButton = viewerButton(QStringLiteral("Показать в папке"), QStringLiteral("imageViewerReveal"), _bottomBar);
    connect(_revealButton, &QPushButton::clicked, this, [this] {
        const auto *file = std::get_if<FileViewableImage>(&_images.at(_currentIndex));
        auto reveal = _services.reveal.lock();
        if (!file || !reveal)
            return;
        if (auto saved = reveal->getDownloadedPath(file->attachment.fileId()))
            reveal->revealInFileManager(*saved);
    });
    bottom->addStretch();
    bottom->addWidget(_zoomOutButton);
    bottom->addWidget(_zoomLabel);
    bottom->addWidget(_zoomInButton);
    bottom->addWidget(_downloadButton);
    bottom->addWidget(_revealButton);
    bottom->addStretch();

    _previousButton = viewerButton(QStringLiteral("‹"), QStringLiteral("imageViewerPrevious"), this);
    connect(_previousButton, &QPushButton::clicked, this, &ImageViewerLayer::goToPrevious);
    _nextButton = viewerButton(QStringLiteral("›"), QStringLiteral("imageViewerNext"), this);
    connect(_nextButton, &QPushButton::clicked, this, &ImageViewerLayer::goToNext);

    showPage(_currentIndex);
}

void ImageViewerLayer::opened()
{
    setFocus(Qt::PopupFocusReason);
}

void ImageViewerLayer::closeScreen()
{
    if (isFinished())
        return;
    clearFocus();
    done(Accepted);
}

QString ImageViewerLayer::displayName(int index) const
{
    if (const auto *file = std::get_if<FileViewableImage>(&_images.at(index)))
        return file->attachment.fileName();
    const auto &url = std::get<UrlViewableImage>(_images.at(index));
    return url.title.isEmpty() ? QStringLiteral("Мем") : url.title;
}

QString ImageViewerLayer::mimeType(int index) const
{
    if (const auto *file = std::get_if<FileViewableImage>(&_images.at(index)))
        return file->attachment.mimeType();
    return std::get<UrlViewableImage>(_images.at(index)).mimeType;
}

void ImageViewerLayer::goToPrevious()
{
    if (_currentIndex > 0)
        showPage(_currentIndex - 1);
}

void ImageViewerLayer::goToNext()
{
    if (_currentIndex < _images.size() - 1)
        showPage(_currentIndex + 1);
}

void ImageViewerLayer::zoomIn()
{
    setScale(std::min(_scale + kViewerScaleStep, kViewerMaxScale));
}

void ImageViewerLayer::zoomOut()
{
    setScale(std::max(_scale - kViewerScaleStep, kViewerMinScale));
}

void ImageViewerLayer::setScale(double scale)
{
    _scale = std::clamp(scale, kViewerMinScale, kViewerMaxScale);
    _scales.insert(_currentIndex, _scale);
    refresh();
}

void ImageViewerLayer::showPage(int index)
{
    _currentIndex = index;
    _scale = _scales.value(index, kViewerMinScale);
    request(index);
    if (index + 1 < _images.size())
        request(index + 1);
    if (index > 0)
        request(index - 1);
    refresh();
}

void ImageViewerLayer::request(int index)
{
    if (_paths.contains(index))
        return;
    _paths.insert(index, std::nullopt);
    // Decode limit: the larger side of the image box, on the device's pixels.
    const double a = 0.85 * width();
    const double b = 0.75 * height();
    const int limit = std::min(kViewerMaxDecode, int(std::lround(std::max(a, b) * devicePixelRatioF())));
    const bool limitWidth = a >= b;
    const ViewableImage image = _images.at(index);
    QPointer<ImageViewerLayer> self(this);
    auto loading = load(self, image, index, limit, limitWidth);
    Q_UNUSED(loading);
}

QCoro::Task<> ImageViewerLayer::load(
    QPointer<ImageViewerLayer> self, ViewableImage image, int index, int limit, bool limitWidth)
{
    QString path;
    try {
        if (const auto *file = std::get_if<FileViewableImage>(&image)) {
            self->_progress.insert(index, 0.0);
            auto fetching = file->repository->getLocalFilePath(file->attachment.fileId(), [self, index](double f) {
                if (!self || self->isFinished())
                    return;
                self->_progress.insert(index, std::clamp(f, 0.0, 1.0));
                self->update();
            });
            path = co_await fetching;
        } else if (self->_services.images) {
            auto fetching = self->_services.images->localFile(QUrl(std::get<UrlViewableImage>(image).url));
            path = (co_await fetching).value_or(QString());
        }
    } catch (const std::exception &) {
        path.clear();
    }
    if (!self || self->isFinished())
        co_return;
    self->_paths.insert(index, path);
    if (path.isEmpty()) {
        self->_broken.insert(index, true);
        self->refresh();
        co_return;
    }
    QFuture<QImage> decoding = QtConcurrent::run(viewerDecode, path, limit, limitWidth);
    QImage decoded = co_await decoding;
    if (!self || self->isFinished())
        co_return;
    if (decoded.isNull())
        self->_broken.insert(index, true);
    else
        self->_decoded.insert(index, decoded);
    self->refresh();
}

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
    _previousButton->setVisible(count >= 2 && _currentIndex > 0);
    _nextButton->setVisible(count >= 2 && _currentIndex < count - 1);
    _zoomLabel->setText(QStringLiteral("%1%").arg(std::lround(_scale * 100)));
    _zoomOutButton->setEnabled(_scale > kViewerMinScale);
    _zoomInButton->setEnabled(_scale < kViewerMaxScale);
    const std::optional<QString> path = _paths.value(_currentIndex);
    auto reveal = _services.reveal.lock();
    const bool saved = file && reveal && reveal->isDownloaded(file->attachment.fileId());
    _revealButton->setVisible(saved);
    _downloadButton->setVisible(!saved);
    _downloadButton->setEnabled(path.has_value() && !path->isEmpty());
    update();
}

void ImageViewerLayer::download()
{
    const std::optional<QString> path = _paths.value(_currentIndex);
    if (!path || path->isEmpty())
        return;
    std::optional<QString> fileId;
    QString name;
    if (const auto *file = std::get_if<FileViewableImage>(&_images.at(_currentIndex))) {
        fileId = file->attachment.fileId();
        name = file->attachment.fileName();
    } else {
        const auto &url = std::get<UrlViewableImage>(_images.at(_currentIndex));
        name = memeFileName(url.title, url.mimeType);
    }
    saveImageToDevice(this, _services.reveal, name, *path, mimeType(_currentIndex), fileId, _services.folders);
    refresh();
}

void ImageViewerLayer::keyPressEvent(QKeyEvent *event)
{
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
        QWidget::keyPressEvent(event);
    }
}

void ImageViewerLayer::resizeEvent(QResizeEvent *event)
{
    ModalPopup::resizeEvent(event);
    _topBar->setGeometry(0, 0, width(), 72);
    _bottomBar->setGeometry(0, height() - 72, width(), 72);
    _previousButton->setGeometry(0, 72, 60, std::max(0, height() - 144));
    _nextButton->setGeometry(width() - 60, 72, 60, std::max(0, height() - 144));
}

void ImageViewerLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage image = _decoded.value(_currentIndex);
    if (_broken.value(_currentIndex)) {
        painter.setPen(QColor(255, 255, 255, 138));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("⚠"));
        return;
    }
    if (image.isNull()) {
        painter.setPen(Qt::white);
        if (_progress.contains(_currentIndex) && _progress.value(_currentIndex) > 0)
            painter.drawText(
                rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(std::lround(_progress.value(_currentIndex) * 100)));
        return;
    }
    QSizeF box(0.85 * width(), 0.75 * height());
    QSizeF fitted = QSizeF(image.size()).scaled(box, Qt::KeepAspectRatio) * _scale;
    QRectF target(QPointF(0, 0), fitted);
    target.moveCenter(QRectF(rect()).center());
    painter.drawImage(target, image);
}
