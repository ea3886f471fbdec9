/*
 * Finds, installs and starts newer builds of the application. checkForUpdates() fetches a signed
 * manifest and keeps an installable offer in _updateInfo; downloadAndInstall() downloads that
 * offer, unpacks it beside the installed builds and switches `current`; restartApp() then starts
 * the prepared program and quits this one. _status ties the steps together, and _whyOff, once set,
 * turns off checking and installing. The service may be destroyed while a coroutine is suspended,
 * so members are touched after a co_await only once a QPointer has shown that it still exists.
 */
#include "data/update/app_update_service_impl.h"

#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/json/json_read.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "data/update/update_fetch.h"
#include "data/update/update_signature.h"
#include "data/update/update_unpacker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {
const QString kManifestPlatformKey = QStringLiteral("linux");
const QString kCheckFailedText = QStringLiteral("Ошибка проверки обновлений: ");
const QString kDownloadFailedText = QStringLiteral("Ошибка загрузки архива");
const QString kInstallFailedText = QStringLiteral("Ошибка установки обновления");
const QString kUpdateFailedText = QStringLiteral("Ошибка обновления: ");

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Keeps nothing of the remote name but its extension, so the server does not choose the local file
// name: "build-7.tar.gz" becomes "app-update.tar.gz", and a name without a dot gets ".zip".
QString AppUpdateServiceImpl::localArchiveName(const QUrl &url)
{
    QString name = url.fileName();
    if (name.isEmpty())
        name = QStringLiteral("app-update.zip");
    QString extension = QStringLiteral(".zip");
    // Tested before the last dot is searched, which would cut ".tar.gz" down to ".gz".
    if (name.endsWith(QLatin1String(".tar.gz")))
        extension = QStringLiteral(".tar.gz");
    else if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0)
        extension = name.mid(dot);
    QString kept;
    // Only dots and ASCII letters and digits survive, so an extension like ".z-i p" ends up as
    // ".zip" and cannot bring in a path separator.
    for (const QChar c : extension) {
        if (c == QLatin1Char('.') || (c.unicode() < 0x80 && c.isLetterOrNumber()))
            kept.append(c);
    }
    return QStringLiteral("app-update") + kept;
}

namespace {

// The folder a build is installed in: its build number, or its version when
// the manifest gives none.
QString buildFolderName(const AppUpdateInfo &info)
{
    return info.buildNumber.isEmpty() ? info.version : info.buildNumber;
}

// A newer build can only be installed with its address, size and hash.
void requireInstallable(const AppUpdateInfo &info)
{
    // Accepts lower-case digits only; the digest is later compared with the computed one as plain
    // text.
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    if (info.downloadUrl.isEmpty())
        throw PlainException(QStringLiteral("the manifest entry has no download_url"));
    // The size is needed twice later: as the limit for the download and as the exact number of
    // bytes expected.
    if (!info.fileSize)
        throw PlainException(QStringLiteral("the manifest entry has no file_size"));
    if (!sha256.match(info.sha256).hasMatch())
        throw PlainException(QStringLiteral("the manifest entry has no valid sha256"));
}

// Removes a file, a link (never what it points at) or a whole folder.
bool removeTree(const QString &path)
{
    const QFileInfo info(path);
    // Links are tested first because isDir() follows them: a link to a folder would otherwise have
    // that folder's contents deleted.
    if (info.isSymLink() || info.isFile())
        return QFile::remove(path);
    if (info.isDir())
        return QDir(path).removeRecursively();
    // A path where nothing exists counts as removed; anything that is neither file, link nor
    // folder is reported as a failure.
    return !info.exists();
}

// Returns the archive's path only after its size and SHA-256 match the manifest; every failure is
// logged and gives nullopt. A partly written file stays in `folder`, whose owner removes it.
// Parameters are taken by value because they must live on while the coroutine is suspended.
QCoro::Task<std::optional<QString>> downloadUpdateArchive(AppUpdateInfo info, QString folder, qint64 inactivityMs,
    ApiLogger logger, std::function<void(double percent)> onProgress)
{
    const QUrl url(info.downloadUrl);
    if (!UpdateConfig::isAllowedAddress(url)) {
        logger.logError(QStringLiteral("Download error: the archive address is not https"));
        co_return std::nullopt;
    }
    const QString path = folder + QLatin1Char('/') + AppUpdateServiceImpl::localArchiveName(url);
    QFile file(path);
    // NewOnly makes the open fail if the name already exists, so no existing file is overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        logger.logError(QStringLiteral("Download error: ") + file.errorString());
        co_return std::nullopt;
    }
    update_fetch::Options options;
    options.maxBytes = info.fileSize.value_or(0);
    options.inactivityMs = inactivityMs;
    // An unknown total leaves the progress as it was and avoids a division by zero. 50 of 400
    // bytes reports 12.5.
    options.onProgress = [onProgress](qint64 received, qint64 total) {
        if (total >= 1)
            onProgress(std::clamp(double(received) / double(total) * 100.0, 0.0, 100.0));
    };
    QCoro::Task<update_fetch::Outcome> fetch = update_fetch::get(url, &file, std::move(options));
    const update_fetch::Outcome outcome = co_await std::move(fetch);
    // Closing writes out what is still buffered, so the error() check further down also covers a
    // failed last write.
    file.close();
    if (!outcome.ok) {
        // A status other than 200 explains the failure best; with no status, or a 200 that broke
        // off, the error text does.
        if (outcome.httpStatus != 0 && outcome.httpStatus != 200)
            logger.logError(QStringLiteral("Download failed: HTTP %1").arg(outcome.httpStatus));
        else
            logger.logError(QStringLiteral("Download error: ") + outcome.error);
        co_return std::nullopt;
    }
    if (file.error() != QFileDevice::NoError) {
        logger.logError(QStringLiteral("Download error: ") + file.errorString());
        co_return std::nullopt;
    }
    // The fallback of -1 can never equal a received size, so a missing size would be refused here
    // as well.
    if (outcome.bytes != info.fileSize.value_or(-1)) {
        logger.logError(QStringLiteral("Download error: received %1 bytes, the manifest says %2")
                            .arg(outcome.bytes)
                            .arg(info.fileSize.value_or(-1)));
        co_return std::nullopt;
    }
    if (outcome.sha256 != info.sha256) {
        logger.logError(QStringLiteral("Download error: the archive's SHA-256 does not match the manifest"));
        co_return std::nullopt;
    }
    co_return path;
}

