// Bot clicks and form submissions posted over HTTP to the fake server on
// loopback: statuses, bodies, the bearer token and its one renewal.

#include "core/errors/api_exception.h"
#include "core/network/network_exception.h"
#include "data/network/integration_http_client.h"
#include "data/repositories/integration_interactive_repository_impl.h"
#include "domain/use_cases/integrations/interactive_use_cases.h"
#include "fake_http_server.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QString kClickPath = QStringLiteral("/api/v1/integration/button_click");

// A complete request that passes the use case's checks, so a test can spoil a single member. The
// last member, the selected value, is left unset to show that its key is then not sent.
ButtonClickRequest clickRequest()
{
    return ButtonClickRequest { "s1", "c1", "m1", "deploy", "{\"env\":\"prod\"}", "sig", std::nullopt };
}

// Joins a loopback server, a virtual clock and a token that tests can change while a client is in
// use. A test sets a route, calls outcome() to run one click to its end, and compares a single
// line of text, then looks at the requests the server recorded and at the renewal count.
class IntegrationHttpClientTest : public ::testing::Test
{
protected:
    ApiConfig config(const QString &wsUrl = {}) const
    {
        ApiConfig c;
        c.wsUrl = wsUrl.isEmpty() ? QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port()) : wsUrl;
        return c;
    }

    std::shared_ptr<IntegrationHttpClient> client(const QString &wsUrl = {})
    {
        // The token is read through a callback, so a change to the member is seen by a client that
        // already exists. The callbacks hold "this", so a client must not be used after the
        // fixture is gone.
        return std::make_shared<IntegrationHttpClient>(
            config(wsUrl), [this] { return token; }, ApiLogger(LogLevel::debug),
            [this]() -> QCoro::Task<bool> {
                ++renewals;
                // Copies the new token even when there is none: with renewedToken empty, the
                // current token is lost as well and the renewal reports false.
                token = renewedToken;
                co_return renewedToken.has_value();
            });
    }

    // "ok=<bool> text=<ephemeral> modal=<bool>" or "<kind>: <message>".
    QString outcome(const std::shared_ptr<IntegrationHttpClient> &http, ButtonClickRequest request = clickRequest())
    {
        // The repository is a local object and stays alive until the wait below is over, as the
        // running task may still use it.
        IntegrationInteractiveRepositoryImpl repository(http, ApiLogger(LogLevel::error));
        auto probe = startTask(repository.clickButton(std::move(request)));
        if (!waitUntil([&] { return probe.done(); }))
            return QStringLiteral("hung");
        if (probe.succeeded()) {
            const ButtonClickResponse &reply = *probe.value();
            return QStringLiteral("ok=%1 text=%2 modal=%3")
                .arg(reply.ok ? "true" : "false", reply.ephemeralText.value_or("-"), reply.openModal ? "yes" : "no");
        }
        // Handlers are tried from top to bottom, so the general ApiException comes last; placed
        // first, it could take failures whose status or delay should be printed. NetworkException
        // and UnknownApiException arrive there and are told apart by className().
        try {
            probe.rethrowIfFailed();
        } catch (const HttpApiException &e) {
            return QStringLiteral("HttpApiException %1 retry=%2: %3")
                .arg(e.statusCode())
                .arg(e.retryAfter() ? QString::number(e.retryAfter()->count() / 1000) : "-", e.message());
        } catch (const RateLimitException &e) {
            return QStringLiteral("RateLimitException retry=%1")
                .arg(e.retryAfter() ? QString::number(e.retryAfter()->count() / 1000) : "-");
        } catch (const ApiException &e) {
            return e.className() + QStringLiteral(": ") + e.message();
        }
        return QStringLiteral("other failure");
    }

    // Members are built in this order and destroyed in reverse, so the virtual clock is in place
    // before the server starts and outlives it.
    ScopedVirtualClock time;
    FakeHttpServer server;
    std::optional<QString> token = QStringLiteral("access-1");
    std::optional<QString> renewedToken = QStringLiteral("access-2");
    int renewals = 0;
};

