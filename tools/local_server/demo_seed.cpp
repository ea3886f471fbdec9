/*
 * Fills a ServerState with fixed demo accounts, two spaces, tags, invite links and conversations,
 * dated back from the given time. build() creates the accounts first, then the spaces that refer
 * to them by id, and ends with seedMessaging(), which also works alone on a state that already has
 * the spaces. Conversations go through a messaging_server::Model laid over the state, and the ids
 * it returns are passed on to later calls for threads, reactions, pins and read marks. Its clock
 * is a local time that each message pushes forward, so the order of the calls is the order of the
 * timestamps.
 */
#include "local_server/demo_seed.h"

#include "local_server/credentials.h"
#include "local_server/state_directory.h"
#include "messaging/messaging_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace local_server::demo_seed {

namespace {
// One row of the account table in build(). The fields are positional UTF-8 literals, with "" for
// whatever a person lacks.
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
    // The salt is stored before hashing because the hash is computed from the stored copy;
    // checking a password needs the same salt again.
    account.passwordSalt = credentials::newSalt();
    account.passwordHash = credentials::passwordHash(password, account.passwordSalt);
}
} // namespace

ServerState build(const QDateTime &now)
{
    // Ids must be unique, since each row is stored under its id and a repeat would replace the
    // earlier account. u-lena shares her first name with u-elena, so she has a display name of her
    // own; the bot has only a display name.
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
    // These four ids must match rows above, as operator[] would otherwise add a blank account. The
    // other accounts get no hash, and passwordMatches() refuses an empty one, so they appear as
    // members but cannot sign in.
    setPassword(state.accounts[QStringLiteral("u-alice")], kAlicePassword);
    setPassword(state.accounts[QStringLiteral("u-boris")], kBorisPassword);
    setPassword(state.accounts[QStringLiteral("u-elena")], kElenaPassword);
    setPassword(state.accounts[QStringLiteral("u-igor")], kIgorPassword);

    // Members join one day apart in list order: the first at seededAt, the eighth seven days
    // later, still 53 days before now. The day counter lives inside the lambda, so each space
    // counts from zero.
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
    // Tags name their holders by user id, and the holders here are all in the member list above;
    // u-boris has both tags. The fields are positional, so a new Tag field in the middle would
    // shift them.
    north.tags = {
        Tag { QStringLiteral("tag-north-mod"), QStringLiteral("Модератор"),
            { QStringLiteral("voice:moderate"), QStringLiteral("space:pin_thread") }, true, QStringLiteral("#22C55E"),
            QStringLiteral("shield"), { QStringLiteral("u-boris"), QStringLiteral("u-julia") } },
        Tag { QStringLiteral("tag-north-design"), QStringLiteral("Дизайн"), {}, true, QStringLiteral("#EC4899"),
            QStringLiteral("star"),
            { QStringLiteral("u-elena"), QStringLiteral("u-lena"), QStringLiteral("u-boris") } },
    };
    // Two demo invite links: the default one asks the administrators, the
    // other lets people in at once.
    InviteLink approval;
    approval.linkId = QStringLiteral("link-north-default");
    approval.createdBy = QStringLiteral("u-alice");
    approval.createdAt = seededAt;
    approval.label = QStringLiteral("Основная ссылка");
    approval.requireApproval = true;
    approval.isDefault = true;
    approval.token = kNorthApprovalToken;
    InviteLink direct;
    direct.linkId = QStringLiteral("link-north-direct");
    direct.createdBy = QStringLiteral("u-alice");
    direct.createdAt = seededAt;
    direct.label = QStringLiteral("Дизайнеры");
    // Refers to the design tag above by its id, so the two strings must stay equal.
    direct.tagIds = { QStringLiteral("tag-north-design") };
    direct.token = kNorthDirectToken;
    north.inviteLinks = { direct, approval };
    state.spaces.append(north);

    Space orbit;
    orbit.spaceId = kOrbitSpaceId;
    orbit.name = QStringLiteral("Orbit Labs");
    orbit.slug = QStringLiteral("orbit_labs");
    orbit.description = QStringLiteral("Research and prototypes");
    orbit.ownerId = QStringLiteral("u-boris");
    orbit.createdAt = seededAt.addDays(1);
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
    // Runs last because it looks up both spaces and four accounts in the state and gives up if one
    // is missing.
    seedMessaging(state, now);
    return state;
}

