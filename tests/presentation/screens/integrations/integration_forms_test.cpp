// The bot, incoming and outgoing forms and detail pages: what each request
// carries, confirmations, optimistic switches, and the delivery logs.
#include "presentation/screens/integrations/bot_screens.h"
#include "presentation/screens/integrations/outgoing_webhook_screens.h"
#include "presentation/screens/integrations/webhook_screens.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/integration/integration_view_kit.h"
#include "presentation/widgets/integration/outgoing/outgoing_form_controls.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_chip.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/segmented_control.h"

#include "integration_screens_fixture.h"
#include "task_probe.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTabBar>

namespace integration_screens_test {

// Adds two helpers for edit forms to the shared integration fixture. The tests script a reply or a
// refusal, act on the form, advance the clock so the answer arrives, and then read both the
// request that was sent and what the page shows.
class IntegrationFormsTest : public IntegrationScreensTest
{
protected:
    // Loads the bot into the store before opening its form and queues a successful update. The 10
    // ms step delivers the list, so the form opens over a store that knows the bot. Every call
    // starts from the given JSON, so edits made in an earlier form do not carry over.
    BotFormScreen *editBot(const QJsonObject &json)
    {
        replyList("integration.bot.list", "bots", { json });
        startTask(holders->bots->loadBots(kSpace));
        time.clock.advance(10);
        reply("integration.bot.update", { { "bot", json } });
        return open(new BotFormScreen(context(), kSpace, BotAccount::fromJson(json)));
    }
    // An empty object stands for nothing sent, since calling back() on an empty list is undefined.
    QJsonObject lastSent(const QString &type) const
    {
        const auto all = sent(type);
        return all.empty() ? QJsonObject() : all.back();
    }
};

TEST_F(IntegrationFormsTest, BotEditsSendOnlyWhatChanged)
{
    // Stored in webhook mode with an address and one channel, so each later mode change has
    // something to keep or to drop.
    const QJsonObject webhookBot = botJson("b1", "ci",
        { { "event_delivery_mode", "webhook" }, { "webhook_url", "https://bot.example.com/hook" },
            { "channel_ids", QJsonArray { "c-deploy" } } });
    // Only the display name: no delivery keys at all.
    BotFormScreen *form = editBot(webhookBot);
    form->displayNameField()->setText(QStringLiteral("CI Bot"));
    form->submitButton()->click();
    time.clock.advance(10);
    QJsonObject request = lastSent("integration.bot.update");
    EXPECT_EQ(request.value("display_name").toString(), QStringLiteral("CI Bot"));
    // Leaving the keys out, and not repeating their stored values, is how the form marks delivery
    // settings as untouched.
    for (const char *key : { "event_delivery_mode", "event_types", "channel_ids", "webhook_url" })
        EXPECT_FALSE(request.contains(key)) << key;
    EXPECT_EQ(snack(), QStringLiteral("Бот обновлён"));
    // After a successful save the form closes itself and the base page is on top again.
    EXPECT_EQ(top()->objectName(), QStringLiteral("base"));

    // To poll: the mode, events and channels, and no address.
    form = editBot(webhookBot);
    form->setDeliveryMode(BotEventDeliveryMode::poll);
    form->submitButton()->click();
    time.clock.advance(10);
    request = lastSent("integration.bot.update");
    EXPECT_EQ(request.value("event_delivery_mode").toString(), QStringLiteral("poll"));
    EXPECT_EQ(request.value("event_types").toArray(), QJsonArray { "MESSAGE_CREATED" });
    // The stored channel is carried into the new mode without being chosen again.
    EXPECT_EQ(request.value("channel_ids").toArray(), QJsonArray { "c-deploy" });
    EXPECT_FALSE(request.contains("webhook_url"));

    // To none: empty lists.
    form = editBot(webhookBot);
    form->setDeliveryMode(BotEventDeliveryMode::none);
    form->submitButton()->click();
    time.clock.advance(10);
    request = lastSent("integration.bot.update");
    EXPECT_EQ(request.value("event_types").toArray(), QJsonArray());
    EXPECT_EQ(request.value("channel_ids").toArray(), QJsonArray());
}

TEST_F(IntegrationFormsTest, ABotWithNoStoredEventsKeepsThemUntilItsModeChanges)
{
    // A stored list with no events is accepted as long as the mode is untouched: the hint says it
    // will be kept, and the form can be sent.
    BotFormScreen *form = editBot(botJson("b1", "ci", { { "event_types", QJsonArray() } }));
    EXPECT_EQ(form->eventHint()->text(), QStringLiteral("Текущий список событий будет сохранён без изменений"));
    EXPECT_TRUE(form->submitButton()->isEnabled());
    // The same empty list becomes an error once webhook mode is chosen, so the button is disabled
    // until an event is picked.
    form->setDeliveryMode(BotEventDeliveryMode::webhook);
    EXPECT_TRUE(form->eventTypes().isEmpty());
    EXPECT_EQ(form->eventHint()->text(), QStringLiteral("Выберите хотя бы одно событие"));
    EXPECT_FALSE(form->submitButton()->isEnabled());
    // With poll chosen the form can be submitted again, and the request leaves the event key out
    // in place of sending an empty list.
    form->setDeliveryMode(BotEventDeliveryMode::poll);
    form->submitButton()->click();
    time.clock.advance(10);
    EXPECT_FALSE(lastSent("integration.bot.update").contains("event_types"));
}

TEST_F(IntegrationFormsTest, TheBotCreateFormChecksItsFieldsAndRemembersEvents)
{
    auto *form = open(new BotCreateScreen(context(), kSpace));
    // Passing through none and back to poll shows that a mode that delivers starts with the
    // message event chosen.
    form->setDeliveryMode(BotEventDeliveryMode::none);
    form->setDeliveryMode(BotEventDeliveryMode::poll);
    EXPECT_EQ(form->eventTypes(), QList { OutgoingWebhookEventType::messageCreated });
    // Tapping the only chosen event removes it. The empty choice is not kept across none: on
    // return to poll the message event is chosen again.
    form->eventSelect()->tap(OutgoingWebhookEventType::messageCreated);
    EXPECT_TRUE(form->eventTypes().isEmpty());
    form->setDeliveryMode(BotEventDeliveryMode::none);
    form->setDeliveryMode(BotEventDeliveryMode::poll);
    EXPECT_EQ(form->eventTypes(), QList { OutgoingWebhookEventType::messageCreated });
    // One row of input with the error expected under each field; an empty error means the field is
    // accepted.
    struct Case
    {
        QString name, avatar, webhook;
        BotEventDeliveryMode mode;
        QString nameError, avatarError, webhookError;
    };
    for (const Case &c :
        std::vector<Case> { { "", "", "", BotEventDeliveryMode::poll, "Системное имя обязательно", "", "" },
            { QString(33, 'a'), "", "", BotEventDeliveryMode::poll, "Максимум 32 символа", "", "" },
            { "Deploy", "ftp://x.org/a.png", "", BotEventDeliveryMode::poll, "Только строчные буквы, цифры и дефисы",
                "Введите корректный URL", "" },
            { "ci-", "https:///a.png", "not a url", BotEventDeliveryMode::poll, "Только строчные буквы, цифры и дефисы",
                "Введите корректный URL", "" },
            { "ci", "", "https://bot.example.com/h#frag", BotEventDeliveryMode::webhook, "", "",
                "Введите HTTPS URL вебхука" },
            { "ci", "", "https:///h", BotEventDeliveryMode::webhook, "", "", "Введите HTTPS URL вебхука" },
            { "ci", "", "HTTPS://bot.example.com/h", BotEventDeliveryMode::webhook, "", "", "" } }) {
        form->nameField()->setText(c.name);
        form->avatarField()->setText(c.avatar);
        form->webhookField()->setText(c.webhook);
        form->setDeliveryMode(c.mode);
        form->submit();
        EXPECT_EQ(form->nameField()->errorText(), c.nameError) << c.name.toStdString();
        EXPECT_EQ(form->avatarField()->errorText(), c.avatarError) << c.avatar.toStdString();
        EXPECT_EQ(form->webhookField()->errorText(), c.webhookError) << c.webhook.toStdString();
        // Lets anything the submit started run before the next row changes the fields.
        time.clock.advance(10);
    }
}

TEST_F(IntegrationFormsTest, BotDetailSummarisesChannelsAndReportsAFailedDelete)
{
    // Five known channels, one more than needed to go past the three names the summary writes out
    // and still leave a plural remainder.
    channels = { channel("c1", "a"), channel("c2", "b"), channel("c3", "c"), channel("c4", "d"), channel("c5", "e") };
    struct Case
    {
        QJsonArray ids;
        QString summary;
    };
    // No ids mean every text channel. Ids that are all unknown are only counted, and known names
    // win over unknown ids, so c2 with x1 reads "b". Five known ones give the first three names
    // and 5 - 3 = 2 more.
    for (const Case &c : std::vector<Case> { { {}, "Все текстовые каналы" }, { { "x1", "x2", "x3" }, "3 выбрано" },
             { { "c2", "x1" }, "b" }, { { "c1", "c2", "c3", "c4", "c5" }, "a, b, c и ещё 2" } }) {
        // Built on the stack and never opened: the summary depends on the bot and the channel list
        // alone.
        BotDetailScreen detail(
            context(), BotAccount::fromJson(botJson("b1", "ci", { { "channel_ids", c.ids } })), kSpace);
        EXPECT_EQ(detail.channelSummary(), c.summary);
    }
    auto *detail = open(new BotDetailScreen(context(), BotAccount::fromJson(botJson("b1", "ci")), kSpace));
    // Only opens the question; the request waits for the confirming answer, so a cancel leaves
    // nothing sent.
    detail->handleDelete();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->message(),
        QStringLiteral("Бот \"ci\" будет удалён. Все интеграции, использующие его токен, перестанут работать."));
    answer(QStringLiteral("Отмена"));
    EXPECT_TRUE(sent("integration.bot.delete").empty());
    // Set just before the second attempt. The server's English refusal is expected to reach the
    // user as the Russian message about administrators.
    refuse("integration.bot.delete", "permission denied");
    detail->handleDelete();
    answer(QStringLiteral("Удалить"));
    EXPECT_EQ(snack(), QStringLiteral("Только администраторы могут управлять webhook и ботами."));
    // A failed delete leaves the page open with its button enabled, so the user can try again.
    EXPECT_EQ(top(), detail);
    EXPECT_TRUE(detail->deleteButton()->isEnabled());
    // A space without conversations has nobody to invite into.
    channels.clear();
    detail->handleInviteToChannel();
    EXPECT_EQ(snack(), QStringLiteral("В этом пространстве пока нет каналов"));
    EXPECT_FALSE(dialog());
}

