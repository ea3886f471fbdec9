#include "core/storage/secure_store_client.h"

#include "core/storage/secret_service_probe.h"
#include "core/storage/secure_store_unavailable_exception.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Jobs are owned here (no auto-delete) so they outlive the awaited signal, and
// never fall back to an unencrypted settings file.
template<typename JobType>
std::unique_ptr<JobType> makeJob(const QString &service, const QString &key)
{
    auto job = std::make_unique<JobType>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and waits for it; returns its error code.
QCoro::Task<QKeychain::Error> run(QKeychain::Job *job)
{
    job->start(); // queued: `finished` cannot fire before we wait for it
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished);
    if (!finished)
        throw SecureStoreUnavailableException(QStringLiteral("the request was abandoned"));
    co_return job->error();
}

[[noreturn]] void fail(const QKeychain::Job &job)
{
    QString text = job.errorString();
    if (text.isEmpty())
        text = QStringLiteral("error %1").arg(static_cast<int>(job.error()));
    throw SecureStoreUnavailableException(text);
}

} // namespace

SecureStoreClient::SecureStoreClient(QString serviceName)
    : _serviceName(std::move(serviceName))
{
}

QString SecureStoreClient::defaultServiceName()
{
    return QStringLiteral("com.brontaveapp.quorvelin");
}

QCoro::Task<std::optional<QString>> SecureStoreClient::read(QString key) const
{
    // Most keys read at start are absent until the first sign-in; asking the
    // service first keeps the keychain library unloaded for those.
    if (co_await secret_service_probe::holdsNoItem(_serviceName, key))
        co_return std::nullopt;
    auto job = makeJob<QKeychain::ReadPasswordJob>(_serviceName, key);
    const QKeychain::Error error = co_await run(job.get());
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (error != QKeychain::NoError)
        fail(*job);
    co_return job->textData();
}

QCoro::Task<> SecureStoreClient::write(QString key, QString value) const
{
    auto job = makeJob<QKeychain::WritePasswordJob>(_serviceName, key);
    job->setTextData(value);
    const QKeychain::Error error = co_await run(job.get());
    if (error != QKeychain::NoError)
        fail(*job);
}

QCoro::Task<> SecureStoreClient::remove(QString key) const
{
    if (co_await secret_service_probe::holdsNoItem(_serviceName, key))
        co_return;
    auto job = makeJob<QKeychain::DeletePasswordJob>(_serviceName, key);
    const QKeychain::Error error = co_await run(job.get());
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        fail(*job);
}
