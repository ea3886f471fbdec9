// The mention picker: its labels, what the card holds, keeping the highlight
// in view, placement above the composer, and the overlay that shows it while
// the text field keeps the focus.
#include "presentation/widgets/composer/mention_picker_overlay.h"
#include "presentation/widgets/composer/mention_suggestion_picker.h"
#include "presentation/widgets/composer/message_input_mentions.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include "conversation_store_stack.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include "../reactions/reaction_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace mention_suggestion_picker_test {

// Checks the picker in three layers: plain functions for labels, scroll offset and placement; the
// picker widget fed through setState(); and the overlay joined to a field, a controller and the
// mentions mixin. The targets in all of them come from target() and people(). In the overlay tests
// type() changes the controller and tells the mixin, and the overlay's picker then follows the
// query and the results in the message store. The same measures run through the numbers: rows of
// 32 px, a view of at most 204 px, and 2 px on top for the card.
MentionTarget target(const QString &type, const QString &id, const QString &name, const QString &display = {})
{
    return MentionTarget(MentionTarget::Fields { type, id, name, display, std::nullopt });
}

QList<MentionTarget> people(int count)
{
    QList<MentionTarget> out;
    for (int i = 0; i < count; ++i)
        out << target("user", QString("u-%1").arg(i), QString("user%1").arg(i));
    return out;
}

// A tag or special target leads with "@" and its handle, while a bot or user leads with the
// trimmed display name and puts the handle second. A display name of blanks counts as none, so the
// bot falls back to "helper". A special target's display name replaces the fixed text only if it
// says more than the handle, which "@all" does not.
TEST(MentionPickerLabels, EachTypeReadsAsThePickerShowsIt)
{
    const struct
    {
        const char *name;
        MentionTarget target;
        QString primary, secondary;
    } cases[] = {
        { "tag", target("tag", "t-1", "design", "Дизайн"), "@design", "тег" },
        { "here without a display name", target("special", "here", "here"), "@here", "сейчас в сети" },
        { "here by id only", target("special", "here", "", "@here"), "@here", "сейчас в сети" },
        { "all", target("special", "all", "all", "@all"), "@all", "все участники" },
        { "special with its own display name", target("special", "all", "all", "Все в канале"), "@all",
            "Все в канале" },
        { "bot", target("bot", "b-1", "helper", "Помощник"), "Помощник", "@helper · бот" },
        { "bot without a display name", target("bot", "b-1", "helper", "  "), "helper", "@helper · бот" },
        { "user", target("user", "u-1", "anna", " Анна Ким "), "Анна Ким", "@anna" },
        { "unknown type reads as a user", target("robot", "r-1", "robo", "Робо"), "Робо", "@robo" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mention_picker::primaryLabel(c.target), c.primary);
        EXPECT_EQ(mention_picker::secondaryLabel(c.target), c.secondary);
    }
}

// The offset changes only as far as the row needs. Row 6 ends at 7 * 32 = 224, so 224 - 204 = 20
// brings its lower edge into view. Row 1 starts at 32, above offset 100, so the offset becomes 32.
// Row 2 spans 64 to 96 and already shows at offset 0.
TEST(MentionPickerGeometry, TheHighlightStaysInViewAndThePickerSitsAboveTheFrame)
{
    // 10 rows: 320 px of content in a 204 px view, so at most 116 px of scrolling.
    const struct
    {
        const char *name;
        int index, offset, expected;
    } scrolls[] = {
        { "visible row stays", 2, 0, 0 },
        { "row below the view", 6, 0, 20 },
        { "row above the view", 1, 100, 32 },
        { "last row from the top", 9, 0, 116 },
        { "first row after wrapping", 0, 116, 0 },
    };
    for (const auto &s : scrolls) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(mention_picker::scrollOffsetFor(s.index, s.offset, 116), s.expected);
    }

    // The width rule switches at 600 px: a frame of 599 gives the picker its own width and left
    // edge, one of 600 gives 420 px starting at 10 + 12 = 22. The top is 500 - 4 - 66 = 430 in
    // both.
    const struct
    {
        const char *name;
        QRect frame;
        QRect expected;
    } places[] = {
        { "narrow composer: its width", QRect(10, 500, 599, 80), QRect(10, 500 - 4 - 66, 599, 66) },
        { "wide composer: 420 px, 12 px in", QRect(10, 500, 600, 80), QRect(22, 500 - 4 - 66, 420, 66) },
    };
    for (const auto &p : places) {
        SCOPED_TRACE(p.name);
        const QRect placed = mention_picker::placement(p.frame, 66);
        EXPECT_EQ(placed, p.expected);
        // QRect::bottom() is top + height - 1, here 495, so 1 is added to reach the real lower
        // edge before the gap.
        EXPECT_EQ(placed.bottom() + 1 + 4, p.frame.top()) << "4 px gap above the frame";
    }
}

