#pragma once

#include <QString>

// The other person of a one-to-one chat.
struct DirectChatCompanion
{
    QString id; // user id
    QString displayName;
    QString avatarUrl;

    bool operator==(const DirectChatCompanion &other) const = default;
};

// A one-to-one chat in a space. One not yet created on the server has the id
// "pending:" followed by the companion's user id.
struct DirectChat
{
    QString id;
    QString spaceId;
    DirectChatCompanion companion;

    static QString pendingIdFor(const QString &userId) { return QStringLiteral("pending:") + userId; }
    bool isPending() const { return id.startsWith(QLatin1String("pending:")); }

    bool operator==(const DirectChat &other) const = default;
};