// Unpacks beside the installed builds, then renames into place and switches
// `current`; whatever fails is taken away again.
QCoro::Task<bool> installUpdateArchive(
    QString archivePath, QString build, InstallLayout layout, qint64 maxUnpackedBytes, ApiLogger logger)
{
    const QString target = layout.versionPath(build);
    // A sibling of the target, so the later rename stays within one folder and needs no copying.
    const QString partial = target + QStringLiteral(".partial");
    // Clears what an interrupted attempt left, so files from two archives cannot mix.
    if (!removeTree(partial)) {
        logger.logError(QStringLiteral("Prepare update error: cannot remove ") + partial);
        co_return false;
    }
    const QFileInfo existing(target);
    // exists() follows links and is false for a dangling one, so the link itself is asked for too.
    if (existing.exists() || existing.isSymLink()) {
        // Left by an attempt that stopped half-way; never the build in use.
        if (build == layout.build || existing.canonicalFilePath() == layout.currentTarget()) {
            // Compared by name and by resolved path, so a link that leads to the current build is
            // refused as well.
            logger.logError(QStringLiteral("Prepare update error: build %1 is the one in use").arg(build));
            co_return false;
        }
        if (!removeTree(target)) {
            logger.logError(QStringLiteral("Prepare update error: cannot remove ") + target);
            co_return false;
        }
    }

    QCoro::Task<update_unpacker::Outcome> unpacking = update_unpacker::unpack(archivePath, partial, maxUnpackedBytes);
    const update_unpacker::Outcome unpacked = co_await std::move(unpacking);
    if (!unpacked.ok) {
        logger.logError(QStringLiteral("Extract error: ") + unpacked.error);
        co_return false;
    }
    const QFileInfo program(partial + QLatin1Char('/') + layout.executable);
    // isFile() and isExecutable() look through a link, so a link is refused first: the program has
    // to be a real file inside the archive.
    if (program.isSymLink() || !program.isFile() || !program.isExecutable()) {
        logger.logError(QStringLiteral("Program not found in extracted archive: ") + layout.executable);
        removeTree(partial);
        co_return false;
    }
    // The build gets its final name only when it is fully unpacked and its program was found, so a
    // half-unpacked folder never appears under that name.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        logger.logError(QStringLiteral("Prepare update error: cannot rename ") + partial);
        removeTree(partial);
        co_return false;
    }
    QString error;
    // Comes last: until it succeeds, `current` has not been switched by this attempt, and any
    // earlier failure leaves the installed build in use.
    if (!layout.switchCurrentTo(build, &error)) {
        logger.logError(QStringLiteral("Prepare update error: ") + error);
        removeTree(target);
        co_return false;
    }
    co_return true;
}
} // namespace

