/*
 * Works out which codecs this client and a router have in common, and answers later questions from
 * that result. availableDeviceCodecs() narrows a fixed table to the codecs whose elements exist, a
 * list of that type is given to SfuDevice, and load() pairs it with the router's codecs into
 * _matched. canProduce(), sendCodec() and rtpCapabilities() read that list, so load() has to
 * succeed first: until then the first two find nothing and the last throws.
 */
#include "media/sfu/sfu_device.h"

namespace {

QList<RtcpFeedback> videoFeedback()
{
    return { { QStringLiteral("nack"), QString() }, { QStringLiteral("nack"), QStringLiteral("pli") },
        { QStringLiteral("ccm"), QStringLiteral("fir") }, { QStringLiteral("goog-remb"), QString() } };
}

QString textOf(const QJsonValue &value)
{
    // Numbers and texts become comparable: 1 and "1" both give "1". Other JSON types give an empty
    // text.
    return value.isDouble() ? QString::number(value.toDouble()) : value.toString();
}

// profile_idc, and whether baseline is constrained (constraint_set1).
std::pair<QString, bool> h264Profile(const QJsonObject &parameters)
{
    // An id that is missing or not six characters long counts as 42e01f, so it compares as idc 42
    // with 0xe0 & 0x40 set.
    const QString id = textOf(parameters.value(QStringLiteral("profile-level-id")));
    const QString levelId = id.size() == 6 ? id.toLower() : QStringLiteral("42e01f");
    const QString idc = levelId.left(2);
    bool ok = false;
    const int iop = levelId.mid(2, 2).toInt(&ok, 16);
    // The flag can be true for idc 42 only, so other profiles compare by idc alone: 640c1f gives {
    // 64, false }. The last two digits, the level, take no part.
    return { idc, idc == QStringLiteral("42") && ok && (iop & 0x40) };
}

} // namespace

const QList<DeviceCodec> &deviceCodecTable()
{
    static const QList<DeviceCodec> table {
        { QStringLiteral("audio/opus"), 100, 48000, 2,
            QJsonObject { { QStringLiteral("minptime"), 10 }, { QStringLiteral("useinbandfec"), 1 } }, {},
            { { QStringLiteral("opusenc") }, { QStringLiteral("opusdec") }, { QStringLiteral("rtpopuspay") },
                { QStringLiteral("rtpopusdepay") } } },
        { QStringLiteral("video/VP8"), 101, 90000, std::nullopt, QJsonObject {}, videoFeedback(),
            { { QStringLiteral("vp8enc") }, { QStringLiteral("vp8dec") }, { QStringLiteral("rtpvp8pay") },
                { QStringLiteral("rtpvp8depay") } } },
        { QStringLiteral("video/H264"), 102, 90000, std::nullopt,
            QJsonObject { { QStringLiteral("packetization-mode"), 1 },
                { QStringLiteral("profile-level-id"), QStringLiteral("42e01f") },
                { QStringLiteral("level-asymmetry-allowed"), 1 } },
            videoFeedback(),
            { { QStringLiteral("openh264enc"), QStringLiteral("x264enc") },
                { QStringLiteral("openh264dec"), QStringLiteral("avdec_h264") }, { QStringLiteral("rtph264pay") },
                { QStringLiteral("rtph264depay") }, { QStringLiteral("h264parse") } } },
    };
    return table;
}

QList<DeviceCodec> availableDeviceCodecs(const std::function<bool(const QString &element)> &elementExists)
{
    QList<DeviceCodec> codecs;
    for (const DeviceCodec &codec : deviceCodecTable()) {
        const bool complete
            = std::all_of(codec.elements.begin(), codec.elements.end(), [&](const QStringList &alternatives) {
                  // One hit per inner list is enough, but each list needs one: H264 passes with
                  // x264enc in place of openh264enc, yet not without h264parse.
                  return std::any_of(alternatives.begin(), alternatives.end(), elementExists);
              });
        if (complete)
            codecs.append(codec);
    }
    return codecs;
}

bool codecsMatch(const RtpCodecCapability &router, const DeviceCodec &local)
{
    if (router.mimeType.compare(local.mimeType, Qt::CaseInsensitive) != 0 || router.clockRate != local.clockRate)
        return false;
    // A missing channel count means one, so an Opus entry without channels does not match our two.
    if (local.kind() == QStringLiteral("audio") && router.channels.value_or(1) != local.channels.value_or(1))
        return false;
    if (local.mimeType.compare(QStringLiteral("video/H264"), Qt::CaseInsensitive) == 0) {
        const QString mode = QStringLiteral("packetization-mode");
        // A router that leaves the mode out means mode 0, which our table's mode 1 refuses.
        const QString routerMode
            = router.parameters.contains(mode) ? textOf(router.parameters.value(mode)) : QStringLiteral("0");
        if (routerMode != textOf(local.parameters.value(mode)))
            return false;
        if (h264Profile(router.parameters) != h264Profile(local.parameters))
            return false;
    }
    return true;
}

SfuDevice::SfuDevice(QList<DeviceCodec> localCodecs)
    : _local(std::move(localCodecs))
{
}

void SfuDevice::load(const RtpCapabilities &router)
{
    QList<MatchedCodec> matched;
    // Each codec of ours is paired at most once; a second router entry that would fit the same one
    // finds it used and is dropped.
    QList<bool> used(_local.size(), false);
    for (const RtpCodecCapability &remote : router.codecs) {
        // The dereference of preferredPayloadType below relies on this check.
        if (remote.mimeType.endsWith(QStringLiteral("/rtx"), Qt::CaseInsensitive) || !remote.preferredPayloadType)
            continue;
        for (int i = 0; i < _local.size(); ++i) {
            const DeviceCodec &local = _local[i];
            if (used[i] || !codecsMatch(remote, local))
                continue;
            used[i] = true;
            MatchedCodec m { local.kind(), local.mimeType, local.payloadType, *remote.preferredPayloadType,
                local.clockRate, local.channels, local.parameters, remote.parameters, {} };
            for (const RtcpFeedback &fb : local.rtcpFeedback) {
                // Type and parameter must both be equal, so plain "nack" does not stand in for
                // "nack pli".
                if (remote.rtcpFeedback.contains(fb))
                    m.rtcpFeedback.append(fb);
            }
            matched.append(m);
            break;
        }
    }
    // Thrown before any member changes, so a failed second load() keeps the earlier match.
    if (matched.isEmpty())
        throw SfuFormatError(QStringLiteral("rtpCapabilities: no codec in common with the router"));
    _matched = std::move(matched);
    _loaded = true;
}

bool SfuDevice::canProduce(const QString &kind) const
{
    return sendCodec(kind).has_value();
}

std::optional<MatchedCodec> SfuDevice::sendCodec(const QString &kind) const
{
    // _matched follows the router's order, so the router's preference decides between VP8 and
    // H264.
    for (const MatchedCodec &codec : _matched) {
        if (codec.kind == kind)
            return codec;
    }
    return std::nullopt;
}

RtpCapabilities SfuDevice::rtpCapabilities() const
{
    if (!_loaded)
        throw SfuFormatError(QStringLiteral("device: not loaded"));
    RtpCapabilities caps;
    for (const MatchedCodec &codec : _matched) {
        // Announces the router's payload type, not ours, together with our own format parameters.
        caps.codecs.append({ codec.kind, codec.mimeType, codec.remotePayloadType, codec.clockRate, codec.channels,
            codec.localParameters, codec.rtcpFeedback });
    }
    return caps;
}
