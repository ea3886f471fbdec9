#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// An invite link of a space, as the server's invite-link events carry it.
class SpaceInviteLink
{
public:
    struct Fields
    {
        QString linkId {};
        QString spaceId {};
        QString createdBy {};
        std::optional<QDateTime> createdAt {};
        std::optional<QDateTime> expiresAt {};
        bool revoked = false;
        bool disabled = false;
        QString label {};
        QStringList tagIds {};
        bool requireApproval = false;
        std::optional<qint64> maxUses {};
        qint64 usesCount = 0;
        std::optional<QDateTime> lastUsedAt {};
        QString url {};
        QString shortUrl {};
        bool isDefault = false;
        QString status = QStringLiteral("active");
        bool active = true;
    };

    SpaceInviteLink() = default;
    explicit SpaceInviteLink(Fields fields);

    // Lenient like Space::fromJson; the id is read from "id", else "link_id".
    static SpaceInviteLink fromJson(const QJsonObject &json);

    const Fields &fields() const { return _f; }
    const QString &linkId() const { return _f.linkId; }
    const QString &spaceId() const { return _f.spaceId; }
    const QString &status() const { return _f.status; }
    bool isDefault() const { return _f.isDefault; }
    // The status alone decides whether a link is live; the flags are only carried.
    bool isActive() const { return _f.status == QLatin1String("active"); }

    QString toString() const;

private:
    Fields _f;
};

// The reply of "space.invite_link.generate": the link and its address.
struct GenerateSpaceInviteLinkResult
{
    SpaceInviteLink link;
    QString url;

    // Top-level "url" and "short_url" that are not empty replace the link's own.
    static GenerateSpaceInviteLinkResult fromJson(const QJsonObject &payload);
};