// Gathers what the service needs from the running process, so a caller can pass other paths or
// functions to the constructor instead.
AppUpdateServiceImpl::Platform AppUpdateServiceImpl::defaultPlatform()
{
    Platform platform;
    platform.executablePath = QCoreApplication::applicationFilePath();
    platform.applicationVersion = QCoreApplication::applicationVersion();
    platform.temporaryFolder = QDir::tempPath();
    // The first argument is the program's own name, which startDetached() receives separately.
    platform.restartArguments = QCoreApplication::arguments().mid(1);
    platform.startDetached = [](const QString &program, const QStringList &arguments, const QString &workingDirectory) {
        return QProcess::startDetached(program, arguments, workingDirectory);
    };
    platform.quit = [] { QCoreApplication::exit(0); };
    // Does nothing until setReleaseSingleInstance() supplies the real function.
    platform.releaseSingleInstance = [] {};
    return platform;
}

AppUpdateServiceImpl::AppUpdateServiceImpl(UpdateConfig config, ApiLogger logger, Platform platform, QObject *parent)
    : QObject(parent)
    , _config(std::move(config))
    , _logger(std::move(logger))
    , _platform(std::move(platform))
    , _periodic(new Timer(this))
{
    _whyOff = _config.whyOff();
    // The layout is looked for only if the configuration allows updates. Afterwards an empty
    // _whyOff means that _layout is set, which downloadAndInstall() relies on when it dereferences
    // it.
    if (!_whyOff) {
        QString whyNot;
        _layout = InstallLayout::detect(_platform.executablePath, &whyNot);
        if (!_layout)
            _whyOff = whyNot;
    }
    _publicKey = _config.publicKeyBytes().value_or(QByteArray());
    // The task may be dropped: a QCoro coroutine starts at once and runs on without its handle.
    connect(_periodic, &Timer::timeout, this, [this] { [[maybe_unused]] auto check = checkForUpdates(); });
}

AppUpdateServiceImpl::~AppUpdateServiceImpl() = default;

void AppUpdateServiceImpl::setReleaseSingleInstance(std::function<void()> release)
{
    _platform.releaseSingleInstance = std::move(release);
}

// Has to run before the first check, which compares the manifest with the version and build number
// set here.
QCoro::Task<> AppUpdateServiceImpl::initialize()
{
    // The version is read even when the update is off: the user is still told
    // which version runs.
    _currentVersion = _platform.applicationVersion;
    _currentBuildNumber = _layout ? _layout->build : QString();
    if (_whyOff) {
        consolePrint(lcData(), QStringLiteral("AppUpdateService: self-update is off: ") + *_whyOff);
        co_return;
    }
    _logger.info(QStringLiteral("AppUpdateService initialized: v%1+%2").arg(_currentVersion, _currentBuildNumber));
}

void AppUpdateServiceImpl::startPeriodicCheck()
{
    if (_whyOff)
        return;
    // Calling this again begins a new interval. No check is made here, so a caller that wants one
    // at once has to ask for it.
    _periodic->stop();
    _periodic->setSingleShot(false);
    _periodic->start(_config.checkInterval.count());
}

void AppUpdateServiceImpl::stopPeriodicCheck()
{
    _periodic->stop();
}

