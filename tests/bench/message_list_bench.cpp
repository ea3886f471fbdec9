// Cost of the painted message list at 1280 x 800 offscreen over a history of
// 10,000 messages with markdown (bold, italic, code, quotes, mentions, links,
// reactions, replies, threads) loaded through the message store page by page:
// time to first paint, memory after loading and after scrolling through all,
// the scroll frame times, and the cost of an older page and of one new
// message, with the rows the list model touched for each (a new message must
// be one inserted row, never a comparison of the whole list). Prints its
// numbers; it asserts nothing and is not part of the tests.

#include "bench_registry.h"
#include "bench_support.h"
#include "conversation_store_stack.h"
#include "fake_session.h"
#include "paint_counter.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/messages/main_screen_scroll_mixin.h"
#include "task_probe.h"
#include "theme/theme_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace message_list_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;
using bench_support::rssMiB;
using bench_support::threadCpuMs;

constexpr int kBenchMessages = 10000;
constexpr int kBenchPage = 50;

Message benchMessage(int index)
{
    Message::Fields f;
    f.id = QStringLiteral("m-%1").arg(index);
    f.conversationId = QStringLiteral("c-1");
    f.msgIndex = index;
    const int author = index % 7 < 4 ? 1 : index % 5;
    f.authorId = QStringLiteral("u-%1").arg(author);
    f.authorName = QStringLiteral("user%1").arg(author);
    f.sentAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0)).addSecs(qint64(index) * 170);
    f.status = MessageStatus::sent;
    switch (index % 6) {
    case 0:
        f.text = QStringLiteral("**Важно:** посмотри *этот* вариант, ссылка https://example.com/%1").arg(index);
        break;
    case 1:
        f.text = QStringLiteral("Код:\n```cpp\nint value = %1;\nreturn value * 2;\n```").arg(index);
        break;
    case 2:
        f.text = QStringLiteral("> цитата из обсуждения %1\n\nи ответ на неё с `inline` кодом").arg(index);
        break;
    case 3:
        f.text = QStringLiteral("@user2 глянь, пожалуйста, сообщение номер %1").arg(index);
        f.mentions = QStringList { QStringLiteral("u-2") };
        break;
    case 4:
        f.text = QStringLiteral("Короткое сообщение %1").arg(index);
        f.parentMessageId = QStringLiteral("m-%1").arg(std::max(1, index - 3));
        break;
    default:
        f.text = QStringLiteral("Длинный текст, который переносится на несколько строк, чтобы проверить вёрстку "
                                "абзацев и измерение высоты строк списка сообщений номер %1.")
                     .arg(index);
        break;
    }
    // With MESSAGE_LIST_BENCH_QUOTE_CHARS=N the messages the replies quote are
    // N characters of prose: the cost of measuring long quotes.
    static const int quoteChars = qEnvironmentVariableIntValue("MESSAGE_LIST_BENCH_QUOTE_CHARS");
    if (quoteChars > 0 && index % 6 == 1) {
        QString prose;
        while (prose.size() < quoteChars)
            prose += QStringLiteral("длинное сообщение номер %1, которое цитируют ответы; ").arg(index);
        f.text = prose.left(quoteChars);
    }
    if (index % 4 == 0) {
        ReactionSummary::Fields like;
        like.reactionKey = QStringLiteral("thumbs_up");
        like.reactionValue = QStringLiteral("👍");
        like.count = 1 + index % 3;
        f.reactions = { ReactionSummary(like) };
        f.reactionCount = like.count;
    }
    if (index % 25 == 0) {
        ThreadInfo::Fields thread;
        thread.threadId = QStringLiteral("t-%1").arg(index);
        thread.replyCount = 1 + index % 9;
        f.thread = ThreadInfo(thread);
    }
    return Message(std::move(f));
}

// With MESSAGE_LIST_BENCH_FRAMES set to a folder, frames of the load and of the
// scroll are written there as raw pixels, to compare two builds byte for byte.
void dumpFrame(QWidget *viewport, const QString &name)
{
    static const QString folder = qEnvironmentVariable("MESSAGE_LIST_BENCH_FRAMES");
    if (folder.isEmpty())
        return;
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    viewport->render(&image);
    QFile file(folder + u'/' + name + QStringLiteral(".raw"));
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
}

} // namespace

