#pragma once

#include "media/media_module.h"
#include "media/rtc_media_client.h"

#include <memory>

class ApiLogger;

// The process's one media client over webrtcbin, gathering ICE on loopback
// only (every server candidate is 127.0.0.1). `logger` may be null and must
// outlive the client.
std::unique_ptr<RtcMediaClient> createMediaClient(
    const ApiLogger *logger, bool testDevices = testMediaRequested(), QObject *parent = nullptr);
