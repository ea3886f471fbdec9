/*
 * Tests that a text field and its controller keep the same text and selection, whichever side
 * changes first. Keys, input method events and paste go into the field and must reach the
 * controller; setValue goes into the controller and must reach the document as an edit. The
 * fixture builds both around an active, focused window, and most tests end by comparing the two
 * sides. The rest covers the growth of the field up to its maximum height and the disabled state.
 */
#include "presentation/widgets/composer/composer_text_field.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

class ComposerTextFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        // Keeps the field at the top with its own height instead of stretching it over the 400
        // pixel window; the growth test relies on this.
        layout->setAlignment(Qt::AlignTop);
        field = new ComposerTextField(controller, &window);
        layout->addWidget(field);
        window.resize(320, 400);
        window.show();
        window.activateWindow();
        // Key input needs an active window with focus. A fatal failure here makes GoogleTest skip
        // the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
    }

    // Compares anchor and caret, not start and end, so the direction of a selection counts: one
    // made leftwards from 10 to 8 must be { 10, 8 }.
    void expectControllerMatchesField()
    {
        const QTextCursor cursor = field->textCursor();
        EXPECT_EQ(controller.text(), field->documentText());
        EXPECT_EQ(controller.selection(), (EditorSelection { cursor.anchor(), cursor.position() }));
    }
    void sendInputMethod(const QString &preedit, const QString &commitString)
    {
        // The preedit is text still being composed; the commit string is inserted for good.
        // sendEvent delivers at once, so the result can be checked right after the call.
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commitString);
        QCoreApplication::sendEvent(field, &event);
    }

    // Declared before the window, so it is destroyed after the field, which the window owns.
    RichTextEditingController controller;
    QWidget window;
    ComposerTextField *field = nullptr;
};

TEST_F(ComposerTextFieldTest, TypingDeletingAndSelectingKeepTheControllerEqualToTheField)
{
    struct Step
    {
        const char *name;
        std::function<void(QWidget *)> keys;
        QString text;
        EditorSelection selection;
    };
    // The steps build on each other, so their order matters. With the caret at 10 in "hello
    // world", two steps left select "rl"; typing x gives "hello woxd" with the caret at 9, and
    // backspace leaves "hello wod" at 8.
    const Step steps[] = {
        { "type", [](QWidget *w) { QTest::keyClicks(w, QStringLiteral("hello world")); }, QStringLiteral("hello world"),
            EditorSelection::collapsed(11) },
        { "caret left", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Left); }, QStringLiteral("hello world"),
            EditorSelection::collapsed(10) },
        { "select two to the left",
            [](QWidget *w) {
                QTest::keyClick(w, Qt::Key_Left, Qt::ShiftModifier);
                QTest::keyClick(w, Qt::Key_Left, Qt::ShiftModifier);
            },
            QStringLiteral("hello world"), { 10, 8 } },
        { "type over the selection", [](QWidget *w) { QTest::keyClick(w, Qt::Key_X); }, QStringLiteral("hello woxd"),
            EditorSelection::collapsed(9) },
        { "backspace", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Backspace); }, QStringLiteral("hello wod"),
            EditorSelection::collapsed(8) },
        { "line break and text",
            [](QWidget *w) {
                QTest::keyClick(w, Qt::Key_End);
                // The break must count as one line feed: End puts the caret at 9, the break moves
                // it to 10 and "ab" to 12.
                QTest::keyClick(w, Qt::Key_Return, Qt::ShiftModifier);
                QTest::keyClicks(w, QStringLiteral("ab"));
            },
            QStringLiteral("hello wod\nab"), EditorSelection::collapsed(12) },
        { "select all", [](QWidget *w) { QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier); },
            QStringLiteral("hello wod\nab"), { 0, 12 } },
        { "delete", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Delete); }, QString(), EditorSelection::collapsed(0) },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.keys(field);
        EXPECT_EQ(controller.text(), step.text);
        EXPECT_EQ(controller.selection(), step.selection);
        expectControllerMatchesField();
    }
}

TEST_F(ComposerTextFieldTest, AValueSetByCodeBecomesAMinimalEditThatUndoReverts)
{
    QTest::keyClicks(field, QStringLiteral("hello world"));
    // Attached after the typing, so it counts only the edit caused by setValue.
    QSignalSpy edits(field->document(), &QTextDocument::contentsChange);

    controller.setValue({ QStringLiteral("hello brave world"), EditorSelection::collapsed(12), 0 });

    // The old and new texts share "hello " in front and "world" at the end, so the one edit
    // inserts the six characters "brave " at 6 and removes nothing. Replacing the whole text would
    // report removed characters.
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.at(0).at(0).toInt(), 6); // position
    EXPECT_EQ(edits.at(0).at(1).toInt(), 0); // removed
    EXPECT_EQ(edits.at(0).at(2).toInt(), 6); // added
    EXPECT_EQ(field->documentText(), QStringLiteral("hello brave world"));
    EXPECT_EQ(field->textCursor().position(), 12);
    expectControllerMatchesField();

    // One undo must take back the inserted word but not the typing before it, and the controller
    // must follow the document.
    field->undo();
    EXPECT_EQ(field->documentText(), QStringLiteral("hello world"));
    EXPECT_EQ(controller.text(), QStringLiteral("hello world"));
    expectControllerMatchesField();
}

