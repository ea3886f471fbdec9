/*
 * Reads, writes and deletes keychain entries through QtKeychain jobs and exports the three
 * operations as a table of function pointers. Each operation goes through start, which sets up a
 * job, launches it and returns; the result arrives later through the KeychainDone callback. The
 * callback sits in a slot shared by the job's two signal handlers, so it is called at most once.
 */
#include "core/storage/keychain_module.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

KeychainOutcome outcomeOf(const QKeychain::Job &job)
{
    if (job.error() == QKeychain::NoError)
        return { KeychainOutcome::Kind::done, {}, {} };
    QString text = job.errorString();
    // A job may fail without a text; the numeric code then keeps the failure from being reported
    // with no reason.
    if (text.isEmpty())
        text = QStringLiteral("error %1").arg(static_cast<int>(job.error()));
    // A missing entry gets its own kind, so callers can tell "nothing stored" from a real failure.
    const bool absent = job.error() == QKeychain::EntryNotFound;
    return { absent ? KeychainOutcome::Kind::notFound : KeychainOutcome::Kind::failed, {}, text };
}

// Starts a job that deletes itself once it has reported. A job that goes
// without finishing (the application ending) still reports, as a failure.
template<typename JobType>
void start(const QString &service, const QString &key, KeychainDone done,
    const std::function<void(JobType &)> &prepare = {})
{
    auto *job = new JobType(service);
    job->setAutoDelete(true);
    // Without a secure store the job fails instead of falling back to plain-text storage.
    job->setInsecureFallback(false);
    job->setKey(key);
    if (prepare)
        prepare(*job);
    // Both handlers share this one slot, and whichever runs first takes the callback out of it.
    auto pending = std::make_shared<KeychainDone>(std::move(done));
    QObject::connect(job, &QKeychain::Job::finished, [pending](QKeychain::Job *finished) {
        KeychainOutcome outcome = outcomeOf(*finished);
        // Only a read that succeeded has text to hand over; for writes, deletions and failures it
        // stays empty.
        if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(finished);
            reader && outcome.kind == KeychainOutcome::Kind::done)
            outcome.text = reader->textData();
        // The slot is emptied before the callback runs, so the later destroyed signal finds
        // nothing to report.
        if (KeychainDone report = std::exchange(*pending, {}))
            report(outcome);
    });
    // After a normal finish this does nothing, since the slot is already empty.
    QObject::connect(job, &QObject::destroyed, [pending] {
        if (KeychainDone report = std::exchange(*pending, {}))
            report({ KeychainOutcome::Kind::failed, {}, QStringLiteral("the request was abandoned") });
    });
    job->start(); // queued: it reports after this returns
}

void readItem(const QString &service, const QString &key, KeychainDone done)
{
    start<QKeychain::ReadPasswordJob>(service, key, std::move(done));
}

void writeItem(const QString &service, const QString &key, const QString &value, KeychainDone done)
{
    // Capturing value by reference is enough because start calls prepare before it returns, while
    // the caller's string still exists.
    start<QKeychain::WritePasswordJob>(
        service, key, std::move(done), [&value](QKeychain::WritePasswordJob &job) { job.setTextData(value); });
}

void removeItem(const QString &service, const QString &key, KeychainDone done)
{
    start<QKeychain::DeletePasswordJob>(service, key, std::move(done));
}

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by that plain name.
extern "C" Q_DECL_EXPORT const KeychainModuleFunctions *quorvelinKeychainModule()
{
    // Static, so the returned pointer stays valid after the call; callers don't own it.
    static const KeychainModuleFunctions functions { &readItem, &writeItem, &removeItem };
    return &functions;
}
