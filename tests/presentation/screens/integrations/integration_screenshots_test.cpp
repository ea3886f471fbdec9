// Pictures of the integration pages in both themes, into build/screenshots
// (test values only).
#include "presentation/screens/integrations/bot_screens.h"
#include "presentation/screens/integrations/integrations_screen.h"
#include "presentation/screens/integrations/outgoing_webhook_screens.h"
#include "presentation/screens/integrations/secret_reveal_screens.h"
#include "presentation/screens/integrations/webhook_screens.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "theme/theme_controller.h"

#include "integration_screens_fixture.h"
#include "screenshot.h"
#include "task_probe.h"
#include "visible_texts.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTabBar>
#include <QToolButton>

namespace integration_screens_test {

// Brings a page into a state, saves its picture and checks its wording in one step. Before the
// first shoot() a test has to set the suffix and pass its data to allowDataOf(), or names from the
// data would be reported as untranslated text.
class IntegrationScreenshotsTest : public IntegrationScreensTest
{
protected:
    void TearDown() override
    {
        // The theme controller is shared by the whole process, so a dark theme left by the last
        // round would carry over into later tests.
        ThemeController::instance().setBrightness(Brightness::light, false);
        IntegrationScreensTest::TearDown();
    }

    // Every page shot is also read: its texts are Russian but for the test
    // data's own names and code.
    void shoot(const QString &name)
    {
        // Waits out a bottom sheet's slide plus 50 ms, so that no picture catches it halfway.
        time.clock.advance(BottomSheet::kSlideMs + 50);
        saveScreenshot(window.get(), QStringLiteral("integrations_") + name + _suffix);
        // An expectation rather than an assertion: a stray Latin word is reported with the
        // picture's name and the remaining pictures are still taken.
        EXPECT_EQ(latinWordsIn(visibleTexts(window.get()), _dataWords), QStringList()) << name.toStdString();
    }
    // The words of the test data, which the pages show as they are.
    void allowDataOf(const QJsonValue &value)
    {
        if (value.isString()) {
            for (const QString &word :
                value.toString().split(QRegularExpression(QStringLiteral("[^A-Za-z]+")), Qt::SkipEmptyParts))
                _dataWords.insert(word);
        } else if (value.isArray()) {
            for (const QJsonValue &item : value.toArray())
                allowDataOf(item);
        } else if (value.isObject()) {
            // Iterating a QJsonObject yields its values, so the keys are not allowed: a page that
            // printed a raw field name would still be caught.
            for (const QJsonValue &item : value.toObject())
                allowDataOf(item);
        }
    }
    QSet<QString> _dataWords;
    // Rejects whatever modals are open, then removes one page. Pages stacked on each other need
    // one call apiece.
    void closeTop()
    {
        for (ModalPopup *popup : ModalHost::openModals(window.get()))
            popup->done(ModalPopup::Rejected);
        window->pop();
        time.clock.advance(BottomSheet::kSlideMs + 50);
        // Deletes the popped page now, so that it is gone before the next state replaces the
        // holders.
        flushDeletes();
    }

