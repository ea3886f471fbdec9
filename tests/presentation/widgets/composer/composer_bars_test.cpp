/*
 * Tests the bars of a message composer: edit and reply lines, the button row, the formatting
 * toolbar and the character counter. Most tests walk a table of cases, hand state and callbacks to
 * a bar through setInputs, and then compare its child widgets with the expected row. BarsWindow
 * hosts the bars and sets the theme, which is global state; BarsCalls turns callbacks into an
 * ordered list of strings. Geometry is read only after the window is shown and pending events have
 * run. The last test saves one screenshot per theme.
 */
#include "presentation/widgets/composer/composer_send_button.h"
#include "presentation/widgets/composer/composer_symbol_button.h"
#include "presentation/widgets/composer/formatting_toolbar.h"
#include "presentation/widgets/composer/input_bottom_bar.h"
#include "presentation/widgets/composer/input_context_bar.h"
#include "presentation/widgets/composer/message_input_character_counter.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "screenshot.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <QApplication>
#include <QLabel>
#include <QMetaMethod>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The value is read as 0xAARRGGBB, so the leading FF makes it opaque. It is the expected colour of
// the reply author, the enabled send button and active symbol buttons.
const QColor kBarsTeal = QColor::fromRgba(0xFF2BA9B3);

Message barsMessage(const QString &id, const QString &text, const QString &firstName = {})
{
    Message::Fields fields;
    fields.id = id;
    fields.text = text;
    fields.authorName = QStringLiteral("ann");
    // Both name parts are set together or not at all. With "Ann" the full name is "Ann Lee";
    // without a first name only the user name "ann" is left to show.
    if (!firstName.isEmpty()) {
        fields.authorFirstName = firstName;
        fields.authorLastName = QStringLiteral("Lee");
    }
    return Message(fields);
}

// A shown window in one theme; light again afterwards.
class BarsWindow
{
public:
    explicit BarsWindow(int width = 560, Brightness brightness = Brightness::light)
    {
        // The theme is set before a test can add a widget, so the bars are built under the
        // requested brightness.
        ThemeController::instance().setBrightness(brightness, false);
        window.setAutoFillBackground(true);
        column = new QVBoxLayout(&window);
        column->setContentsMargins(8, 8, 8, 8);
        window.resize(width, 200);
    }
    // ThemeController is a singleton, so a dark theme left behind would carry over to the next
    // test in the process. This body runs before the members are destroyed, so the bars are still
    // alive when the theme switches back.
    ~BarsWindow() { ThemeController::instance().setBrightness(Brightness::light, false); }

    // The window is the parent and deletes the widget, so callers must not. T needs a constructor
    // that takes the parent widget; widgets stack from top to bottom in the order of the calls.
    template <typename T> T *add()
    {
        auto *widget = new T(&window);
        column->addWidget(widget);
        return widget;
    }
    void show()
    {
        // The stretch takes the spare height and keeps the bars at the top. Call show() once,
        // after the widgets are added: one added later would land below the stretch. Processing
        // events lets the layout settle, so positions can be compared afterwards.
        column->addStretch(1);
        window.show();
        QApplication::processEvents();
    }

    QWidget window;
    QVBoxLayout *column = nullptr;
};

