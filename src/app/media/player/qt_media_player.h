#pragma once

#include "core/media/media_player.h"

#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;
class QtMediaOpening;

// MediaPlayer over QtMultimedia (GStreamer on Linux). An audio player sends
// its sound to the default output; a video player also hands its frames to
// a QVideoSink that our own view paints.
class QtMediaPlayer final : public MediaPlayer
{
    Q_OBJECT
public:
    explicit QtMediaPlayer(MediaKind kind, QObject *parent = nullptr);
    ~QtMediaPlayer() override;

    [[nodiscard]] QCoro::Task<> open(QUrl url) override;
    void playOrPause() override;
    void pause() override;
    void seek(qint64 positionMs) override;
    [[nodiscard]] QCoro::Task<> stop() override;

    bool isPlaying() const override;
    qint64 positionMs() const override;
    qint64 durationMs() const override;
    QVideoSink *videoSink() const override { return _sink; }

private:
    // QMediaPlayer::MediaStatus and QMediaPlayer::Error, kept out of this header.
    void onStatusChanged(int status);
    void onError(int error, const QString &text);
    // Ends a pending open(); a failure carries its text.
    void settleOpening(bool loaded, const QString &failure = QString());

    QMediaPlayer *_player = nullptr;
    QAudioOutput *_audio = nullptr;
    QVideoSink *_sink = nullptr;
    // The address being played, to keep its signature out of log lines.
    QUrl _url;
    std::shared_ptr<QtMediaOpening> _opening;
    bool _playing = false;
    bool _buffering = false;
    bool _completed = false;
};
