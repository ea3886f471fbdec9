#include "domain/services/draft_service.h"

#include <gtest/gtest.h>

namespace {

Message draftReply(const QString &id)
{
    Message::Fields fields;
    fields.id = id;
    return Message(fields);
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
        { "a target cleared in a draft with a target", {}, QStringLiteral("m-1"), std::nullopt, true, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DraftService drafts;
        if (!c.text.isEmpty())
            drafts.setDraft(QStringLiteral("c-1"), c.text);
        if (c.before)
            drafts.updateReplyContext(QStringLiteral("c-1"), draftReply(*c.before));
        drafts.updateReplyContext(
            QStringLiteral("c-1"), c.target ? std::optional<Message>(draftReply(*c.target)) : std::nullopt);
        const std::optional<MessageDraft> draft = drafts.messageDraft(QStringLiteral("c-1"));
        ASSERT_EQ(draft.has_value(), c.hasDraft);
        if (!draft)
            continue;
        EXPECT_EQ(draft->text, c.text);
        EXPECT_EQ(draft->replyTo ? std::optional<QString>(draft->replyTo->id()) : std::nullopt, c.after);
        EXPECT_FALSE(drafts.messageDraft(QStringLiteral("c-2")));
    }

    // Emptying the text keeps a draft that still replies to something.
    DraftService drafts;
    drafts.updateReplyContext(QStringLiteral("c-1"), draftReply(QStringLiteral("m-1")));
    drafts.setDraft(QStringLiteral("c-1"), QStringLiteral("x"));
    drafts.setDraft(QStringLiteral("c-1"), QString());
    ASSERT_TRUE(drafts.messageDraft(QStringLiteral("c-1")));
    EXPECT_EQ(drafts.messageDraft(QStringLiteral("c-1"))->replyTo->id(), QStringLiteral("m-1"));
    drafts.clear();
    EXPECT_EQ(drafts.count(), 0);
}
