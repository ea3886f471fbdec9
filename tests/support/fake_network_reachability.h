/*
 * Holds a list of network kinds that a test replaces through report(), and counts the starts.
 */
#pragma once

#include "data/network/network_reachability.h"

#include <QList>

#include <optional>

// Reachability source driven by the test.
class FakeNetworkReachability final : public NetworkReachability
{
public:
    std::optional<QList<NetworkKind>> kinds;
    int starts = 0;

    std::optional<QList<NetworkKind>> currentKinds() const override { return kinds; }
    void start() override { ++starts; }

    void report(QList<NetworkKind> newKinds)
    {
        // Stored before the signal, so a slot calling currentKinds() already gets the new list.
        kinds = newKinds;
        emit networksChanged(newKinds);
    }
};
