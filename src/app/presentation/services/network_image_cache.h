#pragma once

#include <QCache>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;

// Images loaded by address (avatars and the like), one instance for the
// process. Responses are kept on disk by the HTTP cache; decoded images are
// kept in memory by address and pixel size. Only https addresses are
// loaded, and plain http to this machine (a local server): any other
// address gets nothing loaded, and the view shows its fallback.
class NetworkImageCache : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDefaultDiskBytes = 64LL * 1024 * 1024;
    static constexpr int kDefaultMemoryBytes = 32 * 1024 * 1024;
    // A response larger than this is not an avatar: it is given up.
    static constexpr qint64 kMaxResponseBytes = 16LL * 1024 * 1024;
    // Local files serve GIFs and full-size pictures, which may be larger.
    static constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;
    // All local files together; the least recently used go first.
    static constexpr qint64 kMaxFilesTotalBytes = 512LL * 1024 * 1024;

    struct Options
    {
        // The HTTP disk cache; empty keeps nothing on disk.
        QString diskCacheDir;
        qint64 diskCacheBytes = kDefaultDiskBytes;
        int memoryBytes = kDefaultMemoryBytes;
        // Where localFile keeps its files; empty: a temporary folder of this
        // instance, removed with it.
        QString filesDir;
        qint64 maxFileBytes = kMaxFileBytes;
        qint64 maxFilesTotalBytes = kMaxFilesTotalBytes;
    };
    using Callback = std::function<void(const QImage &image)>;
    // Bytes received so far and the announced total, when there is one.
    using ProgressCallback = std::function<void(qint64 received, std::optional<qint64> total)>;

    explicit NetworkImageCache(Clock &clock, Options options, QObject *parent = nullptr);
    ~NetworkImageCache() override;

    // The disk cache under the standard cache folder.
    static Options standardOptions();
    static bool isLoadableAddress(const QUrl &url);

    // The decoded image, when it is in memory.
    std::optional<QImage> cached(const QUrl &url, QSize pixelSize) const;

    // Loads `url`, scaled to cover `pixelSize` and cut to it, and hands it to
    // `onReady` on a later turn of the loop (a null image when loading or
    // decoding failed). Nothing runs once `context` is gone. Returns false,
    // and calls nothing, for an address that is not loaded.
    bool request(const QUrl &url, QSize pixelSize, QObject *context, Callback onReady);
    // The same as a task; a null image for an address that is not loaded.
    [[nodiscard]] QCoro::Task<QImage> load(QUrl url, QSize pixelSize);
    // `request` that also reports the download's progress while it runs.
    bool request(const QUrl &url, QSize pixelSize, QObject *context, Callback onReady, ProgressCallback onProgress);

    // The image's bytes as a local file (downloaded first when needed), for
    // views that read the file themselves (GIFs, the viewer, saving); none
    // when it cannot be loaded.
    [[nodiscard]] QCoro::Task<std::optional<QString>> localFile(QUrl url, ProgressCallback onProgress = {});

    // Network requests started so far (for diagnostics and tests).
    int fetchCount() const { return _fetches; }
    // Bytes of decoded images held in memory (for diagnostics and benchmarks).
    qint64 decodedBytes() const { return _decoded.totalCost(); }

    static QImage decode(const QByteArray &bytes, QSize pixelSize);

private:
    struct Waiter
    {
        QSize size;
        QPointer<QObject> context;
        Callback onReady;
    };
    struct ProgressWaiter
    {
        QPointer<QObject> context;
        ProgressCallback onProgress;
    };
    struct Fetch
    {
        QPointer<QNetworkReply> reply;
        QList<Waiter> waiters;
        QList<ProgressWaiter> progress;
        // Receivers of the local file's path (empty when it failed).
        QList<std::function<void(const QString &path)>> fileWaiters;
        qint64 limit = kMaxResponseBytes;
        // Over its limit: given up even when every byte arrived.
        bool refused = false;
    };

    static QString keyFor(const QUrl &url, QSize pixelSize);
    QString localPathFor(const QUrl &url) const;
    QString writeLocalFile(const QUrl &url, const QByteArray &bytes);
    void pruneLocalFiles(const QString &keep);
    void start(const QUrl &url);
    QNetworkAccessManager &network();
    void finish(const QString &address, QNetworkReply *reply);

    QNetworkAccessManager *_network = nullptr; // made on first fetch
    QCache<QString, QImage> _decoded;
    std::unique_ptr<QTemporaryDir> _ownFilesDir;
    QString _filesDir;
    qint64 _maxFileBytes = kMaxFileBytes;
    qint64 _maxFilesTotalBytes = kMaxFilesTotalBytes;
    QString _diskCacheDir;
    qint64 _diskCacheBytes = 0;
    QHash<QString, Fetch> _fetching;
    int _fetches = 0;
    Clock &_clock;
};
