/*
 * Tests three things: matching a PEM certificate against announced DTLS fingerprints, the message
 * naming absent GStreamer elements, and real SDP negotiation through webrtcbin. The two transport
 * tests play the server themselves: a loopback UDP socket supplies the candidate's port, while the
 * SDP is written from parameters and handed straight to the transport. In the send test webrtcbin
 * offers and we write the answer; in the receive test we write the offers and webrtcbin answers.
 * ICE traffic therefore flows, but no DTLS handshake can finish.
 */
#include "media/engine/dtls_fingerprint.h"
#include "media/engine/media_elements.h"
#include "media/engine/webrtc_transport.h"
#include "media/sfu/sfu_sdp.h"

#include "wait.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUdpSocket>

namespace {

// This PEM and the digest below form a pair: the first test expects one to hash to the other, so
// they can only be replaced together.
const QByteArray certificate = QByteArrayLiteral("-----BEGIN CERTIFICATE-----\n"
                                                 "MIIBejCCASGgAwIBAgIUT0jWPCHoD/whMtKDXilYYMKCfW0wCgYIKoZIzj0EAwIw\n"
                                                 "EzERMA8GA1UEAwwIc2Z1LXRlc3QwHhcNMjYxMjE2MDQyMjAzWhcNMzYxMjEzMDQy\n"
                                                 "MjAzWjATMREwDwYDVQQDDAhzZnUtdGVzdDBZMBMGByqGSM49AgEGCCqGSM49AwEH\n"
                                                 "A0IABCCWwXMRdsAL/0FQBBTDcC7Xo6w/ILRJZmGPUCQhQ2FUw7gFvOjBzdH9e805\n"
                                                 "pSri0J8hICTfV+H4GgdGq1ry9SGjUzBRMB0GA1UdDgQWBBT558rQV3wR+RjyeEHP\n"
                                                 "9ULYkkqSbjAfBgNVHSMEGDAWgBT558rQV3wR+RjyeEHP9ULYkkqSbjAPBgNVHRMB\n"
                                                 "Af8EBTADAQH/MAoGCCqGSM49BAMCA0cAMEQCIHxmA3nSYeD3G+0VCpSlU08RnVgQ\n"
                                                 "qjkwc6p/qnuKTWVvAiBE8i+zMmjWNM8EvIVjmjdGQSBVA1X9JQvyHBRMVp5Qew==\n"
                                                 "-----END CERTIFICATE-----\n");
// Compared as a plain string, so the upper-case hex and the colons are part of the expected
// format.
const QString certificateSha256
    = QStringLiteral("6A:B6:46:12:50:F9:35:42:EC:AB:38:15:56:01:FB:19:9F:07:98:F5:33:98:04:A4:F7:4D:28:61:62:F0:72:B7");

// The sha-512 entry stands first, so a match has to pick the fingerprint by algorithm and not take
// the first one. Being last, the sha-256 entry can be dropped with removeLast().
DtlsParameters serverDtls(const QString &sha256)
{
    DtlsParameters p;
    p.role = DtlsRole::automatic;
    p.fingerprints = { { "sha-512", QStringList(64, "00").join(':') }, { "sha-256", sha256 } };
    return p;
}

} // namespace

TEST(DtlsFingerprintTest, TheServersCertificateMustMatchItsSha256Fingerprint)
{
    EXPECT_EQ(sha256Fingerprint(certificate), certificateSha256);
    struct Case
    {
        const char *name;
        QByteArray pem;
        DtlsParameters server;
        bool matches;
    };
    // Index 100 lies in the base64 body: 28 characters of header line and 65 of the first body
    // line put it at the eighth character of the second. The conditional guarantees a different
    // letter whatever stood there; here G becomes A.
    QByteArray damaged = certificate;
    damaged[100] = damaged[100] == 'A' ? 'B' : 'A';
    DtlsParameters onlySha512 = serverDtls(certificateSha256);
    onlySha512.fingerprints.removeLast();
    // Each refusal has its own cause: a digest that differs, nothing to hash, PEM markers around
    // text that is not base64, and the right certificate with no sha-256 entry to compare it to.
    const Case cases[] = {
        { "the announced certificate", certificate, serverDtls(certificateSha256), true },
        { "another certificate", damaged, serverDtls(certificateSha256), false },
        { "no certificate yet", QByteArray(), serverDtls(certificateSha256), false },
        { "text without a certificate", "-----BEGIN CERTIFICATE-----\n!!!\n-----END CERTIFICATE-----",
            serverDtls(certificateSha256), false },
        { "no sha-256 fingerprint announced", certificate, onlySha512, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(certificateMatches(c.pem, c.server), c.matches);
    }
}

TEST(MediaElementsTest, NamesWhatIsMissing)
{
    EXPECT_EQ(missingMediaElementsError([](const QString &) { return true; }), std::nullopt);
    // The predicate answers whether an element exists, so these two names count as absent. The
    // message must list both, separated by a comma, and also name a package to install.
    const std::optional<QString> error
        = missingMediaElementsError([](const QString &e) { return e != "webrtcbin" && e != "nicesrc"; });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains("webrtcbin, nicesrc")) << error->toStdString();
    EXPECT_TRUE(error->contains("gstreamer1.0-nice"));
}

