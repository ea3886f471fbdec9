// Bot clicks and forms posted over HTTP to the local server's WebSocket port:
// the bearer token, the control's signature and the demo answers, read with
// the client's own reply parser.
#include "local_server_harness.h"

#include "domain/entities/interactive_action.h"

namespace {

using namespace local_server_test;

// Posts button clicks and form submissions as raw HTTP requests and checks the status, the headers
// and the body as ButtonClickResponse reads it. SetUp starts the server and signs Alice in,
// because the tests need her access token for the Authorization header. Request bodies come from
// click or signedClick and go out through post, so a case can spoil the token or the signature
// separately. The form test is a chain: the click yields a form token, the first submission spends
// it, and a repeat gets 410.
class LocalServerInteractiveTest : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        start();
        const QJsonObject session = signIn(demo_seed::kAliceEmail, demo_seed::kAlicePassword);
        accessToken = session.value(QStringLiteral("access_token")).toString();
        ASSERT_FALSE(accessToken.isEmpty());
    }

    // An empty token leaves the Authorization header out altogether, which is how the 401 case is
    // made. Content-Length is taken from the encoded bytes, not from characters, since the values
    // may hold non-ASCII text.
    HttpReply post(const QByteArray &path, const QJsonObject &body, const QString &token)
    {
        const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        QByteArray head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        if (!token.isEmpty())
            head += "Authorization: Bearer " + token.toUtf8() + "\r\n";
        head += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n\r\n";
        return httpExchange(server->port(), head, bytes);
    }

    QJsonObject click(const QString &actionId, const QString &signature, std::optional<QString> value = {})
    {
        ButtonClickRequest request { demo_seed::kNorthSpaceId, "c1", "m1", actionId, "", signature, value };
        return request.toJson();
    }
    // Signs for "m1", the message id that click puts in the body. The two must stay equal: a
    // signature made for "m2" is answered with 403.
    QJsonObject signedClick(const QString &actionId, std::optional<QString> value = {})
    {
        return click(actionId, backend->signAction("m1", actionId), value);
    }

    QString accessToken;
};

TEST_F(LocalServerInteractiveTest, ClicksAreCheckedThenAnsweredByActionId)
{
    const QByteArray path = "/api/v1/integration/button_click";
    struct Case
    {
        const char *name;
        QJsonObject body;
        bool withToken;
        int status;
        QString ephemeral;
        QString error;
    };
    // The first two rows each break one thing: the first has a good signature but no token, the
    // second a good token but a signature for another message.
    const std::vector<Case> cases {
        { "no bearer token", signedClick("release_approve"), false, 401, "", "unauthorized" },
        { "foreign signature", click("release_approve", backend->signAction("m2", "release_approve")), true, 403, "",
            "bad signature" },
        { "approve", signedClick("release_approve"), true, 200, "Релиз одобрен. Это сообщение видите только вы.", "" },
        { "drop-down", signedClick("release_env", QString("prod")), true, 200, "Выбрано окружение: prod", "" },
        { "busy", signedClick("release_busy"), true, 409, "", "busy" },
        { "gone", signedClick("release_gone"), true, 410, "", "gone" },
        { "flood", signedClick("release_flood"), true, 429, "", "slow down" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = post(path, c.body, c.withToken ? accessToken : QString());
        EXPECT_EQ(reply.status, c.status);
        const ButtonClickResponse response = ButtonClickResponse::fromJson(reply.body);
        EXPECT_EQ(response.ephemeralText.value_or(QString()), c.ephemeral);
        EXPECT_EQ(response.error.value_or(QString()), c.error);
        // Checks both directions: the 429 reply must carry the header and the other replies must
        // not.
        EXPECT_EQ(reply.head.toLower().contains("retry-after: 5"), c.status == 429);
    }
    EXPECT_EQ(post(path, signedClick("release_approve"), "not-a-token").status, 401);
}

TEST_F(LocalServerInteractiveTest, AFormIsHandedOutOnceAndItsSubmissionAnswered)
{
    const HttpReply opened = post("/api/v1/integration/button_click", signedClick("release_form"), accessToken);
    ASSERT_EQ(opened.status, 200);
    // Both optionals are asserted before use, as reading an empty one is undefined.
    const std::optional<ModalOpenPayload> form = ButtonClickResponse::fromJson(opened.body).openModal;
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->schema);
    EXPECT_EQ(form->schema->title, "Параметры релиза");
    EXPECT_EQ(form->schema->fields.size(), 3);

    const QJsonObject values { { "version", "1.4.0" }, { "env", "staging" }, { "notify", true } };
    const QByteArray path = "/api/v1/integration/modal_submit";
    const HttpReply submitted = post(path, ModalSubmitRequest { form->token, values }.toJson(), accessToken);
    EXPECT_EQ(submitted.status, 200);
    // The text repeats the submitted version and env, which shows that the values reached the
    // answer.
    EXPECT_EQ(ButtonClickResponse::fromJson(submitted.body).ephemeralText, "Релиз 1.4.0 запущен в staging.");
    EXPECT_EQ(post(path, ModalSubmitRequest { form->token, values }.toJson(), accessToken).status, 410)
        << "a form is used once";
    EXPECT_EQ(post(path, ModalSubmitRequest { "made-up", values }.toJson(), accessToken).status, 410);
}

} // namespace
