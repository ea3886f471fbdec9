// The pane's send, edit and edit-last handlers over the message store.
#include "../../messages/messages_store_fixture.h"

#include "presentation/widgets/messages/messages_panel.h"
#include "screen_holders.h"

#include "task_probe.h"

namespace {

// Adds a pane to the store fixture. The pane's requests to its surroundings are written to `log`
// in order, so a test can check both what happened and what did not.
class MessagesPanelHandlersTest : public MessagesStoreTest
{
protected:
    // The session holders the pane reads; idle, and outliving the pane.
    ScreenHolders holders { bus };
    QStringList log;
    // Declared last so that it is destroyed first, while the holders and the log its callbacks
    // write to are still alive.
    std::unique_ptr<MessagesPanel> pane;

    // Builds a pane over the current store, so it has to be called again after the store is
    // replaced. The target setters only log: clearing the reply gives "reply:none", but the pane's
    // own inputs stay as they were given here.
    void makePane(std::optional<Message> reply = std::nullopt, std::optional<Message> editing = std::nullopt)
    {
        MessagesPanel::Inputs inputs;
        inputs.messages = store.get();
        inputs.conversation = storeConversation();
        inputs.replyTarget = std::move(reply);
        inputs.editTarget = std::move(editing);
        inputs.setReplyTarget = [this](const MessagesPanel::MessageTarget &t) {
            log << QStringLiteral("reply:") + (t ? t->id() : QStringLiteral("none"));
        };
        inputs.setEditTarget = [this](const MessagesPanel::MessageTarget &t) {
            log << QStringLiteral("edit:") + (t ? t->id() : QStringLiteral("none"));
        };
        inputs.scrollToBottom = [this](bool animate) { log << QStringLiteral("scroll:") + (animate ? "1" : "0"); };
        pane = std::make_unique<MessagesPanel>(*holders.stores.store, *holders.rtc, holders.bus, holders.notifications,
            holders.stores.auth, std::move(inputs));
    }

    // Gives the text of the failure, or an empty string if the task did not fail. Another
    // exception type gets its own words, so a comparison with the expected text fails visibly.
    static QString thrownText(const TaskProbe<void> &task)
    {
        try {
            task.rethrowIfFailed();
        } catch (const MessageActionError &e) {
            return e.text();
        } catch (...) {
            return QStringLiteral("another error");
        }
        return {};
    }

