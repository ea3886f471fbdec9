#pragma once

#include "media/sfu/sfu_parameters.h"

#include <functional>

// A codec this client can send and receive, with our own payload type. Each
// entry of `elements` names alternatives of which one must be installed.
struct DeviceCodec
{
    QString mimeType;
    int payloadType = 0;
    int clockRate = 0;
    std::optional<int> channels;
    QJsonObject parameters;
    QList<RtcpFeedback> rtcpFeedback;
    QList<QStringList> elements;

    QString kind() const { return mimeType.section(QLatin1Char('/'), 0, 0); }
};

// Opus, VP8 and H.264, in our order of preference.
const QList<DeviceCodec> &deviceCodecTable();
// The table's codecs whose elements all exist.
QList<DeviceCodec> availableDeviceCodecs(const std::function<bool(const QString &element)> &elementExists);

// A codec both sides support: our payload type and the router's.
struct MatchedCodec
{
    QString kind;
    QString mimeType; // our spelling
    int localPayloadType = 0;
    int remotePayloadType = 0;
    int clockRate = 0;
    std::optional<int> channels;
    QJsonObject localParameters;
    QJsonObject remoteParameters;
    QList<RtcpFeedback> rtcpFeedback; // what both sides support
};

// Whether the router's codec is ours: same name (any case), clock rate and
// channel count; for H.264 also packetization mode and profile.
bool codecsMatch(const RtpCodecCapability &router, const DeviceCodec &local);

// The SFU client's device: loaded with the router's capabilities, it knows
// which codecs to send and what to announce when consuming. No header
// extensions are negotiated.
class SfuDevice
{
public:
    explicit SfuDevice(QList<DeviceCodec> localCodecs);

    bool loaded() const { return _loaded; }
    // Router codecs in the router's order, each matched to the first unused
    // codec of ours; retransmission entries are skipped. SfuFormatError when
    // nothing matches.
    void load(const RtpCapabilities &router);
    const QList<MatchedCodec> &codecs() const { return _matched; }
    bool canProduce(const QString &kind) const;
    // The codec a new producer of this kind sends.
    std::optional<MatchedCodec> sendCodec(const QString &kind) const;
    // What the server needs with every consume request; SfuFormatError when
    // the device was never loaded.
    RtpCapabilities rtpCapabilities() const;

private:
    QList<DeviceCodec> _local;
    QList<MatchedCodec> _matched;
    bool _loaded = false;
};