// Gives nullopt when the manifest cannot be fetched or read, which the caller treats as no update,
// and throws when its signature is missing, malformed or wrong, which the caller shows as an
// error.
QCoro::Task<std::optional<QJsonObject>> AppUpdateServiceImpl::fetchManifest()
{
    const QUrl manifestUrl(_config.manifestUrl);
    QUrl signatureUrl = manifestUrl;
    // Added to the path and not to the whole address, so a query stays behind it: "/app.json?v=2"
    // becomes "/app.json.sig?v=2".
    signatureUrl.setPath(manifestUrl.path() + QStringLiteral(".sig"));
    // Copied like the logger and the options, so nothing after the first co_await reads a member
    // of a service that may be gone.
    const QByteArray publicKey = _publicKey;
    const ApiLogger logger = _logger;

    update_fetch::Options manifestOptions;
    manifestOptions.maxBytes = _config.maxManifestBytes;
    manifestOptions.inactivityMs = _config.inactivityTimeout.count();
    update_fetch::Options signatureOptions;
    signatureOptions.maxBytes = _config.maxSignatureBytes;
    signatureOptions.inactivityMs = _config.inactivityTimeout.count();

    QCoro::Task<update_fetch::Outcome> manifestFetch = update_fetch::get(manifestUrl, nullptr, manifestOptions);
    const update_fetch::Outcome manifest = co_await std::move(manifestFetch);
    if (!manifest.ok) {
        if (manifest.httpStatus != 0 && manifest.httpStatus != 200)
            logger.logError(QStringLiteral("Update JSON fetch failed: HTTP %1").arg(manifest.httpStatus));
        else
            logger.logError(QStringLiteral("Failed to fetch update JSON: ") + manifest.error);
        co_return std::nullopt;
    }

    // A manifest that cannot be shown to be the publisher's is an error, not
    // an unreachable one.
    QCoro::Task<update_fetch::Outcome> signatureFetch = update_fetch::get(signatureUrl, nullptr, signatureOptions);
    const update_fetch::Outcome signatureFile = co_await std::move(signatureFetch);
    if (!signatureFile.ok)
        throw PlainException(
            QStringLiteral("the manifest signature could not be fetched (%1)").arg(signatureFile.error));
    const std::optional<QByteArray> signature = update_signature::parse(signatureFile.body);
    if (!signature)
        throw PlainException(QStringLiteral("the manifest signature is malformed"));
    // Checked on the bytes exactly as received and before any decoding or parsing, so the contents
    // of an unsigned manifest are not interpreted.
    if (!update_signature::verify(manifest.body, *signature, publicKey))
        throw PlainException(QStringLiteral("the manifest signature is not valid"));

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(manifest.body);
    // Decoding replaces broken bytes instead of failing, so the decoder has to be asked before the
    // text is parsed.
    if (utf8.hasError()) {
        logger.logError(QStringLiteral("Failed to fetch update JSON: malformed UTF-8"));
        co_return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        logger.logError(QStringLiteral("Failed to fetch update JSON: ")
            + (parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                            : QStringLiteral("not a JSON object")));
        co_return std::nullopt;
    }
    co_return document.object();
}

QCoro::Task<std::optional<AppUpdateInfo>> AppUpdateServiceImpl::checkForUpdates()
{
    if (_whyOff)
        co_return std::nullopt;
    // A running or finished installation keeps its state; a check now would
    // offer the same build again.
    if (_status == AppUpdateStatus::downloading || _status == AppUpdateStatus::readyToRestart) {
        std::optional<AppUpdateInfo> offered = _updateInfo;
        co_return offered;
    }
    // Turns null when the service is destroyed, and is tested after the co_await and in the
    // handler before any member is used.
    QPointer<AppUpdateServiceImpl> self(this);
    _status = AppUpdateStatus::checking;
    _errorMessage.reset();
    try {
        QCoro::Task<std::optional<QJsonObject>> fetch = fetchManifest();
        const std::optional<QJsonObject> manifest = co_await std::move(fetch);
        if (!self)
            co_return std::nullopt;
        const std::optional<QJsonObject> entry
            = manifest ? json::optionalObject(*manifest, kManifestPlatformKey) : std::nullopt;
        // No manifest, or none for this platform, is not shown as an error. An offer from an
        // earlier check stays in _updateInfo; only a manifest without a newer build clears it.
        if (!entry) {
            _status = AppUpdateStatus::none;
            co_return std::nullopt;
        }
        const QString version = json::string(*entry, QStringLiteral("version"));
        const QString build = json::string(*entry, QStringLiteral("build_number"));
        if (isNewerBuild(version, build, _currentVersion, _currentBuildNumber)) {
            const AppUpdateInfo info = AppUpdateInfo::fromJson(*entry);
            // Throws before the offer is stored, so _updateInfo gets no entry that lacks its
            // address, size or hash; the handler below turns this into the error status.
            requireInstallable(info);
            _updateInfo = info;
            _status = AppUpdateStatus::available;
            _logger.info(
                QStringLiteral("Update available: v%1+%2 (mandatory: %3)").arg(version, build, yesNo(info.mandatory)));
            co_return info;
        }
        _status = AppUpdateStatus::none;
        _updateInfo.reset();
        _logger.info(QStringLiteral("No update available (current: v%1+%2)").arg(_currentVersion, _currentBuildNumber));
    } catch (const std::exception &e) {
        // fetchManifest() can throw after the service is gone, so the handler needs the same test.
        if (!self)
            co_return std::nullopt;
        _status = AppUpdateStatus::error;
        _errorMessage = kCheckFailedText + errorTextForm(e);
        _logger.logError(QStringLiteral("Update check failed: ") + errorTextForm(e));
    }
    co_return std::nullopt;
}

