// Bot content painted in the real message list: poll cards voted with one
// tap, hostile metadata drawn safely, the rich view's clip.

#include "../../../messages/messages_store_fixture.h"

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "core/time/clock.h"
#include "data/realtime/integration_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/integration_poll_repository_impl.h"
#include "domain/repositories/integration_interactive_repository.h"
#include "domain/use_cases/integrations/interactive_use_cases.h"
#include "domain/use_cases/integrations/poll_use_cases.h"
#include "presentation/providers/integration_polls_provider.h"
#include "presentation/providers/interactive_provider.h"
#include "presentation/widgets/bot_content/ephemeral_command_listener.h"
#include "presentation/widgets/integration/bot_content_view.h"
#include "presentation/widgets/integration/interactive_modal_dialog.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/theme_controller.h"

#include "fake_web_socket_client.h"
#include "screenshot.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

#include <deque>

namespace {

// Follows bot content from its JSON metadata to the painted row, through a click or key to the
// request, and on to what the row shows after the answer. The list tests run real providers and a
// real message list over a fake socket and a scripted click repository; show() has to lay the page
// out before any row can be measured or clicked. Answers come after a delay in virtual time, so a
// test can look at the pending state before it advances the clock. Other tests build a content
// view directly or call the label functions without a list.
Message botMessage(const QString &id, int index, const QString &metadata, const QString &text = QStringLiteral("bot"))
{
    return storeMessage(id, index, QStringLiteral("u-bot"), [&](Message::Fields &f) {
        f.authorType = QStringLiteral("bot");
        f.spaceId = QStringLiteral("s-1");
        f.botMetadataJson = metadata;
        f.text = text;
    });
}

// A poll "p1" with the options "a" and "b" and no vote of the user's own. The total is the sum of
// both counts, so pollMetadata(2, 1) states 3 votes.
QString pollMetadata(qint64 first, qint64 second, bool closed = false)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject { { "poll",
                          QJsonObject { { "id", "p1" }, { "question", "Обед?" },
                              { "options",
                                  QJsonArray { QJsonObject { { "id", "a" }, { "text", "Да" }, { "vote_count", first } },
                                      QJsonObject { { "id", "b" }, { "text", "Нет" }, { "vote_count", second } } } },
                              { "total_votes", first + second }, { "is_closed", closed } } } })
            .toJson(QJsonDocument::Compact));
}

// Clicks answered after 200 ms of virtual time with the next scripted reply.
class FakeInteractiveRepository : public IntegrationInteractiveRepository
{
public:
    QCoro::Task<ButtonClickResponse> clickButton(ButtonClickRequest request) override
    {
        // Recorded before the wait, so a test sees the request while its answer is still on the
        // way.
        clicks.push_back(request);
        // The answer is copied out before it leaves the queue, and it is chosen at the click. A
        // test must therefore queue it before pressing; with an empty queue the click gets a
        // default response.
        const ButtonClickResponse answer = replies.empty() ? ButtonClickResponse {} : replies.front();
        if (!replies.empty())
            replies.pop_front();
        co_await delay(200);
        co_return answer;
    }
    // Answers at once and keeps no record, as no test here looks at a submitted form.
    QCoro::Task<ButtonClickResponse> submitModal(ModalSubmitRequest) override { co_return ButtonClickResponse {}; }

    std::vector<ButtonClickRequest> clicks;
    std::deque<ButtonClickResponse> replies;
};

// Wires the providers to the fakes in SetUp() and leaves the list to show(). Until then a test may
// still change inputs, for example to set a link handler.
class MessageBotViewsTest : public MessagesStoreTest
{
protected:
    void SetUp() override
    {
        MessagesStoreTest::SetUp();
        // Marks the fake socket as connected by hand, since no test goes through a connection
        // first.
        socket.connected = true;
        // The polls provider below is built on this router, and pushed "message.poll.updated"
        // frames reach it this way.
        addIntegrationEventRows(router);
        router.attach(&socket);
        polls = std::make_unique<IntegrationPollsProvider>(bus, std::make_shared<UnvotePollUseCase>(repository),
            std::make_shared<VotePollUseCase>(repository), router);
        // Clicks and form submissions share one fake repository, so the replies queued by a test
        // reach this provider.
        interactive = std::make_unique<InteractiveProvider>(Clock::instance(),
            std::make_shared<ClickInteractiveElementUseCase>(clicks), bus,
            std::make_shared<SubmitInteractiveModalUseCase>(clicks));
        // These are plain pointers: the fixture keeps ownership, and the providers have to outlive
        // the list that uses them.
        inputs.botViews = BotViewServices { interactive.get(), polls.get(), nullptr };
    }

    // Deletes the list while the store, the providers and the host still exist. Its parent forgets
    // it on deletion, so the host does not delete it again. In a test that never called show() the
    // pointer is null, which delete accepts.
    void TearDown() override { delete list; }

    // The page runs from the newest message to the oldest, so row 0 is the newest one.
    void show(const QList<Message> &page, int width = 640, int height = 600)
    {
        open(page, storeConversation(QStringLiteral("c-1"), QStringLiteral("s-1")));
        list = new MessagesList(store.get(), inputs, &host);
        list->resize(width, height);
        host.resize(width, height);
        // Showing and processing events lays the rows out, settling the clock runs what that put
        // on it, and the second round of events handles the outcome. Row rectangles are read only
        // after this.
        host.show();
        QCoreApplication::processEvents();
        clock.settle();
        QCoreApplication::processEvents();
    }

    // The centre of option `index` of the poll card in `row`, on the viewport.
    QPoint optionPoint(int row, int index) const
    {
        // Both lookups are dereferenced unchecked, so the row must be laid out. Option 1 is aimed
        // at 12 + 20 + 8 + 79 + 30 = 149 px below the top of the bot content, option 0 at 70 px.
        const QRectF rect = *list->rowRect(row);
        const MessageRowGeometry geometry = *list->rowGeometry(row);
        const QPointF origin = rect.topLeft() + geometry.botOrigin;
        // Rows of the card: 12 px padding, the question line, 8 px, then 71 px rows 8 px apart.
        return (origin + QPointF(40, 12 + 20 + 8 + index * (71 + 8) + 30)).toPoint();
    }

    // Counts from the start of the test, because the recorded requests are not cleared in between.
    int sent(const QString &type) const
    {
        int count = 0;
        for (const auto &request : socket.requests)
            count += request.type == type ? 1 : 0;
        return count;
    }

