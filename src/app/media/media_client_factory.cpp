#include "media/media_client_factory.h"

#include "media/sfu_rtc_media_client.h"

bool testMediaRequested()
{
    return qEnvironmentVariable("QUORVELIN_TEST_MEDIA") == QStringLiteral("1");
}

std::unique_ptr<RtcMediaClient> createMediaClient(const ApiLogger *logger, bool testDevices, QObject *parent)
{
    return std::make_unique<SfuRtcMediaClient>(
        testDevices ? MediaSources::test() : MediaSources::system(), logger, parent);
}
