/*
 * Answers the voice rooms with well-formed signalling JSON while moving no media. codecs() feeds
 * both the router's capabilities and each consumer's parameters, so the two agree on codec
 * settings. The backend keeps a single counter for numbering transports; it records no producers
 * or consumers, so connecting and producing succeed with any ids and the close calls have nothing
 * to release.
 */
#include "local_server/voice_media_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace local_server {

namespace {

// An array is written as an array; any other value goes through toObject, so a string or number
// would come out as {}.
QString text(const QJsonValue &value)
{
    return value.isArray() ? QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact))
                           : QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

QJsonArray codecs()
{
    // The order matters: consume takes index 0 for audio and index 1 for video, and repeats the
    // payload types 100 and 101.
    return QJsonArray {
        QJsonObject { { "kind", "audio" }, { "mimeType", "audio/opus" }, { "preferredPayloadType", 100 },
            { "clockRate", 48000 }, { "channels", 2 }, { "parameters", QJsonObject { { "useinbandfec", 1 } } },
            { "rtcpFeedback", QJsonArray { QJsonObject { { "type", "transport-cc" } } } } },
        QJsonObject { { "kind", "video" }, { "mimeType", "video/VP8" }, { "preferredPayloadType", 101 },
            { "clockRate", 90000 }, { "parameters", QJsonObject {} },
            { "rtcpFeedback",
                QJsonArray { QJsonObject { { "type", "nack" } },
                    QJsonObject { { "type", "ccm" }, { "parameter", "fir" } },
                    QJsonObject { { "type", "goog-remb" } } } } },
    };
}

QString randomHex(int bytes)
{
    QString out;
    // Each byte becomes two zero-padded digits: 5 gives 05, so randomHex(8) is 16 characters long.
    for (int i = 0; i < bytes; ++i)
        out += QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(256), 2, 16, QLatin1Char('0'));
    return out;
}

class SignallingOnlyMediaBackend final : public VoiceMediaBackend
{
public:
    QString routerRtpCapabilities(const QString &) override
    {
        return text(QJsonObject { { "codecs", codecs() }, { "headerExtensions", QJsonArray {} } });
    }

    Transport createTransport(const QString &, const QString &, bool sending) override
    {
        Transport t;
        t.id = QStringLiteral("tr-%1").arg(++_next);
        t.iceParameters = text(
            QJsonObject { { "usernameFragment", randomHex(8) }, { "password", randomHex(16) }, { "iceLite", true } });
        // Ports lie in 40000..41999, even for sending and odd for receiving: transport 1 gets
        // 40002 if sending, 40003 if not. The pairs repeat after 1000 transports.
        t.iceCandidates = text(QJsonArray { QJsonObject { { "foundation", "udpcandidate" }, { "priority", 1076302079 },
            { "ip", "127.0.0.1" }, { "address", "127.0.0.1" }, { "protocol", "udp" },
            { "port", 40000 + (_next % 1000) * 2 + (sending ? 0 : 1) }, { "type", "host" } } });
        t.dtlsParameters = text(QJsonObject { { "role", "auto" },
            { "fingerprints",
                QJsonArray { QJsonObject { { "algorithm", "sha-256" },
                    { "value",
                        "3A:96:6B:E0:1F:7C:52:88:0D:49:A2:3E:B7:5C:14:D1:68:0F:21:9B:E4:7A:33:C5:90:12:AB:6E:F8:04:D7:"
                        "5B" } } } } });
        return t;
    }

    QString connectTransport(const QString &, const QJsonObject &) override { return {}; }
    QString produced(const QString &, const QString &, const QString &, const QJsonObject &) override { return {}; }

    QString consume(const QString &, const QString &consumerId, const QString &producerId, const QString &kind,
        const QJsonObject &) override
    {
        const bool audio = kind == QLatin1String("audio");
        // Any kind but audio is treated as video. A consumer's codec entry carries payloadType in
        // place of the router's kind and preferredPayloadType.
        QJsonObject codec = codecs().at(audio ? 0 : 1).toObject();
        codec.remove("kind");
        codec.remove("preferredPayloadType");
        codec.insert("payloadType", audio ? 100 : 101);
        // The ssrc is derived from the producer id, so consumers of one producer get the same one;
        // the mask keeps it to 31 bits.
        return text(QJsonObject { { "mid", consumerId }, { "codecs", QJsonArray { codec } },
            { "encodings",
                QJsonArray { QJsonObject { { "ssrc", static_cast<qint64>(qHash(producerId) & 0x7fffffff) } } } },
            { "rtcp", QJsonObject { { "cname", producerId }, { "reducedSize", true } } } });
    }

    void closeProducer(const QString &) override { }
    void closeTransport(const QString &) override { }
    void closeRoom(const QString &) override { }

private:
    int _next = 0;
};

} // namespace

std::unique_ptr<VoiceMediaBackend> makeSignallingOnlyMediaBackend()
{
    return std::make_unique<SignallingOnlyMediaBackend>();
}

} // namespace local_server
