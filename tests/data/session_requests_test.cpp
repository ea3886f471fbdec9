// The device-session requests over the scripted WebSocket client, through the
// use cases as the security page calls them.
#include "core/errors/api_exception.h"
#include "data/repositories/session_repository_impl.h"
#include "domain/use_cases/sessions/session_use_cases.h"
#include "fake_web_socket_client.h"
#include "wait.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Builds a server frame around the payload. Each test varies only the payload, so the type stays
// fixed here.
QJsonObject sessionReply(const QJsonValue &payload)
{
    QJsonObject frame { { QStringLiteral("type"), QStringLiteral("x.response") } };
    // Only an undefined value leaves the key out. A default-constructed QJsonValue is null rather
    // than undefined, so it goes in as an explicit null payload.
    if (!payload.isUndefined())
        frame.insert(QStringLiteral("payload"), payload);
    return frame;
}

// A complete entry in which every field is readable. Cases break one field of it at a time, so a
// failure can be put down to that field alone.
QJsonObject sessionEntry(const QString &id, bool current = false)
{
    return { { "session_id", id }, { "device_name", "linux Debian GNU/Linux 12 (bookworm)" },
        { "device_type", "desktop" }, { "ip_address", "10.0.0.7" }, { "location", "Москва" },
        { "last_used_at", "2026-12-14T08:30:00Z" }, { "created_at", "2026-11-01T10:00:00Z" },
        { "is_current", current } };
}

// Works on its own copy, so the caller's object keeps its fields. An undefined value takes the key
// away and anything else replaces it, even with a value of the wrong type: 42 for a device name
// goes in as a number.
QJsonObject withField(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

QJsonObject sessionList(const QJsonArray &entries)
{
    return sessionReply(QJsonObject { { "sessions", entries } });
}

// Kind and message of a failed Result, or "ok".
template <typename T> QString sessionOutcome(const Result<T> &result)
{
    if (result.isSuccess())
        return QStringLiteral("ok");
    // Class name first, then the message, so an expected text may stop early. "TimeoutException"
    // alone pins just the kind, while a longer prefix also pins the start of the message.
    return result.error().className() + QStringLiteral(" | ") + result.error().message();
}

// One scripted answer and the outcome it must lead to. The reply counts only while failure is
// null, because script() prefers the failure.
struct SessionExchange
{
    const char *name;
    QJsonObject reply;
    std::exception_ptr failure;
    QString expected; // the start of sessionOutcome()
};

std::exception_ptr sessionTimeout(const char *type)
{
    // The exception is made up front and handed to the fake client, so no test waits out the 45
    // seconds.
    return std::make_exception_ptr(TimeoutException::request(QString::fromLatin1(type), std::chrono::seconds(45)));
}

class SessionRequestsTest : public ::testing::Test
{
protected:
    void script(const QString &type, const SessionExchange &exchange)
    {
        // One fixture serves every case of a loop. Without this clearing, the later check for
        // exactly one request would count those of earlier cases too.
        client.requests.clear();
        client.connected = true;
        client.reply(type,
            exchange.failure ? FakeWebSocketClient::failure(exchange.failure)
                             : FakeWebSocketClient::whole(exchange.reply));
    }

    // Must stay above the repository, which is given its address: members are built in this order
    // and destroyed in reverse.
    FakeWebSocketClient client;
    std::shared_ptr<SessionRepositoryImpl> repository
        = std::make_shared<SessionRepositoryImpl>(&client, ApiConfig(), ApiLogger(LogLevel::error));
};

} // namespace