    FakeWebSocketClient socket;
    ServerEventRouter router;
    // Takes the address of the socket, so the socket must be declared above it. The use cases of
    // the polls provider share this one repository.
    std::shared_ptr<IntegrationPollRepositoryImpl> repository
        = std::make_shared<IntegrationPollRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<IntegrationPollsProvider> polls;
    std::shared_ptr<FakeInteractiveRepository> clicks = std::make_shared<FakeInteractiveRepository>();
    std::unique_ptr<InteractiveProvider> interactive;
    // Declared after the providers and thus destroyed before them; the list is its child.
    QWidget host;
    MessagesList::Inputs inputs;
    // Null until show(). TearDown() deletes it ahead of the fixture's other members.
    MessagesList *list = nullptr;
};

TEST_F(MessageBotViewsTest, APollCardVotesInOneTapAndIgnoresTapsWhilePending)
{
    // Two votes for "a" and one for "b", so the total starts at 3.
    show({ botMessage("m-2", 2, pollMetadata(2, 1)) });
    ASSERT_TRUE(polls->getPoll("p1")) << "the card registers its poll";
    ASSERT_TRUE(list->botView(0));
    EXPECT_GT(list->rowGeometry(0)->pollView.height(), 150);

    // Scripted before the click, and delivered 300 ms of virtual time after the request.
    socket.reply("message.poll.vote",
        FakeWebSocketClient::frame("message.poll.vote.response",
            { { "poll",
                QJsonObject { { "results", QJsonArray { QJsonObject { { "option_id", "b" }, { "count", 2 } } } },
                    { "total_votes", 4 }, { "my_vote", "b" } } } },
            300));
    // Votes for "b". No time passes before the checks below, so they see the card as it is before
    // the answer.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, optionPoint(0, 1));
    EXPECT_TRUE(polls->isPending("p1"));
    EXPECT_EQ(polls->getPoll("p1")->myVote, QStringLiteral("b")) << "the vote shows at once";
    // Taps the other option while the first vote is under way. The count of requests further down
    // shows that it was dropped.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, optionPoint(0, 0));
    EXPECT_TRUE(list->botViews()->isTicking()) << "the pending spinner turns";
    // Exactly the delay of the scripted answer, so the vote is settled afterwards.
    clock.advance(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent("message.poll.vote"), 1) << "a tap while pending sends nothing";
    EXPECT_FALSE(polls->isPending("p1"));
    // The server's total matches what the card could work out itself: 2 + 1 and the new vote make
    // 4.
    EXPECT_EQ(polls->getPoll("p1")->totalVotes, 4);
    EXPECT_FALSE(list->botViews()->isTicking());

    // Another member's vote: the bars move to the new shares, and the ticker
    // rests once they stand.
    socket.pushFrame({ { "type", "message.poll.updated" },
        { "payload",
            QJsonObject { { "poll_id", "p1" }, { "total_votes", 5 },
                { "results", QJsonArray { QJsonObject { { "option_id", "a" }, { "count", 3 } } } } } } });
    QCoreApplication::processEvents();
    // The frame names only option "a", which is enough to set the bars moving.
    EXPECT_TRUE(list->botViews()->isTicking());
    // One tick more than the bars need, because the ticker can stop only on a tick that finds them
    // at rest.
    clock.advance(BotContentView::kPollBarMs + MessageBotViews::kTickMs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(list->botViews()->isTicking());
}

TEST_F(MessageBotViewsTest, AButtonShowsItsWholeTextOnlyAfterThePointerRests600Ms)
{
    // The tags are part of the label. The tooltip must show them literally, so the whole string is
    // compared below.
    const QString label = QStringLiteral("Выкатить <b>релиз</b> 1.4.0 на все окружения сразу, без подтверждения");
    const QString blocks = QStringLiteral(R"({"version":1,"blocks":[{"type":"actions","elements":[)"
                                          R"({"type":"button","action_id":"go","signed_token":"s1","text":"%1"}]}]})")
                               .arg(label);
    show({ botMessage("m-2", 2, blocks) });
    const QPointF origin = list->rowRect(0)->topLeft() + list->rowGeometry(0)->botOrigin;
    // Lands inside the first control of the actions row; other tests here use the same offset.
    const QPoint button = (origin + QPointF(20, 8 + 16)).toPoint();
    // The lower right corner of the viewport, away from any control.
    const QPoint away(list->viewport()->width() - 4, list->viewport()->height() - 4);
    MessageBotViews *views = list->botViews();

    QTest::mouseMove(list->viewport(), button);
    // Half of the 600 ms, so the wait has begun but the tooltip is not due.
    clock.advance(300);
    QTest::mouseMove(list->viewport(), away);
    // A full waiting time after the pointer left. A wait that had not been cancelled would show
    // the tooltip now.
    clock.advance(MessageBotViews::kTooltipMs);
    EXPECT_TRUE(views->tooltipText().isEmpty()) << "a pointer that moved on shows nothing";

    QTest::mouseMove(list->viewport(), button);
    // The wait starts anew with this visit and the earlier 300 ms do not count: nothing shows one
    // millisecond short, and the next millisecond brings the text.
    clock.advance(MessageBotViews::kTooltipMs - 1);
    EXPECT_TRUE(views->tooltipText().isEmpty());
    clock.advance(1);
    EXPECT_EQ(views->tooltipText(), label) << "the whole text, as typed";
    QTest::mouseMove(list->viewport(), away);
    EXPECT_TRUE(views->tooltipText().isEmpty());
    EXPECT_FALSE(views->isTicking());
}

TEST_F(MessageBotViewsTest, ARefusedVoteRestoresTheCardAndSaysSo)
{
    // Turns the failure reported on the bus into the snack bar checked at the end, so it must be
    // there before the vote fails. The host owns it.
    new EphemeralCommandListener(&host, bus);
    show({ botMessage("m-2", 2, pollMetadata(2, 1)) });
    // A copy, since the provider's poll changes with the vote.
    const Poll before = *polls->getPoll("p1");
    // The answer carries an error in place of a poll, which makes it a refusal.
    socket.reply("message.poll.vote",
        FakeWebSocketClient::frame("message.poll.vote.response", { { "error", "poll is closed" } }, 300));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, optionPoint(0, 1));
    EXPECT_EQ(polls->getPoll("p1")->myVote, QStringLiteral("b")) << "the vote shows at once";
    // The user's own vote is counted ahead of the answer: 3 + 1 = 4.
    EXPECT_EQ(polls->getPoll("p1")->totalVotes, 4);
    clock.advance(300);
    QCoreApplication::processEvents();
    // Compares the whole poll, so the user's choice has to be taken back along with the counts.
    EXPECT_EQ(polls->getPoll("p1"), before) << "the counts are back as they were";
    EXPECT_FALSE(polls->isPending("p1"));
    EXPECT_EQ(sent("message.poll.vote"), 1);
    SnackBar *notice = SnackBarHost::of(&host)->current();
    ASSERT_TRUE(notice);
    // A heading of the app's own, then the server's reason on the next line.
    EXPECT_EQ(notice->text(), QStringLiteral("Опрос не обновлён\npoll is closed"));
}

