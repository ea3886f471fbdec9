#pragma once

#include "core/platform/method_channel.h"
#include "domain/services/native_appearance_service_interface.h"

#include <QCoro/QCoroTask>
#include <QString>

// "setThemeMode" with {"mode": ...} on the host's appearance channel. Every
// failure (no host side, an error answer, a missing method) is swallowed.
class NativeAppearanceService final : public NativeAppearanceServiceInterface
{
public:
    explicit NativeAppearanceService(PlatformMessenger &messenger);

    [[nodiscard]] QCoro::Task<> setThemeMode(QString mode) override;

private:
    MethodChannel _channel;
};
