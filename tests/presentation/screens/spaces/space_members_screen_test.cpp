// The members page over the real holders and repositories, with a scripted
// WebSocket client and virtual time.
#include "data/realtime/message_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/presence_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/events/profile_events.h"
#include "domain/use_cases/invitations/invite_link_use_cases.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/spaces/space_members_delegate.h"
#include "presentation/screens/spaces/space_members_screen.h"
#include "presentation/screens/spaces/space_members_table_model.h"
#include "presentation/widgets/common/app_bar_title_with_subtitle.h"
#include "presentation/widgets/invites/space_invite_links_tab.h"
#include "presentation/widgets/invites/space_join_requests_tab.h"
#include "presentation/widgets/ui_kit/draggable_sheet.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/theme_controller.h"

#include "conversation_store_stack.h"
#include "fake_connection_manager.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QTimeZone>

namespace {

// The one space that SetUp loads into the spaces holder. A case that opens another id gets the
// "notFound" state.
const QString kSpace = QStringLiteral("s-1");

// Ids are padded to four digits, so memberIds(100, 100) runs from "u0100" to "u0199". The fixed
// width keeps text order equal to number order, which makes the last id of a page easy to predict
// when it is used as a cursor.
QStringList memberIds(int from, int count)
{
    QStringList list;
    for (int i = from; i < from + count; ++i)
        list << QStringLiteral("u%1").arg(i, 4, 10, QLatin1Char('0'));
    return list;
}

// Builds the payload of a "space.members.response". Names are derived from the id, so "u0003" has
// the username "u0003_name" and shows as "Имя u0003"; later cases compare against exactly these
// strings. No avatar is given.
QJsonObject page(const QStringList &ids)
{
    QJsonArray members;
    for (const QString &id : ids) {
        members.append(QJsonObject { { "user_id", id }, { "username", id + "_name" }, { "first_name", "Имя" },
            { "last_name", id }, { "timezone", "Europe/Moscow" } });
    }
    return { { "members", members } };
}

// Wires real repositories and holders to one fake socket. A case first queues its replies, then
// calls open(), and at the end reads what was sent through sent(); a reply queued after open()
// would come too late for the first load.
class SpaceMembersScreenTest : public ::testing::Test
{
protected:
    // Fields are built from top to bottom and destroyed in reverse. The clock, bus, socket and
    // router therefore exist before the holders that are given them, and outlast them.
    ScopedVirtualClock time;
    EventBus bus;
    FakeWebSocketClient socket;
    ServerEventRouter router;
    FakeConnectionManager connection;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::shared_ptr<SpaceRepositoryImpl> spaceRepo
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::shared_ptr<UserRepositoryImpl> userRepo
        = std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<SpacesProvider> spaces;
    std::unique_ptr<SpaceMembersProvider> members;
    std::unique_ptr<SpaceTagsProvider> tags;
    std::unique_ptr<PresenceProvider> presence;
    std::unique_ptr<SpaceMembersScreen> screen;
    // Watches the model of the current screen. It is declared after the screen and is reset before
    // it in TearDown, so at the end of a case it goes before the model it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Brings the fixture to the point where a signed-in, connected client already knows its
    // spaces. Connection state and router rows come first, then the holders that take them, then
    // the replies.
    void SetUp() override
    {
        socket.connected = true;
        connection.setPhase(ConnectionPhase::connected);
        addSpaceEventRows(router);
        router.attach(&socket);
        spaces = std::make_unique<SpacesProvider>(&connection, std::make_shared<CreateSpaceUseCase>(spaceRepo), bus,
            std::make_shared<LoadSpacesUseCase>(spaceRepo), storage, router);
        members = std::make_unique<SpaceMembersProvider>(bus, router,
            std::make_shared<GetSpaceMembersUseCase>(spaceRepo), std::make_shared<InviteMemberUseCase>(spaceRepo));
        tags = std::make_unique<SpaceTagsProvider>(std::make_shared<GetSpacePermissionsCatalogUseCase>(spaceRepo),
            std::make_shared<GetSpaceTagAssignmentsUseCase>(spaceRepo),
            std::make_shared<GetSpaceTagsUseCase>(spaceRepo), std::make_shared<GetUserSpaceTagsUseCase>(userRepo),
            std::make_shared<ManageSpaceTagUseCase>(spaceRepo), router);
        presence = std::make_unique<PresenceProvider>(Clock::instance(), bus,
            std::make_shared<GetMultiplePresencesUseCase>(
                std::make_shared<PresenceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error))));
        socket.reply("space.list",
            FakeWebSocketClient::frame("space.list.response",
                { { "spaces",
                    QJsonArray { QJsonObject {
                        { "space_id", kSpace }, { "name", "Северная студия" }, { "description", "Дизайн" } } } } }));
        // The list is loaded to the end here, before a screen exists, so that the page finds
        // kSpace with its name and description when it opens.
        runNow(spaces->loadSpaces());
        // The tag has the same text as the space's description, "Дизайн", so a match on that word
        // alone does not tell which of the two is shown.
        socket.reply("space.tags.list",
            FakeWebSocketClient::frame("space.tags.list.response",
                { { "tags",
                      QJsonArray { QJsonObject { { "id", "t1" }, { "name", "Дизайн" }, { "color", "#7C4DFF" } } } },
                    { "can_manage_tags", false } }));
        // Only "u0000" wears a tag. Row 0 therefore has one chip and the other rows have none,
        // which the row height comparison in the paging case relies on.
        socket.reply("space.tags.assignments",
            FakeWebSocketClient::frame("space.tags.assignments.response",
                { { "assignments",
                    QJsonArray { QJsonObject { { "user_id", "u0000" }, { "tag_ids", QJsonArray { "t1" } } } } } }));
    }

    // The screen has to go by hand: holders, profiles and conversationStack are declared below it,
    // so they would otherwise be destroyed first while the screen still used them. flushDeletes()
    // then clears objects left for deferred deletion while the fixture is still whole.
    void TearDown() override
    {
        tester.reset();
        screen.reset();
        flushDeletes();
    }

    // Queues one reply for each list, in the order the pages will be asked for. It sends nothing
    // itself.
    void replyPages(const QList<QStringList> &pages)
    {
        for (const QStringList &ids : pages)
            socket.reply("space.members", FakeWebSocketClient::frame("space.members.response", page(ids)));
    }

    // One reply per page: the asked ids, online.
    void replyPresences(const QList<QStringList> &pages)
    {
        // Every listed id is reported online, so the status cell of such a member reads "В сети".
        for (const QStringList &ids : pages) {
            QJsonArray list;
            for (const QString &id : ids)
                list.append(QJsonObject { { "user_id", id }, { "online", true } });
            socket.reply("presence.get_multiple",
                FakeWebSocketClient::frame("presence.get_multiple.response", { { "presences", list } }));
        }
    }

    // The invitations, profiles, conversations and images of a page whose case does not use them.
    ScreenHolders holders { bus };
    // Null unless a case fills it before open(), which then passes it to the screen in place of
    // the stand-by from holders.
    std::unique_ptr<MemberProfileProvider> profiles;
    std::unique_ptr<ConversationStoreStack> conversationStack;
    // A plain pointer to the store inside conversationStack, which owns it. Both are set together;
    // while it is null, open() uses the store from holders.
    ConversationsProvider *conversations = nullptr;

    // Shows the page and lets its first load run. With the default user "u0001", row 1 of a list
    // made by memberIds(0, n) is the signed-in user's own row.
    void open(const QString &spaceId = kSpace, QString me = QStringLiteral("u0001"))
    {
        SpaceMembersScreen::Dependencies deps {
            .members = *members,
            .spaces = *spaces,
            .tags = *tags,
            .invites = holders.invites,
            .presence = *presence,
            .profiles = profiles ? *profiles : holders.profiles,
            .conversations = conversations ? *conversations : *holders.stores.store,
            .images = holders.images,
            .currentUserId = [me] { return me; },
            .showGuestSheet = holders.guestSheet(*tags),
        };
        // On a second open() within a case the new screen is built before the assignment destroys
        // the old one, so both exist for a moment over the same holders.
        screen = std::make_unique<SpaceMembersScreen>(std::move(deps), spaceId);
        // In Fatal mode the tester ends the run at the first broken model rule, such as a wrong
        // row count after an insert, so each case that calls open() also checks the model's
        // signals.
        tester = std::make_unique<QAbstractItemModelTester>(
            screen->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // A fixed size keeps column widths, row heights and screenshots the same from run to run.
        screen->resize(900, 600);
        screen->show();
        time.clock.settle();
    }

    // Collects the payloads of one request type in the order they were recorded. A request without
    // a payload is kept as an empty object, so the size of the list is still the number of
    // requests.
    std::vector<QJsonObject> sent(const QString &type) const
    {
        std::vector<QJsonObject> list;
        for (const auto &request : socket.requests) {
            if (request.type == type)
                list.push_back(request.payload.value_or(QJsonObject()));
        }
        return list;
    }

    // setText() alone does not emit textEdited, which Qt keeps for edits made by the user, so the
    // signal is emitted by hand. Settling runs what is ready now; waiting out a delay is left to
    // the caller.
    void type(const QString &text)
    {
        screen->searchField()->setText(text);
        emit screen->searchField()->textEdited(text);
        time.clock.settle();
    }
};

