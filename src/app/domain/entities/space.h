#pragma once

#include "domain/entities/user.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Upload limits of a space; every number may be absent.
class SpaceLimits
{
public:
    struct Fields
    {
        std::optional<qint64> avatarMaxSize {};
        std::optional<qint64> chatFileMaxSize {};
        std::optional<qint64> chatAttachmentMaxCount {};
        QStringList allowedMimeTypes {};
    };

    SpaceLimits() = default;
    explicit SpaceLimits(Fields fields);

    // Throws json::TypeError for a value of the wrong JSON type.
    static SpaceLimits fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const std::optional<qint64> &avatarMaxSize() const { return _f.avatarMaxSize; }
    const std::optional<qint64> &chatFileMaxSize() const { return _f.chatFileMaxSize; }
    const std::optional<qint64> &chatAttachmentMaxCount() const { return _f.chatAttachmentMaxCount; }
    const QStringList &allowedMimeTypes() const { return _f.allowedMimeTypes; }

    QString toString() const;
    bool operator==(const SpaceLimits &other) const;

private:
    Fields _f;
};

// A space of the signed-in user. Two spaces are equal when their ids are.
class Space
{
public:
    struct Fields
    {
        QString spaceId {};
        QString name = QStringLiteral("Unnamed Space");
        QString slug {};
        QString description {};
        QString ownerId {};
        QDateTime createdAt {};
        QString spaceType = QStringLiteral("private");
        QString avatarUrl {};
        AvatarUrls avatarUrls {};
        std::optional<SpaceLimits> limits {};
        bool allowInviteLinks = true;
    };

    Space() = default;
    explicit Space(Fields fields);

    // Lenient: absent keys and nulls take the defaults; a value of the wrong
    // JSON type throws json::TypeError.
    static Space fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &spaceId() const { return _f.spaceId; }
    const QString &name() const { return _f.name; }
    const QString &slug() const { return _f.slug; }
    const QString &description() const { return _f.description; }
    const QString &ownerId() const { return _f.ownerId; }
    const QDateTime &createdAt() const { return _f.createdAt; }
    const QString &spaceType() const { return _f.spaceType; }
    const QString &avatarUrl() const { return _f.avatarUrl; }
    const AvatarUrls &avatarUrls() const { return _f.avatarUrls; }
    const std::optional<SpaceLimits> &limits() const { return _f.limits; }
    bool allowInviteLinks() const { return _f.allowInviteLinks; }

    struct Changes
    {
        std::optional<bool> allowInviteLinks {};
        std::optional<QString> avatarUrl {};
        std::optional<AvatarUrls> avatarUrls {};
    };
    // A copy in which only the given fields change.
    Space copyWith(const Changes &changes) const;

    // Same visible fields (createdAt and limits are not compared).
    bool isSameSnapshot(const Space &other) const;
    bool hasAvatar() const;

    QString toString() const;

    bool operator==(const Space &other) const { return _f.spaceId == other._f.spaceId; }

private:
    Fields _f;
};

inline size_t qHash(const Space &space, size_t seed = 0)
{
    return qHash(space.spaceId(), seed);
}

template <> struct std::hash<Space>
{
    size_t operator()(const Space &space) const noexcept { return qHash(space.spaceId()); }
};

// "[a, b]" - the list form used in diagnostics.
QString spaceListText(const QStringList &items);
