#pragma once

#include "core/media/media_player.h"

#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>

class ApiLogger;
class QDialog;
class QImage;
class QObject;
class QUrl;
class QVideoSink;
class QWidget;
class RtcMediaClient;
class SoundboardAudioDecoder;
class SoundboardPlayer;

// What the media module gives the program. The module holds the engine, Qt
// Multimedia and everything they load (GStreamer, the sound server's
// libraries); the program links none of it and loads the module when a call,
// a device list, a sound, a video or the camera first needs it, so start-up
// maps none of those libraries.
struct MediaModuleFunctions
{
    RtcMediaClient *(*createMediaClient)(const ApiLogger *logger, bool testDevices, QObject *parent);
    SoundboardPlayer *(*createSoundboardPlayer)();
    SoundboardAudioDecoder *(*createSoundboardAudioDecoder)();
    // Qt Multimedia's side.
    MediaPlayer *(*createMediaPlayer)(MediaKind kind);
    // Hands each valid frame `sink` gets, as an image, to `onFrame` while
    // `receiver` lives.
    QMetaObject::Connection (*connectVideoFrames)(
        QVideoSink *sink, QObject *receiver, std::function<void(const QImage &)> onFrame);
    bool (*hasVideoInput)();
    // The live camera with a button that takes the photo; once accepted, its
    // "jpeg" property holds it.
    QDialog *(*createCameraDialog)(QWidget *parent);
    // Starts playing `source` (looping or once) with a player owned by
    // `parent`; errors after the start go to `onError`. Null with `error` set
    // when it cannot play.
    QObject *(*playSound)(const QUrl &source, bool loops, QObject *parent, QString *error,
        std::function<void(const QString &)> onError);
    // Stops a player of playSound so that it can be deleted.
    void (*unloadSound)(QObject *player);
    // Whether the sound server (or the system) offers any audio output. A
    // player started without one prints the sound libraries' errors and
    // plays to nothing.
    bool (*hasAudioOutput)();
};

// Whether calls use the test devices (a tone, a colour-bar camera, no
// output): QUORVELIN_TEST_MEDIA=1, as `scripts/run --test-media` sets it.
bool testMediaRequested();

// The module's entry point.
extern "C" const MediaModuleFunctions *quorvelinMediaModule();

namespace media_module {

// The module's functions: the ones linked into the process when they are (the
// tests link the engine), else those of the module file next to the program
// (its lib folder) or in the build that made it. Loaded once; throws
// PlainException with the loader's reason when the module cannot be loaded.
const MediaModuleFunctions &functions();

// The process's media client: a stand-in that loads the module on its first
// call. `logger` may be null and must outlive the client.
std::unique_ptr<RtcMediaClient> createDeferredMediaClient(const ApiLogger *logger, bool testDevices);
// A player of the module; without the module, one that reports why at open.
std::unique_ptr<SoundboardPlayer> createSoundboardPlayer();
// A decoder that loads the module on its first use and throws without it.
std::shared_ptr<SoundboardAudioDecoder> createDeferredSoundboardAudioDecoder();
// Makes the module's media players; without the module, players whose open
// fails with the reason.
MediaPlayerFactory mediaPlayers();

} // namespace media_module