TEST_F(IntegrationFormsTest, TheIncomingFormNeedsANameAndAChannelAndShowsServerChecks)
{
    auto *form = open(new WebhookCreateScreen(context(), kSpace, std::nullopt));
    // The button needs both a name and a channel; here neither is given.
    EXPECT_FALSE(form->submitButton()->isEnabled());
    // Spaces alone do not count as a name, so the button stays off even with a channel chosen.
    form->nameField()->setText(QStringLiteral("   "));
    form->chooseChannel(QStringLiteral("c-deploy"));
    EXPECT_FALSE(form->submitButton()->isEnabled());
    form->nameField()->setText(QStringLiteral("CI"));
    EXPECT_TRUE(form->submitButton()->isEnabled());
    // The field shows the channel's name and not the id it was chosen by.
    EXPECT_EQ(form->channelText()->text(), QStringLiteral("deploy"));
    // The channel list drops as wide as its field.
    form->openChannelMenu();
    ASSERT_TRUE(form->channelMenu());
    EXPECT_GE(form->channelMenu()->width(), form->channelField()->width());
    form->channelMenu()->close();
    // A second tap on the same emoji takes the choice back, which leaves no icon but the address
    // typed next.
    form->tapEmoji(QStringLiteral("🚀"));
    form->tapEmoji(QStringLiteral("🚀"));
    EXPECT_FALSE(form->chosenEmoji());
    // An address without a scheme does not disable the button. It is refused on submit, with a
    // banner and before any request is made.
    form->iconUrlField()->setText(QStringLiteral("example.com/icon.png"));
    form->submitButton()->click();
    time.clock.advance(10);
    EXPECT_TRUE(sent("integration.webhook.create").empty());
    EXPECT_FALSE(form->errorBanner()->isHidden());
    EXPECT_EQ(form->errorBanner()->message(), QStringLiteral("Некорректный URL иконки"));
    // The signature choice exists when creating; the edit form below has no such row and sends no
    // such key.
    ASSERT_TRUE(form->signatureRow());

    // Editing keeps a channel the store does not know and sends only what the form holds.
    reply("integration.webhook.update", { { "webhook", webhookJson("w1", "CI") } });
    auto *edit = open(new WebhookCreateScreen(context(), kSpace,
        Webhook::fromJson(webhookJson("w1", "CI", { { "channel_id", "c-gone" }, { "icon_emoji", "🔔" } }))));
    EXPECT_FALSE(edit->signatureRow());
    // A channel the store does not know has no name to show, so the prompt appears, yet its id
    // stays chosen and goes out unchanged with the request.
    EXPECT_EQ(edit->channelText()->text(), QStringLiteral("Выберите канал..."));
    // Tapping the stored emoji clears it. With no address typed either, both icon keys are left
    // out.
    edit->tapEmoji(QStringLiteral("🔔"));
    edit->submitButton()->click();
    time.clock.advance(10);
    const QJsonObject request = sent("integration.webhook.update").back();
    EXPECT_EQ(request.value("channel_id").toString(), QStringLiteral("c-gone"));
    EXPECT_FALSE(request.contains("icon_emoji"));
    EXPECT_FALSE(request.contains("icon_url"));
    EXPECT_EQ(request.value("description").toString(), QString());
    EXPECT_FALSE(request.contains("require_signature"));
}

