/*
 * Sends simulated keys to a real composer field and checks which composer action they lead to. A
 * key press reaches the field, whose key handler packs the fixture's flags and recording callbacks
 * into inputs for the keyboard handler; the result decides whether the field goes on with its own
 * editing. Formatting shortcuts are attached to the field separately, and a second fixture
 * connects them to the formatting actions with fake text edits behind them. The window must be
 * shown and active first, because focus and window shortcuts depend on it.
 */
#include "presentation/providers/chat_settings_provider.h"
#include "presentation/widgets/composer/composer_text_field.h"
#include "presentation/widgets/composer/message_input_formatting_actions.h"
#include "presentation/widgets/composer/message_input_keyboard_handler.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSettings>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A shown composer field wired to the keyboard handler the way the composer
// wires it, with every action recorded.
class ComposerKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings live in an INI file inside the temporary directory, so a test starts
        // without stored preferences and leaves the user's own settings alone.
        chatSettings = std::make_unique<ChatSettingsProvider>([this] {
            return std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        });
        auto *layout = new QVBoxLayout(&window);
        field = new ComposerTextField(controller, &window);
        other = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        // The inputs are built anew for each key event, so a flag that a test changes after SetUp
        // counts from the next key on. The callbacks only record their name: closing the panel or
        // cancelling an edit does not reset the flag, and a test has to do that itself.
        field->setKeyHandler([this](const QKeyEvent &event) {
            MessageInputKeyInputs inputs;
            inputs.controller = &controller;
            inputs.chatSettings = chatSettings.get();
            inputs.hasAttachments = hasAttachments;
            inputs.isEditing = isEditing;
            inputs.hasReplyTarget = hasReplyTarget;
            inputs.mediaPanelOpen = mediaPanelOpen;
            inputs.closeMediaPanel = [this] { calls << QStringLiteral("closePanel"); };
            inputs.onCancelEdit = [this] { calls << QStringLiteral("cancelEdit"); };
            inputs.onCancelReply = [this] { calls << QStringLiteral("cancelReply"); };
            inputs.onEditLastMessage = [this] { calls << QStringLiteral("editLast"); };
            inputs.send = [this] { calls << QStringLiteral("send"); };
            inputs.pasteImage = [this] { calls << QStringLiteral("pasteImage"); };
            return MessageInputKeyboardHandler::handleKeyEvent(event, inputs);
        });
        window.resize(320, 200);
        window.show();
        window.activateWindow();
        // Keyboard focus takes effect only in an active window, so this wait comes before
        // setFocus. If it times out, the assertion leaves SetUp and GoogleTest skips the test
        // body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
    }

    // Sends a press and a release per character through the field, so typed text passes the key
    // handler like any other key. An empty string sends nothing.
    void type(const QString &text) { QTest::keyClicks(field, text); }
    // Starts an input method composition. The preedit text is shown at the cursor but is not yet
    // part of the document, which is why the composing rows below still expect plain "hi" after
    // "ni" was opened.
    void openPreedit(const QString &preedit)
    {
        QInputMethodEvent event(preedit, {});
        QCoreApplication::sendEvent(field, &event);
    }
    // The event carries no preedit text, so it also ends a running composition; with an empty
    // string it ends the composition and inserts nothing.
    void commit(const QString &text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(field, &event);
    }
    // The composition is ended first, so that no preedit from the previous row survives into the
    // next one. The recorded calls are emptied last, which drops whatever the reset itself may
    // have recorded. The flags and the Enter preference are not touched, so a loop that varies
    // them must set them for every row.
    void resetField()
    {
        commit(QString());
        controller.clear();
        calls.clear();
    }

    // Members are destroyed in reverse order, and teardown relies on it: the window goes first and
    // deletes its child field while the controller that the field was built on still exists, and
    // the settings provider goes before the directory that holds its file.
    QTemporaryDir dir;
    std::unique_ptr<ChatSettingsProvider> chatSettings;
    RichTextEditingController controller;
    QWidget window;
    ComposerTextField *field = nullptr;
    QLineEdit *other = nullptr;
    bool hasAttachments = false;
    bool isEditing = false;
    bool hasReplyTarget = false;
    bool mediaPanelOpen = false;
    QStringList calls;
};