TEST_F(SessionRequestsTest, ListReadsEveryEntryOrFailsAsAWhole)
{
    // Stops at the colon because only the fixed part of the message is compared. The reader's own
    // detail follows it and is left open.
    const QString failedLoad = QStringLiteral("UnknownApiException | Failed to load sessions: ");
    // A missing list or a null payload reads as an empty list, whereas one bad entry fails the
    // whole load. In the list of "s-1" and 7, the good first entry is not returned either.
    const std::vector<SessionExchange> cases = {
        { "no list", sessionReply(QJsonObject {}), nullptr, "ok" },
        { "no payload", sessionReply(QJsonValue()), nullptr, "ok" },
        { "server error", sessionReply(QJsonObject { { "error", "sessions unavailable" } }), nullptr,
            "UnknownApiException | sessions unavailable" },
        { "entry that is not an object", sessionList({ sessionEntry("s-1"), 7 }), nullptr, failedLoad },
        { "entry without last use",
            sessionList({ withField(sessionEntry("s-1"), "last_used_at", QJsonValue::Undefined) }), nullptr,
            failedLoad },
        { "entry without id", sessionList({ withField(sessionEntry("s-1"), "session_id", QJsonValue::Undefined) }),
            nullptr, failedLoad },
        { "creation time that is not a time",
            sessionList({ withField(sessionEntry("s-1"), "created_at", "yesterday") }), nullptr, failedLoad },
        { "entry without creation time",
            sessionList({ withField(sessionEntry("s-1"), "created_at", QJsonValue::Undefined) }), nullptr, failedLoad },
        { "device name of the wrong type", sessionList({ withField(sessionEntry("s-1"), "device_name", 42) }), nullptr,
            failedLoad },
        { "current flag of the wrong type", sessionList({ withField(sessionEntry("s-1"), "is_current", "yes") }),
            nullptr, failedLoad },
        { "time-out", {}, sessionTimeout("auth.sessions.list"), "TimeoutException" },
    };
    for (const SessionExchange &c : cases) {
        SCOPED_TRACE(c.name);
        script(QStringLiteral("auth.sessions.list"), c);

        const auto result = runTask(ListSessionsUseCase(repository).execute());

        // An empty result must end the test here, since the next line dereferences it. ASSERT
        // leaves the whole test, so the remaining cases do not run after such a failure.
        ASSERT_TRUE(result);
        EXPECT_TRUE(sessionOutcome(*result).startsWith(c.expected)) << sessionOutcome(*result).toStdString();
        if (result->isSuccess()) {
            // The cases expected to succeed carry no entries, so success must mean an empty list.
            EXPECT_TRUE(result->data()->isEmpty());
        }
        ASSERT_EQ(client.requests.size(), 1u);
        // The request carries no payload at all, not an empty object.
        EXPECT_FALSE(client.requests.front().payload);
    }
}

