// The shared controls of the account forms, driven through real key and mouse
// events on an offscreen window.
#include "../../screens/auth/auth_screen_harness.h"

#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_form.h"
#include "presentation/widgets/auth/auth_input_box.h"
#include "presentation/widgets/auth/auth_text_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/auth/pin_code_input.h"
#include "presentation/widgets/auth/verification_banner.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

using namespace auth_screens_test;

namespace {

// `top` painted over `bottom`.
QColor over(const QColor &top, const QColor &bottom)
{
    // Each channel is weighted by the top colour's alpha. With red 200 at alpha 0.5 over red 100
    // the result is 100 + 50 = 150. The returned colour is opaque, so it can be compared with a
    // pixel read from a screenshot.
    const double a = top.alphaF();
    return QColor(qRound(top.red() * a + bottom.red() * (1 - a)), qRound(top.green() * a + bottom.green() * (1 - a)),
        qRound(top.blue() * a + bottom.blue() * (1 - a)));
}

// Tests built on this put their controls into `layout`, then call show(), then send events. Adding
// a widget to the layout makes it a child of `window`, so the tests allocate with new and delete
// nothing: the window frees the controls when the fixture goes.
class AuthControlsTest : public ::testing::Test
{
protected:
    // The theme controller is one shared instance, so the brightness is set before each test.
    // Otherwise a dark theme left by another test would change the colours read here. The layout
    // gets the window as its parent and is owned by it.
    void SetUp() override
    {
        ThemeController::instance().setBrightness(Brightness::light, false);
        window.resize(480, 600);
        layout = new QVBoxLayout(&window);
    }

    // Call this after the controls are in the layout. Making the window active matters for the
    // tests that read focus, because QApplication::focusWidget() reports a widget of the active
    // window. Settling the virtual clock then lets pending timed work finish before a test looks
    // at geometry or pixels.
    void show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        time.clock.settle();
    }

    // Declared before the window, so it is destroyed after it: the controls go away while the
    // virtual clock is still in place.
    ScopedVirtualClock time;
    QWidget window;
    QVBoxLayout *layout = nullptr;
};

} // namespace

