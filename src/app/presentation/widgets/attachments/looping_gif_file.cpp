/*
 * Reads a GIF's bytes off the user-interface thread, then decodes and paints one frame at a time,
 * with a timer leading from each step to the next. The first show starts the load; the bytes stay
 * in memory, and each loop builds a fresh decoder over them. Reads and decoding steps carry the
 * generation they began with and stop once a newer load has raised it.
 */
#include "presentation/widgets/attachments/looping_gif_file.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr int kGifSpinnerDiameter = 20;
constexpr qreal kGifSpinnerStroke = 2;

std::optional<QByteArray> gifReadWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so the error state is what tells a
    // cut-off read from a file that is really empty.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> gifReadOnWorker(QString path)
{
    QFuture<std::optional<QByteArray>> future = QtConcurrent::run(gifReadWholeFile, path);
    co_return co_await future;
}
} // namespace

LoopingGifFile::LoopingGifFile(const QString &path, ImageFit fit, QWidget *errorView, QWidget *parent)
    : QWidget(parent)
    , _path(path)
    , _fit(fit)
    , _reader(defaultFileReader())
    , _timer(new Timer(this))
    , _spinner(new Spinner(this))
    , _errorView(errorView)
{
    _timer->setSingleShot(true);
    connect(_timer, &Timer::timeout, this, [this] {
        // The step may schedule the next one.
        auto step = std::move(_step);
        // A moved-from std::function has an unspecified state, so it is emptied here; doing that
        // after step() would wipe a step the call had just scheduled.
        _step = nullptr;
        if (step)
            step();
    });
    _spinner->setDiameter(kGifSpinnerDiameter);
    _spinner->setStrokeWidth(kGifSpinnerStroke);
    if (_errorView) {
        _errorView->setParent(this);
        _errorView->hide();
    }
    rebuild();
}

// Left to themselves, the members would go in reverse order of declaration, freeing _bytes before
// the decoder and buffer that read from it.
LoopingGifFile::~LoopingGifFile()
{
    disposePlaybackState();
}

LoopingGifFile::FileReader LoopingGifFile::defaultFileReader()
{
    return [](QString path) { return gifReadOnWorker(std::move(path)); };
}

void LoopingGifFile::setFileReader(FileReader reader)
{
    _reader = std::move(reader);
}

void LoopingGifFile::setPath(const QString &path)
{
    if (path == _path)
        return;
    _path = path;
    // Before the first show the path is just stored; showEvent() then loads it.
    if (_started)
        loadAndStart();
}

void LoopingGifFile::setFit(ImageFit fit)
{
    if (fit == _fit)
        return;
    _fit = fit;
    update();
}

void LoopingGifFile::setCornerRadius(qreal radius)
{
    _cornerRadius = radius;
    update();
}

bool LoopingGifFile::hasPendingStep() const
{
    return _timer->isActive();
}

void LoopingGifFile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    loadAndStart();
}

void LoopingGifFile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

void LoopingGifFile::loadAndStart()
{
    // Raised before anything else, so a read still running for the previous path finds a mismatch
    // when it resumes.
    const quint64 generation = ++_generation;
    disposePlaybackState();
    _isLoading = true;
    _hasError = false;
    rebuild();
    launchTask(this, readFile(generation), "read file");
}

QCoro::Task<> LoopingGifFile::readFile(quint64 generation)
{
    // The widget may be destroyed during the await, so self is tested before any member is
    // touched. The reader is copied because setFileReader() could replace the function whose
    // coroutine is still running.
    QPointer<LoopingGifFile> self(this);
    FileReader reader = _reader;
    const QString path = _path;
    auto read = reader(path);
    std::optional<QByteArray> bytes = co_await read;
    if (!self || _generation != generation)
        co_return;
    if (!bytes) {
        _isLoading = false;
        _hasError = true;
        rebuild();
        co_return;
    }
    _bytes = std::move(bytes);
    restartCodec(generation);
}

