#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The invite a joiner is in the middle of, as kept in the secure store so the
// flow survives a restart.
struct StoredInvite
{
    QString token;
    QDateTime createdAt;
    QString stage = QStringLiteral("preview");
    QString requestId;
    QString spaceId;

    bool isPending() const { return stage == QLatin1String("pending") && !requestId.isEmpty(); }
};

namespace stored_invite {

// The stored text: a JSON object with "token", "created_at", "stage" and the
// optional "request_id" and "space_id".
QString encode(const StoredInvite &invite);

// The invite in `text`, or none when it is not such an object or lacks a
// token or a readable "created_at". An absent "stage" reads as "preview".
std::optional<StoredInvite> decode(const QString &text);

} // namespace stored_invite