class MentionSuggestionPickerTest : public ::testing::Test
{
protected:
    MentionSuggestionPicker *picker()
    {
        auto *p = new MentionSuggestionPicker(nullptr, &ui.window);
        p->setOnHighlight([this](int i) { highlighted << i; });
        p->setOnSelect([this](const MentionTarget &t) { selected << t.id(); });
        return p;
    }

    ScopedVirtualClock time;
    ThemedWindow ui { QSize(600, 400) };
    QList<int> highlighted;
    QStringList selected;
};

// One picker goes through all the cases, so each state also has to replace what the last one left.
// Results win over a running search, and a query of blanks counts as empty. Heights are the
// content plus 2 px: 32 + 2 = 34 for a status row, 64 + 2 = 66 for two rows, and 9 * 32 = 288 cut
// to 204 gives 206.
TEST_F(MentionSuggestionPickerTest, TheCardHoldsRowsOrOneStatusRow)
{
    const struct
    {
        const char *name;
        int count;
        bool searching;
        QString query;
        mention_picker::Content content;
        QString status;
        int height;
    } cases[] = {
        { "empty query, nothing found: nothing", 0, false, "  ", mention_picker::Content::none, "", 0 },
        { "searching", 0, true, "", mention_picker::Content::searching, "Ищем...", 34 },
        { "nothing found for a query", 0, false, "zz", mention_picker::Content::nothingFound, "Ничего не найдено", 34 },
        { "results while a search runs", 2, true, "", mention_picker::Content::list, "", 66 },
        { "many rows cap at 204 px", 9, false, "u", mention_picker::Content::list, "", 206 },
    };
    MentionSuggestionPicker *p = picker();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        p->setState({ people(c.count), c.searching, c.query, 0 });
        EXPECT_EQ(p->content(), c.content);
        EXPECT_EQ(p->statusText(), c.status);
        EXPECT_EQ(p->rowCount(), c.content == mention_picker::Content::list ? c.count : 0);
        EXPECT_EQ(p->preferredHeight(), c.height);
        // A card dropped by the new state may still be waiting for its deferred delete, and
        // findChild() would find it.
        flushDeletes();
        EXPECT_EQ(p->findChild<QFrame *>("mention-suggestion-picker") != nullptr, c.height > 0);
    }
}

