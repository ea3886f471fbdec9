/*
 * Answers the play and stop calls of the sound channel. handle() picks the method; play() checks
 * the arguments, ends the sound held under the same id, resolves the asset through the allow-list,
 * asks whether there is an audio output and only then has the media module start a player. Started
 * players are kept in _players by sound id until release() takes them out, for a stop, for a new
 * play or not before the destructor unloads the rest. Each branch that returns answers the reply
 * once.
 */
#include "sound_bridge.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/errors/plain_exception.h"
#include "core/platform/channel_names.h"
#include "media/media_module.h"

#include <QFile>
#include <QPointer>
#include <QUrl>

#include <utility>

namespace {
void soundLog(const QString &line)
{
    consolePrint(lcHost(), QStringLiteral("SoundBridge") + line);
}

void soundDebug(const QString &line)
{
    consoleDebug(lcHost(), QStringLiteral("SoundBridge") + line);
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

SoundBridge::SoundBridge(PlatformMessenger &messenger, std::function<bool()> audioOutputPresent, QObject *parent)
    : QObject(parent)
    , _channel(messenger, channel_names::sound)
    , _audioOutputPresent(std::move(audioOutputPresent))
{
    soundDebug(QStringLiteral(": initialized"));
    // The handler holds a guarded pointer, so a call that arrives after the bridge is gone gets
    // notImplemented instead of reaching a dead object.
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
    // The handler goes first, so no new call can add a player while the existing ones are
    // unloaded.
    _channel.setMethodCallHandler(this, {});
    // Players exist only once the media module played one.
    for (QObject *player : std::as_const(_players))
        media_module::functions().unloadSound(player);
}

QString SoundBridge::resourceFor(const QString &asset)
{
    // The match is exact: "audio/call.mp3" gives ":/quorvelin/sounds/call.wav", while "call.mp3"
    // is not a key and gives an empty string.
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
    // toMap() of anything but a map yields an empty one, so the values can be read before the
    // check below refuses the call.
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
    soundDebug(QStringLiteral(".play: asset=%1, id=%2, loop=%3")
                   .arg(assetName, soundId, loops ? QStringLiteral("true") : QStringLiteral("false")));

    // Whatever happens next, the sound that played under this id ends.
    release(soundId);

    const QString resource = resourceFor(assetName);
    // A listed name can still fail here, when its resource is not compiled into the program.
    if (resource.isEmpty() || !QFile::exists(resource)) {
        soundLog(QStringLiteral(".play: asset not found: ") + assetName);
        reply.error(QStringLiteral("NOT_FOUND"), QStringLiteral("Asset not found: ") + assetName);
        return;
    }
    soundDebug(QStringLiteral(".play: resolved path=") + resource);

    // Qt Multimedia comes with the media module, loaded at the first sound.
    QString reason;
    QObject *player = nullptr;
    bool noOutput = false;
    try {
        // Asked before the media module is touched, so without an output this call does not load
        // it. If the question itself throws, noOutput stays false and the missing player leads to
        // PLAY_ERROR with the exception's message.
        noOutput = !_audioOutputPresent();
        // The resource path starts with a colon, so adding "qrc" makes a URL:
        // "qrc:/quorvelin/sounds/call.wav". The error callback copies the sound id because it can
        // run long after play() has returned.
        if (!noOutput)
            player = media_module::functions().playSound(QUrl(QStringLiteral("qrc") + resource), loops, this, &reason,
                // Later failures (no audio device, a decoder missing) only reach the log.
                [soundId](const QString &error) {
                    soundLog(QStringLiteral(".play: %1 failed while playing: %2").arg(soundId, error));
                });
    } catch (const PlainException &e) {
        reason = e.message();
    }
    if (noOutput) {
        const QString line = QStringLiteral(".play: no audio output, call sounds are not played");
        // exchange() returns the old value: false the first time, which writes the plain log line,
        // and true from then on, which leaves only a debug line. Nothing resets the flag, so this
        // holds for the life of the bridge.
        if (std::exchange(_noOutputTold, true))
            soundDebug(line + QStringLiteral(" (") + soundId + QLatin1Char(')'));
        else
            soundLog(line);
        reply.error(QStringLiteral("NO_AUDIO_OUTPUT"), QStringLiteral("No audio output"));
        return;
    }
    if (!player) {
        soundLog(QStringLiteral(".play: failed: ") + reason);
        reply.error(QStringLiteral("PLAY_ERROR"), reason);
        return;
    }
    // Started, not yet heard: a failure while it plays comes through the error callback above.
    soundDebug(QStringLiteral(".play: started (%1)").arg(soundId));
    // release() has already emptied this id, so no live player is overwritten. The entry stays
    // after the sound has ended, until a stop or another play under the id.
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
    // take() removes the entry and gives null for an unknown id, so stopping a sound that never
    // played does nothing and still succeeds.
    if (QObject *player = _players.take(id)) {
        media_module::functions().unloadSound(player);
        player->deleteLater();
    }
}

#include "moc_sound_bridge.cpp"
