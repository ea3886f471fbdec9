/*
 * Turns Qt's network information into lists of NetworkKind. start finds or loads a backend and
 * connects its change signals to report, which reads the state afresh through currentKinds and
 * emits networksChanged. Until start has found a backend, _hasBackend is false and currentKinds
 * gives no value.
 */
#include "data/network/network_reachability.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <QNetworkInformation>

#include <utility>

namespace {
NetworkKind kindOf(QNetworkInformation::TransportMedium medium)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::WiFi:
        return NetworkKind::wifi;
    case QNetworkInformation::TransportMedium::Ethernet:
        return NetworkKind::ethernet;
    case QNetworkInformation::TransportMedium::Cellular:
        return NetworkKind::mobile;
    case QNetworkInformation::TransportMedium::Bluetooth:
        return NetworkKind::bluetooth;
    default:
        return NetworkKind::other;
    }
}
} // namespace

void QtNetworkReachability::start()
{
    // Sets the flag and tests its old value in one step, so repeated calls, such as one for each
    // diagnosis, do not connect the signals twice. A failed load is not tried again either.
    if (std::exchange(_started, true))
        return;
    _hasBackend = QNetworkInformation::instance() != nullptr || QNetworkInformation::loadDefaultBackend();
    auto *info = QNetworkInformation::instance();
    if (!_hasBackend || !info) {
        _hasBackend = false;
        consolePrint(lcData(), QStringLiteral("NetworkReachability: no network information backend, assuming online"));
        return;
    }
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, this, &QtNetworkReachability::report);
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, this, &QtNetworkReachability::report);
}

std::optional<QList<NetworkKind>> QtNetworkReachability::currentKinds() const
{
    auto *info = _hasBackend ? QNetworkInformation::instance() : nullptr;
    if (!info)
        return std::nullopt;
    const auto reachability = info->reachability();
    if (reachability == QNetworkInformation::Reachability::Unknown)
        return std::nullopt;
    // Only Disconnected counts as offline. Reachability limited to the local network or site still
    // yields a kind, so a caller goes on to its own probe.
    if (reachability == QNetworkInformation::Reachability::Disconnected)
        return QList<NetworkKind> {};
    return QList<NetworkKind> { kindOf(info->transportMedium()) };
}

void QtNetworkReachability::report()
{
    // Unknown reachability says nothing new; treat it as online so a
    // backend that cannot tell never drops the link.
    emit networksChanged(currentKinds().value_or(QList<NetworkKind> { NetworkKind::other }));
}

#include "moc_network_reachability.cpp"