TEST_F(IntegrationFormsTest, IncomingDetailSwitchesOptimisticallyAndRollsBack)
{
    // The list is loaded before the page opens, so the webhook the switch acts on is already in
    // the store.
    replyList("integration.webhook.list", "webhooks", { webhookJson("w1", "CI") });
    startTask(holders->webhooks->loadWebhooks(kSpace));
    time.clock.advance(10);
    auto *detail = open(new WebhookDetailScreen(context(), Webhook::fromJson(webhookJson("w1", "CI")), kSpace));
    // The stored webhook has no push setting, and an absent one is shown as on.
    EXPECT_TRUE(detail->rowTexts().contains(QStringLiteral("Включены для @упоминаний")));
    EXPECT_TRUE(detail->rowTexts().contains(QStringLiteral("...a1b2c3")));
    // The delay of 100 leaves a gap to look into. 10 ms after the click the refusal has not
    // arrived and the page already shows off; 200 ms later it has, and the page is back to its
    // earlier state.
    refuse("integration.webhook.update", "rate limit exceeded", 100);
    detail->pushSwitch()->click();
    time.clock.advance(10);
    EXPECT_EQ(detail->shown().defaultPush, std::optional<bool>(false));
    time.clock.advance(200);
    EXPECT_FALSE(detail->shown().defaultPush.has_value()) << "an absent setting is restored as absent";
    // The restored setting is absent, not true, yet the switch reads as checked because absent
    // means on.
    EXPECT_TRUE(detail->pushSwitch()->isChecked());
    EXPECT_EQ(snack(), QStringLiteral("rate limit exceeded"));
    // Only the changed setting and the two ids are sent. QJsonObject returns its keys sorted, so
    // the list is written in that order.
    EXPECT_EQ(
        sent("integration.webhook.update").back().keys(), (QStringList { "default_push", "space_id", "webhook_id" }));

    // Auto-disabled: a banner with "Включить" in place of the failure row.
    auto *off = open(new WebhookDetailScreen(context(),
        Webhook::fromJson(webhookJson("w1", "CI",
            { { "is_active", false }, { "disabled_reason", "auto_failures" }, { "consecutive_failures", 4 } })),
        kSpace));
    // The button exists only while the webhook is disabled; after the toggle below the accessor
    // returns null.
    ASSERT_TRUE(off->enableButton());
    EXPECT_FALSE(off->rowTexts().contains(QStringLiteral("Ошибки подряд")));
    reply("integration.webhook.toggle", { { "webhook", webhookJson("w1", "CI") } });
    off->enableButton()->click();
    time.clock.advance(10);
    EXPECT_EQ(sent("integration.webhook.toggle").back().value("is_active"), QJsonValue(true));
    // The page takes its new state from the webhook in the reply, which is active again.
    EXPECT_TRUE(off->shown().isActive);
    EXPECT_FALSE(off->enableButton());
    // Cancelling either question sends nothing.
    off->rotate();
    answer(QStringLiteral("Отмена"));
    off->remove();
    EXPECT_EQ(dialog()->title(), QStringLiteral("Удалить \"CI\"?"));
    answer(QStringLiteral("Отмена"));
    EXPECT_TRUE(sent("integration.webhook.rotate_token").empty());
    EXPECT_TRUE(sent("integration.webhook.delete").empty());
}

