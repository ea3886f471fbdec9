// The "@" autocomplete over the real message store and the scripted message
// repository: when a query opens and closes, what a pick writes into the text
// and the details, how details are pruned, and the picker keys.
#include "presentation/widgets/composer/message_input_mentions.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include "conversation_store_stack.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace message_input_mentions_test {

// Builds a target from its type, id, mention name and display name. The fifth field stays unset,
// and the display name is empty unless a test needs it.
MentionTarget target(const QString &type, const QString &id, const QString &name, const QString &display = {})
{
    return MentionTarget(MentionTarget::Fields { type, id, name, display, std::nullopt });
}

// Flattens the details to one string, such as "user|u-7|@support, here||@here", so that a single
// comparison covers their number, order and contents. No details give an empty string.
QString detailsText(const QList<MentionDetail> &details)
{
    QStringList out;
    for (const MentionDetail &d : details)
        out << d.type() + "|" + d.targetId() + "|" + d.displayName();
    return out.join(", ");
}

// Joins the mixin to a real text controller and a real message store, with only the repository
// below the store scripted. Tests type through type(), then read the mixin's query, the store's
// suggestions and the calls the repository recorded.
class MessageInputMentionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stack.messages->setCurrentConversation("c-1");
        // Whatever choosing the conversation asked of the repository is dropped, so a test sees
        // only the calls it caused itself.
        stack.messageRepository->calls.clear();
    }

    // The user's edit: the controller holds it, then the mixin hears of it.
    void type(const QString &text, int caret = -1, int extent = -2)
    {
        // A negative caret stands for the end of the text and an extent of -2 for a collapsed
        // selection. So type(" @su") puts the caret at 4, and type(" @su", 1, 4) selects from 1 to
        // 4.
        const int base = caret < 0 ? static_cast<int>(text.size()) : caret;
        controller.setValue(EditorValue { text, EditorSelection { base, extent == -2 ? base : extent }, 0 });
        mentions.onTextChanged(text);
    }

    // Gives each search as query, "@" and space id in call order: "su@s-1" for the query "su", and
    // "@s-1" for an empty query.
    QStringList searchedQueries() const
    {
        QStringList out;
        for (const auto &call : stack.messageRepository->calls) {
            if (call.operation == "searchMentions")
                out << call.args.value("query").toString() + "@" + call.args.value("space_id").toString();
        }
        return out;
    }

    QKeyEvent key(int code) const { return QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier); }

    // Declared first, so the virtual clock exists before the stores are built and is destroyed
    // after them.
    ScopedVirtualClock time;
    EventBus bus;
    ConversationStoreStack stack { bus };
    // The mixin reads this through the lambda below and keeps no copy from construction, so a test
    // can change the space between edits.
    std::optional<QString> space = QStringLiteral("s-1");
    RichTextEditingController controller;
    // Declared last because it holds plain pointers to the controller and the store, and so must
    // be destroyed before them.
    MessageInputMentionsMixin mentions { &controller, stack.messages.get(), [this] { return space; } };
};