// In the rows, Ctrl+Enter sends under both preferences, even during a composition, while
// Shift+Enter breaks the line under both. The preference decides plain Enter. While composing,
// plain Enter and Shift+Enter under the send preference neither send nor break the line, as the
// key belongs to the input method then.
TEST_F(ComposerKeysTest, EnterSendsOrBreaksTheLineByPreferenceModifiersAndComposition)
{
    struct Case
    {
        const char *name;
        EnterKeyBehavior behavior;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool composing;
        bool sends;
        QString textAfter;
    };
    const QString lineBreak = QStringLiteral("hi\n");
    const QString unchanged = QStringLiteral("hi");
    const Case cases[] = {
        { "send: Enter", EnterKeyBehavior::send, Qt::Key_Return, Qt::NoModifier, false, true, unchanged },
        { "send: keypad Enter", EnterKeyBehavior::send, Qt::Key_Enter, Qt::KeypadModifier, false, true, unchanged },
        { "send: Shift+Enter", EnterKeyBehavior::send, Qt::Key_Return, Qt::ShiftModifier, false, false, lineBreak },
        { "send: Ctrl+Enter", EnterKeyBehavior::send, Qt::Key_Return, Qt::ControlModifier, false, true, unchanged },
        { "send: Alt+Enter", EnterKeyBehavior::send, Qt::Key_Return, Qt::AltModifier, false, true, unchanged },
        { "send: Enter composing", EnterKeyBehavior::send, Qt::Key_Return, Qt::NoModifier, true, false, unchanged },
        { "send: Shift+Enter composing", EnterKeyBehavior::send, Qt::Key_Return, Qt::ShiftModifier, true, false,
            unchanged },
        { "send: Ctrl+Enter composing", EnterKeyBehavior::send, Qt::Key_Return, Qt::ControlModifier, true, true,
            unchanged },
        { "newline: Enter", EnterKeyBehavior::newline, Qt::Key_Return, Qt::NoModifier, false, false, lineBreak },
        { "newline: Shift+Enter", EnterKeyBehavior::newline, Qt::Key_Return, Qt::ShiftModifier, false, false,
            lineBreak },
        { "newline: Ctrl+Enter", EnterKeyBehavior::newline, Qt::Key_Return, Qt::ControlModifier, false, true,
            unchanged },
        { "newline: Ctrl+Enter composing", EnterKeyBehavior::newline, Qt::Key_Return, Qt::ControlModifier, true, true,
            unchanged },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetField();
        chatSettings->setEnterKeyBehavior(c.behavior);
        type(QStringLiteral("hi"));
        if (c.composing)
            openPreedit(QStringLiteral("ni"));

        // For example, Shift+Enter after "hi" must give no send and the text "hi\n", while plain
        // Enter under the send preference gives one send and leaves "hi", because the recording
        // callback does not empty the composer.
        QTest::keyClick(field, c.key, c.modifiers);

        EXPECT_EQ(calls.count(QStringLiteral("send")), c.sends ? 1 : 0);
        EXPECT_EQ(field->documentText(), c.textAfter);
        // The field's document and the controller hold the text separately, so both are compared
        // to catch an edit that reached just one of them.
        EXPECT_EQ(controller.text(), c.textAfter);
    }
}

// No preference is set here, so the test relies on Enter sending by default.
TEST_F(ComposerKeysTest, AHeldEnterDoesNotSendAgain)
{
    type(QStringLiteral("hi"));
    QTest::keyPress(field, Qt::Key_Return);
    // The last argument marks the event as an auto-repeat, which keyPress cannot do, so the event
    // is built by hand. The key is not released in between, as when a user holds it down.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QCoreApplication::sendEvent(field, &repeat);

    EXPECT_EQ(calls, QStringList { QStringLiteral("send") });
}

