/*
 * Converts the SFU's transport and RTP descriptions between JSON and plain structs, checking each
 * field on the way in. The fromJson() functions read through a few shared helpers, which throw
 * SfuFormatError through fail() at the first bad value, so a caller gets a complete struct or
 * none. The toJson() functions write without checking, and leave out optional fields that are
 * unset so that they read back as absent. What is optional here may still be demanded later: a
 * codec without a preferred payload type parses, but SfuDevice::load() skips it.
 */
#include "media/sfu/sfu_parameters.h"

#include "core/json/json_read.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Being noreturn, it lets callers dereference an optional right after the check that calls it. The
// message reads "iceCandidate: unknown candidate type".
[[noreturn]] void fail(const QString &what, const QString &why)
{
    throw SfuFormatError(what + QStringLiteral(": ") + why);
}

QString requiredText(const QJsonObject &json, const QString &key, const QString &what)
{
    // A missing key yields an undefined value, which is not a string, so it ends in the same error
    // as a wrong type. Blanks are not trimmed; a text of spaces passes here and is left to the
    // caller's pattern.
    const QJsonValue value = json.value(key);
    if (!value.isString() || value.toString().isEmpty())
        fail(what, QStringLiteral("\"%1\" must be a non-empty text").arg(key));
    return value.toString();
}

// A whole number in low..high.
qint64 requiredWhole(const QJsonObject &json, const QString &key, qint64 low, qint64 high, const QString &what)
{
    const QJsonValue value = json.value(key);
    if (!json::isWholeNumber(value) || value.toDouble() < double(low) || value.toDouble() > double(high))
        fail(what, QStringLiteral("\"%1\" must be a whole number from %2 to %3").arg(key).arg(low).arg(high));
    return static_cast<qint64>(value.toDouble());
}

std::optional<qint64> optionalWhole(
    const QJsonObject &json, const QString &key, qint64 low, qint64 high, const QString &what)
{
    // Only an absent key gives no value. One that is present but wrong still throws, so a bad
    // number is not mistaken for a missing one.
    if (json::isAbsent(json, key))
        return std::nullopt;
    return requiredWhole(json, key, low, high, what);
}

void checkMatches(const QString &text, const QRegularExpression &pattern, const QString &what, const QString &field)
{
    // match() finds a pattern anywhere in the text, so each pattern passed in has to bring its own
    // ^ and $. The error names the field and leaves the received text out.
    if (!pattern.match(text).hasMatch())
        fail(what, QStringLiteral("\"%1\" has characters or a length that is not allowed").arg(field));
}

// ICE characters: letters, digits, "+" and "/".
const QRegularExpression &iceChars(int low, int high)
{
    // Patterns are compiled once per length range and kept. The returned reference points into
    // this hash, and a later insert may move its entries, so use it at once, as the callers do by
    // passing it straight to checkMatches().
    static QHash<quint64, QRegularExpression> patterns;
    // Both limits share one key: 4 and 256 give 0x400000100, low in the upper half and high in the
    // lower.
    const quint64 key = (quint64(low) << 32) | quint64(high);
    auto it = patterns.find(key);
    if (it == patterns.end())
        it = patterns.insert(key, QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]{%1,%2}$").arg(low).arg(high)));
    return *it;
}

// A token as session descriptions allow it in attribute values.
const QRegularExpression &sdpToken()
{
    // Space, ":", ";", "=" and "/" are not in the set, because they separate the parts of the
    // lines these tokens are written into.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9!#$%&'*+.^_`{|}~-]{1,255}$"));
    return pattern;
}

