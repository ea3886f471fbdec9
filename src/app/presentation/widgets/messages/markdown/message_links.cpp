/*
 * Decides by scheme whether an address from a message may be opened, and passes it to the desktop
 * only after that check; both steps trim and parse it alike, so what was checked is what opens.
 */
#include "presentation/widgets/messages/markdown/message_links.h"

#include <QDesktopServices>
#include <QUrl>

bool isOpenableMessageLink(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void openMessageLink(const QString &address)
{
    if (!isOpenableMessageLink(address))
        return;
    // A refusal by the system is not the user's concern here.
    QDesktopServices::openUrl(QUrl(address.trimmed(), QUrl::TolerantMode));
}