bool seedMessaging(ServerState &state, const QDateTime &now)
{
    // The checks come before the first write, so a false return leaves the state as it was. An
    // empty conversation list is not enough: nextId must still be 1, so a state whose counter has
    // moved on is refused. A second call finds conversations and does not add the data twice.
    if (!state.space(kNorthSpaceId) || !state.space(kOrbitSpaceId) || !state.messaging.conversations.isEmpty()
        || state.messaging.nextId != 1)
        return false;
    for (const char *id : { "u-alice", "u-boris", "u-dmitry", "u-fatima" }) {
        if (!state.account(QString::fromLatin1(id)))
            return false;
    }
    // Messages of the last two days, a few minutes apart.
    QDateTime cursor = now.toUTC().addDays(-2);
    StateDirectory directory(state);
    // The model reads the time through this lambda, which holds cursor by reference; cursor is
    // therefore declared before the model and outlives it.
    messaging_server::Model model(state.messaging, directory, [&cursor] { return cursor; });
    // Moves the clock before adding the message, so no two messages share a time, and returns the
    // new message's id for later use in threads and reactions.
    const auto say = [&](const QString &conversation, const char *author, const QString &text,
                         messaging_server::Model::MessageSeed extra = {}) {
        cursor = cursor.addSecs(7 * 60);
        return model.seedMessage(conversation, QString::fromLatin1(author), text, extra);
    };
    // Fills in the parts that all text channels share. The caller supplies the id, which lets the
    // constants in the header name these channels on any run.
    const auto channel = [&](const QString &spaceId, const QString &id, const QString &name, const char *by,
                             bool isPublic, const QStringList &members) {
        return model.seedConversation(
            { spaceId, name, QStringLiteral("channel"), isPublic, members, QString::fromLatin1(by), id, {} });
    };

    const QString general = channel(kNorthSpaceId, kNorthGeneralId, QStringLiteral("общий"), "u-alice", true, {});
    say(general, "u-alice", QStringLiteral("Всем привет! Здесь обсуждаем всё, что не влезло в другие каналы."));
    const QString mockups
        = say(general, "u-dmitry", QStringLiteral("Макеты главной страницы готовы, обсуждение в треде."));
    // seedThread() returns a conversation id, so say() posts into the thread just as into a
    // channel. The thread's messages advance the same clock, so they fall between the channel's
    // second and third messages.
    const QString thread = model.seedThread(mockups, QStringLiteral("Макеты главной"), QStringLiteral("u-dmitry"),
        { QStringLiteral("u-alice"), QStringLiteral("u-elena") });
    say(thread, "u-elena", QStringLiteral("Шрифт в шапке крупноват, можно на размер меньше?"));
    say(thread, "u-alice", QStringLiteral("Согласна. И давайте проверим тёмную тему."));
    say(thread, "u-dmitry", QStringLiteral("Поправил, файл обновлён."));
    model.seedPin(thread, QStringLiteral("u-alice"));
    model.seedReadMark(thread, QStringLiteral("u-alice"), 2);
    // Release Bot's content: controls (signed when the server starts), a
    // rich attachment, an agent run in progress and a poll.
    const auto json = [](const QJsonObject &object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    const auto button = [](const char *actionId, const char *text, const char *style) {
        QJsonObject element { { "type", "button" }, { "action_id", actionId }, { "text", text },
            { "signed_token", "unsigned" } };
        // An empty style leaves the key out instead of writing an empty value, as for release_form
        // below.
        if (*style)
            element.insert(QStringLiteral("style"), QString::fromLatin1(style));
        return element;
    };
    QJsonObject rollback = button("release_rollback", "Откатить", "danger");
    rollback.insert(QStringLiteral("confirm"),
        QJsonObject { { "title", "Откатить 1.4.2?" }, { "text", "Пользователи вернутся на 1.4.1." },
            { "confirm_label", "Откатить" } });
    const QJsonObject environments { { "type", "select" }, { "action_id", "release_env" },
        { "signed_token", "unsigned" }, { "placeholder", "Окружение" },
        { "options",
            QJsonArray { QJsonObject { { "value", "staging" }, { "label", "Staging" } },
                QJsonObject { { "value", "prod" }, { "label", "Production" } } } } };
    // The last argument is positional: its second field holds mentioned user ids and its fourth
    // the JSON metadata, so the empty braces must stay to keep the rest in place.
    say(general, "u-release-bot", QStringLiteral("Сборка 1.4.2 ждёт решения"),
        { {}, {}, {},
            json({ { "version", 1 },
                { "blocks",
                    QJsonArray { QJsonObject { { "type", "actions" },
                        { "elements",
                            QJsonArray { button("release_approve", "Одобрить", "primary"), rollback,
                                button("release_form", "Параметры…", ""), environments } } } } } }) });
    say(general, "u-release-bot", QStringLiteral("Отчёт о сборке"),
        { {}, {}, {},
            json(
                { { "attachments",
                      QJsonArray { QJsonObject { { "color", "good" }, { "author_name", "CI" },
                          { "title", "Сборка #1842" }, { "title_link", "https://ci.example.org/builds/1842" },
                          { "text", "*Все тесты прошли*, сборка готова к выкатке." },
                          { "fields",
                              QJsonArray { QJsonObject { { "title", "Ветка" }, { "value", "main" }, { "short", true } },
                                  QJsonObject { { "title", "Время" }, { "value", "12 мин" }, { "short", true } } } },
                          { "footer", "release_bot" } } } },
                    { "files",
                        QJsonArray { QJsonObject { { "url", "https://ci.example.org/builds/1842/log.txt" },
                            { "name", "log.txt" }, { "size", 1536 } } } } }) });
    say(general, "u-release-bot", QStringLiteral("Агент проверяет релиз"),
        { {}, {}, {},
            json({ { "version", 1 }, { "kind", "agent_run" },
                { "agent_run",
                    QJsonObject { { "run_id", "run-1" }, { "status", "using_tool" },
                        { "status_text", "Проверяю журнал изменений" }, { "sequence", 3 },
                        { "is_terminal", false } } } }) });
    // The poll's metadata is derived from a /poll command, question first and then the options, so
    // it takes whatever form the model gives such a command.
    say(general, "u-release-bot", QStringLiteral("Когда выкатываем 1.5?"),
        { {}, {}, {},
            messaging_server::Model::pollMetadataFromCommand(
                QStringLiteral("/poll \"Когда выкатываем 1.5?\" \"В пятницу\" \"В понедельник\"")) });
    say(general, "u-igor", QStringLiteral("Code freeze on Friday, please merge everything by Thursday evening."));
    say(general, "u-julia", QStringLiteral("@alice посмотришь мой PR с формой входа?"),
        { {}, { QStringLiteral("u-alice") }, {}, {} });
    const QString release = say(general, "u-release-bot", QStringLiteral("Сборка 1.4.2 опубликована ✅"));
    say(general, "u-boris", QStringLiteral("Looks good to me 👍"));
    say(general, "u-lena", QStringLiteral("Завтра в 11:00 созвон по дизайну."));
    model.seedReaction(mockups, QStringLiteral("u-alice"), QStringLiteral("thumbs_up"));
    model.seedReaction(mockups, QStringLiteral("u-boris"), QStringLiteral("thumbs_up"));
    model.seedReaction(release, QStringLiteral("u-julia"), QStringLiteral("party"));
    // The read marks leave the same messages unread as before the bot's four.
    model.seedReadMark(general, QStringLiteral("u-alice"), 7);
    model.seedReadMark(general, QStringLiteral("u-boris"), 11);

    const QString design
        = channel(kNorthSpaceId, QStringLiteral("c-north-design"), QStringLiteral("дизайн"), "u-dmitry", true, {});
    say(design, "u-dmitry", QStringLiteral("Новая палитра: тёплый серый и терракота."));
    say(design, "u-elena", QStringLiteral("Terracotta works great on dark backgrounds."));
    say(design, "u-alice", QStringLiteral("Берём!"));

    // The one channel here that is not public: its members are listed, and u-alice comes in only
    // as the creator.
    const QString planning = channel(kNorthSpaceId, kNorthPlanningId, QStringLiteral("Планёрка"), "u-alice", false,
        { QStringLiteral("u-boris"), QStringLiteral("u-dmitry") });
    say(planning, "u-alice", QStringLiteral("Повестка на понедельник: релиз, найм, бюджет."));
    say(planning, "u-boris", QStringLiteral("Добавь, пожалуйста, пункт про отпуска в августе."));
    say(planning, "u-dmitry", QStringLiteral("Ok, I'll prepare the hiring numbers."));
    // Two of the three messages are read, so the last one, from u-dmitry, stays unread.
    model.seedReadMark(planning, QStringLiteral("u-alice"), 2);

    const QString direct = model.seedDirectChat(kNorthSpaceId, QStringLiteral("u-alice"), QStringLiteral("u-boris"));
    say(direct, "u-boris", QStringLiteral("Алиса, привет! Есть минутка?"));
    say(direct, "u-alice", QStringLiteral("Да, конечно."));
    say(direct, "u-boris", QStringLiteral("Can you review the Orbit roadmap before Friday?"));
    say(direct, "u-boris", QStringLiteral("Спасибо заранее 🙏"));

    const QString orbit = channel(kOrbitSpaceId, kOrbitGeneralId, QStringLiteral("general"), "u-boris", true, {});
    say(orbit, "u-boris", QStringLiteral("Welcome to Orbit Labs!"));
    const QString prototype = say(orbit, "u-fatima", QStringLiteral("Prototype v3 is on the test bench."));
    say(orbit, "u-georg", QStringLiteral("Die Messwerte liegen im Ordner results."));
    say(orbit, "u-hana", QStringLiteral("I'll run the thermal test tonight."));
    say(orbit, "u-kofi", QStringLiteral("Nice work, team!"));
    const QString review = model.seedThread(prototype, QStringLiteral("Prototype v3 review"), QStringLiteral("u-boris"),
        { QStringLiteral("u-alice"), QStringLiteral("u-marco") });
    say(review, "u-marco", QStringLiteral("Battery life is 20% better."));
    say(review, "u-boris", QStringLiteral("Отлично, Марко!"));
    // Mark 3 is u-georg's message; those of u-hana and u-kofi stay unread.
    model.seedReadMark(orbit, QStringLiteral("u-alice"), 3);

    const QString random
        = channel(kOrbitSpaceId, QStringLiteral("c-orbit-random"), QStringLiteral("random"), "u-marco", true, {});
    say(random, "u-marco", QStringLiteral("Coffee machine is fixed ☕"));
    say(random, "u-elena", QStringLiteral("Наконец-то!"));

    // A voice channel in each space.
    model.seedConversation({ kNorthSpaceId, QStringLiteral("Созвон"), QStringLiteral("voice"), true, {},
        QStringLiteral("u-alice"), kNorthVoiceId, {} });
    model.seedConversation({ kOrbitSpaceId, QStringLiteral("Lounge"), QStringLiteral("voice"), true, {},
        QStringLiteral("u-boris"), kOrbitVoiceId, {} });
    return true;
}

} // namespace local_server::demo_seed
