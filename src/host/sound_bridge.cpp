#include "sound_bridge.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/platform/channel_names.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

namespace {
void soundLog(const QString &line)
{
    consolePrint(lcHost(), QStringLiteral("\U0001F50A SoundBridge") + line);
}

const QString kInvalidArgs = QStringLiteral("INVALID_ARGS");
const QString kMissingArguments = QStringLiteral("Missing arguments");

// The knock plays the enter sound under its own id.
const QHash<QString, QString> &allowList()
{
    static const QHash<QString, QString> assets {
        { QStringLiteral("audio/call.mp3"), QStringLiteral(":/quorvelin/sounds/call.wav") },
        { QStringLiteral("audio/enter.mp3"), QStringLiteral(":/quorvelin/sounds/enter.wav") },
        { QStringLiteral("audio/exit.mp3"), QStringLiteral(":/quorvelin/sounds/exit.wav") },
    };
    return assets;
}
} // namespace

SoundBridge::SoundBridge(PlatformMessenger &messenger, QObject *parent)
    : QObject(parent)
    , _channel(messenger, channel_names::sound)
{
    soundLog(QStringLiteral(": initialized"));
    QPointer<SoundBridge> self(this);
    _channel.setMethodCallHandler(this, [self](const QString &method, const QVariant &arguments, MethodReply reply) {
        if (self)
            self->handle(method, arguments, reply);
        else
            reply.notImplemented();
    });
}

SoundBridge::~SoundBridge()
{
    _channel.setMethodCallHandler(this, {});
    for (QMediaPlayer *player : std::as_const(_players))
        unloadForDeletion(player);
}

void SoundBridge::unloadForDeletion(QMediaPlayer *player)
{
    // The GStreamer backend of Qt 6.4 crashes when a player is destroyed with
    // its decoder still in the pipeline (the decoder's pad-removed callback
    // reaches the half-destroyed player). An empty source takes the decoder
    // down while the player is whole.
    player->stop();
    player->setSource(QUrl());
}

QString SoundBridge::resourceFor(const QString &asset)
{
    return allowList().value(asset);
}

void SoundBridge::handle(const QString &method, const QVariant &arguments, const MethodReply &reply)
{
    if (method == QLatin1String("play"))
        play(arguments, reply);
    else if (method == QLatin1String("stop"))
        stop(arguments, reply);
    else
        reply.notImplemented();
}

void SoundBridge::play(const QVariant &arguments, const MethodReply &reply)
{
    const QVariantMap map = arguments.toMap();
    const QVariant asset = map.value(QStringLiteral("asset"));
    const QVariant loop = map.value(QStringLiteral("loop"));
    const QVariant id = map.value(QStringLiteral("id"));
    if (!channel_value::isMap(arguments) || !channel_value::isText(asset) || !channel_value::isBool(loop)
        || !channel_value::isText(id)) {
        reply.error(kInvalidArgs, kMissingArguments);
        return;
    }
    const QString assetName = asset.toString();
    const QString soundId = id.toString();
    const bool loops = loop.toBool();
    soundLog(QStringLiteral(".play: asset=%1, id=%2, loop=%3")
                 .arg(assetName, soundId, loops ? QStringLiteral("true") : QStringLiteral("false")));

    // Whatever happens next, the sound that played under this id ends.
    release(soundId);

    const QString resource = resourceFor(assetName);
    if (resource.isEmpty() || !QFile::exists(resource)) {
        soundLog(QStringLiteral(".play: ERROR - asset not found: ") + assetName);
        reply.error(QStringLiteral("NOT_FOUND"), QStringLiteral("Asset not found: ") + assetName);
        return;
    }
    soundLog(QStringLiteral(".play: resolved path=") + resource);

    auto *player = new QMediaPlayer(this);
    auto *output = new QAudioOutput(player);
    output->setVolume(1.0f);
    player->setAudioOutput(output);
    player->setLoops(loops ? QMediaPlayer::Infinite : QMediaPlayer::Once);
    player->setSource(QUrl(QStringLiteral("qrc") + resource));
    if (!player->isAvailable() || player->error() != QMediaPlayer::NoError) {
        const QString reason = player->errorString().isEmpty() ? QStringLiteral("The media player is not available")
                                                               : player->errorString();
        soundLog(QStringLiteral(".play: ERROR - ") + reason);
        unloadForDeletion(player);
        delete player;
        reply.error(QStringLiteral("PLAY_ERROR"), reason);
        return;
    }
    // Later failures (no audio device, a decoder missing) only reach the log.
    connect(player, &QMediaPlayer::errorOccurred, this, [soundId](QMediaPlayer::Error, const QString &reason) {
        soundLog(QStringLiteral(".play: ERROR (%1) - %2").arg(soundId, reason));
    });
    player->play();
    soundLog(QStringLiteral(".play: success=%1, duration=%2")
                 .arg(player->playbackState() == QMediaPlayer::PlayingState ? QStringLiteral("true")
                                                                            : QStringLiteral("false"))
                 .arg(double(player->duration()) / 1000.0));
    _players.insert(soundId, player);
    reply.success();
}

void SoundBridge::stop(const QVariant &arguments, const MethodReply &reply)
{
    const QVariant id = arguments.toMap().value(QStringLiteral("id"));
    if (!channel_value::isMap(arguments) || !channel_value::isText(id)) {
        reply.error(kInvalidArgs, kMissingArguments);
        return;
    }
    release(id.toString());
    reply.success();
}

void SoundBridge::release(const QString &id)
{
    if (QMediaPlayer *player = _players.take(id)) {
        unloadForDeletion(player);
        player->deleteLater();
    }
}
