// The search query language, the hit and page readers, and the checks the
// search use case makes before it asks the server.
#include "core/json/json_read.h"
#include "domain/use_cases/search/search_messages_use_case.h"

#include "fake_message_repository.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

TEST(SearchQueryTest, ParsesFiltersOutOfTheText)
{
    struct Case
    {
        QString raw;
        QString text; // empty: refused with `error`
        std::optional<QString> author;
        bool attachments;
        QString error;
    };
    // Filters are whole words matched without regard to case and taken out, and what is left is
    // joined by single spaces, so the first case gives "deploy log". Of two from: filters the last
    // wins. "from:@" and "from:@ops!" hold no valid name and stay in the text as ordinary words. A
    // query of filters alone is refused with a different message from a blank one.
    const std::vector<Case> cases {
        { "  deploy   HAS:Attachments from:@qa.lead-2\tlog ", "deploy log", "qa.lead-2", true, {} },
        { "HAS:ATTACHMENT hello", "hello", std::nullopt, true, {} },
        { "has:attachments hello", "hello", std::nullopt, true, {} },
        { "From:@User1 hi", "hi", "User1", false, {} },
        { "from:@user1 from:@user2 report", "report", "user2", false, {} },
        { "from:@ops-bot.2 x", "x", "ops-bot.2", false, {} },
        { "from:@ hi", "from:@ hi", std::nullopt, false, {} },
        { "from:@ops! hi", "from:@ops! hi", std::nullopt, false, {} },
        { "has:attachment from:@user1", {}, std::nullopt, false, "Search query text is required" },
        { "   ", {}, std::nullopt, false, "Search query is required" },
    };
    for (const Case &c : cases) {
        const Result<ParsedSearchQuery> parsed = SearchMessagesUseCase::parseQuery(c.raw);
        // An empty error marks a case that should parse. The ASSERT lines end the test before
        // error() or data() is read from a result of the other sort.
        if (!c.error.isEmpty()) {
            ASSERT_TRUE(parsed.isFailure()) << c.raw.toStdString();
            EXPECT_EQ(parsed.error().className(), QStringLiteral("ValidationException"));
            EXPECT_EQ(parsed.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(parsed.isSuccess()) << c.raw.toStdString();
        EXPECT_EQ(parsed.data()->text, c.text) << c.raw.toStdString();
        EXPECT_EQ(parsed.data()->authorUsername, c.author) << c.raw.toStdString();
        EXPECT_EQ(parsed.data()->attachmentsOnly, c.attachments) << c.raw.toStdString();
    }
}

TEST(SearchQueryTest, ReadsHitsLenientlyAboutAbsenceAndStrictlyAboutKinds)
{
    ScopedVirtualClock time;
    // Within the kept hits 17.9 is cut to 17, the 5 among the attachments is skipped and the text
    // in place of an attachment list reads as no attachments. The empty last name is left out of
    // the display name, and a hit with no names gives "Unknown".
    const QJsonObject payload {
        { "results",
            QJsonArray {
                QJsonObject { { "message_id", "m1" }, { "conversation_id", "c1" }, { "msg_index", 17.9 },
                    { "author_first_name", "Ann" }, { "author_last_name", "" },
                    { "attachments", QJsonArray { 5, QJsonObject { { "file_id", "f" }, { "file_name", "a.pdf" } } } } },
                QJsonObject { { "message_id", "" }, { "conversation_id", "c1" } },
                QJsonObject { { "message_id", "m3" }, { "conversation_id", "c1" }, { "attachments", "nope" } },
                7,
            } },
    };
    const SearchMessagesPage page = SearchMessagesPage::fromJson(payload);
    ASSERT_EQ(page.results.size(), 2) << "the hit without id and the non-object are dropped";
    EXPECT_EQ(page.nextCursor, QString());
    const SearchMessageResult &first = page.results.at(0);
    EXPECT_EQ(first.msgIndex, 17);
    EXPECT_EQ(first.authorDisplayName(), QStringLiteral("Ann"));
    ASSERT_EQ(first.attachments.size(), 1);
    EXPECT_EQ(first.attachments.at(0).fileName(), QStringLiteral("a.pdf"));
    EXPECT_EQ(first.sentAt, time.clock.now()) << "no time reads as the time of reading";
    EXPECT_EQ(page.results.at(1).authorDisplayName(), QStringLiteral("Unknown"));
    EXPECT_TRUE(page.results.at(1).attachments.isEmpty());

    EXPECT_TRUE(SearchMessagesPage::fromJson({}).results.isEmpty());
    // Absence is tolerated but a wrong kind is not: a number as message_id or a text as the
    // results list throws, while an empty object is simply an empty page.
    EXPECT_THROW(SearchMessageResult::fromJson({ { "message_id", 5 } }), json::TypeError);
    EXPECT_THROW(SearchMessagesPage::fromJson({ { "results", "x" } }), json::TypeError);
}

TEST(SearchQueryTest, ExecuteChecksScopeAndAuthorAndWrapsOtherErrors)
{
    ScopedVirtualClock time;
    auto repository = std::make_shared<FakeMessageRepository>();
    SearchMessagesUseCase search(repository);
    const ParsedSearchQuery plain { "budget", std::nullopt, false };
    const ParsedSearchQuery byAuthor { "budget", QStringLiteral("ops"), true };

    // An empty list of spaces is no scope, the same as none at all. Each task is started, the
    // virtual clock is settled, and only then is the value read.
    auto noScope = startTask(search.execute(std::nullopt, std::nullopt, plain, QStringList()));
    time.clock.settle();
    EXPECT_EQ(noScope.value()->error().message(), "search scope is required (space_ids or conversation_id)");
    // The query names an author but the id passed for it is empty, so the search is refused;
    // running it without the filter would return messages by other people.
    auto unresolved = startTask(search.execute(QStringLiteral("c1"), QString(), byAuthor, std::nullopt));
    time.clock.settle();
    EXPECT_EQ(unresolved.value()->error().message(), "from:@username filter could not be resolved");
    // Both refusals come before the repository is called, so the count is still 0 and the next
    // search can expect exactly 1.
    EXPECT_EQ(repository->count("searchMessages"), 0);

    auto sent = startTask(
        search.execute(QStringLiteral("c1"), QStringLiteral("u-ops"), byAuthor, std::nullopt, QStringLiteral("  ")));
    time.clock.settle();
    ASSERT_TRUE(sent.value()->isSuccess());
    ASSERT_EQ(repository->count("searchMessages"), 1);
    const QJsonObject args = repository->calls.back().args;
    // No limit was passed, so 30 is the default. The author goes out as the id "u-ops" and not as
    // the username "ops" held in the query.
    EXPECT_EQ(args.value("limit").toInt(), 30);
    EXPECT_EQ(args.value("query").toString(), "budget");
    EXPECT_EQ(args.value("from_user_id").toString(), "u-ops");
    EXPECT_TRUE(args.value("has_attachments").toBool());

    // The repository now throws a plain runtime_error. It must not escape from the task but come
    // back as a failure that carries its text, "boom", after a fixed prefix. One space id is
    // enough scope to get as far as the call.
    repository->failures.insert("searchMessages", std::make_exception_ptr(std::runtime_error("boom")));
    auto failed = startTask(search.execute(std::nullopt, std::nullopt, plain, QStringList { "s1" }));
    time.clock.settle();
    EXPECT_EQ(failed.value()->error().className(), "UnknownApiException");
    EXPECT_EQ(failed.value()->error().message(), "Unexpected error searching messages: boom");
}

} // namespace
