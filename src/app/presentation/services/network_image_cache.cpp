#include "presentation/services/network_image_cache.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/network/address_policy.h"
#include "core/time/clock.h"

#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

NetworkImageCache::NetworkImageCache(Clock &clock, Options options, QObject *parent)
    : QObject(parent)
    , _decoded(std::max(1, options.memoryBytes))
    , _filesDir(options.filesDir)
    , _maxFileBytes(options.maxFileBytes)
    , _maxFilesTotalBytes(options.maxFilesTotalBytes)
    , _diskCacheDir(options.diskCacheDir)
    , _diskCacheBytes(options.diskCacheBytes)
    , _clock(clock)
{
    if (_filesDir.isEmpty()) {
        _ownFilesDir = std::make_unique<QTemporaryDir>();
        if (_ownFilesDir->isValid())
            _filesDir = _ownFilesDir->path();
    }
}

// Made on the first fetch: the welcome page shows no remote image, and the
// access manager brings in much of the network library.
QNetworkAccessManager &NetworkImageCache::network()
{
    if (!_network) {
        _network = new QNetworkAccessManager(this);
        if (!_diskCacheDir.isEmpty()) {
            auto *disk = new QNetworkDiskCache(_network);
            disk->setCacheDirectory(_diskCacheDir);
            disk->setMaximumCacheSize(_diskCacheBytes);
            _network->setCache(disk);
        }
    }
    return *_network;
}

NetworkImageCache::~NetworkImageCache()
{
    for (Fetch &fetch : _fetching) {
        if (fetch.reply)
            fetch.reply->abort();
    }
}

NetworkImageCache::Options NetworkImageCache::standardOptions()
{
    Options options;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!base.isEmpty()) {
        options.diskCacheDir = QDir(base).filePath(QStringLiteral("images"));
        options.filesDir = QDir(base).filePath(QStringLiteral("image_files"));
    }
    return options;
}

bool NetworkImageCache::isLoadableAddress(const QUrl &url)
{
    // Plain http only to this machine (a local server); addresses come from peers.
    return isHttpsOrLoopback(url);
}

QString NetworkImageCache::keyFor(const QUrl &url, QSize pixelSize)
{
    return QStringLiteral("%1x%2 ").arg(pixelSize.width()).arg(pixelSize.height()) + url.toString(QUrl::FullyEncoded);
}

std::optional<QImage> NetworkImageCache::cached(const QUrl &url, QSize pixelSize) const
{
    if (const QImage *image = _decoded.object(keyFor(url, pixelSize)))
        return *image;
    return std::nullopt;
}

