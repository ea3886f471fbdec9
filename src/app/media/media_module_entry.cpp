/*
 * The module's side of the function table: small free functions that wrap the engine, the
 * soundboard classes and Qt Multimedia, and one exported entry point that returns their addresses.
 * Objects cross the boundary as raw pointers, which the caller or the given parent then owns. A
 * sound player from startSound should go through unloadPlayer before it is deleted, as the failure
 * path here does itself.
 */
#include "media/media_client_factory.h"
#include "media/media_module.h"
#include "media/player/camera_photo_dialog.h"
#include "media/player/qt_media_player.h"
#include "media/soundboard/gst_soundboard_audio_decoder.h"
#include "media/soundboard/gst_soundboard_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

RtcMediaClient *newMediaClient(const ApiLogger *logger, bool testDevices, QObject *parent)
{
    return createMediaClient(logger, testDevices, parent).release();
}

SoundboardPlayer *newSoundboardPlayer()
{
    return new GstSoundboardPlayer();
}

SoundboardAudioDecoder *newSoundboardAudioDecoder()
{
    return new GstSoundboardAudioDecoder();
}

MediaPlayer *newMediaPlayer(MediaKind kind)
{
    return new QtMediaPlayer(kind);
}

QMetaObject::Connection connectFrames(
    QVideoSink *sink, QObject *receiver, std::function<void(const QImage &)> onFrame)
{
    // `receiver` is the context object, so the connection ends with it and `onFrame` runs in its
    // thread.
    return QObject::connect(sink, &QVideoSink::videoFrameChanged, receiver,
        [onFrame = std::move(onFrame)](const QVideoFrame &frame) {
            if (frame.isValid())
                onFrame(frame.toImage());
        });
}

bool anyVideoInput()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

bool anyAudioOutput()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

QDialog *newCameraDialog(QWidget *parent)
{
    return new CameraPhotoDialog(parent);
}

void unloadPlayer(QObject *object)
{
    // The GStreamer backend of Qt 6.4 crashes when a player is destroyed with
    // its decoder still in the pipeline (the decoder's pad-removed callback
    // reaches the half-destroyed player). An empty source takes the decoder
    // down while the player is whole.
    if (auto *player = qobject_cast<QMediaPlayer *>(object)) {
        player->stop();
        player->setSource(QUrl());
    }
}

QObject *startSound(const QUrl &source, bool loops, QObject *parent, QString *error,
    std::function<void(const QString &)> onError)
{
    auto *player = new QMediaPlayer(parent);
    // Owned by the player, so deleting the player takes the output with it.
    auto *output = new QAudioOutput(player);
    output->setVolume(1.0f);
    player->setAudioOutput(output);
    player->setLoops(loops ? QMediaPlayer::Infinite : QMediaPlayer::Once);
    player->setSource(source);
    // Catches only what is known right after setSource; later errors go to `onError`. `error` is
    // written on this path alone and must not be null.
    if (!player->isAvailable() || player->error() != QMediaPlayer::NoError) {
        *error = player->errorString().isEmpty() ? QStringLiteral("The media player is not available")
                                                 : player->errorString();
        unloadPlayer(player);
        delete player;
        return nullptr;
    }
    // Connected after the check, so a failure already returned through `error` is not reported
    // twice, and before play(), so errors from starting reach `onError`.
    QObject::connect(player, &QMediaPlayer::errorOccurred, player,
        [onError = std::move(onError)](QMediaPlayer::Error, const QString &reason) { onError(reason); });
    player->play();
    return player;
}

} // namespace

extern "C" Q_DECL_EXPORT const MediaModuleFunctions *quorvelinMediaModule()
{
    // Filled by position, so the order must match the struct's fields. anyVideoInput and
    // anyAudioOutput have the same signature, and swapping them would still compile. Static,
    // because the caller keeps the pointer.
    static const MediaModuleFunctions functions { newMediaClient, newSoundboardPlayer, newSoundboardAudioDecoder,
        newMediaPlayer, connectFrames, anyVideoInput, newCameraDialog, startSound, unloadPlayer, anyAudioOutput };
    return &functions;
}
