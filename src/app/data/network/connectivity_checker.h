#pragma once

#include "core/network/connection_manager.h"

#include <QCoro/QCoroTask>
#include <QHostInfo>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class NetworkReachability;

// Reachability probe: tells a dead internet connection from a dead server.
class ConnectivityChecker
{
public:
    virtual ~ConnectivityChecker() = default;
    // noInternet or serverUnavailable; never throws.
    virtual QCoro::Task<ConnectionFailureReason> diagnoseFailure() = 0;
};

// Asks the platform whether any network is up, then resolves a well-known
// public host name: an answer means the internet works and the server is the
// problem.
class ConnectivityCheckerImpl final : public ConnectivityChecker
{
public:
    // Starts a lookup of `host`; `done` must be called at most once, on the
    // event loop. Returns an id for `abort`.
    struct HostLookup
    {
        std::function<int(const QString &host, std::function<void(const QHostInfo &)> done)> start;
        std::function<void(int id)> abort;
    };

    static QString defaultProbeHost();
    // The system resolver (QHostInfo).
    static HostLookup systemLookup();

    // Asks the platform's network information (when the machine has a
    // backend) and the system resolver for the default probe host.
    ConnectivityCheckerImpl();
    // `reachability` may be null (no platform reports: assume online).
    explicit ConnectivityCheckerImpl(NetworkReachability *reachability, QString probeHost = defaultProbeHost(),
        HostLookup lookup = systemLookup(), std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    ~ConnectivityCheckerImpl() override;

    QCoro::Task<ConnectionFailureReason> diagnoseFailure() override;

private:
    QCoro::Task<ConnectionFailureReason> probeHost();

    std::unique_ptr<NetworkReachability> _ownReachability;
    QPointer<NetworkReachability> _reachability;
    QString _probeHost;
    HostLookup _lookup;
    std::chrono::milliseconds _timeout;
};
