// The integrations page and its three tabs: loads per space, the list states,
// what the cards say, the order of the lists, and Russian times and plurals.
#include "presentation/screens/integrations/integration_list_views.h"
#include "presentation/screens/integrations/integrations_screen.h"
#include "presentation/widgets/ui_kit/app_button.h"

#include "integration_screens_fixture.h"
#include "task_probe.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

namespace integration_screens_test {

using Shown = IntegrationListFrame::Shown;

// Checks the integrations page from opening to card text, driving it through a scripted server and
// a hand-stepped clock. Most tests first queue replies or refusals, then open the page, whose
// loads consume them, and then read the frames and cards through accessors. The holders outlive a
// popped page, so lists and errors from one opening can affect the next, and the order of steps
// within a test matters. The card, sorting and wording tests need no page: they build records from
// JSON and compare the resulting text, color or order.
class IntegrationListsTest : public IntegrationScreensTest
{
};

// Each list request must carry the space the page was opened with. The second opening proves that
// a page for another space loads afresh rather than reusing what the holders already have.
TEST_F(IntegrationListsTest, OpeningLoadsTheThreeListsOfItsSpaceAndReopeningLoadsTheOtherSpace)
{
    auto *screen = open(new IntegrationsScreen(context(), kSpace));
    EXPECT_EQ(screen->title(), QStringLiteral("Интеграции"));
    ASSERT_EQ(screen->tabs()->count(), 3);
    EXPECT_EQ(screen->tabs()->tabText(0), QStringLiteral("Входящие"));
    EXPECT_EQ(screen->tabs()->tabText(1), QStringLiteral("Исходящие"));
    EXPECT_EQ(screen->tabs()->tabText(2), QStringLiteral("Боты"));
    EXPECT_EQ(screen->tabs()->currentIndex(), 0);
    for (const char *type : { "integration.webhook.list", "integration.outgoing.list", "integration.bot.list" }) {
        // The size must be exactly one: a second request of the same type would mean that opening
        // the page loads a list twice. The type is streamed because the loop would otherwise hide
        // which list failed.
        ASSERT_EQ(sent(type).size(), 1u) << type;
        EXPECT_EQ(sent(type).front().value("space_id").toString(), kSpace);
    }
    window->pop();
    time.clock.advance(10);
    open(new IntegrationsScreen(context(), QStringLiteral("s-2")));
    // Requests accumulate across both pages, so the count is two here: the first for kSpace, the
    // latest, read with back(), for s-2.
    ASSERT_EQ(sent("integration.bot.list").size(), 2u);
    EXPECT_EQ(sent("integration.bot.list").back().value("space_id").toString(), QStringLiteral("s-2"));
    EXPECT_EQ(holders->bots->currentSpaceId(), QStringLiteral("s-2"));
}

// All cases share the same holders, so each opening starts from what the previous one left behind.
// The second half relies on this: it needs the lists held from the last case.
TEST_F(IntegrationListsTest, EachTabShowsEmptyListedOrFailedAndRetryLoadsAgain)
{
    struct Case
    {
        const char *name;
        // Runs before the page opens, since opening sends the list requests at once and the
        // answers must be in place by then.
        std::function<void()> script;
        Shown webhooks, outgoing, bots;
    };
    // The order counts. "failed" has to come before "listed", because a held outgoing list
    // survives a failed reload and the outgoing tab would then show the list instead of the
    // expected error. The empty list held from the first case does not prevent the error state.
    const std::vector<Case> cases {
        { "empty", [] {}, Shown::empty, Shown::empty, Shown::empty },
        { "failed",
            [this] {
                refuse("integration.webhook.list", "permission denied");
                refuse("integration.outgoing.list", "permission denied");
                refuse("integration.bot.list", "permission denied");
            },
            Shown::error, Shown::error, Shown::error },
        { "listed",
            [this] {
                replyList("integration.webhook.list", "webhooks", { webhookJson("w1", "GitHub CI") });
                replyList("integration.outgoing.list", "webhooks", { outgoingJson("o1", "Notifier") });
                replyList("integration.bot.list", "bots", { botJson("b1", "deploy-bot") });
            },
            Shown::list, Shown::list, Shown::list },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        auto *screen = open(new IntegrationsScreen(context(), kSpace));
        EXPECT_EQ(screen->webhookList()->frame()->shown(), c.webhooks);
        EXPECT_EQ(screen->outgoingList()->frame()->shown(), c.outgoing);
        EXPECT_EQ(screen->botList()->frame()->shown(), c.bots);
        window->pop();
        time.clock.advance(10);
    }
    // A failed reload keeps a held outgoing list on screen; the bots tab
    // shows its error. "Повторить" loads the same space again.
    refuse("integration.outgoing.list", "permission denied");
    refuse("integration.bot.list", "permission denied");
    auto *screen = open(new IntegrationsScreen(context(), kSpace));
    // The outgoing holder still has o1 from the "listed" case, so the refusal does not replace the
    // list. The bots tab differs even though b1 was loaded just the same.
    EXPECT_EQ(screen->outgoingList()->frame()->shown(), Shown::list);
    ASSERT_EQ(screen->botList()->frame()->shown(), Shown::error);
    // The server's refusal is shown in the user's words.
    EXPECT_EQ(screen->botList()->frame()->errorLabel()->text(),
        QStringLiteral("Только администраторы могут управлять webhook и ботами."));
    // The good reply must be queued before the click, because the click sends the request. The
    // clock step then lets the answer arrive before the frame is read.
    replyList("integration.bot.list", "bots", { botJson("b1", "deploy-bot") });
    screen->botList()->frame()->retryButton()->click();
    time.clock.advance(10);
    EXPECT_EQ(screen->botList()->frame()->shown(), Shown::list);
    EXPECT_EQ(screen->botList()->cards().size(), 1);
}

// A holder has one error() for loads and for other calls alike, yet a frame may switch to its
// error state for a failed load only. Otherwise one refused delete would hide every bot on the
// tab.
TEST_F(IntegrationListsTest, AFailedTestOrMutationLeavesTheListsInPlace)
{
    replyList("integration.webhook.list", "webhooks", { webhookJson("w1", "GitHub CI") });
    replyList("integration.bot.list", "bots", { botJson("b1", "deploy-bot") });
    auto *screen = open(new IntegrationsScreen(context(), kSpace));
    refuse("integration.webhook.test", "webhook is disabled");
    refuse("integration.bot.delete", "permission denied");
    startTask(holders->webhooks->testWebhook("w1", kSpace));
    startTask(holders->bots->deleteBot("b1", kSpace));
    time.clock.advance(10);
    // These asserts prove that both refusals reached the holders. Without them the test would pass
    // even if the calls had not finished, as the lists would be untouched anyway.
    ASSERT_TRUE(holders->webhooks->error());
    ASSERT_TRUE(holders->bots->error());
    EXPECT_EQ(screen->webhookList()->frame()->shown(), Shown::list);
    EXPECT_EQ(screen->botList()->frame()->shown(), Shown::list);
}

// An event adds a card with no reload. A reload, by contrast, shows the loading state even though
// a bot is already held.
TEST_F(IntegrationListsTest, ListsFollowOtherAdministratorsLiveAndSpinWhileReloading)
{
    auto *screen = open(new IntegrationsScreen(context(), kSpace));
    event("integration.bot.created", { { "bot", botJson("b9", "release-bot") } });
    ASSERT_EQ(screen->botList()->cards().size(), 1);
    EXPECT_EQ(screen->botList()->cards().front()->title(), QStringLiteral("release-bot"));
    // The reply is delayed by 500 on the test clock. After the step of 10 it is still pending, so
    // the frame shows loading; after 600 more, at 610, it has arrived and the list is back.
    replyList("integration.bot.list", "bots", { botJson("b9", "release-bot") }, 500);
    startTask(holders->bots->loadBots(kSpace));
    time.clock.advance(10);
    EXPECT_EQ(screen->botList()->frame()->shown(), Shown::loading);
    time.clock.advance(600);
    EXPECT_EQ(screen->botList()->frame()->shown(), Shown::list);
}

// The column makes card widgets for the visible part of the list and a margin around it, while its
// height stands for all records so that the scroll bar is right. madeCount() shows whether an
// update caused needless work.
TEST_F(IntegrationListsTest, ALongTabMakesOnlyTheCardsNearTheViewAndAChangedCardAgain)
{
    // Latest delivery first: w0 a minute ago, w299 five hours ago.
    QJsonArray many;
    // Delivery times differ by a minute per record, so the sort has no ties and the order is w0 to
    // w299. For i = 299 the age is 60 * 300 = 18000 seconds, which is five hours.
    for (int i = 0; i < 300; ++i)
        many.append(webhookJson(QStringLiteral("w%1").arg(i), QStringLiteral("Hook %1").arg(i),
            { { "last_delivery_at", isoAgo(60 * (i + 1)) } }));
    replyList("integration.webhook.list", "webhooks", many);
    auto *screen = open(new IntegrationsScreen(context(), kSpace));
    WebhookListView *tab = screen->webhookList();
    IntegrationCardColumn *column = tab->frame()->cardColumn();
    ASSERT_EQ(column->count(), 300);
    const QList<WebhookCard *> shown = tab->cards();
    // At least two cards are needed, since the second one is later compared to prove that
    // neighbours are left alone.
    ASSERT_GE(shown.size(), 2);
    EXPECT_LT(shown.size(), 60) << "a screen of cards and one above and below, not 300";
    EXPECT_EQ(shown.front()->secondLine(), QStringLiteral("Последняя доставка: 1 мин назад"));
    // The comparison is strict, so the height has to include more than the cards themselves, such
    // as the gaps between them.
    EXPECT_GT(column->height(), 300 * shown.front()->height()) << "the column is as tall as all cards";

    // A record far from the view makes no card; one on screen makes only its own.
    const int made = column->madeCount();
    // The delivery time is repeated unchanged, so w299 keeps its place at the end and only its
    // failure count differs. The record is updated without a widget being made for it.
    event("integration.webhook.updated",
        { { "space_id", kSpace },
            { "webhook",
                webhookJson("w299", "Hook 299",
                    { { "last_delivery_at", isoAgo(60 * 300) }, { "consecutive_failures", 3 } }) } });
    EXPECT_EQ(column->madeCount(), made);
    event("integration.webhook.updated",
        { { "space_id", kSpace },
            { "webhook",
                webhookJson("w0", "Hook 0", { { "last_delivery_at", isoAgo(60) }, { "consecutive_failures", 2 } }) } });
    // Exactly one more card: w0 keeps its delivery time and so its first place, and its card alone
    // is replaced. Remaking the whole window would raise the count by shown.size().
    EXPECT_EQ(column->madeCount(), made + 1);
    ASSERT_EQ(tab->cards().size(), shown.size());
    EXPECT_EQ(tab->cards().front()->status(), QStringLiteral("2 ошибки"));
    // This compares pointers, not text: the second card must be the very same widget as before the
    // update.
    EXPECT_EQ(tab->cards().at(1), shown.at(1)) << "the unchanged cards stay";

    // Scrolled to the end, the last cards are made and the first ones gone.
    auto *scroll = tab->frame()->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    time.clock.advance(10);
    ASSERT_FALSE(tab->cards().isEmpty());
    EXPECT_LT(tab->cards().size(), 60);
    // The last card is w299, reached by scrolling: 18000 / 3600 = 5 hours. cards() follows list
    // order, so last() is the lowest card.
    EXPECT_EQ(tab->cards().last()->secondLine(), QStringLiteral("Последняя доставка: 5 ч назад"));
    EXPECT_TRUE(tab->cards().last()->isVisible());
}

// An empty display name falls back to the bot's name in the title, while the subtitle carries the
// name in each case. The abbreviated noun stays the same for 1 and 42, so no plural form is
// chosen; zero has its own wording.
TEST_F(IntegrationListsTest, BotCardsNameTheBotAndCountItsMessages)
{
    struct Case
    {
        QJsonObject json;
        QString title, subtitle, status;
    };
    const std::vector<Case> cases {
        { botJson("b1", "ci", { { "display_name", "" }, { "message_count", 0 } }), "ci", "ci · Нет сообщений",
            "Активен" },
        { botJson("b2", "ci", { { "display_name", "CI Bot" }, { "message_count", 1 }, { "is_active", false } }),
            "CI Bot", "ci · 1 сообщ.", "Неактивен" },
        { botJson("b3", "ci", { { "avatar_url", "https://127.0.0.1:1/missing.png" }, { "message_count", 42 } }), "ci",
            "ci · 42 сообщ.", "Активен" },
    };
    for (const Case &c : cases) {
        BotCard card(BotAccount::fromJson(c.json), nullptr);
        EXPECT_EQ(card.title(), c.title);
        EXPECT_EQ(card.subtitle(), c.subtitle);
        EXPECT_EQ(card.status(), c.status);
        // Read straight after construction, so a card with an avatar address must also start with
        // the placeholder instead of an empty space until a picture comes.
        EXPECT_TRUE(card.showsPlaceholder());
    }
}

// The status depends first on whether the webhook is active, then on why it was disabled, then on
// its failure count. Automatic disabling also takes over the second line, which otherwise holds
// the description and the last delivery.
TEST_F(IntegrationListsTest, WebhookCardsSayHowTheWebhookIsDoing)
{
    const QDateTime now = Clock::instance().now();
    struct Case
    {
        QJsonObject json;
        QString status;
        quint32 color;
        QString second;
    };
    // With auto_failures, a count of 0 gives a status without a number, while 10 and 1 put the
    // count in it with the matching noun form. An active webhook with 21 failures takes the
    // singular noun, as 21 ends in 1 but is not 11.
    const std::vector<Case> cases {
        { webhookJson("a", "A",
              { { "is_active", false }, { "disabled_reason", "auto_failures" }, { "consecutive_failures", 0 } }),
            "Отключён автоматически", integration_colors::kError, "Автоотключён: 0 ошибок" },
        { webhookJson("b", "B",
              { { "is_active", false }, { "disabled_reason", "auto_failures" }, { "consecutive_failures", 10 } }),
            "Отключён: 10 ошибок подряд", integration_colors::kError, "Автоотключён: 10 ошибок" },
        { webhookJson("b1", "B1",
              { { "is_active", false }, { "disabled_reason", "auto_failures" }, { "consecutive_failures", 1 } }),
            "Отключён: 1 ошибка подряд", integration_colors::kError, "Автоотключён: 1 ошибка" },
        { webhookJson("c", "C", { { "consecutive_failures", 3 } }), "3 ошибки", integration_colors::kWarning,
            "Нет доставок" },
        { webhookJson("c1", "C1", { { "consecutive_failures", 21 } }), "21 ошибка", integration_colors::kWarning,
            "Нет доставок" },
        { webhookJson("d", "D", { { "is_active", false }, { "disabled_reason", "manual" } }), "Отключён", 0,
            "Нет доставок" },
        { webhookJson("e", "E", { { "description", "Сборки" }, { "last_delivery_at", isoAgo(5 * 60) } }), "Активен",
            integration_colors::kSuccess, "Сборки · Последняя доставка: 5 мин назад" },
    };
    for (const Case &c : cases) {
        WebhookCard card(Webhook::fromJson(c.json), now);
        SCOPED_TRACE(c.status.toStdString());
        EXPECT_EQ(card.status(), c.status);
        // Zero in the table means that the case makes no claim about the color, as for the
        // manually disabled webhook.
        if (c.color != 0) {
            EXPECT_EQ(card.statusColor(), QColor::fromRgba(c.color));
        }
        EXPECT_EQ(card.secondLine(), c.second);
    }
    EXPECT_EQ(
        WebhookCard(Webhook::fromJson(webhookJson("f", "F", { { "require_signature", false } })), now).signatureTip(),
        QStringLiteral("Только токен: подпись не требуется"));
}

// The two cards cover opposite ends: an active webhook with more events than fit, and an
// automatically disabled one with no events and an unparsable target.
TEST_F(IntegrationListsTest, OutgoingCardsShowTargetChipsAndSummary)
{
    const QDateTime now = Clock::instance().now();
    OutgoingWebhookCard five(OutgoingWebhook::fromJson(outgoingJson("o1", "Five",
                                 { { "event_types",
                                       QJsonArray { "MESSAGE_CREATED", "MESSAGE_UPDATED", "MESSAGE_DELETED",
                                           "REACTION_ADDED", "REACTION_REMOVED" } },
                                     { "channel_ids", QJsonArray { "c1", "c2" } }, { "last_delivery_at", isoAgo(30) },
                                     { "consecutive_failures", 3 } })),
        now);
    // The first two event types get their own chips and the rest are counted: 5 - 2 = 3, hence
    // "+3".
    EXPECT_EQ(five.chips(), (QStringList { "Новое сообщение", "Сообщение изменено", "+3" }));
    EXPECT_EQ(five.target(), QStringLiteral("hooks.example.com"));
    EXPECT_EQ(five.status(), QStringLiteral("3 ошибки"));
    EXPECT_EQ(five.statusColor(), QColor::fromRgba(integration_colors::kWarning));
    // The delivery was 30 seconds ago, under the one-minute limit, so the text has no number.
    EXPECT_EQ(five.bottomLine(), QStringLiteral("Все сообщения · 2 канала · Доставка только что"));
    OutgoingWebhookCard none(OutgoingWebhook::fromJson(outgoingJson("o2", "None",
                                 { { "event_types", QJsonArray() }, { "url", "not a url" }, { "is_active", false },
                                     { "disabled_reason", "auto_failures" }, { "consecutive_failures", 10 } })),
        now);
    EXPECT_EQ(none.chips(), QStringList { "Без событий" });
    // A target from which no host can be taken is shown as it was entered, so the card still tells
    // the user what is configured.
    EXPECT_EQ(none.target(), QStringLiteral("not a url"));
    EXPECT_EQ(none.status(), QStringLiteral("Автоотключён"));
    EXPECT_EQ(none.statusColor(), QColor::fromRgba(integration_colors::kError));
    // The failure count appears here and not in the status, unlike on WebhookCard. The line
    // replaces the usual summary of messages, channels and last delivery.
    EXPECT_EQ(none.bottomLine(), QStringLiteral("Автоотключён: 10 ошибок"));
}

// The inputs are deliberately out of order, so a sort that returned its input unchanged would
// fail.
TEST_F(IntegrationListsTest, ListsSortMostUrgentFirst)
{
    // Generic, so the same helper reads the ids of both record types.
    auto ids = [](const auto &list) {
        QStringList found;
        for (const auto &item : list)
            found << item.id;
        return found;
    };
    const QList<Webhook> incoming { Webhook::fromJson(webhookJson("never", "N")),
        Webhook::fromJson(webhookJson("yesterday", "Y", { { "last_delivery_at", isoAgo(86400) } })),
        Webhook::fromJson(
            webhookJson("auto", "A", { { "is_active", false }, { "disabled_reason", "auto_failures" } })) };
    // Automatically disabled comes first, then the delivered ones, and a webhook with no delivery
    // goes last.
    EXPECT_EQ(ids(sortedWebhooks(incoming)), (QStringList { "auto", "yesterday", "never" }));
    const QList<OutgoingWebhook> outgoing {
        OutgoingWebhook::fromJson(outgoingJson("recent", "R", { { "last_delivery_at", isoAgo(60) } })),
        OutgoingWebhook::fromJson(
            outgoingJson("auto", "A", { { "is_active", false }, { "disabled_reason", "auto_failures" } })),
        OutgoingWebhook::fromJson(outgoingJson("off", "O", { { "is_active", false } })),
        OutgoingWebhook::fromJson(outgoingJson("quiet-old", "Q", { { "created_at", isoAgo(900000) } })),
        OutgoingWebhook::fromJson(outgoingJson("quiet-new", "Q", { { "created_at", isoAgo(60) } })),
    };
    // Disabled webhooks come before active ones, with the automatic case ahead of "off". Then
    // "recent" precedes the two without a delivery, which are ordered by creation: 60 seconds ago
    // before 900000 seconds ago.
    EXPECT_EQ(
        ids(sortedOutgoingWebhooks(outgoing)), (QStringList { "auto", "off", "recent", "quiet-new", "quiet-old" }));
}

// No fixture is needed, because the functions get the current time or the count as an argument.
TEST(IntegrationViewTexts, RelativeTimesAndPluralsFollowRussianRules)
{
    // Noon keeps the date fallback stable: going back by seconds and by calendar days lands on the
    // same date even if local clocks shifted by an hour in between.
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0));
    const QLocale ru(QStringLiteral("ru_RU"));
    struct Case
    {
        qint64 secondsAgo;
        QString text;
    };
    // Units are rounded down: 90 minutes is 1 hour, and 7 days less a second is 6 days. From
    // exactly 7 days on, the text becomes a date. The -30 case lies in the future, as with a
    // server clock running ahead, and reads as just now.
    for (const Case &c : std::vector<Case> { { -30, "только что" }, { 30, "только что" }, { 59, "только что" },
             { 60, "1 мин назад" }, { 59 * 60, "59 мин назад" }, { 60 * 60, "1 ч назад" }, { 90 * 60, "1 ч назад" },
             { 24 * 3600, "1 дн назад" }, { 7 * 24 * 3600 - 1, "6 дн назад" },
             { 7 * 24 * 3600, ru.toString(now.addDays(-7), "d MMM") },
             { 8 * 24 * 3600, ru.toString(now.addDays(-8), "d MMM") } })
        EXPECT_EQ(integration_view::relativeTime(now.addSecs(-c.secondsAgo), now), c.text) << c.secondsAgo;
    // Pinned from the locale data: the abbreviated month of the date fallback.
    EXPECT_EQ(ru.toString(now.addDays(-8), "d MMM"), QStringLiteral("6 дек."));
    struct Plural
    {
        int count;
        QString chosen, noun;
    };
    // The last digit picks the form, except that 11 to 14 take the many form. So 21 goes with 1
    // and 22 with 2, but 111 goes with 5, because its last two digits are 11.
    for (const Plural &p :
        std::vector<Plural> { { 1, "канал выбран", "канал" }, { 2, "канала выбрано", "канала" },
            { 5, "каналов выбрано", "каналов" }, { 11, "каналов выбрано", "каналов" },
            { 12, "каналов выбрано", "каналов" }, { 14, "каналов выбрано", "каналов" }, { 21, "канал выбран", "канал" },
            { 22, "канала выбрано", "канала" }, { 111, "каналов выбрано", "каналов" } }) {
        // Both functions must choose the same form for a number; in the first one the participle
        // changes along with the noun.
        EXPECT_EQ(integration_view::channelsChosenWord(p.count), p.chosen) << p.count;
        EXPECT_EQ(integration_view::channelNoun(p.count), p.noun) << p.count;
    }
}

} // namespace integration_screens_test
