/*
 * Builds user accounts and their avatar addresses from JSON, writes accounts back, and derives
 * changed copies and display names. Absent and null keys are settled once, in the fromJson
 * functions: some fields get a default, while names, time zone and avatars stay unset optionals.
 * copyWith and sameFields rely on that difference between unset and empty.
 */
#include "domain/entities/user.h"

#include "core/json/json_read.h"
#include "core/utils/display_text.h"
#include "domain/entities/person_name.h"

AvatarUrls::AvatarUrls(QString large, QString medium, QString small)
    : _large(std::move(large))
    , _medium(std::move(medium))
    , _small(std::move(small))
{
}

AvatarUrls AvatarUrls::fromJson(const QJsonObject &json)
{
    using namespace json;
    return AvatarUrls(optionalString(json, QStringLiteral("large")).value_or(QString()),
                      optionalString(json, QStringLiteral("medium")).value_or(QString()),
                      optionalString(json, QStringLiteral("small")).value_or(QString()));
}

// Picks the smallest image that covers the diameter: 48 gives small, 49 to 128 medium, anything
// above large. A missing size falls back straight to large, so with no small image a diameter of
// 40 gets large even when medium exists. The result is empty when large is needed and empty too.
QString AvatarUrls::forSize(double diameter) const
{
    // A NaN fails both comparisons and falls through to the large image.
    if (diameter <= 48)
        return _small.isEmpty() ? _large : _small;
    if (diameter <= 128)
        return _medium.isEmpty() ? _large : _medium;
    return _large;
}

User::User(QString userId, QString username, QString email, bool emailVerified, std::optional<QString> firstName,
           std::optional<QString> lastName, std::optional<QString> timeZone, std::optional<QString> avatarUrl,
           std::optional<AvatarUrls> avatarUrls, bool isDeleted)
    : _userId(std::move(userId))
    , _username(std::move(username))
    , _email(std::move(email))
    , _emailVerified(emailVerified)
    , _firstName(std::move(firstName))
    , _lastName(std::move(lastName))
    , _timezone(std::move(timeZone))
    , _avatarUrl(std::move(avatarUrl))
    , _avatarUrls(std::move(avatarUrls))
    , _isDeleted(isDeleted)
{
}

User User::fromJson(const QJsonObject &json)
{
    using namespace json;
    std::optional<AvatarUrls> avatars;
    // Without the object the optional stays unset. An empty object still sets it, to an AvatarUrls
    // whose three addresses are empty.
    if (const auto object = optionalObject(json, QStringLiteral("avatar_urls")))
        avatars = AvatarUrls::fromJson(*object);
    // The defaults apply to absent or null keys only: a username sent as an empty text stays empty
    // and does not become "Unknown".
    return User(optionalString(json, QStringLiteral("user_id")).value_or(QString()),
                optionalString(json, QStringLiteral("username")).value_or(QStringLiteral("Unknown")),
                optionalString(json, QStringLiteral("email")).value_or(QString()),
                optionalBool(json, QStringLiteral("email_verified")).value_or(false),
                optionalString(json, QStringLiteral("first_name")),
                optionalString(json, QStringLiteral("last_name")),
                optionalString(json, QStringLiteral("timezone")),
                optionalString(json, QStringLiteral("avatar_url")), std::move(avatars),
                optionalBool(json, QStringLiteral("is_deleted")).value_or(false));
}

QJsonObject User::toJson() const
{
    QJsonObject json{
        {QStringLiteral("user_id"), _userId},
        {QStringLiteral("username"), _username},
        {QStringLiteral("email"), _email},
        {QStringLiteral("email_verified"), _emailVerified},
    };
    // Unset optionals are left out instead of being written as null; fromJson treats both the same
    // way.
    if (_firstName)
        json.insert(QStringLiteral("first_name"), *_firstName);
    if (_lastName)
        json.insert(QStringLiteral("last_name"), *_lastName);
    if (_timezone)
        json.insert(QStringLiteral("timezone"), *_timezone);
    if (_avatarUrl)
        json.insert(QStringLiteral("avatar_url"), *_avatarUrl);
    // Written only when true, since fromJson reads a missing key as false.
    if (_isDeleted)
        json.insert(QStringLiteral("is_deleted"), true);
    return json;
}

QString User::displayName() const
{
    return displayText(joinedPersonName(_firstName, _lastName, _username));
}

// The id, the username and the deleted flag are not part of Changes, so a copy still compares
// equal to its source under operator==, even when its other fields differ.
User User::copyWith(const Changes &changes) const
{
    User copy = *this;
    if (changes.email)
        copy._email = *changes.email;
    if (changes.emailVerified)
        copy._emailVerified = *changes.emailVerified;
    // One dereference removes the "given" layer and assigns the inner optional as it is. An outer
    // none keeps the old name, an inner none clears it, and an inner text replaces it.
    if (changes.firstName)
        copy._firstName = *changes.firstName;
    if (changes.lastName)
        copy._lastName = *changes.lastName;
    if (changes.timezone)
        copy._timezone = *changes.timezone;
    if (changes.avatarUrl)
        copy._avatarUrl = *changes.avatarUrl;
    if (changes.avatarUrls)
        copy._avatarUrls = *changes.avatarUrls;
    return copy;
}

// Optionals compare strictly here: an unset first name differs from an empty one, although both
// give the same displayName. A new field has to be added to this list by hand, or changes to it go
// unnoticed.
bool User::sameFields(const User &other) const
{
    return _userId == other._userId && _username == other._username && _email == other._email
        && _emailVerified == other._emailVerified && _firstName == other._firstName && _lastName == other._lastName
        && _timezone == other._timezone && _avatarUrl == other._avatarUrl && _avatarUrls == other._avatarUrls
        && _isDeleted == other._isDeleted;
}

QString User::toString() const
{
    // Both values go in through a single arg call, so a "%2" inside the id is not taken for a
    // placeholder.
    return QStringLiteral("User(userId: %1, username: %2)").arg(_userId, _username);
}