int run(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The history is made before any clock runs: building the records is the
    // fake repository's work, not the client's.
    constexpr int kNewMessages = 50;
    std::vector<Message> history;
    history.reserve(kBenchMessages + kNewMessages + 1);
    for (int i = 0; i <= kBenchMessages + kNewMessages; ++i)
        history.push_back(benchMessage(i));
    // The style and style sheet the client runs with (its scroll bar among them).
    ThemeController::instance().applyToApplication();
    SessionStack session;
    AuthProvider &auth = session.signedInAs(
        User(QStringLiteral("u-2"), QStringLiteral("user2"), QStringLiteral("me@example.com"), true));
    ConversationStoreStack stack(session.bus, &auth);
    stack.messageRepository->pages = [&history](const MessagePageQuery &query) {
        QList<Message> page;
        const int newest = query.beforeMsgIndex.value_or(kBenchMessages + 1) - 1;
        for (int i = newest; i > newest - kBenchPage && i >= 1; --i)
            page << history[size_t(i)];
        return page;
    };
    MessagesProvider &store = *stack.messages;
    Conversation::Fields conversation;
    conversation.id = QStringLiteral("c-1");
    conversation.spaceId = QStringLiteral("s-1");
    conversation.name = QStringLiteral("Общий");
    store.setSelectedConversation(Conversation(conversation));
    session.clock.settle();

    QWidget window;
    window.resize(1280, 800);
    // As in the client: the window hands its clock and theme down the tree.
    Clock::attach(&window, &session.clock);
    ThemeController::attach(&window, &ThemeController::instance());
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    auto *list = new MessagesList(&store, MessagesList::Inputs {}, &window);
    list->resize(1280, 800);
    window.show();
    list->viewport()->render(&frame);
    print(QStringLiteral("first paint (%1 messages): %2 ms")
              .arg(store.messages().size())
              .arg(elapsedMs(timer), 0, 'f', 1));

    // The rows the model inserted, removed, announced as changed and compared, summed.
    MessageListModel::Work work;
    QObject::connect(list->model(), &MessageListModel::synced, [&work, list] {
        const MessageListModel::Work &last = list->model()->lastWork();
        work.inserted += last.inserted;
        work.removed += last.removed;
        work.changed += last.changed;
        work.compared += last.compared;
    });
    const auto workText = [&work] {
        return QStringLiteral("%1 rows inserted, %2 removed, %3 changed, %4 compared")
            .arg(work.inserted)
            .arg(work.removed)
            .arg(work.changed)
            .arg(work.compared);
    };

    // Paints of the list, to tell layout from painting in the load.
    PaintCounter paintCounter;
    list->viewport()->installEventFilter(&paintCounter);

    // Loads the history through the store by scrolling to the top.
    MainScreenScrollMixin scroll(store, window, nullptr);
    scroll.initScrollHandling();
    scroll.attachList(list);
    timer.restart();
    const double loadCpuFrom = threadCpuMs();
    const int laidOutFrom = list->laidOutRowCount();
    const int builtFrom = list->contentCache().builds();
    paintCounter.paints = 0;
    work = {};
    for (int page = 0; store.hasMore(); ++page) {
        list->jumpToIndex(list->model()->rowCount() - 1, 0.9);
        session.clock.settle();
        if (page % 4 == 0)
            dumpFrame(list->viewport(), QStringLiteral("load-%1").arg(page, 3, 10, QLatin1Char('0')));
    }
    print(QStringLiteral("loaded %1 messages in %2 ms (%3 ms CPU of the UI thread); rss %4 MiB; model: %5; "
                         "list: %6 rows laid out, %7 bodies built, %8 paints")
              .arg(store.messages().size())
              .arg(elapsedMs(timer), 0, 'f', 1)
              .arg(threadCpuMs() - loadCpuFrom, 0, 'f', 1)
              .arg(rssMiB(), 0, 'f', 1)
              .arg(workText())
              .arg(list->laidOutRowCount() - laidOutFrom)
              .arg(list->contentCache().builds() - builtFrom)
              .arg(paintCounter.paints));
    // Profiling the load alone: stop here.
    if (qEnvironmentVariableIsSet("MESSAGE_LIST_BENCH_LOAD_ONLY")) {
        scroll.disposeScrollHandling();
        return 0;
    }

    // Scrolls from the oldest to the newest, one frame per 120 px.
    std::vector<double> frames;
    list->jumpToIndex(list->model()->rowCount() - 1, 1.0);
    while (list->scrollOffset() > 0) {
        timer.restart();
        list->scrollBy(-120);
        list->viewport()->render(&frame);
        frames.push_back(elapsedMs(timer));
        if (frames.size() % 60 == 0)
            dumpFrame(list->viewport(), QStringLiteral("scroll-%1").arg(frames.size(), 5, 10, QLatin1Char('0')));
    }
    std::sort(frames.begin(), frames.end());
    const auto at = [&frames](double q) { return frames.empty() ? 0.0 : frames[size_t(q * (frames.size() - 1))]; };
    print(QStringLiteral("scroll through all: %1 frames, median %2 ms, p95 %3 ms, worst %4 ms; rss %5 MiB")
              .arg(frames.size())
              .arg(at(0.5), 0, 'f', 2)
              .arg(at(0.95), 0, 'f', 2)
              .arg(frames.empty() ? 0.0 : frames.back(), 0, 'f', 2)
              .arg(rssMiB(), 0, 'f', 1));

    // An older page arriving while the newest rows show, then one new message.
    stack.messageRepository->pages = [&history](const MessagePageQuery &query) {
        QList<Message> page;
        const int newest = query.aroundMsgIndex.value_or(kBenchMessages) + 25;
        for (int i = newest; i > newest - kBenchPage; --i)
            page << history[size_t(i)];
        return page;
    };
    auto around = startTask(store.loadMessagesAround(QStringLiteral("c-1"), kBenchMessages - 100));
    session.clock.settle();
    stack.messageRepository->pages = [&history](const MessagePageQuery &query) {
        QList<Message> page;
        const int newest = query.beforeMsgIndex.value_or(1) - 1;
        for (int i = newest; i > newest - kBenchPage && i >= 1; --i)
            page << history[size_t(i)];
        return page;
    };
    const int oldest = store.messages().last().msgIndex();
    list->jumpToIndex(0, 0);
    work = {};
    timer.restart();
    auto older = startTask(store.loadMessages(QStringLiteral("c-1"), oldest));
    session.clock.settle();
    list->viewport()->render(&frame);
    dumpFrame(list->viewport(), QStringLiteral("older"));
    print(QStringLiteral("older page of %1 (now %2 loaded): %3 ms; model: %4")
              .arg(kBenchPage)
              .arg(store.messages().size())
              .arg(elapsedMs(timer), 0, 'f', 2)
              .arg(workText()));

    // New messages one at a time. Updates of the whole list (rows and scroll
    // bar) are held while a frame is handled, so the first figure is the
    // store, model and layout work alone and the second one repaint of the
    // list; medians over a run, as single timings on a busy machine say little.
    std::vector<double> handled;
    std::vector<double> handledCpu;
    std::vector<double> painted;
    work = {};
    for (int k = 1; k <= kNewMessages; ++k) {
        const Message &fresh = history[size_t(kBenchMessages + k)];
        const QJsonObject newFrame
            = serverFrame(QStringLiteral("message.new"), { { QStringLiteral("message"), fresh.toJson() } });
        list->setUpdatesEnabled(false);
        timer.restart();
        const double cpuFrom = threadCpuMs();
        stack.server.push(newFrame);
        session.clock.settle();
        handled.push_back(elapsedMs(timer));
        handledCpu.push_back(threadCpuMs() - cpuFrom);
        list->setUpdatesEnabled(true);
        timer.restart();
        list->repaint();
        painted.push_back(elapsedMs(timer));
    }
    dumpFrame(list->viewport(), QStringLiteral("fresh"));
    std::sort(handled.begin(), handled.end());
    std::sort(handledCpu.begin(), handledCpu.end());
    std::sort(painted.begin(), painted.end());
    print(QStringLiteral("one new message (median of %1): %2 ms store, model and layout (worst %3; %4 ms CPU); %5 "
                         "ms painting the list; model over all: %6")
              .arg(kNewMessages)
              .arg(handled[handled.size() / 2], 0, 'f', 2)
              .arg(handled.back(), 0, 'f', 2)
              .arg(handledCpu[handledCpu.size() / 2], 0, 'f', 2)
              .arg(painted[painted.size() / 2], 0, 'f', 2)
              .arg(workText()));
    scroll.disposeScrollHandling();
    return 0;
}

} // namespace message_list_bench

QUORVELIN_BENCH(message_list_bench)