QList<RtcpFeedback> feedbackFromJson(const QJsonObject &json, const QString &what)
{
    QList<RtcpFeedback> list;
    // An empty result can mean a missing key or a value that is no list. The check below tells
    // them apart: the first gives an empty list, the second throws.
    const std::optional<QJsonArray> entries = json::arrayIfAny(json, QStringLiteral("rtcpFeedback"));
    if (!entries) {
        if (!json::isAbsent(json, QStringLiteral("rtcpFeedback")))
            fail(what, QStringLiteral("\"rtcpFeedback\" must be a list"));
        return list;
    }
    for (const QJsonValue &entry : *entries) {
        if (!entry.isObject())
            fail(what, QStringLiteral("an RTCP feedback entry must be an object"));
        const QJsonObject fb = entry.toObject();
        // A missing parameter becomes an empty text, the same form the device's own table uses, so
        // a server's plain "nack" compares equal to { "nack", "" }.
        RtcpFeedback item { requiredText(fb, QStringLiteral("type"), what),
            json::stringOrNone(fb, QStringLiteral("parameter")).value_or(QString()) };
        checkMatches(item.type, sdpToken(), what, QStringLiteral("type"));
        if (!item.parameter.isEmpty())
            checkMatches(item.parameter, sdpToken(), what, QStringLiteral("parameter"));
        list.append(item);
    }
    return list;
}

QJsonArray feedbackToJson(const QList<RtcpFeedback> &list)
{
    QJsonArray out;
    // The parameter is written even when empty; feedbackFromJson() reads that back as the same
    // entry.
    for (const RtcpFeedback &fb : list)
        out.append(QJsonObject { { QStringLiteral("type"), fb.type }, { QStringLiteral("parameter"), fb.parameter } });
    return out;
}

// Format parameters end up in "a=fmtp" as key=value pairs: keys are tokens,
// values numbers or texts without separators.
QJsonObject codecParametersFromJson(const QJsonObject &json, const QString &what)
{
    if (json::isAbsent(json, QStringLiteral("parameters")))
        return {};
    const QJsonValue value = json.value(QStringLiteral("parameters"));
    if (!value.isObject())
        fail(what, QStringLiteral("\"parameters\" must be an object"));
    // Visible ASCII except 0x3b, the ";" that fmtpText() puts between pairs. "=" is allowed, since
    // readers split a pair at its first "=", so a value with base64 padding passes. An empty text
    // is refused.
    static const QRegularExpression valueText(QStringLiteral("^[\\x21-\\x3a\\x3c-\\x7e]{1,255}$"));
    const QJsonObject parameters = value.toObject();
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        checkMatches(it.key(), sdpToken(), what, QStringLiteral("parameters"));
        // A number has no text of its own to check; it is printed from its value when the line is
        // written.
        if (it.value().isDouble())
            continue;
        if (!it.value().isString())
            fail(what, QStringLiteral("parameter \"%1\" must be a number or a text").arg(it.key()));
        checkMatches(it.value().toString(), valueText, what, it.key());
    }
    return parameters;
}

QString mimeTypeFromJson(const QJsonObject &json, const QString &what)
{
    // The part before the slash must be in lower case, because kinds are compared exactly later,
    // while codec names are compared in any case. The second part cannot hold another slash, so
    // section() splits the type into exactly kind and name.
    static const QRegularExpression pattern(QStringLiteral("^(audio|video)/[A-Za-z0-9_.+-]{1,64}$"));
    const QString mimeType = requiredText(json, QStringLiteral("mimeType"), what);
    checkMatches(mimeType, pattern, what, QStringLiteral("mimeType"));
    return mimeType;
}

// What capability and parameter codecs share: clock rate, channels, format
// parameters and feedback.
template <typename Codec> void readCodecCommon(Codec &c, const QJsonObject &json, const QString &what)
{
    // Works for both codec structs because their fields carry the same names; renaming one in
    // either struct breaks this template. Zero is refused as a clock rate.
    c.clockRate = int(requiredWhole(json, QStringLiteral("clockRate"), 1, 10000000, what));
    // An absent count stays unset instead of becoming 1, so toJson() does not invent a field;
    // codecsMatch() applies the default when it compares.
    if (const std::optional<qint64> channels = optionalWhole(json, QStringLiteral("channels"), 1, 255, what))
        c.channels = int(*channels);
    c.parameters = codecParametersFromJson(json, what);
    c.rtcpFeedback = feedbackFromJson(json, what);
}