TEST(SpaceMembersTexts, CountsAndBadges)
{
    // The form follows the last digit, except for 11 to 14 in the last two digits: 21 gives
    // "участник" and 104 "участника", but 111, 112 and 114 give "участников". Zero takes that last
    // form too.
    const std::vector<std::pair<int, QString>> counts { { 1, "1 участник" }, { 2, "2 участника" },
        { 5, "5 участников" }, { 11, "11 участников" }, { 12, "12 участников" }, { 21, "21 участник" },
        { 22, "22 участника" }, { 25, "25 участников" }, { 101, "101 участник" }, { 111, "111 участников" },
        { 112, "112 участников" }, { 0, "0 участников" }, { 114, "114 участников" }, { 104, "104 участника" } };
    for (const auto &[count, text] : counts) {
        SCOPED_TRACE(count);
        EXPECT_EQ(SpaceMembersScreen::membersCountText(count, false), text);
    }
    // The second argument says that more members may follow. The number gets a plus, and the noun
    // stays in the plural used for 100.
    EXPECT_EQ(SpaceMembersScreen::membersCountText(100, true), QStringLiteral("100+ участников"));

    // No requests means an empty badge rather than "0". 99 is the last number written out; from
    // 100 on the text stays "99+", which keeps the badge narrow.
    const std::vector<std::pair<int, QString>> badges { { 0, "" }, { 1, "1" }, { 7, "7" }, { 99, "99" }, { 100, "99+" },
        { 120, "99+" } };
    for (const auto &[count, text] : badges) {
        SCOPED_TRACE(count);
        EXPECT_EQ(SpaceMembersScreen::requestsBadgeText(count), text);
    }
}

