/*
 * Drives one shared audio player, made when first needed, and keeps the id of its current file in
 * `_activeFileId`. Switching files stops the player, announces the new id and then opens the URL,
 * while stopping clears the id only once the player has stopped. The event for opening a call
 * screen launches that same stop. Since the service can be destroyed during an await, members are
 * touched afterwards only behind a guarded pointer.
 */
#include "core/services/media_playback_service.h"

#include "core/async/task_launcher.h"
#include "core/events/call_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <exception>

MediaPlaybackService::MediaPlaybackService(EventBus *bus, MediaPlayerFactory players, QObject *parent)
    : QObject(parent)
    , _players(std::move(players))
{
    if (!bus)
        return;
    _callScreenSubscription = bus->on<OpenCallScreenEvent>(
        [this](const OpenCallScreenEvent &) {
            // The inner lambda captures nothing and takes the guarded pointer as a parameter:
            // parameters are kept in the coroutine frame, while captures would go with the
            // temporary lambda object.
            launchTask(
                this,
                [](QPointer<MediaPlaybackService> self) -> QCoro::Task<> {
                    if (!self)
                        co_return;
                    try {
                        auto task = self->stop();
                        co_await task;
                    } catch (const std::exception &e) {
                        consolePrint(lcCore(),
                            QStringLiteral("MediaPlaybackService: stop for the call screen failed: ")
                                + QString::fromUtf8(e.what()));
                    }
                }(QPointer<MediaPlaybackService>(this)),
                "stop for the call screen");
        },
        this);
}

MediaPlaybackService::~MediaPlaybackService() = default;

const std::optional<QString> &MediaPlaybackService::activeFileId() const
{
    return _activeFileId;
}

QCoro::Task<> MediaPlaybackService::playFromUrl(QString fileId, QString url)
{
    // Only a file that is playing right now is left alone. The same file when paused skips the
    // stop below, but is announced and opened again.
    if (_activeFileId == fileId && _player && _player->isPlaying())
        co_return;
    QPointer<MediaPlaybackService> self(this);
    if (_activeFileId != fileId) {
        // The old file has stopped before anyone hears of the new one.
        auto stopping = ensurePlayer().stop();
        co_await stopping;
        if (!self)
            co_return;
    }
    _activeFileId = fileId;
    emit activeFileIdChanged(_activeFileId);
    auto opening = ensurePlayer().open(QUrl(url));
    co_await opening;
}

QCoro::Task<> MediaPlaybackService::playOrPause()
{
    ensurePlayer().playOrPause();
    co_return;
}

QCoro::Task<> MediaPlaybackService::seek(qint64 positionMs)
{
    ensurePlayer().seek(positionMs);
    co_return;
}

QCoro::Task<> MediaPlaybackService::stop()
{
    QPointer<MediaPlaybackService> self(this);
    // Without a player there is nothing to stop and none is made for it, yet the cleared id is
    // still announced, even if no file was active.
    if (_player) {
        auto stopping = _player->stop();
        co_await stopping;
        if (!self)
            co_return;
    }
    _activeFileId.reset();
    emit activeFileIdChanged(_activeFileId);
}

bool MediaPlaybackService::isPlaying() const
{
    return _player && _player->isPlaying();
}

qint64 MediaPlaybackService::positionMs() const
{
    // A negative position from the player is reported as 0, so -1 gives 0, the same as having no
    // player; durationMs() does likewise.
    return _player ? std::max<qint64>(0, _player->positionMs()) : 0;
}

qint64 MediaPlaybackService::durationMs() const
{
    return _player ? std::max<qint64>(0, _player->durationMs()) : 0;
}

MediaPlayer &MediaPlaybackService::ensurePlayer()
{
    if (_player)
        return *_player;
    _player = _players(MediaKind::audio);
    // Made once and kept, so the values pass straight through.
    connect(_player.get(), &MediaPlayer::playingChanged, this, &MediaPlaybackService::playingChanged);
    connect(_player.get(), &MediaPlayer::positionChanged, this, &MediaPlaybackService::positionChanged);
    connect(_player.get(), &MediaPlayer::durationChanged, this, &MediaPlaybackService::durationChanged);
    connect(_player.get(), &MediaPlayer::bufferingChanged, this, &MediaPlaybackService::bufferingChanged);
    connect(_player.get(), &MediaPlayer::completedChanged, this, &MediaPlaybackService::completedChanged);
    return *_player;
}

#include "moc_media_playback_service.cpp"
