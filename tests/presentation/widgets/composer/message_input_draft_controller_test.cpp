/*
 * Checks how a conversation's draft travels: editor text, mentions and memes go through the
 * controller's save into a draft service and come back through its restore. The reply target takes
 * another road, as the tests write it to the service directly and expect the save to leave it in
 * place. The drafts live in the service, so the tests look into it as well as at the controller's
 * answers. Clearing after a send and running with no service at all are covered too.
 */
#include "presentation/widgets/composer/message_input_draft_controller.h"

#include "domain/services/draft_service.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <gtest/gtest.h>

namespace {

// Just the id is filled in, so the tests compare reply targets by id.
Message draftControllerReply(const QString &id)
{
    Message::Fields fields;
    fields.id = id;
    return Message(fields);
}

MemeAttachment draftControllerMeme(const QString &itemId)
{
    MemeAttachment::Fields fields;
    fields.itemId = itemId;
    return MemeAttachment(fields);
}

const QString kDraftConversation = QStringLiteral("c-1");

} // namespace

// What the composer holds when it goes away, and what it finds on return.
TEST(MessageInputDraftControllerTest, SavingAndRestoringFollowTheComposerAndKeepTheStoredReplyTarget)
{
    const MentionDetail mention(QStringLiteral("user"), QStringLiteral("u-1"), QStringLiteral("Ann"));
    // A row is one composer state and the outcome expected after a save and a restore. Mentions
    // and memes have no expected column because they must come back equal to what went in. Only
    // the ends of the text are trimmed: "\n one\n\ntwo \n" becomes "one\n\ntwo", with both inner
    // line feeds kept.
    const struct
    {
        const char *name;
        bool storedReply;
        QString typed;
        QList<MentionDetail> mentions;
        QList<MemeAttachment> memes;
        bool restored;
        QString restoredText;
    } cases[] = {
        { "a word between spaces comes back as the word", false, QStringLiteral("  word  "), {}, {}, true,
            QStringLiteral("word") },
        { "inner line feeds stay", false, QStringLiteral("\n one\n\ntwo \n"), {}, {}, true,
            QStringLiteral("one\n\ntwo") },
        { "text with its mentions", false, QStringLiteral("@Ann hi"), { mention }, {}, true,
            QStringLiteral("@Ann hi") },
        { "a GIF alone is kept", false, QString(), {}, { draftControllerMeme(QStringLiteral("gif-1")) }, true,
            QString() },
        { "an empty composer leaves no draft", false, QString(), {}, {}, false, QString() },
        { "whitespace only leaves no draft", false, QStringLiteral(" \n\t "), {}, {}, false, QString() },
        { "the stored reply target keeps an empty composer's draft", true, QString(), {}, {}, true, QString() },
        { "typed text joins the stored reply target", true, QStringLiteral("answer"), {}, {}, true,
            QStringLiteral("answer") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service per row keeps the draft count below exact, with nothing left over from
        // an earlier row.
        DraftService drafts;
        // An older draft of the same conversation is replaced, never merged.
        drafts.saveDraft(kDraftConversation,
            MessageDraft { QStringLiteral("older"), { MentionDetail(QStringLiteral("all"), {}, {}) },
                { draftControllerMeme(QStringLiteral("gif-old")) } });
        // The reply goes straight to the service because saveTo takes no reply argument. Being
        // stored before the save, it shows that the save replaces text, mentions and memes but
        // keeps the reply.
        if (c.storedReply)
            drafts.updateReplyContext(kDraftConversation, draftControllerReply(QStringLiteral("m-1")));
        const MessageInputDraftController controller(&drafts);
        RichTextEditingController editor;
        editor.setValue({ c.typed, EditorSelection::collapsed(static_cast<int>(c.typed.size())), 0 });

        controller.saveTo(kDraftConversation, editor, c.mentions, c.memes);

        const std::optional<MessageDraft> draft = controller.restore(kDraftConversation);
        ASSERT_EQ(draft.has_value(), c.restored);
        // For the rows that leave no draft, 0 proves that the save removed the older draft from
        // the service, not merely that restore hid it.
        EXPECT_EQ(drafts.count(), c.restored ? 1 : 0);
        if (!draft)
            continue;
        EXPECT_EQ(draft->text, c.restoredText);
        EXPECT_EQ(draft->mentionDetails, c.mentions);
        EXPECT_EQ(draft->memeAttachments, c.memes);
        EXPECT_EQ(draft->replyToMessage.has_value(), c.storedReply);
        if (draft->replyToMessage) {
            EXPECT_EQ(draft->replyToMessage->id(), QStringLiteral("m-1"));
        }

        // The text loads back into a fresh composer as it was saved.
        RichTextEditingController next;
        next.loadFromMarkdown(draft->text);
        EXPECT_EQ(next.toMarkdown(), c.restoredText);
    }
}

// The stored reply matters here: the rows above show that a reply alone keeps a draft alive, so
// clearing just the text would still leave something to restore. The second conversation gets the
// same text to show that the clear goes by conversation id.
TEST(MessageInputDraftControllerTest, ClearingForASentMessageDropsTheWholeDraftOfThatConversationOnly)
{
    DraftService drafts;
    const MessageInputDraftController controller(&drafts);
    RichTextEditingController editor;
    editor.setValue({ QStringLiteral("sent"), EditorSelection::collapsed(4), 0 });
    drafts.updateReplyContext(kDraftConversation, draftControllerReply(QStringLiteral("m-1")));
    controller.saveTo(kDraftConversation, editor, {}, {});
    controller.saveTo(QStringLiteral("c-2"), editor, {}, {});

    controller.clear(kDraftConversation);

    EXPECT_FALSE(controller.restore(kDraftConversation));
    EXPECT_FALSE(drafts.getDraft(kDraftConversation));
    ASSERT_TRUE(controller.restore(QStringLiteral("c-2")));
    EXPECT_EQ(controller.restore(QStringLiteral("c-2"))->text, QStringLiteral("sent"));
}

// A composer built without a draft service neither stores nor finds a draft.
TEST(MessageInputDraftControllerTest, WithoutADraftServiceNothingIsStoredOrFound)
{
    // With a null service, save and clear have to return without touching it, and restore has to
    // give an empty optional.
    const MessageInputDraftController controller(nullptr);
    RichTextEditingController editor;
    editor.setValue({ QStringLiteral("text"), EditorSelection::collapsed(4), 0 });

    controller.saveTo(kDraftConversation, editor, {}, {});
    controller.clear(kDraftConversation);

    EXPECT_FALSE(controller.restore(kDraftConversation));
}