TEST_F(IntegrationFormsTest, IncomingHistoryLoadsEachTabOnceAndKeepsFailuresApart)
{
    // Three cases in one reply: a success, a failure with a reason, and an entry that has no
    // status and an empty error.
    replyList("integration.webhook.logs", "logs",
        { QJsonObject { { "timestamp", isoAgo(60) }, { "http_status", 204 }, { "response_ms", 12 } },
            QJsonObject { { "timestamp", isoAgo(120) }, { "http_status", 401 }, { "response_ms", 3 },
                { "error", "invalid signature" } },
            QJsonObject { { "timestamp", isoAgo(180) }, { "response_ms", 1 }, { "error", "" } } });
    auto *logs = open(new WebhookDeliveryLogsScreen(context(), Webhook::fromJson(webhookJson("w1", "CI")), kSpace));
    // The first tab is loaded by opening the page, without a tap.
    EXPECT_EQ(logs->pageState("all"), QStringLiteral("list"));
    const QStringList entries = logs->entryTexts("all");
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries.at(0).startsWith(QStringLiteral("HTTP 204 | 12 мс")));
    EXPECT_TRUE(entries.at(1).endsWith(QStringLiteral("invalid signature")));
    // A missing status is read as 0, so the entry still begins like the others.
    EXPECT_TRUE(entries.at(2).startsWith(QStringLiteral("HTTP 0 | 1 мс")));
    // Two separators make three parts; text for the error would have come after them.
    EXPECT_EQ(entries.at(2).count(QStringLiteral(" | ")), 2) << "an empty error adds no line";
    refuse("integration.webhook.logs", "service unavailable");
    // Index 2 is the tab of failures. Its first visit sends a request, which meets the refusal set
    // above, and the error stays on that tab.
    logs->tabs()->setCurrentIndex(2);
    time.clock.advance(10);
    EXPECT_EQ(logs->pageState("failed"), QStringLiteral("error"));
    EXPECT_EQ(logs->pageState("all"), QStringLiteral("list"));
    logs->tabs()->setCurrentIndex(0);
    time.clock.advance(10);
    // One request from opening and one from the failures tab. Going back to the first tab adds
    // none, so the last request still carries the failed filter.
    ASSERT_EQ(sent("integration.webhook.logs").size(), 2u);
    EXPECT_EQ(sent("integration.webhook.logs").back().value("filter").toString(), QStringLiteral("failed"));
}