// All three conditions start out true, and one is switched off after each press. A single Escape
// may therefore run just one action, the first that still applies.
TEST_F(ComposerKeysTest, EscapeClosesTheMediaPanelThenCancelsTheEditThenTheReply)
{
    mediaPanelOpen = true;
    isEditing = true;
    hasReplyTarget = true;
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(calls, QStringList { QStringLiteral("closePanel") });

    mediaPanelOpen = false; // the composer closed it
    calls.clear();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(calls, QStringList { QStringLiteral("cancelEdit") });

    isEditing = false; // the pane ends the edit
    QTest::keyClick(field, Qt::Key_Escape);
    // The calls were not cleared after the edit was cancelled, so the list now holds both steps.
    // The last press, with nothing left to cancel, must keep it at two entries.
    EXPECT_EQ(calls, (QStringList { QStringLiteral("cancelEdit"), QStringLiteral("cancelReply") }));

    hasReplyTarget = false;
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(calls.size(), 2);
}

// The first row is the idle state, and each further row breaks exactly one of its conditions. The
// single space shows that the text is not trimmed for this check, unlike when a draft is saved.
TEST_F(ComposerKeysTest, ArrowUpEditsTheLastMessageOnlyFromAnEmptyIdleComposer)
{
    struct Case
    {
        const char *name;
        QString text;
        bool attachments;
        bool editing;
        bool reply;
        bool editsLast;
    };
    const Case cases[] = {
        { "empty", QString(), false, false, false, true },
        { "a single space", QStringLiteral(" "), false, false, false, false },
        { "attachments in the tray", QString(), true, false, false, false },
        { "an edit runs", QString(), false, true, false, false },
        { "a reply target", QString(), false, false, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetField();
        type(c.text);
        // The three flags are written for every row because resetField leaves them as the previous
        // row set them.
        hasAttachments = c.attachments;
        isEditing = c.editing;
        hasReplyTarget = c.reply;

        QTest::keyClick(field, Qt::Key_Up);

        EXPECT_EQ(calls.count(QStringLiteral("editLast")), c.editsLast ? 1 : 0);
    }
}

// The image paste is started beside the normal paste, so the handler must not consume Ctrl+V;
// otherwise the clipboard text would never reach the controller.
TEST_F(ComposerKeysTest, CtrlVStartsTheImagePasteAndStillPastesTheText)
{
    QApplication::clipboard()->setText(QStringLiteral("from clipboard"));

    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(calls, QStringList { QStringLiteral("pasteImage") });
    EXPECT_EQ(controller.text(), QStringLiteral("from clipboard"));

    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The count stays at 1 because Ctrl+Shift+V must not start a second image paste.
    EXPECT_EQ(calls.size(), 1);
}

// Calls the handler directly, without the field. Return would otherwise send and Escape would
// cancel the reply, so an empty call list shows that the two handlers came before those actions.
// Escape is ignored by the mention handler and then reaches the slash handler.
TEST_F(ComposerKeysTest, TheMentionAndCommandHandlersGoFirst)
{
    MessageInputKeyInputs inputs;
    inputs.controller = &controller;
    inputs.send = [this] { calls << QStringLiteral("send"); };
    inputs.onCancelReply = [this] { calls << QStringLiteral("cancelReply"); };
    inputs.hasReplyTarget = true;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);

    inputs.mentionKeyHandler = [](const QKeyEvent &event) {
        return event.key() == Qt::Key_Return ? KeyEventResult::handled : KeyEventResult::ignored;
    };
    inputs.slashKeyHandler = [](const QKeyEvent &event) {
        return event.key() == Qt::Key_Escape ? KeyEventResult::handled : KeyEventResult::ignored;
    };
    EXPECT_EQ(MessageInputKeyboardHandler::handleKeyEvent(enter, inputs), KeyEventResult::handled);
    EXPECT_EQ(MessageInputKeyboardHandler::handleKeyEvent(escape, inputs), KeyEventResult::handled);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ComposerKeysTest, FormattingShortcutsNeedExactlyTheirModifiers)
{
    QStringList ran;
    // The returned command keeps the name pointer by value, which is fine for string literals, and
    // refers to the list, which must outlive the key presses.
    auto record = [&ran](const char *name) { return [&ran, name] { ran << QString::fromLatin1(name); }; };
    // The commands are given by position, so their order here has to match the struct: bold,
    // italic, code, strike, code block, quote.
    MessageInputKeyboardHandler::wrapWithFormattingShortcuts(*field,
        { record("bold"), record("italic"), record("code"), record("strike"), record("codeBlock"), record("quote") });
    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString command;
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // An empty command means that nothing may run. The quote has two rows because, on layouts
    // where Shift+9 gives a parenthesis, the key arrives as Key_ParenLeft instead of Key_9.
    const Case cases[] = {
        { "Ctrl+B", Qt::Key_B, Qt::ControlModifier, QStringLiteral("bold") },
        { "Ctrl+I", Qt::Key_I, Qt::ControlModifier, QStringLiteral("italic") },
        { "Ctrl+E", Qt::Key_E, Qt::ControlModifier, QStringLiteral("code") },
        { "Ctrl+Shift+X", Qt::Key_X, ctrlShift, QStringLiteral("strike") },
        { "Ctrl+Shift+C", Qt::Key_C, ctrlShift, QStringLiteral("codeBlock") },
        { "Ctrl+Shift+9", Qt::Key_9, ctrlShift, QStringLiteral("quote") },
        { "Ctrl+Shift+( (the 9 key as shifted)", Qt::Key_ParenLeft, ctrlShift, QStringLiteral("quote") },
        { "Ctrl+Shift+B", Qt::Key_B, ctrlShift, QString() },
        { "Ctrl+Alt+B", Qt::Key_B, Qt::ControlModifier | Qt::AltModifier, QString() },
        { "Meta+B", Qt::Key_B, Qt::MetaModifier, QString() },
        { "Ctrl+Meta+B", Qt::Key_B, Qt::ControlModifier | Qt::MetaModifier, QString() },
        { "Ctrl+X without Shift", Qt::Key_X, Qt::ControlModifier, QString() },
        { "Ctrl+9 without Shift", Qt::Key_9, Qt::ControlModifier, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        resetField();

        QTest::keyClick(field, c.key, c.modifiers);

        EXPECT_EQ(ran, c.command.isEmpty() ? QStringList() : QStringList { c.command });
    }
}

// Qt offers a key to the focused widget as a shortcut override before it matches window shortcuts.
// The field has to claim Ctrl+B there, or the window's shortcut would take the key and the field
// would never see it.
TEST_F(ComposerKeysTest, TheFieldKeepsItsFormattingShortcutsFromTheWindowsShortcuts)
{
    int bolds = 0;
    MessageInputKeyboardHandler::wrapWithFormattingShortcuts(*field, { [&bolds] { ++bolds; }, {}, {}, {}, {}, {} });
    int windowBold = 0;
    int windowOther = 0;
    auto *boldShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), &window);
    QObject::connect(boldShortcut, &QShortcut::activated, [&windowBold] { ++windowBold; });
    // Serves as the control: the field has no command for Ctrl+Shift+L, so this one must fire.
    // Without it, a window whose shortcuts never work would also pass the check on Ctrl+B.
    auto *otherShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), &window);
    QObject::connect(otherShortcut, &QShortcut::activated, [&windowOther] { ++windowOther; });

    QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);

    EXPECT_EQ(bolds, 1);
    EXPECT_EQ(windowBold, 0);
    EXPECT_EQ(windowOther, 1); // the window's shortcuts do work here
}