// A manager takes tags off a member with the chip's cross; the owner and
// admin tags follow the roles, so their chips have none.
TEST(SpaceMembersDelegateTest, OnlyTagsThatCanBeTakenOffCarryACross)
{
    SpaceTag owner;
    owner.id = QStringLiteral("sys-owner");
    owner.name = QStringLiteral("owner");
    owner.systemKey = QStringLiteral("owner");
    owner.isSystem = true;
    // A copy of the owner tag, so isSystem stays true while the key is cleared below. This covers
    // a system tag that is known by its flag only.
    SpaceTag flagged = owner;
    flagged.id = QStringLiteral("sys-admin");
    flagged.name = QStringLiteral("admin");
    flagged.systemKey.clear(); // the flag alone says it too
    SpaceTag design;
    design.id = QStringLiteral("t-design");
    design.name = QStringLiteral("Дизайн");

    SpaceMembersTableModel model;
    // The lookup ignores the user id and returns all three tags for whoever is asked. It captures
    // them by reference, which works because they are declared before the model and outlive it.
    model.setTagsLookup([&](const QString &) { return QList<SpaceTag> { owner, flagged, design }; });
    SpaceMember::Fields fields;
    fields.userId = QStringLiteral("u-1");
    fields.username = QStringLiteral("alice");
    model.setMembers({ SpaceMember(fields) });
    QTableView view;
    // The view owns the delegate as its parent. setItemDelegate() does not take ownership, so
    // without the parent the delegate would leak.
    auto *delegate = new SpaceMembersDelegate(nullptr, &view);
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.resize(900, 300);
    view.setColumnWidth(SpaceMembersTableModel::MemberColumn, 500);
    view.show();
    const QModelIndex cell = model.index(0, SpaceMembersTableModel::MemberColumn);
    for (const bool manages : { false, true }) {
        SCOPED_TRACE(manages);
        delegate->setCanManageTags(manages);
        // The height is worked out again for each setting and applied before visualRect() is read.
        // The rectangle scanned below then covers the whole cell, with every line of chips.
        view.setRowHeight(0, delegate->memberRowHeight(cell, 500));
        QStyleOptionViewItem option;
        option.rect = view.visualRect(cell);
        QSet<QString> removable;
        // Probes every second pixel in both directions instead of assuming where a cross is drawn;
        // a target at least two pixels wide and high cannot be missed. The set folds the many hits
        // on one cross into one id.
        for (int x = option.rect.left(); x <= option.rect.right(); x += 2) {
            for (int y = option.rect.top(); y <= option.rect.bottom(); y += 2) {
                const auto hit = delegate->hitTest(option, cell, QPoint(x, y));
                if (hit.hit == SpaceMembersDelegate::Hit::removeTag)
                    removable.insert(hit.tagId);
            }
        }
        // Without the right there is no cross at all. With it only "t-design" is found, so neither
        // system tag answers a click on removal.
        EXPECT_EQ(removable, manages ? QSet<QString> { design.id } : QSet<QString> {});
    }
}

