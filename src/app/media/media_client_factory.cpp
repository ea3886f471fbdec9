/*
 * Builds the SFU media client, with `testDevices` choosing test or system sources once, at
 * creation.
 */
#include "media/media_client_factory.h"

#include "media/sfu_rtc_media_client.h"

std::unique_ptr<RtcMediaClient> createMediaClient(const ApiLogger *logger, bool testDevices, QObject *parent)
{
    return std::make_unique<SfuRtcMediaClient>(
        testDevices ? MediaSources::test() : MediaSources::system(), logger, parent);
}
