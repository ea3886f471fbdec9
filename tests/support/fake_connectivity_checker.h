#pragma once

#include "data/network/connectivity_checker.h"

// Diagnosis with a fixed answer, "the server is down" unless set; counts its
// calls.
class FakeConnectivityChecker final : public ConnectivityChecker
{
public:
    ConnectionFailureReason answer = ConnectionFailureReason::serverUnavailable;
    int calls = 0;

    QCoro::Task<ConnectionFailureReason> diagnoseFailure() override
    {
        ++calls;
        co_return answer;
    }
};
