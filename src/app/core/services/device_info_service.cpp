/*
 * Gives the texts that describe this device, building each on first request and keeping it in a
 * mutable member so that the getters can be const.
 */
#include "core/services/device_info_service.h"

#include <QSysInfo>

QString DeviceInfoService::getUserAgent() const
{
    if (!_userAgent)
        _userAgent = QStringLiteral("Quorvelin/1.0 (linux)");
    return *_userAgent;
}

QString DeviceInfoService::getDeviceType() const
{
    if (!_deviceType)
        _deviceType = QStringLiteral("desktop");
    return *_deviceType;
}

QString DeviceInfoService::getDeviceName() const
{
    if (!_deviceName)
        _deviceName = QStringLiteral("linux ") + QSysInfo::prettyProductName();
    return *_deviceName;
}
