// The show-once pages: each credential masked as 32 bullets, revealed on
// request, masked again while the application is in the background, copied
// with the password-manager hint, and never left by accident or logged.
#include "presentation/screens/integrations/bot_screens.h"
#include "presentation/screens/integrations/outgoing_webhook_screens.h"
#include "presentation/screens/integrations/secret_reveal_screens.h"
#include "presentation/screens/integrations/webhook_screens.h"
#include "presentation/widgets/integration/integration_view_kit.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/segmented_control.h"

#include "console_capture.h"
#include "integration_screens_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QToolButton>

namespace integration_screens_test {

// The expected mask has a fixed length, so it gives away nothing about the length of the value
// behind it.
const QString kBullets(32, QChar(0x2022));

// Holds the one routine that each secret page is put through, whichever form or rotation led to
// it, so the tests differ just in how they reach the page and which values they expect there.
class IntegrationSecretsTest : public IntegrationScreensTest
{
protected:
    // Set in the constructor because SetUp() builds the holders' logger from it.
    IntegrationSecretsTest() { holderLogLevel = LogLevel::debug; }

    // Emits the application's signal by hand, without any real change of focus. Code listening to
    // the signal reacts; qGuiApp->applicationState() does not change.
    static void setActive(bool active)
    {
        emit qGuiApp->applicationStateChanged(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
    }

    // The page masks, reveals, hides in the background, copies with the hint
    // and asks before it is left; then it is left with the box ticked.
    void expectShownOnce(SecretRevealPage *page, const QStringList &values)
    {
        ASSERT_TRUE(page);
        // Guards the indexing below: the expected values must match the fields in number and in
        // order.
        ASSERT_EQ(page->fieldCount(), values.size());
        for (int i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(page->fieldLabel(i).toStdString());
            // Checked before the click, so a value that starts out visible fails here.
            EXPECT_EQ(page->shownValue(i), kBullets);
            ASSERT_TRUE(page->eyeButton(i)) << "every value has a visibility button";
            EXPECT_EQ(page->eyeButton(i)->toolTip(), QStringLiteral("Показать"));
            page->eyeButton(i)->click();
            EXPECT_EQ(page->shownValue(i), values.at(i));
            EXPECT_EQ(page->eyeButton(i)->toolTip(), QStringLiteral("Скрыть"));
        }
        setActive(false);
        // All fields were revealed above, so this shows that going to the background hides every
        // one of them.
        for (int i = 0; i < values.size(); ++i)
            EXPECT_EQ(page->shownValue(i), kBullets);
        setActive(true);
        // Nobody presses the eye again: what was revealed is remembered while hidden and comes
        // back with the application.
        for (int i = 0; i < values.size(); ++i)
            EXPECT_EQ(page->shownValue(i), values.at(i));
        // Copying takes the full value, marked so clipboard managers skip it.
        page->copyButton(0)->click();
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(copied);
        EXPECT_EQ(copied->text(), values.at(0));
        EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        EXPECT_EQ(page->copyButton(0)->toolTip(), QStringLiteral("Скопировано"));
        // Leaving with the box clear asks; "Остаться" keeps every flag.
        EXPECT_FALSE(page->doneButton()->isEnabled());
        QTest::keyClick(page, Qt::Key_Escape);
        time.clock.advance(10);
        ASSERT_TRUE(dialog());
        answer(QStringLiteral("Остаться"));
        // Staying must cost the user nothing: the page is the same one, still revealed and still
        // marked as copied.
        EXPECT_EQ(top(), page);
        EXPECT_TRUE(page->isRevealed(0));
        EXPECT_TRUE(page->isCopied(0));
        page->savedBox()->setChecked(true);
        EXPECT_TRUE(page->doneButton()->isEnabled());
        // The same key as before, now with the box ticked, leaves without a question.
        QTest::keyClick(page, Qt::Key_Escape);
        time.clock.advance(10);
        EXPECT_FALSE(dialog());
        // Compares the address without using the page, which may already be deleted.
        EXPECT_NE(top(), page);
        // Takes the copied value off the clipboard, so it does not reach the next check or test.
        QGuiApplication::clipboard()->clear();
    }
};

// Walks through six ways to a secret page: creating and rotating for a bot, an incoming and an
// outgoing webhook. All nine values are then searched for in the captured output.
TEST_F(IntegrationSecretsTest, EveryCreateAndRotationShowsItsValuesOnceAndNeverLogsThem)
{
    // Made before the first page opens, so that the output of every step below is captured.
    ConsoleCapture console;
    // Each value is different, so a leak can be traced to its step, and a page that showed the old
    // value after a rotation would fail.
    const QString botToken = QStringLiteral("qbot_token_created_4f1e");
    const QString botSecret = QStringLiteral("whsec_bot_77aa");
    const QString rotatedToken = QStringLiteral("qbot_token_rotated_9c0d");
    const QString hookUrl = QStringLiteral("https://hooks.example.test/hooks/w1/tok_incoming_31d2");
    const QString hookSecret = QStringLiteral("whsec_incoming_e5");
    const QString rotatedUrl = QStringLiteral("https://hooks.example.test/hooks/w1/tok_rotated_8e1b");
    const QString rotatedSecret = QStringLiteral("whsec_incoming_rot_0b");
    const QString outSecret = QStringLiteral("whsec_outgoing_a9");
    const QString outRotated = QStringLiteral("whsec_outgoing_rot_c3");

    // A webhook bot.
    reply("integration.bot.create",
        { { "bot", botJson("b1", "deploy-bot", { { "event_delivery_mode", "webhook" } }) }, { "token", botToken },
            { "webhook_signing_secret", botSecret } });
    auto *form = open(new BotCreateScreen(context(), kSpace));
    form->nameField()->setText(QStringLiteral("deploy-bot"));
    // The second segment is chosen before the webhook address is typed; the scripted reply carries
    // the webhook mode to go with it.
    form->modeControl()->setCurrentIndex(1);
    form->webhookField()->setText(QStringLiteral("https://bot.example.com/hook"));
    form->submitButton()->click();
    // Lets the reply arrive and the secret page replace the form.
    time.clock.advance(10);
    // Null if another kind of page is on top, so the assertion after it also proves that the form
    // led to the right page.
    auto *botPage = topAs<BotTokenRevealScreen>();
    ASSERT_TRUE(botPage);
    EXPECT_EQ(botPage->title(), QStringLiteral("Бот создан"));
    EXPECT_EQ(botPage->headline()->text(), QStringLiteral("Бот \"deploy-bot\" создан"));
    expectShownOnce(botPage, { botToken, botSecret });
    EXPECT_EQ(top()->objectName(), QStringLiteral("base")) << "the page took the form's place";

    // The bot's new token, over its detail page.
    reply("integration.bot.regenerate_token", { { "bot", botJson("b1", "deploy-bot") }, { "token", rotatedToken } });
    auto *detail = open(new BotDetailScreen(context(), BotAccount::fromJson(botJson("b1", "deploy-bot")), kSpace));
    detail->handleRegenerateToken();
    // Confirms the question; the 10 ms that answer() lets pass are enough for the reply and the
    // new page.
    answer(QStringLiteral("Сгенерировать"));
    auto *rotatedPage = topAs<BotTokenRevealScreen>();
    ASSERT_TRUE(rotatedPage);
    EXPECT_EQ(rotatedPage->title(), QStringLiteral("Токен обновлён"));
    // The reply brings a token and no signing secret. For a rotation that is normal, so there is
    // one field and no hint.
    EXPECT_FALSE(rotatedPage->hasMissingSecretHint());
    expectShownOnce(rotatedPage, { rotatedToken });
    // A rotation opens its page above the details and returns to them, whereas creation takes the
    // form's place and returns to the base page.
    EXPECT_EQ(top(), detail);
    window->pop();
    time.clock.advance(10);

    // An incoming webhook: the address carries its token and is masked too.
    reply("integration.webhook.create",
        { { "webhook", webhookJson("w1", "GitHub CI") }, { "webhook_url", hookUrl },
            { "signing_secret", hookSecret } });
    auto *hookForm = open(new WebhookCreateScreen(context(), kSpace, std::nullopt));
    hookForm->nameField()->setText(QStringLiteral("GitHub CI"));
    // The id has to be one from the fixture's channel list.
    hookForm->chooseChannel(QStringLiteral("c-general"));
    hookForm->submitButton()->click();
    time.clock.advance(10);
    auto *hookPage = topAs<SecretRevealScreen>();
    ASSERT_TRUE(hookPage);
    // The address comes first, so it is also the value that the copy check takes from the
    // clipboard.
    expectShownOnce(hookPage, { hookUrl, hookSecret });

    reply("integration.webhook.rotate_token",
        { { "webhook", webhookJson("w1", "GitHub CI") }, { "webhook_url", rotatedUrl },
            { "signing_secret", rotatedSecret } });
    auto *hookDetail
        = open(new WebhookDetailScreen(context(), Webhook::fromJson(webhookJson("w1", "GitHub CI")), kSpace));
    hookDetail->rotate();
    answer(QStringLiteral("Обновить токен"));
    auto *hookRotated = topAs<SecretRevealScreen>();
    ASSERT_TRUE(hookRotated);
    EXPECT_EQ(hookRotated->title(), QStringLiteral("Токен обновлён"));
    expectShownOnce(hookRotated, { rotatedUrl, rotatedSecret });
    window->pop();
    time.clock.advance(10);

    // An outgoing webhook.
    reply("integration.outgoing.create",
        { { "webhook", outgoingJson("o1", "Notifier") }, { "signing_secret", outSecret } });
    auto *outForm = open(new OutgoingWebhookCreateScreen(context(), kSpace, std::nullopt));
    outForm->nameField()->setText(QStringLiteral("Notifier"));
    outForm->urlField()->setText(QStringLiteral("https://hooks.example.com/in"));
    outForm->submitButton()->click();
    time.clock.advance(10);
    auto *outPage = topAs<OutgoingSecretRevealScreen>();
    ASSERT_TRUE(outPage);
    expectShownOnce(outPage, { outSecret });

    // This detail page is opened by id instead of from an object, so the list and the single
    // webhook are scripted beforehand.
    replyList("integration.outgoing.list", "webhooks", { outgoingJson("o1", "Notifier") });
    reply("integration.outgoing.get", { { "webhook", outgoingJson("o1", "Notifier") } });
    reply("integration.outgoing.rotate_signing_secret",
        { { "webhook", outgoingJson("o1", "Notifier") }, { "signing_secret", outRotated } });
    auto *outDetail = open(new OutgoingWebhookDetailScreen(context(), QStringLiteral("o1"), kSpace));
    outDetail->rotate();
    answer(QStringLiteral("Сбросить"));
    auto *outRotatedPage = topAs<OutgoingSecretRevealScreen>();
    ASSERT_TRUE(outRotatedPage);
    EXPECT_EQ(outRotatedPage->title(), QStringLiteral("Секрет обновлён"));
    expectShownOnce(outRotatedPage, { outRotated });

    // The pages themselves write nothing with a value in it (the replies'
    // own log lines are checked over the real client with the holders).
    for (const QString &secret :
        { botToken, botSecret, rotatedToken, hookUrl, hookSecret, rotatedUrl, rotatedSecret, outSecret, outRotated }) {
        EXPECT_FALSE(console.contains(secret)) << secret.toStdString();
        // These lines are kept apart from what contains() is asked about, so they are searched as
        // well.
        for (const QString &line : console.quietLines)
            EXPECT_FALSE(line.contains(secret)) << secret.toStdString();
        // Looks at the snack bar still showing at the end, not at those that came and went before.
        EXPECT_NE(snack(), secret);
    }
}

// The hint is due when three things meet: the bot uses webhook delivery, no secret came, and the
// page is not for a rotation.
TEST_F(IntegrationSecretsTest, ABotTokenPageSaysWhetherASigningSecretCame)
{
    struct Case
    {
        std::optional<QString> secret;
        std::optional<BotEventDeliveryMode> mode;
        bool rotation;
        int fields;
        bool hint;
    };
    // The fourth row matters most: a secret of three spaces counts as none, giving one field and
    // the hint. With a real secret, in the last row, there are two fields and no hint.
    for (const Case &c : std::vector<Case> { { std::nullopt, BotEventDeliveryMode::poll, false, 1, false },
             { std::nullopt, BotEventDeliveryMode::none, false, 1, false },
             { std::nullopt, BotEventDeliveryMode::webhook, false, 1, true },
             { QStringLiteral("   "), BotEventDeliveryMode::webhook, false, 1, true },
             { std::nullopt, std::nullopt, true, 1, false },
             { QStringLiteral("whsec_x"), BotEventDeliveryMode::webhook, false, 2, false } }) {
        // The page is made directly and not shown, as its fields and texts are ready once it is
        // constructed.
        BotTokenRevealScreen page(QStringLiteral("CI"), QStringLiteral("tok"), c.secret, c.mode, c.rotation);
        EXPECT_EQ(page.fieldCount(), c.fields);
        EXPECT_EQ(page.hasMissingSecretHint(), c.hint);
        // The confirmation names the signing secret only when there is one to save.
        EXPECT_EQ(page.savedBox()->text(),
            c.fields == 2 ? QStringLiteral("Я сохранил токен и секрет подписи") : QStringLiteral("Я сохранил токен"));
    }
    // A secret of any length is masked as exactly 32 bullets.
    OutgoingSecretRevealScreen longOne(QStringLiteral("N"), QString(200, QLatin1Char('s')), false);
    // One character against 200 in the page above: both must give the same mask.
    OutgoingSecretRevealScreen shortOne(QStringLiteral("N"), QStringLiteral("s"), false);
    EXPECT_EQ(longOne.shownValue(0), kBullets);
    EXPECT_EQ(shortOne.shownValue(0), kBullets);
}

TEST_F(IntegrationSecretsTest, TheIncomingPageTestsTheNewWebhookAndReportsFailures)
{
    // The values are given by position: the webhook's id "w1" is fourth, and the channel name
    // sixth, which the message below repeats.
    SecretRevealScreen::Values values { QStringLiteral("CI"), QStringLiteral("https://h/hooks/w1/t"),
        QStringLiteral("whsec"), QStringLiteral("w1"), kSpace, QStringLiteral("общий"), false, false };
    auto *page = open(new SecretRevealScreen(values, holders->webhooks.get()));
    reply("integration.webhook.test", { { "message_id", "m1" } });
    page->testButton()->click();
    time.clock.advance(10);
    EXPECT_EQ(snack(), QStringLiteral("Проверочная отправка выполнена в #общий"));
    // Replaces the successful reply, so the second press on the same page meets an error.
    refuse("integration.webhook.test", "webhook is disabled");
    page->testButton()->click();
    time.clock.advance(10);
    // The server's text is shown as it came, marked as an error.
    EXPECT_EQ(snack(), QStringLiteral("webhook is disabled"));
    EXPECT_EQ(snackKind(), SnackBarKind::error);
    // The page has left its testing state after a failure too, and the count below confirms that
    // both presses sent a request.
    EXPECT_FALSE(page->isTesting());
    EXPECT_EQ(sent("integration.webhook.test").size(), 2u);
}

// Checks both sides of the limit, then that clearing spares text copied since from elsewhere.
TEST_F(IntegrationSecretsTest, ACopiedSecretLeavesTheClipboardAfterAMinuteUnlessReplaced)
{
    integration_view::copySecret(QStringLiteral("whsec_first"));
    // One millisecond short of the limit the secret must still be there; the next one removes it.
    time.clock.advance(integration_view::kSecretClipboardMs - 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("whsec_first"));
    time.clock.advance(1);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    integration_view::copySecret(QStringLiteral("whsec_second"));
    // The new text takes the secret's place before the time is up, so when it runs out the
    // clipboard must be left alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    time.clock.advance(integration_view::kSecretClipboardMs);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("something else"));
    QGuiApplication::clipboard()->clear();
}

} // namespace integration_screens_test
