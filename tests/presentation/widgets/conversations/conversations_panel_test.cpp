// The conversations side panel over the conversation store and the main
// message store on the shared fakes, on virtual time.
#include "../../conversation_store_fixture.h"
#include "../calls/voice_hub_fixture.h"

#include "core/time/clock.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/presence_repository_impl.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "fake_call_overview.h"
#include "fake_space_repository.h"
#include "fake_web_socket_client.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "task_probe.h"
#include "theme/theme_controller.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace conversation_store_test;

namespace {

// presenceRequests() matches this string against the type of each recorded socket request, so it
// has to equal what the presence repository sends. If the two drift apart, the count stays at
// zero.
const QString kPanelPresenceBatch = QStringLiteral("presence.get_multiple");

// Puts a real panel over real providers, with fakes only underneath them. A test fills
// `repository`, calls loaded() and makePanel() in whichever order it needs, then drives the panel
// through tap() or clickRow() and settles the clock before it reads the model. Nothing queued is
// sure to have run until the clock is settled or advanced.
class ConversationsPanelTest : public ConversationStoreTest
{
protected:
    // Leaves one space loaded and selected before a test body starts. The space list is queued
    // before loadSpaces() starts, because the fake answers from that queue, and the space is
    // selected only after settling, once the load has had its chance to finish.
    ConversationsPanelTest()
    {
        socket.connected = true;
        Space::Fields space;
        space.spaceId = kCsSpace;
        space.name = QStringLiteral("Команда");
        spaceRepository->spaceLists.push_back({ Space(space) });
        auto load = startTask(spaces.loadSpaces());
        clock.settle();
        spaces.selectSpace(kCsSpace);
    }

    // Builds and shows the panel from the fixture's own providers, then settles, so the rows a
    // test reads next already reflect the store. It may run before loaded(), as the list state
    // test does to watch states arrive, or after it. Without `calls` the panel gets a null call
    // overview.
    ConversationsPanel &makePanel(CallOverview *calls = nullptr)
    {
        holders.rtc = &rtc;
        ConversationsPanel::Dependencies deps
            = holders.panel(store, *stack.messages, *session.provider, &spaces, &search, &presence, calls);
        panel = std::make_unique<ConversationsPanel>(std::move(deps), ConversationsPanel::Inputs {});
        // In fatal mode the tester aborts the run as soon as the model breaks the item model
        // contract, for instance with a wrong row count during a rebuild. Each test that calls
        // makePanel() gets this check without asserting anything itself.
        tester = std::make_unique<QAbstractItemModelTester>(
            panel->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        panel->resize(ConversationsPanel::kWidth, 640);
        panel->show();
        clock.settle();
        return *panel;
    }

    // Reads the display text of the rows from top to bottom. Section headers are rows too, so they
    // appear in the list beside conversations, threads and channels.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (int i = 0; i < panel->model()->rowCount(); ++i)
            texts << panel->model()->index(i).data().toString();
        return texts;
    }

    // Looks the row up by kind and id at the moment of the tap, so callers need not know where a
    // rebuild has put it. A missing row fails the test and leaves tap() before the click, but the
    // calling test body carries on.
    void tap(ConversationsPanelModel::Kind kind, const QString &id)
    {
        const int row = panel->model()->find(kind, id);
        ASSERT_GE(row, 0) << id.toStdString();
        panel->clickRow(row, QPointF(100, 10));
    }

    // Counts over everything the socket has recorded since the fixture was built. The number only
    // grows, so a test shows that nothing was asked by finding the same total again.
    int presenceRequests() const
    {
        int n = 0;
        for (const auto &r : socket.requests)
            n += r.type == kPanelPresenceBatch ? 1 : 0;
        return n;
    }

    // The order of these members matters. Each provider is initialized from members above it or
    // from the base fixture: `spaces` takes `spaceRepository` and `router`, `presence` takes the
    // address of `socket`, and `rtc` takes its services from `hubServices`.
    std::shared_ptr<FakeSpaceRepository> spaceRepository = std::make_shared<FakeSpaceRepository>();
    ServerEventRouter router;
    SpacesProvider spaces { &stack.connection, std::make_shared<CreateSpaceUseCase>(spaceRepository), session.bus,
        std::make_shared<LoadSpacesUseCase>(spaceRepository), std::make_shared<InMemoryStorage>(), router };
    FakeWebSocketClient socket;
    PresenceProvider presence { Clock::instance(), session.bus,
        std::make_shared<GetMultiplePresencesUseCase>(
            std::make_shared<PresenceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error))) };
    SearchUiProvider search { Clock::instance() };
    voice_test::HubServices hubServices;
    RtcProvider rtc { Clock::instance(), hubServices.alone() };
    ScreenHolders holders { session.bus };
    // Declared after the providers and holders, so it is destroyed before them and never outlives
    // what it was given. The tester below it goes first of all, while the model it watches still
    // exists.
    std::unique_ptr<ConversationsPanel> panel;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// The parent conversation id decides which conversation row the thread is listed under. The title
