#pragma once

#include <QString>
#include <QUrl>

// Addresses read strictly; the scheme comes back in lower case, so "HTTPS://"
// counts as "https".
namespace integration_url {

inline QUrl parse(const QString &text)
{
    return QUrl(text, QUrl::StrictMode);
}

} // namespace integration_url
