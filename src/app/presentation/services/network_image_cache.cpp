#include "presentation/services/network_image_cache.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QHostAddress>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <memory>

NetworkImageCache::NetworkImageCache(Options options, QObject *parent)
    : QObject(parent)
    , _network(new QNetworkAccessManager(this))
    , _decoded(std::max(1, options.memoryBytes))
{
    if (!options.diskCacheDir.isEmpty()) {
        auto *disk = new QNetworkDiskCache(_network);
        disk->setCacheDirectory(options.diskCacheDir);
        disk->setMaximumCacheSize(options.diskCacheBytes);
        _network->setCache(disk);
    }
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
    if (!base.isEmpty())
        options.diskCacheDir = QDir(base).filePath(QStringLiteral("images"));
    return options;
}

bool NetworkImageCache::isLoadableAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // Plain http only to this machine (a local server); addresses come from peers.
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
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
    QNetworkReply *reply = _network->get(request);
    _fetching[address].reply = reply;
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (isLoadableAddress(target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxResponseBytes || total > kMaxResponseBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, address, reply] { finish(address, reply); });
}

void NetworkImageCache::finish(const QString &address, QNetworkReply *reply)
{
    reply->deleteLater();
    const Fetch fetch = _fetching.take(address);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray bytes;
    if (reply->error() == QNetworkReply::NoError && status == 200)
        bytes = reply->readAll();
    else
        consolePrint(lcPresentation(),
            QStringLiteral("NetworkImageCache: could not load an image (HTTP %1, %2)")
                .arg(status)
                .arg(reply->errorString()));
    const QUrl url(address);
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

#include "network_image_cache.moc"

// Placeholders until local files and progress land.
bool NetworkImageCache::request(
    const QUrl &url, QSize pixelSize, QObject *context, Callback onReady, ProgressCallback onProgress)
{
    Q_UNUSED(onProgress);
    return request(url, pixelSize, context, std::move(onReady));
}

QCoro::Task<std::optional<QString>> NetworkImageCache::localFile(QUrl url, ProgressCallback onProgress)
{
    Q_UNUSED(url);
    Q_UNUSED(onProgress);
    co_return std::nullopt;
}
