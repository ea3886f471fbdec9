/*
 * Stands in for the SFU in webrtcbin's offer/answer exchange by writing the server's side as SDP
 * text. For sending, writeSendAnswer() answers webrtcbin's offer and sendRtpParameters() draws
 * from the same offer what the server must be told; both pick the codec with firstKnownCodec(), so
 * they agree. For receiving, ReceiveOfferWriter keeps one slot per consumer and offer() writes
 * them all, reusing the text of unchanged ones. Slots are never removed, because an m-line keeps
 * its place for the whole session.
 */
#include "media/sfu/sfu_sdp.h"

#include <QHostAddress>

namespace {

const QString sdpCrlf = QStringLiteral("\r\n");

QString jsonValueText(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers are printed as integers, because QString::number(double) keeps six digits:
        // 1000000 would come out as 1e+06.
        return number == double(qint64(number)) ? QString::number(qint64(number)) : QString::number(number);
    }
    return value.toString();
}

QString fmtpText(const QJsonObject &parameters)
{
    QStringList pairs;
    // QJsonObject iterates in key order, so equal parameters always give equal text.
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        pairs.append(it.key() + QLatin1Char('=') + jsonValueText(it.value()));
    return pairs.join(QLatin1Char(';'));
}

// "a=fmtp:<pt> k=v;k=v" of one payload type, whole numbers as numbers.
QJsonObject offeredFmtp(const SdpMedia &media, const QString &pt)
{
    QJsonObject parameters;
    for (const QString &value : media.values(QStringLiteral("fmtp"))) {
        // The whole first field is compared, so a line for 101 is not taken for payload type 10.
        if (value.section(QLatin1Char(' '), 0, 0) != pt)
            continue;
        for (const QString &pair : value.section(QLatin1Char(' '), 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString key = pair.section(QLatin1Char('='), 0, 0).trimmed();
            // Takes everything after the first "=", so the "=" padding at the end of a base64
            // value survives.
            const QString text = pair.section(QLatin1Char('='), 1).trimmed();
            bool whole = false;
            const qint64 number = text.toLongLong(&whole);
            // packetization-mode=1 becomes the number 1, while profile-level-id=42e01f fails
            // toLongLong() and stays a text. A key that occurs twice keeps its last value.
            parameters.insert(key, whole ? QJsonValue(double(number)) : QJsonValue(text));
        }
    }
    return parameters;
}

QList<RtcpFeedback> offeredFeedback(const SdpMedia &media, const QString &pt)
{
    QList<RtcpFeedback> list;
    for (const QString &value : media.values(QStringLiteral("rtcp-fb"))) {
        const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // "96 nack pli" gives { nack, pli }. For "96 nack" value(2) is out of range and gives an
        // empty text, the form in which the device's list holds it.
        if (parts.value(0) == pt && parts.size() >= 2)
            list.append({ parts.at(1), parts.value(2) });
    }
    return list;
}

// An offered payload type and the device codec it stands for. pt stays text because it is compared
// with SDP fields and written back into them. channels is what the offer's rtpmap says and can be
// empty while codec.channels is set.
struct OfferedCodec
{
    QString pt;
    MatchedCodec codec;
    std::optional<int> channels;
};

// The first offered payload type whose rtpmap names a codec of the device.
std::optional<OfferedCodec> firstKnownCodec(const SdpMedia &media, const SfuDevice &device)
{
    // The outer loop follows the m-line's order, so the offering side's preference wins over the
    // device's. Only kind, name and clock rate are compared, not H264's profile or mode.
    for (const QString &pt : media.formats) {
        for (const QString &rtpmap : media.values(QStringLiteral("rtpmap"))) {
            if (rtpmap.section(QLatin1Char(' '), 0, 0) != pt)
                continue;
            // "96 opus/48000/2" splits into opus, 48000 and 2; a video entry has just two parts
            // and leaves channels empty.
            const QStringList encoding = rtpmap.section(QLatin1Char(' '), 1).split(QLatin1Char('/'));
            for (const MatchedCodec &codec : device.codecs()) {
                if (codec.kind == media.kind
                    && codec.mimeType.section(QLatin1Char('/'), 1).compare(encoding.value(0), Qt::CaseInsensitive) == 0
                    && codec.clockRate == encoding.value(1).toInt()) {
                    std::optional<int> channels;
                    if (encoding.size() > 2)
                        channels = encoding.at(2).toInt();
                    return OfferedCodec { pt, codec, channels };
                }
            }
        }
    }
    return std::nullopt;
}

QString connectionLine(const SfuTransportParameters &server)
{
    // The first UDP candidate supplies the address; with none the line falls back to the zero
    // address.
    for (const IceCandidate &c : server.candidates) {
        if (c.protocol == QStringLiteral("udp"))
            return QStringLiteral("c=IN %1 %2")
                .arg(QHostAddress(c.ip).protocol() == QAbstractSocket::IPv6Protocol ? "IP6" : "IP4", c.ip);
    }
    return QStringLiteral("c=IN IP4 0.0.0.0");
}

// The server's transport in one m-line: ICE credentials, fingerprints, role,
// and its UDP candidates (ours are never TCP). webrtcbin 1.22 wants the
// credentials and fingerprints even in a switched-off m-line.
QStringList credentialLines(const SfuTransportParameters &server, const QString &setup)
{
    QStringList lines { QStringLiteral("a=ice-ufrag:") + server.ice.usernameFragment,
        QStringLiteral("a=ice-pwd:") + server.ice.password };
    for (const DtlsFingerprint &fp : server.dtls.fingerprints)
        lines.append(QStringLiteral("a=fingerprint:%1 %2").arg(fp.algorithm, fp.value));
    lines.append(QStringLiteral("a=setup:") + setup);
    return lines;
}

QStringList transportLines(const SfuTransportParameters &server, const QString &setup)
{
    QStringList lines = credentialLines(server, setup);
    for (const IceCandidate &c : server.candidates) {
        if (c.protocol != QStringLiteral("udp"))
            continue;
        // Each arg() scans the text again with the earlier values already in it, so a "%" in one
        // would be taken for a placeholder. IceCandidate::fromJson() lets none through in
        // foundation, address or type. Component 1 is the only one, since RTP and RTCP share it
        // through a=rtcp-mux.
        lines.append(QStringLiteral("a=candidate:%1 1 udp %2 %3 %4 typ %5")
                         .arg(c.foundation)
                         .arg(c.priority)
                         .arg(c.ip)
                         .arg(c.port)
                         .arg(c.type));
    }
    // The list is complete when it is written, so the peer need not wait for further candidates.
    lines.append(QStringLiteral("a=end-of-candidates"));
    return lines;
}

QStringList codecLines(const QString &pt, const QString &mimeType, int clockRate, std::optional<int> channels,
    const QJsonObject &parameters, const QList<RtcpFeedback> &feedback)
{
    QString rtpmap = QStringLiteral("a=rtpmap:%1 %2/%3").arg(pt, mimeType.section(QLatin1Char('/'), 1)).arg(clockRate);
    // One channel is the SDP default and is left out: Opus ends in /48000/2, a mono codec in its
    // clock rate.
    if (channels && *channels > 1)
        rtpmap += QLatin1Char('/') + QString::number(*channels);
    QStringList lines { rtpmap };
    if (!parameters.isEmpty())
        lines.append(QStringLiteral("a=fmtp:%1 %2").arg(pt, fmtpText(parameters)));
    for (const RtcpFeedback &fb : feedback)
        lines.append(QStringLiteral("a=rtcp-fb:%1 %2")
                         .arg(pt, fb.parameter.isEmpty() ? fb.type : fb.type + QLatin1Char(' ') + fb.parameter));
    return lines;
}

QStringList sessionLines(
    const SfuTransportParameters &server, quint64 sessionId, int version, const QStringList &bundle)
{
    // The version is the part of the o= line that tells a newer description from an older one of
    // the same session id.
    QStringList lines { QStringLiteral("v=0"), QStringLiteral("o=- %1 %2 IN IP4 127.0.0.1").arg(sessionId).arg(version),
        QStringLiteral("s=-"), QStringLiteral("t=0 0") };
    if (server.ice.iceLite)
        lines.append(QStringLiteral("a=ice-lite"));
    // With nothing to bundle the line is left out, as a group without any mid would say nothing.
    if (!bundle.isEmpty())
        lines.append(QStringLiteral("a=group:BUNDLE ") + bundle.join(QLatin1Char(' ')));
    return lines;
}

} // namespace