// is built from the id, so "t-1" shows up in rowTexts() as "Тред t-1".
ThreadInfo pinnedThread(const QString &id, const QString &conversationId)
{
    ThreadInfo::Fields f;
    f.threadId = id;
    f.title = QStringLiteral("Тред ") + id;
    f.isPinned = true;
    f.parentConversationId = conversationId;
    return ThreadInfo(f);
}

} // namespace

// Covers what a single tap does: one page load, the selection in the store, and the unread counter
// going to zero in both the store and the row. The record is consistent, with last message 10 and
// last read 6 making the 4 unread.
TEST_F(ConversationsPanelTest, RowTapClearsSelectsAndLoadsOnePage)
{
    repository.conversations = { chatRecord("c-1"), chatRecord("c-2", [](Conversation::Fields &f) {
                                    f.unreadCount = 4;
                                    f.lastMessageIndex = 10;
                                    f.lastReadIndex = 6;
                                }) };
    loaded();
    makePanel();
    ASSERT_EQ(panel->listState(), ConversationsPanel::ListState::list);
    // Taken after the panel has settled, so loads caused by opening it are not charged to the tap.
    const int before = stack.messageRepository->count("loadMessages");

    tap(ConversationsPanelModel::Kind::conversation, "c-2");
    clock.settle();

    EXPECT_EQ(stack.messageRepository->count("loadMessages") - before, 1);
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("c-2"));
    // Index 1 is c-2, the second record given to the repository. Reading the store directly keeps
    // this check apart from the row check below, which would also fail if only the rebuild were
    // missed.
    const Conversation &held = store.conversations().at(1);
    EXPECT_EQ(held.unreadCount(), 0);
    const int row = panel->model()->find(ConversationsPanelModel::Kind::conversation, "c-2");
    const auto &item = std::get<ConversationListItem>(panel->model()->rowAt(row));
    EXPECT_TRUE(item.selected);
    EXPECT_FALSE(item.combinedBadge());
}

// Taps the same conversation in two situations, with its page on screen and after its page failed,
// then taps a different one. Comparing load counts separates "left alone" from "loaded again",
// which the conversation id alone could not show.
TEST_F(ConversationsPanelTest, TappingTheOpenConversationLeavesItOpenAndActive)
{
    repository.conversations = { chatRecord("c-1"), chatRecord("c-2") };
    loaded();
    makePanel();
    MessagesProvider &messages = *stack.messages;
    FakeMessageRepository &messageRepository = *stack.messageRepository;
    tap(ConversationsPanelModel::Kind::conversation, "c-1");
    clock.settle();
    messages.activate(); // as the main screen does once the page is in
    ASSERT_EQ(messages.currentConversationId(), QStringLiteral("c-1"));

    // On screen: nothing is cleared or loaded again.
    int before = messageRepository.count("loadMessages");
    tap(ConversationsPanelModel::Kind::conversation, "c-1");
    clock.settle();
    EXPECT_EQ(messageRepository.count("loadMessages"), before);
    EXPECT_EQ(messages.currentConversationId(), QStringLiteral("c-1"));
    EXPECT_TRUE(messages.isActive());

    // A page that failed is asked for again, and the store is active after it.
    messageRepository.failures["loadMessages"] = std::make_exception_ptr(UnknownApiException("nope"));
    // Fails a load of the conversation that is already open, so the store holds an error while c-1
    // stays current. The minute of virtual time lets any waiting inside the load run out before
    // the error is asserted.
    auto failing = startTask(messages.loadMessages(QStringLiteral("c-1")));
    clock.advance(60000);
    clock.settle();
    ASSERT_TRUE(messages.loadError().has_value());
    messageRepository.failures.remove("loadMessages");
    // The failed load has raised the count as well, so the baseline is taken again. The injected
    // failure is removed first, otherwise the tap's own load would fail too.
    before = messageRepository.count("loadMessages");
    tap(ConversationsPanelModel::Kind::conversation, "c-1");
    clock.settle();
    EXPECT_EQ(messageRepository.count("loadMessages"), before + 1);
    EXPECT_FALSE(messages.loadError().has_value());
    EXPECT_TRUE(messages.isActive());

    // Another conversation is still cleared and loaded; the main screen
    // activates it once the selection change reaches it.
    tap(ConversationsPanelModel::Kind::conversation, "c-2");
    clock.settle();
    EXPECT_EQ(messages.currentConversationId(), QStringLiteral("c-2"));
    // Nothing in this test plays the main screen's part after the second conversation is tapped,
    // so the store has to be still inactive here. An active store would mean the tap itself had
    // activated it.
    EXPECT_FALSE(messages.isActive());
}

