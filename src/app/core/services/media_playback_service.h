#pragma once

#include "core/events/event_bus.h"
#include "core/media/media_player.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

// The one audio player all audio attachments share: one file at a time.
// Cards learn which file is active from `activeFileIdChanged` and follow the
// player's signals only while their own file is the active one. Player
// events carry no file id.
class MediaPlaybackService : public QObject
{
    Q_OBJECT
public:
    // Stops on every OpenCallScreenEvent of `bus`. The player is made by
    // `players` on first use and kept.
    MediaPlaybackService(EventBus *bus, MediaPlayerFactory players, QObject *parent = nullptr);
    ~MediaPlaybackService() override;

    const std::optional<QString> &activeFileId() const;

    [[nodiscard]] QCoro::Task<> playFromUrl(QString fileId, QString url);
    [[nodiscard]] QCoro::Task<> playOrPause();
    [[nodiscard]] QCoro::Task<> seek(qint64 positionMs);
    [[nodiscard]] QCoro::Task<> stop();

    bool isPlaying() const;
    qint64 positionMs() const;
    qint64 durationMs() const;

signals:
    // The streams: every start and stop, then the player's own values.
    void activeFileIdChanged(const std::optional<QString> &fileId);
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void bufferingChanged(bool buffering);
    void completedChanged(bool completed);

private:
    MediaPlayer &ensurePlayer();

    MediaPlayerFactory _players;
    std::unique_ptr<MediaPlayer> _player;
    std::optional<QString> _activeFileId;
    EventSubscription _callScreenSubscription;
};
