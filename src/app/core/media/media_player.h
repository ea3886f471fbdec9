#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QVideoSink;

// One media player. Opening an address starts playback at once. The program
// uses QMediaPlayer behind it; tests script one. Positions and lengths are in
// milliseconds.
class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    // Opens `url` and starts playing; completes once the media is loaded and
    // throws PlainException when it cannot be opened.
    [[nodiscard]] virtual QCoro::Task<> open(QUrl url) = 0;
    virtual void playOrPause() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 positionMs) = 0;
    [[nodiscard]] virtual QCoro::Task<> stop() = 0;

    virtual bool isPlaying() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;
    // Where video frames go; null for a player made for audio.
    virtual QVideoSink *videoSink() const = 0;

signals:
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void bufferingChanged(bool buffering);
    // True when the media played to its end.
    void completedChanged(bool completed);
    // A non-empty description of a playback error.
    void errorOccurred(const QString &message);
};

enum class MediaKind { audio, video };

using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>(MediaKind kind)>;