// The formatting commands over the field, with the toggle and the text edits
// recorded.
class ComposerFormattingActionsTest : public ComposerKeysTest
{
protected:
    void SetUp() override
    {
        // The base set-up creates the field that the actions need, so it runs first. A failed
        // assertion in it returns only from the base method, and the lines below still run before
        // the test body is skipped.
        ComposerKeysTest::SetUp();
        FormattingTextEdits edits;
        // Ignores the selection and wraps the whole text, so "word" with "__" on both sides gives
        // "__word__" and is easy to recognise in the field.
        edits.wrapSelection = [this](const EditorValue &value, const QString &prefix, const QString &suffix) {
            edited << QStringLiteral("wrap %1 %2").arg(prefix, suffix);
            return EditorValue { prefix + value.text + suffix, EditorSelection::collapsed(0), 0 };
        };
        // Returns the result that a test prepared in lineEditResult, or the value unchanged if
        // there is none.
        edits.toggleLinePrefix = [this](const EditorValue &value, const QString &prefix) {
            edited << QStringLiteral("line %1").arg(prefix);
            return lineEditResult ? *lineEditResult : value;
        };
        edits.insertLink = [this](const EditorValue &value) {
            edited << QStringLiteral("link");
            return value;
        };
        edits.insertCodeBlock = [this](const EditorValue &value) {
            edited << QStringLiteral("codeBlock");
            return value;
        };
        // The flag callback records and changes nothing, so a format toggle shows up in the list
        // while the text stays as it was.
        actions = std::make_unique<MessageInputFormattingActions>(
            controller, field, edits, [this](int flag) { toggled << flag; });
        // Runs after the actions exist, because the shortcuts get their commands from them.
        MessageInputKeyboardHandler::wrapWithFormattingShortcuts(*field, actions->shortcutCommands());
    }