template <typename Codec> QJsonObject codecCommonJson(const Codec &c)
{
    QJsonObject json { { QStringLiteral("mimeType"), c.mimeType }, { QStringLiteral("clockRate"), c.clockRate },
        { QStringLiteral("parameters"), c.parameters },
        { QStringLiteral("rtcpFeedback"), feedbackToJson(c.rtcpFeedback) } };
    // Left out when unset, which optionalWhole() reads back as unset.
    if (c.channels)
        json.insert(QStringLiteral("channels"), *c.channels);
    return json;
}

} // namespace

QString toWire(DtlsRole role)
{
    switch (role) {
    case DtlsRole::client:
        return QStringLiteral("client");
    case DtlsRole::server:
        return QStringLiteral("server");
    // No default label, so a compiler can warn when a role is added and not handled here. The
    // automatic role leaves the switch and gets the text below.
    case DtlsRole::automatic:
        break;
    }
    return QStringLiteral("auto");
}

DtlsParameters DtlsParameters::fromJson(const QJsonObject &json)
{
    const QString what = QStringLiteral("dtlsParameters");
    DtlsParameters p;
    const std::optional<QString> role = json::stringOrNone(json, QStringLiteral("role"));
    // A missing role means the same as "auto". The names are compared exactly, so "Client" is
    // refused as unknown.
    if (!role || *role == QStringLiteral("auto"))
        p.role = DtlsRole::automatic;
    else if (*role == QStringLiteral("client"))
        p.role = DtlsRole::client;
    else if (*role == QStringLiteral("server"))
        p.role = DtlsRole::server;
    else
        fail(what, QStringLiteral("unknown role"));
    const std::optional<QJsonArray> fingerprints = json::arrayIfAny(json, QStringLiteral("fingerprints"));
    if (!fingerprints || fingerprints->isEmpty())
        fail(what, QStringLiteral("\"fingerprints\" must be a non-empty list"));
    static const QRegularExpression algorithm(QStringLiteral("^(sha-1|sha-224|sha-256|sha-384|sha-512|md5|md2)$"));
    // One pair and 15 to 63 more make 16 to 64 bytes, the span from an MD5 to a SHA-512 digest.
    static const QRegularExpression hexPairs(QStringLiteral("^[0-9A-F]{2}(:[0-9A-F]{2}){15,63}$"));
    for (const QJsonValue &entry : *fingerprints) {
        if (!entry.isObject())
            fail(what, QStringLiteral("a fingerprint must be an object"));
        // Case is settled before the checks, whose patterns know only lower-case names and
        // upper-case digits. "SHA-256" with "ab:cd:..." is therefore accepted, and later code can
        // compare exactly.
        DtlsFingerprint fp { requiredText(entry.toObject(), QStringLiteral("algorithm"), what).toLower(),
            requiredText(entry.toObject(), QStringLiteral("value"), what).toUpper() };
        checkMatches(fp.algorithm, algorithm, what, QStringLiteral("algorithm"));
        checkMatches(fp.value, hexPairs, what, QStringLiteral("value"));
        // 32 pairs of two digits with 31 colons between them are 95 characters. For the other
        // algorithms only the general range above is checked, not the length that belongs to the
        // name.
        if (fp.algorithm == QStringLiteral("sha-256") && fp.value.size() != 32 * 3 - 1)
            fail(what, QStringLiteral("a sha-256 fingerprint has 32 bytes"));
        p.fingerprints.append(fp);
    }
    return p;
}

QJsonObject DtlsParameters::toJson() const
{
    QJsonArray list;
    for (const DtlsFingerprint &fp : fingerprints)
        list.append(
            QJsonObject { { QStringLiteral("algorithm"), fp.algorithm }, { QStringLiteral("value"), fp.value } });
    return { { QStringLiteral("role"), toWire(role) }, { QStringLiteral("fingerprints"), list } };
}