TEST_F(IntegrationFormsTest, TheOutgoingFormOffersTheActiveSwitchOnlyWhenEditingAndStartsContextAtTen)
{
    // No webhook is passed, which makes this the create form; the edit form below is the same
    // class given a stored one.
    auto *create = open(new OutgoingWebhookCreateScreen(context(), kSpace, std::nullopt));
    EXPECT_FALSE(create->activeRow()) << "a create sends no active flag";
    EXPECT_TRUE(create->submitButton()->isEnabled());
    // The events chosen at the start allow a trigger, so its section is visible from the outset.
    EXPECT_FALSE(create->triggerSection()->isHidden());

    replyList("integration.outgoing.list", "webhooks", {});
    reply("integration.outgoing.update", { { "webhook", outgoingJson("o1", "N") } });
    auto *edit = open(new OutgoingWebhookCreateScreen(context(), kSpace,
        OutgoingWebhook::fromJson(outgoingJson("o1", "N", { { "include_context", false }, { "context_size", 0 } }))));
    ASSERT_TRUE(edit->activeRow());
    // The stored size is 0 with context off. Turning context on must not start at that 0: the
    // slider begins at 10.
    edit->contextRow()->toggle()->click();
    EXPECT_EQ(edit->contextSlider()->value(), 10);
    EXPECT_EQ(edit->contextLabel()->text(), QStringLiteral("Сообщений до события: 10"));
    edit->submitButton()->click();
    time.clock.advance(10);
    ASSERT_EQ(sent("integration.outgoing.update").size(), 1u);
    // The size shown by the slider is sent, not the stored 0.
    EXPECT_EQ(sent("integration.outgoing.update").back().value("context_size").toInt(), 10);
    EXPECT_EQ(sent("integration.outgoing.update").back().value("description").toString(), QString());
}

