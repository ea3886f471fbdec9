/*
 * Sends the theme mode to the host over a method channel, waits for the answer and logs one that
 * carries no value, without telling the caller.
 */
#include "data/services/native_appearance_service.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/platform/channel_names.h"

NativeAppearanceService::NativeAppearanceService(PlatformMessenger &messenger)
    : _channel(messenger, channel_names::appearance)
{
}

QCoro::Task<> NativeAppearanceService::setThemeMode(QString mode)
{
    // A local copy, so the service is not read after the wait.
    const MethodChannel channel = _channel;
    const QVariantMap arguments { { QStringLiteral("mode"), mode } };
    const MethodResponse response = co_await channel.invokeMethod(QStringLiteral("setThemeMode"), arguments);
    if (!response.isValue())
        consolePrint(lcData(), QStringLiteral("NativeAppearanceService: setThemeMode: ") + response.describe());
}
