/*
 * Checks the SDP and RTP layer between webrtcbin and an SFU server, using fixed offers and
 * hand-built server parameters. The helpers build a router's capabilities, a device loaded with
 * them and a server transport. The send tests go from a local offer through RTP parameters to the
 * answer written on the server's behalf, while the receive test has one writer produce successive
 * offers as consumers come and go. The last test covers the renaming and zero-filling of stats
 * reports.
 */
#include "media/sfu/sfu_device.h"
#include "media/sfu/sfu_sdp.h"
#include "media/stats/rtc_stats_report.h"

#include "webrtcbin_offers.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

const QString fingerprint
    = QStringLiteral("AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89");

QJsonArray videoFeedbackJson(bool transportCc)
{
    QJsonArray fb { QJsonObject { { "type", "nack" } }, QJsonObject { { "type", "nack" }, { "parameter", "pli" } },
        QJsonObject { { "type", "ccm" }, { "parameter", "fir" } }, QJsonObject { { "type", "goog-remb" } } };
    if (transportCc)
        fb.append(QJsonObject { { "type", "transport-cc" } });
    return fb;
}

// A router as the server sends it: Opus, VP8 with its retransmission entry, H.264.
RtpCapabilities router()
{
    // The payload types here are the router's own (111, 96, 98) and differ from the device's local
    // ones (100, 101, 102), so a test that mixes up the two numberings fails. The rtx entry points
    // at VP8 through apt 96 and is not counted as a codec of its own: four entries load as three
    // codecs.
    return RtpCapabilities::fromJson({ { "codecs",
        QJsonArray { QJsonObject { { "kind", "audio" }, { "mimeType", "audio/opus" }, { "preferredPayloadType", 111 },
                         { "clockRate", 48000 }, { "channels", 2 },
                         { "rtcpFeedback", QJsonArray { QJsonObject { { "type", "transport-cc" } } } } },
            QJsonObject { { "kind", "video" }, { "mimeType", "video/VP8" }, { "preferredPayloadType", 96 },
                { "clockRate", 90000 }, { "rtcpFeedback", videoFeedbackJson(true) } },
            QJsonObject { { "kind", "video" }, { "mimeType", "video/rtx" }, { "preferredPayloadType", 97 },
                { "clockRate", 90000 }, { "parameters", QJsonObject { { "apt", 96 } } } },
            QJsonObject { { "kind", "video" }, { "mimeType", "video/H264" }, { "preferredPayloadType", 98 },
                { "clockRate", 90000 },
                { "parameters", QJsonObject { { "packetization-mode", 1 }, { "profile-level-id", "42e01f" } } },
                { "rtcpFeedback", videoFeedbackJson(false) } } } } });
}

// Returns a device that has been through load(), which throws SfuFormatError when the router
// shares no codec with the table; a caller passing its own capabilities therefore needs at least
// one match.
SfuDevice loadedDevice(const RtpCapabilities &caps = router())
{
    SfuDevice device(deviceCodecTable());
    device.load(caps);
    return device;
}

// Only the DTLS role and the ICE-lite flag vary. The UDP and TCP candidates differ in port and
// priority, so a test can tell which of them an answer carries.
SfuTransportParameters server(DtlsRole role, bool iceLite = true)
{
    SfuTransportParameters p;
    p.id = "t1";
    p.ice = { "serverufrag01", "serverpassword0123456789ab", iceLite };
    p.candidates = { { "udp1", 1076302079, "127.0.0.1", 40001, "udp", "host" },
        { "tcp1", 1076276479, "127.0.0.1", 40002, "tcp", "host" } };
    p.dtls.role = role;
    p.dtls.fingerprints = { { "sha-256", fingerprint } };
    return p;
}

