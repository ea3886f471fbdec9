#include "core/errors/api_exception.h"
#include "data/datasources/web_socket_client.h"
#include "data/repositories/pending_invitations_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/errors/auth_exception.h"
#include "domain/use_cases/invitations/get_pending_invitations_use_case.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "wait.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Answers every request with one scripted reply frame, or throws.
class ScriptedClient : public WebSocketClient
{
public:
    QJsonObject reply;
    std::exception_ptr failure;
    QStringList sent;

    QCoro::Task<> connect(QString, QString) override { co_return; }
    QCoro::Task<bool> tryConnect() override { co_return false; }
    QCoro::Task<> connectForAuth(QString) override { co_return; }
    QCoro::Task<QJsonObject> send(QString type, std::optional<QJsonObject>, std::chrono::milliseconds) override
    {
        sent << type;
        if (failure)
            std::rethrow_exception(failure);
        co_return QJsonObject(reply);
    }
    QCoro::Task<> closeConnection() override { co_return; }
    QCoro::Task<> disconnect() override { co_return; }
    QCoro::Task<> disconnectAuth() override { co_return; }
    bool isConnected() const override { return true; }
    std::optional<QDateTime> lastActivityAt() const override { return std::nullopt; }
    void setTokenProvider(TokenProvider) override {}
    void setOnConnectionLost(ConnectionLostCallback) override {}
};

QJsonObject replyWith(const QJsonValue &payload)
{
    QJsonObject frame{{QStringLiteral("type"), QStringLiteral("x.response")}};
    if (!payload.isUndefined())
        frame.insert(QStringLiteral("payload"), payload);
    return frame;
}

// Kind, message and code of a failed Result, or "ok".
template<typename T>
QString outcome(const Result<T> &result)
{
    if (result.isSuccess())
        return QStringLiteral("ok");
    const ApiException &e = result.error();
    return e.className() + QStringLiteral(" | ") + e.message() + QStringLiteral(" | ") + e.code().value_or(QString());
}

struct RequestCase
{
    const char *name;
    QJsonObject reply;
    std::exception_ptr failure;
    QString expected;
};

TEST(PendingInvitationsRequestTest, RepliesAndFailuresBecomeInvitationsOrTypedErrors)
{
    const std::vector<RequestCase> cases = {
        {"list", replyWith(QJsonObject{{QStringLiteral("invitations"),
                                        QJsonArray{QJsonObject{{QStringLiteral("invitation_id"), QStringLiteral("i-1")},
                                                               {QStringLiteral("space_id"), QStringLiteral("s-1")},
                                                               {QStringLiteral("space_name"), QStringLiteral("Team")}},
                                                   QJsonObject{}}}}),
         nullptr, QStringLiteral("ok")},
        {"no list", replyWith(QJsonObject{}), nullptr, QStringLiteral("ok")},
        {"sign-in required", replyWith(QJsonObject{{QStringLiteral("error"), QStringLiteral("authentication required")}}),
         nullptr, QStringLiteral("PermissionException | Authentication required | authentication_required")},
        {"other server error", replyWith(QJsonObject{{QStringLiteral("error"), QStringLiteral("db down")}}), nullptr,
         QStringLiteral("UnknownApiException | db down | ")},
        {"malformed element", replyWith(QJsonObject{{QStringLiteral("invitations"),
                                                     QJsonArray{QJsonObject{{QStringLiteral("space_id"), 7}}}}}),
         nullptr, QStringLiteral("UnknownApiException | Failed to get pending invitations: ")},
        {"transport", {}, std::make_exception_ptr(TimeoutException::request(QStringLiteral("space.pending_invitations"),
                                                                              std::chrono::seconds(45))),
         QStringLiteral("TimeoutException")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClient client;
        client.reply = c.reply;
        client.failure = c.failure;
        GetPendingInvitationsUseCase useCase(
            std::make_shared<PendingInvitationsRepositoryImpl>(&client, ApiConfig(), ApiLogger()));

        const auto result = runTask(useCase.execute());

        ASSERT_TRUE(result);
        EXPECT_TRUE(outcome(*result).startsWith(c.expected)) << outcome(*result).toStdString();
        EXPECT_EQ(client.sent, QStringList{QStringLiteral("space.pending_invitations")});
    }

    ScriptedClient client;
    client.reply = cases.front().reply;
    GetPendingInvitationsUseCase useCase(
        std::make_shared<PendingInvitationsRepositoryImpl>(&client, ApiConfig(), ApiLogger()));
    const auto invitations = *runTask(useCase.execute())->data();
    ASSERT_EQ(invitations.size(), 2);
    EXPECT_EQ(invitations[0].toString(),
              QStringLiteral("PendingInvitation(invitationId: i-1, spaceId: s-1, spaceName: Team)"));
    EXPECT_EQ(invitations[1].toString(),
              QStringLiteral("PendingInvitation(invitationId: , spaceId: , spaceName: Unknown Space)"));
}

TEST(CurrentUserProfileRequestTest, RepliesAndFailuresBecomeAUserOrTypedErrors)
{
    const std::vector<RequestCase> cases = {
        {"profile", replyWith(QJsonObject{{QStringLiteral("user_id"), QStringLiteral("u-1")},
                                          {QStringLiteral("first_name"), QStringLiteral("Alice")}}),
         nullptr, QStringLiteral("ok")},
        {"no payload", replyWith(QJsonValue()), nullptr,
         QStringLiteral("UnknownApiException | user.me returned null payload")},
        {"sign-in required",
         replyWith(QJsonObject{{QStringLiteral("error"), QStringLiteral("authentication required: token gone")}}),
         nullptr, QStringLiteral("AuthException | Unauthorized. Please login again. | 401")},
        {"invalid", replyWith(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid user")}}), nullptr,
         QStringLiteral("ValidationException | invalid user")},
        {"other server error", replyWith(QJsonObject{{QStringLiteral("error"), QStringLiteral("boom")}}), nullptr,
         QStringLiteral("UnknownApiException | boom")},
        {"unreadable record", replyWith(QJsonObject{{QStringLiteral("user_id"), 5}}), nullptr,
         QStringLiteral("UnknownApiException | Failed to get user profile: ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClient client;
        client.reply = c.reply;
        GetCurrentUserProfileUseCase useCase(std::make_shared<UserRepositoryImpl>(&client, ApiConfig(), ApiLogger()));

        const auto result = runTask(useCase.execute());

        ASSERT_TRUE(result);
        EXPECT_TRUE(outcome(*result).startsWith(c.expected)) << outcome(*result).toStdString();
        EXPECT_EQ(client.sent, QStringList{QStringLiteral("user.me")});
        if (result->isSuccess()) {
            EXPECT_EQ(result->data()->firstName(), QStringLiteral("Alice"));
            EXPECT_EQ(result->data()->username(), QStringLiteral("Unknown"));
        }
    }
}

} // namespace
