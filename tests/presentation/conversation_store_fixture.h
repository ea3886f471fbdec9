/*
 * Builds the records and the test base that the conversation store tests share. The base signs a
 * user in, wires the store to fake repositories and storage, records bus events and counts the
 * store's change signals; a test fills the repository first and then calls loaded().
 */
#pragma once

// A signed-in user's conversation store over the shared fakes, on virtual time.

#include "conversation_store_stack.h"
#include "event_recorder.h"
#include "fake_session.h"

#include <functional>

namespace conversation_store_test {

inline const QString kCsMe = QStringLiteral("u-me");
inline const QString kCsSpace = QStringLiteral("s-1");

inline Conversation chatRecord(const QString &id, const std::function<void(Conversation::Fields &)> &tweak = {})
{
    Conversation::Fields fields;
    fields.id = id;
    fields.spaceId = kCsSpace;
    fields.name = QStringLiteral("Chat ") + id;
    // The tweak runs after the defaults, so it can override any of them.
    if (tweak)
        tweak(fields);
    return Conversation(std::move(fields));
}

inline Conversation voiceRecord(const QString &id)
{
    return chatRecord(id, [](Conversation::Fields &f) { f.type = ConversationType::voice; });
}

inline DirectChat directRecord(const QString &id, const QString &peer, const QString &space = kCsSpace)
{
    DirectChatCompanion::Fields companion;
    companion.id = peer;
    companion.nickname = QStringLiteral("Peer ") + peer;
    DirectChat::Fields fields;
    fields.id = id;
    fields.spaceId = space;
    fields.companion = DirectChatCompanion(std::move(companion));
    return DirectChat(std::move(fields));
}

class ConversationStoreTest : public ::testing::Test
{
protected:
    ConversationStoreTest()
    {
        QObject::connect(&store, &ConversationsProvider::changed, [this] { ++notifications; });
    }

    // Loads `space` with the fake's lists and waits for the threads too.
    void loaded(const QString &space = kCsSpace)
    {
        auto load = startTask(store.loadConversations(space));
        clock.advance(1000);
        // A failed ASSERT leaves just this helper; the calling test runs on.
        ASSERT_TRUE(load.done());
    }

    AuthProvider *signIn()
    {
        return &session.signedInAs(User(kCsMe, QStringLiteral("me"), QStringLiteral("me@example.com"), true));
    }

    // Members are built in this order: the stack needs the session's bus and the user from
    // signIn(), and the references below need the stack. The constructor body connects to the
    // store once all of them exist.
    SessionStack session;
    VirtualClock &clock = session.clock;
    ConversationStoreStack stack { session.bus, signIn() };
    ConversationsProvider &store = *stack.store;
    FakeConversationRepository &repository = *stack.repository;
    EventRecorder events { session.bus };
    int notifications = 0;
};

} // namespace conversation_store_test
