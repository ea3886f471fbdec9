// Cost of one catch-up run without its random delay: 50 spaces, each with
// five sync pages of 200 changed conversations carrying 10 messages each
// (the last page still says "has_more", so every space also reloads its full
// lists). Pages are read from their JSON as the repository would. Prints wall
// time, the events emitted and the peak resident memory; asserts nothing and
// is not part of the tests.

#include "bench_support.h"
#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "domain/entities/conversation_sync_result.h"
#include "domain/events/conversation_events.h"
#include "domain/events/sync_events.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/conversations/thread_use_cases.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/sync/sync_app_state_use_case.h"

#include "fake_conversation_repository.h"
#include "fake_space_repository.h"
#include "virtual_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>

#include <cstdio>

namespace {

using bench_support::print;

constexpr int kSpaces = 50;
constexpr int kPages = 5;
constexpr int kConversationsPerPage = 200;
constexpr int kMessagesPerConversation = 10;

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
qint64 statusKb(const char *field)
{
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

QJsonObject message(const QString &conversationId, int index)
{
    return {
        { "message_id", QStringLiteral("%1-m%2").arg(conversationId).arg(index) },
        { "conversation_id", conversationId },
        { "msg_index", index },
        { "author_id", QStringLiteral("u-%1").arg(index % 9) },
        { "author_name", "ann" },
        { "text", "Сообщение, пропущенное во время разрыва связи" },
        { "sent_at", "2026-12-14T10:15:30.123456Z" },
        { "status", "sent" },
    };
}

QJsonObject pageJson(int space, int page, const QString &stamp)
{
    QJsonArray conversations;
    QJsonArray ids;
    for (int c = 0; c < kConversationsPerPage; ++c) {
        const QString id = QStringLiteral("s%1-p%2-c%3").arg(space).arg(page).arg(c);
        QJsonArray messages;
        for (int m = 1; m <= kMessagesPerConversation; ++m)
            messages.append(message(id, m));
        conversations.append(QJsonObject { { "conversation_id", id },
            { "metadata", QJsonObject { { "name", "канал " + id } } }, { "messages", messages } });
        ids.append(id);
    }
    return { { "conversations", conversations }, { "all_conversation_ids", ids }, { "has_more", true },
        { "sync_timestamp", stamp } };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ScopedVirtualClock time;
    EventBus bus;
    auto spaces = std::make_shared<FakeSpaceRepository>();
    auto conversations = std::make_shared<FakeConversationRepository>();
    auto syncState = std::make_shared<SyncStateManager>();
    spaces->delayMs = 0;
    // One virtual millisecond per request, so the loop delivers events between pages as it would.
    conversations->delayMs = 1;

    QList<Space> list;
    const QDateTime watermark = time.clock.now().addSecs(-600);
    for (int s = 0; s < kSpaces; ++s) {
        const QString id = QStringLiteral("s%1").arg(s);
        list.append(Space::fromJson({ { "space_id", id } }));
        syncState->setLastSyncedAt(id, watermark);
        for (int p = 0; p < kPages; ++p) {
            const QString stamp = watermark.addSecs(p + 1).toUTC().toString(Qt::ISODateWithMs);
            conversations->syncReplies[id].push_back(
                [s, p, stamp] { return ConversationSyncResult::fromJson(pageJson(s, p, stamp)); });
        }
    }
    spaces->spaceLists = { list };

    SyncAppStateUseCase sync { bus,
        SyncAppStateUseCase::Services { std::make_shared<LoadSpacesUseCase>(spaces),
            std::make_shared<LoadConversationsUseCase>(conversations),
            std::make_shared<LoadDirectChatsUseCase>(conversations),
            std::make_shared<SyncConversationsUseCase>(conversations),
            std::make_shared<GetPinnedThreadsUseCase>(conversations), syncState },
        SyncAppStateUseCase::Settings {}, [](qint64) { return qint64(0); } };
    // Counted, not kept: a store drops a page once it has applied it.
    int events = 0;
    int synced = 0;
    bool messagesAsked = false;
    auto counting = bus.events([&](const AppEventPtr &event) {
        ++events;
        if (event->as<ConversationsSyncedEvent>())
            ++synced;
        if (event->as<SyncMessagesEvent>())
            messagesAsked = true;
    });

    print(QStringLiteral("Catch-up benchmark: %1 spaces x %2 pages x %3 conversations x %4 messages, no delay")
              .arg(kSpaces)
              .arg(kPages)
              .arg(kConversationsPerPage)
              .arg(kMessagesPerConversation));
    const qint64 rssBefore = statusKb("VmRSS");
    QElapsedTimer wall;
    wall.start();
    // A gap starts a run without the random delay.
    bus.publish<SeqGapDetectedEvent>();
    time.clock.advance(0);
    while (sync.isRunning() || !messagesAsked)
        time.clock.advance(1);
    const qint64 elapsed = wall.elapsed();

    print(QStringLiteral("  wall time: %1 ms (%2 sync requests)")
              .arg(elapsed)
              .arg(conversations->calls.filter(QStringLiteral("sync ")).size()));
    print(QStringLiteral("  events emitted: %1 (%2 ConversationsSyncedEvent)").arg(events).arg(synced));
    print(QStringLiteral("  resident at start %1 MB, peak %2 MB")
              .arg(rssBefore / 1024.0, 0, 'f', 1)
              .arg(statusKb("VmHWM") / 1024.0, 0, 'f', 1));
    return 0;
}