// webrtcbin for real, against a server that is only a UDP socket on loopback:
// its offer turns into our produce parameters and accepts our answer, and ICE
// gathers on 127.0.0.1 only.
TEST(WebrtcTransportTest, SendTransportOffersOurSsrcAndLoopbackCandidatesOnly)
{
    if (const auto missing = missingMediaElementsError())
        GTEST_SKIP() << missing->toStdString();
    // Port 0 lets the system choose a free port. It is read back with localPort() for the
    // candidate below, so runs side by side cannot collide.
    QUdpSocket serverSocket;
    ASSERT_TRUE(serverSocket.bind(QHostAddress::LocalHost, 0));

    SfuDevice device(deviceCodecTable());
    // The server prefers payload type 111 for Opus, yet the produce parameters below must carry
    // 100: the number we send with is our own, not the server's.
    device.load(RtpCapabilities::fromJson({ { "codecs",
        QJsonArray { QJsonObject { { "kind", "audio" }, { "mimeType", "audio/opus" }, { "preferredPayloadType", 111 },
            { "clockRate", 48000 }, { "channels", 2 } } } } }));
    SfuTransportParameters server;
    server.id = "send";
    server.ice = { "serverufrag01", "serverpassword0123456789ab", true };
    server.candidates = { { "udp1", 1076302079, "127.0.0.1", serverSocket.localPort(), "udp", "host" } };
    server.dtls = serverDtls(certificateSha256);

    WebrtcTransport transport("send", { "127.0.0.1" });
    // The source is added before the offer is created, because it gives the offer its single
    // m-line. Its SSRC, 424242, must come back in the produce parameters.
    transport.addToneSource(device.sendCodec("audio")->localPayloadType, 424242, 440);
    transport.start();

    const std::optional<QString> offer = runTask(transport.createOffer());
    ASSERT_TRUE(offer);
    ASSERT_TRUE(runTask(transport.setLocalDescription("offer", *offer)));
    const SdpSession parsed = SdpSession::parse(*offer);
    ASSERT_EQ(parsed.media.size(), 1);
    EXPECT_EQ(parsed.media[0].direction(), "sendonly");
    // value(0) gives a default entry for an empty list, so a missing encoding or codec fails the
    // expectation instead of reading out of range.
    const RtpParameters produce = sendRtpParameters(parsed.media[0], device);
    EXPECT_EQ(produce.encodings.value(0).ssrc, 424242u);
    EXPECT_EQ(produce.codecs.value(0).payloadType, 100);

    const QString answer = writeSendAnswer(parsed, server, device, 1, 1);
    ASSERT_TRUE(runTask(transport.setRemoteDescription("answer", answer)));
    EXPECT_EQ(transport.enableKeepaliveConncheck(), 1);
    ASSERT_TRUE(waitUntil([&] { return transport.iceGatheringState() == "complete"; }, 10000));
    // Checked after gathering is complete, so the loop sees the whole list. Without this assertion
    // an empty list would pass the loop unnoticed.
    ASSERT_FALSE(transport.localCandidates().isEmpty());
    for (const QString &line : transport.localCandidates()) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.contains(" 127.0.0.1 "));
        EXPECT_TRUE(line.contains(" UDP ", Qt::CaseInsensitive));
    }
    // Connectivity checks reach the server's socket, and only over loopback.
    ASSERT_TRUE(waitUntil([&] { return serverSocket.hasPendingDatagrams(); }, 10000));
    QHostAddress from;
    // Only the sender's address is wanted; reading with a null buffer of size 0 discards the
    // payload.
    serverSocket.readDatagram(nullptr, 0, &from);
    EXPECT_TRUE(from.isLoopback());
    EXPECT_TRUE(transport.remoteCertificate().isEmpty()); // no handshake without a server
}

