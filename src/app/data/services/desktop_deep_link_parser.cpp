#include "data/services/desktop_deep_link_parser.h"

#include <QUrl>

namespace DesktopDeepLinkParser {

std::optional<DesktopInviteDeepLink> parseInvite(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (url.scheme().toLower() != QLatin1String("quorvelin") || url.host().toLower() != QLatin1String("invite"))
        return std::nullopt;
    // Exactly one segment: "/token". A trailing "/" or a second segment is no link.
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString segment = path.mid(1);
    if (segment.isEmpty() || segment.contains(QLatin1Char('/')))
        return std::nullopt;
    // Decoded as a path segment, then once more as a URI component.
    const QByteArray once = QByteArray::fromPercentEncoding(segment.toUtf8());
    const QByteArray twice = QByteArray::fromPercentEncoding(once);
    const QString token = QString::fromUtf8(twice).trimmed();
    if (token.isEmpty() || token.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    return DesktopInviteDeepLink { token, trimmed };
}

} // namespace DesktopDeepLinkParser