TEST_F(IntegrationFormsTest, TheOutgoingFormFollowsItsEventsAndTrigger)
{
    auto *form = open(new OutgoingWebhookCreateScreen(context(), kSpace, std::nullopt));
    form->nameField()->setText(QStringLiteral("N"));
    form->urlField()->setText(QStringLiteral("https://hooks.example.com/in"));
    // Index 2 selects the keywords trigger, which has no words yet.
    form->triggerEditor()->selector()->setCurrentIndex(2);
    EXPECT_EQ(form->mode(), TriggerMode::keywords);
    // The missing keyword does not disable the button; the form refuses on submit and shows the
    // reason in its banner.
    form->submitButton()->click();
    time.clock.advance(10);
    EXPECT_EQ(form->errorBanner()->message(), QStringLiteral("Добавьте хотя бы одно ключевое слово"));
    EXPECT_TRUE(sent("integration.outgoing.create").empty());
    // Only reaction events: no trigger, and the mode goes back to "all".
    form->setEventTypes({ OutgoingWebhookEventType::reactionAdded });
    EXPECT_TRUE(form->triggerSection()->isHidden());
    EXPECT_EQ(form->mode(), TriggerMode::all);
    // Scripted only now, because the refused submit before it must not have used up a reply.
    reply("integration.outgoing.create", { { "webhook", outgoingJson("o1", "N") }, { "signing_secret", "s" } });
    form->submitButton()->click();
    time.clock.advance(10);
    ASSERT_EQ(sent("integration.outgoing.create").size(), 1u);
    EXPECT_EQ(sent("integration.outgoing.create").back().value("trigger").toString(), QStringLiteral("all"));
    // Takes off the page that is on top after the create, so the last form starts from a clear
    // state.
    window->pop();
    time.clock.advance(10);
    // No event at all: the hint and a disabled button.
    auto *empty = open(new OutgoingWebhookCreateScreen(context(), kSpace, std::nullopt));
    // The message event is the only one chosen at the start, so one tap leaves none.
    empty->eventSelect()->tap(OutgoingWebhookEventType::messageCreated);
    EXPECT_FALSE(empty->eventHint()->isHidden());
    EXPECT_FALSE(empty->submitButton()->isEnabled());
}

