#pragma once

#include <QString>

#include <optional>

// Names this device to the server when signing in, registering and refreshing
// tokens. The texts are what the server expects; each is computed once.
class DeviceInfoService
{
public:
    QString getUserAgent() const;
    QString getDeviceType() const;
    QString getDeviceName() const;

private:
    mutable std::optional<QString> _userAgent;
    mutable std::optional<QString> _deviceType;
    mutable std::optional<QString> _deviceName;
};
