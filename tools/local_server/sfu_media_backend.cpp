/*
 * Puts the rooms' media calls through to one LoopbackSfu, translating the rooms' producer and
 * consumer ids into the SFU's own and its exceptions into return texts. Transport ids need no map,
 * as createTransport hands out the SFU's id as it is. A mapping is added once the SFU has accepted
 * a producer or consumer, is looked up by the later calls, and is dropped by prune, which runs
 * after each close and after a transport closes by itself.
 */
#include "local_server/sfu/loopback_sfu.h"
#include "local_server/voice_media_backend.h"

#include <QJsonDocument>

namespace local_server {

namespace {

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The rooms name producers and consumers themselves; the SFU has ids of its
// own, kept here beside the rooms' ones.
class LoopbackSfuMediaBackend final : public VoiceMediaBackend
{
public:
    explicit LoopbackSfuMediaBackend(ServerClock &clock)
        : _sfu(clock)
    {
        // A transport that timed out took its producers and consumers along.
        QObject::connect(&_sfu, &loopback_sfu::LoopbackSfu::transportClosed, &_sfu, [this] { prune(); });
    }

    QString routerRtpCapabilities(const QString &roomId) override
    {
        _sfu.createRouter(roomId);
        return jsonText(loopback_sfu::LoopbackSfu::routerRtpCapabilities());
    }

    // The result has no place for an error text, so an SfuError thrown here goes on to the caller,
    // unlike in connectTransport or produced. The user id and the direction are ignored: sending
    // and receiving transports are made alike.
    Transport createTransport(const QString &roomId, const QString &, bool) override
    {
        _sfu.createRouter(roomId);
        const loopback_sfu::TransportDescription d = _sfu.createTransport(roomId);
        return Transport { d.id, d.iceParameters, d.iceCandidates, d.dtlsParameters };
    }

    QString connectTransport(const QString &transportId, const QJsonObject &dtlsParameters) override
    {
        try {
            _sfu.connectTransport(transportId, dtlsParameters);
            return {};
        } catch (const loopback_sfu::SfuError &e) {
            return QString::fromStdString(e.what());
        }
    }

    QString produced(const QString &transportId, const QString &producerId, const QString &kind,
        const QJsonObject &rtpParameters) override
    {
        try {
            // produce runs before insert, so when it throws, no mapping is left for the refused
            // producer.
            _producers.insert(producerId, _sfu.produce(transportId, kind, rtpParameters));
            return {};
        } catch (const loopback_sfu::SfuError &e) {
            return QString::fromStdString(e.what());
        }
    }

    QString consume(const QString &transportId, const QString &consumerId, const QString &producerId, const QString &,
        const QJsonObject &rtpCapabilities) override
    {
        try {
            // An unknown producer id yields an empty string from value(), which the SFU refuses by
            // throwing; the caller then gets an empty text, meaning it cannot be consumed.
            const loopback_sfu::ConsumerDescription d
                = _sfu.consume(transportId, _producers.value(producerId), rtpCapabilities);
            _consumers.insert(consumerId, d.id);
            return jsonText(d.rtpParameters);
        } catch (const loopback_sfu::SfuError &) {
            return {};
        }
    }

    void resumeConsumer(const QString &consumerId) override
    {
        try {
            _sfu.resumeConsumer(_consumers.value(consumerId));
        } catch (const loopback_sfu::SfuError &) {
            // Gone with its transport or producer: nothing to resume.
        }
    }

    void closeProducer(const QString &producerId) override
    {
        try {
            // take() removes the mapping before the SFU is called, so it is gone even if
            // closeProducer throws.
            _sfu.closeProducer(_producers.take(producerId));
        } catch (const loopback_sfu::SfuError &) {
            // Already closed with its transport.
        }
        prune();
    }

    void closeTransport(const QString &transportId) override
    {
        try {
            _sfu.closeTransport(transportId);
        } catch (const loopback_sfu::SfuError &) {
            // Already closed (a restart, an ICE time-out).
        }
        prune();
    }

    void closeRoom(const QString &roomId) override
    {
        _sfu.closeRouter(roomId);
        prune();
    }

    QString addSynthetic(const QString &roomId, const QString &producerId, const QString &kind, int toneHz) override
    {
        try {
            _sfu.createRouter(roomId);
            _producers.insert(producerId, _sfu.produceSynthetic(roomId, kind, toneHz));
            return {};
        } catch (const loopback_sfu::SfuError &e) {
            return QString::fromStdString(e.what());
        }
    }

    QString setDropPercent(int percent) override
    {
        _sfu.setDropPercent(percent);
        // Reads the value back, since the SFU clamps it to 0..100: a request for 150 is reported
        // as 100 %.
        return QStringLiteral("dropping %1 % of forwarded media packets").arg(_sfu.dropPercent());
    }

    QString describe() const override
    {
        return QStringLiteral("sfu: %1 transports, %2 producers, %3 consumers; ids kept: %4 producers, %5 consumers")
            .arg(_sfu.transportCount())
            .arg(_sfu.producerCount())
            .arg(_sfu.consumerCount())
            .arg(_producers.size())
            .arg(_consumers.size());
    }

private:
    // Forgets the ids of what the SFU closed, so closed rooms leave nothing behind.
    void prune()
    {
        // The SFU's ids are the values of both maps, so each entry is tested by its value and goes
        // once the SFU no longer knows it.
        _producers.removeIf([this](const auto &entry) { return !_sfu.hasProducer(entry.value()); });
        _consumers.removeIf([this](const auto &entry) { return !_sfu.hasConsumer(entry.value()); });
    }

    loopback_sfu::LoopbackSfu _sfu;
    QHash<QString, QString> _producers; // the rooms' id → the SFU's
    QHash<QString, QString> _consumers;
};

} // namespace

std::unique_ptr<VoiceMediaBackend> makeLoopbackSfuMediaBackend(ServerClock &clock)
{
    // An SfuError from the SFU's constructor passes through make_unique; it derives from
    // std::runtime_error, the type promised to callers.
    return std::make_unique<LoopbackSfuMediaBackend>(clock);
}

} // namespace local_server
