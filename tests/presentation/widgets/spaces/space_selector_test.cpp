// The space switcher: its pills, then the switcher itself over the real
// holders and the whole session stack talking to a scripted server on
// loopback, where what the client sends is read back from the server's record.
#include "../../screens/auth/auth_screen_harness.h"
#include "core/time/clock.h"

#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/notification_repository_impl.h"
#include "data/repositories/space_activity_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "integration_holder_stack.h"
#include "loopback_session.h"
#include "presentation/navigation/space_routes.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/integrations/integrations_screen.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/notifications/mute_indicator.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/spaces/space_badges.h"
#include "presentation/widgets/spaces/space_selector.h"
#include "space_selector_probe.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QListView>
#include <QPainter>
#include <QToolTip>

using namespace auth_screens_test;
using namespace space_selector_probe;

namespace {

// Builds counters for the pill rules. The voice values default to zero, so a row that leaves them
// out expects no voice pill.
SpaceActivitySummary summary(int unread, int mentions, int attention, int voiceChannels = 0, int voicePeople = 0)
{
    return SpaceActivitySummary({ QStringLiteral("s"), unread, mentions, attention, voiceChannels, voicePeople });
}

// Builds an expected count pill. Opacity stays at 1.0 unless a row describes a muted space, where
// 0.4 is given.
SpaceBadge countPill(const char *text, QRgb color, qreal opacity = 1.0)
{
    return { SpaceBadge::Kind::count, QString::fromUtf8(text), color, opacity };
}

// Opacity is fixed at 1.0 here because muting does not fade the voice pill.
SpaceBadge voicePill(const char *people)
{
    return { SpaceBadge::Kind::voice, QString::fromUtf8(people), SpaceBadgeColors::voice, 1.0 };
}

} // namespace