SfuTransportParameters SfuTransportParameters::fromReply(
    const QString &id, const QString &iceParameters, const QString &iceCandidates, const QString &dtlsParameters)
{
    SfuTransportParameters p;
    p.id = id;
    // Each of the three texts is parsed and checked in turn, and the first bad one throws, so no
    // partly filled result is returned.
    p.ice = IceParameters::fromJson(sfuObjectFromText(iceParameters, QStringLiteral("iceParameters")));
    p.candidates = IceCandidate::listFromJson(sfuArrayFromText(iceCandidates, QStringLiteral("iceCandidates")));
    p.dtls = DtlsParameters::fromJson(sfuObjectFromText(dtlsParameters, QStringLiteral("dtlsParameters")));
    return p;
}

QString serverSetupAttribute(DtlsRole serverRole, bool inOffer)
{
    switch (serverRole) {
    case DtlsRole::client:
        // "active" is the side that opens the DTLS handshake, the client, and "passive" the one
        // that waits for it.
        return QStringLiteral("active");
    case DtlsRole::server:
        return QStringLiteral("passive");
    case DtlsRole::automatic:
        break;
    }
    // Only an offer may leave the choice open with "actpass"; an answer has to decide, and here it
    // makes the server the DTLS client.
    return inOffer ? QStringLiteral("actpass") : QStringLiteral("active");
}