    std::unique_ptr<MessageInputFormattingActions> actions;
    QList<int> toggled;
    QStringList edited;
    std::optional<EditorValue> lineEditResult;
};

TEST_F(ComposerFormattingActionsTest, TheFourMarkersToggleFlagsAndOtherMarkersWrapTheText)
{
    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int flag;
    };
    const Case cases[] = {
        { "bold", Qt::Key_B, Qt::ControlModifier, FormatFlag::bold },
        { "italic", Qt::Key_I, Qt::ControlModifier, FormatFlag::italic },
        { "inline code", Qt::Key_E, Qt::ControlModifier, FormatFlag::inlineCode },
        { "strikethrough", Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier, FormatFlag::strikethrough },
    };
    type(QStringLiteral("word"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toggled.clear();
        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_EQ(toggled, QList<int> { c.flag });
        // A toggled marker must not write its characters into the text, so the word stays the same
        // through all four shortcuts.
        EXPECT_EQ(controller.text(), QStringLiteral("word"));
    }
    EXPECT_TRUE(edited.isEmpty());

    toggled.clear();
    // The double underscore is not one of the four toggled markers, so it must take the other
    // path: one text edit and no flag.
    actions->applyFormat(QStringLiteral("__"), QStringLiteral("__"));
    EXPECT_TRUE(toggled.isEmpty());
    EXPECT_EQ(edited, QStringList { QStringLiteral("wrap __ __") });
    EXPECT_EQ(field->documentText(), QStringLiteral("__word__"));
}

TEST_F(ComposerFormattingActionsTest, CtrlShift9PutsTheQuoteEditOfTheLineIntoTheField)
{
    type(QStringLiteral("> quoted"));
    // The selection is part of the prepared result: position 6 is the end of "quoted", and the
    // last check expects the field's cursor there. Comparing text alone would miss a lost cursor.
    lineEditResult = EditorValue { QStringLiteral("quoted"), EditorSelection::collapsed(6), 0 };

    QTest::keyClick(field, Qt::Key_9, Qt::ControlModifier | Qt::ShiftModifier);

    EXPECT_EQ(edited, QStringList { QStringLiteral("line > ") });
    EXPECT_EQ(controller.text(), QStringLiteral("quoted"));
    EXPECT_EQ(field->documentText(), QStringLiteral("quoted"));
    EXPECT_EQ(field->textCursor().position(), 6);
}

// The list covers both paths of applyFormat, the flag toggle and the text edit, since either could
// forget the focus.
TEST_F(ComposerFormattingActionsTest, EveryCommandGivesTheFocusBackToTheField)
{
    const std::pair<const char *, std::function<void()>> commands[] = {
        { "bold", [this] { actions->applyFormat(QStringLiteral("**"), QStringLiteral("**")); } },
        { "wrap", [this] { actions->applyFormat(QStringLiteral("__"), QStringLiteral("__")); } },
        { "list", [this] { actions->applyLinePrefix(QStringLiteral("- ")); } },
        { "link", [this] { actions->applyLink(); } },
        { "code block", [this] { actions->applyCodeBlock(); } },
    };
    for (const auto &[name, command] : commands) {
        SCOPED_TRACE(name);
        other->setFocus();
        // Confirms that the focus really left the field; otherwise the check after the command
        // would pass without the command doing anything.
        ASSERT_TRUE(other->hasFocus());
        command();
        EXPECT_TRUE(field->hasFocus());
    }
}

} // namespace