TEST_F(MessageBotViewsTest, AConfirmedButtonPostsOnceAndItsReplyAndFormFollow)
{
    // Three buttons: the first asks before it posts, the second gets a form as its answer, and the
    // third is meant for the user u-x, who is not the one looking.
    const QString blocks = QStringLiteral(
        R"({"version":1,"blocks":[{"type":"actions","elements":[)"
        R"({"type":"button","action_id":"go","signed_token":"s1","text":"Выкатить","style":"danger",)"
        R"("confirm":{"title":"<b>Точно?</b>","text":"Пути назад нет","confirm_label":"Да"}},)"
        R"({"type":"button","action_id":"form","signed_token":"s2","text":"Параметры"},)"
        R"({"type":"button","action_id":"secret","signed_token":"s3","text":"Не для вас","visibility_user_ids":["u-x"]}]}]})");
    show({ botMessage("m-2", 2, blocks) });
    // Kept as a copy, to compare the height once the reply is shown.
    const MessageRowGeometry before = *list->rowGeometry(0);
    ASSERT_GT(before.interactiveView.height(), 30);
    const QPointF origin = list->rowRect(0)->topLeft() + before.botOrigin;
    const QPoint first = (origin + QPointF(20, 8 + 16)).toPoint();

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    QCoreApplication::processEvents();
    // The dialog belongs to the window and not to the list, hence the search from there by its
    // object name.
    AppDialog *confirm = host.window()->findChild<AppDialog *>(QStringLiteral("botConfirmDialog"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->titleLabel()->textFormat(), Qt::PlainText) << "a bot's title is never markup";
    EXPECT_EQ(confirm->buttons().last()->text(), QStringLiteral("Да"));
    EXPECT_TRUE(clicks->clicks.empty()) << "nothing is posted before the confirmation";

    ButtonClickResponse answer;
    answer.ok = true;
    answer.ephemeralText = QStringLiteral("Выкатка запущена");
    // Has to be queued before the confirming click, because the fake picks its answer when the
    // click is posted.
    clicks->replies.push_back(answer);
    confirm->buttons().last()->click();
    // Lets the confirmed click be posted without passing the 200 ms to its answer, so the button
    // is seen pending.
    clock.settle();
    EXPECT_TRUE(list->botViews()->isTicking()) << "the pending button's spinner turns";
    // 250 ms go past the fake's delay of 200 ms, so the answer has arrived.
    clock.advance(250);
    QCoreApplication::processEvents();
    ASSERT_EQ(clicks->clicks.size(), 1u);
    EXPECT_EQ(clicks->clicks.front().actionId, QStringLiteral("go"));
    EXPECT_EQ(clicks->clicks.front().signedToken, QStringLiteral("s1"));
    EXPECT_GT(list->rowGeometry(0)->interactiveView.height(), before.interactiveView.height())
        << "the only-you-see reply takes room under the buttons";

    // A reply that asks for a form opens it over the window.
    ButtonClickResponse form;
    form.ok = true;
    form.openModal = ModalOpenPayload { QStringLiteral("tok"),
        ModalSchema::tryParse(QJsonObject { { "title", "Параметры" },
            { "fields",
                QJsonArray { QJsonObject {
                    { "id", "v" }, { "type", "text" }, { "label", "Версия" }, { "required", true } } } } }) };
    clicks->replies.push_back(form);
    // Measured again, because the reply made the row taller and the old origin may no longer be
    // right.
    const QPointF formOrigin = list->rowRect(0)->topLeft() + list->rowGeometry(0)->botOrigin;
    // A button's width depends on its text and font, so the place of the second one is found by
    // hit tests along the row.
    std::optional<QPointF> second;
    bool hidden = false;
    for (qreal x = 0; x < 600; x += 4) {
        // Elements are numbered as in the metadata: 1 is the form button and 2 the one for another
        // user. The walk of 4 px steps must meet the first and never the second.
        const BotViewHit hit = list->botView(0)->hitTest(QPointF(x, 8 + 16), {});
        if (hit.kind == BotViewHit::Kind::button && hit.element == 1 && !second)
            second = QPointF(x, 8 + 16);
        hidden = hidden || (hit.kind == BotViewHit::Kind::button && hit.element == 2);
    }
    EXPECT_FALSE(hidden) << "a control meant for another user is not drawn";
    ASSERT_TRUE(second);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, (formOrigin + *second).toPoint());
    clock.advance(250);
    const bool opened = host.window()->findChild<InteractiveModalDialog *>() != nullptr;
    ASSERT_TRUE(opened);
    EXPECT_EQ(clicks->clicks.back().actionId, QStringLiteral("form"));
    EXPECT_EQ(clicks->clicks.size(), 2u);
    // Closes the form before TearDown() deletes the list underneath it.
    host.window()->findChild<InteractiveModalDialog *>()->popup()->done(ModalPopup::Rejected);
}

TEST_F(MessageBotViewsTest, ARowBackInViewDoesNotPutItsOlderPollOverAnUpdate)
{
    // The poll is in the newest message, row 0, followed by 39 plain ones that make room to scroll
    // it away.
    QList<Message> page { botMessage("m-40", 40, pollMetadata(1, 0)) };
    for (int i = 39; i >= 1; --i)
        page << storeMessage(QStringLiteral("m-%1").arg(i), i);
    // Only 300 px high, so a jump to row 30 takes the poll out of view.
    show(page, 640, 300);
    ASSERT_EQ(polls->getPoll("p1")->totalVotes, 1);
    socket.pushFrame({ { "type", "message.poll.updated" },
        { "payload",
            QJsonObject { { "poll_id", "p1" }, { "total_votes", 5 },
                { "results", QJsonArray { QJsonObject { { "option_id", "a" }, { "count", 5 } } } } } } });
    // The pushed frame takes effect at once, without advancing the clock.
    ASSERT_EQ(polls->getPoll("p1")->totalVotes, 5);

    // Away and back, at another width: the row is laid out anew but its
    // message has not changed.
    list->jumpToIndex(30, 0.5);
    list->resize(600, 300);
    list->jumpToIndex(0, 0);
    QCoreApplication::processEvents();
    clock.settle();
    // The message itself still states one vote. Registering it again on layout would take the
    // total from 5 back to 1.
    EXPECT_EQ(polls->getPoll("p1")->totalVotes, 5);
}