// The query runs from just after the last "@" before the caret up to the caret. That "@" must
// stand at index 0 or follow a space or a line feed, and a space inside the query closes it. In
// "@a @bo" the last "@" is at 3, so the query is "bo"; in " @support" with the caret at 3 it is
// just "s".
TEST_F(MessageInputMentionsTest, AQueryOpensOnlyAfterTheStartASpaceOrALineBreak)
{
    const struct
    {
        const char *name;
        QString text;
        int caret; // -1: at the end
        // The index of the "@" itself, not of the first letter after it. Unset means that the text
        // must not open a query.
        std::optional<int> start;
        QString query;
    } cases[] = {
        { "\"@\" first opens an empty query", "@", -1, 0, "" },
        { "space then two letters", " @su", -1, 1, "su" },
        { "a space typed after the query closes it", " @su ", -1, std::nullopt, "" },
        { "e-mail address", "mail@example", -1, std::nullopt, "" },
        { "after a tab", "a\t@x", -1, std::nullopt, "" },
        { "after a line break", "hi\n@al", -1, 3, "al" },
        { "a line feed inside the query keeps it", " @al\nx", -1, 1, "al\nx" },
        { "the last \"@\" before the caret counts", "@a @bo", -1, 3, "bo" },
        { "caret before the \"@\"", " @su", 1, std::nullopt, "" },
        { "caret inside the query", " @support", 3, 1, "s" },
        { "no \"@\" at all", "hello", -1, std::nullopt, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack.messageRepository->calls.clear();
        type(c.text, c.caret);
        EXPECT_EQ(mentions.mentionStart(), c.start);
        EXPECT_EQ(mentions.isQueryActive(), c.start.has_value());
        if (c.start) {
            EXPECT_EQ(mentions.mentionQuery(), c.query);
            // The whole list is compared, so a second search for the same change would fail as
            // well.
            EXPECT_EQ(searchedQueries(), QStringList { c.query + "@s-1" }) << "searched at once, no debounce";
        } else {
            EXPECT_FALSE(mentions.mentionQuery().has_value());
            EXPECT_TRUE(searchedQueries().isEmpty());
        }
        // Empty text closes the query, so the next row starts from the closed state.
        type("");
    }
}

TEST_F(MessageInputMentionsTest, EveryCharacterSearchesAgainAndClosingForgetsTheSuggestions)
{
    stack.messageRepository->targets = { target("user", "u-1", "support") };
    // The delay holds the replies back, which makes the state between request and answer visible.
    stack.messageRepository->delays["searchMentions"] = 100;
    type(" @");
    type(" @s");
    type(" @su");
    // The clock has not moved between the edits, so the three searches went out without waiting
    // for one another or for a reply.
    EXPECT_EQ(searchedQueries(), (QStringList { "@s-1", "s@s-1", "su@s-1" }));
    EXPECT_TRUE(stack.messages->isSearchingMentions());
    EXPECT_TRUE(stack.messages->mentionSuggestions().isEmpty());
    // All three replies fall due together here. The suggestions must still hold one target, not
    // one from each reply.
    time.clock.advance(100);
    EXPECT_FALSE(stack.messages->isSearchingMentions());
    EXPECT_EQ(stack.messages->mentionSuggestions().size(), 1);

    // A change that no longer qualifies closes, and so does a range selection.
    type(" @su ");
    EXPECT_FALSE(mentions.isQueryActive());
    EXPECT_TRUE(stack.messages->mentionSuggestions().isEmpty());
    // This starts a new search whose reply is due 100 ms from now; the range selection below
    // closes the query before that.
    type(" @su");
    ASSERT_TRUE(mentions.isQueryActive());
    type(" @su", 1, 4);
    EXPECT_FALSE(mentions.isQueryActive());
    EXPECT_FALSE(stack.messages->isSearchingMentions()) << "a reply still on its way is dropped";
    // Moves to the moment the dropped reply would arrive. The list staying empty shows that a late
    // answer cannot refill a closed query.
    time.clock.advance(100);
    EXPECT_TRUE(stack.messages->mentionSuggestions().isEmpty());
}

TEST_F(MessageInputMentionsTest, WithoutACurrentSpaceTheQueryStaysOpenButNothingIsSearched)
{
    // An unset space and an empty id must act alike: the query is tracked, but there is no space
    // to search in.
    for (const std::optional<QString> &none : { std::optional<QString>(), std::optional<QString>(QString()) }) {
        SCOPED_TRACE(none ? "empty id" : "no space");
        space = none;
        type(" @su");
        EXPECT_TRUE(mentions.isQueryActive());
        EXPECT_EQ(mentions.mentionQuery(), "su");
        EXPECT_TRUE(searchedQueries().isEmpty());
        type("");
    }
}

// The pick replaces the text from the "@" to the caret with "@", the mention name and a space, and
// leaves what follows the caret alone. For " @su" the "@" is at 1 and "@support " has 9
// characters, so the caret lands at 10.
TEST_F(MessageInputMentionsTest, APickReplacesTheQueryAndRecordsItsDetail)
{
    const struct
    {
        const char *name;
        QString text;
        int caret;
        MentionTarget picked;
        QString expectedText;
        int expectedCaret;
        // The written name comes from the mention name: the first row's display name appears
        // neither in the text nor in the detail.
        QString details;
    } cases[] = {
        { "user", " @su", 4, target("user", "u-7", "support", "Служба"), " @support ", 10, "user|u-7|@support" },
        { "a space after the caret stays", " @su tail", 4, target("user", "u-7", "support"), " @support  tail", 10,
            "user|u-7|@support" },
        { "caret inside the query: the rest after it stays", " @suXY", 4, target("user", "u-7", "support"),
            " @support XY", 10, "user|u-7|@support" },
        { "bot counts as a user", "@he", 3, target("bot", "b-1", "helper"), "@helper ", 8, "user|b-1|@helper" },
        { "tag", "hi @de", 6, target("tag", "t-1", "design"), "hi @design ", 11, "tag|t-1|@design" },
        { "here", "@", 1, target("special", "here", "here"), "@here ", 6, "here||@here" },
        { "all", "@a", 2, target("special", "all", "all"), "@all ", 5, "all||@all" },
        { "no mention name: nothing inserted", " @su", 4, target("user", "", ""), " @su", 4, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Details outlive a query, so they are emptied here to keep one row's pick out of the next
        // row's result.
        mentions.setMentionDetails({});
        type(c.text, c.caret);
        ASSERT_TRUE(mentions.isQueryActive());
        // With no name to write, the last row leaves text, caret and details as they were, yet its
        // query still ends.
        mentions.selectMention(c.picked);
        EXPECT_EQ(controller.text(), c.expectedText);
        EXPECT_EQ(controller.selection(), EditorSelection::collapsed(c.expectedCaret));
        EXPECT_EQ(detailsText(mentions.mentionDetails()), c.details);
        EXPECT_FALSE(mentions.isQueryActive()) << "a pick always ends the query";
    }
}

TEST_F(MessageInputMentionsTest, APickWithoutAQueryOrWithTheCaretBeforeTheAtChangesNothing)
{
    type("plain");
    mentions.selectMention(target("user", "u-7", "support"));
    EXPECT_EQ(controller.text(), "plain");
    EXPECT_TRUE(mentions.mentionDetails().isEmpty());

    // Arrow keys move the caret without a text change: the query stays open.
    type(" @su");
    // Sets the value without calling onTextChanged(), as a bare caret move does. The mixin still
    // holds a start of 1 while the caret is at 0, so there is no valid range to replace.
    controller.setValue(EditorValue { " @su", EditorSelection::collapsed(0), 0 });
    ASSERT_TRUE(mentions.isQueryActive());
    mentions.selectMention(target("user", "u-7", "support"));
    EXPECT_EQ(controller.text(), " @su");
    EXPECT_TRUE(mentions.mentionDetails().isEmpty());
    // The refused pick still ends the query, so a stale start index is not kept for the next one.
    EXPECT_FALSE(mentions.isQueryActive());
}

TEST_F(MessageInputMentionsTest, DetailsAreKeptOncePerTypeAndTarget)
{
    // Each pick leaves a space at the end of the text, so the appended "@" opens a new query. The
    // first one opens at index 0 of the empty text.
    const auto pick = [&](const MentionTarget &t) {
        type(controller.text() + "@");
        mentions.selectMention(t);
    };
    pick(target("user", "u-7", "support"));
    // Same type and id under another display name: the text gets a second copy, but the first
    // detail stays the only one. The two specials below both have an empty id and are told apart
    // by their type.
    pick(target("user", "u-7", "support", "Другое имя"));
    pick(target("special", "here", "here"));
    pick(target("special", "all", "all"));
    EXPECT_EQ(controller.text(), "@support @support @here @all ");
    EXPECT_EQ(detailsText(mentions.mentionDetails()), "user|u-7|@support, here||@here, all||@all");
}

TEST_F(MessageInputMentionsTest, ADetailGoesWhenTheLastCopyOfItsNameLeavesTheText)
{
    mentions.setMentionDetails({ MentionDetail("user", "u-7", "@support"), MentionDetail("tag", "t-1", "@design") });
    // The steps build on each other: the details left by one are the input of the next, so their
    // order matters. Once "@design" is pruned in the fourth step, nothing later brings it back.
    const struct
    {
        const char *name;
        QString text;
        // The defaults of type(), spelled out: -1 puts the caret at the end, -2 collapses the
        // selection. Only the third step selects a range, and its text "x" would otherwise have
        // pruned both details.
        int caret, extent;
        QString details;
    } steps[] = {
        { "both present", "@support and @design", -1, -2, "user|u-7|@support, tag|t-1|@design" },
        { "a hand-typed copy keeps it", "@design x @support", -1, -2, "user|u-7|@support, tag|t-1|@design" },
        { "a range selection prunes nothing", "x", 0, 1, "user|u-7|@support, tag|t-1|@design" },
        { "one name gone", "@support only", -1, -2, "user|u-7|@support" },
        { "inside a query it still counts", "@support", -1, -2, "user|u-7|@support" },
        { "all gone", "@suppor", -1, -2, "" },
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        type(s.text, s.caret, s.extent);
        EXPECT_EQ(detailsText(mentions.mentionDetails()), s.details);
    }
}

TEST_F(MessageInputMentionsTest, ArrowsWrapEnterPicksTheHighlightAndEscapeCloses)
{
    stack.messageRepository->targets
        = { target("user", "u-1", "anna"), target("user", "u-2", "boris"), target("user", "u-3", "vera") };
    // No delay is scripted here, so the three suggestions are expected as soon as the edit
    // returns.
    type("@");
    ASSERT_EQ(stack.messages->mentionSuggestions().size(), 3);

    // The highlight starts at 0 in a list of three, so Up wraps to 2 and the next Down wraps back
    // to 0. The moves run in sequence, each from the row the last one left, and end on 0.
    const struct
    {
        int key;
        int highlighted;
    } moves[]
        = { { Qt::Key_Up, 2 }, { Qt::Key_Down, 0 }, { Qt::Key_Down, 1 }, { Qt::Key_Down, 2 }, { Qt::Key_Down, 0 } };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.key == Qt::Key_Up ? "up" : "down");
        EXPECT_EQ(mentions.handleMentionKeyEvent(key(m.key)), MessageInputMentionsMixin::KeyResult::handled);
        EXPECT_EQ(mentions.highlightedIndex(), m.highlighted);
    }
    EXPECT_EQ(mentions.handleMentionKeyEvent(key(Qt::Key_Tab)), MessageInputMentionsMixin::KeyResult::ignored);
    // Moves from row 0 to row 1, so that Enter must take "boris" and not simply the first
    // suggestion.
    mentions.handleMentionKeyEvent(key(Qt::Key_Down));
    int focusRequests = 0;
    QObject::connect(&mentions, &MessageInputMentionsMixin::focusFieldRequested, [&] { ++focusRequests; });
    EXPECT_EQ(mentions.handleMentionKeyEvent(key(Qt::Key_Enter)), MessageInputMentionsMixin::KeyResult::handled);
    EXPECT_EQ(controller.text(), "@boris ");
    // The pick returns the highlight to the first row, and asks once for the field to get the
    // focus back.
    EXPECT_EQ(mentions.highlightedIndex(), 0);
    EXPECT_EQ(focusRequests, 1);

    // With no query every key goes on to the composer.
    for (int code : { Qt::Key_Return, Qt::Key_Escape, Qt::Key_Down })
        EXPECT_EQ(mentions.handleMentionKeyEvent(key(code)), MessageInputMentionsMixin::KeyResult::ignored);

    type("@");
    // Escape is consumed only while a query is open; the loop above sends the same key without one
    // and it is ignored.
    EXPECT_EQ(mentions.handleMentionKeyEvent(key(Qt::Key_Escape)), MessageInputMentionsMixin::KeyResult::handled);
    EXPECT_FALSE(mentions.isQueryActive());
    EXPECT_TRUE(stack.messages->mentionSuggestions().isEmpty());
}

