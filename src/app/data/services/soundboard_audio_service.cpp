/*
 * Plays short sounds from a local cache, downloading a missing one first, and prefetches sounds
 * with a limit on how many run at once. An address is resolved and filtered, the file is looked up
 * or fetched under a hashed id, and a player is kept in a list until its timer or a newer sound
 * ends it. Plays and prefetches of the same sound share one download through _inFlight. The
 * coroutines hold the shared _alive flag and test it after a wait before they touch members, since
 * the destructor can run while they are suspended.
 */
#include "data/services/soundboard_audio_service.h"

#include "core/errors/error_text.h"
#include "data/services/file_cache_service.h"
#include "data/services/soundboard_audio_settings.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cmath>

bool soundboardAudioDeviceMatches(
    const QString &description, const QString &name, const QString &outputId, const QString &outputLabel)
{
    const QString desc = description.trimmed().toLower();
    const QString device = name.trimmed().toLower();
    const QString id = outputId.trimmed().toLower();
    const QString label = outputLabel.trimmed().toLower();
    // Identical non-empty ids or labels settle the match before the looser comparison below.
    if (!id.isEmpty() && id == device)
        return true;
    if (!label.isEmpty() && label == device)
        return true;
    // An empty string is contained in any other, so without this test a missing label or
    // description would match whatever it is compared with.
    if (label.isEmpty() || desc.isEmpty())
        return false;
    // Either side may be the longer one: the label "USB Headset" matches the description "usb
    // headset analog stereo", and the reverse holds too.
    return desc == label || desc.contains(label) || label.contains(desc);
}

namespace {

bool isAllowedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // Plain http only to a server on this machine (the local server).
    const QHostAddress host(url.host());
    // A host name is no IP literal and gives a null QHostAddress, so localhost needs its own
    // comparison.
    return url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
}

// The path a running download ends with, or its failure.
QCoro::Task<QString> outcomeOf(std::shared_ptr<SoundboardDownload> running)
{
    // download() takes its entry out of _inFlight just before it emits finished, so an entry found
    // there has its signal still to come.
    co_await qCoro(running.get(), &SoundboardDownload::finished);
    if (running->failure)
        std::rethrow_exception(running->failure);
    // A copy: the download is shared, and QCoro moves from a plain lvalue.
    co_return QString(*running->path);
}

} // namespace

SoundboardAudioService::SoundboardAudioService(SoundboardPlayerFactory players, std::shared_ptr<FileCacheService> cache,
    ApiLogger logger, Options options, QObject *parent)
    : SoundboardAudio(parent)
    , _makePlayer(std::move(players))
    , _cache(std::move(cache))
    , _logger(std::move(logger))
    , _options(std::move(options))
{
}

SoundboardAudioService::~SoundboardAudioService()
{
    *_alive = false;
    // _alive is already false here, so coroutines woken by the steps below leave the members
    // alone.
    stopAll();
    // Their downloads end now, before the network manager goes.
    // Waiting prefetches wake, find the service gone and end.
    for (const std::shared_ptr<SoundboardTurn> &turn : std::exchange(_prefetchQueue, {}))
        emit turn->given();
    // Taken out of the member first, because abort() emits finished and can resume a download
    // while the loop runs.
    const QSet<QNetworkReply *> replies = std::exchange(_replies, {});
    for (QNetworkReply *reply : replies)
        reply->abort();
}

