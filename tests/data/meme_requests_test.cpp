// The catalogue requests against the fake server: what goes over the wire,
// how replies read back, and how refusals and unreadable replies fail.
#include "data/repositories/meme_repository_impl.h"
#include "domain/use_cases/meme/meme_use_cases.h"

#include "console_capture.h"
#include "loopback_client_test.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <functional>

namespace meme_requests {

// Folds a probe into one string so that a single comparison covers both state and failure: "not
// finished", "ok", or class and message, as in "UnknownApiException | meme.trending: boom".
QString memeOutcomeOf(const TaskProbeBase &probe)
{
    // Checked first, because an unfinished task has not succeeded either and would otherwise be
    // shown as a failure.
    if (!probe.done())
        return QStringLiteral("not finished");
    if (probe.succeeded())
        return QStringLiteral("ok");
    return probe.errorClass() + QStringLiteral(" | ") + probe.errorMessage();
}

// The smallest item the tables need. The title follows from the id, so "a" gets "t-a".
QJsonObject memeItem(const QString &id)
{
    return { { "id", id }, { "title", "t-" + id } };
}

class MemeRequestsTest : public LoopbackClientTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside connectClient() only leaves that function. The wrapper makes it
        // end SetUp() as well, so no repository is built on a failed connection.
        ASSERT_NO_FATAL_FAILURE(connectClient());
        repository = makeRepository<MemeRepositoryImpl>();
    }

    // Gives the payload of the latest request of this type, so a test may send the same type
    // repeatedly and check after each one.
    QJsonObject lastPayload(const QString &type) const
    {
        const QList<FakeServer::Frame> frames = server.requests(type);
        // last() must not be called on an empty list. The "missing" object stands in for a request
        // that never went out, so the comparison fails with a readable difference.
        return frames.isEmpty() ? QJsonObject { { "missing", true } } : frames.last().payload();
    }

    std::shared_ptr<MemeRepositoryImpl> repository;
};

} // namespace meme_requests

using namespace meme_requests;

// Each operation sends exactly its keys, with the fixed limit and page size,
// and reads the fake server's default catalogue.
TEST_F(MemeRequestsTest, EveryRequestSendsItsPayloadAndReadsTheCatalogue)
{
    auto trending = run(repository->getTrending("gifs", 2));
    ASSERT_EQ(memeOutcomeOf(trending), "ok");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The page size of 24 is not passed by the caller.
    EXPECT_EQ(
        lastPayload("meme.trending"), (QJsonObject { { "content_type", "gifs" }, { "page", 2 }, { "per_page", 24 } }));
    EXPECT_EQ(trending.value()->page, 2);
    EXPECT_EQ(trending.value()->items.size(), 6);
    EXPECT_FALSE(trending.value()->hasMore);

    auto search = run(repository->search("stickers", "cat", 1));
    ASSERT_EQ(memeOutcomeOf(search), "ok");
    EXPECT_EQ(lastPayload("meme.search"),
        (QJsonObject { { "content_type", "stickers" }, { "query", "cat" }, { "page", 1 }, { "per_page", 24 } }));
    ASSERT_FALSE(search.value()->items.isEmpty());
    // The request names the type in the plural, "stickers", while the items carry the enum value
    // sticker.
    EXPECT_EQ(search.value()->items.first().contentType(), MemeContentType::sticker);

    // The server keeps this toggle: the recent list read further down has to show gif-02 as a
    // favourite.
    auto favorite = run(repository->toggleFavorite("gif-02"));
    EXPECT_EQ(lastPayload("meme.toggle_favorite"), (QJsonObject { { "item_id", "gif-02" } }));
    EXPECT_EQ(favorite.value(), std::optional<bool>(true));

    auto used = run(repository->recordUsage("gif-02"));
    EXPECT_EQ(memeOutcomeOf(used), "ok");
    // Depends on the two calls before it: recordUsage() puts gif-02 in the list as its single
    // entry, and toggleFavorite() sets its flag.
    auto recent = run(repository->getRecent("gifs"));
    EXPECT_EQ(lastPayload("meme.recent"), (QJsonObject { { "limit", 30 }, { "content_type", "gifs" } }));
    ASSERT_EQ(recent.value()->size(), 1);
    EXPECT_EQ(recent.value()->first().id(), "gif-02");
    EXPECT_TRUE(recent.value()->first().isFavorite());

    auto categories = run(repository->getCategories("gifs"));
    EXPECT_EQ(lastPayload("meme.categories"), (QJsonObject { { "content_type", "gifs" } }));
    EXPECT_FALSE(categories.value()->isEmpty());
}