TEST_F(SessionRequestsTest, ListKeepsTheServersOrderAndWord)
{
    // Just the id and the two times, in other spellings: an offset and a fraction of a second.
    // 10:00+03:00 is 07:00 UTC, earlier than the creation time, and the entry is still accepted.
    QJsonObject bare { { "session_id", "s-3" }, { "last_used_at", "2026-12-01T10:00:00+03:00" },
        { "created_at", "2026-12-01T09:00:00.250Z" } };
    // The name and the expected text stay empty because script() reads neither and this test
    // checks the entries itself.
    script(QStringLiteral("auth.sessions.list"),
        { "", sessionList({ sessionEntry("s-2"), sessionEntry("s-1", true), bare }), nullptr, "" });

    const auto result = runTask(ListSessionsUseCase(repository).execute());

    ASSERT_TRUE(result && result->isSuccess()) << (result ? sessionOutcome(*result).toStdString() : "no result");
    const QList<Session> sessions = *result->data();
    ASSERT_EQ(sessions.size(), 3);
    // "s-2" comes before "s-1", and the current session stays second: entries are neither sorted
    // by id nor is the current one moved to the front.
    EXPECT_EQ(sessions[0].sessionId(), QStringLiteral("s-2"));
    EXPECT_FALSE(sessions[0].isCurrent());
    EXPECT_EQ(sessions[0].deviceName(), QStringLiteral("linux Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(sessions[0].ipAddress(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(sessions[0].location(), QStringLiteral("Москва"));
    // The trailing Z must survive as UTC. Otherwise the 08:30 checked next could mean a different
    // moment on a machine in another time zone.
    EXPECT_EQ(sessions[0].lastUsedAt().timeSpec(), Qt::UTC);
    EXPECT_EQ(sessions[0].lastUsedAt().time(), QTime(8, 30));
    EXPECT_TRUE(sessions[1].isCurrent());
    // What is absent takes its default.
    EXPECT_EQ(sessions[2].deviceName(), QString());
    // The one absent text that does not become an empty string.
    EXPECT_EQ(sessions[2].deviceType(), QStringLiteral("unknown"));
    EXPECT_EQ(sessions[2].ipAddress(), QString());
    EXPECT_EQ(sessions[2].location(), QString());
    EXPECT_FALSE(sessions[2].isCurrent());
}

TEST_F(SessionRequestsTest, RevokeSendsTheIdAndReadsTheAnswer)
{
    // The flag is compared only for cases that succeed. For the failing ones false is a filler.
    const struct
    {
        SessionExchange exchange;
        bool ended;
    } cases[] = {
        { { "ended", sessionReply(QJsonObject { { "success", true } }), nullptr, "ok" }, true },
        { { "refused", sessionReply(QJsonObject { { "success", false } }), nullptr, "ok" }, false },
        { { "no answer", sessionReply(QJsonObject {}), nullptr, "ok" }, false },
        { { "server error", sessionReply(QJsonObject { { "error", "session not found" } }), nullptr,
              "UnknownApiException | session not found" },
            false },
        { { "unreadable answer", sessionReply(QJsonObject { { "success", "yes" } }), nullptr,
              "UnknownApiException | Failed to revoke session: " },
            false },
        { { "time-out", {}, sessionTimeout("auth.sessions.revoke"), "TimeoutException" }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exchange.name);
        script(QStringLiteral("auth.sessions.revoke"), c.exchange);

        const auto result = runTask(RevokeSessionUseCase(repository).execute(QStringLiteral("s-2")));

        ASSERT_TRUE(result);
        EXPECT_TRUE(sessionOutcome(*result).startsWith(c.exchange.expected)) << sessionOutcome(*result).toStdString();
        if (result->isSuccess()) {
            // Success of the call and the end of the session are separate answers. A "success" of
            // false, or none at all, still gives a successful Result, holding false.
            EXPECT_EQ(*result->data(), c.ended);
        }
        ASSERT_EQ(client.requests.size(), 1u);
        EXPECT_EQ(client.requests.front().type, QStringLiteral("auth.sessions.revoke"));
        // The extra parentheses keep the macro from splitting the braced initializer at its comma.
        EXPECT_EQ(client.requests.front().payload, (QJsonObject { { "session_id", "s-2" } }));
    }
}

TEST_F(SessionRequestsTest, RevokeAllCountsWhatEnded)
{
    // A missing count reads as 0, but the text "3" is an error and is not converted to a number.
    // The zeros beside failing cases are never compared.
    const struct
    {
        SessionExchange exchange;
        int count;
    } cases[] = {
        { { "three", sessionReply(QJsonObject { { "revoked_count", 3 } }), nullptr, "ok" }, 3 },
        { { "no count", sessionReply(QJsonObject {}), nullptr, "ok" }, 0 },
        { { "server error", sessionReply(QJsonObject { { "error", "nope" } }), nullptr, "UnknownApiException | nope" },
            0 },
        { { "unreadable count", sessionReply(QJsonObject { { "revoked_count", "3" } }), nullptr,
              "UnknownApiException | Failed to revoke all sessions: " },
            0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exchange.name);
        script(QStringLiteral("auth.sessions.revoke_all_except_current"), c.exchange);

        const auto result = runTask(RevokeAllSessionsUseCase(repository).execute());

        ASSERT_TRUE(result);
        EXPECT_TRUE(sessionOutcome(*result).startsWith(c.exchange.expected)) << sessionOutcome(*result).toStdString();
        if (result->isSuccess()) {
            EXPECT_EQ(*result->data(), c.count);
        }
        ASSERT_EQ(client.requests.size(), 1u);
        // Nothing names the session to spare; the request type alone says that the current one
        // stays.
        EXPECT_FALSE(client.requests.front().payload);
    }
}
