/*
 * Formats a push endpoint for the log, cutting a token longer than 10 characters to its first 10
 * plus dots.
 */
#include "domain/services/push_token_service.h"

QString PushTokenInfo::logForm() const
{
    const QString shown = token.size() > 10 ? token.left(10) + QStringLiteral("...") : token;
    return QStringLiteral("PushTokenInfo(platform: %1, transport: %2, token: %3)").arg(platform, transport, shown);
}

#include "moc_push_token_service.cpp"
