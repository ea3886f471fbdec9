#pragma once

#include "core/errors/plain_exception.h"
#include "core/media/media_player.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

// Holds back a hanging open() until the test lets it finish.
class ScriptedMediaPlayerGate : public QObject
{
    Q_OBJECT
signals:
    void released();
};

// The one scripted MediaPlayer of the tests. It records every call as a line
// ("open http://...", "playOrPause", "pause", "seek 5000", "stop"); a test
// drives its signals with the emit* helpers and decides how open() ends.
// Opening succeeds and starts playing at once unless the test said otherwise.
class ScriptedMediaPlayer : public MediaPlayer
{
    Q_OBJECT
public:
    enum class OpenOutcome { plays, fails, hangs };

    explicit ScriptedMediaPlayer(MediaKind playerKind = MediaKind::audio, QObject *parent = nullptr)
        : MediaPlayer(parent)
        , kind(playerKind)
    {
    }

    QCoro::Task<> open(QUrl url) override
    {
        calls.append(QStringLiteral("open ") + url.toString());
        opened.append(url);
        const OpenOutcome outcome = nextOpenOutcomes.empty() ? openOutcome : takeNextOutcome();
        if (outcome == OpenOutcome::fails)
            throw PlainException(openFailure);
        if (outcome == OpenOutcome::hangs) {
            // Until the test calls finishHangingOpen().
            auto gate = _gate;
            co_await qCoro(gate.get(), &ScriptedMediaPlayerGate::released);
            co_return;
        }
        setPlaying(true);
    }
    void playOrPause() override
    {
        calls.append(QStringLiteral("playOrPause"));
        setPlaying(!_playing);
    }
    void pause() override
    {
        calls.append(QStringLiteral("pause"));
        setPlaying(false);
    }
    void seek(qint64 positionMs) override
    {
        calls.append(QStringLiteral("seek %1").arg(positionMs));
        emitPosition(positionMs);
    }
    QCoro::Task<> stop() override
    {
        calls.append(QStringLiteral("stop"));
        setPlaying(false);
        co_return;
    }

    bool isPlaying() const override { return _playing; }
    qint64 positionMs() const override { return _position; }
    qint64 durationMs() const override { return _duration; }
    QVideoSink *videoSink() const override { return sink; }

    // What the test drives.
    void setPlaying(bool playing)
    {
        if (_playing == playing)
            return;
        _playing = playing;
        emit playingChanged(playing);
    }
    void emitPosition(qint64 ms)
    {
        _position = ms;
        emit positionChanged(ms);
    }
    void emitDuration(qint64 ms)
    {
        _duration = ms;
        emit durationChanged(ms);
    }
    void emitBuffering(bool buffering) { emit bufferingChanged(buffering); }
    void emitCompleted(bool completed) { emit completedChanged(completed); }
    void emitError(const QString &message) { emit errorOccurred(message); }
    void finishHangingOpen() { emit _gate->released(); }

    MediaKind kind;
    QStringList calls;
    QList<QUrl> opened;
    OpenOutcome openOutcome = OpenOutcome::plays;
    // Used first, one per open(), before `openOutcome`.
    std::vector<OpenOutcome> nextOpenOutcomes;
    QString openFailure = QStringLiteral("cannot open");
    // Handed out as the player's video sink (the test owns it).
    QVideoSink *sink = nullptr;

private:
    OpenOutcome takeNextOutcome()
    {
        const OpenOutcome outcome = nextOpenOutcomes.front();
        nextOpenOutcomes.erase(nextOpenOutcomes.begin());
        return outcome;
    }

    bool _playing = false;
    qint64 _position = 0;
    qint64 _duration = 0;
    std::shared_ptr<ScriptedMediaPlayerGate> _gate = std::make_shared<ScriptedMediaPlayerGate>();
};

// A MediaPlayerFactory that makes ScriptedMediaPlayers and keeps track of
// them while they live. `configure` sets each one up as it is made.
class ScriptedMediaPlayers
{
public:
    MediaPlayerFactory factory()
    {
        return [this](MediaKind kind) -> std::unique_ptr<MediaPlayer> {
            auto player = std::make_unique<ScriptedMediaPlayer>(kind);
            if (configure)
                configure(*player);
            made.append(QPointer<ScriptedMediaPlayer>(player.get()));
            return player;
        };
    }

    int count() const { return int(made.size()); }
    // The newest player, or null when it is gone.
    ScriptedMediaPlayer *last() const { return made.isEmpty() ? nullptr : made.last().data(); }

    std::function<void(ScriptedMediaPlayer &)> configure;
    QList<QPointer<ScriptedMediaPlayer>> made;
};