TEST_F(IntegrationFormsTest, KeywordsAndChannelControlsFollowTheirRules)
{
    // The input reports a new list through changed, and the handler plays the owner by handing
    // that list back with setKeywords. The rules below are then checked against the list the owner
    // set.
    KeywordsChipInput input;
    QStringList emitted;
    QObject::connect(&input, &KeywordsChipInput::changed, &input, [&](const QStringList &k) {
        emitted = k;
        input.setKeywords(k);
    });
    // Types the text and adds it, returning the error that results; an empty string means the word
    // was taken.
    auto add = [&](const QString &text) {
        input.field()->setText(text);
        input.add();
        return input.errorText();
    };
    EXPECT_EQ(add(QStringLiteral("Error")), QString());
    // Words are compared without regard to case, so "error" repeats "Error".
    EXPECT_EQ(add(QStringLiteral("error")), QStringLiteral("Это слово уже добавлено"));
    EXPECT_EQ(input.field()->text(), QStringLiteral("error")) << "the field keeps its text";
    // A real key press is used, as the error has to go away on the user's typing.
    QTest::keyClick(input.field(), Qt::Key_S);
    EXPECT_EQ(input.errorText(), QString()) << "typing clears the error";
    // One character is below the minimum of two, so nothing is added and the count stays at one.
    EXPECT_EQ(add(QStringLiteral("x")), QStringLiteral("Минимум 2 символа"));
    // "Error" is already in, so 19 more words bring the list to exactly 20.
    for (int i = 1; i < 20; ++i)
        add(QStringLiteral("word%1").arg(i));
    ASSERT_EQ(input.keywords().size(), 20);
    // "y" is also too short, but a full list is reported first.
    EXPECT_EQ(add(QStringLiteral("y")), QStringLiteral("Не более 20 ключевых слов"));

    TriggerConfigEditor editor;
    std::optional<TriggerConfig> config;
    QObject::connect(
        &editor, &TriggerConfigEditor::configChanged, &editor, [&](const TriggerConfig &c) { config = c; });
    // The configured bot is not among those offered. Nothing is selected, so the picker does not
    // quietly show another bot as the chosen one.
    editor.setValue(TriggerMode::mention, TriggerConfigMention { QStringLiteral("other") },
        { BotAccount::fromJson(botJson("b1", "ci")) });
    EXPECT_EQ(editor.botPicker()->currentIndex(), -1);
    // Starts from a keyword configuration, so that choosing index 0 must replace it with the
    // variant for all messages and not only change the mode.
    editor.setValue(TriggerMode::keywords, TriggerConfigKeywords { { "a1" }, false }, {});
    editor.selector()->setCurrentIndex(0);
    ASSERT_TRUE(config);
    EXPECT_TRUE(std::holds_alternative<TriggerConfigAll>(*config));

    // The sheet: search by any case, a confirmed empty choice means all channels.
    auto *form = open(new OutgoingWebhookCreateScreen(context(), kSpace, std::nullopt));
    // The outer optional is empty until the callback has run; the inner one tells whether it
    // brought a list. Both levels are checked before the list is read.
    std::optional<std::optional<QStringList>> result;
    showChannelMultiSelectSheet(form, context().textChannels(kSpace), { QStringLiteral("c-gone") },
        [&](std::optional<QStringList> chosen) { result = chosen; });
    // Gives the sheet virtual time to come up; its widgets are then looked up by object name in
    // the top page's window.
    time.clock.advance(400);
    auto *search = top()->window()->findChild<QLineEdit *>(QStringLiteral("channelSearch"));
    ASSERT_TRUE(search);
    // Capitals must still find the channel called "deploy".
    search->setText(QStringLiteral("DEP"));
    time.clock.advance(10);
    // Rows dropped by the search may still be waiting for deletion, so the deletes are run first
    // and only visible rows are counted.
    flushDeletes();
    auto rows = top()->window()->findChildren<IntegrationTile *>(QStringLiteral("channelRow"));
    int live = 0;
    for (IntegrationTile *row : rows)
        live += row->isVisible() ? 1 : 0;
    EXPECT_EQ(live, 1);
    auto *confirm = top()->window()->findChild<AppButton *>(QStringLiteral("channelSheetConfirm"));
    // The one counted choice is c-gone, which has no row in the sheet. Confirming returns it as
    // well, so opening and confirming the sheet does not lose a channel the store does not know.
    EXPECT_EQ(confirm->text(), QStringLiteral("Готово (1)")) << "an unknown chosen id stays counted";
    confirm->click();
    time.clock.advance(400);
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(**result, QStringList { "c-gone" });
}

TEST_F(IntegrationFormsTest, OutgoingDetailAsksBeforeRotatingAndReportsTests)
{
    // The page is given only an id, so the store is filled through the list first, and a reply for
    // the single webhook is ready before the page opens.
    replyList("integration.outgoing.list", "webhooks", { outgoingJson("o1", "N", { { "url", "not-a-url" } }) });
    reply("integration.outgoing.get", { { "webhook", outgoingJson("o1", "N", { { "url", "not-a-url" } }) } });
    startTask(holders->outgoing->loadOutgoingWebhooks(kSpace));
    time.clock.advance(10);
    auto *detail = open(new OutgoingWebhookDetailScreen(context(), QStringLiteral("o1"), kSpace));
    // The webhook was found, so the page shows its content; the last check in this test is the
    // opposite case.
    ASSERT_FALSE(detail->showsProgress());
    // Opens a question and sends nothing yet, so the cancel below leaves the old secret in force.
    detail->rotateButton()->click();
    time.clock.advance(10);
    ASSERT_TRUE(dialog()) << "a new secret is confirmed first";
    answer(QStringLiteral("Отмена"));
    EXPECT_TRUE(sent("integration.outgoing.rotate_signing_secret").empty());

    // A server reply with the notice and the kind of notice it must lead to.
    struct Case
    {
        QJsonObject reply;
        QString text;
        SnackBarKind kind;
    };
    // A status of 204 with no error is a success and shows the duration. An error text makes even
    // status 200 a failure and is the reason shown. With status 500 and no text, the status itself
    // becomes the reason.
    for (const Case &c : std::vector<Case> {
             { { { "http_status", 204 }, { "duration_ms", 31 } }, "HTTP 204 · 31 мс", SnackBarKind::success },
             { { { "http_status", 200 }, { "error", "bad body" } }, "Ошибка: bad body", SnackBarKind::error },
             { { { "http_status", 500 } }, "Ошибка: HTTP 500", SnackBarKind::error } }) {
        reply("integration.outgoing.test", c.reply);
        detail->testButton()->click();
        time.clock.advance(10);
        EXPECT_EQ(snack(), c.text);
        EXPECT_EQ(snackKind(), c.kind);
    }
    detail->remove();
    ASSERT_TRUE(dialog());
    // The address has no host to pick out, so it is named exactly as stored.
    EXPECT_EQ(dialog()->message(),
        QStringLiteral("Подписка \"N\" будет удалена. События перестанут отправляться на not-a-url."));
    answer(QStringLiteral("Отмена"));
    // Gone elsewhere: the page falls back to its progress view.
    event("integration.outgoing.deleted", { { "webhook_id", "o1" }, { "space_id", kSpace } });
    EXPECT_TRUE(detail->showsProgress());
}

