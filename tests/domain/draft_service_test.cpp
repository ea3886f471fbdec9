/*
 * Drives a DraftService through its public calls and reads the outcome back with getDraft and
 * count, so the checks cover what is stored and not how. A conversation id is the key of a draft;
 * text, mentions, GIFs and the reply target form one record, which disappears once nothing is left
 * in it. Table tests build a new service for each row, so no draft leaks from one row into the
 * next. The last test adds a SessionScope, in which the service has to be enrolled before the
 * scope is cleared.
 */
#include "domain/services/draft_service.h"

#include "core/session/session_scope.h"
#include "task_probe.h"

#include <gtest/gtest.h>

namespace {

Message draftReply(const QString &id)
{
    Message::Fields fields;
    fields.id = id;
    return Message(fields);
}

MemeAttachment draftMeme(const QString &itemId)
{
    MemeAttachment::Fields fields;
    fields.itemId = itemId;
    return MemeAttachment(fields);
}

// Reduces the optional message to an optional id, so a missing target compares as nullopt and
// stays distinct from a target whose id is empty.
std::optional<QString> replyId(const MessageDraft &draft)
{
    return draft.replyToMessage ? std::optional<QString>(draft.replyToMessage->id()) : std::nullopt;
}

} // namespace

TEST(DraftServiceTest, TheReplyTargetIsKeptPerConversationAndOnlyMadeForARealTarget)
{
    const struct
    {
        const char *name;
        QString text;
        std::optional<QString> before;
        std::optional<QString> target;
        bool hasDraft;
        std::optional<QString> after;
    } cases[] = {
        { "no draft, no target: nothing stored", {}, std::nullopt, std::nullopt, false, std::nullopt },
        { "no draft, a target: an empty draft with it", {}, std::nullopt, QStringLiteral("m-1"), true,
            QStringLiteral("m-1") },
        { "a text draft keeps its text and takes the target", QStringLiteral("half"), std::nullopt,
            QStringLiteral("m-2"), true, QStringLiteral("m-2") },
        { "a text draft keeps its text when the target goes", QStringLiteral("half"), QStringLiteral("m-1"),
            std::nullopt, true, std::nullopt },
        { "a draft that held only a target goes with it", {}, QStringLiteral("m-1"), std::nullopt, false,
            std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DraftService drafts;
        // A row without text skips the save, so it starts from no draft at all and not from one
        // that was saved empty.
        if (!c.text.isEmpty())
            drafts.saveDraft(QStringLiteral("c-1"), MessageDraft { c.text });
        if (c.before)
            drafts.updateReplyContext(QStringLiteral("c-1"), draftReply(*c.before));
        // In the last row the earlier call made a draft holding only m-1; passing nullopt here
        // takes its last content away, so getDraft finds nothing.
        drafts.updateReplyContext(
            QStringLiteral("c-1"), c.target ? std::optional<Message>(draftReply(*c.target)) : std::nullopt);
        const std::optional<MessageDraft> draft = drafts.getDraft(QStringLiteral("c-1"));
        ASSERT_EQ(draft.has_value(), c.hasDraft);
        // This id is never written to, so a draft here would mean that reply targets leak between
        // conversations.
        EXPECT_FALSE(drafts.getDraft(QStringLiteral("c-2")));
        if (!draft)
            continue;
        EXPECT_EQ(draft->text, c.text);
        EXPECT_EQ(replyId(*draft), c.after);
    }
}

// A draft is empty only when nothing at all is left: whitespace is no text,
// but one mention, one GIF or a reply target keep it.
TEST(DraftServiceTest, SavingAnEmptyDraftRemovesTheStoredOne)
{
    const struct
    {
        const char *name;
        MessageDraft draft;
        bool kept;
    } cases[] = {
        { "nothing", MessageDraft {}, false },
        { "spaces and line feeds", MessageDraft { QStringLiteral("  \n\t ") }, false },
        { "a word", MessageDraft { QStringLiteral("word") }, true },
        { "a mention alone", MessageDraft { {}, { MentionDetail(QStringLiteral("all"), {}, {}) } }, true },
        { "a GIF alone", MessageDraft { {}, {}, { draftMeme(QStringLiteral("gif-1")) } }, true },
        { "a reply target alone", MessageDraft { {}, {}, {}, draftReply(QStringLiteral("m-1")) }, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DraftService drafts;
        // The older draft gives the empty save something to remove; without it, a service that
        // merely ignored empty saves would pass too.
        drafts.saveDraft(QStringLiteral("c-1"), MessageDraft { QStringLiteral("older") });
        drafts.saveDraft(QStringLiteral("c-2"), MessageDraft { QStringLiteral("other") });
        EXPECT_EQ(c.draft.isEmpty(), !c.kept);

        drafts.saveDraft(QStringLiteral("c-1"), c.draft);

        const std::optional<MessageDraft> stored = drafts.getDraft(QStringLiteral("c-1"));
        ASSERT_EQ(stored.has_value(), c.kept);
        if (stored) {
            // Saving replaces and does not merge: in the row with a GIF alone the stored text must
            // be empty, not "older".
            EXPECT_EQ(stored->text, c.draft.text);
            EXPECT_EQ(stored->mentionDetails, c.draft.mentionDetails);
            EXPECT_EQ(stored->memeAttachments, c.draft.memeAttachments);
            EXPECT_EQ(replyId(*stored), replyId(c.draft));
        }
        ASSERT_TRUE(drafts.getDraft(QStringLiteral("c-2")));
        EXPECT_EQ(drafts.getDraft(QStringLiteral("c-2"))->text, QStringLiteral("other"));
        // The untouched c-2 accounts for one, so the total is 2 when c-1 is kept and 1 when it is
        // removed.
        EXPECT_EQ(drafts.count(), c.kept ? 2 : 1);
    }
}

TEST(DraftServiceTest, CopyWithSwapsOnlyTheReplyTarget)
{
    const MessageDraft draft { QStringLiteral("text"),
        { MentionDetail(QStringLiteral("user"), QStringLiteral("u-1"), {}) }, { draftMeme(QStringLiteral("gif-1")) },
        draftReply(QStringLiteral("m-1")) };

    const MessageDraft swapped = draft.copyWith(draftReply(QStringLiteral("m-2")));
    // Here nullopt means "remove the target", not "leave it as it is".
    const MessageDraft dropped = draft.copyWith(std::nullopt);

    EXPECT_EQ(replyId(swapped), QStringLiteral("m-2"));
    EXPECT_FALSE(replyId(dropped));
    for (const MessageDraft *copy : { &swapped, &dropped }) {
        EXPECT_EQ(copy->text, draft.text);
        EXPECT_EQ(copy->mentionDetails, draft.mentionDetails);
        EXPECT_EQ(copy->memeAttachments, draft.memeAttachments);
    }
    EXPECT_EQ(replyId(draft), QStringLiteral("m-1"));
}

TEST(DraftServiceTest, ClearingRemovesOneConversationOrAllAndSignOutForgetsEveryDraft)
{
    DraftService drafts;
    drafts.saveDraft(QStringLiteral("c-1"), MessageDraft { QStringLiteral("one") });
    // This draft exists through its reply target alone, so the clearing below also covers one that
    // never went through saveDraft.
    drafts.updateReplyContext(QStringLiteral("c-2"), draftReply(QStringLiteral("m-1")));
    drafts.saveDraft(QStringLiteral("t-1"), MessageDraft { QStringLiteral("thread") });

    drafts.clearDraft(QStringLiteral("c-1"));
    // An id without a draft is ignored: three were stored, one was cleared, and the count stays at
    // 2.
    drafts.clearDraft(QStringLiteral("missing"));
    EXPECT_FALSE(drafts.getDraft(QStringLiteral("c-1")));
    EXPECT_EQ(drafts.count(), 2);

    SessionScope scope;
    drafts.enrolIn(scope);
    // The clearing has to have run before the count is read, hence runNow around the result of
    // clearAll.
    runNow(scope.clearAll());
    EXPECT_EQ(drafts.count(), 0);
    EXPECT_FALSE(drafts.getDraft(QStringLiteral("c-2")));
}
