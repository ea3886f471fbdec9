/*
 * Replaces the caller's names, time zone and, if one is given, avatar, then tells everyone who
 * shares a space with them. All input is checked before the account is touched, so a refused
 * request changes nothing. Names and time zone are overwritten on each call, also with empty
 * values, while the avatar stays unless a new file id comes along. The event is built from the
 * updated account.
 */
#include "local_server/backend.h"

#include "domain/entities/iana_timezone_names.h"
#include "local_server/payload_fields.h"

#include <QSet>

#include <algorithm>

namespace local_server {

namespace {
// Counted in UTF-16 units, as QString does: an emoji outside the basic plane takes two, so 50 of
// them fill the limit.
constexpr qsizetype kMaxNameUnits = 100;

// The binary search needs the table sorted in byte order; a name out of place could be missed. The
// match is exact, including case.
bool isKnownZone(const QString &zone)
{
    const QByteArray name = zone.toUtf8();
    // The view borrows the bytes of name, which therefore has to be a named variable that outlives
    // the search.
    const std::string_view wanted(name.constData(), size_t(name.size()));
    return std::ranges::binary_search(iana_timezone_names::all, wanted);
}

// What member lists and message authors show: the names, else the user name.
QString shownName(const Account &account)
{
    QStringList parts;
    for (const QString &part : { account.firstName, account.lastName }) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.isEmpty() ? account.username : parts.join(QLatin1Char(' '));
}
} // namespace

Backend::Outcome Backend::updateProfile(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString firstName = fields.text("first_name");
    const QString lastName = fields.text("last_name");
    const QString zone = fields.text("timezone");
    const std::optional<QString> avatarFileId = fields.optionalText("avatar_file_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (firstName.size() > kMaxNameUnits)
        return refuse(QStringLiteral("first_name too long"));
    if (lastName.size() > kMaxNameUnits)
        return refuse(QStringLiteral("last_name too long"));
    if (!zone.isEmpty() && !isKnownZone(zone))
        return refuse(QStringLiteral("invalid timezone"));
    std::optional<QString> avatarAddress;
    if (avatarFileId) {
        const auto file = _files.constFind(*avatarFileId);
        // The order matters: the iterator may be read only after the end check, and the address is
        // asked for only once the file is known to be an avatar. The assignment inside the
        // condition keeps that address for later use.
        if (file == _files.constEnd() || file->fileType != QLatin1String("avatar")
            || !(avatarAddress = avatarAddressFor(caller.userId, *avatarFileId)))
            return refuse(QStringLiteral("invalid avatar_file_id"));
    }
    Account *account = _state.account(caller.userId);
    account->firstName = firstName;
    account->lastName = lastName;
    account->timezone = zone;
    // Must follow the name assignments, since shownName reads them from the account.
    account->displayName = shownName(*account);
    if (avatarAddress)
        account->avatarUrl = *avatarAddress;
    changed();
    // Everyone who sees this person, and their own other sessions, follows
    // the new names and avatar at once.
    QJsonObject profile { { QStringLiteral("user_id"), account->userId },
        { QStringLiteral("username"), account->username }, { QStringLiteral("first_name"), account->firstName },
        { QStringLiteral("last_name"), account->lastName }, { QStringLiteral("display_name"), account->displayName },
        { QStringLiteral("avatar_url"), account->avatarUrl } };
    // Starting with the user's own id keeps the loop from sending them a second copy.
    QSet<QString> told { account->userId };
    publish(account->userId, QStringLiteral("user.profile_updated"), profile);
    for (const Space *space : _state.spacesOf(account->userId)) {
        for (const Member &member : space->members) {
            if (!told.contains(member.userId)) {
                told.insert(member.userId);
                publish(member.userId, QStringLiteral("user.profile_updated"), profile);
            }
        }
    }
    QJsonObject reply { { QStringLiteral("success"), true } };
    if (avatarAddress)
        reply.insert(QStringLiteral("avatar_url"), *avatarAddress);
    return Outcome { true, reply };
}

} // namespace local_server
