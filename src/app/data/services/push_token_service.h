#pragma once

// The device's push endpoint. Acquiring and refreshing the token comes with
// the notification settings; start-up only needs to know which service is
// registered.
class PushTokenService
{
public:
    virtual ~PushTokenService() = default;
};
