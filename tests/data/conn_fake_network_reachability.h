/*
 * Returns the network kinds a test has set, or nullopt before that, and signals changes on
 * request.
 */
#pragma once

#include "data/network/network_reachability.h"

// Reachability source driven by the test.
class ConnFakeNetworkReachability final : public NetworkReachability
{
public:
    std::optional<QList<NetworkKind>> kinds;

    std::optional<QList<NetworkKind>> currentKinds() const override { return kinds; }

    void report(QList<NetworkKind> newKinds)
    {
        // Stored before the signal, so a slot that calls currentKinds sees the new list.
        kinds = newKinds;
        emit networksChanged(newKinds);
    }
};