    // Also false for a success or another exception, so it means something only after the task is
    // known to have failed.
    static bool keptForRetry(const TaskProbe<void> &task)
    {
        try {
            task.rethrowIfFailed();
        } catch (const MessageActionError &e) {
            return e.keptForRetry();
        } catch (...) {
        }
        return false;
    }
};

TEST_F(MessagesPanelHandlersTest, ASentReplyEndsTheReplyAndScrollsDown100MsLater)
{
    open({ storeMessage("p-1", 1) });
    repo->sent = storeMessage("r-1", 2, "u-me");
    makePane(storeMessage("p-1", 1));
    auto send = startTask(pane->sendMessage(QStringLiteral("hi")));
    // The fake has no delay set for this call, so letting due work run without moving time is
    // enough to finish the send.
    clock.advance(0);
    ASSERT_TRUE(send.done());
    EXPECT_TRUE(send.succeeded());
    ASSERT_EQ(calls("sendMessage"), 1);
    // The reply target given to the pane has to reach the request as the parent message.
    EXPECT_EQ(repo->calls.back().args.value("parent_message_id").toString(), QStringLiteral("p-1"));
    EXPECT_EQ(log, QStringList({ "reply:none" }));
    // One millisecond short of the delay nothing scrolls; the next one brings the animated scroll,
    // "scroll:1".
    clock.advance(MessagesPanel::kScrollAfterSendMs - 1);
    EXPECT_EQ(log, QStringList({ "reply:none" }));
    clock.advance(1);
    EXPECT_EQ(log, QStringList({ "reply:none", "scroll:1" }));
}

TEST_F(MessagesPanelHandlersTest, FailuresCarryTheStoresTextOrAFallbackAndChangeNothing)
{
    const auto refuseSend
        = [this] { repo->failures["sendMessage"] = std::make_exception_ptr(UnknownApiException("Слишком часто")); };
    struct Case
    {
        const char *name;
        bool edit;
        // Runs once the pane exists and just before the action, so a case can dispose of the store
        // underneath the pane.
        std::function<void()> arrange;
        // While the request is out.
        std::function<void()> meanwhile;
        // None: not checked (a disposed store still holds its last error).
        std::optional<QString> text;
        // True in just one case: the send was refused and the user is still in the same
        // conversation. A failed edit is not kept, nor is a send the store did not take up.
        bool keptForRetry;
    };
    // An error the store reports is passed on word for word; when the store gives none, the pane's
    // own fallback text is expected.
    const std::vector<Case> cases {
        { "send refused", false, refuseSend, {}, "Слишком часто", true },
        { "send without the store's word", false, [this] { store->dispose(); }, {}, MessagesPanel::kSendFailedText,
            false },
        { "an earlier failed row is not this send's", false,
            [this, refuseSend] {
                refuseSend();
                // Leaves a failed row and an error behind before the store is disposed. The pane's
                // own send then fails too, and the older row must not make it look kept for retry.
                auto earlier = startTask(store->sendMessage(QStringLiteral("c-1"), QStringLiteral("before")));
                clock.advance(1000);
                store->dispose();
            },
            {}, std::nullopt, false },
        { "refused after the user moved to another conversation", false,
            [this, refuseSend] {
                refuseSend();
                // Keeps the request out for 500 ms, so at 100 ms the user can change conversation
                // before the refusal arrives.
                repo->delays["sendMessage"] = 500;
            },
            [this] { store->setSelectedConversation(storeConversation(QStringLiteral("c-2"))); }, "Слишком часто",
            false },
        { "edit refused", true,
            [this] { repo->failures["editMessage"] = std::make_exception_ptr(UnknownApiException("Нельзя")); }, {},
            "Нельзя", false },
        { "edit without the store's word", true, [this] { store->setSelectedConversation(std::nullopt); }, {},
            MessagesPanel::kEditFailedText, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        repo->failures.clear();
        repo->delays.clear();
        // A fresh store for each case, since some cases dispose of theirs or leave failed rows in
        // it.
        store = makeStore(Kind::main);
        const Message own = storeMessage("m-1", 1, "u-me");
        open({ own });
        log.clear();
        // Both targets are set whichever action is tested, so ending either of them by mistake
        // would show in the log.
        makePane(storeMessage("p-1", 1), own);
        c.arrange();
        auto task = c.edit ? startTask(pane->saveEdit(QStringLiteral("new text")))
                           : startTask(pane->sendMessage(QStringLiteral("hi")));
        if (c.meanwhile) {
            clock.advance(100);
            // Makes sure the change really happens while the request is out.
            ASSERT_FALSE(task.done());
            c.meanwhile();
        }
        clock.advance(1000);
        ASSERT_TRUE(task.failed());
        if (c.text) {
            EXPECT_EQ(thrownText(task), *c.text);
        }
        EXPECT_EQ(keptForRetry(task), c.keptForRetry);
        // The reply and the edit stay; nothing scrolls.
        EXPECT_TRUE(log.isEmpty()) << log.join(',').toStdString();
    }
}

TEST_F(MessagesPanelHandlersTest, ASavedEditEndsEditingAndWithoutATargetNothingIsSent)
{
    const Message own = storeMessage("m-1", 1, "u-me");
    open({ own });
    makePane(std::nullopt, own);
    auto save = startTask(pane->saveEdit(QStringLiteral("fixed"), true, AttachmentEntries {}));
    clock.advance(1000);
    ASSERT_TRUE(save.succeeded());
    ASSERT_EQ(calls("editMessage"), 1);
    EXPECT_EQ(log, QStringList({ "edit:none" }));

    // Cleared so that the counts below cover the second half alone.
    repo->calls.clear();
    log.clear();
    makePane();
    // With no edit target the save still succeeds, but neither the repository nor the edit setter
    // is called.
    auto idle = startTask(pane->saveEdit(QStringLiteral("fixed")));
    clock.advance(1000);
    EXPECT_TRUE(idle.succeeded());
    EXPECT_EQ(calls("editMessage"), 0);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(MessagesPanelHandlersTest, EditLastTakesTheNewestOwnMessageWithText)
{
    using Adjust = std::function<void(Message::Fields &)>;
    // Each of these rules out one of the user's own messages for a different reason.
    const Adjust deleted = [](Message::Fields &f) { f.isDeleted = true; };
    const Adjust system = [](Message::Fields &f) { f.isSystem = true; };
    const Adjust empty = [](Message::Fields &f) { f.text.clear(); };
    const struct
    {
        const char *name;
        // In the first page m-6 is someone else's and m-5, m-4 and m-3 are deleted, system and
        // empty, so the search ends at m-2 and does not go on to m-1.
        QList<Message> page; // newest first
        QString expected;
    } cases[] = {
        { "skips others, deleted, system and empty ones",
            { storeMessage("m-6", 6, "u-bob"), storeMessage("m-5", 5, "u-me", deleted),
                storeMessage("m-4", 4, "u-me", system), storeMessage("m-3", 3, "u-me", empty),
                storeMessage("m-2", 2, "u-me"), storeMessage("m-1", 1, "u-me") },
            "edit:m-2" },
        { "the newest own one", { storeMessage("m-2", 2, "u-me"), storeMessage("m-1", 1, "u-me") }, "edit:m-2" },
        { "none of the user's", { storeMessage("m-1", 1, "u-bob") }, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves the conversation of the previous case, so that open() starts with none selected.
        store->setSelectedConversation(std::nullopt);
        open(c.page);
        log.clear();
        makePane();
        pane->editLastMessage();
        // When nothing fits, the edit setter is not called and the joined log is empty.
        EXPECT_EQ(log.join(','), c.expected);
    }
}

} // namespace
