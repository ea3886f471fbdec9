/*
 * Carries portrait-effect queries to the host over one method channel and brings the host's change
 * notices back as the portraitEffectActiveChanged signal. The yes-or-no calls go through askFlag,
 * which turns every unclear answer into false. startObserving and stopObserving share a flag, so a
 * start after a successful one, or a stop without one, sends nothing.
 */
#include "core/services/video_effects_service.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/platform/channel_names.h"

#include <QPointer>

ApplePortraitEffectService::ApplePortraitEffectService(PlatformMessenger &messenger, QObject *parent)
    : VideoEffectsService(parent)
    , _channel(messenger, channel_names::videoEffects)
{
    _channel.setAppCallHandler(this, [this](const QString &method, const QVariant &arguments) {
        if (method != QLatin1String("onPortraitEffectChanged"))
            return;
        // A payload that is not a boolean counts as off: the signal is still emitted, with false.
        emit portraitEffectActiveChanged(channel_value::isBool(arguments) && arguments.toBool());
    });
}

ApplePortraitEffectService::~ApplePortraitEffectService()
{
    // The handler captures this, so it is replaced by an empty one before the object goes away.
    _channel.setAppCallHandler(this, {});
}

// The method name is taken by value because the log line still needs it after the call has
// suspended.
QCoro::Task<bool> ApplePortraitEffectService::askFlag(QString method, bool logErrors)
{
    const MethodResponse response = co_await _channel.invokeMethod(method);
    if (response.isError()) {
        if (logErrors)
            consolePrint(lcCore(), QStringLiteral("VideoEffectsService.%1 error: %2").arg(method, response.describe()));
        co_return false;
    }
    co_return response.isValue() && channel_value::isBool(response.value()) && response.value().toBool();
}

QCoro::Task<> ApplePortraitEffectService::tell(QString method)
{
    const MethodResponse response = co_await _channel.invokeMethod(method);
    if (response.isError())
        consolePrint(lcCore(), QStringLiteral("VideoEffectsService.%1 error: %2").arg(method, response.describe()));
}

QCoro::Task<bool> ApplePortraitEffectService::isPortraitEffectSupported()
{
    co_return co_await askFlag(QStringLiteral("isSupported"), true);
}

QCoro::Task<bool> ApplePortraitEffectService::isPortraitEffectActive()
{
    co_return co_await askFlag(QStringLiteral("isActive"), true);
}

QCoro::Task<> ApplePortraitEffectService::startObserving()
{
    if (_observing)
        co_return;
    // The service may be destroyed while the host is answering, so the guard is checked before
    // _observing is written.
    QPointer<ApplePortraitEffectService> self(this);
    const MethodResponse response = co_await _channel.invokeMethod(QStringLiteral("startObserving"));
    if (!self)
        co_return;
    if (response.isError()) {
        consolePrint(lcCore(), QStringLiteral("VideoEffectsService.startObserving error: ") + response.describe());
        co_return;
    }
    // A host without the channel observes nothing; the flag stays clear for the next try.
    _observing = response.isValue();
}

QCoro::Task<> ApplePortraitEffectService::stopObserving()
{
    if (!_observing)
        co_return;
    // Cleared before the call suspends, so a second stop in the meantime sends nothing. It stays
    // clear even if the host answers with an error.
    _observing = false;
    co_await tell(QStringLiteral("stopObserving"));
}

// An error here is not logged; the caller learns of it only through the false result.
QCoro::Task<bool> ApplePortraitEffectService::openSystemHelp()
{
    co_return co_await askFlag(QStringLiteral("openHelp"), false);
}

std::shared_ptr<VideoEffectsService> createVideoEffectsService(PlatformMessenger &messenger)
{
    return std::make_shared<ApplePortraitEffectService>(messenger);
}

#include "moc_video_effects_service.cpp"
