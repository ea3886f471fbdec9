#include "media/player/qt_media_player.h"

#include "core/errors/plain_exception.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <QAudioOutput>
#include <QCoro/QCoroSignal>
#include <QMediaPlayer>
#include <QVideoSink>

// One open() waiting for the media to load. Shared with the waiting
// coroutine, so the player may go away before it resumes.
class QtMediaOpening : public QObject
{
    Q_OBJECT
public:
    bool settled = false;
    bool loaded = false;
    QString failure;

    void settle(bool ok, const QString &text)
    {
        if (settled)
            return;
        settled = true;
        loaded = ok;
        failure = text;
        // Resumed on a later turn: never inside the player's own calls or
        // its destructor.
        QMetaObject::invokeMethod(
            this, [this] { emit done(); }, Qt::QueuedConnection);
    }

signals:
    void done();
};

namespace {

// The address without its query (signed links carry their signature there).
QString qtMediaPlayerPlainAddress(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace

QtMediaPlayer::QtMediaPlayer(MediaKind kind, QObject *parent)
    : MediaPlayer(parent)
    , _player(new QMediaPlayer(this))
{
    // Videos have sound too; only the frames are extra.
    _audio = new QAudioOutput(this);
    _player->setAudioOutput(_audio);
    if (kind == MediaKind::video) {
        _sink = new QVideoSink(this);
        _player->setVideoSink(_sink);
    }
    connect(_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        const bool playing = state == QMediaPlayer::PlayingState;
        if (playing == _playing)
            return;
        _playing = playing;
        emit playingChanged(playing);
    });
    connect(_player, &QMediaPlayer::positionChanged, this, &MediaPlayer::positionChanged);
    connect(_player, &QMediaPlayer::durationChanged, this, &MediaPlayer::durationChanged);
    connect(_player, &QMediaPlayer::mediaStatusChanged, this,
        [this](QMediaPlayer::MediaStatus status) { onStatusChanged(int(status)); });
    connect(_player, &QMediaPlayer::errorOccurred, this,
        [this](QMediaPlayer::Error error, const QString &text) { onError(int(error), text); });
}

QtMediaPlayer::~QtMediaPlayer()
{
    // Whoever still waits resumes as if stopped.
    settleOpening(false);
    // Signals from the backend while it shuts down reach nobody.
    _player->disconnect(this);
}

QCoro::Task<> QtMediaPlayer::open(QUrl url)
{
    // A newer open() or a stop() replaces the one still loading.
    settleOpening(false, QString());
    if (!_player->isAvailable()) {
        consolePrint(lcMedia(), QStringLiteral("QtMediaPlayer: no multimedia backend is available"));
        throw PlainException(QStringLiteral("No multimedia backend is available"));
    }
    auto opening = std::make_shared<QtMediaOpening>();
    _opening = opening;
    _url = url;
    _completed = false;
    _player->setSource(url);
    _player->play();
    co_await qCoro(opening.get(), &QtMediaOpening::done);
    if (!opening->loaded && !opening->failure.isEmpty())
        throw PlainException(opening->failure);
}

void QtMediaPlayer::playOrPause()
{
    if (_player->playbackState() == QMediaPlayer::PlayingState) {
        _player->pause();
        return;
    }
    _completed = false;
    _player->play();
}

void QtMediaPlayer::pause()
{
    _player->pause();
}

void QtMediaPlayer::seek(qint64 positionMs)
{
    _player->setPosition(positionMs);
}

QCoro::Task<> QtMediaPlayer::stop()
{
    settleOpening(false, QString());
    _player->stop();
    co_return;
}

bool QtMediaPlayer::isPlaying() const
{
    return _player->playbackState() == QMediaPlayer::PlayingState;
}

qint64 QtMediaPlayer::positionMs() const
{
    return _player->position();
}

qint64 QtMediaPlayer::durationMs() const
{
    return _player->duration();
}

void QtMediaPlayer::onStatusChanged(int statusValue)
{
    const auto status = QMediaPlayer::MediaStatus(statusValue);
    const bool buffering = status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::StalledMedia;
    if (buffering != _buffering) {
        _buffering = buffering;
        emit bufferingChanged(buffering);
    }
    const bool completed = status == QMediaPlayer::EndOfMedia;
    if (completed != _completed) {
        _completed = completed;
        emit completedChanged(completed);
    }
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::EndOfMedia:
        settleOpening(true);
        break;
    case QMediaPlayer::InvalidMedia:
        settleOpening(false,
            _player->errorString().isEmpty() ? QStringLiteral("The media cannot be played") : _player->errorString());
        break;
    default:
        break;
    }
}

void QtMediaPlayer::onError(int errorValue, const QString &text)
{
    const auto error = QMediaPlayer::Error(errorValue);
    if (error == QMediaPlayer::NoError)
        return;
    QString message = text.isEmpty() ? QStringLiteral("Playback error %1").arg(int(error)) : text;
    // Backends quote the address; the log gets it without its signature.
    if (!_url.isEmpty())
        message.replace(_url.toString(), qtMediaPlayerPlainAddress(_url));
    // A missing codec or plugin shows here as a format or resource error.
    consolePrint(lcMedia(), QStringLiteral("QtMediaPlayer: playback error: ") + message);
    settleOpening(false, message);
    emit errorOccurred(message);
}

void QtMediaPlayer::settleOpening(bool loaded, const QString &failure)
{
    if (const std::shared_ptr<QtMediaOpening> opening = std::exchange(_opening, nullptr))
        opening->settle(loaded, failure);
}

#include "qt_media_player.moc"

#include "moc_qt_media_player.cpp"