void LoopingGifFile::restartCodec(quint64 generation)
{
    if (!_bytes || _generation != generation)
        return;
    _codec.reset();
    _buffer.reset();

    // QBuffer works on _bytes in place, so _bytes must stay unchanged for as long as the buffer
    // lives.
    auto buffer = std::make_unique<QBuffer>(&*_bytes);
    buffer->open(QIODevice::ReadOnly);
    auto codec = std::make_unique<QImageReader>(buffer.get());
    if (!codec->canRead()) {
        // With no frame shown yet the error is final; otherwise the last frame stays up and the
        // decoder is tried again after 120 ms.
        if (_currentFrame.isNull()) {
            _isLoading = false;
            _hasError = true;
            rebuild();
        } else {
            scheduleTick(kRetryDecoderMs, [this, generation] { restartCodec(generation); });
        }
        return;
    }
    _buffer = std::move(buffer);
    _codec = std::move(codec);
    _frameCount = std::max(1, _codec->imageCount());
    _frameIndex = 0;
    _consecutiveFailures = 0;
    renderNextFrame(generation);
}

void LoopingGifFile::renderNextFrame(quint64 generation)
{
    if (!_codec || _generation != generation)
        return;
    QImage frame;
    if (!_codec->read(&frame) || frame.isNull()) {
        ++_consecutiveFailures;
        ++_frameIndex;
        const bool nothingShown = _currentFrame.isNull();
        // A failure before the first good frame ends in the error view. Later ones keep the last
        // picture: with 3 frames, failing at index 1 moves on to 2 after 16 ms, and failing there
        // too reaches 3 and restarts the decoder after 100 ms. Five failures in a row restart it
        // early.
        if (_consecutiveFailures >= kMaxConsecutiveFailures || nothingShown) {
            _consecutiveFailures = 0;
            if (nothingShown) {
                _isLoading = false;
                _hasError = true;
                rebuild();
            } else {
                scheduleTick(kRestartAfterFailuresMs, [this, generation] { restartCodec(generation); });
            }
        } else if (_frameIndex < _frameCount) {
            scheduleTick(kSkipFrameMs, [this, generation] { renderNextFrame(generation); });
        } else {
            scheduleTick(kRestartAfterFailuresMs, [this, generation] { restartCodec(generation); });
        }
        return;
    }
    // Only one frame is ever held.
    _currentFrame = std::move(frame);
    _consecutiveFailures = 0;
    const int ownDelay = _codec->nextImageDelay();
    // A frame delay of zero or less becomes 100 ms, which keeps such files from running the timer
    // flat out.
    const qint64 delayMs = ownDelay > 0 ? ownDelay : kZeroDelayMs;
    _isLoading = false;
    _hasError = false;
    rebuild();

    ++_frameIndex;
    // A still picture needs no timer, so playback rests here.
    if (_frameCount <= 1)
        return;
    if (_frameIndex < _frameCount)
        scheduleTick(delayMs, [this, generation] { renderNextFrame(generation); });
    else
        scheduleTick(delayMs, [this, generation] { restartCodec(generation); });
}

void LoopingGifFile::scheduleTick(qint64 delayMs, std::function<void()> step)
{
    // One timer serves one pending step, so a new step replaces the one waiting.
    _timer->stop();
    _step = std::move(step);
    _timer->start(delayMs);
}

void LoopingGifFile::disposePlaybackState()
{
    _timer->stop();
    _step = nullptr;
    _codec.reset();
    _buffer.reset();
    _currentFrame = QImage();
    _bytes.reset();
    _frameIndex = 0;
    _frameCount = 0;
}

void LoopingGifFile::rebuild()
{
    if (_errorView) {
        _errorView->setGeometry(rect());
        _errorView->setVisible(_hasError);
    }
    _spinner->move((width() - kGifSpinnerDiameter) / 2, (height() - kGifSpinnerDiameter) / 2);
    _spinner->setVisible(!_hasError && (_isLoading || _currentFrame.isNull()));
    update();
}

void LoopingGifFile::paintEvent(QPaintEvent *)
{
    if (_hasError || _currentFrame.isNull())
        return;
    QPainter p(this);
    // Low filter quality: no smooth transformation.
    if (_cornerRadius > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), _cornerRadius, _cornerRadius);
        p.setClipPath(clip);
    } else {
        p.setClipRect(rect());
    }
    p.drawImage(fittedImageRect(QSizeF(_currentFrame.size()), QRectF(rect()), _fit), _currentFrame);
}

#include "moc_looping_gif_file.cpp"
