#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A request to join a space through an invite link that needs approval.
// Lenient like the other space records; a value of the wrong JSON type throws.
struct SpaceJoinRequest
{
    QString id {}; // "id", else "request_id"
    QString spaceId {};
    QString linkId {};
    QString userId {};
    QString displayName {}; // "display_name", else "displayName"
    QString status = QStringLiteral("pending");
    std::optional<QDateTime> createdAt {};
    QString reviewedBy {};
    std::optional<QDateTime> reviewedAt {};
    std::optional<QString> rejectReason {};
    QStringList defaultTagIds {};
    QStringList appliedTagIds {};
    std::optional<QDateTime> expiresAt {};

    static SpaceJoinRequest fromJson(const QJsonObject &json);

    bool isPending() const { return status == QLatin1String("pending"); }
    // The trimmed name, or "Пользователь" without one.
    QString displayLabel() const;
};

// One page of "space.join_request.list"; an empty cursor means no further page.
struct SpaceJoinRequestsPage
{
    QList<SpaceJoinRequest> requests {};
    QString nextCursor {};
};

struct BulkApproveSkippedRequest
{
    QString requestId {};
    QString reason {};
};

// "space.join_request.bulk_approve".
struct BulkApproveJoinRequestsResult
{
    QStringList approvedIds {};
    QList<BulkApproveSkippedRequest> skipped {};

    static BulkApproveJoinRequestsResult fromJson(const QJsonObject &json);
};
