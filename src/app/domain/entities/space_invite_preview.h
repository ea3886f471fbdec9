#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The target space as an invite's public preview shows it.
struct SpaceInvitePreviewSpace
{
    QString id {}; // "id", else "space_id"
    QString name = QStringLiteral("Пространство");
    QString description {};
    QString avatarUrl {};
    // Clamped to 0..2^31-1; a fractional count is truncated.
    int memberCount = 0;

    static SpaceInvitePreviewSpace fromJson(const QJsonObject &json);
};

// What anyone may learn about an invite token before signing in. Never
// throws: a value of the wrong type reads as absent.
struct SpaceInvitePreview
{
    QString status = QStringLiteral("not_found");
    bool requireApproval = false;
    std::optional<SpaceInvitePreviewSpace> space {};

    static SpaceInvitePreview fromJson(const QJsonObject &json);
    static SpaceInvitePreview notFound() { return {}; }

    bool isActive() const { return status == QLatin1String("active"); }
    // The space's id, or an empty text without a space.
    QString spaceId() const { return space ? space->id : QString(); }
};

// The reply of a join and of a join request.
struct SpaceInviteJoinResult
{
    QString status {}; // "JOINED", "ALREADY_MEMBER" or "PENDING"
    QString spaceId {};
    QString requestId {};
    QStringList assignedTagIds {};

    static SpaceInviteJoinResult fromJson(const QJsonObject &json);

    bool isJoined() const { return status == QLatin1String("JOINED") || status == QLatin1String("ALREADY_MEMBER"); }
    bool isPending() const { return status == QLatin1String("PENDING"); }
};

// The steps of the joiner's invite flow.
enum class SpaceInviteJoinState {
    idle,
    loadingPreview,
    authRequired,
    emailVerificationRequired,
    previewReady,
    redeeming,
    pendingApproval,
    joined,
    rejected,
    invalidLink,
    error,
};

// "SpaceInviteJoinState.previewReady".
QString textForm(SpaceInviteJoinState state);