TEST_F(MessageBotViewsTest, HostileMetadataDrawsAsTextOrNothingWithinItsLimits)
{
    // Builds 10,001 dividers. Each one from the loop ends in a comma, so the last is added without
    // it to keep the JSON valid.
    QString many = QStringLiteral(R"({"blocks":[)");
    for (int i = 0; i < 10000; ++i)
        many += QStringLiteral(R"({"type":"divider"},)");
    many += QStringLiteral(R"({"type":"divider"}]})");
    // One attachment with a text of 1,048,576 characters.
    const QString huge = QStringLiteral(R"({"attachments":[{"text":")") + QString(1024 * 1024, QLatin1Char('x'))
        + QStringLiteral(R"("}]})");
    // Broken or foreign JSON, unknown block types, markup in several fields, image addresses that
    // are not web links, and wrong value types, then the two oversized inputs. Each of them has to
    // yield a row that can be laid out and painted.
    const QStringList cases {
        QStringLiteral("not json"),
        QStringLiteral("[1,2,3]"),
        QStringLiteral(R"({"blocks":[{"type":"rocket"}],"attachments":7})"),
        QStringLiteral(
            R"({"attachments":[{"title":"<b>bold</b>","text":"&amp;lt;script&amp;gt;alert(1)&amp;lt;/script&amp;gt;",)"
            R"("fields":[{"title":"<i>x</i>","value":"<img src=file:///etc/passwd>"}]}]})"),
        QStringLiteral(
            R"({"blocks":[{"type":"image","image_url":"file:///etc/passwd"},)"
            R"({"type":"context","elements":[{"type":"image","image_url":"data:image/png;base64,AAAA"}]}]})"),
        QStringLiteral(R"({"version":1,"blocks":[{"type":"actions","elements":[{"type":"button","action_id":"a",)"
                       R"("signed_token":"t","text":"<b>Нажми</b>","confirm":{"title":"<h1>T</h1>","text":"x"}}]}]})"),
        QStringLiteral(R"({"version":1,"kind":"agent_run","agent_run":{"sequence":"x","is_terminal":"yes"}})"),
        many,
        huge,
    };
    QList<Message> page;
    // Prepending puts the last case first: row 0 holds the huge text, row 1 the long list, and row
    // 8 the text that is not JSON.
    for (int i = 0; i < cases.size(); ++i)
        page.prepend(botMessage(QStringLiteral("m-%1").arg(i + 1), i + 1, cases.at(i)));
    // 4000 px high so that all rows are laid out together, since the loop below needs the geometry
    // of each.
    show(page, 640, 4000);
    // Grabbing the viewport runs the paint code for every row on screen, which laying out alone
    // would not do.
    const QImage frame = list->viewport()->grab().toImage();
    EXPECT_FALSE(frame.isNull());
    for (int row = 0; row < cases.size(); ++row) {
        const std::optional<MessageRowGeometry> geometry = list->rowGeometry(row);
        ASSERT_TRUE(geometry) << row;
        // The 40 px leave room for what stands outside the clipped part.
        EXPECT_LE(geometry->botMetadataView.height(), BotContentView::kRichClip + 40) << "clipped: " << row;
    }
    // The huge text is not read at all, and the row says so; the long list stops at its limit.
    EXPECT_GT(list->rowGeometry(0)->botMetadataView.height(), 0);
    EXPECT_LT(list->rowGeometry(0)->botMetadataView.height(), 40);
    // Messages have the same order as rows, so index 1 is the long list of dividers.
    const std::optional<RichBotContent> &capped = list->model()->botContent(store->messages().at(1)).rich;
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->parts.size(), RichBotContent::kMaxParts);
}

TEST_F(MessageBotViewsTest, ScreenshotsOfEveryKindLightAndDark)
{
    // Wraps a status, its text and the terminal flag in the metadata of an agent run.
    auto run = [](const char *status, const char *text, bool terminal) {
        return QString::fromUtf8(QJsonDocument(QJsonObject { { "version", 1 }, { "kind", "agent_run" },
                                                   { "agent_run",
                                                       QJsonObject { { "status", status }, { "status_text", text },
                                                           { "sequence", 1 }, { "is_terminal", terminal } } } })
                                     .toJson(QJsonDocument::Compact));
    };
    const QString buttons = QStringLiteral(
        R"({"version":1,"blocks":[{"type":"actions","elements":[)"
        R"({"type":"button","action_id":"a","signed_token":"t","text":"Одобрить","style":"primary"},)"
        R"({"type":"button","action_id":"b","signed_token":"t","text":"Откатить","style":"danger"},)"
        R"({"type":"button","action_id":"c","signed_token":"t","text":"Параметры…"},)"
        R"({"type":"select","action_id":"d","signed_token":"t","options":[{"value":"p","label":"Production"}]}]}]})");
    // The second attachment repeats its line to make the content tall, so the picture also covers
    // long rich content.
    const QString rich = QStringLiteral(
        R"({"attachments":[{"color":"good","author_name":"CI","title":"Сборка #1842","title_link":"https://ci.example.org",)"
        R"("text":"*Все тесты прошли*

`main` готова.","fields":[{"title":"Ветка","value":"main","short":true},)"
        R"({"title":"Время","value":"12 мин","short":true}],"footer":"release_bot","ts":0},)"
        R"({"color":"#E01E5A","title":"Вторая","text":"line

line

line

line

line

line

line

line"}],)"
        R"("files":[{"url":"https://ci.example.org/log.txt","name":"log.txt","size":1536}]})");
    QList<Message> page { botMessage("m-6", 6, rich, "Отчёт"), botMessage("m-5", 5, buttons, "Решение"),
        botMessage("m-4", 4, run("using_tool", "Запускаю тесты", false), "Агент"),
        botMessage("m-3", 3, run("failed", "Сборка упала", true), "Агент"),
        botMessage("m-2", 2, pollMetadata(3, 1, true), "Опрос") };
    // Tall enough to have all five kinds in one picture.
    show(page, 760, 1500);
    // "Одобрить" waits for its answer: a progress circle stands before its label.
    int buttonsRow = -1;
    // Finds the row by message id, so the click does not depend on the order of the page above.
    for (int i = 0; i < list->model()->messageCount(); ++i) {
        if (list->model()->messages().at(i).id() == QStringLiteral("m-5"))
            buttonsRow = i;
    }
    ASSERT_GE(buttonsRow, 0);
    const QPointF origin = list->rowRect(buttonsRow)->topLeft() + list->rowGeometry(buttonsRow)->botOrigin;
    // The poll bars have grown.
    clock.advance(BotContentView::kPollBarMs);
    QCoreApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, (origin + QPointF(20, 8 + 16)).toPoint());
    // The answer needs 200 ms of virtual time and the clock stands still during the loop below, so
    // both pictures show the button pending.
    ASSERT_TRUE(interactive->isActionPending("m-5", "a"));
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        QCoreApplication::processEvents();
        saveScreenshot(list, brightness == Brightness::light ? "bot_content_light" : "bot_content_dark");
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
    EXPECT_TRUE(list->botViews()->isTicking()) << "the running agent pill animates";
    // Lets the answer come in, so that no click is under way when the test ends.
    clock.advance(200);
    QCoreApplication::processEvents();
    EXPECT_FALSE(interactive->isActionPending("m-5", "a"));
}