TEST(SpaceBadgesTest, PillsFollowTheCountersAndTheMute)
{
    using namespace SpaceBadgeColors;
    // The number is unread plus attention: 5 + 2 = 7, with the single mention left out of the sum.
    // Colour goes by rank, mention before attention before unread. Sums above 99 read "99+", so 99
    // + 1 does and 99 alone does not.
    const struct
    {
        const char *name;
        SpaceActivitySummary summary;
        bool muted;
        QList<SpaceBadge> expected;
    } cases[] = {
        { "muted, 3 unread: a faded teal 3", summary(3, 0, 0), true, { countPill("3", unread, 0.4) } },
        { "5 unread, 2 attention, 1 mention: one pill 7 in the mention colour", summary(5, 1, 2), false,
            { countPill("7", mention) } },
        { "attention without mention", summary(0, 0, 2), false, { countPill("2", attention) } },
        { "150 unread", summary(150, 0, 0), false, { countPill("99+", unread) } },
        { "99 unread", summary(99, 0, 0), false, { countPill("99", unread) } },
        { "99 unread and 1 attention make 100", summary(99, 0, 1), false, { countPill("99+", attention) } },
        { "only a voice channel with 4 people", summary(0, 0, 0, 1, 4), false, { voicePill("4") } },
        { "voice beside a muted count: the voice pill is never faded", summary(2, 0, 0, 2, 5), true,
            { voicePill("5"), countPill("2", unread, 0.4) } },
        { "mentions alone add nothing to count", summary(0, 3, 0), false, {} },
        { "nothing at all", summary(0, 0, 0), false, {} },
        // The server's counters are taken as sent; nonsense shows no pill.
        { "negative counters", summary(-4, 0, -1, -1, 3), false, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Whole lists are compared, so the order counts too: the voice pill comes before the
        // count.
        EXPECT_EQ(buildSpaceBadges(c.summary, c.muted), c.expected);
    }

    // This badge counts mentions alone. Zero and negative numbers give no badge, and the cap
    // starts at 100.
    const struct
    {
        int mentions;
        std::optional<QString> text;
    } crossSpace[]
        = { { -2, std::nullopt }, { 0, std::nullopt }, { 1, "1" }, { 99, "99" }, { 100, "99+" }, { 150, "99+" } };
    for (const auto &c : crossSpace) {
        SCOPED_TRACE(c.mentions);
        const std::optional<SpaceBadge> badge = crossSpaceMentionBadge(c.mentions);
        // Asserted before the badge is read, so that a missing or unexpected one stops the test
        // here and the branch below may rely on both values being present.
        ASSERT_EQ(badge.has_value(), c.text.has_value());
        if (badge) {
            EXPECT_EQ(*badge, countPill(c.text->toUtf8().constData(), mention));
        }
    }
}

namespace {

// Serves as the reply to both the login and user.me, so both describe the same user, u-1. That id
// is also the one used to load permissions.
QJsonObject loopbackSignIn()
{
    return { { "access_token", "acc-1" }, { "refresh_token", "ref-1" }, { "expires_in", 900 },
        { "session_id", "sess-1" }, { "user_id", "u-1" }, { "username", "alice" }, { "email", "alice@example.com" },
        { "email_verified", true } };
}

// The names are Cyrillic literals, hence the explicit conversion from UTF-8.
QJsonObject spaceJson(const char *id, const char *name, const char *description = "")
{
    return { { "space_id", id }, { "name", QString::fromUtf8(name) },
        { "description", QString::fromUtf8(description) } };
}

// The server's form of the counters, with the numbers in the same order as in summary() above.
QJsonObject activity(
    const char *id, int unread, int mentions, int attention, int voiceChannels = 0, int voicePeople = 0)
{
    return { { "space_id", id }, { "unread_count", unread }, { "mention_count", mentions },
        { "attention_count", attention }, { "active_voice_channels", voiceChannels },
        { "active_voice_participants", voicePeople } };
}

// Turns a menu into plain strings, with "--" for a divider, so that content and order can be
// checked in one comparison.
QStringList entryTexts(const QList<SpaceMenuEntry> &entries)
{
    QStringList texts;
    for (const SpaceMenuEntry &entry : entries)
        texts << (entry.kind == SpaceMenuEntry::Kind::divider ? QStringLiteral("--") : entry.text);
    return texts;
}

// Finds a choosable entry by its value, skipping titles and dividers, and returns null when there
// is none. The pointer leads into the given list, so it must not be used after that list changes
// or goes away.
const SpaceMenuEntry *entryFor(const QList<SpaceMenuEntry> &entries, const QString &value)
{
    for (const SpaceMenuEntry &entry : entries) {
        if (entry.isChoosable() && entry.value == value)
            return &entry;
    }
    return nullptr;
}

// Each test starts signed in as u-1, with four spaces loaded, Дизайн current and Архив muted. The
// selector sits in a column at the bottom of a navigator. Requests travel through the real
// repositories to the scripted server, and the holders built here feed the selector.
class SpaceSelectorLoopbackTest : public ::testing::Test, public LoopbackSession
{
protected:
    void SetUp() override
    {
        server.setHeartbeatReply(true);
        // The replies are scripted before start() and the login, so that requests made during
        // these steps find an answer.
        server.script(QStringLiteral("auth.login"), FakeServer::Reply::response(loopbackSignIn()));
        server.script(QStringLiteral("space.pending_invitations"),
            FakeServer::Reply::response({ { "invitations", QJsonArray() } }).persistent());
        server.script(QStringLiteral("user.me"), FakeServer::Reply::response(loopbackSignIn()).persistent());
        // Дизайн is first in the list, and the tests expect it to be the current space after
        // loading.
        server.script(QStringLiteral("space.list"),
            FakeServer::Reply::response(
                { { "spaces",
                    QJsonArray { spaceJson("s-1", "Дизайн", "Макеты и ревью"), spaceJson("s-2", "Продажи"),
                        spaceJson("s-3", "Поддержка"), spaceJson("s-4", "Архив") } } })
                .persistent());
        // Mentions: 1 in Продажи and 149 in Поддержка, so 150 wait outside Дизайн.
        server.script(QStringLiteral("space.activity_summary"),
            FakeServer::Reply::response({ { "spaces",
                                            QJsonArray { activity("s-1", 0, 0, 0, 1, 4), activity("s-2", 5, 1, 2),
                                                activity("s-3", 160, 149, 0), activity("s-4", 3, 0, 0) } } })
                .persistent());
        // Alice manages Дизайн and Продажи; elsewhere she is a plain member.
        server.script(QStringLiteral("user.space_tags"), FakeServer::Reply::handler([](const QJsonObject &request) {
            // The answer depends on the space named in the request, so one script serves every
            // space a test loads permissions for.
            const QString spaceId = request.value("payload").toObject().value("space_id").toString();
            const bool manages = spaceId == QLatin1String("s-1") || spaceId == QLatin1String("s-2");
            // Both kinds of member hold space:invite_users. The difference that matters to the
            // menu is space:manage.
            const QJsonArray codes
                = manages ? QJsonArray { "space:manage", "space:invite_users" } : QJsonArray { "space:invite_users" };
            // The request id is copied into the reply so that the client can match it to its
            // waiting call.
            return std::optional<QJsonObject>(
                QJsonObject { { "type", "user.space_tags.response" }, { "request_id", request.value("request_id") },
                    { "payload",
                        QJsonObject { { "tags", QJsonArray() }, { "user_id", "u-1" },
                            { "effective_permissions", codes }, { "can_manage_tags", manages } } } });
        }).persistent());
        config.logger = ApiLogger(LogLevel::error);
        start();
        // The session must first settle as signed out. Logging in earlier would overlap with the
        // start-up.
        ASSERT_TRUE(waitUntil([this] { return provider->state() == AuthState::unauthenticated; }));
        ASSERT_TRUE(runTask(provider->login(QStringLiteral("alice@example.com"), QStringLiteral("secret-42")), 10000));

        // The space events are added to the router before it is attached to the client, so that a
        // pushed space.created already has its handler.
        addSpaceEventRows(router);
        router.attach(client.get());
        auto spaceRepository = std::make_shared<SpaceRepositoryImpl>(client.get(), config, config.logger);
        // The spaces, activity and notification holders are given the same bus, while the tags
        // holder gets the event router.
        spaces = std::make_unique<SpacesProvider>(manager.get(), std::make_shared<CreateSpaceUseCase>(spaceRepository),
            spaceBus, std::make_shared<LoadSpacesUseCase>(spaceRepository), storage, router);
        // The activity holder receives a connection check as a function, so it can ask for the
        // state at the moment it needs it.
        activityHolder = std::make_unique<CrossSpaceActivityProvider>(spaceBus,
            std::make_shared<LoadSpaceActivityUseCase>(
                std::make_shared<SpaceActivityRepositoryImpl>(client.get(), config, config.logger)),
            [this] { return client->isConnected(); });
        auto notificationRepository = std::make_shared<NotificationRepositoryImpl>(client.get(), config, config.logger);
        notifications = std::make_unique<NotificationProvider>(spaceBus,
            NotificationProvider::UseCases { std::make_shared<MuteUseCase>(notificationRepository),
                std::make_shared<UnmuteUseCase>(notificationRepository),
                std::make_shared<DeactivatePushEndpointUseCase>(notificationRepository) });
        auto users = std::make_shared<UserRepositoryImpl>(client.get(), config, config.logger);
        tags = std::make_unique<SpaceTagsProvider>(std::make_shared<GetSpacePermissionsCatalogUseCase>(spaceRepository),
            std::make_shared<GetSpaceTagAssignmentsUseCase>(spaceRepository),
            std::make_shared<GetSpaceTagsUseCase>(spaceRepository), std::make_shared<GetUserSpaceTagsUseCase>(users),
            std::make_shared<ManageSpaceTagUseCase>(spaceRepository), router);
        ASSERT_TRUE(runTask(spaces->loadSpaces(), 10000));
        // Nothing in this method requests the counters directly. They have to follow from the
        // login and the loaded list, one summary for each of the four spaces.
        ASSERT_TRUE(waitUntil([this] { return activityHolder->summaries().size() == 4; }));
        // The integrations entry depends on the permission codes held for the current space, so
        // they are loaded before a menu is built.
        ASSERT_TRUE(loadPermissions(QStringLiteral("s-1")));
        // Архив is muted until turned back on.
        server.script(QStringLiteral("notify.mute.set"),
            FakeServer::Reply::response(
                { { "mute", QJsonObject { { "scope", "SPACE" }, { "scope_id", "s-4" }, { "muted", true } } } }));
        // The server now has one notify.mute.set on record before a test begins. Tests that count
        // these requests must include it.
        ASSERT_EQ(runTask(notifications->muteSpace(QStringLiteral("s-4"), 0)), std::optional<bool>(true));

        ui.standIn(SpaceRoutes::create);
        integrationHolders = std::make_unique<IntegrationHolderStack>(client.get(), router);
        // The factory runs when the page is opened, so it takes the space that is current then, or
        // an empty id when there is none.
        ui.navigator->registerRoute(IntegrationsScreen::route, [this] {
            return new IntegrationsScreen(
                integrationHolders->context(), spaces->currentSpace() ? spaces->currentSpace()->spaceId() : QString());
        });
        // The selector works on the fixture's own holders, which is why TearDown removes the
        // widgets before it resets them.
        SpaceSelector::Dependencies deps {
            .spaces = *spaces,
            .activity = *activityHolder,
            .notifications = *notifications,
            .images = images,
            .tags = *tags,
            .settingsPage = [this](const Space &space) { return page("/settings", space); },
            .membersPage = [this](const Space &space) { return page("/members", space); },
        };
        auto *column = new QWidget();
        // The navigator helper reports pages by object name, so an untouched stack reads as
        // "/column" in the tests.
        column->setObjectName(QStringLiteral("/column"));
        auto *layout = new QVBoxLayout(column);
        // The column owns the selector. The fixture keeps a plain pointer for the tests and does
        // not delete it.
        selector = new SpaceSelector(deps, column);
        selector->setFixedWidth(260);
        layout->addWidget(selector, 0, Qt::AlignLeft);
        layout->addStretch(1);
        ui.navigator->push(column);
        ui.window.resize(720, 560);
        ui.show();
        // Lets the selector's first redraw finish, so that tests start from a settled state.
        settle();
    }

    void TearDown() override
    {
        // The pointer is still null if an assertion ended SetUp early, so it is checked before the
        // open menu is hidden.
        if (selector)
            selector->menu()->hide();
        // Replacing the whole stack schedules the old pages for deletion, the selector among them.
        // It must be gone before the holders it reads are reset.
        ui.navigator->pushAndRemoveAll(new QLabel());
        // Carries out the pending deletions now, not at some later turn of the event loop.
        flushDeletes();
        // These four holders were built on the client, so they are released before stop() ends the
        // session.
        notifications.reset();
        activityHolder.reset();
        tags.reset();
        spaces.reset();
        stop();
        integrationHolders.reset();
    }

    // The signed-in user's permissions in a space, as the conversation list loads them.
    bool loadPermissions(const QString &spaceId)
    {
        // Both are required: the request must succeed and the holder must then report its codes as
        // loaded.
        return runTask(tags->loadCurrentUserPermissions(spaceId, QStringLiteral("u-1")), 10000)
            && tags->permissionsLoaded();
    }

    // Replaces the settings and members pages. Each call is noted as name and space id, for
    // example "/settings:s-2", and the label carries the name so that the navigator helper can
    // report it.
    QWidget *page(const QString &name, const Space &space)
    {
        opened << name + QLatin1Char(':') + space.spaceId();
        auto *label = new QLabel(name);
        label->setObjectName(name);
        return label;
    }

    // Lets queued notifications and the switcher's redraw run.
    static void settle()
    {
        // Handling the first batch of events can queue more, such as a redraw after a
        // notification. The second pass runs those.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Returns false when the entry could not be clicked. It settles either way, so callers can
    // check the result of the choice straight away.
    bool chooseFromMenu(const QString &value)
    {
        const bool clicked = clickMenuEntry(selector, value);
        settle();
        return clicked;
    }

    // The duration dialog, opened from the menu.
    AppDialog *openMuteDialog()
    {
        // Null means either that the menu entry could not be clicked or that no dialog appeared in
        // time. Callers assert on the pointer before using it.
        if (!chooseFromMenu(SpaceMenuValues::mute))
            return nullptr;
        AppDialog *dialog = nullptr;
        // The result of the wait is not needed, because on a timeout the pointer simply stays
        // null.
        waitUntil([&] { return (dialog = ui.openDialog()) != nullptr; });
        return dialog;
    }

    // Gives the payload of the latest request of a type, or an empty object when none was sent, so
    // a comparison fails cleanly instead of reading from an empty list.
    QJsonObject lastPayload(const QString &type) const
    {
        const QList<FakeServer::Frame> frames = server.requests(type);
        return frames.isEmpty() ? QJsonObject() : frames.last().payload();
    }

    // Asks for visibility relative to the selector, so the answer does not depend on whether the
    // window itself is on screen.
    bool shownMuted() const { return selector->muteIndicator()->isVisibleTo(selector); }

    // The window with the open menu drawn where it stands on screen.
    void saveWithMenu(const QString &name)
    {
        // The grab holds the window's own contents. The menu is a widget with its own screen
        // position and has to be painted on top.
        QImage image = ui.window.grab().toImage();
        if (selector->menu()->isVisible()) {
            QPainter painter(&image);
            // The menu's position is in screen coordinates and is converted to the window's before
            // drawing.
            const QPoint at = ui.window.mapFromGlobal(selector->menu()->pos());
            painter.drawPixmap(at, selector->menu()->grab());
        }
        const QString path = screenshotPath(name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        // The window and the menu are checked separately for layout faults, and the findings are
        // reported together under the picture's name.
        QStringList faults = layoutFaults(ui.window);
        if (selector->menu()->isVisible())
            faults << layoutFaults(*selector->menu());
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(QLatin1Char('\n')).toStdString();
    }

    // The bus, router and image cache are declared before the holders and the window, so they are
    // destroyed after them.
    EventBus spaceBus;
    ServerEventRouter router;
    NetworkImageCache images { Clock::instance(), NetworkImageCache::Options {} };
    std::unique_ptr<SpacesProvider> spaces;
    std::unique_ptr<IntegrationHolderStack> integrationHolders;
    std::unique_ptr<CrossSpaceActivityProvider> activityHolder;
    std::unique_ptr<NotificationProvider> notifications;
    std::unique_ptr<SpaceTagsProvider> tags;
    NavigatorWindow ui;
    // Owned by its column in the navigator, and null until SetUp has built it.
    SpaceSelector *selector = nullptr;
    // Filled by page(), one line for each page built. Tests clear it before the step they want to
    // examine.
    QStringList opened;
};

} // namespace

TEST_F(SpaceSelectorLoopbackTest, ShowsTheCurrentSpaceAndEverySpacesActivity)
{
    EXPECT_FALSE(selector->isCreateRowShown());
    EXPECT_EQ(selector->shownName(), QStringLiteral("Дизайн"));
    EXPECT_EQ(selector->height(), SpaceSelector::kHeight);
    ASSERT_TRUE(selector->avatar()->isVisibleTo(selector));
    // The avatar must carry the space itself and not just its name, since the id decides the
    // colour.
    EXPECT_EQ(selector->avatar()->space()->spaceId(), QStringLiteral("s-1"));
    EXPECT_EQ(selector->avatar()->avatarSize(), 22);
    EXPECT_FALSE(shownMuted());
    // 1 + 149 mentions wait in the other spaces; Дизайн's own never count.
    EXPECT_EQ(selector->mentionBadge()->badges(), (QList<SpaceBadge> { countPill("99+", SpaceBadgeColors::mention) }));
    EXPECT_FALSE(selector->isArrowUp());

    QTest::mouseClick(selector, Qt::LeftButton);
    settle();
    ASSERT_TRUE(selector->isMenuOpen());
    ASSERT_TRUE(selector->menu()->isVisible());
    EXPECT_TRUE(selector->isArrowUp());
    // Watches the menu's model from here on, including the update made while the menu is open. In
    // Warning mode it logs broken model rules and does not fail the test.
    QAbstractItemModelTester tester(selector->menu()->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    const QList<SpaceMenuEntry> &entries = selector->menu()->entries();
    // The current space's name, in capitals, heads its own section. The mute entry stands at index
    // 9, a position the mute test relies on.
    EXPECT_EQ(entryTexts(entries),
        (QStringList { "ПРОСТРАНСТВА", "Дизайн", "Продажи", "Поддержка", "Архив", "ДИЗАЙН", "Настройки", "Теги и права",
            "Интеграции", "Отключить уведомления", "--", "Создать пространство" }));
    using namespace SpaceBadgeColors;
    // The numbers come from the scripted counters: Продажи has 5 + 2 = 7, coloured by its mention.
    // Поддержка has 160, shown as "99+". Архив shows a faded 3 because SetUp muted it.
    const struct
    {
        const char *id;
        bool current;
        QString description;
        QList<SpaceBadge> badges;
    } rows[] = {
        { "s-1", true, "Макеты и ревью", { voicePill("4") } },
        { "s-2", false, "", { countPill("7", mention) } },
        { "s-3", false, "", { countPill("99+", mention) } },
        { "s-4", false, "", { countPill("3", unread, 0.4) } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        const SpaceMenuEntry *entry = entryFor(entries, QString::fromUtf8(row.id));
        // Checked first, since the lines below read through the pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->current, row.current);
        EXPECT_EQ(entry->description, row.description);
        EXPECT_EQ(entry->badges, row.badges);
    }
    EXPECT_TRUE(entryFor(entries, SpaceMenuValues::createSpace)->primary);
    // Section titles and the divider cannot be chosen.
    for (int row = 0; row < selector->menu()->model()->rowCount(); ++row) {
        const SpaceMenuEntry &entry = entries[row];
        // Works in both directions: titles and dividers have no flags at all, and every choosable
        // entry has some.
        EXPECT_EQ(selector->menu()->model()->flags(selector->menu()->model()->index(row)) == Qt::NoItemFlags,
            !entry.isChoosable())
            << row;
    }

    // New counters while the menu is open show at once, on the same rows.
    server.clearScripts();
    // The new reply names Продажи alone, with zero counters. The old persistent reply was cleared
    // first so that it cannot answer in its place.
    server.script(QStringLiteral("space.activity_summary"),
        FakeServer::Reply::response({ { "spaces", QJsonArray { activity("s-2", 0, 0, 0) } } }));
    // The count is taken before the refresh, so the check below measures this change and not the
    // redraws made earlier.
    const int rebuilds = selector->menuRebuilds();
    activityHolder->scheduleRefresh();
    // The entry is looked up afresh on every turn of the wait, because a pointer from an earlier
    // list may no longer be valid after a rebuild.
    ASSERT_TRUE(waitUntil([&] { return entryFor(selector->menu()->entries(), "s-2")->badges.isEmpty(); }));
    // Поддержка's 149 mentions vanish as well, though the reply did not mention that space: a
    // refresh replaces the counters and does not merge them.
    EXPECT_TRUE(selector->mentionBadge()->badges().isEmpty());
    EXPECT_EQ(selector->menuRebuilds(), rebuilds + 1) << "one redraw for one change";

    // Esc closes it and clears the open state.
    QTest::keyClick(selector->menu()->view(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(selector->menu()->isVisible());
    // The selector keeps its own open state, so it is checked apart from the menu's visibility. A
    // menu closed from its own side must reset it too.
    EXPECT_FALSE(selector->isMenuOpen());
    EXPECT_FALSE(selector->isArrowUp());

    // Resting the pointer on it names the current space.
    QTest::mouseMove(selector, selector->rect().center());
    // The tooltip appears after a delay, hence the wait of up to two seconds.
    ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }, 2000));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Дизайн"));
}

TEST_F(SpaceSelectorLoopbackTest, SwitchesSpacesFromTheMenu)
{
    ASSERT_TRUE(pickSpace(selector, QStringLiteral("Поддержка")));
    settle();
    EXPECT_FALSE(selector->isMenuOpen());
    EXPECT_FALSE(selector->menu()->isVisible());
    ASSERT_TRUE(spaces->currentSpace());
    EXPECT_EQ(spaces->currentSpace()->spaceId(), QStringLiteral("s-3"));
    // The choice is also written to storage, under the key that holds the selected space.
    EXPECT_EQ(storage->values.value(SpacesProvider::selectedSpaceKey), QStringLiteral("s-3"));
    EXPECT_EQ(selector->shownName(), QStringLiteral("Поддержка"));
    EXPECT_EQ(selector->avatar()->space()->spaceId(), QStringLiteral("s-3"));
    // Now only Продажи's single mention waits elsewhere.
    EXPECT_EQ(selector->mentionBadge()->badges(), (QList<SpaceBadge> { countPill("1", SpaceBadgeColors::mention) }));
    // The tick in the menu must have moved along with the selection.
    EXPECT_EQ(markedSpace(selector), QStringLiteral("Поддержка"));

    // Picking the current space again keeps it; the keyboard works too.
    ASSERT_TRUE(pickSpace(selector, QStringLiteral("Поддержка")));
    settle();
    EXPECT_EQ(spaces->currentSpace()->spaceId(), QStringLiteral("s-3"));
    // The selector needs the focus to receive the Return key, which opens the menu just as a click
    // does.
    selector->setFocus();
    QTest::keyClick(selector, Qt::Key_Return);
    ASSERT_TRUE(selector->menu()->isVisible());
    QListView *view = selector->menu()->view();
    // Row 0 is the section title, which cannot be chosen. Row 1 is the first space, Дизайн.
    view->setCurrentIndex(view->model()->index(1, 0));
    QTest::keyClick(view, Qt::Key_Return);
    settle();
    EXPECT_FALSE(selector->isMenuOpen());
    EXPECT_EQ(spaces->currentSpace()->spaceId(), QStringLiteral("s-1"));
    EXPECT_EQ(selector->shownName(), QStringLiteral("Дизайн"));
}

TEST_F(SpaceSelectorLoopbackTest, EntriesOpenTheirPagesForTheCurrentSpace)
{
    // Another space than the initial one is picked, so a page built for the wrong space would show
    // up as s-1 in the record.
    ASSERT_TRUE(pickSpace(selector, QStringLiteral("Продажи")));
    settle();
    // The codes held so far belong to Дизайн. Without those of Продажи the integrations entry
    // would not be offered.
    ASSERT_TRUE(loadPermissions(QStringLiteral("s-2")));
    const struct
    {
        QString value;
        QString page;
        QString recorded; // what the page factory was given, if it is one
    } cases[] = {
        { SpaceMenuValues::settings, "/settings", "/settings:s-2" },
        { SpaceMenuValues::tags, "/members", "/members:s-2" },
        { SpaceMenuValues::integrations, IntegrationsScreen::route, "" },
        { SpaceMenuValues::createSpace, SpaceRoutes::create, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // Cleared for each row, so the record holds just what this entry opened.
        opened.clear();
        ASSERT_TRUE(chooseFromMenu(c.value));
        EXPECT_FALSE(selector->isMenuOpen());
        EXPECT_EQ(ui.top(), c.page);
        // Integrations and the create form are opened by route and bypass the page factories, so
        // the record must stay empty for them.
        EXPECT_EQ(opened, c.recorded.isEmpty() ? QStringList() : QStringList { c.recorded });
        // The cast gives null for the other pages, so the space id is checked on the integrations
        // row alone.
        if (auto *integrations = ui.topAs<IntegrationsScreen>()) {
            EXPECT_EQ(integrations->spaceId(), QStringLiteral("s-2"));
        }
        // Returns to the column, so that the next row starts from the same stack.
        ui.navigator->pop();
        settle();
    }
    EXPECT_EQ(ui.stack(), QStringList { "/column" });
}

// Integrations are for those who manage the space (the server refuses anyone
// else): a plain member is not offered them, nor is anyone while the codes
// held are another space's.
TEST_F(SpaceSelectorLoopbackTest, IntegrationsAreOfferedOnlyToThoseWhoManageTheSpace)
{
    // The rows build on one another, since the current space and the codes carry over. The third
    // keeps Поддержка current but loads the codes of Дизайн: the manage code is held, yet for the
    // wrong space.
    const struct
    {
        const char *name;
        const char *current;
        const char *permissionsOf;
        bool offered;
    } cases[] = {
        { "manages the current space", "Дизайн", "s-1", true },
        { "a plain member of the current space", "Поддержка", "s-3", false },
        { "codes held for another space", "Поддержка", "s-1", false },
        { "manages it once its codes come", "Продажи", "s-2", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pickSpace(selector, QString::fromUtf8(c.current)));
        settle();
        // Loaded after the switch, so the codes held at the check are the ones named in the row,
        // whatever the previous row left.
        ASSERT_TRUE(loadPermissions(QString::fromUtf8(c.permissionsOf)));
        settle();
        // The entries are built directly, without opening the menu, and kept as a copy so that
        // later redraws cannot change them.
        const QList<SpaceMenuEntry> entries = selector->buildMenuEntries();
        EXPECT_EQ(entryFor(entries, SpaceMenuValues::integrations) != nullptr, c.offered);
        // Settings and tags do not depend on the codes: they are offered in all four cases.
        EXPECT_EQ(entryFor(entries, SpaceMenuValues::settings) != nullptr, true);
        EXPECT_EQ(entryFor(entries, SpaceMenuValues::tags) != nullptr, true);
        // Chosen anyway (a stale menu), the entry opens nothing it may not use.
        selector->chooseEntry(SpaceMenuValues::integrations);
        settle();
        // The permission is checked again when an entry is chosen, not just when the menu is
        // built.
        EXPECT_EQ(ui.topAs<IntegrationsScreen>() != nullptr, c.offered);
        // Popped only when the page did open. Otherwise the pop would hit the column itself.
        if (ui.topAs<IntegrationsScreen>()) {
            ui.navigator->pop();
            settle();
        }
    }
    EXPECT_EQ(ui.stack(), QStringList { "/column" });
}

TEST_F(SpaceSelectorLoopbackTest, MutesForTheChosenDurationAndUnmutes)
{
    // Dismissing the dialog leaves the space as it was.
    AppDialog *dialog = openMuteDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Отключить уведомления на..."));
    for (const SpaceSelector::MuteDuration &duration : SpaceSelector::muteDurations())
        EXPECT_NE(buttonWithText(dialog, duration.label), nullptr) << duration.label.toStdString();
    // Together with the loop above this fixes the number of durations as well as a button for each
    // of them.
    EXPECT_EQ(SpaceSelector::muteDurations().size(), 6);
    dialog->dismiss();
    settle();
    EXPECT_EQ(ui.openDialog(), nullptr);
    // Neither the holder nor the indicator may change before a duration is chosen.
    EXPECT_FALSE(notifications->isMuted(QStringLiteral("s-1")));
    EXPECT_FALSE(shownMuted());
    EXPECT_EQ(server.requests(QStringLiteral("notify.mute.set")).size(), 1) << "only Архив's, from the set-up";

    // "1 час": shown at once, then the server's end time.
    const QDateTime end = QDateTime::currentDateTime().addSecs(3600);
    // The answer is held back by 200 ms, which leaves time to see the mute before the server
    // confirms it. The end time is sent in UTC.
    server.script(QStringLiteral("notify.mute.set"),
        FakeServer::Reply::response({ { "mute",
                                        QJsonObject { { "scope", "SPACE" }, { "scope_id", "s-1" }, { "muted", true },
                                            { "muted_until", end.toUTC().toString(Qt::ISODate) } } } })
            .after(200));
    dialog = openMuteDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("1 час")), Qt::LeftButton);
    // Shown before the server answers: the mute has no end time yet.
    ASSERT_TRUE(waitUntil([&] { return shownMuted(); }));
    // No end time yet means that what is shown is the client's own guess and not the server's
    // answer.
    EXPECT_FALSE(selector->muteIndicator()->mutedUntil().has_value());
    EXPECT_EQ(selector->muteIndicator()->toolTip(), QStringLiteral("Уведомления отключены"));
    // Two requests: the one for Архив from SetUp and this one.
    ASSERT_TRUE(waitUntil([&] { return server.requests(QStringLiteral("notify.mute.set")).size() == 2; }));
    // The whole payload is compared, so an extra or missing field fails too. One hour is sent as
    // 3600 seconds.
    EXPECT_EQ(lastPayload(QStringLiteral("notify.mute.set")),
        (QJsonObject { { "scope", "SPACE" }, { "scope_id", "s-1" }, { "duration_seconds", 3600 },
            { "suppress_mentions_when_muted", false } }));
    ASSERT_TRUE(waitUntil([&] { return selector->muteIndicator()->mutedUntil().has_value(); }));
    // The server sent UTC, but the tooltip must give local time. The expected text is therefore
    // formatted from the local value.
    EXPECT_EQ(selector->muteIndicator()->toolTip(),
        QStringLiteral("Уведомления отключены до ") + end.toString(QStringLiteral("HH:mm")));

    QTest::mouseClick(selector, Qt::LeftButton);
    settle();
    // The unmute entry takes the very place, index 9, where the mute entry stood.
    EXPECT_EQ(entryTexts(selector->menu()->entries()).at(9), QStringLiteral("Включить уведомления"));
    // The theme changes while the menu is open, so both pictures also show that an open menu is
    // redrawn in the new colours.
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        settle();
        saveWithMenu(brightness == Brightness::dark ? QStringLiteral("space_selector_menu_dark")
                                                    : QStringLiteral("space_selector_menu_light"));
    }
    // The controller is shared by the whole process, so the light theme is put back.
    ThemeController::instance().setBrightness(Brightness::light, false);

    // "Включить уведомления" clears it on the server.
    server.script(QStringLiteral("notify.mute.clear"), FakeServer::Reply::response({}));
    ASSERT_TRUE(chooseFromMenu(SpaceMenuValues::unmute));
    ASSERT_TRUE(waitUntil([&] { return server.requests(QStringLiteral("notify.mute.clear")).size() == 1; }));
    // Clearing a mute needs the scope alone, with no duration.
    EXPECT_EQ(lastPayload(QStringLiteral("notify.mute.clear")),
        (QJsonObject { { "scope", "SPACE" }, { "scope_id", "s-1" } }));
    // Waits for the indicator to go, then confirms that the holder agrees.
    ASSERT_TRUE(waitUntil([&] { return !selector->muteIndicator()->isVisibleTo(selector); }));
    EXPECT_FALSE(notifications->isMuted(QStringLiteral("s-1")));
}

TEST_F(SpaceSelectorLoopbackTest, ARefusedChangeIsRolledBack)
{
    // One row for each direction. Архив was muted in SetUp and Продажи was not, so both starting
    // states exist without further preparation.
    const struct
    {
        const char *name;
        bool mutedBefore;
    } cases[] = { { "refused mute", false }, { "refused unmute", true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pickSpace(selector, c.mutedBefore ? QStringLiteral("Архив") : QStringLiteral("Продажи")));
        settle();
        // Makes sure of the starting state, without which the flip and the return below would
        // prove nothing.
        ASSERT_EQ(shownMuted(), c.mutedBefore);
        const QString type = c.mutedBefore ? QStringLiteral("notify.mute.clear") : QStringLiteral("notify.mute.set");
        // Counted relative to what was sent before: SetUp already left one notify.mute.set, so the
        // mute row goes from 1 to 2 and the unmute row from 0 to 1.
        const int sent = int(server.requests(type).size());
        // The refusal is delayed by 200 ms. An immediate one could undo the change before the test
        // sees it.
        server.script(type, FakeServer::Reply::error({ { "error", "not a member" } }).after(200));
        if (c.mutedBefore) {
            ASSERT_TRUE(chooseFromMenu(SpaceMenuValues::unmute));
        } else {
            AppDialog *dialog = openMuteDialog();
            ASSERT_NE(dialog, nullptr);
            QTest::mouseClick(buttonWithText(dialog, QStringLiteral("8 часов")), Qt::LeftButton);
        }
        // Shown at once, then put back when the refusal arrives.
        EXPECT_TRUE(waitUntil([&] { return shownMuted() == !c.mutedBefore; }));
        // The request must have reached the server, which shows that the return to the old state
        // follows a real refusal.
        ASSERT_TRUE(waitUntil([&] { return server.requests(type).size() == sent + 1; }));
        if (!c.mutedBefore) {
            // Eight hours are 8 * 3600 = 28800 seconds.
            EXPECT_EQ(lastPayload(type).value("duration_seconds").toInt(), 28800);
        }
        ASSERT_TRUE(waitUntil([&] { return shownMuted() == c.mutedBefore; }));
        // The menu must have gone back too, offering the same action as before the attempt.
        QTest::mouseClick(selector, Qt::LeftButton);
        settle();
        EXPECT_NE(
            entryFor(selector->menu()->entries(), c.mutedBefore ? SpaceMenuValues::unmute : SpaceMenuValues::mute),
            nullptr);
        // Closed so that the next row can open the menu from a clean state.
        selector->menu()->hide();
        settle();
    }
}

TEST_F(SpaceSelectorLoopbackTest, WithoutSpacesOrWithoutACurrentOne)
{
    // No space: only the create row, no menu; a click opens the form.
    ASSERT_TRUE(runTask(spaces->clear()));
    settle();
    // With an empty list the selector turns into a plain create button, so the avatar and the
    // mention badge must be hidden.
    EXPECT_TRUE(selector->isCreateRowShown());
    EXPECT_EQ(selector->shownName(), QStringLiteral("Создать пространство"));
    EXPECT_FALSE(selector->avatar()->isVisibleTo(selector));
    EXPECT_FALSE(selector->mentionBadge()->isVisibleTo(selector));
    saveScreenshot(&ui.window, QStringLiteral("space_selector_no_spaces"));
    QTest::mouseClick(selector, Qt::LeftButton);
    settle();
    EXPECT_FALSE(selector->isMenuOpen());
    EXPECT_EQ(ui.top(), SpaceRoutes::create);
    // Leaves the create page, so that the column is on top again for the stack check further down.
    ui.navigator->pop();

    // A space arrives from the server, but none is current yet.
    server.push({ { "type", "space.created" }, { "payload", spaceJson("s-9", "Новое") } });
    // The pushed event travels through the router to the spaces holder. One known space is enough
    // to leave the create row, even though it is not selected.
    ASSERT_TRUE(waitUntil([&] { return !selector->isCreateRowShown(); }));
    EXPECT_EQ(selector->shownName(), QStringLiteral("Выберите пространство"));
    EXPECT_FALSE(selector->avatar()->isVisibleTo(selector));
    // Without a current space the menu has no section of its own actions, just the list and the
    // create entry.
    EXPECT_EQ(entryTexts(selector->buildMenuEntries()),
        (QStringList { "ПРОСТРАНСТВА", "Новое", "--", "Создать пространство" }));
    // The current space's actions do nothing without one.
    opened.clear();
    // The entries are absent from this menu, so they are chosen by calling the selector directly,
    // as a menu built earlier might do.
    for (const QString &value : { SpaceMenuValues::settings, SpaceMenuValues::tags, SpaceMenuValues::integrations,
             SpaceMenuValues::mute, SpaceMenuValues::unmute })
        selector->chooseEntry(value);
    settle();
    // No page was built, the stack is unchanged and no mute dialog opened, which covers each way
    // the five actions could have shown an effect here.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(ui.stack(), QStringList { "/column" });
    EXPECT_EQ(ui.openDialog(), nullptr);
    // Picking the space from the menu is what makes it current, and the prompt gives way to its
    // name.
    ASSERT_TRUE(pickSpace(selector, QStringLiteral("Новое")));
    settle();
    EXPECT_EQ(selector->shownName(), QStringLiteral("Новое"));
}
