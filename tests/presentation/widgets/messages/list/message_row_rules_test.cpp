/*
 * Checks the free functions that decide how one message row looks: grouping, day and unread
 * separators, permitted actions, label texts and the parts of a bot message. Nothing here opens a
 * store or a widget: each test builds Message values with rulesMessage or rulesBotMessage and
 * compares the functions' answers with expected ones. Bot messages take one more step, as
 * botContentFor first turns the metadata into a BotContent, which the display rules then take,
 * mostly along with the message. Most tests are tables walked in a loop, with SCOPED_TRACE naming
 * the failing case. All times are offsets from one fixed noon, so no result depends on the clock.
 */
#include "presentation/widgets/messages/list/message_row_rules.h"

#include <gtest/gtest.h>

namespace {

using namespace message_rows;

// Noon leaves twelve hours on either side, so offsets of seconds or minutes cannot slip into
// another day and bring in a day separator by accident.
const QDateTime kRulesBase(QDate(2026, 12, 14), QTime(12, 0));

Message rulesMessage(const QString &author, const QDateTime &at, std::function<void(Message::Fields &)> adjust = {})
{
    Message::Fields f;
    // The id joins author and time to the second: two messages by one author at the same moment
    // get the same id unless adjust changes it.
    f.id = author + at.toString(Qt::ISODate);
    f.conversationId = QStringLiteral("c-1");
    f.authorId = author;
    f.sentAt = at;
    // Runs after the defaults are filled in, so a case can override each of them as well as set
    // further fields.
    if (adjust)
        adjust(f);
    return Message(std::move(f));
}

TEST(MessageRowRulesTest, GroupingAndDaySeparators)
{
    RowContext context;
    context.currentConversationId = QStringLiteral("c-1");
    // Sixty seconds apart and by one author, so the time limit alone would group them; only the
    // change of date can make the "across midnight" case fail to group.
    const QDateTime late(QDate(2026, 12, 14), QTime(23, 59, 30));
    const QDateTime early(QDate(2026, 12, 15), QTime(0, 0, 30));
    struct Case
    {
        const char *name;
        Message older;
        Message newer;
        // Expected answers for newer, the row being drawn; older is the message just before it in
        // time.
        bool grouped;
        bool separator;
    };
    // The limit for grouping is five minutes, exclusive: 299 s still groups, 300 s does not. The
    // other undivided cases stay 10 s apart, so that only the author, system flag, parent or
    // thread can be the reason for a refusal.
    const Case cases[] = {
        { "4 min 59 s apart", rulesMessage("a", kRulesBase), rulesMessage("a", kRulesBase.addSecs(299)), true, false },
        { "5 min apart", rulesMessage("a", kRulesBase), rulesMessage("a", kRulesBase.addSecs(300)), false, false },
        { "other author", rulesMessage("b", kRulesBase), rulesMessage("a", kRulesBase.addSecs(10)), false, false },
        { "older is system", rulesMessage("a", kRulesBase, [](Message::Fields &f) { f.isSystem = true; }),
            rulesMessage("a", kRulesBase.addSecs(10)), false, false },
        { "newer is system", rulesMessage("a", kRulesBase),
            rulesMessage("a", kRulesBase.addSecs(10), [](Message::Fields &f) { f.isSystem = true; }), false, false },
        { "newer is a reply", rulesMessage("a", kRulesBase),
            rulesMessage("a", kRulesBase.addSecs(10), [](Message::Fields &f) { f.parentMessageId = "p"; }), false,
            false },
        { "older is a thread root",
            rulesMessage("a", kRulesBase, [](Message::Fields &f) { f.thread = ThreadInfo(ThreadInfo::Fields {}); }),
            rulesMessage("a", kRulesBase.addSecs(10)), false, false },
        { "across midnight", rulesMessage("a", late), rulesMessage("a", early), false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isGrouped(c.newer, &c.older, context), c.grouped);
        EXPECT_EQ(hasDaySeparator(c.newer, &c.older), c.separator);
    }
    // The oldest loaded message always has its separator.
    EXPECT_TRUE(hasDaySeparator(rulesMessage("a", kRulesBase), nullptr));
    // A null older message means there is nothing to join, so the row stands ungrouped.
    EXPECT_FALSE(isGrouped(rulesMessage("a", kRulesBase), nullptr, context));

    // In a thread, a reply to the thread itself is no reply: it groups.
    RowContext thread = context;
    // The parent id equals currentConversationId, "c-1", and thread starting is off, which is how
    // the rules recognise a thread's own view. The parent "p" in the table above names another
    // message, so there the reply stands alone.
    thread.canStartThread = false;
    const Message toThread
        = rulesMessage("a", kRulesBase.addSecs(10), [](Message::Fields &f) { f.parentMessageId = "c-1"; });
    EXPECT_TRUE(isGrouped(toThread, &cases[0].older, thread));
}

TEST(MessageRowRulesTest, UnreadLineStandsAboveTheFirstForeignUnreadMessage)
{
    struct Case
    {
        const char *name;
        // Index of the last read message. The line belongs to index baseline + 1 alone: with 41 it
        // stands at 42 and not at 43, although 43 is unread too.
        int baseline;
        int index;
        QString author;
        bool line;
    };
    // A baseline of 0 or -1 gives no line, even where the index is exactly one higher, as in 0
    // then 1 and -1 then 0. The user's own message gets none either.
    const Case cases[] = {
        { "foreign 42 after 41", 41, 42, "u-bob", true },
        { "own 42 after 41", 41, 42, "u-me", false },
        { "foreign 43 after 41", 41, 43, "u-bob", false },
        { "read position 0", 0, 1, "u-bob", false },
        { "read position unknown", -1, 0, "u-bob", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RowContext context;
        context.currentUserId = QStringLiteral("u-me");
        context.unreadBaselineIndex = c.baseline;
        const Message message = rulesMessage(c.author, kRulesBase, [&c](Message::Fields &f) { f.msgIndex = c.index; });
        EXPECT_EQ(hasUnreadLine(message, context), c.line);
    }
}

TEST(MessageRowRulesTest, ActionsFollowOwnershipAuthorKindAndRetryState)
{
    RowContext context;
    context.currentUserId = QStringLiteral("u-me");
    const Message own = rulesMessage("u-me", kRulesBase);
    // Same author id as the current user: the "bot" author type alone takes edit and remove away.
    const Message bot = rulesMessage("u-me", kRulesBase, [](Message::Fields &f) { f.authorType = "bot"; });
    const Message failed
        = rulesMessage("u-me", kRulesBase, [](Message::Fields &f) { f.status = MessageStatus::failed; });
    // Differs from the failed message above only by the flag in systemData, so the flag must be
    // what withdraws the retry.
    const Message retryOff = rulesMessage("u-me", kRulesBase, [](Message::Fields &f) {
        f.status = MessageStatus::failed;
        f.systemData = QJsonObject { { "_retryDisabled", true } };
    });
    const Message deleted = rulesMessage("u-bob", kRulesBase, [](Message::Fields &f) { f.isDeleted = true; });
    EXPECT_TRUE(actionsFor(own, false, context).edit);
    EXPECT_TRUE(actionsFor(own, false, context).remove);
    EXPECT_FALSE(actionsFor(bot, false, context).edit);
    EXPECT_FALSE(actionsFor(bot, false, context).remove);
    EXPECT_TRUE(actionsFor(failed, false, context).retry);
    EXPECT_FALSE(actionsFor(retryOff, false, context).retry);
    EXPECT_FALSE(actionsFor(deleted, false, context).contextMenu);
    EXPECT_FALSE(actionsFor(deleted, false, context).reply);
}

TEST(MessageRowRulesTest, ReplyCountsAgesAndAttentionCounts)
{
    // Russian plural forms follow the last digits: 21 takes the form of 1 and 22 that of 2, but 11
    // and 12 take the form of 5. Exact counts end at 99; from 100 on the label stays "100+", so
    // 112 reads the same as 100.
    const std::pair<int, const char *> counts[] = { { 1, "1 ответ" }, { 21, "21 ответ" }, { 2, "2 ответа" },
        { 22, "22 ответа" }, { 5, "5 ответов" }, { 11, "11 ответов" }, { 12, "12 ответов" }, { 99, "99 ответов" },
        { 100, "100+ ответов" }, { 112, "100+ ответов" } };
    for (const auto &[count, text] : counts) {
        SCOPED_TRACE(count);
        EXPECT_EQ(replyCountLabel(count), QString::fromUtf8(text));
    }
    // Only two forms here: 1 and 21 share the singular, while 3 and 11 share the plural.
    const std::pair<int, const char *> fresh[]
        = { { 1, "· 1 новое" }, { 21, "· 21 новое" }, { 3, "· 3 новых" }, { 11, "· 11 новых" } };
    for (const auto &[count, text] : fresh) {
        SCOPED_TRACE(count);
        EXPECT_EQ(newRepliesLabel(count), QString::fromUtf8(text));
    }
    // Ages round down to the largest whole unit: 61 minutes gives one hour. Under a minute reads
    // as just now, and at eight days there is no relative label at all, so the result is empty.
    const std::pair<qint64, std::optional<QString>> ages[] = { { 59, QStringLiteral("только что") },
        { 61 * 60, QStringLiteral("1ч назад") }, { 5 * 60, QStringLiteral("5м назад") },
        { 3 * 86400, QStringLiteral("3д назад") }, { 8 * 86400, std::nullopt } };
    for (const auto &[seconds, text] : ages) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(relativeAgeLabel(kRulesBase, kRulesBase.addSecs(seconds)), text);
    }
    EXPECT_EQ(attentionCountLabel(120), QStringLiteral("99+"));
    EXPECT_EQ(attentionCountLabel(99), QStringLiteral("99"));

    ThreadInfo::Fields thread;
    thread.replyCount = 3;
    thread.unreadCount = 2;
    // Two replies are unread, yet the user wrote the last one, so the thread does not count as
    // having news. The same thread with another last author does.
    thread.lastAuthorId = QStringLiteral("u-me");
    EXPECT_FALSE(threadHasNewReplies(ThreadInfo(thread), QStringLiteral("u-me")));
    thread.lastAuthorId = QStringLiteral("u-bob");
    EXPECT_TRUE(threadHasNewReplies(ThreadInfo(thread), QStringLiteral("u-me")));
}

} // namespace