std::optional<DtlsFingerprint> DtlsParameters::sha256() const
{
    // The first one wins if the server lists several. A list without any is valid, so callers have
    // to handle the empty result.
    for (const DtlsFingerprint &fp : fingerprints) {
        if (fp.algorithm == QStringLiteral("sha-256"))
            return fp;
    }
    return std::nullopt;
}

IceParameters IceParameters::fromJson(const QJsonObject &json)
{
    const QString what = QStringLiteral("iceParameters");
    IceParameters p;
    p.usernameFragment = requiredText(json, QStringLiteral("usernameFragment"), what);
    p.password = requiredText(json, QStringLiteral("password"), what);
    // The minimum lengths, 4 for the fragment and 22 for the password, are those ICE itself
    // demands.
    checkMatches(p.usernameFragment, iceChars(4, 256), what, QStringLiteral("usernameFragment"));
    checkMatches(p.password, iceChars(22, 256), what, QStringLiteral("password"));
    const QJsonValue lite = json.value(QStringLiteral("iceLite"));
    // Missing and null both mean false. Any other type is refused, so a text such as "true" does
    // not silently count as false.
    if (!lite.isUndefined() && !lite.isNull() && !lite.isBool())
        fail(what, QStringLiteral("\"iceLite\" must be a flag"));
    p.iceLite = lite.toBool(false);
    return p;
}

IceCandidate IceCandidate::fromJson(const QJsonObject &json)
{
    const QString what = QStringLiteral("iceCandidate");
    IceCandidate c;
    c.foundation = requiredText(json, QStringLiteral("foundation"), what);
    checkMatches(c.foundation, iceChars(1, 32), what, QStringLiteral("foundation"));
    // The upper limit is the largest quint32, so the cast loses nothing; the same holds for the
    // port below with quint16.
    c.priority = quint32(requiredWhole(json, QStringLiteral("priority"), 1, 0xFFFFFFFFLL, what));
    const QString ip = requiredText(json, QStringLiteral("ip"), what);
    QHostAddress address;
    // setAddress() also takes an IPv6 address with a scope such as fe80::1%eth0. That names an
    // interface of one machine only, and its "%" would upset the chained arg() calls that write
    // the candidate line.
    if (!address.setAddress(ip) || ip.contains(QLatin1Char('%')))
        fail(what, QStringLiteral("\"ip\" must be an IP address"));
    // Stores Qt's own spelling of the parsed address instead of the received text, so
    // 2001:DB8:0:0:0:0:0:1 becomes 2001:db8::1.
    c.ip = address.toString();
    c.port = quint16(requiredWhole(json, QStringLiteral("port"), 1, 65535, what));
    c.protocol = requiredText(json, QStringLiteral("protocol"), what).toLower();
    // TCP candidates are valid here and stay in the list; the code that writes session
    // descriptions leaves them out.
    if (c.protocol != QStringLiteral("udp") && c.protocol != QStringLiteral("tcp"))
        fail(what, QStringLiteral("\"protocol\" must be udp or tcp"));
    c.type = requiredText(json, QStringLiteral("type"), what).toLower();
    static const QStringList types { QStringLiteral("host"), QStringLiteral("srflx"), QStringLiteral("prflx"),
        QStringLiteral("relay") };
    if (!types.contains(c.type))
        fail(what, QStringLiteral("unknown candidate type"));
    return c;
}

QList<IceCandidate> IceCandidate::listFromJson(const QJsonArray &json)
{
    QList<IceCandidate> list;
    // One bad candidate fails the whole list. An empty list is accepted.
    for (const QJsonValue &entry : json) {
        if (!entry.isObject())
            fail(QStringLiteral("iceCandidates"), QStringLiteral("a candidate must be an object"));
        list.append(fromJson(entry.toObject()));
    }
    return list;
}