// The panel is built before anything is loaded, so each state below has to arrive through a store
// change and not through the panel's first build.
TEST_F(ConversationsPanelTest, ListStatesFollowTheStore)
{
    makePanel();

    // Only voice channels: the empty state, no voice section.
    repository.conversations = { voiceRecord("v-1") };
    loaded();
    clock.settle();
    EXPECT_EQ(panel->listState(), ConversationsPanel::ListState::empty);
    EXPECT_EQ(panel->model()->rowCount(), 0);

    // Listed, then a failed reload: the error view replaces the list, and the
    // server's words show as they are.
    repository.conversations = { chatRecord("c-1", [](Conversation::Fields &f) { f.name = "<b>x</b>"; }) };
    loaded();
    clock.settle();
    ASSERT_EQ(panel->listState(), ConversationsPanel::ListState::list);
    EXPECT_TRUE(rowTexts().contains(QStringLiteral("<b>x</b>")));

    repository.failing.insert(QStringLiteral("conversations:") + kCsSpace);
    // The failure is registered for this space's conversation list before the reload starts. The
    // list from the previous load was on show until then, so this also proves that an error takes
    // precedence over rows already held.
    auto reload = startTask(store.loadConversations(kCsSpace, true));
    clock.advance(1000);
    clock.settle();
    EXPECT_EQ(panel->listState(), ConversationsPanel::ListState::error);
    // A QLabel left on automatic format would render text that looks like markup. Plain text keeps
    // a server message literal, just as the name "<b>x</b>" stays literal in the rows.
    EXPECT_EQ(panel->errorDetail()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(panel->errorDetail()->text().contains(QStringLiteral("boom")));
}

// Fixes the row order: 0 conversations header, 1 c-1, 2 and 3 its pinned threads, 4 voice header,
// 5 v-1. The indexes used below rest on that list, so a new row in it means renumbering them.
TEST_F(ConversationsPanelTest, SectionsPinnedThreadsAndCollapse)
{
    repository.conversations = { chatRecord("c-1"), voiceRecord("v-1") };
    repository.threadsByFilter.insert(
        QStringLiteral("pinned"), { pinnedThread("t-1", "c-1"), pinnedThread("t-2", "c-1") });
    loaded();
    makePanel();
    const QStringList expected = { ConversationsPanel::kConversationsTitle, "Chat c-1", "Тред t-1", "Тред t-2",
        ConversationsPanel::kVoiceChannelsTitle, "Chat v-1" };
    EXPECT_EQ(rowTexts(), expected);
    // Only the final thread under a conversation carries `last`. With two threads both values are
    // covered, false for t-1 and true for t-2.
    const auto &t1 = std::get<PinnedThreadListItem>(panel->model()->rowAt(2));
    const auto &t2 = std::get<PinnedThreadListItem>(panel->model()->rowAt(3));
    EXPECT_FALSE(t1.last);
    EXPECT_TRUE(t2.last);
    EXPECT_TRUE(t1.menuEntries().isEmpty()); // no "space:pin_thread"
    // No direct chats: no header for them. No "space:create_chat": no voice add button.
    const auto &voiceHeader = std::get<PanelSectionHeader>(panel->model()->rowAt(4));
    EXPECT_FALSE(voiceHeader.onAdd);

    panel->clickRow(0, QPointF(40, 30)); // the conversations header, away from its add button
    clock.settle();
    EXPECT_FALSE(panel->isExpanded(PanelSection::conversations));
    // Collapsing removes the conversation together with the threads nested under it, but keeps the
    // header, which is needed to expand the section again. The voice section is untouched.
    EXPECT_EQ(rowTexts(),
        (QStringList { ConversationsPanel::kConversationsTitle, ConversationsPanel::kVoiceChannelsTitle, "Chat v-1" }));
}

// The call marks and the connected channel change with the call's state
// and rooms; its people, levels, quality and devices leave the rows alone.
TEST_F(ConversationsPanelTest, TheRowsFollowTheCallsStateAndRoomsOnly)
{
    repository.conversations = { chatRecord("c-1"), voiceRecord("v-1") };
    loaded();
    FakeCallOverview calls;
    makePanel(&calls);
    // Finds the row again on each call, because a rebuild may replace the rows, and returns the
    // flag by value so nothing refers to an old row.
    const auto marked = [this] {
        const int row = panel->model()->find(ConversationsPanelModel::Kind::conversation, "c-1");
        return std::get<ConversationListItem>(panel->model()->rowAt(row)).activeCall;
    };
    const auto connected = [this] {
        const int row = panel->model()->find(ConversationsPanelModel::Kind::voiceChannel, "v-1");
        return std::get<VoiceChannelListItem>(panel->model()->rowAt(row)).current;
    };
    ASSERT_FALSE(marked());
    ASSERT_FALSE(connected());

    // The cases run in order on one panel and build on each other. The first four leave the rows
    // unmarked, "rooms" marks them, "status" unmarks them, and the last marks them again, which
    // shows that one followed flag in a combined change is enough.
    const struct
    {
        const char *name;
        CallChanges what;
        bool follows;
    } cases[] = {
        { "levels", CallChange::levels, false },
        { "quality", CallChange::quality, false },
        { "participants and producers", CallChange::participants | CallChange::producers, false },
        { "devices", CallChange::devices, false },
        { "rooms", CallChange::rooms, true },
        { "status", CallChange::status, true },
        { "levels with the status", CallChange::levels | CallChange::status, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each change turns the room in c-1 and the joined channel over from what the rows show.
        const bool shown = marked();
        // The rebuild counter is compared as well as the marks, since a needless rebuild that
        // produced identical rows would otherwise go unnoticed.
        const int before = panel->rebuilds();
        calls.announce(c.what, [shown](FakeCallOverview &call) {
            if (shown)
                call.rooms.clear();
            else
                call.rooms.insert(QStringLiteral("c-1"), QStringLiteral("r-1"));
            call.voiceChannel = shown ? std::nullopt : std::optional<QString>(QStringLiteral("v-1"));
        });
        clock.settle();
        EXPECT_EQ(panel->rebuilds() > before, c.follows);
        // A followed change flips what was shown and any other leaves it. For "levels", shown and
        // follows are both false, so the mark stays false although the call now has a room in c-1.
        // For "status", both are true, so the mark goes to false.
        EXPECT_EQ(marked(), c.follows != shown);
        EXPECT_EQ(connected(), c.follows != shown);
    }
}

// The two companions known at the start share one batch request. After that, only a companion not
// asked about before may cause another request.
TEST_F(ConversationsPanelTest, PresenceAskedOnlyForNewCompanions)
{
    repository.conversations = { chatRecord("c-1") };
    repository.directChats = { directRecord("d-1", "u-a"), directRecord("d-2", "u-b") };
    loaded();
    makePanel();
    clock.settle();
    ASSERT_EQ(presenceRequests(), 1);

    // More rebuilds (a selection, a counter change) ask nothing again.
    store.selectConversation("c-1", false);
    clock.settle();
    store.updateConversationLocally("c-1", "renamed");
    clock.settle();
    EXPECT_EQ(presenceRequests(), 1);

    // The reload returns all three direct chats, yet the request may name only u-c. Looking at the
    // ids and not just the count catches a batch that asks for the known companions again.
    repository.directChats.append(directRecord("d-3", "u-c"));
    auto reload = startTask(store.loadConversations(kCsSpace, true));
    clock.advance(1000);
    clock.settle();
    ASSERT_EQ(presenceRequests(), 2);
    const QJsonArray ids = socket.requests.back().payload->value("user_ids").toArray();
    EXPECT_EQ(ids, (QJsonArray { "u-c" }));
}

// Has no expectations of its own and exists for the images. The data puts a selected public
// conversation, a mention, a name that looks like markup, pinned threads, a voice channel and a
// direct chat into one picture.
TEST_F(ConversationsPanelTest, PanelScreenshots)
{
    repository.conversations = { chatRecord("c-1",
                                     [](Conversation::Fields &f) {
                                         f.name = "general";
                                         f.isPublic = true;
                                         f.unreadCount = 3;
                                     }),
        chatRecord("c-2",
            [](Conversation::Fields &f) {
                f.name = "<b>x</b>";
                f.mentionCount = 1;
                f.unreadCount = 1;
            }),
        voiceRecord("v-1") };
    repository.threadsByFilter.insert(
        QStringLiteral("pinned"), { pinnedThread("t-1", "c-1"), pinnedThread("t-2", "c-1") });
    repository.directChats = { directRecord("d-1", "u-a") };
    loaded();
    makePanel();
    store.selectConversation("c-1", false);
    clock.settle();
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        clock.settle();
        saveScreenshot(panel.get(),
            brightness == Brightness::dark ? QStringLiteral("conversations_panel_dark")
                                           : QStringLiteral("conversations_panel_light"));
    }
    // The theme controller is a single instance shared by the whole test process, so a dark theme
    // left here would carry over into later tests.
    ThemeController::instance().setBrightness(Brightness::light, false);
}
