/*
 * Gives the video effects channel fixed answers: the queries get false, the observing calls
 * succeed without starting anything, and other methods are reported as not implemented.
 */
#include "video_effects_bridge.h"

#include "core/platform/channel_names.h"

VideoEffectsBridge::VideoEffectsBridge(PlatformMessenger &messenger, QObject *parent)
    : QObject(parent)
    , _channel(messenger, channel_names::videoEffects)
{
    // The handler captures nothing, so its answers do not depend on this object's state.
    _channel.setMethodCallHandler(this, [](const QString &method, const QVariant &, MethodReply reply) {
        if (method == QLatin1String("isSupported") || method == QLatin1String("isActive")
            || method == QLatin1String("openHelp"))
            reply.success(false);
        else if (method == QLatin1String("startObserving") || method == QLatin1String("stopObserving"))
            reply.success();
        else
            reply.notImplemented();
    });
}

VideoEffectsBridge::~VideoEffectsBridge()
{
    _channel.setMethodCallHandler(this, {});
}

#include "moc_video_effects_bridge.cpp"
