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

signals:
    void networksChanged(const QList<NetworkKind> &kinds);
};

// Reports from the platform's network information service. Without a
// backend it never reports and currentKinds() is none, so callers assume the
// network is there.
class QtNetworkReachability final : public NetworkReachability
{
    Q_OBJECT
public:
    explicit QtNetworkReachability(QObject *parent = nullptr);

    std::optional<QList<NetworkKind>> currentKinds() const override;
    bool hasBackend() const { return _hasBackend; }

private:
    void report();

    bool _hasBackend = false;
};