    // Ends each file name with the theme, which keeps the light and dark pictures from overwriting
    // each other.
    QString _suffix;
};

// Takes 22 pictures per theme, 44 in all: three list states on three tabs make 9, the bot form and
// bot details 2, three secret pages masked and revealed 6, and the webhook details, histories and
// delivery sheet 5.
TEST_F(IntegrationScreenshotsTest, EveryPageInBothThemes)
{
    const QJsonObject bot = botJson("b1", "deploy-bot",
        { { "display_name", "Deploy Bot" }, { "message_count", 128 }, { "event_delivery_mode", "webhook" },
            { "webhook_url", "https://bot.example.com/hook" }, { "channel_ids", QJsonArray { "c-general" } },
            { "description", "Отправляет уведомления о деплое" } });
    // Three conditions side by side: a working webhook, one switched off after 10 failures, and
    // one still active with 2 failures and no signature required. The first two are picked by
    // index further down.
    const QJsonArray hooks {
        webhookJson("w1", "GitHub CI",
            { { "icon_emoji", "🚀" }, { "description", "Сборки main" }, { "last_delivery_at", isoAgo(300) } }),
        webhookJson("w2", "Grafana",
            { { "is_active", false }, { "disabled_reason", "auto_failures" }, { "consecutive_failures", 10 } }),
        webhookJson("w3", "Sentry", { { "require_signature", false }, { "consecutive_failures", 2 } })
    };
    // The trigger configuration of the second webhook is JSON inside a string, hence the escaped
    // quotes.
    const QJsonArray outgoing { outgoingJson("o1", "CI Notifier",
                                    { { "last_delivery_at", isoAgo(3600) },
                                        { "channel_ids", QJsonArray { "c-general" } }, { "include_context", true },
                                        { "context_size", 5 } }),
        outgoingJson("o2", "Alerts",
            { { "trigger", "keywords" }, { "trigger_config_json", "{\"keywords\":[\"ошибка\",\"alert\"]}" } }) };
    // One delivery that succeeded at the first attempt and one given up after five; the second has
    // an error reason and no HTTP status.
    const QJsonArray deliveries { QJsonObject { { "event_type", "MESSAGE_CREATED" }, { "status", "delivered" },
                                      { "attempt_count", 1 }, { "http_status", 200 }, { "duration_ms", 42 },
                                      { "created_at", isoAgo(60) } },
        QJsonObject { { "event_type", "MESSAGE_CREATED" }, { "status", "dead_letter" }, { "attempt_count", 5 },
            { "error_reason", "host not found: hooks.example.invalid" }, { "created_at", isoAgo(120) } } };
    const QJsonArray logs { QJsonObject { { "timestamp", isoAgo(60) }, { "http_status", 200 }, { "response_ms", 12 } },
        QJsonObject { { "timestamp", isoAgo(90) }, { "http_status", 401 }, { "response_ms", 2 },
            { "error", "invalid signature" } } };

    // Runs before the first picture, as shoot() compares against these words. The last entry holds
    // names that are passed straight to the secret pages and the JSON above does not cover in that
    // form.
    for (const QJsonValue &data :
        { QJsonValue(bot), QJsonValue(hooks), QJsonValue(outgoing), QJsonValue(deliveries), QJsonValue(logs),
            QJsonValue(botJson("b2", "release-bot")), QJsonValue(QStringLiteral("GitHub CI Deploy Bot CI Notifier")) })
        allowDataOf(data);
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        _suffix = brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        // The name becomes part of the file name, as in "integrations_tab0_empty_light"; the
        // script sets the replies the screen will load.
        struct State
        {
            const char *name;
            std::function<void()> script;
        };
        for (const State &state : std::vector<State> { { "empty",
                                                           [this] {
                                                               replyList("integration.webhook.list", "webhooks", {});
                                                               replyList("integration.outgoing.list", "webhooks", {});
                                                               replyList("integration.bot.list", "bots", {});
                                                           } },
                 { "failed",
                     [this] {
                         refuse("integration.webhook.list", "Сервис интеграций временно недоступен");
                         refuse("integration.outgoing.list", "Сервис интеграций временно недоступен");
                         refuse("integration.bot.list", "Сервис интеграций временно недоступен");
                     } },
                 { "listed", [&] {
                      // Captures the local lists by reference, which is fine because the script
                      // runs within the same round of the loop.
                      replyList("integration.webhook.list", "webhooks", hooks);
                      replyList("integration.outgoing.list", "webhooks", outgoing);
                      replyList("integration.bot.list", "bots", { bot, botJson("b2", "release-bot") });
                  } } }) {
            // A failed load keeps the list it had: start each state from none.
            holders = std::make_unique<IntegrationHolderStack>(&socket, router);
            // The replies have to be in place before the screen opens, since open() already lets
            // 10 ms pass.
            state.script();
            auto *screen = open(new IntegrationsScreen(context(), kSpace));
            // One screen serves all three tabs, so the pictures of a state come from the same
            // load.
            for (int tab = 0; tab < 3; ++tab) {
                screen->tabs()->setCurrentIndex(tab);
                shoot(QStringLiteral("tab%1_").arg(tab) + QString::fromLatin1(state.name));
            }
            // The screen holds a context from the current holders, so it has to go before the next
            // round replaces them.
            closeTop();
        }

        open(new BotFormScreen(context(), kSpace, BotAccount::fromJson(bot)));
        shoot(QStringLiteral("bot_form"));
        closeTop();
        open(new BotDetailScreen(context(), BotAccount::fromJson(bot), kSpace));
        shoot(QStringLiteral("bot_detail"));
        closeTop();

        // All three pages are built here but shown one at a time by the loop below, which hands
        // each to the window.
        std::vector<std::pair<QString, SecretRevealPage *>> secrets {
            { "secret_bot",
                new BotTokenRevealScreen(QStringLiteral("Deploy Bot"), QStringLiteral("qbot_test_token_0001"),
                    QStringLiteral("whsec_test_0001"), BotEventDeliveryMode::webhook, false) },
            { "secret_incoming",
                new SecretRevealScreen(
                    { QStringLiteral("GitHub CI"), QStringLiteral("http://127.0.0.1:8080/hooks/w1/tok_test_0001"),
                        QStringLiteral("whsec_test_0002"), QStringLiteral("w1"), kSpace, QStringLiteral("общий"), false,
                        false },
                    holders->webhooks.get()) },
            { "secret_outgoing",
                new OutgoingSecretRevealScreen(
                    QStringLiteral("CI Notifier"), QStringLiteral("whsec_test_0003"), false) }
        };
        for (auto &[name, page] : secrets) {
            open(page);
            // Taken before anything is toggled, because the values start out masked; the loop
            // after it then flips each field to its revealed form.
            shoot(name + QStringLiteral("_masked"));
            for (int i = 0; i < page->fieldCount(); ++i)
                page->toggleReveal(i);
            shoot(name + QStringLiteral("_revealed"));
            closeTop();
        }

        // Index 1 is the webhook switched off after repeated failures, so the picture includes
        // that condition.
        open(new WebhookDetailScreen(context(), Webhook::fromJson(hooks.at(1).toObject()), kSpace));
        shoot(QStringLiteral("incoming_detail"));
        replyList("integration.webhook.logs", "logs", logs);
        // Opens on top of the detail page, which is why two closeTop() calls follow.
        open(new WebhookDeliveryLogsScreen(context(), Webhook::fromJson(hooks.at(0).toObject()), kSpace));
        shoot(QStringLiteral("incoming_history"));
        closeTop();
        closeTop();

        replyList("integration.outgoing.list", "webhooks", outgoing);
        reply("integration.outgoing.get", { { "webhook", outgoing.at(0) } });
        // The detail page is given just an id, so the holder loads the list first and the clock
        // advances to let the reply land.
        startTask(holders->outgoing->loadOutgoingWebhooks(kSpace));
        time.clock.advance(10);
        open(new OutgoingWebhookDetailScreen(context(), QStringLiteral("o1"), kSpace));
        shoot(QStringLiteral("outgoing_detail"));
        replyList("integration.outgoing.list_deliveries", "deliveries", deliveries);
        auto *log = open(new OutgoingWebhookDeliveryLogsScreen(context(), QStringLiteral("o1"), kSpace));
        shoot(QStringLiteral("outgoing_log"));
        // Opens the sheet over the log page; the wait in shoot() lets it finish sliding in.
        log->openDetails(1);
        shoot(QStringLiteral("outgoing_delivery_sheet"));
        // Three layers go in two calls: the first rejects the sheet and pops the log, the second
        // pops the detail page.
        closeTop();
        closeTop();
    }
}

