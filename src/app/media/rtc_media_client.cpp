/*
 * Stops the local stream's audio tracks for kind "audio", and its video tracks for any other kind.
 */
#include "media/rtc_media_client.h"

void RtcMediaClient::forgetProducer(const QString &kind)
{
    const std::shared_ptr<RtcMediaStream> local = localStream();
    if (!local)
        return;
    for (const auto &track : kind == QStringLiteral("audio") ? local->audioTracks() : local->videoTracks())
        track->stop();
}

#include "moc_rtc_media_client.cpp"
