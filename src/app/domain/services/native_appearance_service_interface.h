#pragma once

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
