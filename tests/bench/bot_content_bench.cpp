// Cost of bot content painted in the message list at 1280 x 800 offscreen:
// 1,000 bot messages of every kind (polls, buttons and drop-downs, agent
// runs, rich attachments and blocks): first paint, scroll frame times against
// 16 ms, metadata decodes per message version (one is the aim), frames with
// 30 running agent pills on screen, and 500 poll updates. Prints its numbers;
// it asserts nothing and is not part of the tests.

#include "bench_registry.h"
#include "bench_support.h"
#include "conversation_store_stack.h"
#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/realtime/integration_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/integration_poll_repository_impl.h"
#include "domain/use_cases/integrations/poll_use_cases.h"
#include "fake_session.h"
#include "fake_web_socket_client.h"
#include "presentation/providers/integration_polls_provider.h"
#include "presentation/widgets/messages/list/messages_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <vector>

namespace bot_content_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;

// The poll updates in run() count down from this number in steps of four, and only indexes
// divisible by 4 carry a poll, so it has to stay a multiple of 4.
constexpr int kBotMessages = 1000;

QString benchJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The remainder of the index by 4 picks the kind: 0 a poll, 1 buttons with a drop-down, 2 an agent
// run, 3 an attachment with a block. Neighbouring messages therefore differ in kind, and each kind
// gets 250 of the 1,000. `running` matters to agent runs alone.
QString benchMetadata(int index, bool running)
{
    switch (index % 4) {
    case 0:
        // The id must keep the form "p-<index>", since the update frames in run() name polls by
        // it. The total is the sum of both options: index 1000 gives 1000 % 7 = 6 votes for "a", 3
        // for "b" and 9 in all.
        return benchJson({ { "poll",
            QJsonObject { { "id", QStringLiteral("p-%1").arg(index) }, { "question", "Когда релиз?" },
                { "options",
                    QJsonArray { QJsonObject { { "id", "a" }, { "text", "В пятницу" }, { "vote_count", index % 7 } },
                        QJsonObject { { "id", "b" }, { "text", "В понедельник" }, { "vote_count", 3 } } } },
                { "total_votes", index % 7 + 3 } } } });
    case 1:
        return benchJson({ { "version", 1 },
            { "blocks",
                QJsonArray { QJsonObject { { "type", "actions" },
                    { "elements",
                        QJsonArray {
                            QJsonObject { { "type", "button" }, { "action_id", "ok" }, { "signed_token", "t" },
                                { "text", "Одобрить" }, { "style", "primary" } },
                            QJsonObject { { "type", "button" }, { "action_id", "no" }, { "signed_token", "t" },
                                { "text", "Откатить" }, { "style", "danger" } },
                            QJsonObject { { "type", "select" }, { "action_id", "env" }, { "signed_token", "t" },
                                { "options", QJsonArray { QJsonObject { { "value", "p" }, { "label", "Prod" } } } } },
                        } } } } } });
    case 2:
        // Ended and running runs share the same status and text; `is_terminal` alone tells them
        // apart.
        return benchJson({ { "version", 1 }, { "kind", "agent_run" },
            { "agent_run",
                QJsonObject { { "status", "using_tool" }, { "status_text", "Запускаю тесты" }, { "sequence", 1 },
                    { "is_terminal", !running } } } });
    default:
        return benchJson(
            { { "attachments",
                  QJsonArray { QJsonObject { { "color", "good" }, { "title", "Сборка" },
                      { "text", "*Готово* за 12 мин" },
                      { "fields",
                          QJsonArray { QJsonObject { { "title", "Ветка" }, { "value", "main" }, { "short", true } } } },
                      { "footer", "ci" } } } },
                { "blocks",
                    QJsonArray { QJsonObject { { "type", "section" },
                        { "text", QJsonObject { { "type", "mrkdwn" }, { "text", "_подробности_" } } } } } } });
    }
}

Message benchBotMessage(int index, bool running)
{
    Message::Fields f;
    f.id = QStringLiteral("m-%1").arg(index);
    f.conversationId = QStringLiteral("c-1");
    f.spaceId = QStringLiteral("s-1");
    f.msgIndex = index;
    f.authorId = QStringLiteral("u-bot");
    f.authorName = QStringLiteral("Release Bot");
    f.authorType = QStringLiteral("bot");
    // At 170 s apart, 1,000 messages span about 47 hours, so the history crosses midnight and
    // covers several dates.
    f.sentAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0)).addSecs(qint64(index) * 170);
    f.status = MessageStatus::sent;
    f.text = QStringLiteral("Сообщение бота %1").arg(index);
    f.botMetadataJson = benchMetadata(index, running);
    return Message(std::move(f));
}

// Sorts its own copy, so the caller's samples keep their order. `q` must lie in 0 to 1, and the
// position is rounded down: for 60 samples 0.95 * 59 = 56.05 picks index 56, and the median is
// index 29, the lower of the middle two.
double benchAt(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(q * double(values.size() - 1))];
}

} // namespace