QImage NetworkImageCache::decode(const QByteArray &bytes, QSize pixelSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    if (source.isValid() && !source.isEmpty() && pixelSize.isValid() && !pixelSize.isEmpty()) {
        // Decoded straight at the size that covers the target.
        reader.setScaledSize(source.scaled(pixelSize, Qt::KeepAspectRatioByExpanding));
    }
    QImage image = reader.read();
    if (image.isNull() || !pixelSize.isValid() || pixelSize.isEmpty())
        return image;
    if (image.size() != pixelSize) {
        image = image.scaled(pixelSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QPoint offset((image.width() - pixelSize.width()) / 2, (image.height() - pixelSize.height()) / 2);
        image = image.copy(QRect(offset, pixelSize));
    }
    return image;
}

bool NetworkImageCache::request(const QUrl &url, QSize pixelSize, QObject *context, Callback onReady)
{
    if (!isLoadableAddress(url))
        return false;
    const QString key = keyFor(url, pixelSize);
    QPointer<QObject> guard(context);
    if (const QImage *image = _decoded.object(key)) {
        const QImage copy = *image;
        QMetaObject::invokeMethod(
            this,
            [guard, onReady = std::move(onReady), copy] {
                if (guard)
                    onReady(copy);
            },
            Qt::QueuedConnection);
        return true;
    }
    const QString address = url.toString(QUrl::FullyEncoded);
    const bool running = _fetching.contains(address);
    _fetching[address].waiters.append(Waiter { pixelSize, guard, std::move(onReady) });
    if (!running)
        start(url);
    return true;
}

namespace {
// Carries the image of one load() to its coroutine.
class LoadWaiter : public QObject
{
    Q_OBJECT
signals:
    void ready(const QImage &image);
};
} // namespace

QCoro::Task<QImage> NetworkImageCache::load(QUrl url, QSize pixelSize)
{
    LoadWaiter waiter;
    LoadWaiter *target = &waiter;
    if (!request(url, pixelSize, &waiter, [target](const QImage &image) {
            // Resumed on its own turn, not inside the reply's signal.
            QMetaObject::invokeMethod(
                target, [target, image] { emit target->ready(image); }, Qt::QueuedConnection);
        }))
        co_return QImage();
    const QImage image = co_await qCoro(&waiter, &LoadWaiter::ready);
    co_return image;
}

void NetworkImageCache::start(const QUrl &url)
{
    ++_fetches;
    const QString address = url.toString(QUrl::FullyEncoded);
    QNetworkRequest request(url);
    // A redirect must lead to an address we would load ourselves.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply *reply = network().get(request);
    _fetching[address].reply = reply;
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (isLoadableAddress(target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, address, reply](qint64 received, qint64 total) {
        const auto found = _fetching.find(address);
        if (found == _fetching.end() || found->reply != reply)
            return;
        if (received > found->limit || total > found->limit) {
            // The whole body may be in already; finish() must not use it.
            found->refused = true;
            reply->abort();
            return;
        }
        const std::optional<qint64> announced = total >= 0 ? std::optional<qint64>(total) : std::nullopt;
        // A listener may add or drop listeners; walk a copy.
        const QList<ProgressWaiter> listeners = found->progress;
        for (const ProgressWaiter &listener : listeners) {
            if (listener.context)
                listener.onProgress(received, announced);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, address, reply] { finish(address, reply); });
}

void NetworkImageCache::finish(const QString &address, QNetworkReply *reply)
{
    reply->deleteLater();
    const Fetch fetch = _fetching.take(address);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray bytes;
    if (!fetch.refused && reply->error() == QNetworkReply::NoError && status == 200)
        bytes = reply->readAll();
    else
        consolePrint(lcPresentation(),
            QStringLiteral("NetworkImageCache: could not load an image (HTTP %1, %2)")
                .arg(status)
                .arg(reply->errorString()));
    const QUrl url(address);
    if (!fetch.fileWaiters.isEmpty()) {
        const QString path = bytes.isEmpty() ? QString() : writeLocalFile(url, bytes);
        for (const auto &onFile : fetch.fileWaiters)
            onFile(path);
    }
    QHash<QString, QImage> decodedNow;
    for (const Waiter &waiter : fetch.waiters) {
        const QString key = keyFor(url, waiter.size);
        if (!decodedNow.contains(key)) {
            const QImage image = bytes.isEmpty() ? QImage() : decode(bytes, waiter.size);
            decodedNow.insert(key, image);
            if (!image.isNull())
                _decoded.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
        }
        if (waiter.context)
            waiter.onReady(decodedNow.value(key));
    }
}

bool NetworkImageCache::request(
    const QUrl &url, QSize pixelSize, QObject *context, Callback onReady, ProgressCallback onProgress)
{
    if (!request(url, pixelSize, context, std::move(onReady)))
        return false;
    // Only a download in flight has progress; an image from memory has none.
    const auto found = _fetching.find(url.toString(QUrl::FullyEncoded));
    if (onProgress && found != _fetching.end())
        found->progress.append(ProgressWaiter { QPointer<QObject>(context), std::move(onProgress) });
    return true;
}

namespace {
// Marks a local file as used at `now`.
void imageCacheTouchFile(const QString &path, const QDateTime &now)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(now, QFileDevice::FileModificationTime);
}
} // namespace

QString NetworkImageCache::localPathFor(const QUrl &url) const
{
    if (_filesDir.isEmpty())
        return {};
    // Named by the address's hash: nothing of the address reaches the path.
    const QByteArray hash
        = QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(_filesDir).filePath(QString::fromLatin1(hash));
}

QString NetworkImageCache::writeLocalFile(const QUrl &url, const QByteArray &bytes)
{
    const QString path = localPathFor(url);
    if (path.isEmpty() || !QDir().mkpath(_filesDir))
        return {};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return {};
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!file.commit())
        return {};
    imageCacheTouchFile(path, _clock.now());
    pruneLocalFiles(path);
    return path;
}

void NetworkImageCache::pruneLocalFiles(const QString &keep)
{
    QFileInfoList files = QDir(_filesDir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    qint64 total = 0;
    for (const QFileInfo &file : std::as_const(files))
        total += file.size();
    if (total <= _maxFilesTotalBytes)
        return;
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.fileTime(QFileDevice::FileModificationTime) < b.fileTime(QFileDevice::FileModificationTime);
    });
    for (const QFileInfo &file : std::as_const(files)) {
        if (total <= _maxFilesTotalBytes)
            break;
        if (file.absoluteFilePath() == QFileInfo(keep).absoluteFilePath())
            continue;
        if (QFile::remove(file.absoluteFilePath()))
            total -= file.size();
    }
}

namespace {
// Carries the path of one localFile() to its coroutine.
class LocalFileWaiter : public QObject
{
    Q_OBJECT
signals:
    void ready(const QString &path);
};
} // namespace

QCoro::Task<std::optional<QString>> NetworkImageCache::localFile(QUrl url, ProgressCallback onProgress)
{
    if (!isLoadableAddress(url))
        co_return std::nullopt;
    const QString existing = localPathFor(url);
    if (!existing.isEmpty() && QFileInfo(existing).isFile()) {
        imageCacheTouchFile(existing, _clock.now());
        co_return existing;
    }

    LocalFileWaiter waiter;
    const QPointer<LocalFileWaiter> target(&waiter);
    const QString address = url.toString(QUrl::FullyEncoded);
    const bool running = _fetching.contains(address);
    Fetch &fetch = _fetching[address];
    // A file may be larger than a picture decoded for a view.
    fetch.limit = running ? std::max(fetch.limit, _maxFileBytes) : _maxFileBytes;
    fetch.fileWaiters.append([target](const QString &path) {
        // Resumed on its own turn, not inside the reply's signal.
        QMetaObject::invokeMethod(
            target,
            [target, path] {
                if (target)
                    emit target->ready(path);
            },
            Qt::QueuedConnection);
    });
    if (onProgress)
        fetch.progress.append(ProgressWaiter { QPointer<QObject>(&waiter), std::move(onProgress) });
    if (!running)
        start(url);
    const QString path = co_await qCoro(&waiter, &LocalFileWaiter::ready);
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

#include "network_image_cache.moc"

#include "moc_network_image_cache.cpp"