TEST_F(ComposerTextFieldTest, CodeValuesOfEveryShapeReachTheDocument)
{
    struct Case
    {
        const char *name;
        EditorValue value;
        QString documentText;
    };
    const Case cases[] = {
        { "replace the middle", { QStringLiteral("one 2 three"), { 4, 5 }, 0 }, QStringLiteral("one 2 three") },
        { "lines", { QStringLiteral("a\nb\n\nc"), EditorSelection::collapsed(3), 0 }, QStringLiteral("a\nb\n\nc") },
        { "remove everything", { QString(), EditorSelection::collapsed(0), 0 }, QString() },
        { "carriage returns", { QStringLiteral("a\r\nb\rc"), EditorSelection::collapsed(1), 0 },
            QStringLiteral("a\nb\nc") },
        { "selection past the end", { QStringLiteral("ab"), { 0, 9 }, 0 }, QStringLiteral("ab") },
    };
    // The cases share one field, so each value is applied over the text left by the case before,
    // and removal starts from a filled document.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.setValue(c.value);
        EXPECT_EQ(field->documentText(), c.documentText);
        // Offsets agree even where the document could not take the text as given.
        EXPECT_EQ(controller.text(), c.documentText);
        const QTextCursor cursor = field->textCursor();
        // A selection of { 0, 9 } on "ab" must be brought within the two characters that exist.
        EXPECT_LE(cursor.position(), int(c.documentText.size()));
        EXPECT_LE(cursor.anchor(), int(c.documentText.size()));
    }
}

TEST_F(ComposerTextFieldTest, APreeditIsNotCommittedTextUntilTheInputMethodCommits)
{
    QTest::keyClicks(field, QStringLiteral("ab"));
    QSignalSpy changes(&controller, &RichTextEditingController::changed);

    sendInputMethod(QStringLiteral("ni"), QString());
    EXPECT_EQ(controller.text(), QStringLiteral("ab"));
    EXPECT_EQ(controller.value().composingLength, 2);

    // A new preedit replaces the previous one, so the composing length becomes 3, not 5, and the
    // document still holds only "ab".
    sendInputMethod(QStringLiteral("nih"), QString());
    EXPECT_EQ(controller.text(), QStringLiteral("ab"));
    EXPECT_EQ(controller.value().composingLength, 3);
    EXPECT_EQ(field->documentText(), QStringLiteral("ab"));

    // An empty preedit with a commit string ends the composition: the text is inserted and the
    // composing length returns to 0.
    sendInputMethod(QString(), QStringLiteral("你好"));
    EXPECT_EQ(controller.text(), QStringLiteral("ab你好"));
    EXPECT_EQ(controller.value().composingLength, 0);
    expectControllerMatchesField();
    // Each input method event reaches the controller once.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(ComposerTextFieldTest, PastedRichTextArrivesAsPlainTextWithLineFeeds)
{
    // The clipboard takes ownership in setMimeData, so the test does not delete it. Both formats
    // are offered to show that the plain one is used and its CRLF becomes a single line feed.
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>bold</b><br>next"));
    mime->setText(QStringLiteral("bold\r\nnext"));
    QApplication::clipboard()->setMimeData(mime);

    field->paste();

    EXPECT_EQ(field->documentText(), QStringLiteral("bold\nnext"));
    QTextCursor inBold(field->document());
    // Position 2 lies inside "bold", where the format would be bold if the HTML had been pasted.
    inBold.setPosition(2);
    EXPECT_NE(inBold.charFormat().fontWeight(), QFont::Bold);
    expectControllerMatchesField();
}

TEST_F(ComposerTextFieldTest, GrowsWithItsContentUpTo120PixelsThenScrolls)
{
    // Lets the first layout finish, so the height taken as one line is the settled one.
    QCoreApplication::processEvents();
    const int oneLine = field->height();
    EXPECT_LT(oneLine, ComposerTextField::kMaxHeight);

    QTest::keyClicks(field, QStringLiteral("first"));
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, QStringLiteral("second"));
    QCoreApplication::processEvents();
    const int twoLines = field->height();
    EXPECT_GT(twoLines, oneLine);
    EXPECT_LE(twoLines, ComposerTextField::kMaxHeight);
    // A scroll range of 0 means that two lines fit and the field has grown instead of scrolling.
    EXPECT_EQ(field->verticalScrollBar()->maximum(), 0);

    QString many;
    for (int i = 0; i < 20; ++i)
        many += QStringLiteral("line %1\n").arg(i);
    // Twenty lines plus the empty one after the last break need more than the maximum, so the
    // height stops there and the scroll range opens.
    controller.setValue({ many, EditorSelection::collapsed(int(many.size())), 0 });
    QCoreApplication::processEvents();
    EXPECT_EQ(field->height(), ComposerTextField::kMaxHeight);
    EXPECT_GT(field->verticalScrollBar()->maximum(), 0);
}

TEST_F(ComposerTextFieldTest, ADisabledFieldTakesNoTyping)
{
    field->setEnabled(false);
    QTest::keyClicks(field, QStringLiteral("abc"));
    // Both sides are checked, so typing can neither reach the document nor slip into the
    // controller alone.
    EXPECT_TRUE(controller.text().isEmpty());
    EXPECT_TRUE(field->documentText().isEmpty());
}

} // namespace
