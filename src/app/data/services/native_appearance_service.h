#pragma once

#include "core/platform/method_channel.h"

#include <QCoro/QCoroTask>
#include <QString>

// Tells the host program which theme mode the windows take.
class NativeAppearanceServiceInterface
{
public:
    virtual ~NativeAppearanceServiceInterface() = default;
    // `mode` is "system", "light" or "dark". Never throws.
    [[nodiscard]] virtual QCoro::Task<> setThemeMode(QString mode) = 0;
};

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
