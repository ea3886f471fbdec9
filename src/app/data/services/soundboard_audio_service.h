#pragma once

#include "core/logging/api_logger.h"
#include "core/media/soundboard_player.h"
#include "core/time/clock.h"
#include "domain/entities/soundboard_sound.h"
#include "domain/services/soundboard_audio.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <exception>
#include <memory>
#include <optional>

class FileCacheService;
class QNetworkReply;
class SoundboardAudioSettings;

// A prefetch's turn to download, handed over once.
class SoundboardTurn : public QObject
{
    Q_OBJECT
signals:
    void given();
};

// One download that several plays and prefetches may wait for.
class SoundboardDownload : public QObject
{
    Q_OBJECT
public:
    std::optional<QString> path;
    std::exception_ptr failure;

signals:
    void finished();
};

// Whether a player's output is the call's output (see the rules in the source).
bool soundboardAudioDeviceMatches(
    const QString &description, const QString &name, const QString &outputId, const QString &outputLabel);

// Plays soundboard sounds on this machine: each from the account's cache
// (downloaded once), on the call's output, one player per play, released
// shortly after the sound's end.
class SoundboardAudioService : public SoundboardAudio
{
    Q_OBJECT
public:
    struct Options
    {
        // Joined to relative built-in asset keys; empty: those cannot play.
        QString bundledBase;
        // A download that receives nothing for this long is given up.
        qint64 idleTimeoutMs = 15000;
        qint64 maxDownloadBytes = 5 * 1024 * 1024;
        int maxLivePlayers = 16;
        int maxPrefetches = 4;
    };

    SoundboardAudioService(SoundboardPlayerFactory players, std::shared_ptr<FileCacheService> cache, ApiLogger logger,
        Options options, QObject *parent = nullptr);
    ~SoundboardAudioService() override;

    // Completes once the player was told to play; muted does nothing.
    [[nodiscard]] QCoro::Task<> play(SoundboardSound sound, const SoundboardAudioSettings &settings);
    [[nodiscard]] QCoro::Task<> play(SoundboardSound sound, bool muted, double volume) override;
    [[nodiscard]] QCoro::Task<> prefetch(SoundboardSound sound) override;
    void stopAll() override;
    void updatePreferredOutput(
        const QList<SoundboardOutputDevice> &outputs, const std::optional<QString> &selectedId) override;
    bool canResolve(const SoundboardSound &sound) const override { return resolveUrl(sound).has_value(); }
    bool outputUnconfirmed() const override { return _outputUnconfirmed; }

    // The address to fetch the sound from: https, or http to this machine.
    std::optional<QUrl> resolveUrl(const SoundboardSound &sound) const;
    // The cache's name for a sound's cache key: its digest, so no key can
    // name a folder or collide with another.
    static QString cacheIdFor(const QString &cacheKey);
    int livePlayers() const { return static_cast<int>(_live.size()); }

private:
    struct Live
    {
        quint64 id = 0;
        std::unique_ptr<SoundboardPlayer> player;
        Clock::TimerId timer = 0;
    };
    using Download = SoundboardDownload;

    QCoro::Task<QString> cachedOrDownloaded(QUrl url, QString cacheId);
    QCoro::Task<QString> download(QUrl url, QString cacheId);
    void ensureRoute();
    void release(quint64 id);

    SoundboardPlayerFactory _makePlayer;
    std::shared_ptr<FileCacheService> _cache;
    ApiLogger _logger;
    Options _options;
    std::unique_ptr<QNetworkAccessManager> _network; // made on the first download
    std::deque<Live> _live; // oldest first
    QHash<QString, std::shared_ptr<Download>> _inFlight;
    QSet<QNetworkReply *> _replies; // aborted when the service goes
    std::optional<QString> _preferredId;
    std::optional<SoundboardOutputDevice> _matched;
    std::optional<QString> _routed;
    bool _outputUnconfirmed = false;
    quint64 _nextId = 1;
    int _prefetching = 0;
    std::deque<std::shared_ptr<SoundboardTurn>> _prefetchQueue; // waiting for a turn, oldest first
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