TEST_F(IntegrationFormsTest, OutgoingDeliveriesShowTheirPartsAndFilterOnce)
{
    // A first attempt with no status, duration or reason. The status word is in capitals here and
    // in lower case in the next one, and both must be understood.
    const QJsonObject quiet { { "event_type", "MESSAGE_CREATED" }, { "status", "FAILED" }, { "attempt_count", 1 },
        { "created_at", isoAgo(60) } };
    // A third attempt with every optional part. The negative argument puts the next attempt ahead
    // of the current time.
    const QJsonObject busy { { "event_type", "REACTION_ADDED" }, { "status", "retrying" }, { "attempt_count", 3 },
        { "http_status", 502 }, { "duration_ms", 120 }, { "created_at", isoAgo(60) },
        { "next_attempt_at", isoAgo(-30) }, { "error_reason", "bad gateway" } };
    const OutgoingWebhookDelivery first = OutgoingWebhookDelivery::fromJson(quiet);
    const OutgoingWebhookDelivery second = OutgoingWebhookDelivery::fromJson(busy);
    // Both deliveries were created the same time ago, so one formatted date serves for both.
    const QString created = integration_view::ruDate(first.createdAt, QStringLiteral("d MMM HH:mm:ss"));
    // Missing parts leave no separator behind, and a first attempt is not mentioned; only the
    // attempt count of 3 below is written out.
    EXPECT_EQ(outgoingDeliverySubtitle(first), created);
    EXPECT_EQ(outgoingDeliverySubtitle(second), created + QStringLiteral(" · HTTP 502 · 120 мс · попытка 3"));
    QStringList labels;
    for (const auto &[name, value] : outgoingDeliveryDetailRows(first))
        labels << name;
    // Absent fields get no row, which leaves four. The second delivery has four more fields but
    // only three more rows, 4 + 3 = 7.
    EXPECT_EQ(labels, (QStringList { "Событие", "Статус", "Попытка", "Создано" }));
    EXPECT_EQ(outgoingDeliveryDetailRows(first).at(1).second, QStringLiteral("Ошибка"));
    EXPECT_EQ(outgoingDeliveryDetailRows(second).size(), 7);

    // Set before the page opens, because opening it already asks for the deliveries.
    replyList("integration.outgoing.list_deliveries", "deliveries", { quiet, busy });
    auto *logs = open(new OutgoingWebhookDeliveryLogsScreen(context(), QStringLiteral("o1"), kSpace));
    EXPECT_EQ(logs->entryTexts().size(), 2);
    // Index 0 is the filter the page starts with, so choosing it is no change.
    logs->filterControl()->setCurrentIndex(0);
    EXPECT_EQ(sent("integration.outgoing.list_deliveries").size(), 1u) << "the current filter again sends nothing";
    refuse("integration.outgoing.list_deliveries", "timeout");
    // Index 2 asks the server for failed deliveries only. The request is refused, and the two
    // entries shown before must not remain under a filter they were not loaded for.
    logs->filterControl()->setCurrentIndex(2);
    time.clock.advance(10);
    EXPECT_EQ(sent("integration.outgoing.list_deliveries").back().value("filter").toString(), QStringLiteral("failed"));
    EXPECT_EQ(logs->bodyState(), QStringLiteral("error"));
    EXPECT_TRUE(logs->entryTexts().isEmpty()) << "a failed reload drops the list";
}

} // namespace integration_screens_test
