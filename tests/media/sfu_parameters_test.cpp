/*
 * Checks the parsers that turn the server's JSON into ICE, DTLS and RTP parameters. Most tests
 * start from a valid object, change one field per case, and expect either a successful parse or an
 * SfuFormatError. Many refused values hold spaces, line breaks or separators, which would change
 * the meaning of an SDP line if they were written into it. Further checks cover normalised
 * spelling, defaults for absent fields, and a round trip through JSON.
 */
#include "media/sfu/sfu_parameters.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Thirty-two hex pairs, the length of a SHA-256 digest; the DTLS cases below cut, double and
// lower-case it.
const QString sha256Value
    = QStringLiteral("AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89");

// Returns a valid candidate with one field replaced, so a refusal can be put down to that field.
// An undefined value removes the field instead.
QJsonObject candidate(const QString &key, const QJsonValue &value)
{
    QJsonObject json { { "foundation", "udpcandidate" }, { "priority", 1076302079 }, { "ip", "127.0.0.1" },
        { "port", 40000 }, { "protocol", "udp" }, { "type", "host" } };
    if (value.isUndefined())
        json.remove(key);
    else
        json.insert(key, value);
    return json;
}

std::string text(const QJsonValue &value)
{
    // The value is wrapped in an array because a JSON document cannot have a bare string or number
    // at its root. Undefined is handled first, since inside an array it would turn into null.
    return value.isUndefined() ? "<absent>"
                               : QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

TEST(SfuParametersTest, CandidatesAcceptWhatTheServerSendsAndNothingThatBreaksALine)
{
    struct Case
    {
        QString key;
        QJsonValue value;
        bool ok;
    };
    // Priority is an unsigned 32-bit number, so 4294967295 is its largest value and one more is
    // refused, as are zero and fractions. The address must be a plain IP literal: host names, zone
    // suffixes and trailing text are refused. The line break in the type would otherwise start an
    // SDP line of its own.
    const Case cases[] = {
        { "priority", 4294967295.0, true }, // above int32: still a valid priority
        { "priority", 4294967296.0, false },
        { "priority", 0, false },
        { "priority", 1.5, false },
        { "port", 65535, true },
        { "port", 0, false },
        { "port", 65536, false },
        { "protocol", "UDP", true },
        { "protocol", "sctp", false },
        { "type", "relay", true },
        { "type", "host\r\na=ice-lite", false },
        { "ip", "::1", true },
        { "ip", "localhost", false },
        { "ip", "127.0.0.1 9 typ host", false },
        { "ip", "fe80::1%eth0", false },
        { "foundation", "a b", false },
        { "foundation", QJsonValue::Undefined, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " = " + text(c.value));
        if (c.ok)
            EXPECT_NO_THROW(IceCandidate::fromJson(candidate(c.key, c.value)));
        else
            EXPECT_THROW(IceCandidate::fromJson(candidate(c.key, c.value)), SfuFormatError);
    }
    // The protocol is accepted in either case and stored in lower case, so later comparisons need
    // not care.
    const IceCandidate read = IceCandidate::fromJson(candidate("protocol", "UDP"));
    EXPECT_EQ(read.protocol, "udp");
    EXPECT_EQ(IceCandidate::fromJson(candidate("priority", 4294967295.0)).priority, 4294967295u);
}

TEST(SfuParametersTest, IceAndDtlsParametersAreChecked)
{
    const QString ufrag = "abcd1234efgh5678";
    const QString pwd = "0123456789abcdefghijklmnopqrstuv";
    struct IceCase
    {
        QJsonObject json;
        bool ok;
    };
    // ICE allows letters, digits, plus and slash in both values, so a colon or a line break is
    // refused. An iceLite of the wrong type is an error and is not read as false.
    const IceCase iceCases[] = {
        { { { "usernameFragment", ufrag }, { "password", pwd }, { "iceLite", true } }, true },
        { { { "usernameFragment", ufrag }, { "password", pwd } }, true },
        { { { "usernameFragment", "abc" }, { "password", pwd } }, false }, // under 4
        { { { "usernameFragment", ufrag }, { "password", "short" } }, false }, // under 22
        { { { "usernameFragment", "ab:cd" }, { "password", pwd } }, false },
        { { { "usernameFragment", ufrag }, { "password", pwd + "\r\n" } }, false },
        { { { "usernameFragment", ufrag }, { "password", pwd }, { "iceLite", "yes" } }, false },
        { { { "password", pwd } }, false },
    };
    for (const IceCase &c : iceCases) {
        SCOPED_TRACE(text(c.json));
        if (c.ok)
            EXPECT_NO_THROW(IceParameters::fromJson(c.json));
        else
            EXPECT_THROW(IceParameters::fromJson(c.json), SfuFormatError);
    }
    // This is the case without iceLite, picked by its position, so keep the index in step when the
    // table changes.
    EXPECT_FALSE(IceParameters::fromJson(iceCases[1].json).iceLite);

    // The role is taken as a JSON value so that an undefined one can leave the key out, which
    // differs from sending "auto" in the JSON but parses to the same role.
    const auto dtls = [](const QJsonValue &role, const QString &algorithm, const QString &value) {
        QJsonObject json { { "fingerprints",
            QJsonArray { QJsonObject { { "algorithm", algorithm }, { "value", value } } } } };
        if (!role.isUndefined())
            json.insert("role", role);
        return json;
    };
    struct DtlsCase
    {
        QJsonObject json;
        std::optional<DtlsRole> role; // none: refused
    };
    // A fingerprint must have the length its algorithm calls for: 64 bytes for SHA-512, made here
    // by joining the 32-byte value to itself. left(20) leaves 7 bytes, and the ":GG" case has the
    // right length but is not hex. The role actpass belongs to SDP offers and is refused here.
    const DtlsCase dtlsCases[] = {
        { dtls("client", "sha-256", sha256Value), DtlsRole::client },
        { dtls("server", "SHA-256", sha256Value.toLower()), DtlsRole::server },
        { dtls(QJsonValue::Undefined, "sha-256", sha256Value), DtlsRole::automatic },
        { dtls("auto", "sha-512", sha256Value + ":" + sha256Value), DtlsRole::automatic },
        { dtls("actpass", "sha-256", sha256Value), std::nullopt },
        { dtls("client", "sha-256", sha256Value.left(20)), std::nullopt },
        { dtls("client", "sha-256", sha256Value.left(sha256Value.size() - 3) + ":GG"), std::nullopt },
        { dtls("client", "sha-999", sha256Value), std::nullopt },
        { QJsonObject { { "role", "client" }, { "fingerprints", QJsonArray {} } }, std::nullopt },
    };
    for (const DtlsCase &c : dtlsCases) {
        SCOPED_TRACE(text(c.json));
        if (c.role)
            EXPECT_EQ(DtlsParameters::fromJson(c.json).role, *c.role);
        else
            EXPECT_THROW(DtlsParameters::fromJson(c.json), SfuFormatError);
    }
    // The second case, sent with an upper-case algorithm and a lower-case digest. It must be found
    // as SHA-256 and come back with the digest in upper case.
    const DtlsParameters lower = DtlsParameters::fromJson(dtlsCases[1].json);
    ASSERT_TRUE(lower.sha256());
    EXPECT_EQ(lower.sha256()->value, sha256Value);
    EXPECT_EQ(lower.toJson().value("role"), "server");
    // The fourth case carries a SHA-512 fingerprint alone, so there is none to return.
    EXPECT_FALSE(DtlsParameters::fromJson(dtlsCases[3].json).sha256());
}

TEST(SfuParametersTest, RtpParametersOfAConsumer)
{
    // A valid consumer that the refused cases below alter one field at a time. The SSRC is above
    // 2147483647, so it would not survive being read as a signed 32-bit number.
    const QJsonObject consumer { { "mid", "3" },
        { "codecs",
            QJsonArray { QJsonObject { { "mimeType", "video/VP8" }, { "payloadType", 101 }, { "clockRate", 90000 },
                { "parameters", QJsonObject { { "x-google-start-bitrate", 1000 } } },
                { "rtcpFeedback",
                    QJsonArray { QJsonObject { { "type", "nack" } },
                        QJsonObject { { "type", "nack" }, { "parameter", "pli" } } } } } } },
        { "encodings", QJsonArray { QJsonObject { { "ssrc", 3000000000.0 } } } },
        { "rtcp", QJsonObject { { "cname", "peer-1" }, { "reducedSize", false } } } };
    const RtpParameters read = RtpParameters::fromJson(consumer);
    EXPECT_EQ(read.mid, "3");
    ASSERT_EQ(read.codecs.size(), 1);
    EXPECT_EQ(read.codecs[0].codecName(), "VP8");
    EXPECT_EQ(read.codecs[0].rtcpFeedback.size(), 2);
    ASSERT_EQ(read.encodings.size(), 1);
    EXPECT_EQ(read.encodings[0].ssrc, 3000000000u);
    EXPECT_FALSE(read.rtcp.reducedSize);
    // Compares two written forms and not the server's input: what toJson writes must parse again
    // and be written the same way.
    EXPECT_EQ(RtpParameters::fromJson(read.toJson()).toJson(), read.toJson());

    struct Case
    {
        const char *name;
        QJsonObject json;
    };
    // Works on a copy, so the cases cannot affect each other; inserting an existing key replaces
    // its value.
    const auto with = [&](const QString &key, const QJsonValue &value) {
        QJsonObject json = consumer;
        json.insert(key, value);
        return json;
    };
    // Changes one field of the first codec and puts that codec back as the whole list.
    const auto codecWith = [&](const QString &key, const QJsonValue &value) {
        QJsonObject codec = consumer.value("codecs").toArray().first().toObject();
        codec.insert(key, value);
        return with("codecs", QJsonArray { codec });
    };
    // Payload types have 7 bits, hence the limit of 127. A semicolon separates parameters in an
    // fmtp line, so "1;a=x" would be read as two of them. An SSRC of zero or none is refused once
    // an encoding is listed at all.
    const Case refused[] = {
        { "no codecs", with("codecs", QJsonArray {}) },
        { "payload type above 127", codecWith("payloadType", 128) },
        { "mime type without kind", codecWith("mimeType", "VP8") },
        { "mime type of another kind", codecWith("mimeType", "application/VP8") },
        { "fmtp value with a separator", codecWith("parameters", QJsonObject { { "profile", "1;a=x" } }) },
        { "fmtp value that is a list", codecWith("parameters", QJsonObject { { "profile", QJsonArray {} } }) },
        { "feedback with a space", codecWith("rtcpFeedback", QJsonArray { QJsonObject { { "type", "nack pli" } } }) },
        { "ssrc zero", with("encodings", QJsonArray { QJsonObject { { "ssrc", 0 } } }) },
        { "encoding without ssrc", with("encodings", QJsonArray { QJsonObject {} }) },
        { "cname with a line break", with("rtcp", QJsonObject { { "cname", "a\r\nb" } }) },
        { "mid with a space", with("mid", "0 1") },
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(RtpParameters::fromJson(c.json), SfuFormatError);
    }
    // Header with codecs alone: the mid, the encodings and the rtcp block may all be absent. A
    // missing encodings list is fine, unlike an encoding without an SSRC, and reducedSize is then
    // true.
    const RtpParameters bare = RtpParameters::fromJson({ { "codecs",
        QJsonArray { QJsonObject {
            { "mimeType", "audio/opus" }, { "payloadType", 100 }, { "clockRate", 48000 }, { "channels", 2 } } } } });
    EXPECT_TRUE(bare.mid.isEmpty());
    EXPECT_TRUE(bare.encodings.isEmpty());
    EXPECT_TRUE(bare.rtcp.reducedSize);
}

TEST(SfuParametersTest, RouterCapabilitiesAndReplyTexts)
{
    // The capabilities arrive as text, so this goes through sfuObjectFromText first. The
    // retransmission codec names the payload type it serves in apt, and it has no channels, which
    // must stay empty and not become a number.
    const QString text
        = R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","preferredPayloadType":100,"clockRate":48000,
        "channels":2,"parameters":{"useinbandfec":1},"rtcpFeedback":[{"type":"transport-cc","parameter":""}]},
        {"kind":"video","mimeType":"video/rtx","preferredPayloadType":102,"clockRate":90000,"parameters":{"apt":101}}],
        "headerExtensions":[{"kind":"audio","uri":"urn:ietf:params:rtp-hdrext:sdes:mid","preferredId":1}]})";
    const RtpCapabilities caps = RtpCapabilities::fromJson(sfuObjectFromText(text, "rtpCapabilities"));
    ASSERT_EQ(caps.codecs.size(), 2);
    EXPECT_EQ(caps.codecs[0].channels, 2);
    EXPECT_EQ(caps.codecs[1].channels, std::nullopt);
    EXPECT_EQ(caps.headerExtensions.size(), 1);

    // Well-formed JSON of the wrong outer type and broken JSON end in the same exception, so a
    // caller has one error to handle.
    EXPECT_THROW(sfuObjectFromText("[1]", "x"), SfuFormatError);
    EXPECT_THROW(sfuObjectFromText("{", "x"), SfuFormatError);
    EXPECT_THROW(sfuArrayFromText("{}", "x"), SfuFormatError);
    // The kind and the first part of the mime type must agree; here a video codec claims
    // audio/opus.
    EXPECT_THROW(RtpCapabilities::fromJson({ { "codecs",
                     QJsonArray { QJsonObject {
                         { "kind", "video" }, { "mimeType", "audio/opus" }, { "clockRate", 48000 } } } } }),
        SfuFormatError);
    // The codecs key is required, so an empty object is an error and not an empty set of
    // capabilities.
    EXPECT_THROW(RtpCapabilities::fromJson({}), SfuFormatError);
}