// Four buttons share one press counter, so a press that gets through a button that should refuse
// it shows up as a wrong total, whichever button let it through.
TEST_F(AuthControlsTest, BusyButtonIgnoresPressesAndShowsOnlyItsSpinner)
{
    int presses = 0;
    auto *plain = new AuthButton(QStringLiteral("Войти"));
    plain->setIconName(QStringLiteral("login"));
    plain->setOnPressed([&] { ++presses; });
    auto *busy = new AuthButton(QStringLiteral("Войти"));
    busy->setIconName(QStringLiteral("login"));
    busy->setOnPressed([&] { ++presses; });
    busy->setLoading(true);
    auto *otherBusy = new AuthButton(QStringLiteral("Создать аккаунт"));
    otherBusy->setOnPressed([&] { ++presses; });
    otherBusy->setLoading(true);
    auto *noAction = new AuthButton(QStringLiteral("Отправить"));
    for (AuthButton *b : { plain, busy, otherBusy, noAction })
        layout->addWidget(b);
    show();

    QTest::mouseClick(plain, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    // The busy button is tried by mouse and by keyboard, since the two reach a button by different
    // event paths. None of these three presses may raise the count above the 1 made by `plain`.
    QTest::mouseClick(busy, Qt::LeftButton);
    QTest::keyClick(busy, Qt::Key_Space);
    QTest::mouseClick(noAction, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(busy->isEnabled());
    // A button that was never given an action is disabled too, even though it isn't loading.
    EXPECT_FALSE(noAction->isEnabled());
    EXPECT_TRUE(busy->spinner()->isVisible());
    EXPECT_FALSE(plain->spinner()->isVisible());
    EXPECT_EQ(busy->height(), AuthButton::kHeight);

    // Label and icon do not show while busy: two busy buttons with different
    // labels look the same.
    EXPECT_EQ(busy->grab().toImage(), otherBusy->grab().toImage());
    // `plain` and `busy` share label, icon and action. Without this check the comparison above
    // would also pass if buttons painted the same picture in both states.
    EXPECT_NE(plain->grab().toImage(), busy->grab().toImage());

    // Leaving the loading state brings back the action set before it, so the next click takes the
    // count from 1 to 2.
    busy->setLoading(false);
    QTest::mouseClick(busy, Qt::LeftButton);
    EXPECT_EQ(presses, 2);
}

// Compares painted pixels with the theme's own values instead of fixed colours, so the test keeps
// working when the palette changes.
TEST_F(AuthControlsTest, ButtonColoursComeFromTheTheme)
{
    auto *primary = new AuthButton(QStringLiteral("Войти"));
    // The empty action keeps the button enabled. With none it would be disabled, as the test above
    // shows, and the colours of an enabled button are what is sampled here.
    primary->setOnPressed([] {});
    auto *secondary = new AuthButton(QStringLiteral("Создать аккаунт"));
    secondary->setPrimary(false);
    secondary->setOnPressed([] {});
    layout->addWidget(primary);
    layout->addWidget(secondary);
    show();
    const AppThemeData &theme = appTheme();
    const QImage p = primary->grab().toImage();
    const QImage s = secondary->grab().toImage();
    // The sample lies 12 pixels in from the left at half height, on the fill and clear of the
    // centred label. Widget units are used as image pixels, which agree at a device pixel ratio of
    // 1.
    EXPECT_EQ(p.pixelColor(12, primary->height() / 2), theme.components.filledButtonBackground);
    // A secondary button is filled with the surface colour, not with the filled-button background.
    EXPECT_EQ(s.pixelColor(12, secondary->height() / 2), theme.colorScheme.surface);
    EXPECT_EQ(primary->contentColor(), theme.components.filledButtonForeground);
}

// Two things are covered: the hint used when the caller gives none, and the visibility toggle,
// which must stay usable while the input itself is locked.
TEST_F(AuthControlsTest, PasswordFieldHintAndToggleThatWorksWhileDisabled)
{
    auto *plain = new PasswordField({ .label = QStringLiteral("Пароль") });
    auto *hinted = new PasswordField({ .label = QStringLiteral("Пароль"), .hint = QStringLiteral("Введите пароль") });
    layout->addWidget(plain);
    layout->addWidget(hinted);
    show();
    // With no hint in the options the field falls back to its built-in text and passes it on to
    // the line edit as placeholder. `hinted` shows that a given hint wins.
    EXPECT_EQ(plain->hint(), QStringLiteral("Enter your password"));
    EXPECT_EQ(plain->lineEdit()->placeholderText(), QStringLiteral("Enter your password"));
    EXPECT_EQ(hinted->hint(), QStringLiteral("Введите пароль"));
    EXPECT_EQ(plain->inputBox()->leadingIcon(), QStringLiteral("lock"));
    // With neither helper text nor an error there is nothing to say, so the message line stays
    // hidden.
    EXPECT_FALSE(plain->messageLabel()->isVisible());

    QTest::keyClicks(plain->lineEdit(), QStringLiteral("s3cret-pass"));
    EXPECT_EQ(plain->lineEdit()->echoMode(), QLineEdit::Password);
    // The icon name tells what a press will do, not the current state: "visibility" while the text
    // is hidden, "visibility_off" once it is readable.
    EXPECT_EQ(plain->toggleIconName(), QStringLiteral("visibility"));

    // Disabling the input reaches the line edit but not the toggle. The toggle check is an ASSERT
    // because a click on a disabled button does nothing, and the checks after it would then fail
    // for a misleading reason.
    plain->setInputEnabled(false);
    EXPECT_FALSE(plain->lineEdit()->isEnabled());
    ASSERT_TRUE(plain->toggleButton()->isEnabled());
    QTest::mouseClick(plain->toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(plain->isObscured());
    EXPECT_EQ(plain->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(plain->toggleIconName(), QStringLiteral("visibility_off"));
    QTest::mouseClick(plain->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(plain->lineEdit()->echoMode(), QLineEdit::Password);
    // Switching the echo mode there and back, with the input disabled, must not touch the typed
    // text.
    EXPECT_EQ(plain->text(), QStringLiteral("s3cret-pass"));
}

// The line under a field has two sources, the helper text and the validator's message. The test
// walks one field without a helper and one with it through typing, a form validation, and
// validation on every edit.
TEST_F(AuthControlsTest, TextFieldMessageLineShowsHelperOrValidatorMessage)
{
    auto *bare = new AuthTextField({ .label = QStringLiteral("Email"),
        .hint = QStringLiteral("Введите email"),
        .prefixIcon = QStringLiteral("mail"),
        .keyboardType = AuthKeyboardType::email,
        .validator = &Validators::email });
    auto *helped = new AuthTextField({ .label = QStringLiteral("Никнейм"),
        .validator = &Validators::username,
        .helperText = QStringLiteral("Латинские буквы, цифры и _.") });
    layout->addWidget(bare);
    layout->addWidget(helped);
    show();

    // Without a helper the line is both hidden and empty, so no stale text waits to appear. With a
    // helper it shows from the start.
    EXPECT_FALSE(bare->messageLabel()->isVisible());
    EXPECT_TRUE(bare->messageLabel()->text().isEmpty());
    EXPECT_TRUE(helped->messageLabel()->isVisible());
    EXPECT_EQ(helped->messageLabel()->text(), QStringLiteral("Латинские буквы, цифры и _."));

    // Only the form's validation shows messages; typing alone does not.
    QTest::keyClicks(bare->lineEdit(), QStringLiteral("not-an-address"));
    EXPECT_FALSE(bare->messageLabel()->isVisible());
    AuthForm form { bare, helped };
    // Both fields fail here, the first on "not-an-address" and the second because it is empty.
    // Both get their message, so validate() does not stop at the first failure.
    EXPECT_FALSE(form.validate());
    EXPECT_EQ(bare->messageLabel()->text(), QStringLiteral("Введите корректный адрес email"));
    EXPECT_TRUE(bare->inputBox()->hasError());
    EXPECT_EQ(bare->inputBox()->borderColor(), appTheme().components.inputErrorBorder);
    // The validator's message takes the helper's place.
    EXPECT_EQ(helped->messageLabel()->text(), QStringLiteral("Никнейм обязателен"));

    // A fixed address stays flagged until the next validation ...
    bare->lineEdit()->clear();
    QTest::keyClicks(bare->lineEdit(), QStringLiteral("alice@example.com"));
    EXPECT_TRUE(bare->errorText().has_value());
    // ... unless the form validates on every edit.
    form.setAutoValidate(true);
    QTest::keyClick(bare->lineEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(bare->errorText().has_value());
    // "al" has 2 characters, below the minimum of 3, so the validator's message shows. Adding
    // "ice" makes "alice", which passes, and the helper text returns to the line.
    QTest::keyClicks(helped->lineEdit(), QStringLiteral("al"));
    EXPECT_EQ(helped->messageLabel()->text(), QStringLiteral("Никнейм должен содержать не менее 3 символов"));
    QTest::keyClicks(helped->lineEdit(), QStringLiteral("ice"));
    EXPECT_EQ(helped->messageLabel()->text(), QStringLiteral("Латинские буквы, цифры и _."));
}

TEST_F(AuthControlsTest, FocusedFieldGetsTheAccentOutlineAndNoOutlineAtRest)
{
    auto *email = new AuthTextField({ .label = QStringLiteral("Email") });
    auto *other = new AuthTextField({ .label = QStringLiteral("Другое") });
    layout->addWidget(email);
    layout->addWidget(other);
    show();
    // Focus is moved to the second field first, because a freshly shown window may already have
    // given it to the first, and `email` has to be seen at rest.
    other->lineEdit()->setFocus();
    // An alpha of 0 means the outline is invisible at rest, whatever its red, green and blue are.
    EXPECT_EQ(email->inputBox()->borderColor().alpha(), 0);
    email->lineEdit()->setFocus();
    EXPECT_TRUE(email->inputBox()->isFocused());
    EXPECT_EQ(email->inputBox()->borderColor(), appTheme().components.inputFocusedBorder);
    const QImage shot = email->inputBox()->grab().toImage();
    // The pixel is taken halfway along the top edge, in row 0. An edge pixel can be blended with
    // its surroundings, so it only has to come within a distance of 40 of the border colour.
    EXPECT_LE(
        colorDistance(shot.pixelColor(email->inputBox()->width() / 2, 0), appTheme().components.inputFocusedBorder), 40);
}

// The pattern describes a single allowed character, and text is filtered character by character:
// unwanted ones are dropped while the rest of the input is kept, for typing and pasting alike.
TEST_F(AuthControlsTest, InputFilterDropsTypedAndPastedCharacters)
{
    auto *nickname = new AuthTextField({ .label = QStringLiteral("Никнейм"),
        .inputFormatters = { allowOnlyCharacters(QRegularExpression(QStringLiteral("[a-zA-Z0-9_]"))) } });
    layout->addWidget(nickname);
    show();
    QLineEdit *edit = nickname->lineEdit();
    edit->setFocus();

    // The hyphen, the space and the Cyrillic letter go; the underscore and the digit stay, which
    // leaves "nightowl_1".
    typeText(edit, QStringLiteral("night-owl Я_1"));
    EXPECT_EQ(nickname->text(), QStringLiteral("nightowl_1"));

    // Clearing first keeps the typed text out of the paste result. Of the pasted characters the
    // hyphen, the space, the tab and the Cyrillic letter are dropped, so "abcde" remains.
    edit->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("ab-c d\tЁe"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(nickname->text(), QStringLiteral("abcde"));
    // The cursor stays right after the kept text.
    QTest::keyClicks(edit, QStringLiteral("9"));
    // Had the cursor been placed elsewhere, the 9 would have landed inside or before the kept
    // text.
    EXPECT_EQ(nickname->text(), QStringLiteral("abcde9"));
}

// What Enter does depends on the field's keyboard action: `next` hands the focus on, `done` calls
// the submit callback.
TEST_F(AuthControlsTest, EnterMovesToTheNextInputOrSubmits)
{
    int submits = 0;
    auto *email = new AuthTextField({ .label = QStringLiteral("Email"), .keyboardAction = AuthKeyboardAction::next });
    auto *password = new PasswordField({ .label = QStringLiteral("Пароль"),
        .keyboardAction = AuthKeyboardAction::done,
        .onSubmitted = [&] { ++submits; } });
    layout->addWidget(email);
    layout->addWidget(password);
    show();
    email->lineEdit()->setFocus();
    QTest::keyClick(email->lineEdit(), Qt::Key_Return);
    // Focus must reach the password's line edit itself. The submit count still being 0 shows that
    // moving on does not submit as a side effect.
    EXPECT_EQ(QApplication::focusWidget(), password->lineEdit());
    EXPECT_EQ(submits, 0);
    QTest::keyClick(password->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);
}

// The link-style button follows the same rules as the filled one: no action means disabled, and
// loading swallows presses while the spinner shows.
TEST_F(AuthControlsTest, TextButtonIsUnderlinedInTheAccentColour)
{
    int presses = 0;
    auto *link = new AuthTextButton(QStringLiteral("Регистрация"), [&] { ++presses; });
    auto *inert = new AuthTextButton(QStringLiteral("Войти"));
    layout->addWidget(link);
    layout->addWidget(inert);
    show();
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->labelColor(), appTheme().colorScheme.primary);
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(inert->isEnabled());
    // The count of 1 comes from the click before loading began; the click after it must leave the
    // number unchanged.
    link->setLoading(true);
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(link->spinner()->isVisible());
}

TEST_F(AuthControlsTest, ErrorBannerIsARedTintedBoxWithAGapBelow)
{
    auto *banner = new ErrorMessageBanner(QStringLiteral("Invalid email or password"));
    layout->addWidget(banner);
    // The stretch takes up the spare height under the banner, so the banner's height is its box
    // plus its own gap.
    layout->addStretch(1);
    show();
    const AppThemeData &theme = appTheme();
    const QImage shot = window.grab().toImage();
    // boxRect() is in the banner's coordinates but the screenshot is of the whole window, so the
    // box is moved by the banner's position in it.
    const QRect box = banner->boxRect().translated(banner->pos());
    // This pixel lies near the window's corner, outside the banner, and serves as the plain
    // background for the comparisons below.
    const QColor background = shot.pixelColor(2, 2);
    // The fill is the error colour at a tenth of full opacity. Since it is translucent, the
    // painted pixel differs from fillColor(), and the check below works out the expected colour
    // with over().
    EXPECT_EQ(banner->fillColor(), withAlpha(theme.colorScheme.error, 0.10));
    // Inside the box, away from icon and text: the tint over the background.
    EXPECT_LE(colorDistance(shot.pixelColor(box.right() - 4, box.center().y()), over(banner->fillColor(), background)), 2);
    // The border is red.
    EXPECT_LE(colorDistance(shot.pixelColor(box.center().x(), box.top()), theme.colorScheme.error), 60);
    // Under the box lies the 16-pixel gap.
    EXPECT_EQ(banner->height() - banner->boxRect().height(), ErrorMessageBanner::kGapBelow);
    // Half of the 16-pixel gap puts the sample 8 pixels below the box's last row, well inside the
    // gap. It must match the background exactly, so neither fill nor border may reach that far.
    EXPECT_EQ(shot.pixelColor(box.center().x(), box.bottom() + ErrorMessageBanner::kGapBelow / 2), background);
    EXPECT_EQ(banner->message(), QStringLiteral("Invalid email or password"));
}

// The 4-digit boxes, one row per situation.
TEST_F(AuthControlsTest, PinBoxesFollowTheEntryRules)
{
    // `type` sends the whole input to the box under test, while `typeFollowingFocus` sends each
    // character to whichever box has the focus by then, as a user's keyboard would.
    enum class Act { type, typeFollowingFocus, paste, backspace, enter };
    // A row gives the digits to start from, the box to act on and the action, then the digits,
    // focused box and number of codeCompleted signals expected. Boxes are counted from 0. Only the
    // last row expects a submit request, hence the default for `submits`.
    struct Case
    {
        const char *name;
        QStringList start;
        int box;
        Act act;
        QString input;
        QStringList expected;
        int focus;
        int completed;
        int submits = 0;
    };
    const QStringList empty { "", "", "", "" };
    // A paste fills from the first box wherever it lands, keeps only digits, empties the boxes it
    // doesn't reach and focuses the last one filled: 12 over 5678 gives 1, 2 and two empty boxes,
    // with focus on box 1. A digit typed behind another goes to the next box and replaces what is
    // there. Backspace in an empty box only moves back; the digit before it stays.
    const std::vector<Case> cases {
        { "paste 1234 into the first box", empty, 0, Act::paste, "1234", { "1", "2", "3", "4" }, 3, 1 },
        { "paste 1234 into the third box", empty, 2, Act::paste, "1234", { "1", "2", "3", "4" }, 3, 1 },
        { "paste 12", empty, 0, Act::paste, "12", { "1", "2", "", "" }, 1, 0 },
        { "paste 12 over a full code", { "5", "6", "7", "8" }, 3, Act::paste, "12", { "1", "2", "", "" }, 1, 0 },
        { "paste 123456 drops the rest", empty, 0, Act::paste, "123456", { "1", "2", "3", "4" }, 3, 1 },
        { "paste with letters in between", empty, 0, Act::paste, "1a2-3 4", { "1", "2", "3", "4" }, 3, 1 },
        { "a second digit behind the first", { "1", "2", "", "" }, 0, Act::type, "9", { "1", "9", "", "" }, 1, 0 },
        { "one digit moves on", empty, 0, Act::type, "5", { "5", "", "", "" }, 1, 0 },
        { "one digit in the last box", { "1", "2", "3", "" }, 3, Act::type, "7", { "1", "2", "3", "7" }, 3, 1 },
        { "typing through all boxes", empty, 0, Act::typeFollowingFocus, "2468", { "2", "4", "6", "8" }, 3, 1 },
        { "a letter is dropped", empty, 0, Act::type, "x", empty, 0, 0 },
        { "backspace in an empty box goes back", { "1", "2", "", "" }, 2, Act::backspace, "", { "1", "2", "", "" }, 1,
            0 },
        { "backspace in a filled box deletes", { "1", "2", "", "" }, 1, Act::backspace, "", { "1", "", "", "" }, 1, 0 },
        { "backspace in the empty first box", empty, 0, Act::backspace, "", empty, 0, 0 },
        { "enter moves to the next box", { "1", "", "", "" }, 1, Act::enter, "", { "1", "", "", "" }, 2, 0 },
        { "enter in the last box asks to submit", { "1", "2", "3", "4" }, 3, Act::enter, "", { "1", "2", "3", "4" }, 3,
            0, 1 },
    };
    // One widget serves all rows, so each row has to overwrite all four boxes, the focus and the
    // signal counts left by the row before.
    auto *pin = new PinCodeInput();
    layout->addWidget(pin);
    show();
    QSignalSpy completed(pin, &PinCodeInput::codeCompleted);
    QSignalSpy submits(pin, &PinCodeInput::submitRequested);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < PinCodeInput::kLength; ++k)
            pin->box(k)->setText(c.start.at(k));
        pin->focusBox(c.box);
        // Cleared only after the boxes are filled and focused, so signals sent during that
        // preparation don't count towards the row.
        completed.clear();
        submits.clear();
        PinDigitBox *target = pin->box(c.box);
        switch (c.act) {
        case Act::type:
            QTest::keyClicks(target, c.input);
            break;
        case Act::typeFollowingFocus:
            // The focused widget is looked up again for each character because a digit moves the
            // focus on: 2, 4, 6 and 8 each land in a box of their own.
            for (const QChar ch : c.input)
                QTest::keyClicks(QApplication::focusWidget(), QString(ch));
            break;
        case Act::paste:
            QGuiApplication::clipboard()->setText(c.input);
            // With the old digit selected the paste replaces it. The row that pastes 12 into box
            // 3, which holds 8, depends on this.
            if (!target->text().isEmpty())
                target->selectAll();
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
            break;
        case Act::backspace:
            QTest::keyClick(target, Qt::Key_Backspace);
            break;
        case Act::enter:
            QTest::keyClick(target, Qt::Key_Return);
            break;
        }
        EXPECT_EQ(pin->digits(), c.expected);
        EXPECT_EQ(QApplication::focusWidget(), pin->box(c.focus));
        // The counts are exact, so a code reported twice fails as well. Enter on a full code
        // expects 0 completions and 1 submit request: it does not report the code again.
        EXPECT_EQ(completed.count(), c.completed);
        EXPECT_EQ(submits.count(), c.submits);
    }
}

TEST_F(AuthControlsTest, VerificationBannerIsAWarningStrip)
{
    auto *banner = new VerificationBanner();
    layout->addWidget(banner);
    layout->addStretch(1);
    show();
    EXPECT_EQ(banner->textLabel()->text(),
        QStringLiteral("Подтвердите email для полного доступа. Ваши возможности ограничены."));
    const QImage shot = banner->grab().toImage();
    // The sample sits close to the corner, away from the text, and must equal the warning colour
    // exactly.
    EXPECT_EQ(shot.pixelColor(3, 3), QColor::fromRgba(VerificationBanner::kWarningColor));
    // The strip spans the full width left between the layout's margins instead of shrinking to its
    // text.
    EXPECT_EQ(banner->width(), window.width() - layout->contentsMargins().left() - layout->contentsMargins().right());
}

namespace {
// Runs once per brightness and puts the light theme back afterwards, so the dark run doesn't
// colour tests that follow it.
class AuthControlsGalleryTest : public ::testing::TestWithParam<Brightness>
{
protected:
    void TearDown() override { ThemeController::instance().setBrightness(Brightness::light, false); }
    ScopedVirtualClock time;
};
} // namespace

// Saves one picture with the controls in their different states, for looking at. The only thing
// asserted is that the password really was in its error state.
TEST_P(AuthControlsGalleryTest, Screenshot)
{
    // Set before the controls are created, so none of them is built under the other theme.
    ThemeController::instance().setBrightness(GetParam(), false);
    QWidget window;
    window.resize(520, 900);
    window.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(14);
    auto *banner = new VerificationBanner();
    column->addWidget(banner);
    auto *email = new AuthTextField({ .label = QStringLiteral("Email"),
        .hint = QStringLiteral("Введите email"),
        .prefixIcon = QStringLiteral("mail"),
        .validator = &Validators::email });
    column->addWidget(email);
    auto *nick = new AuthTextField({ .label = QStringLiteral("Никнейм"),
        .hint = QStringLiteral("Например: night_owl"),
        .prefixIcon = QStringLiteral("alternate_email"),
        .helperText = QStringLiteral("Латинские буквы, цифры и _. Это ваш уникальный идентификатор.") });
    column->addWidget(nick);
    auto *password = new PasswordField({ .label = QStringLiteral("Пароль"), .validator = &Validators::password });
    // Too weak for the password validator, so the validation below puts an error message into the
    // picture.
    password->setText(QStringLiteral("short"));
    column->addWidget(password);
    auto *pin = new PinCodeInput();
    pin->box(0)->setText(QStringLiteral("4"));
    pin->box(1)->setText(QStringLiteral("2"));
    column->addWidget(pin);
    column->addWidget(new ErrorMessageBanner(QStringLiteral("Invalid email or password")));
    auto *primary = new AuthButton(QStringLiteral("Войти"));
    primary->setIconName(QStringLiteral("login"));
    primary->setOnPressed([] {});
    column->addWidget(primary);
    auto *secondary = new AuthButton(QStringLiteral("Создать аккаунт"));
    secondary->setIconName(QStringLiteral("person_add"));
    secondary->setPrimary(false);
    secondary->setOnPressed([] {});
    column->addWidget(secondary);
    auto *busy = new AuthButton(QStringLiteral("Войти"));
    busy->setOnPressed([] {});
    busy->setLoading(true);
    column->addWidget(busy);
    column->addWidget(new AuthTextButton(QStringLiteral("Забыли пароль?"), [] {}), 0, Qt::AlignRight);
    column->addStretch(1);
    window.show();
    QApplication::setActiveWindow(&window);
    // Gives the email field its focused outline in the picture, next to the other fields at rest.
    email->lineEdit()->setFocus();
    // The form lives only for this statement. The error it sets belongs to the field and is still
    // there when the screenshot is taken.
    AuthForm { password }.validate();
    // Virtual time moves by a fixed amount, so time-driven drawing such as the spinner is at the
    // same point in each run.
    time.clock.advance(200);
    saveScreenshot(&window,
        GetParam() == Brightness::dark ? QStringLiteral("auth_controls_dark") : QStringLiteral("auth_controls_light"));
    EXPECT_TRUE(password->errorText().has_value());
}

// The generator gives the two runs readable suffixes. GoogleTest needs them to be unique and free
// of punctuation.
INSTANTIATE_TEST_SUITE_P(Themes, AuthControlsGalleryTest, ::testing::Values(Brightness::light, Brightness::dark),
    [](const ::testing::TestParamInfo<Brightness> &param) {
        return param.param == Brightness::dark ? std::string("Dark") : std::string("Light");
    });
