// The overlay state: suggestions and their order, the side panel's scores
// and ranking, and the history entries it saves.
#include "domain/use_cases/search/search_history_use_cases.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "presentation/providers/search_ui_provider.h"

#include "data/repositories/search_history_repository_impl.h"
#include "fake_space_repository.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

Conversation conversation(const QString &id, const QString &name)
{
    return Conversation::fromJson({ { "conversation_id", id }, { "name", name }, { "space_id", "s1" } });
}

DirectChat direct(const QString &id, const QString &nickname)
{
    return DirectChat::fromJson({ { "id", id }, { "space_id", "s1" },
        { "companion", QJsonObject { { "id", "u-" + id }, { "nickname", nickname } } } });
}

SearchMessageResult hitIn(const QString &conversationId, const QString &id)
{
    SearchMessageResult r;
    r.messageId = id;
    r.conversationId = conversationId;
    return r;
}

QStringList labels(const QList<SearchSuggestionItem> &rows)
{
    QStringList out;
    for (const SearchSuggestionItem &row : rows)
        out << row.label;
    return out;
}

class SearchUiProviderTest : public ::testing::Test
{
protected:
    SearchUiProviderTest()
    {
        auto history = std::make_shared<SearchHistoryRepositoryImpl>(storage);
        ui = std::make_unique<SearchUiProvider>(Clock::instance(),
            SearchUiProvider::UseCases { std::make_shared<ClearSearchHistoryUseCase>(history),
                std::make_shared<GetSearchHistoryUseCase>(history), std::make_shared<GetSpaceMembersUseCase>(spaces),
                std::make_shared<SaveSearchHistoryItemUseCase>(history) });
    }

    ScopedVirtualClock time;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::shared_ptr<FakeSpaceRepository> spaces = std::make_shared<FakeSpaceRepository>();
    std::unique_ptr<SearchUiProvider> ui;
};

TEST_F(SearchUiProviderTest, SuggestionsComeInTheirOrderAndAtMostSix)
{
    const QList<Conversation> conversations { conversation("c1", "dev-ops"), conversation("c2", "Devices"),
        conversation("c3", "general") };
    const QList<DirectChat> chats { direct("d1", "devon"), direct("d2", "boris") };
    spaces->members = { SpaceMember(SpaceMember::Fields { .userId = "u-1", .username = "dev.lead" }),
        SpaceMember(SpaceMember::Fields { .userId = "u-2", .username = "   " }) };

    // The fake answers every member search with the same members; members
    // are asked for from the second character on.
    struct Case
    {
        QString query;
        QStringList expected;
        int memberCalls; // so far
    };
    const std::vector<Case> cases {
        { "d", { "#dev-ops", "#Devices", "@devon" }, 0 },
        { "has", { "has:attachment", "@dev.lead" }, 1 },
        { "from", { "from:@username", "@dev.lead" }, 2 },
        { "dev", { "#dev-ops", "#Devices", "@devon", "@dev.lead" }, 3 },
        { "e", { "from:@username", "has:attachment", "#dev-ops", "#Devices", "#general", "@devon" }, 3 },
    };
    for (const Case &c : cases) {
        ui->scheduleSuggestions(conversations, chats, c.query, "s1");
        time.clock.advance(249);
        time.clock.advance(1);
        EXPECT_EQ(labels(ui->suggestions()), c.expected) << c.query.toStdString();
        EXPECT_EQ(spaces->calls.size(), c.memberCalls) << c.query.toStdString();
    }
}

TEST_F(SearchUiProviderTest, ScoresRankTheSidePanel)
{
    const QList<Conversation> conversations { conversation("c-general", "general"), conversation("c-dev", "dev-ops"),
        conversation("c-two", "random") };
    const QList<DirectChat> chats { direct("d-dev", "devon") };
    ui->updateSidebarMatches(conversations, chats, " dev ",
        { hitIn("c-dev", "m1"), hitIn("c-two", "m2"), hitIn("c-two", "m3"), hitIn("c-elsewhere", "m4") });
    EXPECT_EQ(ui->scoreOf("c-dev"), 150);
    EXPECT_EQ(ui->scoreOf("c-two"), 200);
    EXPECT_EQ(ui->scoreOf("d-dev"), 50);
    EXPECT_EQ(ui->rankedIds(), (QStringList { "c-two", "c-dev", "d-dev", "c-elsewhere" }));
    EXPECT_EQ(ui->messageHitCountForConversation("c-two"), 2);
    EXPECT_EQ(ui->messageHitCountForConversation("c-general"), 0);
    QStringList order;
    for (const Conversation &c : ui->rankConversations(conversations))
        order << c.id();
    EXPECT_EQ(order, (QStringList { "c-two", "c-dev", "c-general" }));

    ui->setGlobalQuery("  ");
    order.clear();
    for (const Conversation &c : ui->rankConversations(conversations))
        order << c.id();
    EXPECT_EQ(order, (QStringList { "c-general", "c-dev", "c-two" })) << "a cleared query restores the order";
}

TEST_F(SearchUiProviderTest, SavedEntriesComeBackAsHistoryRows)
{
    ui->openGlobalSearch("s1");
    time.clock.settle();
    SearchMessageResult result = hitIn("c1", "m1");
    result.authorFirstName = QStringLiteral("Анна");
    auto blank = startTask(ui->saveQueryRecent("   ", "s1"));
    auto query = startTask(ui->saveQueryRecent(" budget ", "s1"));
    time.clock.advance(1000);
    auto opened = startTask(ui->saveMessageResultRecent("#general", "budget", result, "s1"));
    time.clock.settle();
    ASSERT_TRUE(blank.succeeded() && query.succeeded() && opened.succeeded());
    ASSERT_EQ(ui->recents().size(), 2) << "a blank query is not saved";
    const QList<SearchSuggestionItem> rows = ui->historyRows(QString());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).label, "#general · Анна");
    EXPECT_EQ(rows.at(0).type, SearchSuggestionType::recentResult);
    EXPECT_EQ(rows.at(1).type, SearchSuggestionType::recentQuery);
}

} // namespace
