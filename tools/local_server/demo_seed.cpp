#include "local_server/demo_seed.h"

#include "local_server/credentials.h"

namespace local_server::demo_seed {

namespace {
struct Person
{
    const char *id;
    const char *username;
    const char *firstName;
    const char *lastName;
    const char *timezone;
    const char *memberType;
    const char *displayName;
};

Account accountFor(const Person &person, const QDateTime &createdAt)
{
    Account account;
    account.userId = QString::fromUtf8(person.id);
    account.username = QString::fromUtf8(person.username);
    account.email = account.username + QStringLiteral("@example.com");
    account.emailVerified = true;
    account.firstName = QString::fromUtf8(person.firstName);
    account.lastName = QString::fromUtf8(person.lastName);
    account.displayName = QString::fromUtf8(person.displayName);
    account.timezone = QString::fromUtf8(person.timezone);
    account.memberType = QString::fromUtf8(person.memberType);
    account.createdAt = createdAt;
    return account;
}

void setPassword(Account &account, const QString &password)
{
    account.passwordSalt = credentials::newSalt();
    account.passwordHash = credentials::passwordHash(password, account.passwordSalt);
}
} // namespace

ServerState build(const QDateTime &now)
{
    const Person people[] = {
        { "u-alice", "alice", "Alice", "Lindqvist", "Europe/Stockholm", "user", "" },
        { "u-boris", "boris", "Борис", "Петров", "Europe/Moscow", "user", "" },
        { "u-dmitry", "dmitry", "Дмитрий", "Соколов", "Europe/Moscow", "user", "" },
        { "u-elena", "elena", "Елена", "Кузнецова", "Asia/Yekaterinburg", "user", "" },
        { "u-fatima", "fatima", "Fatima", "Haddad", "Africa/Casablanca", "user", "" },
        { "u-georg", "georg", "Georg", "Weber", "Europe/Berlin", "user", "" },
        { "u-hana", "hana", "Hana", "Sato", "Asia/Tokyo", "user", "" },
        { "u-igor", "igor", "Игорь", "Волков", "Europe/Moscow", "user", "" },
        { "u-julia", "julia", "Юлия", "Морозова", "Europe/Moscow", "user", "" },
        { "u-kofi", "kofi", "Kofi", "Mensah", "Africa/Accra", "user", "" },
        { "u-lena", "lena", "Елена", "Орлова", "Europe/Samara", "user", "Лена" },
        { "u-marco", "marco", "Marco", "Rossi", "Europe/Rome", "user", "" },
        { "u-release-bot", "release_bot", "", "", "", "bot", "Release Bot" },
    };
    const QDateTime seededAt = now.addDays(-60);
    ServerState state;
    for (const Person &person : people) {
        Account account = accountFor(person, seededAt);
        state.accounts[account.userId] = account;
    }
    setPassword(state.accounts[QStringLiteral("u-alice")], kAlicePassword);
    setPassword(state.accounts[QStringLiteral("u-boris")], kBorisPassword);

    const auto members = [&](std::initializer_list<std::pair<const char *, const char *>> list) {
        QList<Member> out;
        int day = 0;
        for (const auto &[id, role] : list)
            out.append(Member { QString::fromUtf8(id), QString::fromUtf8(role), seededAt.addDays(day++) });
        return out;
    };

    Space north;
    north.spaceId = kNorthSpaceId;
    north.name = QStringLiteral("Северная студия");
    north.slug = QStringLiteral("severnaya_studiya");
    north.description = QStringLiteral("Дизайн и вёрстка, Санкт-Петербург");
    north.ownerId = QStringLiteral("u-alice");
    north.createdAt = seededAt;
    north.members
        = members({ { "u-alice", "owner" }, { "u-boris", "member" }, { "u-dmitry", "admin" }, { "u-elena", "member" },
            { "u-igor", "member" }, { "u-julia", "member" }, { "u-lena", "member" }, { "u-release-bot", "member" } });
    north.tags = {
        Tag { QStringLiteral("tag-north-mod"), QStringLiteral("Модератор"),
            { QStringLiteral("voice:moderate"), QStringLiteral("space:pin_thread") }, true, QStringLiteral("#22C55E"),
            QStringLiteral("shield"), { QStringLiteral("u-boris"), QStringLiteral("u-julia") } },
        Tag { QStringLiteral("tag-north-design"), QStringLiteral("Дизайн"), {}, true, QStringLiteral("#EC4899"),
            QStringLiteral("star"),
            { QStringLiteral("u-elena"), QStringLiteral("u-lena"), QStringLiteral("u-boris") } },
    };
    state.spaces.append(north);

    Space orbit;
    orbit.spaceId = kOrbitSpaceId;
    orbit.name = QStringLiteral("Orbit Labs");
    orbit.slug = QStringLiteral("orbit_labs");
    orbit.description = QStringLiteral("Research and prototypes");
    orbit.ownerId = QStringLiteral("u-boris");
    orbit.createdAt = seededAt.addDays(1);
    orbit.activeVoiceChannels = 1;
    orbit.activeVoiceParticipants = 2;
    orbit.members
        = members({ { "u-boris", "owner" }, { "u-alice", "admin" }, { "u-fatima", "member" }, { "u-georg", "member" },
            { "u-hana", "member" }, { "u-kofi", "member" }, { "u-marco", "member" }, { "u-elena", "member" } });
    orbit.tags = {
        Tag { QStringLiteral("tag-orbit-research"), QStringLiteral("Исследования"),
            { QStringLiteral("space:create_chat") }, true, QStringLiteral("#3B82F6"), QStringLiteral("bolt"),
            { QStringLiteral("u-fatima"), QStringLiteral("u-hana") } },
    };
    state.spaces.append(orbit);

    state.activity[{ kNorthSpaceId, QStringLiteral("u-alice") }] = ActivityCounters { 3, 1, 0 };
    state.activity[{ kOrbitSpaceId, QStringLiteral("u-alice") }] = ActivityCounters { 12, 2, 1 };
    state.activity[{ kNorthSpaceId, QStringLiteral("u-boris") }] = ActivityCounters { 5, 0, 0 };
    return state;
}

} // namespace local_server::demo_seed