DtlsRole localDtlsRole(DtlsRole serverRole, bool webrtcbinOffers)
{
    switch (serverRole) {
    case DtlsRole::client:
        return DtlsRole::server;
    case DtlsRole::server:
        return DtlsRole::client;
    case DtlsRole::automatic:
        break;
    }
    // The counterpart of serverSetupAttribute(). If webrtcbin offers, our written answer says
    // "active" for the server, so we are the DTLS server; if we write the offer, it says "actpass"
    // and we become the client. Change both together, or both ends may wait for each other.
    return webrtcbinOffers ? DtlsRole::server : DtlsRole::client;
}

QString writeSendAnswer(const SdpSession &offer, const SfuTransportParameters &server, const SfuDevice &device,
    quint64 sessionId, int version)
{
    QStringList bundle;
    QStringList media;
    const QString setup = serverSetupAttribute(server.dtls.role, false);
    // The answer needs one m-line per offered one, in the same order, because the two are matched
    // by position. An m-line that cannot be used is therefore answered with port 0 and not
    // skipped.
    for (const SdpMedia &m : offer.media) {
        const std::optional<OfferedCodec> codec = m.rejected() ? std::nullopt : firstKnownCodec(m, device);
        if (!codec) {
            // The offered formats are repeated since an m-line must list at least one. Its mid
            // stays out of the BUNDLE group.
            media << QStringLiteral("m=%1 0 %2 %3").arg(m.kind, m.protocol, m.formats.join(QLatin1Char(' ')))
                  << QStringLiteral("c=IN IP4 0.0.0.0") << QStringLiteral("a=mid:") + m.mid()
                  << QStringLiteral("a=inactive") << credentialLines(server, setup);
            continue;
        }
        bundle.append(m.mid());
        // Only the chosen payload type is listed, which leaves webrtcbin a single codec to send.
        media << QStringLiteral("m=%1 7 %2 %3").arg(m.kind, m.protocol, codec->pt) << connectionLine(server)
              << QStringLiteral("a=mid:") + m.mid()
              << (m.direction() == QStringLiteral("recvonly") || m.direction() == QStringLiteral("inactive")
                         ? QStringLiteral("a=inactive")
                         : QStringLiteral("a=recvonly"))
              << transportLines(server, setup) << QStringLiteral("a=rtcp-mux");
        if (m.has(QStringLiteral("rtcp-rsize")))
            media << QStringLiteral("a=rtcp-rsize");
        QList<RtcpFeedback> feedback;
        // What remains is feedback that the offer, our table and the router all name.
        for (const RtcpFeedback &fb : offeredFeedback(m, codec->pt)) {
            if (codec->codec.rtcpFeedback.contains(fb))
                feedback.append(fb);
        }
        // The router's parameters go out here, because an answer's fmtp line describes what the
        // receiving side accepts. They appear under the offer's payload type, which may differ
        // from the router's.
        media << codecLines(codec->pt, codec->codec.mimeType, codec->codec.clockRate, codec->channels,
            codec->codec.remoteParameters, feedback);
    }
    return (sessionLines(server, sessionId, version, bundle) + media).join(sdpCrlf) + sdpCrlf;
}