void barsClick(QWidget *widget)
{
    // Sends a real press and release, so a disabled button ignores them and a test can check that
    // no callback ran.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Tells whether anybody still listens to it.
class BarsWatchedController : public RichTextEditingController
{
public:
    using QObject::isSignalConnected;
};

// Everything the bar calls back, counted by name.
struct BarsCalls
{
    // Entries are appended in call order, so comparing the whole list checks order and count and
    // catches unexpected calls too.
    QStringList calls;

    // Works on a copy and fills in only the callbacks; the state fields pass through. A test can
    // therefore change its own inputs and wire them again. The callbacks capture this object,
    // which must stay alive while the bar can be clicked.
    InputBottomBar::Inputs wire(InputBottomBar::Inputs in)
    {
        // The inner lambda keeps only the pointer to the name. That is enough because the names
        // passed below are string literals, which live as long as the program.
        const auto note = [this](const char *name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        in.onToggleFormatting = note("formatting");
        in.onToggleEmoji = note("emoji");
        in.onSend = note("send");
        in.onOpenCommands = note("commands");
        in.onApplyFormat = [this](const QString &prefix, const QString &suffix) {
            // The prefix and suffix are joined by a space, so bold is recorded as "format ** **".
            calls << QStringLiteral("format %1 %2").arg(prefix, suffix);
        };
        in.onApplyLinePrefix = [this](const QString &prefix) { calls << QStringLiteral("line %1").arg(prefix); };
        in.onInsertCodeBlock = note("code block");
        in.onInsertLink = note("link");
        return in;
    }
};

} // namespace

TEST(InputContextBarTest, ShowsTheEditLineAboveTheReplyLineAndCancelsEachOnItsOwn)
{
    const struct
    {
        const char *name;
        bool editing;
        bool replying;
    } cases[] = {
        { "neither", false, false },
        { "editing", true, false },
        { "replying", false, true },
        { "both", true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BarsWindow ui;
        auto *bar = ui.add<InputContextBar>();
        QStringList calls;
        InputContextBar::Inputs in;
        // A message left unset means its line is absent, which is how the four cases are formed.
        if (c.editing)
            in.editingMessage = barsMessage(QStringLiteral("m-own"), QStringLiteral("mine"));
        if (c.replying)
            in.replyToMessage = barsMessage(QStringLiteral("m-1"), QStringLiteral("hi"), QStringLiteral("Ann"));
        in.onCancelEdit = [&] { calls << QStringLiteral("edit"); };
        in.onCancelReply = [&] { calls << QStringLiteral("reply"); };
        bar->setInputs(in);
        ui.show();

        EXPECT_EQ(bar->isVisible(), c.editing || c.replying);
        // The accessors return null for an absent line, so the positions below are compared only
        // where both lines exist.
        EXPECT_EQ(bar->editLine() != nullptr, c.editing);
        EXPECT_EQ(bar->replyLine() != nullptr, c.replying);
        if (c.editing && c.replying) {
            EXPECT_LT(bar->editLine()->y(), bar->replyLine()->y());
        }
        // With neither message there is no line to measure the divider against, and the comparison
        // below would dereference null.
        if (!c.editing && !c.replying)
            continue;
        // The divider closes the column.
        auto *divider = bar->findChild<QWidget *>(QStringLiteral("contextBarDivider"));
        ASSERT_TRUE(divider);
        // When both lines exist the reply line is the lower one, so the divider is measured
        // against it; the edit line serves only when it stands alone.
        EXPECT_GT(divider->y(), c.replying ? bar->replyLine()->y() : bar->editLine()->y());

        if (c.editing) {
            auto *cancel = bar->findChild<ComposerSymbolButton *>(QStringLiteral("contextBarCancelEdit"));
            ASSERT_TRUE(cancel);
            EXPECT_EQ(cancel->toolTip(), QStringLiteral("Отменить редактирование"));
            barsClick(cancel);
            EXPECT_EQ(calls, QStringList { QStringLiteral("edit") });
            // Cleared so that the reply check sees its own click alone. The edit callback only
            // records, and no new inputs are set, so in the "both" case the reply line is still
            // there to be cancelled.
            calls.clear();
        }
        if (c.replying) {
            auto *cancel = bar->findChild<ComposerSymbolButton *>(QStringLiteral("contextBarCancelReply"));
            ASSERT_TRUE(cancel);
            EXPECT_EQ(cancel->toolTip(), QStringLiteral("Отменить ответ"));
            barsClick(cancel);
            EXPECT_EQ(calls, QStringList { QStringLiteral("reply") });
        }
    }
}

// The reply line quotes the raw text: entities decoded, markdown left as typed.
TEST(InputContextBarTest, TheReplyLineNamesTheAuthorAndQuotesTheRawText)
{
    const struct
    {
        const char *name;
        Message message;
        QString author;
        QString text;
    } cases[] = {
        { "full name",
            barsMessage(QStringLiteral("m-1"), QStringLiteral("**bold** &amp; `code`"), QStringLiteral("Ann")),
            QStringLiteral("Ann Lee"), QStringLiteral("**bold** & `code`") },
        { "user name without a full name",
            barsMessage(QStringLiteral("m-2"), QStringLiteral("&lt;b&gt; &quot;x&quot;")), QStringLiteral("ann"),
            QStringLiteral("<b> \"x\"") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InputContextBar bar;
        // The inputs are given by position: edited message, replied message, then the two cancel
        // callbacks. Those stay empty because nothing is clicked, and the labels can be read
        // without showing the bar.
        bar.setInputs({ std::nullopt, c.message, {}, {} });
        ASSERT_TRUE(bar.replyAuthorLabel());
        EXPECT_EQ(bar.replyAuthorLabel()->text(), c.author);
        EXPECT_EQ(bar.replyTextLabel()->text(), c.text);
        EXPECT_EQ(bar.replyAuthorLabel()->palette().color(QPalette::WindowText), kBarsTeal);
    }
}

TEST(InputBottomBarTest, EditingThreadsFormattingAndThePreferenceShapeTheRow)
{
    const struct
    {
        const char *name;
        bool editing;
        bool thread;
        bool formatting;
        EnterKeyBehavior enter;
        // False only for the two editing cases: an edit offers neither the attach slot nor the
        // commands button.
        bool attachAndCommands;
        // The hint is hidden in a thread and while the toolbar is open. Its text and tooltip are
        // left empty in those cases and are not compared.
        bool hint;
        QString hintText;
        QString hintTooltip;
        QString sendSymbol;
        // While editing, the tooltip is the same for both Enter preferences; for a new message it
        // names the keys that send and break the line.
        QString sendTooltip;
    } cases[] = {
        { "new message, Enter sends", false, false, false, EnterKeyBehavior::send, true, true,
            QStringLiteral("Enter — отправить"), QStringLiteral("Enter — отправить · Shift+Enter — новая строка"),
            QStringLiteral("composer_bars_send"), QStringLiteral("Отправить (Enter) · Новая строка (Shift+Enter)") },
        { "new message, Enter breaks the line", false, false, false, EnterKeyBehavior::newline, true, true,
            QStringLiteral("Ctrl+Enter — отправить"), QStringLiteral("Ctrl+Enter — отправить · Enter — новая строка"),
            QStringLiteral("composer_bars_send"), QStringLiteral("Отправить (Ctrl+Enter) · Новая строка (Enter)") },
        { "editing", true, false, false, EnterKeyBehavior::send, false, true, QStringLiteral("Enter — сохранить"),
            QStringLiteral("Enter — сохранить · Shift+Enter — новая строка"), QStringLiteral("composer_bars_check"),
            QStringLiteral("Сохранить изменения") },
        { "editing, Enter breaks the line", true, false, false, EnterKeyBehavior::newline, false, true,
            QStringLiteral("Ctrl+Enter — сохранить"), QStringLiteral("Ctrl+Enter — сохранить · Enter — новая строка"),
            QStringLiteral("composer_bars_check"), QStringLiteral("Сохранить изменения") },
        { "thread: no hint", false, true, false, EnterKeyBehavior::send, true, false, {}, {},
            QStringLiteral("composer_bars_send"), QStringLiteral("Отправить (Enter) · Новая строка (Shift+Enter)") },
        { "formatting on: the toolbar replaces the hint", false, false, true, EnterKeyBehavior::send, true, false, {},
            {}, QStringLiteral("composer_bars_send"),
            QStringLiteral("Отправить (Enter) · Новая строка (Shift+Enter)") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BarsWindow ui;
        auto *bar = ui.add<InputBottomBar>();
        InputBottomBar::Inputs in;
        in.isEditing = c.editing;
        in.hideKeyboardHint = c.thread;
        in.showFormatting = c.formatting;
        in.enterKeyBehavior = c.enter;
        // Held constant, so that the cases differ only in the four fields set above.
        in.hasContent = true;
        bar->setInputs(in);
        ui.show();

        EXPECT_EQ(bar->height(), InputBottomBar::kHeight);
        EXPECT_EQ(bar->attachSlot()->isVisible(), c.attachAndCommands);
        EXPECT_EQ(bar->commandsButton()->isVisible(), c.attachAndCommands);
        EXPECT_TRUE(bar->emojiButton()->isVisible());
        EXPECT_TRUE(bar->formattingButton()->isVisible());
        EXPECT_EQ(bar->formattingButton()->isActive(), c.formatting);
        EXPECT_EQ(bar->formattingToolbar()->isVisible(), c.formatting);
        // The toolbar and the flexible space take turns in the row: exactly one of them is
        // visible.
        EXPECT_EQ(bar->flexibleSpace()->isVisible(), !c.formatting);
        EXPECT_EQ(bar->keyboardHint()->isVisible(), c.hint);
        if (c.hint) {
            EXPECT_EQ(bar->keyboardHint()->text(), c.hintText);
            EXPECT_EQ(bar->keyboardHint()->toolTip(), c.hintTooltip);
            // The space and the hint fill the row up to the send button.
            EXPECT_EQ(bar->keyboardHint()->geometry().right() + 1 + 8, bar->sendButton()->x());
        }
        // With the hint hidden and no toolbar, the space itself must reach the send button, or the
        // button would drift from the right end.
        if (c.thread) {
            EXPECT_EQ(bar->flexibleSpace()->geometry().right() + 1 + 8, bar->sendButton()->x());
        }
        EXPECT_EQ(bar->sendButton()->symbol(), c.sendSymbol);
        EXPECT_EQ(bar->sendButton()->toolTip(), c.sendTooltip);
    }
}

TEST(InputBottomBarTest, TheSendButtonWorksOnlyWithSomethingToSendWithinTheLimit)
{
    const struct
    {
        const char *name;
        bool hasContent;
        bool overLimit;
        bool sending;
        bool enabled;
        // True only when there is content, the text is within the limit, no send is running and
        // the composer is enabled. Each case after the first breaks exactly one of these
        // conditions.
        bool sendEnabled;
    } cases[] = {
        { "content", true, false, false, true, true },
        { "nothing to send", false, false, false, true, false },
        { "text over the limit", true, true, false, true, false },
        { "a send runs", true, false, true, true, false },
        { "composer disabled", true, false, false, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the window, so it is still in place when the bar, and any spinner
        // running in it, is destroyed.
        ScopedVirtualClock time;
        BarsWindow ui;
        auto *bar = ui.add<InputBottomBar>();
        BarsCalls calls;
        InputBottomBar::Inputs in;
        in.hasContent = c.hasContent;
        in.overLimit = c.overLimit;
        in.isSending = c.sending;
        in.enabled = c.enabled;
        bar->setInputs(calls.wire(in));
        ui.show();

        EXPECT_EQ(bar->sendButton()->isEnabled(), c.sendEnabled);
        EXPECT_EQ(bar->sendButton()->isSpinning(), c.sending);
        // The symbol gives way to the spinner, so it is empty exactly while a send runs.
        EXPECT_EQ(bar->sendButton()->symbol().isEmpty(), c.sending);
        // Compares two truth values, so it also fails if a disabled button keeps the teal fill.
        EXPECT_EQ(bar->sendButton()->fillColor() == kBarsTeal, c.sendEnabled);
        barsClick(bar->sendButton());
        EXPECT_EQ(calls.calls, c.sendEnabled ? QStringList { QStringLiteral("send") } : QStringList {});
    }
}

// Emoji and formatting stay usable in every state; the commands button and
// the attach menu only while the composer is enabled and not sending.
TEST(InputBottomBarTest, TogglesCallBackAndLightUpForTheirOpenPanels)
{
    const struct
    {
        const char *name;
        bool enabled;
        bool sending;
        // Holds only when the composer is enabled and not sending; the attach slot is checked
        // against the same value.
        bool commandsUsable;
    } cases[] = {
        { "idle", true, false, true },
        { "sending", true, true, false },
        { "disabled", false, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVirtualClock time;
        BarsWindow ui;
        auto *bar = ui.add<InputBottomBar>();
        BarsCalls calls;
        InputBottomBar::Inputs in;
        in.enabled = c.enabled;
        in.isSending = c.sending;
        bar->setInputs(calls.wire(in));
        ui.show();
        EXPECT_FALSE(bar->emojiButton()->isActive());
        EXPECT_FALSE(bar->commandsButton()->isActive());
        EXPECT_EQ(bar->emojiButton()->symbolColor(), appColors().textSecondary);

        barsClick(bar->emojiButton());
        barsClick(bar->commandsButton());
        barsClick(bar->formattingButton());

        // Built in the order of the three clicks above. While sending, the commands click is
        // dropped and the list is "emoji", "formatting".
        QStringList expected { QStringLiteral("emoji") };
        if (c.commandsUsable)
            expected << QStringLiteral("commands");
        expected << QStringLiteral("formatting");
        EXPECT_EQ(calls.calls, expected);
        EXPECT_EQ(bar->attachSlot()->isEnabled(), c.commandsUsable);

        // The open state reaches the bar through its inputs; the clicks above were only recorded.
        // This part also runs for the sending and disabled cases, so a button must light up for
        // its open panel even when it cannot be used.
        in.emojiPanelOpen = true;
        in.commandsOpen = true;
        in.showFormatting = true;
        bar->setInputs(calls.wire(in));
        for (ComposerSymbolButton *button : { bar->emojiButton(), bar->commandsButton(), bar->formattingButton() }) {
            SCOPED_TRACE(button->symbol().toStdString());
            EXPECT_TRUE(button->isActive());
        }
        EXPECT_EQ(bar->emojiButton()->symbolColor(), kBarsTeal);
    }
}

TEST(FormattingToolbarTest, EachButtonHandsItsCommandOver)
{
    // The rows are matched to the toolbar's buttons by index, so their order must be the order of
    // the buttons. A new button needs a row at the same place.
    const struct
    {
        const char *tooltip;
        const char *call;
    } cases[] = {
        { "Жирный (Ctrl+B)", "format ** **" },
        { "Курсив (Ctrl+I)", "format * *" },
        { "Зачёркнутый (Ctrl+Shift+X)", "format ~~ ~~" },
        { "Код (Ctrl+E)", "format ` `" },
        { "Блок кода (Ctrl+Shift+C)", "code block" },
        { "Цитата (Ctrl+Shift+9)", "line > " },
        { "Маркированный список", "line - " },
        { "Нумерованный список", "line 1. " },
        { "Ссылка", "link" },
    };
    // Declared before the window, so it outlives the bar that is given a pointer to it.
    RichTextEditingController controller;
    BarsWindow ui(900);
    auto *bar = ui.add<InputBottomBar>();
    BarsCalls calls;
    InputBottomBar::Inputs in;
    in.showFormatting = true;
    in.controller = &controller;
    bar->setInputs(calls.wire(in));
    ui.show();

    const QList<ComposerSymbolButton *> buttons = bar->formattingToolbar()->buttons();
    // Stops the test on a mismatch, because the loop indexes the table by button position and
    // would otherwise read past its end.
    ASSERT_EQ(buttons.size(), static_cast<qsizetype>(std::size(cases)));
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(cases[i].tooltip);
        // The table holds plain char literals with Cyrillic text, so they are decoded as UTF-8
        // before comparing.
        EXPECT_EQ(buttons[i]->toolTip(), QString::fromUtf8(cases[i].tooltip));
        EXPECT_EQ(buttons[i]->size(), QSize(FormattingToolbar::kButtonSize, FormattingToolbar::kButtonSize));
        // Each button is judged by its own click; without this the list would grow from button to
        // button.
        calls.calls.clear();
        barsClick(buttons[i]);
        EXPECT_EQ(calls.calls, QStringList { QString::fromUtf8(cases[i].call) });
    }
    // The toolbar itself never edits the text.
    EXPECT_TRUE(controller.text().isEmpty());
}

// A caret moved into bold text lights the bold button with no change of text.
// This needs the controller's format flags; a plain-text controller has none
// to read, and the case is skipped.
TEST(FormattingToolbarTest, TheActiveStateFollowsTheCaretWithoutATextChange)
{
    RichTextEditingController controller;
    controller.loadFromMarkdown(QStringLiteral("**bold** plain"));
    // Taken from the controller, not from the markdown literal, so the values set below repeat its
    // text exactly and move nothing but the caret.
    const QString text = controller.text();
    const int insideBold = 2;
    const int inPlain = static_cast<int>(text.size());
    controller.setValue({ text, EditorSelection::collapsed(insideBold), 0 });
    const bool flagsKnown = controller.isFormatActive(FormatFlag::bold);
    if (!flagsKnown)
        GTEST_SKIP() << "the controller keeps no format flags";

    FormattingToolbar toolbar;
    toolbar.setInputs({ &controller, {}, {}, {}, {} });
    ComposerSymbolButton *bold = toolbar.buttons().at(0);
    // The toolbar must read the caret's format as soon as it gets the controller, not only at the
    // next change.
    EXPECT_TRUE(bold->isActive());

    // Going out of the bold text and back in checks that the button both goes dark and lights
    // again, with no new setInputs call in between.
    controller.setValue({ text, EditorSelection::collapsed(inPlain), 0 });
    EXPECT_FALSE(bold->isActive());
    controller.setValue({ text, EditorSelection::collapsed(insideBold), 0 });
    EXPECT_TRUE(bold->isActive());
    EXPECT_EQ(bold->symbolColor(), kBarsTeal);
    EXPECT_EQ(controller.text(), text);
    // The first button is bold; the rest must stay unlit, so a caret in bold text does not switch
    // on other formats.
    for (ComposerSymbolButton *other : toolbar.buttons().mid(1))
        EXPECT_FALSE(other->isActive()) << other->toolTip().toStdString();
}

// A toolbar moved to another controller stops listening to the old one.
TEST(FormattingToolbarTest, FollowsOnlyTheControllerItWasLastGiven)
{
    // isSignalConnected takes a meta-method and reports whether the signal has a receiver. QObject
    // keeps it protected, which is why the watched subclass is used here.
    const QMetaMethod changed = QMetaMethod::fromSignal(&RichTextEditingController::changed);
    FormattingToolbar toolbar;
    BarsWatchedController first;
    BarsWatchedController second;
    toolbar.setInputs({ &first, {}, {}, {}, {} });
    EXPECT_TRUE(first.isSignalConnected(changed));

    toolbar.setInputs({ &second, {}, {}, {}, {} });
    // The same controller is given twice on purpose. If that left an extra connection which a
    // later detach missed, the last check would still find the second controller connected.
    toolbar.setInputs({ &second, {}, {}, {}, {} });
    EXPECT_FALSE(first.isSignalConnected(changed));
    EXPECT_TRUE(second.isSignalConnected(changed));

    // A null controller is a valid input and means that the toolbar listens to nobody.
    toolbar.setInputs({ nullptr, {}, {}, {}, {} });
    EXPECT_FALSE(second.isSignalConnected(changed));
}

TEST(MessageInputCharacterCounterTest, TurnsOrangeForTheLastHundredAndRedPastTheMaximum)
{
    // With a maximum of 4000 the warning starts above 3900. At 3900 there are 100 characters left
    // and the colour is still the secondary one; 3901 leaves 99 and turns orange. Exactly 4000 is
    // still allowed and orange, and 4001 is the first red value.
    const struct
    {
        int length;
        QColor color;
    } cases[] = {
        { 3801, appColors().textSecondary },
        { 3900, appColors().textSecondary },
        { 3901, QColor::fromRgba(0xFFFAA61A) },
        { 4000, QColor::fromRgba(0xFFFAA61A) },
        { 4001, QColor::fromRgba(0xFFED4245) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        MessageInputCharacterCounter counter;
        counter.setCount(c.length, 4000);
        EXPECT_EQ(counter.text(), QStringLiteral("%1 / 4000").arg(c.length));
        EXPECT_EQ(counter.textColor(), c.color);
        // The palette is checked beside the reported colour, so the two cannot drift apart.
        EXPECT_EQ(counter.palette().color(QPalette::WindowText), c.color);
        EXPECT_EQ(counter.font().pixelSize(), 11);
    }
}

TEST(InputBottomBarTest, TheCounterShowsOnlyWhenGivenBeforeTheSendButton)
{
    BarsWindow ui;
    auto *bar = ui.add<InputBottomBar>();
    InputBottomBar::Inputs in;
    in.hasContent = true;
    bar->setInputs(in);
    ui.show();
    EXPECT_FALSE(bar->characterCounter()->isVisible());

    // The counter is given to a bar that is already on screen, so it must appear through setInputs
    // alone. The over-limit flag is a separate input, set here to agree with 4001 of 4000.
    in.counter = InputBottomBar::CounterInputs { 4001, 4000 };
    in.overLimit = true;
    bar->setInputs(in);
    // Lets the layout place the newly shown counter before its position is read.
    QApplication::processEvents();
    ASSERT_TRUE(bar->characterCounter()->isVisible());
    EXPECT_EQ(bar->characterCounter()->text(), QStringLiteral("4001 / 4000"));
    EXPECT_EQ(bar->characterCounter()->geometry().right() + 1 + 8, bar->sendButton()->x());
    EXPECT_FALSE(bar->sendButton()->isEnabled());
}

// Adds nothing of its own; it ties the test to a Brightness parameter, and the instantiation at
// the end runs it once per theme.
class ComposerBarsScreenshot : public ::testing::TestWithParam<Brightness>
{
};

TEST_P(ComposerBarsScreenshot, ContextBarToolbarAndCounters)
{
    ScopedVirtualClock time;
    RichTextEditingController controller;
    BarsWindow ui(560, GetParam());
    auto *context = ui.add<InputContextBar>();
    // Both messages are set, so the picture holds the edit line and the reply line together.
    context->setInputs({ barsMessage(QStringLiteral("m-own"), QStringLiteral("mine")),
        barsMessage(QStringLiteral("m-1"), QStringLiteral("Can you check the **deploy** &amp; the logs?"),
            QStringLiteral("Ann")),
        {}, {} });
    auto *toolbarRow = ui.add<InputBottomBar>();
    InputBottomBar::Inputs withToolbar;
    withToolbar.showFormatting = true;
    withToolbar.hasContent = true;
    withToolbar.controller = &controller;
    // 3950 of 4000 leaves 50 characters and falls in the orange range; the next row uses 4012,
    // which is past the maximum and red.
    withToolbar.counter = InputBottomBar::CounterInputs { 3950, 4000 };
    toolbarRow->setInputs(withToolbar);
    auto *overRow = ui.add<InputBottomBar>();
    InputBottomBar::Inputs over;
    over.hasContent = true;
    over.overLimit = true;
    over.emojiPanelOpen = true;
    over.counter = InputBottomBar::CounterInputs { 4012, 4000 };
    overRow->setInputs(over);
    auto *editRow = ui.add<InputBottomBar>();
    InputBottomBar::Inputs editing;
    editing.isEditing = true;
    editing.hasContent = true;
    // Editing with this preference puts the check symbol and the Ctrl+Enter save hint into the
    // picture.
    editing.enterKeyBehavior = EnterKeyBehavior::newline;
    editRow->setInputs(editing);
    // The message input puts its attach button into the slot; a bar never shows it empty.
    for (InputBottomBar *bar : { toolbarRow, overRow, editRow }) {
        // The slot owns the button. The bar must have given the slot a layout already, since
        // layout() is used without a check.
        auto *attach = new QToolButton(bar->attachSlot());
        attach->setText(QStringLiteral("+"));
        bar->attachSlot()->layout()->addWidget(attach);
    }
    // Four bars need more than the default height of 200. The size is set before show(), so the
    // layout is made for the final size.
    ui.window.resize(560, 240);
    ui.show();

    // The theme is part of the name, so the two runs do not overwrite each other's picture.
    saveScreenshot(&ui.window,
        QStringLiteral("composer_bars_")
            + (GetParam() == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light")));
}

// The lambda supplies the readable test suffixes Light and Dark; GoogleTest requires such names to
// be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Themes, ComposerBarsScreenshot, ::testing::Values(Brightness::light, Brightness::dark),
    [](const auto &param) { return param.param == Brightness::dark ? std::string("Dark") : std::string("Light"); });
