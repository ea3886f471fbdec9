/*
 * Decides, after a failed connection, whether the machine's network or the server is at fault.
 * diagnoseFailure asks the reachability source first and, unless that settles the matter, awaits
 * probeHost, which races a name lookup against a timer. Both racers complete the same
 * SharedCompletion, so the first one gives the verdict. An exception from either step is logged
 * and ends in noInternet.
 */
#include "data/network/connectivity_checker.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "data/network/network_reachability.h"
#include "data/network/shared_completion.h"

#include <QHostAddress>

#include <memory>

QString ConnectivityCheckerImpl::defaultProbeHost()
{
    return QStringLiteral("one.one.one.one");
}

ConnectivityCheckerImpl::HostLookup ConnectivityCheckerImpl::systemLookup()
{
    HostLookup lookup;
    lookup.start = [](const QString &host, std::function<void(const QHostInfo &)> done) {
        return QHostInfo::lookupHost(host, [cb = std::move(done)](const QHostInfo &info) { cb(info); });
    };
    lookup.abort = [](int id) { QHostInfo::abortHostLookup(id); };
    return lookup;
}

ConnectivityCheckerImpl::ConnectivityCheckerImpl()
    : ConnectivityCheckerImpl(nullptr)
{
    // A delegating constructor can have no member initialisers of its own, so the owned object is
    // made here and replaces the null pointer passed on above.
    _ownReachability = std::make_unique<QtNetworkReachability>();
    _reachability = _ownReachability.get();
}

ConnectivityCheckerImpl::~ConnectivityCheckerImpl() = default;

ConnectivityCheckerImpl::ConnectivityCheckerImpl(
    NetworkReachability *reachability, QString probeHost, HostLookup lookup, std::chrono::milliseconds timeout)
    : _reachability(reachability)
    , _probeHost(std::move(probeHost))
    , _lookup(std::move(lookup))
    , _timeout(timeout)
{
}

QCoro::Task<ConnectionFailureReason> ConnectivityCheckerImpl::diagnoseFailure()
{
    try {
        if (_reachability) {
            _reachability->start();
            const auto kinds = _reachability->currentKinds();
            // An empty list is a firm report of no network. No value at all means the platform
            // cannot tell, so the probe still runs.
            if (kinds && kinds->isEmpty())
                co_return ConnectionFailureReason::noInternet;
        }
        co_return co_await probeHost();
    } catch (const std::exception &error) {
        consolePrint(
            lcData(), QStringLiteral("ConnectivityChecker: probe failed: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        consolePrint(lcData(), QStringLiteral("ConnectivityChecker: probe failed"));
    }
    co_return ConnectionFailureReason::noInternet;
}

QCoro::Task<ConnectionFailureReason> ConnectivityCheckerImpl::probeHost()
{
    if (!_lookup.start)
        co_return ConnectionFailureReason::noInternet;

    // The answer or the time limit, whichever comes first. The context object
    // makes a late answer or timer after the probe has ended a no-op.
    SharedCompletion<ConnectionFailureReason> outcome;
    auto context = std::make_unique<QObject>();
    // The callback holds its own copy of outcome, and copies share one state, so a late answer
    // still finds a live object. An answer that comes before the co_await is kept as well: the
    // await then finds the value and does not suspend.
    const int lookupId = _lookup.start(_probeHost, [outcome](const QHostInfo &info) {
        bool hasAddress = false;
        if (info.error() == QHostInfo::NoError) {
            for (const QHostAddress &address : info.addresses()) {
                if (!address.isNull() && !address.toString().isEmpty()) {
                    hasAddress = true;
                    break;
                }
            }
        }
        outcome.complete(hasAddress ? ConnectionFailureReason::serverUnavailable : ConnectionFailureReason::noInternet);
    });
    Timer::singleShot(
        _timeout.count(), context.get(), [outcome] { outcome.complete(ConnectionFailureReason::noInternet); });

    const auto reason = co_await outcome;
    context.reset();
    // Runs whichever side won, so the id may belong to a lookup that has already answered.
    if (_lookup.abort)
        _lookup.abort(lookupId);
    co_return reason;
}
