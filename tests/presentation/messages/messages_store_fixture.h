/*
 * Supplies message, page, conversation and thread builders, and a fixture with a connected main
 * store ready before each test. Tests script answers and read back requests through `repo`, push
 * server frames through `server`, whose router the stores listen to, and count published events
 * with `recorder`. Stores made by makeStore share these objects as well as the outgoing queue and
 * the notification counter, so a second store in a test is seen by the same counters.
 */
#pragma once

#include "core/errors/api_exception.h"
#include "core/events/connection_events.h"
#include "core/network/network_exception.h"
#include "core/time/clock.h"
#include "domain/events/message_events.h"
#include "domain/events/sync_events.h"
#include "domain/outgoing/outgoing_queue.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "message_store_use_cases.h"
#include "presentation/providers/messages_provider.h"

#include "console_capture.h"
#include "event_recorder.h"
#include "fake_conversation_repository.h"
#include "fake_message_repository.h"
#include "fake_session.h"
#include "frame_feed.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <functional>

// A message of conversation "c-1" by another member unless told otherwise.
inline Message storeMessage(const QString &id, int index, const QString &author = QStringLiteral("u-bob"),
    std::function<void(Message::Fields &)> adjust = {})
{
    Message::Fields f;
    f.id = id;
    f.conversationId = QStringLiteral("c-1");
    f.msgIndex = index;
    f.authorId = author;
    f.authorName = author;
    f.text = QStringLiteral("text of ") + id;
    f.status = MessageStatus::sent;
    // Runs last, so it can override any default above, the conversation included. An empty
    // std::function has to be skipped because calling it throws.
    if (adjust)
        adjust(f);
    return Message(std::move(f));
}

// Newest first: indexes from `newest` down.
inline QList<Message> storePage(int count, int newest, const QString &prefix = QStringLiteral("m-"))
{
    // A count of 3 with 12 as the newest gives "m-12", "m-11" and "m-10". Keep `newest` at least
    // as large as `count`, or the indexes run down to zero and below.
    QList<Message> page;
    for (int i = 0; i < count; ++i)
        page << storeMessage(prefix + QString::number(newest - i), newest - i);
    return page;
}

inline Conversation storeConversation(
    const QString &id = QStringLiteral("c-1"), const QString &space = QStringLiteral("s-1"), int lastReadIndex = 0)
{
    Conversation::Fields f;
    f.id = id;
    f.spaceId = space;
    f.name = QStringLiteral("General");
    f.lastReadIndex = lastReadIndex;
    return Conversation(std::move(f));
}

// `unread` defaults to 0; a test that needs the store to treat the thread as unread on loading
// passes a positive count.
inline ThreadInfo storeThread(const QString &threadId, int replies, int unread = 0)
{
    ThreadInfo::Fields f;
    f.threadId = threadId;
    f.title = QStringLiteral("Thread");
    f.replyCount = replies;
    f.unreadCount = unread;
    return ThreadInfo(std::move(f));
}

// A message store over the fake repositories and the real frame router, signed
// in as "u-me", on virtual time.
class MessagesStoreTest : public ::testing::Test
{
protected:
    enum class Kind { main, thread, voice };

    // Members are built in this order and destroyed in reverse. The session comes first because
    // the clock, bus and recorder below are initialised from it.
    SessionStack session;
    VirtualClock &clock = session.clock;
    EventBus &bus = session.bus;
    EventRecorder recorder { session.bus };
    std::shared_ptr<FakeMessageRepository> repo = std::make_shared<FakeMessageRepository>();
    std::shared_ptr<FakeConversationRepository> conversations = std::make_shared<FakeConversationRepository>();
    FrameFeed server;
    // The queue of outgoing work the stores share, as in the application.
    OutgoingQueue outgoing;
    // Declared after the session, router and queue it is given by reference or pointer, so it is
    // destroyed before them.
    std::unique_ptr<MessagesProvider> store;
    int notifications = 0;

    void SetUp() override
    {
        conversations->delayMs = 0;
        session.signedInAs(User(QStringLiteral("u-me"), QStringLiteral("me"), QStringLiteral("me@example.com"), true));
        // The phase is set and settled before the store is made, so the store starts out connected
        // and the change itself is not part of any test.
        session.manager.setPhase(ConnectionPhase::connected);
        clock.settle();
        store = makeStore(Kind::main);
    }

    // `directChats` only for a main store that creates placeholder chats.
    std::unique_ptr<MessagesProvider> makeStore(Kind kind, DirectChatDirectory *directChats = nullptr)
    {
        MessagesProviderDependencies d
            = messageStoreUseCases(repo, conversations, server.router, *session.provider, bus);
        d.outgoing = &outgoing;
        d.directChats = directChats;
        // Only a main store gets the sync use case and sync state.
        if (kind == Kind::main) {
            d.syncMessages = std::make_shared<SyncMessagesUseCase>(repo);
            d.syncState = session.syncState.get();
        }
        // A voice store is left without the connection manager; main and thread stores receive it.
        if (kind != Kind::voice)
            d.connection = &session.manager;
        auto made = std::make_unique<MessagesProvider>(Clock::instance(), std::move(d));
        // Every store made here adds to the one counter, so a test with two stores cannot tell
        // from it which of them changed.
        QObject::connect(made.get(), &MessagesProvider::changed, [this] { ++notifications; });
        return made;
    }

    // Selects "c-1" in the main store with `page` as its newest page.
    void open(const QList<Message> &page, const Conversation &conversation = storeConversation())
    {
        // Set before selecting, because the selection starts the load that returns this page.
        repo->page = page;
        store->setSelectedConversation(conversation);
        clock.settle();
        // Cleared after the load has settled, so tests count only what follows. Scripted failures
        // and delays are kept.
        repo->calls.clear();
        recorder.clear();
        notifications = 0;
    }

    QStringList ids() const
    {
        QStringList list;
        for (const Message &message : store->messages())
            list << message.id();
        return list;
    }

    // Counts since `repo->calls` was last cleared, which open() also does.
    int calls(const QString &operation) const { return repo->count(operation); }

    static QJsonObject newMessage(const Message &message)
    {
        return serverFrame(QStringLiteral("message.new"), QJsonObject { { "message", message.toJson() } });
    }

    // Looks the message up anew each time and is empty when the store does not hold it, so call it
    // again after a change.
    std::optional<Message> held(const QString &id) const { return store->getMessageById(id); }
};