TEST(SpaceMembersTexts, LocalTimeAndAvatarDot)
{
    // The moment is fixed at 06:05 UTC in December, when New York is on winter time: Moscow is
    // three hours ahead (09:05), Tokyo nine (15:05) and New York five behind (01:05). An empty,
    // blank or unknown zone gives a dash.
    const QDateTime now(QDate(2026, 12, 14), QTime(6, 5), Qt::UTC);
    const std::vector<std::pair<QString, QString>> zones { { "Europe/Moscow", "09:05" }, { "Asia/Tokyo", "15:05" },
        { "America/New_York", "01:05" }, { "", "—" }, { "Mars/Olympus", "—" }, { "  ", "—" } };
    for (const auto &[zone, text] : zones) {
        SCOPED_TRACE(zone.toStdString());
        EXPECT_EQ(SpaceMembersTableModel::formatLocalTime(zone, now), text);
    }
    // The values fit 35 percent of the avatar size held between 10 and 16: 32 gives 11.2, while 24
    // would give 8.4 and is raised to 10, and 96 would give 33.6 and is cut to 16.
    const std::vector<std::pair<qreal, qreal>> dots { { 20, 10 }, { 24, 10 }, { 32, 11.2 }, { 96, 16 } };
    for (const auto &[size, dot] : dots)
        EXPECT_NEAR(user_avatar::statusDotDiameter(size), dot, 0.001) << size;
    UserAvatarSpec spec;
    // The dot stands for "online" alone: a spec nobody touched and one marked offline look the
    // same, with no dot.
    EXPECT_FALSE(user_avatar::showsStatusDot(spec));
    spec.online = false;
    EXPECT_FALSE(user_avatar::showsStatusDot(spec));
    spec.online = true;
    EXPECT_TRUE(user_avatar::showsStatusDot(spec));
}

TEST_F(SpaceMembersScreenTest, SearchWaitsForTwoCharactersAndFourHundredFiftyMilliseconds)
{
    replyPages({ memberIds(0, 3) });
    open();
    // The load made by opening the page is the first request, so the counts in the table below
    // start from one.
    ASSERT_EQ(sent("space.members").size(), 1u);

    // One edit or wait. The steps run on the same screen and build on each other, so their order
    // matters and the request counts are running totals.
    struct Step
    {
        const char *name;
        QString text;
        qint64 advanceMs;
        size_t requests; // "space.members" sent so far
        bool hint;
        QString lastQuery; // of the last request; empty for none
    };
    // The wait is 450 ms from the last edit: "ан" is silent at 449 and sent one millisecond later.
    // "анн" waits 300 and "анна" another 449, together 749 without a request, which shows that
    // each edit starts the wait anew. The query with blanks is sent again, but trimmed.
    const std::vector<Step> steps {
        { "one character: the hint, nothing sent", "а", 1000, 1, true, {} },
        { "a second character waits", "ан", 449, 1, false, {} },
        { "then sends after 450 ms", "ан", 1, 2, false, "ан" },
        { "a third within the wait restarts it", "анн", 300, 2, false, "ан" },
        { "", "анна", 449, 2, false, "ан" },
        { "", "анна", 1, 3, false, "анна" },
        { "blanks around count as nothing", "  анна ", 1000, 4, false, "анна" },
        { "clearing reloads at once", "", 0, 5, false, {} },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // A step with unchanged text only lets time pass. Typing the same text again would restart
        // the wait, and the one-millisecond steps would no longer reach its end.
        if (screen->searchField()->text() != step.text)
            type(step.text);
        time.clock.advance(step.advanceMs);
        EXPECT_EQ(sent("space.members").size(), step.requests);
        // Visibility is asked relative to the screen, so the answer depends on the hint and its
        // parents inside the page, not on the window.
        EXPECT_EQ(screen->hintLabel()->isVisibleTo(screen.get()), step.hint);
        const QJsonObject last = sent("space.members").back();
        // A request without a query may leave the key out. A missing key reads as an empty string,
        // so both forms match an empty lastQuery.
        EXPECT_EQ(last.value("search_query").toString(), step.lastQuery);
        EXPECT_EQ(last.value("limit").toInt(), 100);
    }
}