RtpParameters sendRtpParameters(const SdpMedia &offerMedia, const SfuDevice &device)
{
    // Has to be the same choice as in writeSendAnswer(), or the server would be told of another
    // codec than the one its answer selected.
    const std::optional<OfferedCodec> codec = firstKnownCodec(offerMedia, device);
    if (!codec)
        throw SfuFormatError(QStringLiteral("offer: no codec of the device in m-line ") + offerMedia.mid());
    RtpParameters p;
    p.mid = offerMedia.mid();
    RtpCodecParameters c;
    c.mimeType = codec->codec.mimeType;
    c.payloadType = codec->pt.toInt();
    c.clockRate = codec->codec.clockRate;
    // The channel count is the codec's as both sides listed it (Opus is
    // 48000/2 whatever the offer's rtpmap says); a router that matches codecs
    // by channels refuses any other.
    c.channels = codec->codec.kind == QStringLiteral("audio")
        ? std::optional<int>(codec->codec.channels.value_or(codec->channels.value_or(1)))
        : std::nullopt;
    // Our table fills what webrtcbin leaves out (H.264's profile); webrtcbin's
    // caps-only keys (ssrc-*) are not codec parameters.
    c.parameters = codec->codec.localParameters;
    const QJsonObject offered = offeredFmtp(offerMedia, codec->pt);
    // Offered values replace those of the table: useinbandfec=0 in the offer wins over our 1.
    for (auto it = offered.begin(); it != offered.end(); ++it) {
        if (!it.key().startsWith(QStringLiteral("ssrc-")))
            c.parameters.insert(it.key(), it.value());
    }
    for (const RtcpFeedback &fb : offeredFeedback(offerMedia, codec->pt)) {
        if (codec->codec.rtcpFeedback.contains(fb))
            c.rtcpFeedback.append(fb);
    }
    p.codecs.append(c);
    // Looks for the first line such as "1234 cname:abc", giving SSRC 1234 and cname abc; mid(6)
    // drops "cname:". Further SSRCs of the m-line are not reported, so there is at most one
    // encoding.
    for (const QString &line : offerMedia.values(QStringLiteral("ssrc"))) {
        const QString attribute = line.section(QLatin1Char(' '), 1);
        if (!attribute.startsWith(QStringLiteral("cname:")))
            continue;
        bool ok = false;
        const quint32 ssrc = line.section(QLatin1Char(' '), 0, 0).toUInt(&ok);
        // toUInt() fails for texts that are no number or exceed 32 bits; 0 would be refused by
        // RtpParameters::fromJson() below.
        if (!ok || ssrc == 0)
            continue;
        p.encodings.append(RtpEncoding { ssrc });
        p.rtcp.cname = attribute.mid(6);
        break;
    }
    if (p.encodings.isEmpty())
        throw SfuFormatError(QStringLiteral("offer: no SSRC in m-line ") + offerMedia.mid());
    p.rtcp.reducedSize = offerMedia.has(QStringLiteral("rtcp-rsize"));
    // Through the checks every other parameter set passes.
    return RtpParameters::fromJson(p.toJson());
}

// The tail is built from _server, since the argument has been moved from by then. Members are
// initialised in the order of their declaration, so _server must stay declared before _closedTail.
ReceiveOfferWriter::ReceiveOfferWriter(SfuTransportParameters server, quint64 sessionId)
    : _server(std::move(server))
    , _sessionId(sessionId)
    , _closedTail(credentialLines(_server, serverSetupAttribute(_server.dtls.role, true)).join(sdpCrlf) + sdpCrlf)
{
}

QString ReceiveOfferWriter::addConsumer(const QString &consumerId, const QString &kind, const RtpParameters &parameters)
{
    // Skips retransmission entries, which carry no media of their own; the first other codec is
    // the one offered.
    const auto codec
        = std::find_if(parameters.codecs.begin(), parameters.codecs.end(), [](const RtpCodecParameters &c) {
              return c.codecName().compare(QStringLiteral("rtx"), Qt::CaseInsensitive) != 0;
          });
    if (codec == parameters.codecs.end())
        throw SfuFormatError(QStringLiteral("rtpParameters: no media codec for consumer ") + consumerId);
    if (parameters.encodings.isEmpty())
        throw SfuFormatError(QStringLiteral("rtpParameters: no SSRC for consumer ") + consumerId);
    if (codec->kind() != kind)
        throw SfuFormatError(QStringLiteral("rtpParameters: codec kind differs for consumer ") + consumerId);
    // All checks lie above this point, so a refused consumer uses up neither a mid nor a slot.
    Slot slot;
    slot.consumerId = consumerId;
    slot.mid = QString::number(_nextMid++);
    slot.kind = kind;
    slot.codec = *codec;
    slot.ssrc = parameters.encodings.first().ssrc;
    // The a=ssrc line needs a cname, so a missing one is made from the mid, such as sfu-3, which
    // differs for every slot.
    slot.cname = parameters.rtcp.cname.isEmpty() ? QStringLiteral("sfu-") + slot.mid : parameters.rtcp.cname;
    slot.reducedSize = parameters.rtcp.reducedSize;
    _slots.append(slot);
    // Runs parallel to _slots, index for index. An empty text means that offer() has to render the
    // slot.
    _rendered.append(QString());
    return slot.mid;
}