// Our offer grows by one m-line per consumer; webrtcbin answers every one, and
// a closed consumer's m-line stays in place, switched off.
TEST(WebrtcTransportTest, ReceiveTransportAnswersOurGrowingOffer)
{
    if (const auto missing = missingMediaElementsError())
        GTEST_SKIP() << missing->toStdString();
    QUdpSocket serverSocket;
    ASSERT_TRUE(serverSocket.bind(QHostAddress::LocalHost, 0));
    SfuTransportParameters server;
    server.id = "recv";
    server.ice = { "serverufrag02", "serverpassword0123456789cd", true };
    server.candidates = { { "udp1", 1076302079, "127.0.0.1", serverSocket.localPort(), "udp", "host" } };
    server.dtls = serverDtls(certificateSha256);
    // Replaces the automatic role from serverDtls(), which is what makes "active" the expected
    // setup value in the answers below.
    server.dtls.role = DtlsRole::server;

    // Audio gets 48000 Hz and two channels, anything else 90000 Hz and no channels key. The SSRC
    // goes into JSON as a double, which holds every 32-bit value exactly.
    const auto consumer = [](const QString &mime, int pt, quint32 ssrc) {
        QJsonObject codec { { "mimeType", mime }, { "payloadType", pt },
            { "clockRate", mime.startsWith("audio") ? 48000 : 90000 } };
        if (mime.startsWith("audio"))
            codec.insert("channels", 2);
        return RtpParameters::fromJson({ { "codecs", QJsonArray { codec } },
            { "encodings", QJsonArray { QJsonObject { { "ssrc", double(ssrc) } } } },
            { "rtcp", QJsonObject { { "cname", "peer" } } } });
    };
    ReceiveOfferWriter writer(server, 5);
    WebrtcTransport transport("recv", { "127.0.0.1" });
    transport.start();
    // Runs the first round step by step: remote offer, answer, local answer. ASSERT macros cannot
    // be used in a lambda that returns a value, so failures come back as nullopt and the caller
    // asserts.
    const auto negotiate = [&]() -> std::optional<SdpSession> {
        const QString offer = writer.offer();
        // The task is kept, unlike with runTask, so that a refusal can be reported with its error
        // message and the offer that caused it.
        auto applied = startTask(transport.setRemoteDescription("offer", offer));
        waitUntil([&] { return applied.done(); });
        if (!applied.succeeded()) {
            ADD_FAILURE() << applied.errorMessage().toStdString() << "\n" << offer.toStdString();
            return std::nullopt;
        }
        const std::optional<QString> answer = runTask(transport.createAnswer());
        if (!answer || !runTask(transport.setLocalDescription("answer", *answer)))
            return std::nullopt;
        return SdpSession::parse(*answer);
    };

    // Consumers take m-lines in the order they are added: a is 0, b is 1, and later c is 2 and d
    // is 3. The indexes and mids below rely on it.
    writer.addConsumer("a", "audio", consumer("audio/opus", 100, 1001));
    writer.addConsumer("b", "video", consumer("video/VP8", 101, 1002));
    const std::optional<SdpSession> first = negotiate();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->media.size(), 2);
    EXPECT_EQ(first->media[0].direction(), "recvonly");
    EXPECT_EQ(first->media[1].mid(), "1");
    // The server is the DTLS server, so webrtcbin takes the client side.
    EXPECT_EQ(first->media[0].attribute("setup"), "active");

    // Later rounds go in one go. A closed consumer's m-line is switched off
    // in the answer too, with webrtcbin's own transport lines: the server's
    // (two fingerprints here) never come back in our answer.
    const auto answerOffer = [&](const QString &offer) { return runTask(transport.answerOffer(offer)); };
    writer.closeConsumer("b");
    writer.addConsumer("c", "audio", consumer("audio/opus", 100, 1003));
    const std::optional<QString> secondText = answerOffer(writer.offer());
    ASSERT_TRUE(secondText);
    const SdpSession second = SdpSession::parse(*secondText);
    ASSERT_EQ(second.media.size(), 3);
    // Port 0 marks the m-line as switched off. It keeps its slot, so the new consumer c lands at
    // index 2 and does not take over index 1.
    EXPECT_EQ(second.media[1].port, 0);
    EXPECT_EQ(second.media[1].values("fingerprint"), second.media[0].values("fingerprint"));
    EXPECT_EQ(second.media[1].attribute("ice-ufrag"), second.media[0].attribute("ice-ufrag"));
    EXPECT_EQ(second.media[1].attribute("setup"), "active");
    EXPECT_EQ(second.media[2].mid(), "2");
    EXPECT_EQ(second.media[2].direction(), "recvonly");
    // Still 1 with three m-lines, as with the single one of the send test, so the result does not
    // grow with the consumers.
    EXPECT_EQ(transport.enableKeepaliveConncheck(), 1);

    // An offer webrtcbin refuses fails with its error and leaves the
    // transport ready for the next one.
    writer.closeConsumer("c");
    writer.addConsumer("d", "video", consumer("video/VP8", 101, 1004));
    // Only this copy loses its ICE user names, as whole lines with their CRLF. The writer is
    // untouched, so the next offer() call contains them again for the retry.
    QString withoutCredentials = writer.offer();
    withoutCredentials.remove(QRegularExpression("a=ice-ufrag:[^\r]*\r\n"));
    EXPECT_FALSE(answerOffer(withoutCredentials));
    const std::optional<QString> third = answerOffer(writer.offer());
    ASSERT_TRUE(third);
    const SdpSession answered = SdpSession::parse(*third);
    // Four m-lines for two live consumers, a and d: the closed b and c keep their places with port
    // 0, and the refused round has added nothing.
    ASSERT_EQ(answered.media.size(), 4);
    EXPECT_EQ(answered.media[1].port, 0);
    EXPECT_EQ(answered.media[2].port, 0);
    EXPECT_NE(answered.media[3].port, 0);
    EXPECT_EQ(answered.media[3].direction(), "recvonly");
}