// How one reply's payload reads: skipped non-maps, defaults, truncation, and
// the kinds of failure with their messages.
TEST_F(MemeRequestsTest, TrendingRepliesReadOrFailAsAWhole)
{
    // One scripted reply and how it must read. The ids, page and hasMore are compared only when
    // the outcome is "ok".
    struct Case
    {
        const char *name;
        QJsonObject payload;
        QString outcome;
        QStringList ids;
        int page = 1;
        bool hasMore = false;
    };
    // An entry that is not an object is skipped, so "a", "junk", "b" gives a and b. An object with
    // a numeric id fails the whole reply, even though "a" before it is readable. An error of
    // blanks alone counts as none, and the code is trimmed before it is matched. Page 3 in a reply
    // to a request for page 1 shows that the page is taken from the reply.
    const QList<Case> cases {
        { "no items", {}, "ok", {}, 1, false },
        { "a text among the maps",
            { { "items", QJsonArray { memeItem("a"), "junk", memeItem("b") } }, { "page", 3 }, { "has_more", true } },
            "ok", { "a", "b" }, 3, true },
        { "blank error is good", { { "error", "   " }, { "items", QJsonArray { memeItem("a") } } }, "ok", { "a" }, 1,
            false },
        { "error without code", { { "error", "boom" } }, "UnknownApiException | meme.trending: boom", {}, 1, false },
        { "service unavailable", { { "error", "off" }, { "code", " SERVICE_UNAVAILABLE " } },
            "ServerException | Сервис мемов временно недоступен", {}, 1, false },
        { "numeric id", { { "items", QJsonArray { memeItem("a"), QJsonObject { { "id", 7 } } } } },
            "UnknownApiException | meme.trending failed: ", {}, 1, false },
        { "page as text", { { "page", "2" } }, "UnknownApiException | meme.trending failed: ", {}, 1, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the call, since this is the reply the next request of the type receives.
        server.script("meme.trending", FakeServer::Reply::response(c.payload));
        // Captures what the failing call prints. Only one capture of standard output can be open
        // at a time, so each round closes its own before the next begins.
        testing::internal::CaptureStdout();
        auto probe = run(repository->getTrending("gifs", 1));
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        const QString outcome = memeOutcomeOf(probe);
        // Matched by its start, because the rows ending in "failed: " leave the parser's own
        // wording open.
        EXPECT_TRUE(outcome.startsWith(c.outcome)) << outcome.toStdString();
        if (c.outcome == "ok") {
            QStringList ids;
            for (const ContentItem &item : probe.value()->items)
                ids << item.id();
            EXPECT_EQ(ids, c.ids);
            EXPECT_EQ(probe.value()->page, c.page);
            EXPECT_EQ(probe.value()->hasMore, c.hasMore);
        } else {
            // One error line per failure.
            EXPECT_EQ(printed.count("meme.trending error:") + printed.count("meme.trending failed:"), 1)
                << printed.toStdString();
        }
        // Wrapped in QString to compare the text; comparing the bare pointers would compare
        // addresses.
        if (QString(c.name) == "error without code") {
            EXPECT_TRUE(printed.contains("meme.trending error: boom (code: null)")) << printed.toStdString();
        }
        if (QString(c.name) == "service unavailable") {
            // Rethrowing a null exception pointer is undefined behaviour, so the test stops here
            // if there is none.
            ASSERT_TRUE(probe.error());
            try {
                // The outcome string has no room for the code, so the exception is thrown again to
                // read it. The code arrives without the blanks it was sent with.
                std::rethrow_exception(probe.error());
            } catch (const ApiException &e) {
                EXPECT_EQ(e.code(), std::optional<QString>("SERVICE_UNAVAILABLE"));
            }
        }
    }
}

TEST_F(MemeRequestsTest, ItemFieldsReadWithTheirDefaultsAndConversions)
{
    // The first item carries values that need converting, and the second carries well-formed ones
    // for comparison.
    server.script("meme.recent",
        FakeServer::Reply::response({ { "items",
            QJsonArray {
                QJsonObject { { "id", "x" }, { "width", 320.9 }, { "height", -2.7 }, { "content_type", "video" },
                    { "tags", QJsonArray { 5, "cat" } }, { "cached_at", "not a time" }, { "file_size", 10.5 } },
                QJsonObject {
                    { "id", "y" }, { "content_type", "sticker" }, { "cached_at", "2026-03-01T10:00:00Z" } } } } }));
    auto probe = run(repository->getRecent("gifs"));
    ASSERT_EQ(memeOutcomeOf(probe), "ok");
    const ContentItem &x = probe.value()->at(0);
    EXPECT_EQ(x.width(), 320);
    // Fractions are cut towards zero: -2.7 becomes -2, where rounding down would give -3.
    EXPECT_EQ(x.height(), -2);
    // An unknown type such as "video" does not fail the read; it becomes gif.
    EXPECT_EQ(x.contentType(), MemeContentType::gif);
    EXPECT_EQ(x.tags(), (QStringList { "5", "cat" }));
    // An unreadable time leaves the field empty, while an unreadable id or page fails the reply.
    EXPECT_FALSE(x.cachedAt().has_value());
    EXPECT_EQ(x.fileSize(), 10);
    EXPECT_FALSE(x.isFavorite());
    EXPECT_EQ(x.title(), "");
    const ContentItem &y = probe.value()->at(1);
    EXPECT_EQ(y.contentType(), MemeContentType::sticker);
    ASSERT_TRUE(y.cachedAt().has_value());
    // Compared as seconds since the epoch, so the time zone in which the value is held does not
    // matter.
    EXPECT_EQ(y.cachedAt()->toSecsSinceEpoch(),
        QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate).toSecsSinceEpoch());

    // A reply without the flag reads as "not a favourite" and is no failure.
    server.script("meme.toggle_favorite", FakeServer::Reply::response({}));
    EXPECT_EQ(run(repository->toggleFavorite("x")).value(), std::optional<bool>(false));
}