QString SoundboardAudioService::cacheIdFor(const QString &cacheKey)
{
    // Gives 64 hex digits whatever characters the key holds. Equal keys give equal ids, which is
    // what lets downloads be shared.
    return QString::fromLatin1(QCryptographicHash::hash(cacheKey.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QUrl> SoundboardAudioService::resolveUrl(const SoundboardSound &sound) const
{
    std::optional<QUrl> url;
    const QString address = sound.audioUrl.value_or(QString()).trimmed();
    if (!address.isEmpty()) {
        // An explicit address wins over the asset key. A custom sound without one gets no address,
        // as the asset key is read only for the others.
        url = QUrl(address);
    } else if (!sound.isCustom()) {
        const QString key = sound.audioAssetKey.value_or(QString()).trimmed();
        const QUrl asUrl(key);
        if (key.isEmpty()) {
            return std::nullopt;
        } else if (!asUrl.scheme().isEmpty() && !asUrl.host().isEmpty()) {
            url = asUrl;
        } else {
            // Slashes are trimmed on both sides of the joint: a base ending in "/assets//" and the
            // key "/sounds/a.mp3" give "/assets/sounds/a.mp3".
            QString base = _options.bundledBase;
            while (base.endsWith(QLatin1Char('/')))
                base.chop(1);
            if (base.isEmpty())
                return std::nullopt;
            QString relative = key;
            while (relative.startsWith(QLatin1Char('/')))
                relative.remove(0, 1);
            url = QUrl(base + QLatin1Char('/') + relative);
        }
    }
    // The filter stands after the branches, so a full address in the asset key is held to the same
    // rule as the others.
    if (!url || !isAllowedAddress(*url))
        return std::nullopt;
    return url;
}

void SoundboardAudioService::updatePreferredOutput(
    const QList<SoundboardOutputDevice> &outputs, const std::optional<QString> &selectedId)
{
    _preferredId = selectedId;
    // If the selected id is not in the list, nothing is matched and ensureRoute() leaves the
    // player on its default output.
    _matched.reset();
    if (selectedId && !selectedId->isEmpty()) {
        for (const SoundboardOutputDevice &output : outputs) {
            if (output.deviceId == *selectedId) {
                _matched = output;
                break;
            }
        }
    }
    // The old route belongs to the previous choice; clearing it makes the next play search again.
    _routed.reset();
    _outputUnconfirmed = false;
}

void SoundboardAudioService::ensureRoute()
{
    if (!_preferredId || _preferredId->isEmpty() || !_matched || _matched->label.trimmed().isEmpty()) {
        _outputUnconfirmed = false;
        return;
    }
    // A found route is kept until the preference is updated. A failed search is not, so a device
    // that appears later is found by the next play.
    if (_routed)
        return;
    // This player exists only to list the devices and is destroyed on return.
    const std::unique_ptr<SoundboardPlayer> probe = _makePlayer();
    bool others = false;
    for (const SoundboardPlayerDevice &device : probe->outputDevices()) {
        if (soundboardAudioDeviceMatches(device.description, device.name, _matched->deviceId, _matched->label)) {
            _routed = device.name;
            _outputUnconfirmed = false;
            return;
        }
        // Tells "the device is missing" from "the player cannot say". With only "auto" listed the
        // sound plays on the default output; with "auto" and another device but no match, play()
        // refuses.
        others = others || device.name != QLatin1String("auto");
    }
    _outputUnconfirmed = others;
}

QCoro::Task<> SoundboardAudioService::play(SoundboardSound sound, const SoundboardAudioSettings &settings)
{
    // Muted and volume are read now, so the settings reference is not held across a suspension.
    return play(std::move(sound), settings.muted(), settings.volume());
}

QCoro::Task<> SoundboardAudioService::play(SoundboardSound sound, bool muted, double volume)
{
    if (muted)
        co_return;
    const std::optional<QUrl> url = resolveUrl(sound);
    if (!url)
        throw SoundboardAudioException(SoundboardAudioException::noAddress);
    // Done before the download, so a missing output is reported without waiting for the network.
    ensureRoute();
    if (_outputUnconfirmed)
        throw SoundboardAudioException(SoundboardAudioException::unconfirmedOutput, std::nullopt, true);
    const std::shared_ptr<bool> alive = _alive;
    const QString path = co_await cachedOrDownloaded(*url, cacheIdFor(sound.cacheKey()));
    if (!*alive)
        co_return;

    // The oldest live player makes room for a new one.
    while (!_live.empty() && int(_live.size()) >= _options.maxLivePlayers)
        release(_live.front().id);
    Live live;
    live.id = _nextId++;
    live.player = _makePlayer();
    // Output and volume are set before the file is opened, so it does not start with the player's
    // defaults.
    if (_routed)
        live.player->setOutputDevice(*_routed);
    live.player->setVolumePercent(soundboardVolumePercent(volume, sound.volumeOffsetDb));
    live.player->open(path, true);
    const quint64 id = live.id;
    // Sounds shorter than 800 ms, or without a length, are held as if they lasted 800: a duration
    // of 300 gives 1600 ms, one of 5000 gives 5800.
    const qint64 holdMs = std::max<qint64>(sound.durationMs, 800) + 800;
    // The timer keeps the id, not the player, because the player may have been released to make
    // room by then; release() ignores an unknown id.
    live.timer = Clock::instance().schedule(holdMs, [this, alive, id] {
        if (*alive)
            release(id);
    });
    _live.push_back(std::move(live));
}

void SoundboardAudioService::release(quint64 id)
{
    const auto found = std::find_if(_live.begin(), _live.end(), [id](const Live &l) { return l.id == id; });
    if (found == _live.end())
        return;
    // The entry leaves the list before stop() runs, so a stop() that throws does not leave it
    // counted as live.
    Live live = std::move(*found);
    _live.erase(found);
    Clock::instance().cancel(live.timer);
    live.player->stop();
}

void SoundboardAudioService::stopAll()
{
    // The list is emptied first, so a release() arriving meanwhile finds nothing to stop twice.
    std::deque<Live> players = std::exchange(_live, {});
    for (Live &live : players) {
        Clock::instance().cancel(live.timer);
        try {
            live.player->stop();
        } catch (...) {
            // One player's failure does not keep the others playing.
        }
    }
}

QCoro::Task<> SoundboardAudioService::prefetch(SoundboardSound sound)
{
    const std::shared_ptr<bool> alive = _alive;
    try {
        // Resolved before a slot is taken, so a sound without an address leaves the count
        // unchanged.
        const std::optional<QUrl> url = resolveUrl(sound);
        if (!url)
            throw SoundboardAudioException(SoundboardAudioException::noAddress);
        if (_prefetching >= _options.maxPrefetches) {
            // A finished prefetch hands its turn to the oldest waiting one.
            const auto turn = std::make_shared<SoundboardTurn>();
            _prefetchQueue.push_back(turn);
            // The turn comes with the slot already counted, so _prefetching is not raised on this
            // path. The destructor emits the same signal, hence the test that follows.
            co_await qCoro(turn.get(), &SoundboardTurn::given);
            if (!*alive)
                co_return;
        } else {
            ++_prefetching;
        }
        // The error is held back until the slot has been passed on; thrown at once, it would leave
        // the slot taken for good.
        std::exception_ptr failure;
        try {
            co_await cachedOrDownloaded(*url, cacheIdFor(sound.cacheKey()));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive)
            co_return;
        // With a limit of 2 and a third prefetch waiting, the first to end wakes the third and the
        // count stays 2. It drops only when nobody waits.
        if (_prefetchQueue.empty()) {
            --_prefetching;
        } else {
            const std::shared_ptr<SoundboardTurn> next = _prefetchQueue.front();
            // Removed before the signal, because the woken prefetch may run at once and look at
            // the queue itself.
            _prefetchQueue.pop_front();
            emit next->given();
        }
        if (failure)
            std::rethrow_exception(failure);
    } catch (...) {
        if (*alive)
            _logger.debug(QStringLiteral("Soundboard prefetch skipped for ") + sound.id + QStringLiteral(": ")
                + errorTextForm(std::current_exception()));
    }
}

QCoro::Task<QString> SoundboardAudioService::cachedOrDownloaded(QUrl url, QString cacheId)
{
    // Local copies, because the service may be gone when a wait ends.
    const std::shared_ptr<FileCacheService> cache = _cache;
    const std::shared_ptr<bool> alive = _alive;
    // A file still being fetched is awaited here instead of being looked up in the cache.
    if (const std::shared_ptr<Download> running = _inFlight.value(cacheId))
        co_return co_await outcomeOf(running);
    const std::optional<QString> cached = co_await cache->getCachedFilePath(cacheId);
    if (cached)
        co_return *cached;
    // The cache may answer after the service is gone (the session torn down).
    if (!*alive)
        throw SoundboardAudioException(SoundboardAudioException::downloadFailed);
    // Another play may have started the same download meanwhile.
    if (const std::shared_ptr<Download> running = _inFlight.value(cacheId))
        co_return co_await outcomeOf(running);
    // No suspension lies between the second look at _inFlight and the insert in download(), so two
    // callers cannot both start fetching the same id.
    QCoro::Task<QString> fetching = download(url, cacheId);
    co_return co_await std::move(fetching);
}

QCoro::Task<QString> SoundboardAudioService::download(QUrl url, QString cacheId)
{
    const auto entry = std::make_shared<Download>();
    // Registered before the first wait, so callers arriving from now on join this download and
    // share its result or failure.
    _inFlight.insert(cacheId, entry);
    const std::shared_ptr<bool> alive = _alive;
    const std::shared_ptr<FileCacheService> cache = _cache;
    const qint64 idleMs = _options.idleTimeoutMs;
    const qint64 maxBytes = _options.maxDownloadBytes;
    std::optional<FileCacheService::Slot> slot;
    try {
        slot = co_await cache->openSlot(cacheId);
        // The cache may answer after the service is gone (the session torn down).
        if (!*alive)
            throw SoundboardAudioException(SoundboardAudioException::downloadFailed);
        QFile partial(slot->partialPath);
        if (!partial.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("Cannot write the cache file");
        QNetworkRequest request(url);
        // Redirects are followed, but not from https down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        if (!_network)
            _network = std::make_unique<QNetworkAccessManager>();
        QNetworkReply *reply = _network->get(request);
        // The manager is the parent of the replies it makes. Detached, the reply belongs to the
        // unique_ptr alone and is not deleted a second time with the manager.
        reply->setParent(nullptr);
        std::unique_ptr<QNetworkReply> owned(reply);
        // Lets the destructor abort a transfer that is still running.
        _replies.insert(reply);
        bool tooLarge = false;
        bool idle = false;
        bool writeFailed = false;
        qint64 received = 0;
        // Started again with each chunk, so it limits silence and not the whole transfer: a slow
        // file that keeps arriving is not cut off.
        Timer idleTimer;
        idleTimer.setSingleShot(true);
        idleTimer.setInterval(idleMs);
        QObject::connect(&idleTimer, &Timer::timeout, reply, [reply, &idle] {
            idle = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
            idleTimer.start();
            const QByteArray chunk = reply->readAll();
            received += chunk.size();
            // Counts the bytes received rather than trusting a declared length. Exactly maxBytes
            // still passes here.
            if (received > maxBytes) {
                tooLarge = true;
                reply->abort();
                return;
            }
            if (partial.write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
            }
        });
        idleTimer.start();
        // A reply that has already finished does not emit the signal again, and waiting for it
        // would hang.
        if (!reply->isFinished())
            co_await qCoro(reply, &QNetworkReply::finished);
        idleTimer.stop();
        if (*alive)
            _replies.remove(reply);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!idle && !tooLarge && !writeFailed && reply->error() == QNetworkReply::NoError) {
            // Picks up bytes that no readyRead has taken yet.
            const QByteArray rest = reply->readAll();
            writeFailed = partial.write(rest) != rest.size();
        }
        // Closing writes out what QFile still buffers, before the file is committed.
        partial.close();
        // The causes set here are tested first: abort() also leaves an error on the reply, which
        // would otherwise hide the real reason.
        if (idle)
            throw SoundboardAudioException(SoundboardAudioException::downloadFailed + QStringLiteral(": нет ответа"));
        if (tooLarge)
            throw SoundboardAudioException(
                SoundboardAudioException::downloadFailed + QStringLiteral(": файл слишком большой"));
        // Tested before the reply's error, because Qt reports a 404 as an error as well and the
        // exception should carry the status. A status of 0 means no HTTP answer came, and the next
        // test handles that.
        if (status != 0 && (status < 200 || status > 299))
            throw SoundboardAudioException(SoundboardAudioException::downloadFailed, status);
        if (reply->error() != QNetworkReply::NoError)
            throw SoundboardAudioException(
                SoundboardAudioException::downloadFailed + QStringLiteral(": ") + reply->errorString());
        if (writeFailed)
            throw std::runtime_error("Cannot write the cache file");
        // Reached only when the checks above have passed, so a broken transfer is not committed to
        // the cache.
        entry->path = cache->commit(*slot);
    } catch (...) {
        entry->failure = std::current_exception();
        // The QFile was destroyed on leaving the try block, so the partial file is closed by now.
        // The slot is empty if openSlot() itself failed.
        if (slot)
            QFile::remove(slot->partialPath);
    }
    // Removed before the signal, so a caller woken by it who asks again starts afresh instead of
    // waiting on a finished entry.
    if (*alive && _inFlight.value(cacheId) == entry)
        _inFlight.remove(cacheId);
    // The path or the failure is set by now, as the waiting callers read it as soon as they wake.
    emit entry->finished();
    if (entry->failure)
        std::rethrow_exception(entry->failure);
    co_return QString(*entry->path);
}

#include "moc_soundboard_audio_service.cpp"