// The phases share one store and one list, so each starts from the caches and scroll position the
// one before it left. Reordering them changes what the numbers mean.
int run(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin when constructed. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SessionStack session;
    AuthProvider &auth = session.signedInAs(
        User(QStringLiteral("u-2"), QStringLiteral("user2"), QStringLiteral("me@example.com"), true));
    ConversationStoreStack stack(session.bus, &auth);
    QList<Message> all;
    // Builds the list newest first. Indexes 881 to 1000 are passed as running; of these 120 every
    // fourth is an agent run (882 to 998), which makes the 30 running pills.
    for (int i = kBotMessages; i >= 1; --i)
        all << benchBotMessage(i, i > kBotMessages - 120);
    // Whatever page is asked for, the answer is the whole history, so paging adds nothing to the
    // timings.
    stack.messageRepository->pages = [all](const MessagePageQuery &) { return all; };
    MessagesProvider &store = *stack.messages;
    Conversation::Fields conversation;
    conversation.id = QStringLiteral("c-1");
    conversation.spaceId = QStringLiteral("s-1");
    conversation.name = QStringLiteral("Общий");
    store.setSelectedConversation(Conversation(conversation));
    session.clock.settle();

    FakeWebSocketClient socket;
    socket.connected = true;
    ServerEventRouter router;
    // Poll frames pushed into the scripted socket travel through this router, which the polls
    // holder below is given; no network is involved.
    addIntegrationEventRows(router);
    router.attach(&socket);
    auto repository = std::make_shared<IntegrationPollRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    IntegrationPollsProvider polls(session.bus, std::make_shared<UnvotePollUseCase>(repository),
        std::make_shared<VotePollUseCase>(repository), router);

    QWidget window;
    window.resize(1280, 800);
    // One image serves all the renders, so its allocation is not in any timing.
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    MessagesList::Inputs inputs;
    inputs.botViews = BotViewServices { nullptr, &polls, nullptr };
    QElapsedTimer timer;
    // Started before the list is built, so the first paint includes its construction and the
    // showing of the window, but not the making of the messages.
    timer.start();
    auto *list = new MessagesList(&store, inputs, &window);
    list->resize(1280, 800);
    window.show();
    list->viewport()->render(&frame);
    print(QStringLiteral("first paint (%1 bot messages): %2 ms")
              .arg(store.messages().size())
              .arg(elapsedMs(timer), 0, 'f', 1));
    QCoreApplication::processEvents();
    session.clock.settle();

    // The 30 newest agent runs are running: their pills animate.
    std::vector<double> running;
    // Moves the session's clock 40 ms a step, 2.4 s in all; the timed span covers the work that
    // step sets off as well as the paint.
    for (int i = 0; i < 60; ++i) {
        timer.restart();
        session.clock.advance(40);
        list->viewport()->render(&frame);
        running.push_back(elapsedMs(timer));
    }
    print(QStringLiteral("running agent pills on screen: frame median %1 ms, p95 %2 ms (ticker %3)")
              .arg(benchAt(running, 0.5), 0, 'f', 2)
              .arg(benchAt(running, 0.95), 0, 'f', 2)
              .arg(list->botViews()->isTicking() ? QStringLiteral("on") : QStringLiteral("off")));

    std::vector<double> frames;
    list->jumpToIndex(list->model()->rowCount() - 1, 1.0);
    QCoreApplication::processEvents();
    // Goes from the last row up to the top, 120 pixels a frame, so the number of frames follows
    // the height of the content: 12,000 pixels would take 100.
    while (list->scrollOffset() > 0) {
        timer.restart();
        list->scrollBy(-120);
        list->viewport()->render(&frame);
        frames.push_back(elapsedMs(timer));
    }
    const double median = benchAt(frames, 0.5);
    const double p95 = benchAt(frames, 0.95);
    // The verdict rests on the 95th percentile, so a few slow frames can still read "within".
    print(QStringLiteral("scroll through all: %1 frames, median %2 ms, p95 %3 ms (budget 16 ms: %4)")
              .arg(frames.size())
              .arg(median, 0, 'f', 2)
              .arg(p95, 0, 'f', 2)
              .arg(p95 <= 16 ? QStringLiteral("within") : QStringLiteral("over")));
    // Read before any poll update is pushed, while the message count still equals the number of
    // versions. Moved below the updates, the two figures would no longer compare.
    print(QStringLiteral("metadata decodes: %1 for %2 message versions; bot views built: %3")
              .arg(list->model()->botDecodes())
              .arg(store.messages().size())
              .arg(list->botViews()->builds()));

    // 500 poll updates for the polls at the bottom of the list.
    QCoreApplication::processEvents();
    session.clock.settle();
    timer.restart();
    for (int k = 0; k < 500; ++k) {
        // Cycles through eight polls, 1000, 996 and so on down to 972, each updated 62 or 63
        // times.
        const int index = kBotMessages - 4 * (k % 8);
        // Both counts grow with `k`, so no update repeats an earlier one, and their difference
        // stays at the 3 votes option "b" began with.
        socket.pushFrame({ { "type", "message.poll.updated" },
            { "payload",
                QJsonObject { { "poll_id", QStringLiteral("p-%1").arg(index) }, { "total_votes", 10 + k },
                    { "results", QJsonArray { QJsonObject { { "option_id", "a" }, { "count", 7 + k } } } } } } });
        // Painting inside the loop keeps successive updates from merging into one repaint; the
        // total divided by 500 is the cost of one.
        list->viewport()->render(&frame);
    }
    print(QStringLiteral("500 poll updates, each painted: %1 ms in all").arg(elapsedMs(timer), 0, 'f', 1));
    return 0;
}

} // namespace bot_content_bench

// Registration happens during static initialisation, before main() looks the name up. The macro
// uses this word both as the namespace and as the benchmark's name, so renaming the namespace also
// changes the link or argument that starts it.
QUORVELIN_BENCH(bot_content_bench)