TEST_F(SpaceMembersScreenTest, PagesAppendAndEachPageLoadsTagsAndPresenceForLoadedIds)
{
    // Two full pages of 100 and a short one of 40. The short page is what tells the client that
    // the list has ended.
    replyPages({ memberIds(0, 100), memberIds(100, 100), memberIds(200, 40) });
    replyPresences({ memberIds(0, 100), memberIds(100, 100), memberIds(200, 40) });
    open();
    EXPECT_EQ(screen->listState(), QStringLiteral("table"));
    EXPECT_EQ(screen->model()->memberCount(), 100);
    EXPECT_EQ(screen->title()->shownSubtitle(), QStringLiteral("Участники · 100+ участников · Дизайн"));
    // Footer: "Загрузить ещё".
    EXPECT_EQ(screen->model()->rowCount(), 101);

    // Counting begins after the first page is in place, so only the later pages matter. A model
    // reset would make the table drop its selection and current cell.
    int resets = 0;
    QObject::connect(screen->model(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    for (int pageNo = 2; pageNo <= 3; ++pageNo) {
        // Passing true asks for the next page instead of a fresh list. The settle that follows
        // lets the work started by the page finish before the next one is asked for.
        runNow(screen->loadMembersAndTags(true));
        time.clock.settle();
    }
    EXPECT_EQ(resets, 0) << "pages are appended, not reset";
    EXPECT_EQ(screen->model()->memberCount(), 240);
    // With the last page in, the footer row is gone: 240 rows for 240 members, where the first
    // page had 101 rows for 100.
    EXPECT_EQ(screen->model()->rowCount(), 240);
    EXPECT_EQ(screen->title()->shownSubtitle(), QStringLiteral("Участники · 240 участников · Дизайн"));

    const auto pages = sent("space.members");
    ASSERT_EQ(pages.size(), 3u);
    // The first page has no cursor. Each later one carries the last id already loaded: "u0099"
    // after the first hundred, "u0199" after the second.
    EXPECT_FALSE(pages[0].contains("after_user_id"));
    EXPECT_EQ(pages[1].value("after_user_id").toString(), "u0099");
    EXPECT_EQ(pages[2].value("after_user_id").toString(), "u0199");

    // The space's tags are asked once; each page asks the assignments of its
    // own members only, and presence only for those not yet known.
    EXPECT_EQ(sent("space.tags.list").size(), 1u);
    const auto assignments = sent("space.tags.assignments");
    ASSERT_EQ(assignments.size(), 3u);
    const std::vector<QStringList> assignmentIds { memberIds(0, 100), memberIds(100, 100), memberIds(200, 40) };
    for (size_t i = 0; i < assignments.size(); ++i) {
        // Compares the whole array, so a missing id, an id from an earlier page or a changed order
        // fails.
        EXPECT_EQ(assignments[i].value("member_user_ids").toArray(), QJsonArray::fromStringList(assignmentIds[i]))
            << "page " << i + 1;
    }
    const auto presences = sent("presence.get_multiple");
    ASSERT_EQ(presences.size(), 3u);
    const std::vector<int> presenceSizes { 100, 100, 40 };
    for (size_t i = 0; i < presences.size(); ++i)
        EXPECT_EQ(presences[i].value("user_ids").toArray().size(), presenceSizes[i]);

    // Cells: own row without chat tooltip, status from presence, tags chip.
    SpaceMembersTableModel *model = screen->model();
    EXPECT_EQ(model->index(1, SpaceMembersTableModel::ChatColumn).data(Qt::ToolTipRole).toString(), QString());
    EXPECT_EQ(model->index(2, SpaceMembersTableModel::ChatColumn).data(Qt::ToolTipRole).toString(), "Написать");
    EXPECT_EQ(model->index(2, SpaceMembersTableModel::StatusColumn).data().toString(), "В сети");
    EXPECT_EQ(
        model->index(2, SpaceMembersTableModel::MemberColumn).data(SpaceMembersTableModel::UsernameLineRole).toString(),
        "@u0002_name");
    // Row 0 is "u0000", the one member given a tag in SetUp.
    EXPECT_EQ(model->tagsAt(0).size(), 1);
    EXPECT_GT(screen->table()->rowHeight(0), screen->table()->rowHeight(2)) << "the chip row is taller";
}

TEST_F(SpaceMembersScreenTest, EmptyErrorAndNotFoundStates)
{
    // What the server answers and what the page should show for it. An empty state means that the
    // exact state is left open and only an endless progress is ruled out.
    struct Case
    {
        const char *name;
        FakeWebSocketClient::Reply reply;
        QString spaceId;
        QString state;
        QString errorText;
    };
    // The two nonsense replies differ in depth: first the payload itself is a number, then the
    // list holds a number, a string, an object with a numeric id and an array. The last case has a
    // good reply but a space that SetUp never loaded.
    const std::vector<Case> cases {
        { "empty", FakeWebSocketClient::frame("space.members.response", { { "members", QJsonArray() } }), kSpace,
            "empty", {} },
        { "error", FakeWebSocketClient::frame("space.members.error", { { "error", "нет доступа" } }), kSpace, "error",
            "нет доступа" },
        { "nonsense", FakeWebSocketClient::whole({ { "type", "space.members.response" }, { "payload", 42 } }), kSpace,
            "", {} },
        { "nonsense members",
            FakeWebSocketClient::frame("space.members.response",
                { { "members", QJsonArray { 1, "x", QJsonObject { { "user_id", 7 } }, QJsonArray() } } }),
            kSpace, "", {} },
        { "unknown space", FakeWebSocketClient::frame("space.members.response", page(memberIds(0, 2))), "s-missing",
            "notFound", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The holder and the socket are shared by all cases. The reset forgets the members loaded
        // by the case before, and dropping the replies removes one that was never asked for, so
        // that neither leaks into this case.
        members->reset();
        socket.dropReplies("space.members");
        socket.reply("space.members", c.reply);
        open(c.spaceId);
        time.clock.advance(100);
        if (!c.state.isEmpty()) {
            EXPECT_EQ(screen->listState(), c.state);
        } else {
            EXPECT_NE(screen->listState(), QStringLiteral("progress")) << "the page settles";
        }
        if (!c.errorText.isEmpty()) {
            EXPECT_TRUE(screen->errorText()->text().contains(c.errorText)) << screen->errorText()->text().toStdString();
        }
        // None of these cases scripts the right to invite, so the members list has no tabs beside
        // it.
        EXPECT_FALSE(screen->tabBar()->isVisibleTo(screen.get()));
        // The picture is thrown away; the call makes the page paint itself once in each state,
        // also after malformed data.
        screen->grab();
    }
}

TEST_F(SpaceMembersScreenTest, Screenshots)
{
    replyPresences({ memberIds(0, 6) });
    struct Shot
    {
        QString name;
        FakeWebSocketClient::Reply reply;
    };
    QJsonObject people = page(memberIds(0, 6));
    const std::vector<Shot> shots {
        { "members_list", FakeWebSocketClient::frame("space.members.response", people) },
        { "members_empty", FakeWebSocketClient::frame("space.members.response", { { "members", QJsonArray() } }) },
        { "members_error",
            FakeWebSocketClient::frame("space.members.error", { { "error", "Failed to get space members" } }) },
    };
    // Each state is opened anew in both themes, and the file name joins the two, as in
    // "members_empty_dark". The theme is set before open(), so the screen is built with it.
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        for (const Shot &shot : shots) {
            members->reset();
            socket.dropReplies("space.members");
            socket.reply("space.members", shot.reply);
            open();
            time.clock.advance(100);
            saveScreenshot(screen.get(),
                shot.name + (brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
        }
    }
}

} // namespace

// A row's avatar opens the member's profile (and asks the server for a fresh
// one), its chat control selects a chat with that member, the row itself
// opens the permissions sheet.
TEST_F(SpaceMembersScreenTest, RowActionsReachTheirHolders)
{
    // Real holders are put in place before open(), because the screen's dependencies are chosen
    // there.
    profiles
        = std::make_unique<MemberProfileProvider>(bus, router, std::make_shared<GetUserPublicProfileUseCase>(userRepo));
    conversationStack = std::make_unique<ConversationStoreStack>(bus);
    conversations = conversationStack->store.get();
    // With no delay in the fake repository, settling is enough and the clock need not be advanced.
    conversationStack->repository->delayMs = 0;
    replyPages({ memberIds(0, 3) });
    replyPresences({ memberIds(0, 3) });
    open();
    ASSERT_EQ(screen->model()->memberCount(), 3);

    // The delegate's signal is emitted directly with a row number, so the case does not depend on
    // where things are painted. Row 2 is "u0002".
    emit screen->delegate()->avatarClicked(2);
    time.clock.settle();
    ASSERT_TRUE(profiles->profile());
    EXPECT_EQ(profiles->profile()->userId, QStringLiteral("u0002"));
    ASSERT_EQ(sent(QStringLiteral("user.get")).size(), 1u);
    // The whole payload is compared: the profile is asked for within the space, not for the user
    // alone. The case scripts no reply to it.
    EXPECT_EQ(
        sent(QStringLiteral("user.get")).front(), (QJsonObject { { "space_id", kSpace }, { "user_id", "u0002" } }));

    emit screen->delegate()->chatClicked(0);
    time.clock.settle();
    EXPECT_EQ(conversations->currentSpaceId(), kSpace);
    // The selected id is made of "pending:" and the member's id, so the chat is selected by the
    // person and not by a conversation id from the server.
    EXPECT_EQ(conversations->selectedConversationId(), QStringLiteral("pending:u0000"));

    emit screen->delegate()->rowClicked(1);
    time.clock.settle();
    // The cast gives null both when no modal is open and when the top one is of another kind, so
    // this checks that a sheet is on top.
    EXPECT_NE(qobject_cast<DraggableSheet *>(ModalHost::topModal(screen.get())), nullptr);

    // A row that is gone (a reload in between) does nothing.
    emit screen->delegate()->avatarClicked(99);
    emit screen->delegate()->chatClicked(99);
    time.clock.settle();
    EXPECT_EQ(profiles->profile()->userId, QStringLiteral("u0002"));
}

// The invitation tabs follow "space:invite_users" as it comes and goes; with
// it gone, the invitations holder forgets the space too.
TEST_F(SpaceMembersScreenTest, LosingTheInviteRightRemovesTheTabsAndClearsTheInvitations)
{
    // The case looks into the invitations holder afterwards, so it builds its own over the
    // scripted socket instead of taking the one from holders, which open() would pass.
    SpaceInvitesProvider::UseCases useCases;
    useCases.generateLink = std::make_shared<GenerateSpaceInviteLinkUseCase>(spaceRepo);
    useCases.listLinks = std::make_shared<ListSpaceInviteLinksUseCase>(spaceRepo);
    useCases.revokeLink = std::make_shared<RevokeSpaceInviteLinkUseCase>(spaceRepo);
    useCases.updateLink = std::make_shared<UpdateSpaceInviteLinkUseCase>(spaceRepo);
    useCases.listRequests = std::make_shared<ListSpaceJoinRequestsUseCase>(spaceRepo);
    useCases.approveRequest = std::make_shared<ApproveSpaceJoinRequestUseCase>(spaceRepo);
    useCases.rejectRequest = std::make_shared<RejectSpaceJoinRequestUseCase>(spaceRepo);
    useCases.bulkApproveRequests = std::make_shared<BulkApproveSpaceJoinRequestsUseCase>(spaceRepo);
    useCases.updateAllowLinks = std::make_shared<UpdateAllowInviteLinksUseCase>(spaceRepo);
    SpaceInvitesProvider invites(Clock::instance(), bus, router, std::move(useCases));
    // Queues the answer to the next question about the user's own permissions. It changes nothing
    // on the page until that question is asked.
    auto rights = [&](const QStringList &codes) {
        socket.reply("user.space_tags",
            FakeWebSocketClient::frame("user.space_tags.response",
                { { "user_id", "u0001" }, { "effective_permissions", QJsonArray::fromStringList(codes) },
                    { "can_manage_tags", false } }));
    };
    rights({ "space:invite_users" });
    replyPages({ { "u0000", "u0001" } });
    SpaceMembersScreen::Dependencies deps {
        .members = *members,
        .spaces = *spaces,
        .tags = *tags,
        .invites = invites,
        .presence = *presence,
        .profiles = holders.profiles,
        .conversations = *holders.stores.store,
        .images = holders.images,
        .currentUserId = [] { return QStringLiteral("u0001"); },
        .showGuestSheet = holders.guestSheet(*tags),
    };
    screen = std::make_unique<SpaceMembersScreen>(std::move(deps), kSpace);
    screen->resize(900, 600);
    screen->show();
    time.clock.advance(100);
    ASSERT_TRUE(screen->tabBar()->isVisible());
    EXPECT_EQ(invites.spaceId(), kSpace);
    // Index 2 is the join requests tab. Standing on it makes the loss of the right harder: the
    // page that is removed is the one being shown.
    screen->tabBar()->setCurrentIndex(2);
    time.clock.settle();
    EXPECT_TRUE(screen->findChild<SpaceJoinRequestsTab *>());

    // The new answer is queued first, then the pushed frame tells the client that the space's tags
    // changed. In the other order the question could be asked with no answer waiting.
    rights({});
    socket.pushFrame({ { "type", "space.tags.updated" }, { "payload", QJsonObject { { "space_id", kSpace } } } });
    time.clock.advance(1000);
    // Removed tabs may wait for deferred deletion and would still be found as children of the
    // screen, so pending deletions are carried out before the checks.
    flushDeletes();
    EXPECT_FALSE(screen->tabBar()->isVisible());
    // The selection falls back to the members list, as the tab that was open no longer exists.
    EXPECT_EQ(screen->tabBar()->currentIndex(), 0);
    EXPECT_FALSE(screen->findChild<SpaceJoinRequestsTab *>());
    EXPECT_FALSE(screen->findChild<SpaceInviteLinksTab *>());
    EXPECT_FALSE(invites.spaceId()) << "what the holder knew went with the right";
    EXPECT_TRUE(invites.links().isEmpty());
}

// A member changes their names or avatar, heard from the server or saved by
// the signed-in user: their row shows it at once, the others stay.
TEST_F(SpaceMembersScreenTest, ARowFollowsItsMembersNewNamesAndAvatar)
{
    // SetUp adds only the space rows; the message rows are added here, before the first frame is
    // dispatched.
    addMessageEventRows(router);
    replyPages({ memberIds(0, 4) });
    replyPresences({ memberIds(0, 4) });
    open();
    ASSERT_EQ(screen->model()->memberCount(), 4);
    SpaceMembersTableModel *model = screen->model();
    // Reads the cell from the model on each call, so the value seen after a change is the current
    // one and not a copy from before.
    const auto cell = [model](int row, int role) {
        return model->index(row, SpaceMembersTableModel::MemberColumn).data(role).toString();
    };
    struct Case
    {
        const char *name;
        std::function<void()> change;
        int row;
        QString displayName;
        QString usernameLine;
        QString avatarUrl;
    };
    // Returns an action that keeps its own copy of the payload and hands it to the router when the
    // case runs. The frame does not pass through the socket.
    const auto frame = [this](QJsonObject payload) {
        return [this, payload] {
            router.dispatch(QJsonObject { { "type", "user.profile_updated" }, { "payload", payload } });
        };
    };
    // The cases run in order on one screen. The second has no last name, so "Анна Ким" becomes
    // "Анна": the new names replace the old ones and are not merged with them. An empty address
    // removes the picture. The last case checks that row 3 is untouched by a stranger's change.
    const std::vector<Case> cases {
        { "another member renamed with a picture",
            frame({ { "user_id", "u0002" }, { "username", "anna" }, { "first_name", "Анна" }, { "last_name", "Ким" },
                { "avatar_url", "https://cdn.example/anna.png" } }),
            2, "Анна Ким", "@anna", "https://cdn.example/anna.png" },
        { "the same member takes the picture off",
            frame({ { "user_id", "u0002" }, { "username", "anna" }, { "first_name", "Анна" }, { "avatar_url", "" } }),
            2, "Анна", "@anna", "" },
        { "the own profile saved",
            [this] {
                // The user's own change arrives as an event on the bus, not as a server frame, and
                // has to reach the row in the same way.
                bus.emitEvent(ProfileUpdatedEvent { User("u0001", "mira", "m@example.com", true, QString("Мира"),
                    QString("Лебедева"), std::nullopt, QString("https://cdn.example/mira.png")) });
            },
            1, "Мира Лебедева", "@mira", "https://cdn.example/mira.png" },
        { "someone not in the list", frame({ { "user_id", "u9999" }, { "first_name", "Никто" } }), 3, "Имя u0003",
            "@u0003_name", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        time.clock.settle();
        EXPECT_EQ(cell(c.row, SpaceMembersTableModel::DisplayNameRole), c.displayName);
        EXPECT_EQ(cell(c.row, SpaceMembersTableModel::UsernameLineRole), c.usernameLine);
        EXPECT_EQ(cell(c.row, SpaceMembersTableModel::AvatarUrlRole), c.avatarUrl);
        // No case changes row 0, so it shows whether an update spilled over to other rows.
        EXPECT_EQ(cell(0, SpaceMembersTableModel::DisplayNameRole), QStringLiteral("Имя u0000")) << "others stay";
    }
    EXPECT_TRUE(sent("user.get").empty()) << "the change itself is shown, nothing is asked again";
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        time.clock.settle();
        saveScreenshot(screen.get(),
            brightness == Brightness::light ? "members_after_profile_change_light"
                                            : "members_after_profile_change_dark");
    }
    // The theme controller is one object for the whole process, so the light theme is put back for
    // the tests that run after this one.
    ThemeController::instance().setBrightness(Brightness::light, false);
}