TEST_F(MessageBotViewsTest, ScreenshotsOfPollCardsVotedPendingClosedAndAReplyLightAndDark)
{
    const auto poll = [](const char *id, qint64 first, qint64 second, bool closed, const char *mine) {
        QJsonObject body { { "id", id }, { "question", "Где обедаем?" },
            { "options",
                QJsonArray { QJsonObject { { "id", "a" }, { "text", "Столовая" }, { "vote_count", first } },
                    QJsonObject { { "id", "b" }, { "text", "Кафе" }, { "vote_count", second } } } },
            { "total_votes", first + second }, { "is_closed", closed } };
        // The key is left out altogether for a poll the user has not voted in.
        if (mine)
            body.insert("my_vote", mine);
        return QString::fromUtf8(QJsonDocument(QJsonObject { { "poll", body } }).toJson(QJsonDocument::Compact));
    };
    const QString button
        = QStringLiteral(R"({"version":1,"blocks":[{"type":"actions","elements":[)"
                         R"({"type":"button","action_id":"check","signed_token":"t","text":"Проверить"}]}]})");
    show({ botMessage("m-4", 4, poll("p-closed", 3, 1, true, nullptr), "Закрыт"),
             botMessage("m-3", 3, poll("p-voted", 2, 1, false, "a"), "Ваш голос учтён"),
             botMessage("m-2", 2, poll("p-pending", 1, 1, false, nullptr), "Голос в пути"),
             botMessage("m-1", 1, button, "Проверка") },
        760, 1500);
    // Gives -1 for an unknown id, which the assertions below catch before the row is used for
    // geometry.
    const auto rowOf = [&](const char *id) {
        for (int i = 0; i < list->model()->messageCount(); ++i) {
            if (list->model()->messages().at(i).id() == QLatin1String(id))
                return i;
        }
        return -1;
    };
    ASSERT_GE(rowOf("m-1"), 0);
    ASSERT_GE(rowOf("m-2"), 0);
    // Lets the bars reach their full length first, so that they are not caught halfway in the
    // pictures.
    clock.advance(BotContentView::kPollBarMs);
    QCoreApplication::processEvents();

    // The button's only-you-see reply, then a vote the server has not answered yet.
    ButtonClickResponse answer;
    answer.ok = true;
    answer.ephemeralText = QStringLiteral("Всё в порядке: 12 из 12 проверок прошли");
    clicks->replies.push_back(answer);
    const int buttonRow = rowOf("m-1");
    const QPointF origin = list->rowRect(buttonRow)->topLeft() + list->rowGeometry(buttonRow)->botOrigin;
    // The reply to this click adds lines to its row, so positions measured earlier may be out of
    // date afterwards.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, (origin + QPointF(20, 8 + 16)).toPoint());
    clock.advance(250);
    QCoreApplication::processEvents();
    // Ten seconds of delay keep this vote pending while the clock moves on for the bars.
    socket.reply("message.poll.vote",
        FakeWebSocketClient::frame("message.poll.vote.response",
            { { "poll", QJsonObject { { "total_votes", 3 }, { "my_vote", "b" } } } }, 10'000));
    // optionPoint() reads the layout anew, after the reply above has changed a row's height.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, optionPoint(rowOf("m-2"), 1));
    clock.advance(BotContentView::kPollBarMs);
    QCoreApplication::processEvents();
    ASSERT_TRUE(polls->isPending("p-pending"));
    // A vote in one poll must leave the user's vote in another as it was.
    ASSERT_EQ(polls->getPoll("p-voted")->myVote, QStringLiteral("a"));
    ASSERT_TRUE(polls->getPoll("p-closed")->closed);
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        QCoreApplication::processEvents();
        saveScreenshot(list, brightness == Brightness::light ? "bot_polls_light" : "bot_polls_dark");
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
    // The whole delay passes here, so the late answer is surely in and the vote no longer pending.
    clock.advance(10'000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(polls->isPending("p-pending"));
}

TEST(BotContentViewTest, PluralsSharesAndRunVisuals)
{
    // The last digit picks the form here too, with 11 to 14 as the exception: 21 reads like 1,
    // while 11 and 112 take "голосов".
    const std::vector<std::pair<qint64, QString>> votes { { 1, "1 голос" }, { 21, "21 голос" }, { 2, "2 голоса" },
        { 22, "22 голоса" }, { 5, "5 голосов" }, { 11, "11 голосов" }, { 12, "12 голосов" }, { 112, "112 голосов" },
        { 0, "0 голосов" } };
    for (const auto &[count, text] : votes)
        EXPECT_EQ(bot_view::votesLabel(count), text);
    // Rounds to the nearest whole: 33.3 becomes 33 and 66.7 becomes 67.
    EXPECT_EQ(bot_view::percentOf(1, 3), 33);
    EXPECT_EQ(bot_view::percentOf(2, 3), 67);
    // A total of zero or less gives 0 and never reaches a division.
    EXPECT_EQ(bot_view::percentOf(3, 0), 0);
    EXPECT_EQ(bot_view::percentOf(3, -2), 0);
    // Counts can disagree with the total. Five votes of two are capped at a full share, so a bar
    // cannot grow past its track.
    EXPECT_EQ(bot_view::shareOf(5, 2), 1.0);

    // The fields go in by position: status, text, sequence, terminal flag, error.
    auto run = [](std::optional<QString> status, bool terminal, QString error = {}, QString text = {}) {
        return AgentRunMetadata({ std::move(status), std::move(text), 1, terminal, std::move(error) });
    };
    // An error outranks the status: the same "using_tool" without one has the primary tone.
    EXPECT_EQ(bot_view::runVisual(run("using_tool", false, "E1")).tone, bot_view::RunTone::error);
    EXPECT_EQ(bot_view::runVisual(run("using_tool", false)).tone, bot_view::RunTone::primary);
    EXPECT_EQ(bot_view::runVisual(run("waiting_user", false)).tone, bot_view::RunTone::amber);
    EXPECT_EQ(bot_view::runVisual(run("expired", true)).icon, QStringLiteral("timer_off"));
    EXPECT_EQ(bot_view::runVisual(run("cancelled", true)).icon, QStringLiteral("block"));
    // A finished run whose status still says "running" gets the clock.
    EXPECT_EQ(bot_view::runVisual(run("running", true)).icon, QStringLiteral("clock"));
    // Either sign of the end is enough, the terminal flag or a status such as "completed". A run
    // with neither counts as active, even when its status is missing.
    EXPECT_FALSE(bot_view::isRunActive(run("running", true)));
    EXPECT_FALSE(bot_view::isRunActive(run("completed", false)));
    EXPECT_TRUE(bot_view::isRunActive(run(std::nullopt, false)));
    // With an unknown status and no text of its own, the run gets a general label.
    EXPECT_EQ(bot_view::runLabel(run("x", false)), QStringLiteral("Агент обновляет статус"));
    EXPECT_DOUBLE_EQ(bot_view::dotOpacity(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(bot_view::dotOpacity(0, 2), 0.28);
}

TEST(BotContentViewTest, RichViewClipsAtFourHundredAndOffersTheLinkOnlyForSeveralParts)
{
    const MessageRowStyle style = MessageRowStyle::from(ThemeController::instance().current(), 14);
    // Sixty paragraphs, far taller than the clip at this font size.
    const QString tall = QStringLiteral("line\n\n").repeated(60);
    // Builds the view without a list, 600 px wide and in its default state, which is collapsed.
    auto viewFor = [&](const QString &metadata) {
        const Message message = botMessage("m-1", 1, metadata);
        return std::make_unique<BotContentView>(
            message, message_rows::botContentFor(message), 600, style, BotViewState {});
    };
    const QString one = QString::fromUtf8(
        QJsonDocument(QJsonObject { { "attachments", QJsonArray { QJsonObject { { "text", tall } } } } })
            .toJson(QJsonDocument::Compact));
    const QString two = QString::fromUtf8(QJsonDocument(
        QJsonObject {
            { "attachments", QJsonArray { QJsonObject { { "text", "a" } }, QJsonObject { { "text", "b" } } } } })
                                              .toJson(QJsonDocument::Compact));
    const auto single = viewFor(one);
    // One part alone is cut at the clip with 8 px added, however long it is.
    EXPECT_DOUBLE_EQ(single->richHeight(), BotContentView::kRichClip + 8) << "clipped, and no link";
    const auto pair = viewFor(two);
    EXPECT_LT(pair->richHeight(), 200);
    bool link = false;
    // The link's height on the page depends on the font, so the view is probed every 2 px from top
    // to bottom.
    for (qreal y = 0; y < pair->richHeight(); y += 2)
        link = link || pair->hitTest(QPointF(10, y), {}).kind == BotViewHit::Kind::expand;
    EXPECT_TRUE(link) << "two short parts still offer \"Показать полностью\"";

    // The expanded state lifts the clip: the same single attachment must now be well over 100 px
    // taller than it.
    BotViewState expanded;
    expanded.expanded = true;
    const Message message = botMessage("m-1", 1, one);
    const BotContentView full(message, message_rows::botContentFor(message), 600, style, expanded);
    EXPECT_GT(full.richHeight(), BotContentView::kRichClip + 100);
}

TEST(BotContentViewTest, WhatDoesNotFitIsCountedAndSaidToBeLeftOut)
{
    const MessageRowStyle style = MessageRowStyle::from(ThemeController::instance().current(), 14);
    auto viewFor = [&](const QJsonObject &metadata) {
        const Message message
            = botMessage("m-1", 1, QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact)));
        return std::make_unique<BotContentView>(
            message, message_rows::botContentFor(message), 600, style, BotViewState {});
    };
    // Makes a poll with the given number of options, their indexes serving as ids.
    auto poll = [](int options) {
        QJsonArray list;
        for (int i = 0; i < options; ++i)
            list.append(QJsonObject { { "id", QString::number(i) }, { "text", QStringLiteral("Вариант %1").arg(i) } });
        return QJsonObject { { "poll", QJsonObject { { "id", "p1" }, { "question", "Q" }, { "options", list } } } };
    };
    // Makes the given number of action rows with the same number of buttons in each. The ids
    // combine both indexes, so no two buttons share one.
    auto buttons = [](int blocks, int perBlock) {
        QJsonArray list;
        for (int b = 0; b < blocks; ++b) {
            QJsonArray elements;
            for (int e = 0; e < perBlock; ++e)
                elements.append(
                    QJsonObject { { "type", "button" }, { "action_id", QStringLiteral("a%1-%2").arg(b).arg(e) },
                        { "signed_token", "t" }, { "text", "B" } });
            list.append(QJsonObject { { "type", "actions" }, { "elements", elements } });
        }
        return QJsonObject { { "version", 1 }, { "blocks", list } };
    };
    struct Case
    {
        const char *name;
        QJsonObject metadata;
        int hiddenOptions;
        // Rows beyond the block limit count by their buttons and not as rows, so each of the 60
        // rows left out adds 2.
        int hiddenElements;
    };
    const std::vector<Case> cases {
        { "a poll that fits", poll(BotContentView::kMaxOptions), 0, 0 },
        { "a poll of 1,000 options", poll(1000), 1000 - BotContentView::kMaxOptions, 0 },
        { "a row of 30 buttons", buttons(1, 30), 0, 30 - BotContentView::kMaxElements },
        { "60 rows of 2 buttons", buttons(60, 2), 0, (60 - BotContentView::kMaxBlocks) * 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = viewFor(c.metadata);
        EXPECT_EQ(view->hiddenOptions(), c.hiddenOptions);
        // Whatever is not drawn must still be counted, since the notice takes its number from
        // here.
        EXPECT_EQ(view->hiddenElements(), c.hiddenElements);
    }
    // The notice takes a line of its own under the rows it follows.
    EXPECT_GT(viewFor(poll(101))->pollHeight(), viewFor(poll(100))->pollHeight());
    EXPECT_GT(viewFor(buttons(1, 26))->interactiveHeight(), viewFor(buttons(1, 25))->interactiveHeight());

    // Noun and verb form change together. For 1 and 21 both are singular, 3 takes "варианта", and
    // 11 and 99900 take "вариантов", the last three all with a plural ending on the verb form.
    const std::vector<std::pair<int, QString>> notices { { 1, "Ещё 1 вариант не показан" },
        { 3, "Ещё 3 варианта не показаны" }, { 11, "Ещё 11 вариантов не показаны" },
        { 99900, "Ещё 99900 вариантов не показаны" }, { 21, "Ещё 21 вариант не показан" } };
    for (const auto &[count, text] : notices)
        EXPECT_EQ(bot_view::hiddenOptionsNotice(count), text);
    // Elements follow the same pattern: 1 is singular, 4 takes "элемента", and 9975 ends in 5 and
    // takes "элементов".
    EXPECT_EQ(bot_view::hiddenElementsNotice(1), QStringLiteral("Ещё 1 элемент не показан"));
    EXPECT_EQ(bot_view::hiddenElementsNotice(4), QStringLiteral("Ещё 4 элемента не показаны"));
    EXPECT_EQ(bot_view::hiddenElementsNotice(9975), QStringLiteral("Ещё 9975 элементов не показаны"));
}

TEST(BotContentViewTest, MetadataTooLargeToReadIsSaidToBeLeftOut)
{
    const MessageRowStyle style = MessageRowStyle::from(ThemeController::instance().current(), 14);
    // 10,000 buttons: far past what a message's metadata may hold.
    QJsonArray elements;
    for (int i = 0; i < 10000; ++i)
        elements.append(QJsonObject { { "type", "button" }, { "action_id", QStringLiteral("a%1").arg(i) },
            { "signed_token", "t" }, { "text", QStringLiteral("Кнопка %1").arg(i) } });
    const QJsonObject metadata { { "version", 1 },
        { "blocks", QJsonArray { QJsonObject { { "type", "actions" }, { "elements", elements } } } } };
    const Message message
        = botMessage("m-1", 1, QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact)));
    // Worked out once and given to both the view and showsBody(), so the two judge the same
    // content.
    const message_rows::BotContent content = message_rows::botContentFor(message);
    // The flag sets content that was too large to read apart from a message without bot content,
    // which would need no notice.
    EXPECT_TRUE(content.oversized);
    const BotContentView view(message, content, 600, style, BotViewState {});
    EXPECT_GT(view.richHeight(), 0) << "the row says that its content is not shown";
    EXPECT_TRUE(message_rows::showsBody(message, content)) << "the text still shows";
}

} // namespace

// An accepted click with no reply text and no form, for tests that care only about what was
// posted.
ButtonClickResponse okReply()
{
    ButtonClickResponse reply;
    reply.ok = true;
    return reply;
}

// Without a mouse: the arrows walk the rows, Tab the controls of a row,
// Enter and Space press them; assistive technology finds every row and
// control by name and can press them, and reads the agent's status.
TEST_F(MessageBotViewsTest, KeyboardAndAssistiveTechnologyReachEveryControl)
{
    // One button and one select, so that both kinds of control are reached by key and by role.
    const QString buttons
        = QStringLiteral(R"({"version":1,"blocks":[{"type":"actions","elements":[)"
                         R"({"type":"button","action_id":"go","signed_token":"s1","text":"Выкатить"},)"
                         R"({"type":"select","action_id":"env","signed_token":"s2","placeholder":"Окружение",)"
                         R"("options":[{"value":"p","label":"Production"}]}]}]})");
    const QString run = QStringLiteral(
        R"({"version":1,"kind":"agent_run","agent_run":{"status":"using_tool","status_text":"Читаю журнал","sequence":1,"is_terminal":false}})");
    // Newest first: the agent's run, then the buttons, then the poll.
    show({ botMessage("m-3", 3, run, QStringLiteral("Агент")), botMessage("m-2", 2, buttons),
        botMessage("m-1", 1, pollMetadata(2, 1)) });
    socket.reply("message.poll.vote",
        FakeWebSocketClient::frame("message.poll.vote.response",
            { { "poll",
                QJsonObject { { "results", QJsonArray { QJsonObject { { "option_id", "b" }, { "count", 2 } } } },
                    { "total_votes", 4 }, { "my_vote", "b" } } } },
            300));

    // Key focus goes to the active window, so the host is activated before the list asks for it.
    host.activateWindow();
    list->clearFocus(); // a shown window may have given it the focus already
    // The reason matters: focus arriving by Tab is what puts the newest visible row in focus here.
    list->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(list->hasFocus()) << "Tab reaches the list";
    EXPECT_EQ(list->focusedMessageId(), QStringLiteral("m-3")) << "the newest row on screen";
    // Up goes to older messages: from m-3 over m-2 to the poll in m-1.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->focusedMessageId(), QStringLiteral("m-1"));
    // The first Tab enters the row at control 0 and the second moves to control 1, which is option
    // "b".
    QTest::keyClick(list, Qt::Key_Tab);
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(list->focusedControl(), 1);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(polls->getPoll("p1")->myVote, QStringLiteral("b")) << "Space votes for the focused option";
    // Brings the answer in before the walk goes on, so the poll read out further down has the
    // server's numbers.
    clock.advance(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent("message.poll.vote"), 1);

    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->focusedMessageId(), QStringLiteral("m-2"));
    // The new row starts without a focused control, so a single Tab reaches its first button.
    QTest::keyClick(list, Qt::Key_Tab);
    // Queued before Enter is pressed, as the fake takes its answer at the click.
    clicks->replies.push_back(okReply());
    QTest::keyClick(list, Qt::Key_Return);
    clock.advance(250);
    QCoreApplication::processEvents();
    ASSERT_EQ(clicks->clicks.size(), 1u) << "Enter presses the focused button";
    EXPECT_EQ(clicks->clicks.front().actionId, QStringLiteral("go"));

    // What assistive technology reads: rows named by author and text, their
    // controls by role and name, the run's status by its label.
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->role(), QAccessible::List);
    // Children run from the oldest message to the newest, the reverse of the page above: the poll
    // is 0, the buttons 1, the run 2.
    ASSERT_EQ(access->childCount(), 3);
    QAccessibleInterface *buttonsRow = access->child(1);
    ASSERT_TRUE(buttonsRow);
    EXPECT_EQ(buttonsRow->role(), QAccessible::ListItem);
    // The name closes with the message text, which botMessage() sets to "bot" unless told
    // otherwise.
    EXPECT_TRUE(buttonsRow->text(QAccessible::Name).endsWith(QStringLiteral(": bot")));
    ASSERT_EQ(buttonsRow->childCount(), 2);
    EXPECT_EQ(buttonsRow->child(0)->role(), QAccessible::Button);
    EXPECT_EQ(buttonsRow->child(0)->text(QAccessible::Name), QStringLiteral("Выкатить"));
    EXPECT_EQ(buttonsRow->child(1)->role(), QAccessible::ComboBox);
    // A select with nothing chosen is announced by its placeholder.
    EXPECT_EQ(buttonsRow->child(1)->text(QAccessible::Name), QStringLiteral("Окружение"));
    QAccessibleInterface *pollRow = access->child(0);
    ASSERT_EQ(pollRow->childCount(), 2);
    EXPECT_EQ(pollRow->child(1)->role(), QAccessible::RadioButton);
    EXPECT_TRUE(pollRow->child(1)->state().checked);
    // Uses the counts from the server's answer: 2 of 4 votes for "b" make 50%.
    EXPECT_EQ(pollRow->child(1)->text(QAccessible::Name), QStringLiteral("Нет, 50%, 2 голоса"));
    QAccessibleInterface *runRow = access->child(2);
    ASSERT_EQ(runRow->childCount(), 1);
    EXPECT_EQ(runRow->child(0)->text(QAccessible::Name), QStringLiteral("Статус агента: Читаю журнал"));
    EXPECT_FALSE(runRow->child(0)->actionInterface()) << "the status is only read";

    // Comes from the same button that Enter pressed above, so the count of clicks goes from one to
    // two.
    QAccessibleActionInterface *press = buttonsRow->child(0)->actionInterface();
    ASSERT_TRUE(press);
    clicks->replies.push_back(okReply());
    press->doAction(QAccessibleActionInterface::pressAction());
    clock.advance(250);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks->clicks.size(), 2u) << "the press action clicks as the mouse would";
}