// Validation sends nothing; a failing usage report ends quietly with only
// the console line.
TEST_F(MemeRequestsTest, UseCasesValidateAndRecordingNeverFails)
{
    SearchMemesUseCase search(repository);
    ToggleMemeFavoriteUseCase toggle(repository);
    RecordMemeUsageUseCase record(repository);

    // A use case reports a refusal as a value: the task itself finishes, and the result inside it
    // is the failure.
    auto blank = run(search.execute("gifs", "   "));
    ASSERT_TRUE(blank.value()->isFailure());
    EXPECT_EQ(blank.value()->error().className(), "ValidationException");
    EXPECT_EQ(blank.value()->error().message(), "Поисковый запрос не может быть пустым");
    auto noId = run(toggle.execute(" "));
    EXPECT_EQ(noId.value()->error().message(), "ID элемента не может быть пустым");
    // Must stand before the searches below, which do send "meme.search" and would make this list
    // non-empty.
    EXPECT_TRUE(server.requests("meme.search").isEmpty());
    EXPECT_TRUE(server.requests("meme.toggle_favorite").isEmpty());

    // The query is trimmed before it is sent, not only for the blank check.
    auto padded = run(search.execute("gifs", "  cat  "));
    ASSERT_TRUE(padded.value()->isSuccess());
    EXPECT_EQ(lastPayload("meme.search").value("query").toString(), "cat");

    server.script(
        "meme.search", FakeServer::Reply::response({ { "error", "bad" }, { "code", "SERVICE_UNAVAILABLE" } }));
    // The server's refusal also arrives as a failure value, and its code survives the conversion.
    auto unavailable = run(search.execute("gifs", "cat"));
    EXPECT_EQ(unavailable.value()->error().code(), std::optional<QString>("SERVICE_UNAVAILABLE"));

    server.script("meme.record_usage", FakeServer::Reply::response({ { "error", "nope" } }));
    // Two captures run side by side: one for the line that must appear, the other for the
    // request's error line on standard output, which must not.
    ConsoleCapture console;
    testing::internal::CaptureStdout();
    auto recorded = run(record.execute("gif-01"));
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(memeOutcomeOf(recorded), "ok");
    // Comparing the whole list also proves that the line was written exactly once.
    EXPECT_EQ(console.matching("[MemeRepository] record_usage failed (ignored): "),
        QStringList { "[MemeRepository] record_usage failed (ignored): UnknownApiException: nope" });
    EXPECT_FALSE(printed.contains("error")) << printed.toStdString();
}
