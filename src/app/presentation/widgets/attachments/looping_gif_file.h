#pragma once

#include "presentation/widgets/attachments/image_fit.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBuffer;
class QImageReader;
class Spinner;
class Timer;

// Plays an animated GIF from a local file, endlessly, one decoded frame at a
// time: the decoder is re-created over the file's bytes at every loop instead
// of caching frames. A path change starts over; results of an older path are
// dropped by generation.
class LoopingGifFile : public QWidget
{
    Q_OBJECT
public:
    // The whole file, or none when it cannot be read.
    using FileReader = std::function<QCoro::Task<std::optional<QByteArray>>(QString path)>;

    static constexpr qint64 kZeroDelayMs = 100;
    static constexpr qint64 kSkipFrameMs = 16;
    static constexpr qint64 kRestartAfterFailuresMs = 100;
    static constexpr qint64 kRetryDecoderMs = 120;
    static constexpr int kMaxConsecutiveFailures = 5;

    // Takes `errorView` (may be null), shown in place of the picture when the
    // file cannot be played.
    LoopingGifFile(const QString &path, ImageFit fit, QWidget *errorView, QWidget *parent = nullptr);
    ~LoopingGifFile() override;

    // Reads on a worker thread.
    static FileReader defaultFileReader();
    // Before the view is first shown.
    void setFileReader(FileReader reader);

    QString path() const { return _path; }
    void setPath(const QString &path);
    void setFit(ImageFit fit);
    void setCornerRadius(qreal radius);

    QImage currentFrame() const { return _currentFrame; }
    bool isLoading() const { return _isLoading; }
    bool hasError() const { return _hasError; }
    bool hasPendingStep() const;
    QWidget *errorView() const { return _errorView; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void loadAndStart();
    [[nodiscard]] QCoro::Task<> readFile(quint64 generation);
    void restartCodec(quint64 generation);
    void renderNextFrame(quint64 generation);
    void scheduleTick(qint64 delayMs, std::function<void()> step);
    void disposePlaybackState();
    void rebuild();

    QString _path;
    ImageFit _fit;
    qreal _cornerRadius = 0;
    FileReader _reader;
    bool _started = false;

    std::unique_ptr<QBuffer> _buffer;
    std::unique_ptr<QImageReader> _codec;
    QImage _currentFrame;
    std::optional<QByteArray> _bytes;
    Timer *_timer = nullptr;
    std::function<void()> _step;
    quint64 _generation = 0;
    int _frameIndex = 0;
    int _frameCount = 0;
    bool _isLoading = true;
    bool _hasError = false;
    int _consecutiveFailures = 0;

    Spinner *_spinner = nullptr;
    QPointer<QWidget> _errorView;
};
