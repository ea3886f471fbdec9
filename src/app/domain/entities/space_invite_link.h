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
        QString status {};
        bool active = true;
    };

    SpaceInviteLink() = default;
    explicit SpaceInviteLink(Fields fields);

    // Lenient like Space::fromJson; the id is read from "id", else "link_id".
    static SpaceInviteLink fromJson(const QJsonObject &json);

    const Fields &fields() const { return _f; }
    const QString &linkId() const { return _f.linkId; }
    const QString &spaceId() const { return _f.spaceId; }

    QString toString() const;

private:
    Fields _f;
};
