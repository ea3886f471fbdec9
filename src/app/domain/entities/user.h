#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

// The same avatar in three sizes.
class AvatarUrls
{
public:
    AvatarUrls() = default;
    AvatarUrls(QString large, QString medium, QString small);

    // Missing keys read as empty texts; a value of the wrong type throws PlainException.
    static AvatarUrls fromJson(const QJsonObject &json);

    const QString &large() const { return _large; }
    const QString &medium() const { return _medium; }
    const QString &small() const { return _small; }

    // Address for a diameter in logical pixels; falls back to `large`.
    QString forSize(double diameter) const;

    bool operator==(const AvatarUrls &other) const = default;

private:
    QString _large;
    QString _medium;
    QString _small;
};

// One user account. Two records are the same user when their ids are equal.
class User
{
public:
    User() = default;
    User(QString userId, QString username, QString email, bool emailVerified,
         std::optional<QString> firstName = std::nullopt, std::optional<QString> lastName = std::nullopt,
         std::optional<QString> timeZone = std::nullopt, std::optional<QString> avatarUrl = std::nullopt,
         std::optional<AvatarUrls> avatarUrls = std::nullopt, bool isDeleted = false);

    // Reads exactly the record's keys; JSON null counts as absent; a value of
    // another type throws PlainException.
    static User fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &userId() const { return _userId; }
    const QString &username() const { return _username; }
    const QString &email() const { return _email; }
    bool emailVerified() const { return _emailVerified; }
    const std::optional<QString> &firstName() const { return _firstName; }
    const std::optional<QString> &lastName() const { return _lastName; }
    const std::optional<QString> &timezone() const { return _timezone; }
    const std::optional<QString> &avatarUrl() const { return _avatarUrl; }
    const std::optional<AvatarUrls> &avatarUrls() const { return _avatarUrls; }
    bool isDeleted() const { return _isDeleted; }

    // First and last name (each only when non-empty) joined by a blank, else the username.
    QString displayName() const;

    // Outer optional: "given". For the optional fields an inner none clears the value.
    struct Changes
    {
        std::optional<QString> email;
        std::optional<bool> emailVerified;
        std::optional<std::optional<QString>> firstName;
        std::optional<std::optional<QString>> lastName;
        std::optional<std::optional<QString>> timezone;
        std::optional<std::optional<QString>> avatarUrl;
        std::optional<std::optional<AvatarUrls>> avatarUrls;
    };
    User copyWith(const Changes &changes) const;

    // Every field equal, unlike operator== which compares ids only.
    bool sameFields(const User &other) const;

    QString toString() const;

    bool operator==(const User &other) const { return _userId == other._userId; }

private:
    QString _userId;
    QString _username = QStringLiteral("Unknown");
    QString _email;
    bool _emailVerified = false;
    std::optional<QString> _firstName;
    std::optional<QString> _lastName;
    std::optional<QString> _timezone;
    std::optional<QString> _avatarUrl;
    std::optional<AvatarUrls> _avatarUrls;
    bool _isDeleted = false;
};

inline size_t qHash(const User &user, size_t seed = 0)
{
    return qHash(user.userId(), seed);
}

template<>
struct std::hash<User>
{
    size_t operator()(const User &user) const noexcept { return qHash(user.userId()); }
};