bool ReceiveOfferWriter::closeConsumer(const QString &consumerId)
{
    for (int i = 0; i < _slots.size(); ++i) {
        Slot &slot = _slots[i];
        // Closed slots are passed over, so closing the same consumer a second time returns false,
        // unless another open slot has its id.
        if (slot.consumerId == consumerId && !slot.closed) {
            slot.closed = true;
            // Only the first m-line keeps its codec lines once switched off;
            // the others are kept for good, so what they no longer need goes.
            if (i > 0) {
                slot.codec.parameters = {};
                slot.codec.rtcpFeedback.clear();
                slot.cname.clear();
            }
            // Drops the stored text, so the next offer() shows the m-line switched off.
            _rendered[i].clear();
            return true;
        }
    }
    return false;
}

QString ReceiveOfferWriter::render(int index) const
{
    const Slot &slot = _slots.at(index);
    const QString setup = serverSetupAttribute(_server.dtls.role, true);
    const QString pt = QString::number(slot.codec.payloadType);
    QStringList media;
    // A switched-off m-line keeps only what webrtcbin 1.22 checks in every
    // m-line (mid, credentials, fingerprint, role); without codec lines it
    // does not build codec caps for a line it never uses. Its credential
    // lines, the same in all of them, are kept once (offer() adds them).
    if (slot.closed && index > 0) {
        // Port 0 switches the line off. The payload type stays because an m-line needs a format.
        media << QStringLiteral("m=%1 0 UDP/TLS/RTP/SAVPF %2").arg(slot.kind, pt) << QStringLiteral("c=IN IP4 0.0.0.0")
              << QStringLiteral("a=mid:") + slot.mid << QStringLiteral("a=inactive");
        return media.join(sdpCrlf) + sdpCrlf;
    }
    // The candidates go in the first m-line only: the others are bundled on
    // its transport, and webrtcbin would take them again for every m-line.
    media << QStringLiteral("m=%1 7 UDP/TLS/RTP/SAVPF %2").arg(slot.kind, pt) << connectionLine(_server)
          << QStringLiteral("a=mid:") + slot.mid
          << (slot.closed ? QStringLiteral("a=inactive") : QStringLiteral("a=sendonly"))
          << (index == 0 ? transportLines(_server, setup) : credentialLines(_server, setup))
          << QStringLiteral("a=rtcp-mux");
    if (slot.reducedSize)
        media << QStringLiteral("a=rtcp-rsize");
    media << codecLines(
        pt, slot.codec.mimeType, slot.codec.clockRate, slot.codec.channels, slot.codec.parameters, slot.codec.rtcpFeedback);
    // A closed first slot announces no stream any more, although its other lines remain.
    if (!slot.closed)
        media << QStringLiteral("a=ssrc:%1 cname:%2").arg(slot.ssrc).arg(slot.cname);
    return media.join(sdpCrlf) + sdpCrlf;
}

QString ReceiveOfferWriter::offer()
{
    QStringList bundle;
    qsizetype size = 0;
    for (int i = 0; i < _slots.size(); ++i) {
        // The first m-line stays in the group even when closed, because it carries the candidates
        // that the others rely on. With 0 and 1 closed out of three, the group is "0 2".
        if (!_slots.at(i).closed || i == 0)
            bundle.append(_slots.at(i).mid);
        // Only new or just closed slots are rendered; a finished text is never empty, so emptiness
        // is a reliable mark.
        if (_rendered.at(i).isEmpty())
            _rendered[i] = render(i);
        size += _rendered.at(i).size() + (closedTail(i) ? _closedTail.size() : 0);
    }
    // Every call raises the version, even when nothing changed, so call it only for an offer that
    // will be used. Without consumers the text is just the session lines.
    QString text = sessionLines(_server, _sessionId, _version++, bundle).join(sdpCrlf) + sdpCrlf;
    // The size was added up above so that the appends below need not reallocate.
    text.reserve(text.size() + size);
    for (int i = 0; i < _rendered.size(); ++i) {
        text += _rendered.at(i);
        // The slot's text ends in a line break and has no m= line after it, so the tail still
        // belongs to the same m-line.
        if (closedTail(i))
            text += _closedTail;
    }
    return text;
}

std::optional<QString> ReceiveOfferWriter::consumerForSsrc(quint32 ssrc) const
{
    for (const Slot &slot : _slots) {
        // A closed slot keeps its SSRC, so the second test is what lets a newer consumer with the
        // same SSRC be found.
        if (slot.ssrc == ssrc && !slot.closed)
            return slot.consumerId;
    }
    return std::nullopt;
}
