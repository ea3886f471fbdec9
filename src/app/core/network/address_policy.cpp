/*
 * Judges a URL from its text alone, scheme first and then host, without contacting anything.
 */
#include "core/network/address_policy.h"

#include <QHostAddress>
#include <QUrl>

bool isHttpsOrLoopback(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    // QHostAddress parses literal addresses only, so a host name other than localhost gives a null
    // address and is refused without a lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