TEST_F(MessageBotViewsTest, LinksInAMessageTextAreWalkedByTabAndOpenedByEnterSpaceOrThePressAction)
{
    QStringList opened;
    // Set before show(), because the list receives its inputs when it is built.
    inputs.onOpenLink = [&opened](const QString &url) { opened << url; };
    // Holds a link with a text of its own and a bare address, the two ways a link gets into a
    // message.
    const Message withLinks = storeMessage(QStringLiteral("m-1"), 1, QStringLiteral("u-ann"), [](Message::Fields &f) {
        f.text = QStringLiteral("Смотри [план](https://example.com/plan) и https://example.com/b сегодня");
    });
    show({ withLinks });

    host.activateWindow();
    list->clearFocus();
    list->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_EQ(list->focusedMessageId(), QStringLiteral("m-1"));
    const std::optional<MessagesList::RowAccess> row = list->accessRow(QStringLiteral("m-1"));
    ASSERT_TRUE(row);
    ASSERT_EQ(row->controls.size(), 2);
    // A link's rectangle has to use the same coordinates as its row, otherwise focus ring and
    // screen reader would point elsewhere.
    for (const BotViewControl &link : row->controls)
        EXPECT_TRUE(row->rect.contains(link.hit.rect)) << link.name.toStdString() << " lies inside its row";
    EXPECT_LT(row->controls.at(0).hit.rect.left(), row->controls.at(1).hit.rect.left()) << "in reading order";

    struct Step
    {
        int key;
        int control; // focused after the key
        QStringList opened; // all opened so far
    };
    // The steps build on each other: each starts from the focus the last one left, and opened
    // keeps growing. A control of -1 means that the focus is on the row itself, where Backtab from
    // the first link leads.
    const std::vector<Step> steps {
        { Qt::Key_Tab, 0, {} },
        { Qt::Key_Return, 0, { "https://example.com/plan" } },
        { Qt::Key_Tab, 1, { "https://example.com/plan" } },
        { Qt::Key_Space, 1, { "https://example.com/plan", "https://example.com/b" } },
        { Qt::Key_Backtab, 0, { "https://example.com/plan", "https://example.com/b" } },
        { Qt::Key_Tab, 1, { "https://example.com/plan", "https://example.com/b" } },
        { Qt::Key_Backtab, 0, { "https://example.com/plan", "https://example.com/b" } },
        { Qt::Key_Backtab, -1, { "https://example.com/plan", "https://example.com/b" } },
        // Enter on the row itself opens nothing.
        { Qt::Key_Return, -1, { "https://example.com/plan", "https://example.com/b" } },
    };
    // The index goes into the trace, as several steps press the same key.
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        QTest::keyClick(list, Qt::Key(steps[i].key));
        EXPECT_EQ(list->focusedControl(), steps[i].control);
        EXPECT_EQ(opened, steps[i].opened);
    }

    // The focus ring on the second link, in both themes.
    QTest::keyClick(list, Qt::Key_Tab);
    QTest::keyClick(list, Qt::Key_Tab);
    // The steps ended on the row itself, so two Tabs lead to control 1, the second link.
    ASSERT_EQ(list->focusedControl(), 1);
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        QCoreApplication::processEvents();
        saveScreenshot(list, brightness == Brightness::light ? "message_link_focus_light" : "message_link_focus_dark");
    }
    ThemeController::instance().setBrightness(Brightness::light, false);

    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(access);
    ASSERT_EQ(access->childCount(), 1);
    QAccessibleInterface *rowAccess = access->child(0);
    ASSERT_EQ(rowAccess->childCount(), 2);
    EXPECT_EQ(rowAccess->child(0)->role(), QAccessible::Link);
    // A link with a text is announced by that text, a bare one by its address.
    EXPECT_EQ(rowAccess->child(0)->text(QAccessible::Name), QStringLiteral("план"));
    EXPECT_EQ(rowAccess->child(1)->text(QAccessible::Name), QStringLiteral("https://example.com/b"));
    QAccessibleActionInterface *press = rowAccess->child(0)->actionInterface();
    ASSERT_TRUE(press);
    EXPECT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    press->doAction(QAccessibleActionInterface::pressAction());
    // Two links were opened by key, and the press action adds the third entry, through the same
    // handler.
    EXPECT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.last(), QStringLiteral("https://example.com/plan"));
}