// Counts on the detail pages take the plural form of their number.
TEST_F(IntegrationScreenshotsTest, DetailCountsReadWithTheirPluralForms)
{
    // Texts are joined with line breaks, so a phrase matches only if it stands whole in one text
    // and not when split between two labels.
    const auto textsOf = [this] { return visibleTexts(window.get()).join(QLatin1Char('\n')); };
    // The incoming webhook's page takes its counts from the object it is given, so no reply is
    // needed for this one.
    open(new WebhookDetailScreen(context(),
        Webhook::fromJson(webhookJson("w2", "Grafana",
            { { "is_active", false }, { "disabled_reason", "auto_failures" }, { "consecutive_failures", 1 } })),
        kSpace));
    EXPECT_TRUE(textsOf().contains(QStringLiteral("1 ошибка подряд"))) << textsOf().toStdString();
    closeTop();

    struct Case
    {
        QJsonObject fields;
        QString expected;
    };
    // Russian picks the form by the number's ending: 21 reads like 1 ("ошибка"), while 3 takes
    // "сообщения". After "после" the same single error becomes "1 ошибки", so the sentence matters
    // as well as the number.
    const std::vector<Case> cases {
        { { { "is_active", false }, { "disabled_reason", "auto_outgoing_consecutive_failures" },
              { "consecutive_failures", 1 } },
            QStringLiteral("Автоотключён после 1 ошибки") },
        { { { "consecutive_failures", 21 } }, QStringLiteral("21 ошибка подряд") },
        { { { "include_context", true }, { "context_size", 1 } },
            QStringLiteral("Прикрепляется 1 предыдущее сообщение") },
        { { { "include_context", true }, { "context_size", 3 } },
            QStringLiteral("Прикрепляется 3 предыдущих сообщения") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        const QJsonObject hook = outgoingJson("o1", "CI Notifier", c.fields);
        // The holders live through all the cases and the id is o1 each time, so both replies are
        // replaced and the list loaded again; otherwise a page could show the fields of the case
        // before.
        replyList("integration.outgoing.list", "webhooks", { hook });
        reply("integration.outgoing.get", { { "webhook", hook } });
        startTask(holders->outgoing->loadOutgoingWebhooks(kSpace));
        time.clock.advance(10);
        open(new OutgoingWebhookDetailScreen(context(), QStringLiteral("o1"), kSpace));
        EXPECT_TRUE(textsOf().contains(c.expected)) << textsOf().toStdString();
        // Returns to the base page, so that the next case reads the texts of its own page.
        closeTop();
    }
}

} // namespace integration_screens_test