// Enter must stay usable for the composer when there is no suggestion to take, both during the
// search and after an empty result.
TEST_F(MessageInputMentionsTest, EnterIsLeftToTheComposerWhileNothingCanBePicked)
{
    stack.messageRepository->delays["searchMentions"] = 100;
    type("@zz");
    ASSERT_TRUE(stack.messages->isSearchingMentions());
    EXPECT_EQ(mentions.handleMentionKeyEvent(key(Qt::Key_Return)), MessageInputMentionsMixin::KeyResult::ignored)
        << "while searching";
    // Arrows are consumed even with an empty list, so they do not move the caret while the query
    // is open. The highlight has no row to go to and stays at 0.
    for (int code : { Qt::Key_Up, Qt::Key_Down }) {
        EXPECT_EQ(mentions.handleMentionKeyEvent(key(code)), MessageInputMentionsMixin::KeyResult::handled);
        EXPECT_EQ(mentions.highlightedIndex(), 0);
    }
    time.clock.advance(100);
    ASSERT_FALSE(stack.messages->isSearchingMentions());
    EXPECT_EQ(mentions.handleMentionKeyEvent(key(Qt::Key_Enter)), MessageInputMentionsMixin::KeyResult::ignored)
        << "nothing found";
    EXPECT_EQ(controller.text(), "@zz");
    // An ignored Enter changes nothing in the mixin: the query stays open and the text stays as
    // typed.
    EXPECT_TRUE(mentions.isQueryActive());
}

