/*
 * Runs two read use cases, pending invitations and the current user's profile, through their real
 * repositories on top of a fake socket client. Each table row scripts one reply or one thrown
 * failure, runs the use case, and flattens the result into a single string that is compared with
 * an expected prefix. Each row builds its own client, so the recorded calls belong to that row
 * alone and must show exactly one send. The tables settle which error type a reply turns into; the
 * parsed fields are checked separately, after the loop for invitations and inside it for the
 * profile.
 */
#include "core/errors/api_exception.h"
#include "data/repositories/pending_invitations_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/errors/auth_exception.h"
#include "domain/use_cases/invitations/get_pending_invitations_use_case.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "fake_web_socket_client.h"
#include "wait.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// A linked client whose one reply to `type` is `frame`, or `failure` when set.
void script(FakeWebSocketClient &client, const QString &type, const QJsonObject &frame, std::exception_ptr failure)
{
    // Marked as connected before the use case runs; the rows then expect the send to be the sole
    // recorded call.
    client.connected = true;
    client.reply(type, failure ? FakeWebSocketClient::failure(failure) : FakeWebSocketClient::whole(frame));
}

// Builds the reply frame. Its type is the same for both requests, since the fake picks the reply
// by the request type given to script().
QJsonObject replyWith(const QJsonValue &payload)
{
    QJsonObject frame{{QStringLiteral("type"), QStringLiteral("x.response")}};
    // An undefined value leaves the payload key out, but a default QJsonValue() is null, not
    // undefined. The "no payload" row therefore sends "payload": null.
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
    // An error without a code still gets the last separator, followed by empty text, as in
    // "UnknownApiException | db down | ".
    const ApiException &e = result.error();
    return e.className() + QStringLiteral(" | ") + e.message() + QStringLiteral(" | ") + e.code().value_or(QString());
}

// One table row. The reply is ignored when failure is set, and expected is a prefix of outcome(),
// not the full text.
struct RequestCase
{
    const char *name;
    QJsonObject reply;
    std::exception_ptr failure;
    QString expected;
};

// An error text asking for authentication becomes a PermissionException with its own code here,
// while the profile request below turns a similar text into an AuthException with 401.
TEST(PendingInvitationsRequestTest, RepliesAndFailuresBecomeInvitationsOrTypedErrors)
{
    // The first row is used again after the loop through cases.front(), so it has to stay first.
    // Its second, empty element is there to show the fallbacks for missing fields. A missing list
    // counts as success, but a field of the wrong type, such as space_id 7, fails the whole
    // request.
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
        FakeWebSocketClient client;
        script(client, QStringLiteral("space.pending_invitations"), c.reply, c.failure);
        GetPendingInvitationsUseCase useCase(
            std::make_shared<PendingInvitationsRepositoryImpl>(&client, ApiConfig(), ApiLogger()));

        const auto result = runTask(useCase.execute());

        ASSERT_TRUE(result);
        // A prefix is enough because some messages end in text from elsewhere: the malformed row
        // stops at "Failed to get pending invitations: ", before the parser's own words, and the
        // transport row checks just the class.
        EXPECT_TRUE(outcome(*result).startsWith(c.expected)) << outcome(*result).toStdString();
        EXPECT_EQ(client.calls, QStringList { QStringLiteral("send:space.pending_invitations") });
    }

    // A result of "ok" says nothing about the content, so the first reply is played once more to
    // look at the parsed invitations.
    FakeWebSocketClient client;
    script(client, QStringLiteral("space.pending_invitations"), cases.front().reply, nullptr);
    GetPendingInvitationsUseCase useCase(
        std::make_shared<PendingInvitationsRepositoryImpl>(&client, ApiConfig(), ApiLogger()));
    // The list is copied out within this statement, because the result that holds it is a
    // temporary and is gone at the end of the line.
    const auto invitations = *runTask(useCase.execute())->data();
    ASSERT_EQ(invitations.size(), 2);
    EXPECT_EQ(invitations[0].toString(),
              QStringLiteral("PendingInvitation(invitationId: i-1, spaceId: s-1, spaceName: Team)"));
    // The empty object is kept as an invitation: the ids become empty strings and the space gets a
    // placeholder name.
    EXPECT_EQ(invitations[1].toString(),
              QStringLiteral("PendingInvitation(invitationId: , spaceId: , spaceName: Unknown Space)"));
}

TEST(CurrentUserProfileRequestTest, RepliesAndFailuresBecomeAUserOrTypedErrors)
{
    // The server's error text decides the type. "authentication required" is recognised even with
    // ": token gone" after it and is replaced by a fixed message, "invalid user" becomes a
    // ValidationException with its text kept, and "boom" matches neither and stays an
    // UnknownApiException. A numeric user_id fails while the record is read, so the message has
    // the repository's prefix.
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
        FakeWebSocketClient client;
        script(client, QStringLiteral("user.me"), c.reply, c.failure);
        GetCurrentUserProfileUseCase useCase(std::make_shared<UserRepositoryImpl>(&client, ApiConfig(), ApiLogger()));

        const auto result = runTask(useCase.execute());

        ASSERT_TRUE(result);
        EXPECT_TRUE(outcome(*result).startsWith(c.expected)) << outcome(*result).toStdString();
        EXPECT_EQ(client.calls, QStringList { QStringLiteral("send:user.me") });
        // Of these rows just "profile" gets here. Its reply has no username, which is why the
        // placeholder "Unknown" is expected.
        if (result->isSuccess()) {
            EXPECT_EQ(result->data()->firstName(), QStringLiteral("Alice"));
            EXPECT_EQ(result->data()->username(), QStringLiteral("Unknown"));
        }
    }
}

} // namespace
