/*
 * Splits SDP text into session attributes and media sections and answers lookups by exact name.
 * parse makes one pass: an "m=" line opens a section, and an "a=" line joins the latest section,
 * or the session if none is open yet.
 */
#include "media/sfu/sdp_text.h"

namespace {

SdpAttribute sdpAttributeFrom(const QString &line)
{
    const QString body = line.mid(2);
    const qsizetype colon = body.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return { body, QString() };
    // Splits at the first colon, so the value may hold more: "a=extmap:3 urn:x" gives "extmap" and
    // "3 urn:x".
    return { body.left(colon), body.mid(colon + 1) };
}

// The first match wins. An empty value means a flag is present, nullopt that it is absent; has()
// relies on the difference.
std::optional<QString> findSdpAttribute(const QList<SdpAttribute> &list, const QString &name)
{
    for (const SdpAttribute &a : list) {
        if (a.name == name)
            return a.value;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> SdpMedia::attribute(const QString &name) const
{
    return findSdpAttribute(attributes, name);
}

QStringList SdpMedia::values(const QString &name) const
{
    QStringList values;
    for (const SdpAttribute &a : attributes)
        if (a.name == name)
            values.append(a.value);
    return values;
}

QString SdpMedia::direction() const
{
    for (const SdpAttribute &a : attributes) {
        if (a.name == QStringLiteral("sendrecv") || a.name == QStringLiteral("sendonly")
            || a.name == QStringLiteral("recvonly") || a.name == QStringLiteral("inactive"))
            return a.name;
    }
    return QStringLiteral("sendrecv");
}

std::optional<QString> SdpSession::attribute(const QString &name) const
{
    return findSdpAttribute(attributes, name);
}

SdpSession SdpSession::parse(const QString &text)
{
    SdpSession session;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Also skips the empty piece that split leaves after a final line end.
        if (line.size() < 2 || line.at(1) != QLatin1Char('='))
            continue;
        if (line.startsWith(QStringLiteral("m="))) {
            const QStringList parts = line.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            SdpMedia media;
            // "m=audio 9 RTP/AVP 0 8" gives kind "audio", port 9 and formats "0" and "8". Missing
            // fields become empty or 0, so a short line still opens a section and later attributes
            // do not land in the previous one.
            media.kind = parts.value(0);
            media.port = parts.value(1).toInt();
            media.protocol = parts.value(2);
            media.formats = parts.mid(3);
            session.media.append(media);
        } else if (line.startsWith(QStringLiteral("a="))) {
            if (session.media.isEmpty())
                session.attributes.append(sdpAttributeFrom(line));
            else
                session.media.last().attributes.append(sdpAttributeFrom(line));
        }
    }
    return session;
}