namespace {

const QString kRulesPoll = QStringLiteral(R"({"poll":{"question":"Обед?","options":[{"id":"a","text":"Суп"}]}})");
const QString kRulesButtons = QStringLiteral(
    R"({"version":1,"blocks":[{"type":"actions","elements":[{"type":"button","action_id":"a","signed_token":"t","text":"Да"}]}]})");

QString rulesRun(bool terminal, const QString &status, const QString &statusText)
{
    // The first placeholder has no quotes, so it becomes a JSON boolean. The texts are inserted
    // without JSON escaping: a quote or backslash in statusText would break the document.
    return QStringLiteral(
        R"({"version":1,"kind":"agent_run","agent_run":{"sequence":4,"is_terminal":%1,"status":"%2","status_text":"%3"}})")
        .arg(terminal ? "true" : "false", status, statusText);
}

Message rulesBotMessage(
    const std::optional<QString> &metadata, const QString &text, std::function<void(Message::Fields &)> adjust = {})
{
    return rulesMessage("bot-1", kRulesBase, [&](Message::Fields &f) {
        f.id = QStringLiteral("m-bot");
        f.authorType = QStringLiteral("bot");
        f.text = text;
        f.botMetadataJson = metadata;
        // Each bot message carries a reaction, so that showsReactions has something to hide.
        f.reactions = { ReactionSummary(ReactionSummary::Fields { .reactionKey = "👍", .count = 2 }) };
        if (adjust)
            adjust(f);
    });
}

} // namespace

