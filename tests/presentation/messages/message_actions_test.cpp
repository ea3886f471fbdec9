/*
 * Drives the message store through sends, retries, edits, deletions and reactions against a fake
 * repository whose failures and delays are set by operation name. An action is started as a task,
 * the test clock is advanced or settled so that it can finish, and then the held messages, the
 * action error, the recorded calls or the outgoing queue are checked. Server traffic is pushed in
 * between, which lets a test place it before or after a delayed reply. A failure stays set until
 * it is cleared, and loops that reuse the store deselect the conversation before opening it again.
 */
#include "conversation_store_stack.h"
#include "messages_store_fixture.h"

#include "domain/errors/ephemeral_command_exception.h"
#include "domain/events/bot_message_events.h"
#include "presentation/providers/conversations_provider.h"

namespace {

using ActionsTest = MessagesStoreTest;

// The send reply and the server's echo of the same reply, in either order:
// one list entry, and the parent's reply count raised once.
TEST_F(ActionsTest, SendReplyAndEchoCountOnceInEitherOrder)
{
    for (const bool echoFirst : { true, false }) {
        SCOPED_TRACE(echoFirst ? "echo first" : "reply first");
        // Deselecting first makes the second pass load p-1 afresh with its reply count of 2, not
        // the 3 that the first pass left behind.
        store->setSelectedConversation(std::nullopt);
        open({ storeMessage("p-1", 10, "u-bob", [](Message::Fields &f) { f.thread = storeThread("th-1", 2); }) });
        const Message reply = storeMessage("r-1", 11, "u-me", [](Message::Fields &f) { f.parentMessageId = "p-1"; });
        repo->sent = reply;
        repo->delays["sendMessage"] = 100;
        auto send = startTask(store->sendMessage("c-1", reply.text(), std::nullopt, std::nullopt, QString("p-1")));
        // The send reply is due at 100, so an echo pushed at 50 comes before it and one pushed at
        // 150 comes after it. The further 200 finishes the send in both orders.
        clock.advance(echoFirst ? 50 : 150);
        server.push(newMessage(reply));
        clock.advance(200);
        ASSERT_TRUE(send.done());
        EXPECT_TRUE(send.result());
        EXPECT_EQ(ids().count("r-1"), 1);
        // The thread starts at 2 replies, so one counted reply gives 3. Counting the send reply
        // and the echo separately would give 4.
        EXPECT_EQ(held("p-1")->thread()->replyCount(), 3);
        EXPECT_EQ(held("p-1")->thread()->lastAuthorId(), QString("u-me"));
        // A repeated echo changes nothing either.
        server.push(newMessage(reply));
        EXPECT_EQ(held("p-1")->thread()->replyCount(), 3);
    }
}

// One store goes through a series of failures, and later steps build on earlier ones: the refusal
// set first also fails the second send and the manual retry.
TEST_F(ActionsTest, FailedSendsLeaveLocalMessagesThatKeepWhatARetryNeeds)
{
    open({});
    repo->failures["sendMessage"] = std::make_exception_ptr(UnknownApiException("nope"));
    const AttachmentEntries files { QJsonObject { { "file_id", "f-1" } }, QJsonObject { { "file_id", "f-2" } } };
    // Both sends start before the clock is settled, so the second has to take its place in the
    // list while the first is still unanswered.
    auto first = startTask(store->sendMessage("c-1", "one", files));
    auto second = startTask(store->sendMessage("c-1", "two"));
    clock.settle();
    EXPECT_FALSE(first.result());
    EXPECT_EQ(store->actionError(), QString("nope"));
    ASSERT_EQ(store->messages().size(), 2);
    // The list is newest first, so "one" sits at position 1 with index 1 and "two" at position 0
    // with index 2. Local messages are numbered on from the empty conversation in the order they
    // were sent.
    const Message one = store->messages().at(1);
    EXPECT_TRUE(one.id().startsWith("local_"));
    EXPECT_EQ(one.msgIndex(), 1);
    EXPECT_EQ(store->messages().at(0).msgIndex(), 2);
    EXPECT_EQ(one.status(), MessageStatus::failed);
    EXPECT_TRUE(one.attachments().isEmpty());
    // The local message shows no attachments. The two file entries are kept in its system data
    // instead, which is where the retry below gets them from.
    EXPECT_EQ(one.systemData()->value("_retryAttachments").toArray().size(), 2);

    // A manual retry sends both files again; another failure leaves a new local message.
    repo->calls.clear();
    auto retry = startTask(store->retryMessage(one.id()));
    clock.settle();
    ASSERT_EQ(calls("sendMessage"), 1);
    EXPECT_EQ(repo->calls.back().args.value("attachments").toArray().size(), 2);
    // The retried message leaves the list and the new failure adds another under a fresh id, so
    // the size stays at 2.
    EXPECT_FALSE(held(one.id()));
    EXPECT_EQ(store->messages().size(), 2);

    // Another author's message is not retried.
    repo->calls.clear();
    store->setSelectedConversation(std::nullopt);
    // The message has the failed status, so it is the author and not the status that stops the
    // retry.
    open({ storeMessage("m-1", 1, "u-bob", [](Message::Fields &f) { f.status = MessageStatus::failed; }) });
    auto other = startTask(store->retryMessage("m-1"));
    clock.settle();
    EXPECT_EQ(calls("sendMessage"), 0);

    // The recipient deleted the account: no retry offered, the companion marked.
    repo->failures["sendMessage"] = std::make_exception_ptr(RecipientDeletedException("c-1"));
    auto gone = startTask(store->sendMessage("c-1", "hello?"));
    clock.settle();
    EXPECT_EQ(store->messages().first().systemData()->value("_retryDisabled").toBool(), true);

    // A command answered only to the sender: published, nothing inserted.
    repo->failures["sendMessage"]
        = std::make_exception_ptr(EphemeralCommandException("c-1", std::nullopt, QStringLiteral("Только вам")));
    // Counted after the failed send above, whose local message is still held, so that an inserted
    // command would show as one more.
    const int heldCount = store->messages().size();
    auto command = startTask(store->sendMessage("c-1", "/remind"));
    clock.settle();
    // The repository throws here too, yet the send reports success and leaves no action error,
    // because the command was carried out.
    EXPECT_TRUE(command.result());
    EXPECT_FALSE(store->actionError());
    EXPECT_EQ(store->messages().size(), heldCount);
    ASSERT_EQ(recorder.count<SlashCommandEphemeralEvent>(), 1);
    EXPECT_EQ(recorder.last<SlashCommandEphemeralEvent>()->content, QString("Только вам"));
}

// After a reconnect only sends that never left the client go again: not a
// time-out (the server may hold it), not a refusal, not a disabled retry.
TEST_F(ActionsTest, ReconnectResendsOnlySendsThatNeverLeftTheClient)
{
    open(storePage(1, 1));
    struct Failure
    {
        QString text;
        std::exception_ptr error;
    };
    // The two network failures made with beforeSending never reached the server. The plain
    // NetworkException of "lost-link" may have, so it is treated like the time-out and not sent
    // again.
    const std::vector<Failure> failures {
        { "offline-1", std::make_exception_ptr(NetworkException::beforeSending("Нет соединения с сервером")) },
        { "timed-out", std::make_exception_ptr(TimeoutException::request("message.send", std::chrono::seconds(45))) },
        { "refused", std::make_exception_ptr(UnknownApiException("nope")) },
        { "deleted", std::make_exception_ptr(RecipientDeletedException("c-1")) },
        { "lost-link", std::make_exception_ptr(NetworkException("Connection error")) },
        { "offline-2",
            std::make_exception_ptr(
                NetworkException::beforeSending("Восстанавливаем соединение. Попробуйте через несколько секунд.")) },
    };
    for (const Failure &f : failures) {
        repo->failures["sendMessage"] = f.error;
        auto send = startTask(store->sendMessage("c-1", f.text));
        clock.settle();
    }
    // From here on sends succeed, and the call record holds nothing but what the reconnect causes.
    repo->failures.clear();
    repo->calls.clear();
    // The stored copy takes its id and text from the request, so that the resent messages come
    // back as two different ones.
    repo->onSend = [](const QJsonObject &args) {
        return storeMessage("s-" + args.value("text").toString(), 50, "u-me",
            [&](Message::Fields &m) { m.text = args.value("text").toString(); });
    };
    bus.publish<WebSocketConnectedEvent>(true);
    // The second event comes before the clock is settled, while the resends of the first may still
    // be under way. It must not send the same messages twice.
    bus.publish<WebSocketConnectedEvent>(true);
    clock.settle();
    QStringList sent;
    for (const auto &call : repo->calls) {
        if (call.operation == "sendMessage")
            sent << call.args.value("text").toString();
    }
    // The order matters as well: the messages go again in the order in which they were first
    // written.
    EXPECT_EQ(sent, (QStringList { "offline-1", "offline-2" }));
    int failedLeft = 0;
    for (const Message &message : store->messages())
        failedLeft += message.status() == MessageStatus::failed ? 1 : 0;
    // Six sends failed and two were sent again, which leaves four for the user to deal with.
    EXPECT_EQ(failedLeft, 4);
}

// Each send is a message item of the shared outgoing queue: drafted, sent,
// then confirmed and gone, or failed under the id of the local message that
// keeps it, with the kind of failure and whether it may have arrived.
TEST_F(ActionsTest, EachSendIsAQueueItemUntilItIsConfirmedOrItsFailureIsLetGo)
{
    struct Case
    {
        const char *name;
        // Null lets the send succeed.
        std::exception_ptr error;
        // The states the item passes through, in order, as the queue announces them.
        QStringList states;
        // Empty when the send succeeds; the loop uses this to tell the stored case from the
        // failures.
        std::optional<ErrorKind> kind;
        // Whether the server may hold the message. This decides if it can be resent without asking
        // the user, which the error kind alone cannot: both link failures are of the network kind.
        std::optional<OutgoingFate> fate;
    };
    const std::vector<Case> cases {
        { "stored", nullptr, { "drafted", "sent", "confirmed" }, std::nullopt, std::nullopt },
        { "offline", std::make_exception_ptr(NetworkException::beforeSending("Нет соединения с сервером")),
            { "drafted", "sent", "failed" }, ErrorKind::network, OutgoingFate::neverLeft },
        { "link lost on the way", std::make_exception_ptr(NetworkException("Connection error")),
            { "drafted", "sent", "failed" }, ErrorKind::network, OutgoingFate::maybeStored },
        { "timed out", std::make_exception_ptr(TimeoutException::request("message.send", std::chrono::seconds(45))),
            { "drafted", "sent", "failed" }, ErrorKind::timeout, OutgoingFate::maybeStored },
        { "refused", std::make_exception_ptr(UnknownApiException("nope").withKind(ErrorKind::refused)),
            { "drafted", "sent", "failed" }, ErrorKind::refused, OutgoingFate::refused },
    };
    // Answers the stored case and also the manual retries, which run after the failure has been
    // cleared.
    repo->onSend = [](const QJsonObject &args) {
        return storeMessage("s-" + args.value("text").toString(), 50, "u-me",
            [&](Message::Fields &m) { m.text = args.value("text").toString(); });
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSelectedConversation(std::nullopt);
        open(storePage(1, 1));
        repo->failures.clear();
        if (c.error)
            repo->failures["sendMessage"] = c.error;
        QStringList states;
        // Connected after the conversation is open and disconnected before the retry, so the list
        // holds the states of the first attempt alone.
        const auto connection = QObject::connect(&outgoing, &OutgoingQueue::changed, [&](const OutgoingItem &item) {
            // The queue is shared with other kinds of item, whose changes would otherwise mix into
            // the expected states.
            if (item.kind == OutgoingItem::Kind::message)
                states << outgoingStateName(item.state);
        });
        auto send = startTask(store->sendMessage("c-1", QString::fromLatin1(c.name)));
        clock.settle();
        QObject::disconnect(connection);
        EXPECT_EQ(states, c.states);
        const QList<OutgoingItem> owned = outgoing.itemsOwnedBy(store.get());
        if (!c.kind) {
            // A confirmed item is announced once and then removed, so the store owns nothing and
            // the message is held under the server's id, here "s-stored".
            EXPECT_TRUE(owned.isEmpty());
            EXPECT_TRUE(held(QStringLiteral("s-") + c.name));
            continue;
        }
        ASSERT_EQ(owned.size(), 1);
        const Message local = store->messages().first();
        EXPECT_EQ(owned.first().localId, local.id()) << "the failed send keeps the local message's id";
        EXPECT_EQ(owned.first().failure->kind, *c.kind);
        EXPECT_EQ(owned.first().failure->fate, *c.fate);
        // Agrees with the reconnect test above: a send that may be stored or was refused waits for
        // the user.
        EXPECT_EQ(store->isAutoResendable(local.id()), c.fate == OutgoingFate::neverLeft);
        // Retrying lets the old one go: the new attempt is another item.
        repo->failures.clear();
        auto retry = startTask(store->retryMessage(local.id()));
        clock.settle();
        EXPECT_FALSE(outgoing.contains(local.id()));
        EXPECT_TRUE(outgoing.itemsOwnedBy(store.get()).isEmpty());
    }

    // Switching away lets the failed sends of the old conversation go.
    repo->failures["sendMessage"] = std::make_exception_ptr(UnknownApiException("nope"));
    // The last case left c-1 open and its queue empty, so this failure is the one item that the
    // store owns.
    auto failing = startTask(store->sendMessage("c-1", "again"));
    clock.settle();
    EXPECT_EQ(outgoing.itemsOwnedBy(store.get()).size(), 1);
    store->setSelectedConversation(std::nullopt);
    EXPECT_TRUE(outgoing.itemsOwnedBy(store.get()).isEmpty());
}

// A timed-out send stays for a manual retry until the server's copy shows up.
TEST_F(ActionsTest, TimedOutSendGoesWhenTheServersCopyArrives)
{
    // The ways in which the server's copy can reach the list: pushed as an event, merged by a
    // catch-up, or contained in a reloaded page.
    enum class Via { event, catchUp, page };
    struct Case
    {
        const char *name;
        Via via;
        QString copyText;
        bool dropped;
    };
    // The copy has its own id, m-6, so the local message is matched by what it says. The same
    // author writing "other" must not remove the unsent "hello".
    const std::vector<Case> cases {
        { "message.new", Via::event, "hello", true },
        { "message.new with other text", Via::event, "other", false },
        { "catch-up merge", Via::catchUp, "hello", true },
        { "newest page", Via::page, "hello", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSelectedConversation(std::nullopt);
        open(storePage(2, 5));
        repo->failures["sendMessage"]
            = std::make_exception_ptr(TimeoutException::request("message.send", std::chrono::seconds(45)));
        auto send = startTask(store->sendMessage("c-1", "hello"));
        clock.settle();
        repo->failures.clear();
        const QString local = store->messages().first().id();
        ASSERT_TRUE(local.startsWith("local_"));

        const Message copy = storeMessage("m-6", 6, "u-me", [&](Message::Fields &f) { f.text = c.copyText; });
        // Declared outside the switch so that the probe of the load lives until the clock has been
        // settled.
        std::optional<TaskProbe<void>> reload;
        switch (c.via) {
        case Via::event:
            server.push(newMessage(copy));
            break;
        case Via::catchUp:
            // A catch-up asks for changes since the space's watermark, so one is set before the
            // event is published.
            session.syncState->setLastSyncedAt("s-1", clock.now());
            repo->page = { copy };
            bus.publish<SyncMessagesEvent>();
            break;
        case Via::page:
            // Pages are newest first: the copy with index 6 goes in front of the held 5 and 4.
            repo->page = QList<Message> { copy } + storePage(2, 5);
            reload.emplace(startTask(store->loadMessages("c-1")));
            break;
        }
        clock.settle();
        // The server's copy is held in every case; what differs is whether the local message stays
        // beside it.
        EXPECT_EQ(held(local).has_value(), !c.dropped);
        EXPECT_TRUE(held("m-6"));
    }
}

// Sending into a placeholder needs the chat to be created first. When that fails, the send ends
// with false and an error, reaches no repository and leaves no local message.
TEST_F(ActionsTest, PendingDirectChatWithoutAChatToSendInto)
{
    struct Case
    {
        const char *name;
        QString space;
        bool linked;
        QString error;
    };
    // Nobody is signed in to this conversation store, so it creates nothing.
    ConversationStoreStack stack(bus);
    // Declared after the stack because it is given a plain pointer to the stack's store, and so
    // must be destroyed first.
    const std::unique_ptr<MessagesProvider> linkedStore = makeStore(Kind::main, stack.store.get());
    const std::vector<Case> cases {
        { "no space context", "", true, "Cannot create chat: space context missing" },
        { "no conversation store", "s-1", false, "Failed to create direct chat" },
        { "creation failed", "s-1", true, "Failed to create direct chat" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessagesProvider &sender = c.linked ? *linkedStore : *store;
        sender.setSelectedConversation(storeConversation("pending:u-bob", c.space));
        clock.settle();
        // Selecting the conversation may have made calls of its own; cleared so that the check
        // below covers the send alone.
        repo->calls.clear();
        auto send = startTask(sender.sendMessage("pending:u-bob", "hi"));
        clock.settle();
        ASSERT_TRUE(send.done());
        EXPECT_FALSE(send.result());
        EXPECT_EQ(sender.actionError(), c.error);
        EXPECT_TRUE(repo->calls.empty());
        EXPECT_TRUE(sender.messages().isEmpty());
    }
    // Jumping to a message of a placeholder asks for nothing either.
    auto around = startTask(store->loadMessagesAround("pending:u-bob", 7));
    clock.settle();
    EXPECT_TRUE(repo->calls.empty());
    EXPECT_FALSE(store->hasMore());
}

// Refused changes go back field by field, never over the server's own change.
TEST_F(ActionsTest, RefusedChangesRollBackOnlyWhatTheyChanged)
{
    enum class Action { edit, remove, toggle };
    // What the server does while the request is still waiting for its refusal.
    enum class Meanwhile { nothing, serverDeleted, serverReacted };
    struct Case
    {
        const char *name;
        Action action;
        Meanwhile meanwhile;
        QString text;
        bool deleted;
        int fireCount; // of the "fire" reaction, 0 for none
    };
    // The message starts with 2 "fire" reactions. A refused toggle goes back to 2, but once the
    // server has said 7 the rollback must leave 7. In the same way a message deleted by the server
    // must not get its old text back.
    const std::vector<Case> cases {
        { "edit", Action::edit, Meanwhile::nothing, "text of m-5", false, 2 },
        { "edit after the server deleted", Action::edit, Meanwhile::serverDeleted, "", true, 2 },
        { "delete", Action::remove, Meanwhile::nothing, "text of m-5", false, 2 },
        { "delete after the server deleted", Action::remove, Meanwhile::serverDeleted, "", true, 2 },
        { "toggle", Action::toggle, Meanwhile::nothing, "text of m-5", false, 2 },
        { "toggle after the server deleted", Action::toggle, Meanwhile::serverDeleted, "", true, 2 },
        { "toggle after the server's reactions", Action::toggle, Meanwhile::serverReacted, "text of m-5", false, 7 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSelectedConversation(std::nullopt);
        // Text, an attachment and a reaction are all present, so a rollback that restores too much
        // or too little shows in one of them.
        open({ storeMessage("m-5", 5, "u-me", [](Message::Fields &f) {
            f.attachments = { FileAttachment({ .fileId = QStringLiteral("f-1") }) };
            f.reactions = { ReactionSummary({ "fire", "🔥", 2, false, {} }) };
        }) });
        const QString op = c.action == Action::edit ? "editMessage"
            : c.action == Action::remove            ? "deleteMessage"
                                                    : "toggleReaction";
        repo->failures[op] = std::make_exception_ptr(UnknownApiException("refused"));
        repo->delays[op] = 100;
        // The three branches are converted to one base type so that a single variable can hold
        // whichever task was started. Nothing beyond done() is needed from it.
        TaskProbeBase probe = c.action == Action::edit ? TaskProbeBase(startTask(store->editMessage("m-5", "changed")))
            : c.action == Action::remove               ? TaskProbeBase(startTask(store->deleteMessage("m-5")))
                                                       : TaskProbeBase(startTask(store->toggleReaction("m-5", "fire")));
        // Halfway through the delay of 100: the change has been made locally and the refusal has
        // not come yet, so the server's event falls between the two.
        clock.advance(50);
        if (c.meanwhile == Meanwhile::serverDeleted) {
            QJsonObject deleted;
            deleted = { { "message_id", "m-5" }, { "conversation_id", "c-1" } };
            server.push("message.deleted", deleted);
        } else if (c.meanwhile == Meanwhile::serverReacted) {
            QJsonObject updated;
            updated = { { "message_id", "m-5" }, { "conversation_id", "c-1" },
                { "reactions",
                    QJsonArray { QJsonObject { { "reaction_key", "fire" }, { "reaction_value", "🔥" }, { "count", 7 },
                        { "reacted_by_me", true } } } } };
            server.push("message.reaction.updated", updated);
        }
        clock.advance(100);
        ASSERT_TRUE(probe.done());
        // A deleted message stays in the list as an emptied row, so it is found in every case.
        const Message after = *held("m-5");
        EXPECT_EQ(after.text(), c.text);
        EXPECT_EQ(after.isDeleted(), c.deleted);
        EXPECT_EQ(after.attachments().isEmpty(), c.deleted);
        // Deletion takes the text and the attachments but keeps the reactions, so the count can be
        // checked in the deleted cases too.
        ASSERT_FALSE(after.reactions().isEmpty());
        EXPECT_EQ(after.reactions().first().count(), c.fireCount);
        if (c.action != Action::toggle) {
            EXPECT_EQ(store->actionError(), QString("refused"));
        }
        // Both are kept by operation name and would carry over into later cases that use the same
        // operation.
        repo->failures.clear();
        repo->delays.clear();
    }
}

} // namespace
