// The conversation store and the main message store under load, signed in,
// on virtual time, over the fake repositories: loading a space with 500
// conversations and 200 direct chats; loading a conversation of 10,000
// messages page by page to its start; then 10,000 server frames decoded by a
// real router and heard by both stores (new messages, edits, reactions and
// reads of the open conversation, 100 frames per event-loop turn). Prints
// wall times, notifications and resident memory; asserts nothing and is not
// part of the tests.

#include "bench_registry.h"
#include "bench_support.h"
#include "core/logging/console.h"
#include "data/realtime/message_event_rows.h"
#include "data/realtime/server_event_router.h"

#include "conversation_store_stack.h"
#include "fake_session.h"
#include "task_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace conversation_store_bench {

namespace {

using bench_support::print;

// The conversation ids are padded to three digits, so the list stays uniform in width up to 1000
// entries.
constexpr int kConversations = 500;
constexpr int kDirectChats = 200;
constexpr int kMessages = 10000;
constexpr int kFrames = 10000;
// Should divide kFrames evenly: 10,000 / 100 gives 100 full bursts. Frames left over after the
// last full burst would reach the total time but none of the burst figures.
constexpr int kBurst = 100;
// Virtual time, so the 100 gaps move the clock on by 10 seconds without any real waiting.
constexpr qint64 kBurstGapMs = 100;
// Every tenth message is the signed-in user's own.
constexpr int kOwnEvery = 10;

const QString kMe = QStringLiteral("u-me");
const QString kSpace = QStringLiteral("s-1");
// The first conversation of the list: the one selected after the load.
const QString kOpen = QStringLiteral("c000");

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
qint64 statusKb(const char *field)
{
    // Returns -1 when the file or the field is absent. The colon in the prefix stops a name from
    // matching a longer one, and a line such as "VmRSS:   51200 kB" yields 51200: the rest is
    // trimmed, split at spaces and its first part parsed.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QString megabytes(qint64 kb)
{
    return QString::number(kb / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

// Indexes 10, 20, 30 and so on belong to the signed-in user. The others rotate over nine ids, so
// index 12 gives "u-3". The reaction frames rely on this rule to pick own messages.
QString authorOf(int index)
{
    return index % kOwnEvery == 0 ? kMe : QStringLiteral("u-%1").arg(index % 9);
}

QString messageId(int index)
{
    return QStringLiteral("%1-m%2").arg(kOpen).arg(index);
}

// Builds both the stored history and the messages inside the new-message frames, so ids follow one
// scheme and later edits and reactions can address either by index alone.
QJsonObject message(int index)
{
    return {
        { "message_id", messageId(index) },
        { "conversation_id", kOpen },
        { "msg_index", index },
        { "author_id", authorOf(index) },
        { "author_name", "ann" },
        { "text", "Сообщение в длинной истории разговора" },
        { "sent_at", "2026-12-14T10:15:30.123456Z" },
        { "status", "sent" },
    };
}

// Padding turns 0 into "c000", which must stay equal to kOpen. One in five is a public channel,
// which makes 100 channels and 400 chats. The last and the read index are equal, so each
// conversation starts read to its end.
QList<Conversation> spaceConversations()
{
    QList<Conversation> list;
    for (int c = 0; c < kConversations; ++c) {
        Conversation::Fields fields;
        fields.id = QStringLiteral("c%1").arg(c, 3, 10, QLatin1Char('0'));
        fields.spaceId = kSpace;
        fields.name = QStringLiteral("канал %1").arg(c);
        fields.type = c % 5 == 0 ? ConversationType::channel : ConversationType::chat;
        fields.isPublic = c % 5 == 0;
        // The open conversation's last index has to match the history that run() builds, whose
        // newest message has index kMessages.
        fields.lastMessageIndex = c == 0 ? kMessages : c;
        fields.lastReadIndex = c == 0 ? kMessages : c;
        list.append(Conversation(std::move(fields)));
    }
    return list;
}

QList<DirectChat> spaceDirectChats()
{
    QList<DirectChat> list;
    for (int d = 0; d < kDirectChats; ++d) {
        DirectChatCompanion::Fields companion;
        companion.id = QStringLiteral("peer-%1").arg(d);
        companion.nickname = QStringLiteral("Собеседник %1").arg(d);
        DirectChat::Fields fields;
        fields.id = QStringLiteral("d%1").arg(d);
        fields.spaceId = kSpace;
        fields.companion = DirectChatCompanion(std::move(companion));
        fields.unreadCount = d % 3;
        list.append(DirectChat(std::move(fields)));
    }
    return list;
}

QJsonObject frame(const char *type, QJsonObject payload)
{
    return { { "type", QLatin1String(type) }, { "payload", payload } };
}

// kKinds is the number of kinds, not a kind. It sizes the arrays and serves as the modulus that
// makes the kinds take turns, so it must stay last.
enum FrameKind { kNew, kEdited, kReaction, kRead, kKinds };
// Used for the report only, in enumerator order. The type strings in the frames are written
// separately in realtimeFrames and have to be kept in step.
constexpr std::array<const char *, kKinds> kKindNames { "message.new", "message.edited", "message.reaction.updated",
    "conversation.read" };

// The frames in the order they arrive: the four kinds take turns. Edits hit
// messages spread over the whole history; reactions land on own messages.
std::vector<std::pair<FrameKind, QJsonObject>> realtimeFrames()
{
    std::vector<std::pair<FrameKind, QJsonObject>> frames;
    frames.reserve(kFrames);
    // Continues the numbering of the history: the first new message gets 10,001 and, after 2,500
    // rounds, the last gets 12,500.
    int newest = kMessages;
    for (int i = 0; i < kFrames; ++i) {
        // The round number, shared by four consecutive frames. It runs from 0 to 2,499, so the
        // time built from it below ends at 12:41:39.
        const int n = i / kKinds;
        const auto kind = static_cast<FrameKind>(i % kKinds);
        const QString at = QStringLiteral("2026-12-14T12:%1:%2Z")
                               .arg(n / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(n % 60, 2, 10, QLatin1Char('0'));
        switch (kind) {
        case kNew:
            ++newest;
            frames.emplace_back(kind,
                frame("message.new",
                    { { "conversation_id", kOpen }, { "msg_index", newest }, { "space_id", kSpace },
                        { "message", message(newest) } }));
            break;
        case kEdited: {
            // 7919 shares no factor with 10,000, so the 2,500 rounds hit 2,500 different messages,
            // scattered instead of in sequence: rounds 0, 1 and 2 give 1, 7920 and 5839. The
            // largest product is under 20 million and fits an int.
            const int target = (n * 7919) % kMessages + 1;
            frames.emplace_back(kind,
                frame("message.edited",
                    { { "message_id", messageId(target) }, { "conversation_id", kOpen },
                        { "text", QStringLiteral("Исправленный текст %1").arg(n) }, { "edited_at", at } }));
            break;
        }
        case kReaction: {
            // Evaluated left to right: the remainder picks one of 1,000 own messages, then the
            // scaling gives a multiple of 10 from 10 to 10,000. Round 1 gives 919 * 10 + 10 =
            // 9200. Targets repeat after 1,000 rounds, but the count in the frame then differs, as
            // 1,000 is not a multiple of 7.
            const int target = (n * 7919) % (kMessages / kOwnEvery) * kOwnEvery + kOwnEvery;
            const QJsonArray reactions { QJsonObject { { "reaction_key", "thumbs_up" }, { "reaction_value", "👍" },
                { "count", n % 7 + 1 },
                { "users", QJsonArray { QJsonObject { { "user_id", "u-3" }, { "username", "bob" } } } } } };
            frames.emplace_back(kind,
                frame("message.reaction.updated",
                    { { "message_id", messageId(target) }, { "conversation_id", kOpen }, { "reactions", reactions },
                        { "applied", true }, { "actor_id", "u-3" }, { "message_author_id", kMe },
                        { "message_msg_index", target } }));
            break;
        }
        case kRead:
            // Reads up to the message announced three frames earlier in the same round. The last
            // frame of all is of this kind, so the sequence ends with the conversation read to
            // index 12,500.
            frames.emplace_back(kind,
                frame("conversation.read",
                    { { "conversation_id", kOpen }, { "reader_id", kMe }, { "last_read_index", newest },
                        { "read_at", at } }));
            break;
        // Cannot occur, since the kind is a remainder by kKinds; it is listed so that the switch
        // covers the whole enum.
        case kKinds:
            break;
        }
    }
    return frames;
}

} // namespace

int run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The stores' console lines are counted, not printed.
    qint64 consoleLines = 0;
    // The hook refers to a local counter, so it has to be removed before run() returns.
    setConsolePrintHook([&consoleLines](const QString &) { ++consoleLines; });

    SessionStack session;
    VirtualClock &clock = session.clock;
    AuthProvider &auth = session.signedInAs(User(kMe, QStringLiteral("me"), QStringLiteral("me@example.com"), true));
    ServerEventRouter router;
    addMessageEventRows(router);
    ConversationStoreStack stack(session.bus, &auth, &router);
    ConversationsProvider &store = *stack.store;
    MessagesProvider &messages = *stack.messages;
    stack.repository->delayMs = 0;
    stack.repository->conversations = spaceConversations();
    stack.repository->directChats = spaceDirectChats();

    // The open conversation's history, newest first, built before anything is timed.
    QList<Message> history;
    // The page callback below captures this list by reference and counts on its order, so it must
    // stay unchanged and alive while the store can still ask for pages.
    history.reserve(kMessages);
    for (int index = kMessages; index >= 1; --index)
        history.append(Message::fromJson(message(index)));
    stack.messageRepository->pages = [&history](const MessagePageQuery &query) {
        if (query.conversationId != kOpen)
            return QList<Message>();
        // history[k] has index kMessages - k.
        const int below = query.beforeMsgIndex.value_or(kMessages + 1);
        // Without a cursor the bound is 10,001 and the page starts at 0. With a cursor of 9951 it
        // starts at 50, which is message 9950, the next older one. A cursor of 1 gives 10,000,
        // past the last entry, and so an empty page.
        const qsizetype from = std::clamp<qsizetype>(kMessages + 1 - below, 0, history.size());
        return history.mid(from, query.limit);
    };

    int storeNotifications = 0;
    int messageNotifications = 0;
    QObject::connect(&store, &ConversationsProvider::changed, [&] { ++storeNotifications; });
    QObject::connect(&messages, &MessagesProvider::changed, [&] { ++messageNotifications; });

    print(QStringLiteral("Conversation and message store benchmark (signed in, virtual time, fake repositories)"));
    print(QStringLiteral("  resident at start: %1").arg(megabytes(statusKb("VmRSS"))));

    // 1. The space's lists.
    QElapsedTimer wall;
    wall.start();
    auto load = startTask(store.loadConversations(kSpace));
    clock.settle();
    // Advances one virtual millisecond at a time until the load ends. The guard stops a load that
    // never completes, which is then reported as "NO".
    for (int guard = 0; !load.done() && guard < 100000; ++guard)
        clock.advance(1);
    // Taken before the next settle, so it covers the load alone. The second figure comes from the
    // same running timer and therefore includes this one.
    const double loadMs = wall.nsecsElapsed() / 1e6;
    clock.settle();
    const double loadSettledMs = wall.nsecsElapsed() / 1e6;
    print(QStringLiteral("1. loadConversations, %1 conversations + %2 direct chats")
              .arg(kConversations)
              .arg(kDirectChats));
    print(QStringLiteral("   completed: %1 (%2 ms); held %3 conversations, %4 direct chats, selected %5")
              .arg(load.succeeded() ? QStringLiteral("yes") : QStringLiteral("NO"))
              .arg(loadMs, 0, 'f', 2)
              .arg(store.conversations().size())
              .arg(store.directChats().size())
              .arg(store.selectedConversationId()));
    print(QStringLiteral("   with the follow-up work settled (selection's first page, pinned threads): %1 ms")
              .arg(loadSettledMs, 0, 'f', 2));
    print(QStringLiteral("   notifications: conversation store %1, message store %2; resident %3")
              .arg(storeNotifications)
              .arg(messageNotifications)
              .arg(megabytes(statusKb("VmRSS"))));

    // 2. The open conversation's whole history, page by page.
    messages.activate();
    clock.settle();
    // The store may already have asked for pages after the selection; subtracting this count
    // limits the printed requests to this section.
    const int requestsBefore = stack.messageRepository->count(QStringLiteral("loadMessages"));
    wall.restart();
    auto newestPage = startTask(messages.loadMessages(kOpen));
    clock.settle();
    const double newestMs = wall.nsecsElapsed() / 1e6;
    const bool newestLoaded = newestPage.succeeded() && messages.messages().size() == MessagePageQuery::kPageSize;
    int older = 0;
    QElapsedTimer slowest;
    double slowestPageMs = 0;
    // Each round asks for what lies before the last held message, which is the oldest because the
    // list is newest first. The cap of 20,000 rounds ends the loop if hasMore never turns false.
    while (messages.hasMore() && !messages.messages().isEmpty() && older < 2 * kMessages) {
        slowest.start();
        auto page = startTask(messages.loadMessages(kOpen, messages.messages().last().msgIndex()));
        clock.settle();
        slowestPageMs = std::max(slowestPageMs, slowest.nsecsElapsed() / 1e6);
        ++older;
        // A request still pending after the clock has settled would leave the cursor where it is,
        // so the loop gives up.
        if (!page.done())
            break;
    }
    const double historyMs = wall.nsecsElapsed() / 1e6;
    print(QStringLiteral("2. loadMessages over %1 messages in pages of %2")
              .arg(kMessages)
              .arg(MessagePageQuery::kPageSize));
    print(QStringLiteral("   newest page: %1 ms (%2)")
              .arg(newestMs, 0, 'f', 2)
              .arg(newestLoaded ? QStringLiteral("50 held") : QStringLiteral("NOT LOADED")));
    print(QStringLiteral("   whole history: %1 ms, %2 requests, %3 messages held, hasMore %4; slowest page %5 ms")
              .arg(historyMs, 0, 'f', 2)
              .arg(stack.messageRepository->count(QStringLiteral("loadMessages")) - requestsBefore)
              .arg(messages.messages().size())
              .arg(messages.hasMore() ? QStringLiteral("true") : QStringLiteral("false"))
              .arg(slowestPageMs, 0, 'f', 2));
    print(QStringLiteral("   resident %1").arg(megabytes(statusKb("VmRSS"))));

    // 3. Realtime frames through the router into both stores.
    const auto frames = realtimeFrames();
    // The frames are complete and pending work is drained before the timers and counters restart,
    // so neither building JSON nor leftovers from the paging count as event cost.
    clock.settle();
    const qint64 framesKb = statusKb("VmRSS");
    storeNotifications = 0;
    messageNotifications = 0;
    const qint64 linesBefore = consoleLines;
    std::array<qint64, kKinds> dispatchNs {};
    qint64 loopNs = 0;
    std::vector<double> burstMs;
    QElapsedTimer step;
    QElapsedTimer burst;
    wall.restart();
    burst.start();
    for (size_t i = 0; i < frames.size(); ++i) {
        step.start();
        // Only work done inside dispatch is charged to the frame's kind. Whatever is deferred to
        // the event loop runs in the advance below and goes to loopNs, where the kinds can't be
        // told apart.
        router.dispatch(frames[i].second);
        dispatchNs[frames[i].first] += step.nsecsElapsed();
        // True after frames 100, 200 and so on, so each burst holds 25 frames of each kind. Its
        // time covers the dispatches and the loop turn after them.
        if ((i + 1) % kBurst == 0) {
            step.start();
            clock.advance(kBurstGapMs);
            loopNs += step.nsecsElapsed();
            burstMs.push_back(burst.nsecsElapsed() / 1e6);
            burst.restart();
        }
    }
    // Drains what is still queued after the last burst. This counts in the total, but not in the
    // loop or burst figures, so those need not add up to it.
    clock.settle();
    const double eventsMs = wall.nsecsElapsed() / 1e6;
    const int notifications = storeNotifications + messageNotifications;
    print(QStringLiteral(
        "3. %1 realtime frames through a ServerEventRouter, one loop turn per %2 frames (%3 virtual ms apart)")
              .arg(kFrames)
              .arg(kBurst)
              .arg(kBurstGapMs));
    print(QStringLiteral("   resident with the frames built, before the first: %1").arg(megabytes(framesKb)));
    print(QStringLiteral("   total: %1 ms, %2 us per event")
              .arg(eventsMs, 0, 'f', 2)
              .arg(eventsMs * 1000.0 / kFrames, 0, 'f', 2));
    for (int k = 0; k < kKinds; ++k) {
        print(QStringLiteral("   %1 x %2: dispatch %3 ms, %4 us each")
                  .arg(kFrames / kKinds)
                  .arg(QLatin1String(kKindNames[k]), -26)
                  .arg(dispatchNs[k] / 1e6, 0, 'f', 2)
                  .arg(dispatchNs[k] / 1e3 / (kFrames / kKinds), 0, 'f', 2));
    }
    print(QStringLiteral("   loop turns (coalesced notifications, timers): %1 ms").arg(loopNs / 1e6, 0, 'f', 2));
    // Mean of count bursts beginning at from; the range must lie within burstMs and count must not
    // be zero.
    const auto averageBurst = [&burstMs](size_t from, size_t count) {
        double sum = 0;
        for (size_t b = from; b < from + count; ++b)
            sum += burstMs[b];
        return sum / double(count);
    };
    // The first ten bursts are set against the last ten, 90 to 99, to show whether the cost per
    // burst grows as messages pile up. There must be at least ten bursts, or the unsigned
    // subtraction below would wrap.
    constexpr size_t kEdge = 10;
    print(QStringLiteral("   per burst of %1: first %2 bursts %3 ms each, last %2 bursts %4 ms each, slowest %5 ms")
              .arg(kBurst)
              .arg(kEdge)
              .arg(averageBurst(0, kEdge), 0, 'f', 2)
              .arg(averageBurst(burstMs.size() - kEdge, kEdge), 0, 'f', 2)
              .arg(*std::max_element(burstMs.begin(), burstMs.end()), 0, 'f', 2));
    print(QStringLiteral("   notifications: %1 (conversation store %2, message store %3), %4 per event")
              .arg(notifications)
              .arg(storeNotifications)
              .arg(messageNotifications)
              .arg(double(notifications) / kFrames, 0, 'f', 3));
    // The edit frames target 2,500 different messages of the history, so that is the count when
    // the whole history is held and each edit was applied.
    int edited = 0;
    for (const Message &held : messages.messages())
        edited += held.editedAt() ? 1 : 0;
    print(QStringLiteral("   afterwards: %1 messages held (%2 edited), open conversation's unread %3, reaction "
                         "attention %4; console lines written: %5")
              .arg(messages.messages().size())
              .arg(edited)
              .arg(store.conversations().value(0).unreadCount())
              .arg(messages.attentionCount())
              .arg(consoleLines - linesBefore));
    print(QStringLiteral("   resident %1").arg(megabytes(statusKb("VmRSS"))));

    // The high-water mark of the whole process, so it includes the history and the frames the
    // benchmark itself built, not just the stores.
    print(QStringLiteral("peak resident (VmHWM): %1").arg(megabytes(statusKb("VmHWM"))));
    setConsolePrintHook({});
    return 0;
}

} // namespace conversation_store_bench

QUORVELIN_BENCH(conversation_store_bench)