TEST(MessageRowRulesTest, BotContentDecidesBodyReactionsAndTheGenericView)
{
    const auto deleted = [](Message::Fields &f) { f.isDeleted = true; };
    const auto withFile = [](Message::Fields &f) {
        f.attachments = { FileAttachment(FileAttachment::Fields { .fileId = "f1", .fileName = "a.pdf" }) };
    };
    struct Case
    {
        const char *name;
        Message message;
        bool poll;
        bool body;
        bool reactions;
        bool generic;
    };
    // A valid poll replaces body, reactions and generic view; once deleted, it gives the body back
    // but still no reactions. A terminal run needs the generic view only when its status text adds
    // something: texts are compared trimmed, so " Ошибка " repeats " Ошибка", and an empty status
    // counts as the default phrase. Metadata that is no JSON still gets the generic view, while an
    // unreadable run does not.
    const Case cases[] = {
        { "no metadata", rulesBotMessage(std::nullopt, "Привет"), false, true, true, false },
        { "legacy rich content", rulesBotMessage(R"({"attachments":[]})", "Привет"), false, true, true, true },
        { "valid poll", rulesBotMessage(kRulesPoll, "Голосуем"), true, false, false, false },
        { "deleted poll", rulesBotMessage(kRulesPoll, "Голосуем", deleted), true, true, false, false },
        { "interactive blocks", rulesBotMessage(kRulesButtons, "Выберите"), false, true, true, false },
        { "running agent", rulesBotMessage(rulesRun(false, "using_tool", "Ищу"), "Ищу"), false, false, true, true },
        { "completed agent", rulesBotMessage(rulesRun(true, "completed", "Готово"), "Итог"), false, true, true, false },
        { "failed, status text differs", rulesBotMessage(rulesRun(true, "failed", "Ошибка"), "Итог"), false, true, true,
            true },
        { "failed, status text repeats the text", rulesBotMessage(rulesRun(true, "failed", " Ошибка "), " Ошибка"),
            false, true, true, false },
        { "empty status text against the default",
            rulesBotMessage(rulesRun(true, "cancelled", ""), "Агент обновляет статус"), false, true, true, false },
        { "unreadable run", rulesBotMessage(R"({"kind":"agent_run"})", "Текст"), false, true, true, false },
        { "not JSON", rulesBotMessage("{", "Текст"), false, true, true, true },
        { "deleted with metadata", rulesBotMessage(R"({"attachments":[]})", "", deleted), false, true, false, false },
        { "blank text beside a file", rulesBotMessage(std::nullopt, "  ", withFile), false, false, true, false },
        { "deleted blank text beside a file",
            rulesBotMessage(std::nullopt, "  ",
                [&](Message::Fields &f) {
                    // Blank text next to a file normally hides the body; deletion must bring it
                    // back, so both changes are applied to one message.
                    withFile(f);
                    deleted(f);
                }),
            false, true, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Read once and passed on, so the display rules judge the same content.
        const BotContent bot = botContentFor(c.message);
        EXPECT_EQ(bot.poll.has_value(), c.poll);
        EXPECT_EQ(showsBody(c.message, bot), c.body);
        EXPECT_EQ(showsReactions(c.message, bot), c.reactions);
        EXPECT_EQ(showsGenericBotView(c.message, bot), c.generic);
    }
}

TEST(MessageRowRulesTest, PollTakesTheMessagesIdsAndTheGapFollowsTheRun)
{
    const Message pollMessage = rulesBotMessage(kRulesPoll, "", [](Message::Fields &f) { f.spaceId = "s-1"; });
    const std::optional<Poll> &poll = botContentFor(pollMessage).poll;
    // The poll JSON has no ids of its own, so those checked below can only come from the message.
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->id, "m-bot");
    EXPECT_EQ(poll->conversationId, "c-1");
    EXPECT_EQ(poll->spaceId, "s-1");
    EXPECT_EQ(poll->authorId, "bot-1");

    const BotContent plain = botContentFor(rulesBotMessage(R"({"attachments":[]})", "x"));
    const BotContent running = botContentFor(rulesBotMessage(rulesRun(false, "using_tool", "Ищу"), "x"));
    struct Case
    {
        const char *name;
        // Refers to plain or running above, which outlive the table.
        const BotContent &bot;
        bool reactions;
        bool thread;
        bool gap;
    };
    // Without a run the gap is kept even if nothing follows. With a run it needs reaction chips or
    // a thread row below it.
    const Case cases[] = {
        { "no run, nothing follows", plain, false, false, true },
        { "run, nothing follows", running, false, false, false },
        { "run, chips follow", running, true, false, true },
        { "run, thread row follows", running, false, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gapAfterGenericBotView(c.bot, c.reactions, c.thread), c.gap);
    }
}
