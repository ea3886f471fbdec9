#include "core/services/device_info_service.h"

#include <QSysInfo>

#include <gtest/gtest.h>

TEST(DeviceInfoServiceTest, TextsTheServerExpects)
{
    const DeviceInfoService service;
    EXPECT_EQ(service.getUserAgent(), QStringLiteral("Quorvelin/1.0 (linux)"));
    EXPECT_EQ(service.getDeviceType(), QStringLiteral("desktop"));
    EXPECT_EQ(service.getDeviceName(), QStringLiteral("linux ") + QSysInfo::prettyProductName());
    EXPECT_EQ(service.getDeviceName(), service.getDeviceName());
}