// Builds the parameters through the JSON parser, as a server message would arrive. The mime prefix
// decides the rest: audio gets 48000 Hz and two channels, anything else 90000 Hz and no channel
// count.
RtpParameters consumerParameters(const QString &mime, int pt, quint32 ssrc, const QString &cname = "peer")
{
    QJsonObject codec { { "mimeType", mime }, { "payloadType", pt },
        { "clockRate", mime.startsWith("audio") ? 48000 : 90000 } };
    if (mime.startsWith("audio"))
        codec.insert("channels", 2);
    // The SSRC goes in as a double because QJsonValue has no unsigned 32-bit form; a double holds
    // each 32-bit value exactly, whereas an int would turn values above 2147483647 negative.
    return RtpParameters::fromJson(
        { { "codecs", QJsonArray { codec } }, { "encodings", QJsonArray { QJsonObject { { "ssrc", double(ssrc) } } } },
            { "rtcp", QJsonObject { { "cname", cname } } } });
}

} // namespace

TEST(SfuDeviceTest, CodecTableFollowsTheInstalledElements)
{
    struct Case
    {
        const char *name;
        QStringList missing;
        QStringList mimeTypes;
    };
    const Case cases[] = {
        { "everything installed", {}, { "audio/opus", "video/VP8", "video/H264" } },
        { "no H.264 encoder at all", { "openh264enc", "x264enc" }, { "audio/opus", "video/VP8" } },
        { "one of two H.264 encoders", { "openh264enc" }, { "audio/opus", "video/VP8", "video/H264" } },
        { "no VP8 decoder", { "vp8dec" }, { "audio/opus", "video/H264" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList got;
        // The predicate replaces the check for installed elements: it answers true for one not
        // listed as missing. H.264 needs only one of its two encoders, so it survives without
        // openh264enc and drops out when x264enc is gone too, while VP8 drops out for want of its
        // decoder alone.
        for (const DeviceCodec &codec : availableDeviceCodecs([&](const QString &e) { return !c.missing.contains(e); }))
            got.append(codec.mimeType);
        EXPECT_EQ(got, c.mimeTypes);
    }
}

TEST(SfuDeviceTest, MatchesTheRoutersCodecsInItsOrder)
{
    const SfuDevice device = loadedDevice();
    ASSERT_EQ(device.codecs().size(), 3);
    EXPECT_EQ(device.codecs()[0].remotePayloadType, 111);
    EXPECT_EQ(device.codecs()[0].localPayloadType, 100);
    EXPECT_EQ(device.codecs()[1].mimeType, "video/VP8");
    EXPECT_EQ(device.codecs()[1].remotePayloadType, 96);
    // Feedback both sides know; transport-cc needs a header extension we never negotiate.
    EXPECT_EQ(device.codecs()[1].rtcpFeedback.size(), 4);
    // Opus lists transport-cc as its sole feedback, so dropping that leaves nothing; VP8 above
    // goes from five entries to four.
    EXPECT_TRUE(device.codecs()[0].rtcpFeedback.isEmpty());
    EXPECT_EQ(device.sendCodec("video")->mimeType, "video/VP8");

    // What the device reports to the server uses the router's numbering: H.264 is 98 here, though
    // its local payload type is 102.
    const QJsonObject caps = device.rtpCapabilities().toJson();
    EXPECT_EQ(caps.value("headerExtensions").toArray(), QJsonArray {});
    EXPECT_EQ(caps.value("codecs").toArray().size(), 3);
    EXPECT_EQ(caps.value("codecs").toArray()[2].toObject().value("preferredPayloadType"), 98);

    struct Case
    {
        const char *name;
        QJsonObject routerCodec;
        bool matches;
    };
    // The lower-case mime type makes the accepted H.264 case also prove that names are compared
    // without regard to case.
    const auto h264 = [](const QJsonObject &parameters) {
        return QJsonObject { { "mimeType", "video/h264" }, { "preferredPayloadType", 98 }, { "clockRate", 90000 },
            { "parameters", parameters } };
    };
    // Each case is a router offering a single codec. For H.264 the profile must agree while the
    // level may differ: 42e034 is accepted although its last byte is not the 1f used elsewhere,
    // but 42001f lacks the constraint bits in its middle byte and 640032 has another profile. A
    // missing packetization-mode means 0 in the H.264 payload format, which does not match 1.
    const Case cases[] = {
        { "opus in upper case",
            { { "mimeType", "audio/OPUS" }, { "preferredPayloadType", 111 }, { "clockRate", 48000 },
                { "channels", 2 } },
            true },
        { "mono opus", { { "mimeType", "audio/opus" }, { "preferredPayloadType", 111 }, { "clockRate", 48000 } },
            false },
        { "opus at 16 kHz",
            { { "mimeType", "audio/opus" }, { "preferredPayloadType", 111 }, { "clockRate", 16000 },
                { "channels", 2 } },
            false },
        { "constrained baseline H.264", h264({ { "packetization-mode", 1 }, { "profile-level-id", "42e034" } }), true },
        { "H.264 without packetization mode", h264({ { "profile-level-id", "42e01f" } }), false },
        { "high profile H.264", h264({ { "packetization-mode", 1 }, { "profile-level-id", "640032" } }), false },
        { "plain baseline H.264", h264({ { "packetization-mode", 1 }, { "profile-level-id", "42001f" } }), false },
        { "VP9", { { "mimeType", "video/VP9" }, { "preferredPayloadType", 100 }, { "clockRate", 90000 } }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RtpCapabilities one = RtpCapabilities::fromJson({ { "codecs", QJsonArray { c.routerCodec } } });
        SfuDevice single(deviceCodecTable());
        if (c.matches) {
            single.load(one);
            EXPECT_EQ(single.codecs().size(), 1);
        } else {
            // With no codec in common load() throws, and the device must still count as not loaded
            // afterwards.
            EXPECT_THROW(single.load(one), SfuFormatError);
            EXPECT_FALSE(single.loaded());
        }
    }
    EXPECT_THROW(SfuDevice(deviceCodecTable()).rtpCapabilities(), SfuFormatError);
    const SfuDevice audioOnly
        = loadedDevice(RtpCapabilities::fromJson({ { "codecs", QJsonArray { cases[0].routerCodec } } }));
    EXPECT_TRUE(audioOnly.canProduce("audio"));
    EXPECT_FALSE(audioOnly.canProduce("video"));
}

TEST(SfuSdpTest, RtpParametersFromWebrtcbinOffers)
{
    const SfuDevice device = loadedDevice();
    struct Case
    {
        QString offer;
        int mline;
        QString mid;
        QString mimeType;
        int payloadType;
        quint32 ssrc;
        int feedback;
    };
    // Payload types are the local numbers the offers use (100, 101, 102), not the router's,
    // because these parameters describe the packets webrtcbin will send. The last column counts
    // feedback entries.
    const Case cases[] = {
        { webrtcbin_offers::opusVp8SendRecv(), 0, "audio0", "audio/opus", 100, 1111, 0 },
        { webrtcbin_offers::opusVp8SendRecv(), 1, "video1", "video/VP8", 101, 2222, 2 },
        { webrtcbin_offers::opusH264SendOnly(), 0, "audio0", "audio/opus", 100, 1111, 0 },
        { webrtcbin_offers::opusH264SendOnly(), 1, "video1", "video/H264", 102, 3333, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mimeType.toStdString() + " of " + c.offer.left(30).toStdString());
        const RtpParameters p = sendRtpParameters(SdpSession::parse(c.offer).media.at(c.mline), device);
        EXPECT_EQ(p.mid, c.mid);
        ASSERT_EQ(p.codecs.size(), 1);
        EXPECT_EQ(p.codecs[0].mimeType, c.mimeType);
        EXPECT_EQ(p.codecs[0].payloadType, c.payloadType);
        ASSERT_EQ(p.encodings.size(), 1);
        EXPECT_EQ(p.encodings[0].ssrc, c.ssrc);
        // The CNAME RTCP really carries is webrtcbin's, whatever the caps said.
        EXPECT_TRUE(p.rtcp.cname.startsWith("user")) << p.rtcp.cname.toStdString();
        EXPECT_TRUE(p.rtcp.reducedSize);
        EXPECT_EQ(p.codecs[0].rtcpFeedback.size(), c.feedback); // nack pli and ccm fir; never transport-cc
        for (auto it = p.codecs[0].parameters.begin(); it != p.codecs[0].parameters.end(); ++it)
            EXPECT_FALSE(it.key().startsWith("ssrc-")) << it.key().toStdString();
    }
    const RtpParameters opus
        = sendRtpParameters(SdpSession::parse(webrtcbin_offers::opusVp8SendRecv()).media.at(0), device);
    EXPECT_EQ(opus.codecs[0].channels, 2);
    // A mono microphone's offer names no channel count; Opus is still 48000/2
    // on the wire, as the router lists it.
    QString monoOffer = webrtcbin_offers::opusVp8SendRecv();
    // Strips the channel count from the rtpmap line, so the 2 expected below can no longer come
    // from the offer.
    monoOffer.replace("OPUS/48000/2", "OPUS/48000");
    const RtpParameters mono = sendRtpParameters(SdpSession::parse(monoOffer).media.at(0), device);
    EXPECT_EQ(mono.codecs[0].channels, 2);
    const RtpParameters h264
        = sendRtpParameters(SdpSession::parse(webrtcbin_offers::opusH264SendOnly()).media.at(1), device);
    EXPECT_EQ(h264.codecs[0].parameters.value("profile-level-id"), "42e01f"); // webrtcbin leaves it out
    EXPECT_EQ(h264.codecs[0].parameters.value("packetization-mode"), 1);

    QString noSsrc = webrtcbin_offers::opusVp8SendRecv();
    // Removes each ssrc line of the audio stream together with its line end; stopping at the
    // carriage return keeps the match within one line. Without an SSRC there is nothing to put in
    // the encoding, so building the parameters fails.
    noSsrc.replace(QRegularExpression("a=ssrc:1111[^\r]*\r\n"), "");
    EXPECT_THROW(sendRtpParameters(SdpSession::parse(noSsrc).media.at(0), device), SfuFormatError);
    const SfuDevice audioOnly = loadedDevice(RtpCapabilities::fromJson({ { "codecs",
        QJsonArray { QJsonObject { { "mimeType", "audio/opus" }, { "preferredPayloadType", 111 },
            { "clockRate", 48000 }, { "channels", 2 } } } } }));
    EXPECT_THROW(sendRtpParameters(SdpSession::parse(webrtcbin_offers::opusVp8SendRecv()).media.at(1), audioOnly),
        SfuFormatError);
}

TEST(SfuSdpTest, SendAnswerMirrorsEveryOfferMline)
{
    const SfuDevice device = loadedDevice();
    const QString answer = writeSendAnswer(
        SdpSession::parse(webrtcbin_offers::opusVp8SendRecv()), server(DtlsRole::automatic), device, 42, 3);
    EXPECT_TRUE(answer.endsWith("\r\n"));
    EXPECT_FALSE(answer.contains(QRegularExpression("[^\r]\n")));
    const SdpSession parsed = SdpSession::parse(answer);
    EXPECT_EQ(parsed.attribute("group"), "BUNDLE audio0 video1");
    EXPECT_TRUE(parsed.attribute("ice-lite"));
    ASSERT_EQ(parsed.media.size(), 2);
    for (const SdpMedia &m : parsed.media) {
        SCOPED_TRACE(m.mid().toStdString());
        EXPECT_NE(m.port, 0); // the bundle-only second m-line is accepted, not refused
        // Directions are seen from the server's side, so the stream we send is recvonly in the
        // answer.
        EXPECT_EQ(m.direction(), "recvonly");
        EXPECT_EQ(m.attribute("ice-ufrag"), "serverufrag01");
        EXPECT_EQ(m.attribute("ice-pwd"), "serverpassword0123456789ab");
        EXPECT_EQ(m.attribute("fingerprint"), "sha-256 " + fingerprint);
        EXPECT_EQ(m.attribute("setup"), "active");
        // Comparing the whole list shows that the UDP candidate is the only one written and the
        // TCP one is left out.
        EXPECT_EQ(m.values("candidate"), QStringList { "udp1 1 udp 1076302079 127.0.0.1 40001 typ host" });
        EXPECT_TRUE(m.has("end-of-candidates"));
        EXPECT_TRUE(m.has("rtcp-mux"));
        EXPECT_TRUE(m.has("rtcp-rsize"));
    }
    EXPECT_EQ(parsed.media[0].formats, QStringList { "100" });
    EXPECT_EQ(parsed.media[0].attribute("rtpmap"), "100 opus/48000/2");
    EXPECT_EQ(parsed.media[1].attribute("rtpmap"), "101 VP8/90000");
    // Of VP8's four shared feedback types just these two remain: plain nack and goog-remb are not
    // in the answer.
    EXPECT_EQ(parsed.media[1].values("rtcp-fb"), (QStringList { "101 nack pli", "101 ccm fir" }));

    // Ties each server role to the setup value written in both directions and to the role we take
    // as a result. An active side is the DTLS client, a passive one the server.
    struct RoleCase
    {
        DtlsRole server;
        const char *answerSetup;
        const char *offerSetup;
        DtlsRole oursWhenWeOffer;
        DtlsRole oursWhenWeAnswer;
    };
    // Automatic is where the direction matters. When we offer, the answer says active, making the
    // server the DTLS client and us the DTLS server; when the server's offer says actpass, the
    // choice is ours and we take client. With a fixed role, both directions give us the opposite
    // one.
    const RoleCase roles[] = {
        { DtlsRole::client, "active", "active", DtlsRole::server, DtlsRole::server },
        { DtlsRole::server, "passive", "passive", DtlsRole::client, DtlsRole::client },
        { DtlsRole::automatic, "active", "actpass", DtlsRole::server, DtlsRole::client },
    };
    for (const RoleCase &c : roles) {
        SCOPED_TRACE(toWire(c.server).toStdString());
        EXPECT_EQ(SdpSession::parse(writeSendAnswer(SdpSession::parse(webrtcbin_offers::opusH264SendOnly()),
                                        server(c.server), device, 1, 1))
                      .media[1]
                      .attribute("setup"),
            c.answerSetup);
        ReceiveOfferWriter writer(server(c.server), 7);
        writer.addConsumer("c1", "audio", consumerParameters("audio/opus", 100, 5));
        EXPECT_EQ(SdpSession::parse(writer.offer()).media[0].attribute("setup"), c.offerSetup);
        EXPECT_EQ(localDtlsRole(c.server, true), c.oursWhenWeOffer);
        EXPECT_EQ(localDtlsRole(c.server, false), c.oursWhenWeAnswer);
    }

    // A full ICE server gets no ice-lite line; an m-line the router cannot take,
    // or one the offer switched off, is answered with port 0 and left out of the bundle.
    const SfuDevice audioOnly = loadedDevice(RtpCapabilities::fromJson({ { "codecs",
        QJsonArray { QJsonObject { { "mimeType", "audio/opus" }, { "preferredPayloadType", 111 },
            { "clockRate", 48000 }, { "channels", 2 } } } } }));
    QString offer = webrtcbin_offers::opusVp8SendRecv();
    // An answer has to hold as many m-lines as the offer, in the same order, so the refused video
    // stays in place with port 0 and its mid; only the bundle group loses it.
    const SdpSession partial = SdpSession::parse(
        writeSendAnswer(SdpSession::parse(offer), server(DtlsRole::client, false), audioOnly, 1, 1));
    EXPECT_FALSE(partial.attribute("ice-lite"));
    EXPECT_EQ(partial.attribute("group"), "BUNDLE audio0");
    ASSERT_EQ(partial.media.size(), 2);
    EXPECT_EQ(partial.media[1].port, 0);
    EXPECT_EQ(partial.media[1].mid(), "video1");
    // The video m-line has port 0 in the offer. With bundle-only that means it shares the bundle's
    // transport; without it, port 0 means switched off, which the answer must repeat even though
    // this device can take VP8.
    offer.replace("a=bundle-only\r\n", "");
    const SdpSession switchedOff
        = SdpSession::parse(writeSendAnswer(SdpSession::parse(offer), server(DtlsRole::client), device, 1, 1));
    EXPECT_EQ(switchedOff.media[1].port, 0);
}

TEST(SfuSdpTest, ReceiveOfferGrowsAndNeverReusesMlines)
{
    ReceiveOfferWriter writer(server(DtlsRole::server), 99);
    EXPECT_EQ(writer.addConsumer("a", "audio", consumerParameters("audio/opus", 100, 1001, "alice")), "0");
    EXPECT_EQ(writer.addConsumer("b", "video", consumerParameters("video/VP8", 101, 1002, "bob")), "1");
    EXPECT_EQ(writer.addConsumer("c", "audio", consumerParameters("audio/opus", 100, 1003, "carol")), "2");

    const SdpSession first = SdpSession::parse(writer.offer());
    EXPECT_EQ(first.attribute("group"), "BUNDLE 0 1 2");
    ASSERT_EQ(first.media.size(), 3);
    EXPECT_EQ(first.media[1].attribute("ssrc"), "1002 cname:bob");
    EXPECT_EQ(first.media[1].direction(), "sendonly");
    EXPECT_EQ(first.media[0].attribute("rtpmap"), "100 opus/48000/2");
    EXPECT_EQ(writer.consumerForSsrc(1003), "c");
    // The server's candidates once, in the m-line that carries the bundle;
    // every m-line keeps the credentials, fingerprint and role.
    EXPECT_EQ(first.media[0].values("candidate").size(), 1);
    EXPECT_TRUE(first.media[0].has("end-of-candidates"));
    // Here mid(1) is the list without its first entry, not an SDP mid.
    for (const SdpMedia &m : first.media.mid(1)) {
        EXPECT_FALSE(m.has("candidate"));
        EXPECT_FALSE(m.has("end-of-candidates"));
        EXPECT_EQ(m.attribute("ice-ufrag"), first.media[0].attribute("ice-ufrag"));
        EXPECT_EQ(m.attribute("fingerprint"), first.media[0].attribute("fingerprint"));
        EXPECT_EQ(m.attribute("setup"), "passive");
    }

    // Closing the first keeps its port (it carries the bundle); any other gets port 0.
    EXPECT_TRUE(writer.closeConsumer("a"));
    EXPECT_TRUE(writer.closeConsumer("b"));
    EXPECT_FALSE(writer.closeConsumer("b"));
    EXPECT_FALSE(writer.closeConsumer("unknown"));
    // Reuses the SSRC of the closed b but gets a new m-line: mid 3, not the freed 1. An m-line
    // once offered keeps its place, since offers and answers pair them by position.
    EXPECT_EQ(writer.addConsumer("d", "video", consumerParameters("video/VP8", 101, 1002, "bob")), "3");
    const QString text = writer.offer();
    const SdpSession second = SdpSession::parse(text);
    // The session id stays the 99 given to the constructor, and the version after it is 1 at this
    // second call of offer(). SDP wants the same id with a higher version when a session is
    // changed.
    EXPECT_TRUE(text.contains("o=- 99 1 IN IP4"));
    ASSERT_EQ(second.media.size(), 4);
    EXPECT_EQ(second.attribute("group"), "BUNDLE 0 2 3");
    EXPECT_NE(second.media[0].port, 0);
    EXPECT_EQ(second.media[0].direction(), "inactive");
    EXPECT_FALSE(second.media[0].has("ssrc"));
    EXPECT_EQ(second.media[1].port, 0);
    EXPECT_EQ(second.media[1].mid(), "1");
    // Switched off: the transport lines webrtcbin checks stay, the codec lines go.
    EXPECT_EQ(second.media[1].attribute("ice-ufrag"), second.media[0].attribute("ice-ufrag"));
    EXPECT_EQ(second.media[1].attribute("fingerprint"), second.media[0].attribute("fingerprint"));
    EXPECT_EQ(second.media[1].attribute("setup"), "passive");
    EXPECT_FALSE(second.media[1].has("rtpmap"));
    EXPECT_FALSE(second.media[1].has("ssrc"));
    EXPECT_EQ(second.media[3].mid(), "3");
    // The SSRC of a closed consumer now belongs to the new one.
    EXPECT_EQ(writer.consumerForSsrc(1002), "d");
    EXPECT_EQ(writer.consumerForSsrc(1001), std::nullopt);

    // These parameters have no encodings, so there is no SSRC to offer. Parsing also runs inside
    // the check, so the throw may come from either step.
    EXPECT_THROW(writer.addConsumer("e", "audio",
                     RtpParameters::fromJson({ { "codecs",
                         QJsonArray { QJsonObject {
                             { "mimeType", "audio/opus" }, { "payloadType", 100 }, { "clockRate", 48000 } } } } })),
        SfuFormatError);
    EXPECT_THROW(writer.addConsumer("e", "video", consumerParameters("audio/opus", 100, 7)), SfuFormatError);
    // The four slots are a, b, c and d: closed consumers keep theirs, and the two refused calls
    // added none.
    EXPECT_EQ(writer.consumerSlots().size(), 4);
}

TEST(RtcStatsReportTest, EngineNamesBecomeTheReadNamesAndAbsentNumbersReadZero)
{
    // Dashed names turn into camel case by capitalising the letter after a dash; a leading dash is
    // dropped without raising the first letter.
    EXPECT_EQ(RtcStatsReport::statName("packets-sent"), "packetsSent");
    EXPECT_EQ(RtcStatsReport::statName("bytes-received"), "bytesReceived");
    EXPECT_EQ(RtcStatsReport::statName("ssrc"), "ssrc");
    EXPECT_EQ(RtcStatsReport::statName("-x-y"), "xY");

    const RtcStatsReport outbound = RtcStatsReport::fromEngine(
        "outbound-rtp", { { "packets-sent", quint64(12) }, { "bytes-sent", quint64(3400) }, { "ssrc", 1111u } });
    EXPECT_EQ(outbound.number("packetsSent"), 12);
    EXPECT_EQ(outbound.counter("bytesSent"), 3400);
    // The engine gave no such value; for this report type it is filled in as 0, so a reader need
    // not tell absent from zero.
    EXPECT_TRUE(outbound.has("retransmittedPacketsSent"));
    EXPECT_EQ(outbound.number("retransmittedPacketsSent"), 0);

    const RtcStatsReport inbound
        = RtcStatsReport::fromEngine("inbound-rtp", { { "bytes-received", 1.5 }, { "jitter", 0.02 } });
    for (const char *name :
        { "packetsReceived", "framesDecoded", "freezeCount", "pliCount", "nackCount", "keyFramesDecoded" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(inbound.has(name));
        EXPECT_EQ(inbound.number(name), 0);
    }
    EXPECT_DOUBLE_EQ(inbound.number("jitter"), 0.02);
    EXPECT_EQ(inbound.counter("bytesReceived"), std::nullopt); // not a whole count: quality ignores it
    EXPECT_FALSE(inbound.has("audioLevel")); // only level elements give it
    // The zero defaults depend on the report type: a candidate-pair gets none.
    EXPECT_EQ(RtcStatsReport::fromEngine("candidate-pair", {}).values().size(), 0);
}
