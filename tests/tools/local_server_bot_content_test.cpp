// Release Bot's content on the local server: the seeded controls are signed
// for this process, "/remind" and "/deploy" answer only their sender, and the
// console posts bot content and plays an agent run by edits.
#include "local_server_harness.h"

#include "domain/entities/bot_message_content.h"
#include "domain/entities/interactive_action.h"

#include <QJsonDocument>

namespace {

using namespace local_server_test;

// Adds one HTTP helper to the shared fixture. The tests drive the server from three sides: frames
// on the users' links, console commands, and the button click, which goes over plain HTTP.
class LocalServerBotContentTest : public LocalServerFixture
{
protected:
    // Writes the POST by hand and hands head and body to httpExchange. The token is the access
    // token from a sign-in, sent as a bearer header.
    HttpReply click(const QJsonObject &body, const QString &token)
    {
        const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        // Content-Length counts the serialized UTF-8 bytes, so the JSON must be built first.
        // Cyrillic text takes two bytes a letter, and a length counted in characters would cut the
        // body short.
        const QByteArray head = "POST /api/v1/integration/button_click HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\nAuthorization: Bearer "
            + token.toUtf8() + "\r\nContent-Length: " + QByteArray::number(bytes.size()) + "\r\n\r\n";
        return httpExchange(server->port(), head, bytes);
    }
};

TEST_F(LocalServerBotContentTest, SeededBotMessagesCarryEveryKindAndTheirControlsWork)
{
    start();
    // This separate sign-in is needed for its access token, which authorizes the HTTP click. The
    // messages themselves are read over Alice's link.
    const QJsonObject session = signIn(demo_seed::kAliceEmail, demo_seed::kAlicePassword);
    auto alice = this->alice();
    const QJsonArray messages = alice
                                    ->call(QStringLiteral("message.list"),
                                        { { "conversation_id", demo_seed::kNorthGeneralId }, { "limit", 50 } })
                                    .value(QStringLiteral("messages"))
                                    .toArray();
    // These count messages, not blocks, and the expectations below are exact. Seeding another
    // poll, run, rich or interactive message in this conversation therefore means changing the
    // numbers here.
    int polls = 0, interactive = 0, runs = 0, rich = 0;
    // Holds copies of the message id and the button, because the parsed content they come from is
    // destroyed at the end of each loop pass.
    std::optional<std::pair<QString, ButtonElement>> approve;
    for (const QJsonValue &entry : messages) {
        const QJsonObject message = entry.toObject();
        const QString id = message.value(QStringLiteral("message_id")).toString();
        // Read with the client's own readers.
        const BotMessageContent content = BotMessageContent::read(
            message.value(QStringLiteral("bot_metadata_json")).toString(), id, demo_seed::kNorthGeneralId);
        polls += content.poll ? 1 : 0;
        runs += content.run ? 1 : 0;
        rich += content.rich ? 1 : 0;
        if (content.interactive) {
            ++interactive;
            // Searches the first block alone, so the seeded approve button has to stay there. An
            // element is a variant, and get_if yields null for kinds other than a button, which
            // are skipped.
            for (const InteractiveElement::Parsed &element : content.interactive->blocks.first().elements) {
                if (const auto *button = std::get_if<ButtonElement>(&element);
                    button && button->actionId == QLatin1String("release_approve"))
                    approve = std::pair { id, *button };
            }
        }
    }
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(interactive, 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(rich, 1);
    // Has to be an ASSERT: the request below dereferences the optional.
    ASSERT_TRUE(approve);
    // The signed token is returned exactly as it was read from the message, together with that
    // message's id and the button's action id. The client makes no signature of its own.
    const ButtonClickRequest request { demo_seed::kNorthSpaceId, demo_seed::kNorthGeneralId, approve->first,
        approve->second.actionId, approve->second.data, approve->second.signedToken, std::nullopt };
    const HttpReply reply = click(request.toJson(), session.value(QStringLiteral("access_token")).toString());
    EXPECT_EQ(reply.status, 200) << "a seeded control is signed for this process";
}

TEST_F(LocalServerBotContentTest, RemindAndDeployAnswerOnlyTheSenderAndTheReminderComesLater)
{
    start();
    auto alice = this->alice();
    auto boris = this->boris();
    struct Case
    {
        const char *text;
        QString answer;
    };
    // The durations cover the Russian plural forms: 1 and 21 take the singular (минуту, день), 2
    // takes часа, while 5 and 12 take the third form (дней, часов) even though 12 ends in 2. The
    // first case also checks that escaped quotes come back unescaped. The first two reminders fall
    // due later in this test, so their delays are tied to the clock steps below; the other valid
    // ones lie beyond the 30 minutes it covers.
    const std::vector<Case> cases {
        { R"(/remind @boris "Проверить \"релиз\"" in 30m)",
            "Напоминание для @boris через 30 минут: Проверить \"релиз\"" },
        { R"(/remind me "проверить сборку" in 1m)", "Напоминание для вас через 1 минуту: проверить сборку" },
        { R"(/remind me "a" in 2h)", "Напоминание для вас через 2 часа: a" },
        { R"(/remind me "b" in 21d)", "Напоминание для вас через 21 день: b" },
        { R"(/remind me "c" in 12h)", "Напоминание для вас через 12 часов: c" },
        { R"(/remind me "d" in 5d)", "Напоминание для вас через 5 дней: d" },
        { "/remind me", "Формат: /remind @кто \"что\" in 30m" },
        { "/deploy staging", "Выкатка в staging запущена. Это сообщение видите только вы." },
        { "/deploy", "Укажите окружение: /deploy staging" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QJsonObject sent = alice->call(QStringLiteral("message.send"),
            { { "conversation_id", demo_seed::kNorthGeneralId }, { "text", QString::fromUtf8(c.text) } });
        // The answer travels in the reply to the sender's own request, flagged ephemeral, in place
        // of a "message" object.
        EXPECT_TRUE(sent.value(QStringLiteral("ephemeral")).toBool());
        EXPECT_EQ(sent.value(QStringLiteral("ephemeral_content")).toString(), c.answer);
        EXPECT_FALSE(sent.contains(QStringLiteral("message"))) << "nothing is posted";
    }

    // One's own reminder comes from Release Bot in a direct chat that only the sender is in.
    qsizetype fromAlice = alice->frames.size();
    // Both marks are taken before the clock moves, so the checks below look just at frames that
    // the due reminder causes.
    const qsizetype fromBoris = boris->frames.size();
    // 60 * 1000 ms is exactly the delay of the "1m" reminder. The next one, set for 30 minutes,
    // still has 29 to go.
    clock.advance(60 * 1000);
    const std::optional<QJsonObject> own = alice->waitForType(QStringLiteral("message.new"), fromAlice);
    ASSERT_TRUE(own);
    const QJsonObject ownPayload = TestLink::payloadOf(*own);
    EXPECT_EQ(ownPayload.value(QStringLiteral("message")).toObject().value("text").toString(),
        QStringLiteral("Напоминание: проверить сборку"));
    const QString direct = ownPayload.value(QStringLiteral("conversation_id")).toString();
    EXPECT_NE(direct, demo_seed::kNorthGeneralId);
    // Searches from the same mark as the message did, so the two frames may arrive in either
    // order.
    const std::optional<QJsonObject> opened = alice->waitForType(QStringLiteral("conversation.created"), fromAlice);
    ASSERT_TRUE(opened);
    EXPECT_EQ(TestLink::payloadOf(*opened).value(QStringLiteral("conversation_id")).toString(), direct);
    EXPECT_TRUE(TestLink::payloadOf(*opened).value(QStringLiteral("is_direct")).toBool());
    // A round trip on Boris's link before looking for absent frames. Without it the loop could
    // finish before a stray frame had been received, and the test would pass for the wrong reason.
    boris->call(QStringLiteral("space.list"));
    for (qsizetype i = fromBoris; i < boris->frames.size(); ++i) {
        const QString type = boris->frames.at(i).value(QStringLiteral("type")).toString();
        EXPECT_NE(type, QStringLiteral("message.new")) << "nobody else hears of it";
        EXPECT_NE(type, QStringLiteral("conversation.created"));
    }

    // A member's reminder is posted where it was set.
    fromAlice = alice->frames.size();
    // One minute has already passed, so 29 more reach the 30 minutes of the reminder for @boris.
    // The mark was renewed just before, which keeps the earlier reminder from being matched again.
    clock.advance(29 * 60 * 1000);
    const std::optional<QJsonObject> reminder = alice->waitForType(QStringLiteral("message.new"), fromAlice);
    ASSERT_TRUE(reminder);
    EXPECT_EQ(
        TestLink::payloadOf(*reminder).value(QStringLiteral("conversation_id")).toString(), demo_seed::kNorthGeneralId);
    EXPECT_EQ(TestLink::payloadOf(*reminder).value(QStringLiteral("message")).toObject().value("text").toString(),
        QStringLiteral("Напоминание для @boris: Проверить \"релиз\""));
}

TEST_F(LocalServerBotContentTest, TheConsolePostsBotContentAndPlaysAnAgentRunByEdits)
{
    start();
    auto alice = this->alice();
    const QString general = demo_seed::kNorthGeneralId;
    // The console reports a refusal as its first output line. Here the conversation exists, so it
    // is the unparsable JSON that triggers it.
    EXPECT_EQ(commands->run(QStringLiteral("bot ") + general + QStringLiteral(" not-json")).lines.first(),
        QStringLiteral("refused: unknown conversation or JSON that is not an object"));

    qsizetype from = alice->frames.size();
    // The raw string begins with a space, which separates the conversation id from the JSON
    // argument.
    const ConsoleCommands::Result posted
        = commands->run(QStringLiteral("bot ") + general + QStringLiteral(R"( {"attachments":[{"title":"Hi"}]})"));
    ASSERT_TRUE(posted.lines.first().startsWith(QStringLiteral("posted as message")));
    const std::optional<QJsonObject> fresh = alice->waitForType(QStringLiteral("message.new"), from);
    ASSERT_TRUE(fresh);
    const QJsonObject message = TestLink::payloadOf(*fresh).value(QStringLiteral("message")).toObject();
    EXPECT_TRUE(BotMessageContent::read(message.value(QStringLiteral("bot_metadata_json")).toString()).rich);

    // A button posted without a signature arrives signed, so it shows and its click is taken.
    from = alice->frames.size();
    ASSERT_TRUE(commands
                    ->run(QStringLiteral("bot ") + general
                        + QStringLiteral(R"( {"version":1,"blocks":[{"type":"actions","elements":[)"
                                         R"({"type":"button","action_id":"release_approve","text":"Одобрить"}]}]})"))
                    .lines.first()
                    .startsWith(QStringLiteral("posted as message")));
    const std::optional<QJsonObject> withButton = alice->waitForType(QStringLiteral("message.new"), from);
    ASSERT_TRUE(withButton);
    const QJsonObject buttonMessage = TestLink::payloadOf(*withButton).value(QStringLiteral("message")).toObject();
    // The optional is copied out of a temporary, so it stays valid after the parsed content is
    // gone.
    const std::optional<InteractiveMetadata> controls
        = BotMessageContent::read(buttonMessage.value(QStringLiteral("bot_metadata_json")).toString()).interactive;
    ASSERT_TRUE(controls) << "a control without a signature would be dropped";
    // The sizes are asserted before first() is called, since first() on an empty list is not
    // allowed.
    ASSERT_EQ(controls->blocks.size(), 1);
    ASSERT_EQ(controls->blocks.first().elements.size(), 1);
    // The expected token is computed from the id of the delivered message and the action id. The
    // console's input has neither a token nor a message id, so the signature must be added on the
    // server's side once the id is known.
    EXPECT_EQ(elementBase(controls->blocks.first().elements.first()).signedToken,
        backend->signAction(buttonMessage.value(QStringLiteral("message_id")).toString(), "release_approve"));

    from = alice->frames.size();
    ASSERT_TRUE(
        commands->run(QStringLiteral("agent ") + general).lines.first().startsWith(QStringLiteral("agent run")));
    // Waits for the message that opens the run before any time passes; what follows arrives as
    // edits.
    ASSERT_TRUE(alice->waitForType(QStringLiteral("message.new"), from));
    QList<qint64> sequences;
    QString lastStatus;
    for (int step = 0; step < 4; ++step) {
        // The mark is renewed on each pass, so every clock step has to bring an edit of its own
        // and an earlier one cannot satisfy the wait.
        const qsizetype before = alice->frames.size();
        clock.advance(Backend::kAgentStepMs);
        const std::optional<QJsonObject> edit = alice->waitForType(QStringLiteral("message.edited"), before);
        ASSERT_TRUE(edit) << step;
        const std::optional<AgentRunMetadata> run = AgentRunMetadata::tryParse(
            TestLink::payloadOf(*edit).value(QStringLiteral("bot_metadata_json")).toString());
        ASSERT_TRUE(run) << "the edit carries the run";
        sequences << run->sequence();
        // A run without a status becomes an empty string, which fails the final comparison instead
        // of reading an empty optional.
        lastStatus = run->status().value_or(QString());
    }
    // Four steps give 2, 3, 4, 5: the first edit already carries 2, and a lost, repeated or
    // reordered edit would break the list. The status is compared after the last step, so the run
    // must be completed by the fourth edit.
    EXPECT_EQ(sequences, (QList<qint64> { 2, 3, 4, 5 }));
    EXPECT_EQ(lastStatus, QStringLiteral("completed"));
}

} // namespace