RtpCodecCapability RtpCodecCapability::fromJson(const QJsonObject &json)
{
    const QString what = QStringLiteral("rtpCapabilities codec");
    RtpCodecCapability c;
    c.mimeType = mimeTypeFromJson(json, what);
    c.kind = json::stringOrNone(json, QStringLiteral("kind")).value_or(c.mimeType.section(QLatin1Char('/'), 0, 0));
    // Can only fail when the server sent a kind of its own, for example "video" with "audio/opus";
    // a derived kind is equal by construction.
    if (c.kind != c.mimeType.section(QLatin1Char('/'), 0, 0))
        fail(what, QStringLiteral("\"kind\" does not match the mime type"));
    // An RTP payload type has seven bits, hence 127. Zero is a valid type, so absence is kept as
    // an empty optional and not as 0.
    const std::optional<qint64> pt = optionalWhole(json, QStringLiteral("preferredPayloadType"), 0, 127, what);
    if (pt)
        c.preferredPayloadType = int(*pt);
    readCodecCommon(c, json, what);
    return c;
}

QJsonObject RtpCodecCapability::toJson() const
{
    QJsonObject json = codecCommonJson(*this);
    json.insert(QStringLiteral("kind"), kind);
    if (preferredPayloadType)
        json.insert(QStringLiteral("preferredPayloadType"), *preferredPayloadType);
    return json;
}

RtpCapabilities RtpCapabilities::fromJson(const QJsonObject &json)
{
    RtpCapabilities caps;
    const std::optional<QJsonArray> codecs = json::arrayIfAny(json, QStringLiteral("codecs"));
    // The list must be there but may be empty; SfuDevice::load() is what refuses a router without
    // a usable codec.
    if (!codecs)
        fail(QStringLiteral("rtpCapabilities"), QStringLiteral("\"codecs\" must be a list"));
    for (const QJsonValue &entry : *codecs) {
        if (!entry.isObject())
            fail(QStringLiteral("rtpCapabilities"), QStringLiteral("a codec must be an object"));
        caps.codecs.append(RtpCodecCapability::fromJson(entry.toObject()));
    }
    // The entries are carried along without a look inside, so they have not been checked as the
    // codecs have. Without a list the result is an empty one.
    caps.headerExtensions = json::arrayIfAny(json, QStringLiteral("headerExtensions")).value_or(QJsonArray());
    return caps;
}

QJsonObject RtpCapabilities::toJson() const
{
    QJsonArray list;
    for (const RtpCodecCapability &codec : codecs)
        list.append(codec.toJson());
    return { { QStringLiteral("codecs"), list }, { QStringLiteral("headerExtensions"), headerExtensions } };
}

RtpCodecParameters RtpCodecParameters::fromJson(const QJsonObject &json)
{
    const QString what = QStringLiteral("rtpParameters codec");
    RtpCodecParameters c;
    c.mimeType = mimeTypeFromJson(json, what);
    // Required here, unlike the preferred type of a capability, since these parameters describe a
    // stream that is really sent.
    c.payloadType = int(requiredWhole(json, QStringLiteral("payloadType"), 0, 127, what));
    readCodecCommon(c, json, what);
    return c;
}

QJsonObject RtpCodecParameters::toJson() const
{
    QJsonObject json = codecCommonJson(*this);
    json.insert(QStringLiteral("payloadType"), payloadType);
    return json;
}

QString RtpCodecParameters::kind() const
{
    return mimeType.section(QLatin1Char('/'), 0, 0);
}

QString RtpCodecParameters::codecName() const
{
    return mimeType.section(QLatin1Char('/'), 1);
}