// Leaves _installing alone; downloadAndInstall() clears it itself.
void AppUpdateServiceImpl::fail(const QString &message)
{
    _status = AppUpdateStatus::error;
    _errorMessage = message;
}

QCoro::Task<> AppUpdateServiceImpl::downloadAndInstall()
{
    // Needs an offer from an earlier check; a second call during an installation returns without
    // touching its state.
    if (!_updateInfo || _whyOff || _installing)
        co_return;
    QPointer<AppUpdateServiceImpl> self(this);
    _installing = true;
    _status = AppUpdateStatus::downloading;
    _progress = 0;
    _errorMessage.reset();
    // Working copies, so the offer and layout in use stay the same across every co_await below.
    const AppUpdateInfo info = *_updateInfo;
    const InstallLayout layout = *_layout;
    const ApiLogger logger = _logger;
    try {
        const QString build = buildFolderName(info);
        // The name comes from the manifest and becomes a folder name, so it is checked before any
        // path is built from it.
        if (!InstallLayout::isValidBuildName(build)) {
            logger.logError(QStringLiteral("Prepare update error: \"%1\" is not a plain build name").arg(build));
            fail(kInstallFailedText);
            // Each early exit clears the flag itself, since it skips the reset at the end; a flag
            // left set would block every later attempt.
            _installing = false;
            co_return;
        }
        // Private (0700) and removed, with everything in it, when this attempt ends.
        QTemporaryDir attempt(_platform.temporaryFolder + QStringLiteral("/quorvelin-update-XXXXXX"));
        if (!attempt.isValid()) {
            logger.logError(QStringLiteral("Download error: ") + attempt.errorString());
            fail(kDownloadFailedText);
            _installing = false;
            co_return;
        }
        // Captures the QPointer instead of `this`, because the download may still report progress
        // after the service is gone.
        std::function<void(double)> onProgress = [self](double percent) {
            if (self)
                self->_progress = percent;
        };
        QCoro::Task<std::optional<QString>> download = downloadUpdateArchive(
            info, attempt.path(), _config.inactivityTimeout.count(), logger, std::move(onProgress));
        const std::optional<QString> archive = co_await std::move(download);
        if (!self)
            co_return;
        if (!archive) {
            fail(kDownloadFailedText);
            _installing = false;
            co_return;
        }
        // The archive lies inside `attempt`, so that folder has to exist until unpacking is done;
        // its scope ends after this co_await.
        QCoro::Task<bool> install = installUpdateArchive(*archive, build, layout, _config.maxUnpackedBytes, logger);
        const bool installed = co_await std::move(install);
        // A successful install has already switched `current` by now; a service that is gone only
        // misses recording it.
        if (!self)
            co_return;
        if (!installed) {
            fail(kInstallFailedText);
            _installing = false;
            co_return;
        }
        // restartApp() refuses to run without this path and the status set next.
        _preparedExecutable = layout.currentExecutable();
        _status = AppUpdateStatus::readyToRestart;
        _progress = 100;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        fail(kUpdateFailedText + errorTextForm(e));
        logger.logError(QStringLiteral("Update failed: ") + errorTextForm(e));
    }
    // Reached after success and after a caught exception, so a failed update can be tried again.
    _installing = false;
}

void AppUpdateServiceImpl::restartApp()
{
    if (_status != AppUpdateStatus::readyToRestart || _preparedExecutable.isEmpty()) {
        _logger.logError(QStringLiteral("Restart failed: no update is ready"));
        return;
    }
    try {
        // Called while this process still runs, because the new one starts before the delayed quit
        // and both overlap for that time.
        if (_platform.releaseSingleInstance)
            _platform.releaseSingleInstance();
        // When the start fails, this process goes on and the status stays readyToRestart, so the
        // restart can be asked for again.
        if (!_platform.startDetached(_preparedExecutable, _platform.restartArguments, QDir::currentPath())) {
            _logger.logError(QStringLiteral("Restart failed: cannot start ") + _preparedExecutable);
            return;
        }
        // Copied so that the delayed call holds its own function and does not read _platform.
        std::function<void()> quit = _platform.quit;
        Timer::singleShot(kQuitDelayMs, this, [quit] {
            if (quit)
                quit();
        });
    } catch (const std::exception &e) {
        _logger.logError(QStringLiteral("Restart failed: ") + errorTextForm(e));
    }
}

#include "moc_app_update_service_impl.cpp"