// A special target becomes "here" if its name or its id says so and "all" otherwise, in both cases
// without an id. A tag keeps its type and id, and every other type in the table becomes a user.
TEST(MentionDetailTable, EachTargetTypeGivesItsDetail)
{
    const struct
    {
        const char *name;
        MentionTarget target;
        // The display text is "@" with the mention name, even when a display name exists: "anna"
        // wins over "Анна". The display name steps in for the unknown type, which has no mention
        // name and gives "@Robo". The nameless special gives "@here" instead of its display name.
        QString type, targetId, display;
    } cases[] = {
        { "special named here", target("special", "sp-1", "here"), "here", "", "@here" },
        { "special whose id is here", target("special", "here", "", "Сейчас"), "here", "", "@here" },
        { "special all", target("special", "all", "all"), "all", "", "@all" },
        { "any other special", target("special", "everyone", "everyone"), "all", "", "@everyone" },
        { "tag", target("tag", "t-9", "design"), "tag", "t-9", "@design" },
        { "user", target("user", "u-1", "anna", "Анна"), "user", "u-1", "@anna" },
        { "bot", target("bot", "b-1", "helper"), "user", "b-1", "@helper" },
        { "unknown type", target("robot", "r-1", "", "Robo"), "user", "r-1", "@Robo" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MentionDetail detail = message_input_mentions::detailFor(c.target);
        EXPECT_EQ(detail.type(), c.type);
        EXPECT_EQ(detail.targetId(), c.targetId);
        EXPECT_EQ(detail.displayName(), c.display);
    }
}

} // namespace message_input_mentions_test
