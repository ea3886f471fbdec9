#pragma once

#include <QList>
#include <QObject>

#include <optional>

// Kind of one network connection of the machine.
enum class NetworkKind { wifi, ethernet, mobile, bluetooth, other };

// Source of reports about the machine's network connections. A report lists
// the kinds that are up; an empty list means offline.
class NetworkReachability : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkReachability() override = default;

    // The last known kinds; none when the platform cannot tell.
    virtual std::optional<QList<NetworkKind>> currentKinds() const = 0;

    // Begins asking the platform; before this nothing is known or reported.
    // Called when a connection is first wanted, so a signed-out start loads
    // no backend (the desktop's ones bring gio and more with them).
    virtual void start() { }

signals:
    void networksChanged(const QList<NetworkKind> &kinds);
};

// Reports from the platform's network information service, once started.
// Without a backend it never reports and currentKinds() is none, so callers
// assume the network is there.
class QtNetworkReachability final : public NetworkReachability
{
    Q_OBJECT
public:
    using NetworkReachability::NetworkReachability;

    std::optional<QList<NetworkKind>> currentKinds() const override;
    void start() override;
    bool hasBackend() const { return _hasBackend; }

private:
    void report();

    bool _started = false;
    bool _hasBackend = false;
};