TEST_F(MentionSuggestionPickerTest, RowsAreButtonsThatHighlightOnHoverAndSelectOnClick)
{
    MentionSuggestionPicker *p = picker();
    p->setState({ { target("user", "u-1", "anna", "Анна"), target("tag", "t-1", "design") }, false, "", 1 });
    p->setGeometry(0, 0, 400, p->preferredHeight());
    p->show();
    QApplication::processEvents();
    ASSERT_EQ(p->rowCount(), 2);
    EXPECT_EQ(p->row(0)->height(), mention_picker::kRowHeight);
    EXPECT_EQ(p->row(0)->focusPolicy(), Qt::NoFocus);

    QAccessibleInterface *first = QAccessible::queryAccessibleInterface(p->row(0));
    QAccessibleInterface *second = QAccessible::queryAccessibleInterface(p->row(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->role(), QAccessible::Button);
    EXPECT_EQ(first->text(QAccessible::Name), "Анна @anna");
    EXPECT_EQ(second->text(QAccessible::Name), "@design тег");
    EXPECT_FALSE(first->state().selected);
    EXPECT_TRUE(second->state().selected);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(p->row(1), &enter);
    ASSERT_FALSE(highlighted.isEmpty());
    EXPECT_EQ(highlighted.last(), 1);
    QTest::mouseClick(p->row(1), Qt::LeftButton);
    EXPECT_EQ(selected, QStringList { "t-1" });
    QApplication::processEvents();
    EXPECT_FALSE(p->isPointerPressed()) << "cleared on the next loop turn";
}

TEST_F(MentionSuggestionPickerTest, MovingTheHighlightScrollsWithoutRebuildingTheRows)
{
    MentionSuggestionPicker *p = picker();
    const QList<MentionTarget> ten = people(10);
    p->setState({ ten, false, "", 0 });
    p->setGeometry(0, 0, 400, p->preferredHeight());
    p->show();
    QApplication::processEvents();
    // Kept only to compare addresses: the same pointer after the next setState() shows that the
    // row widget was reused.
    QWidget *firstRow = p->row(0);
    p->setState({ ten, false, "", 9 });
    EXPECT_EQ(p->row(0), firstRow);
    EXPECT_EQ(p->scrollOffset(), 10 * 32 - 204);
    p->setState({ ten, false, "", 0 });
    EXPECT_EQ(p->scrollOffset(), 0);
}

// The overlay in a window: a composer frame at the bottom with a text field.
class MentionPickerOverlayTest : public ::testing::Test
{
protected:
    // The window is made active before the field asks for the focus, since hasFocus() holds only
    // in the active window. The overlay comes last because it takes the frame, the field, the
    // mixin and the store.
    void SetUp() override
    {
        stack.messages->setCurrentConversation("c-1");
        stack.messageRepository->targets = { target("user", "u-1", "anna"), target("user", "u-7", "support") };
        frame = new QWidget(&ui.window);
        frame->setGeometry(20, 300, 700, 80);
        field = new QLineEdit(frame);
        field->setGeometry(10, 10, 600, 30);
        QApplication::setActiveWindow(&ui.window);
        field->setFocus();
        overlay = std::make_unique<MentionPickerOverlay>(frame, field, &mentions, stack.messages.get());
        QApplication::processEvents();
    }

    // The mixin is told the text but not the caret, so the controller has to hold both before
    // onTextChanged() runs. The event loop then turns so that the search result and the overlay's
    // reaction are in place when the test looks.
    void type(const QString &text)
    {
        controller.setValue(EditorValue { text, EditorSelection::collapsed(static_cast<int>(text.size())), 0 });
        mentions.onTextChanged(text);
        QApplication::processEvents();
    }

    ScopedVirtualClock time;
    ThemedWindow ui { QSize(800, 420) };
    EventBus bus;
    ConversationStoreStack stack { bus };
    RichTextEditingController controller;
    MessageInputMentionsMixin mentions { &controller, stack.messages.get(),
        [] { return std::optional<QString>("s-1"); } };
    QWidget *frame = nullptr;
    QLineEdit *field = nullptr;
    // Declared last so that it is destroyed first, while the mixin, the store and the window that
    // owns the frame and the field still exist.
    std::unique_ptr<MentionPickerOverlay> overlay;
};

// Both seeded targets show for "su", as the repository's list is not narrowed by the query here,
// so the card is 2 * 32 + 2 = 66 px high. The frame is 700 px wide and gets the wide placement: x
// is 20 + 12 = 32, y is 300 - 4 - 66 = 230.
TEST_F(MentionPickerOverlayTest, AClickOnARowPicksWhileTheFieldKeepsTheFocus)
{
    ASSERT_TRUE(field->hasFocus());
    EXPECT_FALSE(overlay->isShown());
    type(" @su");
    ASSERT_TRUE(overlay->isShown());
    MentionSuggestionPicker *p = overlay->picker();
    EXPECT_EQ(p->geometry(), QRect(32, 300 - 4 - (2 * 32 + 2), 420, 2 * 32 + 2));
    EXPECT_TRUE(p->testAttribute(Qt::WA_ShowWithoutActivating));

    QTest::mousePress(p->row(1), Qt::LeftButton);
    EXPECT_TRUE(overlay->isPointerInPicker());
    EXPECT_TRUE(field->hasFocus()) << "the press does not take the focus";
    QTest::mouseRelease(p->row(1), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(controller.text(), " @support ");
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(overlay->isShown());
    EXPECT_EQ(mentions.mentionDetails().size(), 1);
}

TEST_F(MentionPickerOverlayTest, FocusLossClosesUnlessThePointerIsInThePicker)
{
    auto *elsewhere = new QLineEdit(&ui.window);
    elsewhere->setGeometry(20, 20, 100, 30);
    elsewhere->show();
    type("@");
    ASSERT_TRUE(overlay->isShown());

    // Pressed in the picker: the query survives a focus loss and the field gets the focus back.
    QTest::mousePress(overlay->picker()->row(0), Qt::LeftButton);
    elsewhere->setFocus();
    EXPECT_TRUE(mentions.isQueryActive());
    // A button clicks only if the release lands on it, and (-5, -5) lies outside, so the press
    // ends without a pick.
    QTest::mouseRelease(overlay->picker()->row(0), Qt::LeftButton, {}, QPoint(-5, -5));
    QApplication::processEvents();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(mentions.isQueryActive()) << "released outside the row: nothing picked";

    elsewhere->setFocus();
    EXPECT_FALSE(mentions.isQueryActive());
    EXPECT_FALSE(overlay->isShown());
}

// An active query does not imply a visible picker: with no targets a bare "@" shows no card, while
// "@zz" shows the status row. Code that needs to know about the query has to ask isQueryActive(),
// not isShown().
TEST_F(MentionPickerOverlayTest, AnEmptyQueryWithNoResultsShowsNothing)
{
    stack.messageRepository->targets = {};
    type("@");
    EXPECT_TRUE(mentions.isQueryActive());
    EXPECT_FALSE(overlay->isShown());
    type("@zz");
    ASSERT_TRUE(overlay->isShown());
    EXPECT_EQ(overlay->picker()->statusText(), "Ничего не найдено");
}

} // namespace mention_suggestion_picker_test
