#pragma once

#include "core/platform/method_channel.h"

#include <QObject>

// The camera's portrait effect is a feature of another desktop: here it is
// never supported nor on, nothing is observed and there is no help pane.
class VideoEffectsBridge : public QObject
{
    Q_OBJECT
public:
    explicit VideoEffectsBridge(PlatformMessenger &messenger, QObject *parent = nullptr);
    ~VideoEffectsBridge() override;

private:
    MethodChannel _channel;
};
