/*
 * Gives the program its media client, players and sound decoder, loading the media module on
 * demand. Each factory ends in functions(), which resolves the module's entry point on first use
 * and keeps the outcome, success or failure, for the life of the process. The client and the
 * decoder are wrappers that postpone that lookup until they are used. The players are created
 * straight away, and a PlainException on the way turns into a substitute player that carries the
 * reason until something is opened.
 */
#include "media/media_module.h"

#include "core/errors/plain_exception.h"
#include "core/media/soundboard_audio_decoder.h"
#include "core/media/soundboard_player.h"
#include "core/platform/program_module.h"
#include "media/deferred_rtc_media_client.h"

#include <mutex>

namespace {

// Either `functions` is set and `failure` is empty, or `functions` is null and `failure` says why.
struct LoadedModule
{
    const MediaModuleFunctions *functions = nullptr;
    QString failure;
};

using ModuleEntry = const MediaModuleFunctions *(*)();

LoadedModule loadModule()
{
    QString failure;
    const auto entry = reinterpret_cast<ModuleEntry>(resolveProgramModuleEntry("quorvelinMediaModule",
        QStringLiteral(QUORVELIN_MEDIA_MODULE_FILE), QStringLiteral(QUORVELIN_MEDIA_MODULE_PATH), &failure));
    if (entry)
        return { entry(), {} };
    return { nullptr, QStringLiteral("The media module could not be loaded: ") + failure };
}

// What the soundboard gets when there is no module: every open reports why.
class UnavailableSoundboardPlayer final : public SoundboardPlayer
{
public:
    explicit UnavailableSoundboardPlayer(QString reason)
        : _reason(std::move(reason))
    {
    }

    QList<SoundboardPlayerDevice> outputDevices() override
    {
        return { { QStringLiteral("auto"), QString() } };
    }
    void setOutputDevice(const QString &) override { }
    void setVolumePercent(double) override { }
    void open(const QString &, bool, qint64, std::optional<qint64>) override { emit errorOccurred(_reason); }
    void play() override { }
    void seek(qint64) override { }
    void stop() override { }
    bool isPlaying() const override { return false; }

private:
    QString _reason;
};

// Makes the module's decoder on its first use; the soundboard decodes off the
// event loop, so making it is guarded.
class DeferredSoundboardAudioDecoder final : public SoundboardAudioDecoder
{
public:
    qint64 durationMs(const QString &path) override { return decoder().durationMs(path); }
    QList<double> waveform(const QString &path, int points) override { return decoder().waveform(path, points); }
    QString trim(const QString &path, qint64 startMs, qint64 endMs, const QString &outputPath) override
    {
        return decoder().trim(path, startMs, endMs, outputPath);
    }

private:
    SoundboardAudioDecoder &decoder()
    {
        // If making the decoder throws, call_once leaves the flag unset, so the next use tries
        // again; with a module that failed to load, it throws the same stored reason.
        std::call_once(_made, [this] { _decoder.reset(media_module::functions().createSoundboardAudioDecoder()); });
        return *_decoder;
    }

    std::once_flag _made;
    std::unique_ptr<SoundboardAudioDecoder> _decoder;
};

// What the views get when there is no module: opening fails with the reason.
class UnavailableMediaPlayer final : public MediaPlayer
{
public:
    explicit UnavailableMediaPlayer(QString reason)
        : _reason(std::move(reason))
    {
    }

    QCoro::Task<> open(QUrl) override
    {
        throw PlainException(_reason);
        // Never reached, but it makes this function a coroutine: the exception is kept in the task
        // and comes out where the caller awaits it, not at the call.
        co_return;
    }
    void playOrPause() override { }
    void pause() override { }
    void seek(qint64) override { }
    QCoro::Task<> stop() override { co_return; }
    bool isPlaying() const override { return false; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 0; }
    QVideoSink *videoSink() const override { return nullptr; }

private:
    QString _reason;
};

} // namespace

bool testMediaRequested()
{
    // Only the exact value "1" counts; unset, "0" or "true" all give false.
    return qEnvironmentVariable("QUORVELIN_TEST_MEDIA") == QStringLiteral("1");
}

const MediaModuleFunctions &media_module::functions()
{
    // Initialised once even when threads race here. loadModule() returns a failure instead of
    // throwing, so a failed load is remembered too and later calls throw without trying again.
    static const LoadedModule module = loadModule();
    if (!module.functions)
        throw PlainException(module.failure);
    return *module.functions;
}

std::unique_ptr<RtcMediaClient> media_module::createDeferredMediaClient(const ApiLogger *logger, bool testDevices)
{
    // Only the raw `logger` pointer is captured, and functions() runs when the lambda does, so a
    // load failure surfaces there. The parent is null because the unique_ptr owns the client.
    return std::make_unique<DeferredRtcMediaClient>([logger, testDevices] {
        return std::unique_ptr<RtcMediaClient>(functions().createMediaClient(logger, testDevices, nullptr));
    });
}

std::unique_ptr<SoundboardPlayer> media_module::createSoundboardPlayer()
{
    try {
        // The module hands over a raw pointer, owned from here on. The catch covers a
        // PlainException from the creation as well as one from loading.
        return std::unique_ptr<SoundboardPlayer>(functions().createSoundboardPlayer());
    } catch (const PlainException &e) {
        return std::make_unique<UnavailableSoundboardPlayer>(e.message());
    }
}

std::shared_ptr<SoundboardAudioDecoder> media_module::createDeferredSoundboardAudioDecoder()
{
    return std::make_shared<DeferredSoundboardAudioDecoder>();
}

MediaPlayerFactory media_module::mediaPlayers()
{
    // functions() is called for each player, not when the factory is made, so asking for the
    // factory loads nothing.
    return [](MediaKind kind) -> std::unique_ptr<MediaPlayer> {
        try {
            return std::unique_ptr<MediaPlayer>(functions().createMediaPlayer(kind));
        } catch (const PlainException &e) {
            return std::make_unique<UnavailableMediaPlayer>(e.message());
        }
    };
}