RtpParameters RtpParameters::fromJson(const QJsonObject &json)
{
    const QString what = QStringLiteral("rtpParameters");
    RtpParameters p;
    p.mid = json::stringOrNone(json, QStringLiteral("mid")).value_or(QString());
    // An empty mid means none and skips the check, which would refuse it for its length; toJson()
    // then leaves the key out.
    if (!p.mid.isEmpty())
        checkMatches(p.mid, sdpToken(), what, QStringLiteral("mid"));
    const std::optional<QJsonArray> codecs = json::arrayIfAny(json, QStringLiteral("codecs"));
    if (!codecs || codecs->isEmpty())
        fail(what, QStringLiteral("\"codecs\" must be a non-empty list"));
    for (const QJsonValue &entry : *codecs) {
        if (!entry.isObject())
            fail(what, QStringLiteral("a codec must be an object"));
        p.codecs.append(RtpCodecParameters::fromJson(entry.toObject()));
    }
    p.headerExtensions = json::arrayIfAny(json, QStringLiteral("headerExtensions")).value_or(QJsonArray());
    // A missing list is accepted and leaves encodings empty; addConsumer() refuses that later.
    // value_or() returns the array by value, so the loop itself keeps it alive.
    for (const QJsonValue &entry : json::arrayIfAny(json, QStringLiteral("encodings")).value_or(QJsonArray())) {
        if (!entry.isObject())
            fail(what, QStringLiteral("an encoding must be an object"));
        // Every encoding needs its SSRC, and 0 is refused, which keeps it free as the struct's
        // unset default.
        p.encodings.append(
            RtpEncoding { quint32(requiredWhole(entry.toObject(), QStringLiteral("ssrc"), 1, 0xFFFFFFFFLL, what)) });
    }
    // Without an "rtcp" object the reads below work on an empty one, giving no cname and
    // reducedSize true.
    const QJsonObject rtcp = json::objectIfAny(json, QStringLiteral("rtcp")).value_or(QJsonObject());
    p.rtcp.cname = json::stringOrNone(rtcp, QStringLiteral("cname")).value_or(QString());
    // webrtcbin's own names hold an "@"; any visible character but a blank will do.
    static const QRegularExpression cname(QStringLiteral("^[\\x21-\\x7e]{1,255}$"));
    if (!p.rtcp.cname.isEmpty())
        checkMatches(p.rtcp.cname, cname, what, QStringLiteral("cname"));
    const QJsonValue reduced = rtcp.value(QStringLiteral("reducedSize"));
    // Anything but a flag, including a missing key, counts as true, the struct's own default.
    p.rtcp.reducedSize = reduced.isBool() ? reduced.toBool() : true;
    return p;
}

QJsonObject RtpParameters::toJson() const
{
    QJsonArray codecList;
    for (const RtpCodecParameters &codec : codecs)
        codecList.append(codec.toJson());
    QJsonArray encodingList;
    // The SSRC goes out as a double, which holds every 32-bit value exactly; as an int, 4294967295
    // would turn into -1.
    for (const RtpEncoding &encoding : encodings)
        encodingList.append(QJsonObject { { QStringLiteral("ssrc"), double(encoding.ssrc) } });
    QJsonObject json { { QStringLiteral("codecs"), codecList },
        { QStringLiteral("headerExtensions"), headerExtensions }, { QStringLiteral("encodings"), encodingList },
        { QStringLiteral("rtcp"),
            QJsonObject {
                { QStringLiteral("cname"), rtcp.cname }, { QStringLiteral("reducedSize"), rtcp.reducedSize } } } };
    if (!mid.isEmpty())
        json.insert(QStringLiteral("mid"), mid);
    return json;
}

QJsonObject sfuObjectFromText(const QString &text, const QString &what)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The second test is needed because a list such as "[]" parses without an error, and object()
    // would then quietly return an empty object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        fail(what, QStringLiteral("not a JSON object"));
    return doc.object();
}

QJsonArray sfuArrayFromText(const QString &text, const QString &what)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The mirror case: for "{}" array() would return an empty list that looks like a valid reply.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        fail(what, QStringLiteral("not a JSON list"));
    return doc.array();
}