TEST_F(IntegrationHttpClientTest, RepliesBecomeResponsesOrTypedFailures)
{
    struct Case
    {
        const char *name;
        FakeHttpServer::Response response;
        QString expected;
    };
    using R = FakeHttpServer::Response;
    // Replies with status 200 are read leniently inside an object but strictly as a whole. An
    // empty body gives default values, a text "true" does not count as ok, and a form lacking its
    // token or a proper schema is dropped while "ok" survives. A list or broken JSON is a failure,
    // and its message carries the inner exception's class and text. A delay is taken from
    // Retry-After when it is a number of seconds: "120" prints as 120, a date prints as "-".
    const std::vector<Case> cases {
        { "empty 200", R::bytes(""), "ok=false text=- modal=no" },
        { "answer with a form",
            R::bytes(R"({"ok":true,"ephemeral_text":"Готово","open_modal":{"token":"f1","schema":{"title":"T"}}})"),
            "ok=true text=Готово modal=yes" },
        { "ok as a text, form without a token", R::bytes(R"({"ok":"true","open_modal":{"schema":{}}})"),
            "ok=false text=- modal=no" },
        { "form schema not an object", R::bytes(R"({"ok":true,"open_modal":{"token":"f","schema":[]}})"),
            "ok=true text=- modal=no" },
        { "list body", R::bytes("[1,2]"),
            "UnknownApiException: Integration REST request failed: UnknownApiException: Expected JSON object, got "
            "List" },
        { "not JSON", R::bytes("<html>"),
            "UnknownApiException: Integration REST request failed: UnknownApiException: Invalid JSON response: "
            "illegal value" },
        { "429 with retry-after", R::bytes("{}", 429).withHeader("Retry-After", "5"), "RateLimitException retry=5" },
        { "429 without retry-after", R::bytes("{}", 429), "RateLimitException retry=-" },
        { "503 with 120", R::bytes("busy", 503).withHeader("retry-after", "120"),
            "HttpApiException 503 retry=120: HTTP 503" },
        { "retry-after as an HTTP date", R::bytes("", 503).withHeader("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"),
            "HttpApiException 503 retry=-: HTTP 503" },
        { "410", R::empty(410), "HttpApiException 410 retry=-: HTTP 410" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the route again replaces the previous reply, while the server goes on collecting
        // requests across rows.
        server.route(kClickPath, c.response);
        EXPECT_EQ(outcome(client()), c.expected);
    }
    // None of these replies, 429, 503 and 410 included, may cause a token renewal.
    EXPECT_EQ(renewals, 0);
    const FakeHttpServer::Request &first = server.requests().first();
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.header("authorization"), "Bearer access-1");
    EXPECT_EQ(first.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(first.header("accept"), "application/json");
    const QJsonObject sent = QJsonDocument::fromJson(first.body).object();
    EXPECT_EQ(sent.value("signed_token").toString(), "sig");
    // The button's data travels as a string that happens to contain JSON; it must not be unpacked
    // into a nested object.
    EXPECT_EQ(sent.value("data").toString(), "{\"env\":\"prod\"}");
    EXPECT_FALSE(sent.contains("selected_value")) << "no key rather than a null";
}

TEST_F(IntegrationHttpClientTest, NothingIsSentWithoutATokenOrOverPlainHttpToAnotherHost)
{
    server.route(kClickPath, FakeHttpServer::Response::bytes(R"({"ok":true})"));
    // A missing token gives a 401 made by the client itself. It must not start a renewal, which
    // the count of 0 below confirms.
    token.reset();
    EXPECT_EQ(outcome(client()), "HttpApiException 401 retry=-: No auth token — not authenticated");
    token = QStringLiteral("access-1");
    EXPECT_EQ(outcome(client(QStringLiteral("ws://chat.example.org/ws"))),
        "UnknownApiException: Integration REST request failed: refusing to send credentials to a non-TLS address");
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_EQ(renewals, 0);

    EXPECT_TRUE(IntegrationHttpClient::isSafeBase(QUrl("https://chat.example.org")));
    EXPECT_TRUE(IntegrationHttpClient::isSafeBase(QUrl("http://127.0.0.5:8080")));
    EXPECT_TRUE(IntegrationHttpClient::isSafeBase(QUrl("http://[::1]:8080")));
    EXPECT_TRUE(IntegrationHttpClient::isSafeBase(QUrl("http://localhost:8080")));
    EXPECT_FALSE(IntegrationHttpClient::isSafeBase(QUrl("http://10.0.0.1")));
    EXPECT_FALSE(IntegrationHttpClient::isSafeBase(QUrl("file:///etc/passwd")));
}

TEST_F(IntegrationHttpClientTest, AStaleTokenIsRenewedOnceAndThePostRepeated)
{
    server.route(kClickPath, FakeHttpServer::Response::empty(401));
    // The route changes after the first reply has gone out, so the first post gets 401 and its
    // repeat gets 200. Changing it earlier would let the first post succeed and no renewal would
    // happen.
    QObject::connect(&server, &FakeHttpServer::responseSent, &server, [this](int index) {
        if (index == 0)
            server.route(kClickPath, FakeHttpServer::Response::bytes(R"({"ok":true,"ephemeral_text":"Да"})"));
    });
    EXPECT_EQ(outcome(client()), "ok=true text=Да modal=no");
    EXPECT_EQ(renewals, 1);
    ASSERT_EQ(server.requests().size(), 2);
    // The repeat has to read the token again; reusing the first header would send "access-1" a
    // second time.
    EXPECT_EQ(server.requests().at(1).header("authorization"), "Bearer access-2");

    // A second 401 stands; so does one when no new token comes.
    QObject::disconnect(&server, nullptr, &server, nullptr);
    server.route(kClickPath, FakeHttpServer::Response::empty(401));
    // This click posts, renews, posts again and then gives up, which brings the totals from 1
    // renewal and 2 requests to 2 and 4. A client that kept renewing on each 401 would never
    // finish here.
    EXPECT_EQ(outcome(client()), "HttpApiException 401 retry=-: HTTP 401");
    EXPECT_EQ(renewals, 2);
    EXPECT_EQ(server.requests().size(), 4);
    renewedToken.reset();
    EXPECT_EQ(outcome(client()), "HttpApiException 401 retry=-: HTTP 401");
    // The failed renewal leaves nothing to repeat with, so this click adds one request: 4 becomes
    // 5.
    EXPECT_EQ(server.requests().size(), 5);
}

TEST_F(IntegrationHttpClientTest, NoServerIsANetworkFailureAndASilentOneTimesOutOnTheClock)
{
    quint16 closedPort = 0;
    {
        // The server lives just long enough to be given a port. Once it is destroyed nothing
        // listens there, so the connection is refused.
        FakeHttpServer gone;
        closedPort = gone.port();
    }
    const QString refused = outcome(client(QStringLiteral("ws://127.0.0.1:%1/ws").arg(closedPort)));
    // Only the start is compared, because the rest of the text comes from the network layer and
    // can differ between systems.
    EXPECT_TRUE(refused.startsWith("NetworkException: Network error: ")) << refused.toStdString();

    // The reply is set far beyond the time limit, so it cannot arrive before the timeout does.
    server.route(kClickPath, FakeHttpServer::Response::bytes("{}").after(200000));
    IntegrationInteractiveRepositoryImpl repository(client(), ApiLogger(LogLevel::error));
    // Started by hand instead of through outcome(), which would wait for the end and leave no
    // chance to move the clock in between.
    auto probe = startTask(repository.clickButton(clickRequest()));
    // The request must have reached the server before the clock moves, or the advance could pass
    // before the timeout has begun to count.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    time.clock.settle();
    // The two steps enclose the limit: still waiting at 44000, finished by 46000. Changing the
    // client's timeout to a value outside that range breaks this test.
    time.clock.advance(44000);
    EXPECT_FALSE(probe.done());
    time.clock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    EXPECT_EQ(probe.errorClass(), "TimeoutException");
    EXPECT_EQ(probe.errorMessage(), "HTTP " + kClickPath + " timed out");
}

TEST_F(IntegrationHttpClientTest, TheTokenAndBodyNeverReachTheLog)
{
    server.route(kClickPath, FakeHttpServer::Response::bytes(R"({"ok":true,"ephemeral_text":"secret-answer"})"));
    // Capturing has to begin before the client is built and used; the client logs at debug level,
    // so its detailed lines are included.
    testing::internal::CaptureStdout();
    const QString result = outcome(client());
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(result, "ok=true text=secret-answer modal=no");
    // Finding the expected line first proves that the log was captured. Without it the three
    // absence checks below would also pass on empty output.
    EXPECT_TRUE(printed.contains("IntegrationHttpClient POST " + kClickPath + " → 200 (")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("access-1"));
    EXPECT_FALSE(printed.contains("secret-answer"));
    // "sig" is the signed token from clickRequest(), so this covers the body that was sent, as
    // "secret-answer" covers the reply.
    EXPECT_FALSE(printed.contains("sig"));
}

// Stands in for the network and counts the calls that get past the use cases' checks. A click
// succeeds with an empty response, while a form submission fails.
class RecordingInteractiveRepository : public IntegrationInteractiveRepository
{
public:
    QCoro::Task<ButtonClickResponse> clickButton(ButtonClickRequest) override
    {
        ++calls;
        co_return ButtonClickResponse {};
    }
    QCoro::Task<ButtonClickResponse> submitModal(ModalSubmitRequest) override
    {
        ++calls;
        // The co_return after the throw is never reached, but it makes this function a coroutine.
        // The exception is therefore kept in the task and appears when the task is awaited, not at
        // the call itself.
        throw std::runtime_error("boom");
        co_return ButtonClickResponse {};
    }
    int calls = 0;
};

// A use case reports a bad request as a failed Result and does not call the repository. The call
// counter is what shows that nothing was sent.
TEST(InteractiveUseCasesTest, RequiredMembersAreCheckedInOrderBeforeSending)
{
    auto repository = std::make_shared<RecordingInteractiveRepository>();
    ClickInteractiveElementUseCase click(repository);
    struct Case
    {
        const char *name;
        std::function<void(ButtonClickRequest &)> change;
        QString expected;
    };
    // With everything blank the space is named first, which fixes where the checks begin. A space
    // or a tab counts as blank. Empty data is accepted, so that row expects no message.
    const std::vector<Case> cases {
        { "all blank", [](ButtonClickRequest &r) { r = ButtonClickRequest {}; }, "space_id is required" },
        { "blank conversation", [](ButtonClickRequest &r) { r.conversationId = " "; }, "conversation_id is required" },
        { "no message", [](ButtonClickRequest &r) { r.messageId.clear(); }, "message_id is required" },
        { "no action", [](ButtonClickRequest &r) { r.actionId = "\t"; }, "action_id is required" },
        { "no token", [](ButtonClickRequest &r) { r.signedToken.clear(); }, "signed_token is required" },
        { "data and value unchecked", [](ButtonClickRequest &r) { r.data.clear(); }, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a complete request again, so one missing member cannot hide
        // another.
        ButtonClickRequest request = clickRequest();
        c.change(request);
        const std::optional<Result<ButtonClickResponse>> result = runTask(click.execute(request));
        ASSERT_TRUE(result);
        // Success is turned into an empty string, which lets the accepted row share the comparison
        // with the refused ones.
        EXPECT_EQ(result->isFailure() ? result->error().message() : QString(), c.expected);
    }
    // Of the six rows, the last alone passes the checks, so the repository was called once.
    EXPECT_EQ(repository->calls, 1);

    SubmitInteractiveModalUseCase submit(repository);
    const auto blank = runTask(submit.execute(ModalSubmitRequest { "  ", {} }));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->error().message(), "modal token is required");
    // Still 1: the token made of spaces was refused before submitModal was reached.
    EXPECT_EQ(repository->calls, 1);
    const auto thrown = runTask(submit.execute(ModalSubmitRequest { "f1", {} }));
    ASSERT_TRUE(thrown);
    // The std::runtime_error from the repository must not escape. It comes back as an
    // UnknownApiException inside the Result, its message opening with the Russian text for a
    // failed form submission.
    EXPECT_EQ(thrown->error().className(), "UnknownApiException");
    EXPECT_TRUE(thrown->error().message().startsWith("Ошибка отправки формы: "))
        << thrown->error().message().toStdString();
}

} // namespace
