#pragma once

#include "core/errors/plain_exception.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The SFU's transport and RTP descriptions, in the JSON form the server sends
// and expects back. Every text that later goes into session descriptions is
// checked here, so a line break or a stray attribute can never reach one.

class SfuFormatError : public PlainException
{
public:
    explicit SfuFormatError(const QString &message)
        : PlainException(message, QStringLiteral("SfuFormatError"))
    {
    }
};

enum class DtlsRole { automatic, client, server };
QString toWire(DtlsRole role); // "auto", "client", "server"

struct DtlsFingerprint
{
    QString algorithm; // lower case, e.g. "sha-256"
    QString value; // upper-case hex pairs joined by colons
};

struct DtlsParameters
{
    DtlsRole role = DtlsRole::automatic;
    QList<DtlsFingerprint> fingerprints;

    static DtlsParameters fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // The SHA-256 fingerprint, which is the one we check the certificate against.
    std::optional<DtlsFingerprint> sha256() const;
};

struct IceParameters
{
    QString usernameFragment;
    QString password;
    bool iceLite = false;

    static IceParameters fromJson(const QJsonObject &json);
};

struct IceCandidate
{
    QString foundation;
    quint32 priority = 0;
    QString ip;
    quint16 port = 0;
    QString protocol; // "udp" or "tcp"
    QString type; // "host", "srflx", "prflx", "relay"

    static IceCandidate fromJson(const QJsonObject &json);
    static QList<IceCandidate> listFromJson(const QJsonArray &json);
};

struct RtcpFeedback
{
    QString type;
    QString parameter;

    friend bool operator==(const RtcpFeedback &, const RtcpFeedback &) = default;
};

struct RtpCodecCapability
{
    QString kind; // "audio" or "video"
    QString mimeType; // "audio/opus"
    std::optional<int> preferredPayloadType;
    int clockRate = 0;
    std::optional<int> channels;
    QJsonObject parameters;
    QList<RtcpFeedback> rtcpFeedback;

    static RtpCodecCapability fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

struct RtpCapabilities
{
    QList<RtpCodecCapability> codecs;
    QJsonArray headerExtensions;

    static RtpCapabilities fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

struct RtpCodecParameters
{
    QString mimeType;
    int payloadType = 0;
    int clockRate = 0;
    std::optional<int> channels;
    QJsonObject parameters;
    QList<RtcpFeedback> rtcpFeedback;

    static RtpCodecParameters fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    QString kind() const; // the mime type's part before the slash
    QString codecName() const; // the part after it, e.g. "opus"
};

struct RtpEncoding
{
    quint32 ssrc = 0;
};

struct RtcpParameters
{
    QString cname;
    bool reducedSize = true;
};

struct RtpParameters
{
    QString mid;
    QList<RtpCodecParameters> codecs;
    QJsonArray headerExtensions;
    QList<RtpEncoding> encodings;
    RtcpParameters rtcp;

    static RtpParameters fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

// Reads one JSON text of the join or consume reply; SfuFormatError when it is
// not an object (or, for the list, not a list).
QJsonObject sfuObjectFromText(const QString &text, const QString &what);
QJsonArray sfuArrayFromText(const QString &text, const QString &what);
