/*
 * Checks the ICE-lite responder, the loopback SFU and the system server clock by calling them
 * directly. The responder gets hand-built Binding requests, while the SFU test sends one over a
 * real UDP socket on the loopback address. That test steps a virtual clock, so minutes pass at
 * once, but the datagram travels in real time and has to be waited for. Refused SFU calls are
 * expected to throw SfuError, and closings are collected from signals connected before the step
 * that causes them.
 */
#include "local_server/sfu/ice_lite.h"
#include "local_server/sfu/loopback_sfu.h"
#include "local_server_harness.h"

#include <gtest/gtest.h>

#include <QUdpSocket>

using namespace loopback_sfu;

namespace {

// Reads two bytes in network order, high byte first. The casts to quint8 keep a byte of 0x80 or
// more from being sign-extended into the other half: 0x9C 0x40 gives 40000. The caller makes sure
// that at + 1 lies inside the array.
quint16 read16(const QByteArray &b, int at)
{
    return quint16(quint8(b.at(at)) << 8 | quint8(b.at(at + 1)));
}

// Text that is not a JSON object gives an empty object, so a bad description shows up as a failed
// expectation on a missing value.
QJsonObject object(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A complete set of produce parameters that differs in its SSRC alone. The refused cases below
// edit a copy, so that one property at a time is wrong.
QJsonObject opusProduce(double ssrc)
{
    return { { "codecs",
                 QJsonArray { QJsonObject { { "mimeType", "audio/opus" }, { "payloadType", 100 },
                     { "clockRate", 48000 }, { "channels", 2 } } } },
        { "encodings", QJsonArray { QJsonObject { { "ssrc", ssrc } } } },
        { "rtcp", QJsonObject { { "cname", "alice" } } } };
}

} // namespace

// The ICE-lite responder answers only a Binding request for our ufrag,
// keyed with our password, from loopback.
TEST(IceLiteResponderTest, AnswersOnlyOurCredentialsFromLoopback)
{
    const IceLiteResponder responder("ourufrag", "ourpassword0123456789");
    const QByteArray id = "transaction1";
    const QHostAddress loopback(QHostAddress::LocalHost);
    struct Case
    {
        const char *name;
        QByteArray request;
        QHostAddress from;
        bool answered;
    };
    // Made with the accepted credentials, so the eight missing bytes are the one reason to refuse
    // it.
    QByteArray truncated = IceLiteResponder::bindingRequest("ourufrag:client", "ourpassword0123456789", id);
    truncated.chop(8);
    const Case cases[] = {
        { "our ufrag and password", IceLiteResponder::bindingRequest("ourufrag:client", "ourpassword0123456789", id),
            loopback, true },
        { "a wrong password", IceLiteResponder::bindingRequest("ourufrag:client", "otherpassword", id), loopback,
            false },
        { "another ufrag", IceLiteResponder::bindingRequest("otherufrag:client", "ourpassword0123456789", id), loopback,
            false },
        { "our ufrag without the separator",
            IceLiteResponder::bindingRequest("ourufragclient", "ourpassword0123456789", id), loopback, false },
        { "from another address", IceLiteResponder::bindingRequest("ourufrag:client", "ourpassword0123456789", id),
            QHostAddress("10.0.0.1"), false },
        { "a truncated request", truncated, loopback, false },
        { "not STUN", QByteArray(40, '\x80'), loopback, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 40000 stands for the client's source port, which the answer has to report back.
        const std::optional<QByteArray> answer = responder.answer(c.request, c.from, 40000);
        ASSERT_EQ(answer.has_value(), c.answered);
        // The assertion above has already shown that a missing answer was expected here; the reads
        // below need one.
        if (!answer)
            continue;
        EXPECT_EQ(read16(*answer, 0), 0x0101); // Binding success
        // A STUN header holds type (2 bytes), length (2), cookie (4) and transaction id (12), so
        // the id starts at 8 and the first attribute at 20.
        EXPECT_EQ(answer->mid(8, 12), id);
        // XOR-MAPPED-ADDRESS first: the port, xored with the cookie's top half.
        EXPECT_EQ(read16(*answer, 20), 0x0020);
        // The attribute's type, length, a zero byte and the family take bytes 20 to 25, which puts
        // the port at 26. 40000 is 0x9C40 and travels as 0xBD52; the same xor brings it back.
        EXPECT_EQ(read16(*answer, 26) ^ 0x2112, 40000);
    }
}

// A transport that has answered a Binding request closes 30 s after the last
// one; one that never saw any (a receive side with nothing to receive yet)
// stays and still takes consumers.
TEST(LoopbackSfuTest, ATransportClosesAfter30SecondsWithoutBindingRequestsOnceItHadOne)
{
    VirtualClock clock;
    VirtualServerClock serverClock(clock);
    LoopbackSfu sfu(serverClock);
    sfu.createRouter("room");
    QStringList closed;
    QObject::connect(&sfu, &LoopbackSfu::transportClosed,
        [&](const QString &id, const QString &reason) { closed.append(id + " " + reason); });
    // Gets no datagram in the whole test, so its time limit must not start to run.
    const TransportDescription quiet = sfu.createTransport("room");
    const TransportDescription active = sfu.createTransport("room");
    const QJsonObject ice = object(active.iceParameters);
    EXPECT_TRUE(ice.value("iceLite").toBool());
    const QJsonObject candidate = QJsonDocument::fromJson(active.iceCandidates.toUtf8()).array().first().toObject();
    EXPECT_EQ(candidate.value("ip").toString(), "127.0.0.1");
    EXPECT_EQ(
        object(active.dtlsParameters).value("fingerprints").toArray().first().toObject().value("algorithm"), "sha-256");

    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    // No request has arrived yet. The one sent next starts the 30 seconds at 29 s of virtual time.
    clock.advance(29000);
    client.writeDatagram(IceLiteResponder::bindingRequest(ice.value("usernameFragment").toString() + ":c",
                             ice.value("password").toString(), "keepalive001"),
        QHostAddress::LocalHost, quint16(candidate.value("port").toInt()));
    // The answer proves that the SFU has handled the request. The virtual clock stands still
    // during this wait, so the request counts as received at exactly 29 s.
    ASSERT_TRUE(waitUntil([&] { return client.hasPendingDatagrams(); }));
    EXPECT_TRUE(closed.isEmpty());

    // Now at 58 s: long past 30 s since creation, but 29 s since the request.
    clock.advance(29000);
    EXPECT_TRUE(closed.isEmpty());
    // At 59 s the limit is reached exactly, and that is enough to close.
    clock.advance(1000);
    EXPECT_EQ(closed, QStringList { active.id + " ICE timed out" });
    // A long further wait must neither report the active transport again nor close the quiet one.
    clock.advance(600000);
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(sfu.transportCount(), 1);
    // Ten minutes on, the quiet transport still takes a consumer.
    const TransportDescription sender = sfu.createTransport("room");
    const QString producer = sfu.produce(sender.id, "audio", opusProduce(4321));
    EXPECT_NO_THROW(sfu.consume(quiet.id, producer,
        QJsonObject { { "codecs",
            QJsonArray { QJsonObject { { "kind", "audio" }, { "mimeType", "audio/opus" },
                { "preferredPayloadType", 111 }, { "clockRate", 48000 }, { "channels", 2 } } } } }));
}

// Consumers carry the client's payload type and an SSRC of their own, start
// paused, and need a codec the client can receive.
TEST(LoopbackSfuTest, ConsumersGetTheClientsPayloadTypeAndTheirOwnSsrc)
{
    local_server::SystemServerClock clock;
    LoopbackSfu sfu(clock);
    sfu.createRouter("room");
    const QString send = sfu.createTransport("room").id;
    const QString recv = sfu.createTransport("room").id;
    const QString producer = sfu.produce(send, "audio", opusProduce(1234));
    // The preferred payload type 111 differs from the producer's 100, so the check below tells
    // which of the two reached the consumer.
    const QJsonObject caps { { "codecs",
        QJsonArray { QJsonObject { { "kind", "audio" }, { "mimeType", "audio/opus" }, { "preferredPayloadType", 111 },
            { "clockRate", 48000 }, { "channels", 2 } } } } };
    const ConsumerDescription consumer = sfu.consume(recv, producer, caps);
    EXPECT_TRUE(consumer.paused);
    EXPECT_EQ(consumer.kind, "audio");
    const QJsonObject codec = consumer.rtpParameters.value("codecs").toArray().first().toObject();
    EXPECT_EQ(codec.value("payloadType").toInt(), 111);
    // Read as a double because an SSRC can use all 32 bits, more than an int holds. A missing
    // value reads as 0 and fails the second check.
    const double ssrc = consumer.rtpParameters.value("encodings").toArray().first().toObject().value("ssrc").toDouble();
    EXPECT_NE(ssrc, 1234);
    EXPECT_GT(ssrc, 0);
    EXPECT_EQ(consumer.rtpParameters.value("rtcp").toObject().value("cname").toString(), "alice");

    struct Case
    {
        const char *name;
        std::function<void()> call;
    };
    // These calls run in the loop below, one after another on the same SFU. The duplicate SSRC
    // case relies on the producer with 1234 still being open.
    const Case refused[] = {
        { "a client without the codec",
            [&] {
                sfu.consume(recv, producer, QJsonObject { { "codecs", QJsonArray {} } });
            } },
        { "an unknown producer", [&] { sfu.consume(recv, "nope", caps); } },
        { "an SSRC already produced", [&] { sfu.produce(send, "audio", opusProduce(1234)); } },
        { "no SSRC", [&] { sfu.produce(send, "audio", opusProduce(0)); } },
        { "a codec the router lacks",
            [&] {
                QJsonObject h264 = opusProduce(99);
                h264["codecs"] = QJsonArray { QJsonObject { { "mimeType", "video/H264" }, { "clockRate", 90000 } } };
                sfu.produce(send, "video", h264);
            } },
        { "Opus declared mono (Opus is 48000/2 on the wire)",
            [&] {
                QJsonObject mono = opusProduce(77);
                // Qt's JSON values are copies, so the edited codec has to be put back into the
                // parameters.
                QJsonObject opus = mono["codecs"].toArray().first().toObject();
                opus["channels"] = 1;
                mono["codecs"] = QJsonArray { opus };
                sfu.produce(send, "audio", mono);
            } },
        { "Opus at another clock rate",
            [&] {
                QJsonObject slow = opusProduce(78);
                QJsonObject opus = slow["codecs"].toArray().first().toObject();
                opus["clockRate"] = 16000;
                slow["codecs"] = QJsonArray { opus };
                sfu.produce(send, "audio", slow);
            } },
        { "a transport of no router", [&] { sfu.createTransport("other room"); } },
        { "an unknown consumer", [&] { sfu.resumeConsumer("nope"); } },
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.call(), SfuError);
    }
    // Closing the producer closes its consumers.
    QStringList closedConsumers;
    // Connected after the refused calls, so the list shows just what closing the producer causes.
    // It is read right afterwards, without an event loop, so the signal has to come during the
    // call.
    QObject::connect(&sfu, &LoopbackSfu::consumerClosed, [&](const QString &id) { closedConsumers.append(id); });
    sfu.closeProducer(producer);
    EXPECT_EQ(closedConsumers, QStringList { consumer.id });
    EXPECT_THROW(sfu.resumeConsumer(consumer.id), SfuError);
}

// A cancelled timer of the system clock never fires, also where only
// processEvents runs (which leaves deleteLater's deletion for later).
TEST(SystemServerClockTest, ACancelledTimerNeverFires)
{
    local_server::SystemServerClock clock;
    bool cancelledFired = false;
    bool laterFired = false;
    // Due at 1 ms, well before the timer at 20 ms. Once the later one has fired, this one would
    // have had its chance too.
    const auto id = clock.schedule(1, [&] { cancelledFired = true; });
    clock.cancel(id);
    clock.schedule(20, [&] { laterFired = true; });
    ASSERT_TRUE(waitUntil([&] { return laterFired; }));
    EXPECT_FALSE(cancelledFired);
}
