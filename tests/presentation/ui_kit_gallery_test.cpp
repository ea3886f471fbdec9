// Renders the shared controls, overlays and small views offscreen in both
// themes, saves screenshots and checks the pixels that carry the theme.
#include "presentation/widgets/common/app_bar_title_with_subtitle.h"
#include "presentation/widgets/common/loading_screen.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_badge.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_chip.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/segmented_control.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include "virtual_clock.h"
#include "widget_input.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "screenshot.h"

namespace {
void save(QWidget *widget, const QString &name)
{
    saveScreenshot(widget, name);
}

// `top` painted over `bottom` (source-over), as the barrier is drawn.
QColor composite(const QColor &top, const QColor &bottom)
{
    // Each channel is weighted by the top colour's alpha: black with alpha 128 over white gives
    // 255 * (1 - 128/255) = 127. The alpha of the bottom colour is ignored and the result is
    // opaque, so the bottom must be an opaque pixel.
    const double a = top.alphaF();
    return QColor(qRound(top.red() * a + bottom.red() * (1 - a)), qRound(top.green() * a + bottom.green() * (1 - a)),
        qRound(top.blue() * a + bottom.blue() * (1 - a)));
}

int countNear(const QImage &image, const QColor &color, int tolerance)
{
    // Counts matching pixels instead of probing one point, for shapes such as text and arcs whose
    // exact pixels depend on antialiasing and fonts. The tolerance is inclusive.
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (colorDistance(image.pixelColor(x, y), color) <= tolerance)
                ++n;
        }
    }
    return n;
}

QImage portrait()
{
    QImage image(96, 96, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 96, 96);
    g.setColorAt(0, QColor(0xF2, 0x99, 0x4A));
    g.setColorAt(1, QColor(0xEB, 0x57, 0x57));
    // The gradient has to cover the whole image before anything else is drawn, because a new
    // QImage starts with uninitialised pixels.
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(48, 38), 16, 16);
    // The shoulders are centred on the bottom edge, so only their upper half, from y = 68 down,
    // falls inside the picture.
    p.drawEllipse(QPointF(48, 96), 32, 28);
    return image;
}

// A window with every control of the kit on it.
struct Gallery
{
    // The window is held by value and owns the controls through Qt's parent tree. The three
    // pointers only borrow from it and are valid as long as the Gallery lives.
    QWidget window;
    AppButton *filled = nullptr;
    AppSwitch *switchOn = nullptr;
    AppBarTitleWithSubtitle *title = nullptr;

    Gallery()
    {
        window.resize(900, 640);
        auto *root = new QVBoxLayout(&window);
        root->setContentsMargins(0, 0, 0, 0);
        root->setSpacing(0);

        // Theme colours are read once here and written into the bar's style sheet as text, so the
        // brightness has to be set before a Gallery is built.
        const AppThemeData &theme = appTheme();
        auto *appBar = new QWidget(&window);
        appBar->setObjectName(QStringLiteral("galleryAppBar"));
        appBar->setAttribute(Qt::WA_StyledBackground);
        // The id selector limits the background and border to the bar itself; without a selector
        // the rules would also reach its child widgets.
        appBar->setStyleSheet(QStringLiteral("#galleryAppBar { background-color: %1; border-bottom: 1px solid %2; }")
                                  .arg(theme.components.appBarBackground.name(), theme.components.divider.name()));
        appBar->setFixedHeight(64);
        auto *barLayout = new QHBoxLayout(appBar);
        barLayout->setContentsMargins(20, 8, 20, 8);
        auto *barAvatar = new AppAvatar(appBar);
        barAvatar->setDiameter(36);
        barAvatar->setName(QStringLiteral("Команда Альфа"));
        barLayout->addWidget(barAvatar);
        barLayout->addSpacing(8);
        // The heading is long so that it has to be cut, and the subtitle carries spaces at both
        // ends so that the trimming can be checked.
        title = new AppBarTitleWithSubtitle(QStringLiteral("Команда Альфа — дизайн-ревью и обсуждение релиза"),
            QStringLiteral("  12 участников, 3 в сети  "));
        barLayout->addWidget(title, 1);
        auto *badge = new AppBadge(appBar);
        badge->setCount(5);
        barLayout->addWidget(badge);
        root->addWidget(appBar);

        auto *body = new QWidget(&window);
        auto *grid = new QGridLayout(body);
        grid->setContentsMargins(28, 24, 28, 24);
        grid->setHorizontalSpacing(20);
        grid->setVerticalSpacing(18);
        int row = 0;
        // Adds one titled row: the label goes into column 0, an empty horizontal layout into
        // column 1, and the caller fills the layout it gets back. The row counter is captured by
        // reference, so each call moves on to the next row.
        auto section = [&](const QString &name) {
            auto *label = new QLabel(name, body);
            label->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
            label->setMinimumWidth(110);
            grid->addWidget(label, row, 0, Qt::AlignVCenter);
            auto *line = new QHBoxLayout();
            line->setSpacing(12);
            grid->addLayout(line, row, 1);
            ++row;
            return line;
        };

        QHBoxLayout *buttons = section(QStringLiteral("Кнопки"));
        // Created without a parent; adding it to a layout that belongs to body makes body its
        // parent. The colour test relies on that when it maps the button's position into the
        // window.
        filled = new AppButton(QStringLiteral("Сохранить"), AppButton::Variant::filled);
        buttons->addWidget(filled);
        auto *retry = new AppButton(QStringLiteral("Повторить"), AppButton::Variant::filled);
        retry->setIconName(QStringLiteral("refresh"));
        buttons->addWidget(retry);
        buttons->addWidget(new AppButton(QStringLiteral("Отмена"), AppButton::Variant::outlined));
        buttons->addWidget(new AppButton(QStringLiteral("Подробнее"), AppButton::Variant::text));
        auto *danger = new AppButton(QStringLiteral("Удалить"), AppButton::Variant::filled);
        danger->setDestructive(true);
        buttons->addWidget(danger);
        auto *disabled = new AppButton(QStringLiteral("Недоступно"), AppButton::Variant::filled);
        disabled->setEnabled(false);
        buttons->addWidget(disabled);
        buttons->addStretch();

        QHBoxLayout *fields = section(QStringLiteral("Поля"));
        auto *email = new AppTextField();
        email->setPlaceholderText(QStringLiteral("Email"));
        email->setMinimumWidth(260);
        // Top alignment keeps the two inputs level even if the error text makes the password field
        // taller than this one.
        fields->addWidget(email, 0, Qt::AlignTop);
        auto *password = new AppTextField();
        password->setText(QStringLiteral("secret"));
        password->lineEdit()->setEchoMode(QLineEdit::Password);
        password->setErrorText(QStringLiteral("Неверный пароль"));
        password->setMinimumWidth(260);
        fields->addWidget(password, 0, Qt::AlignTop);
        fields->addStretch();

        QHBoxLayout *toggles = section(QStringLiteral("Переключатели"));
        // Kept in a member because the colour test samples its thumb. The switches after it add
        // the off state and the disabled on state to the shot.
        switchOn = new AppSwitch();
        switchOn->setChecked(true);
        toggles->addWidget(switchOn);
        toggles->addWidget(new AppSwitch());
        auto *disabledSwitch = new AppSwitch();
        disabledSwitch->setChecked(true);
        disabledSwitch->setEnabled(false);
        toggles->addWidget(disabledSwitch);
        toggles->addSpacing(24);
        auto *segments
            = new SegmentedControl({ QStringLiteral("Все"), QStringLiteral("Каналы"), QStringLiteral("Чаты") });
        segments->setCurrentIndex(1);
        segments->setFixedWidth(280);
        toggles->addWidget(segments);
        toggles->addStretch();

        QHBoxLayout *chips = section(QStringLiteral("Чипы"));
        for (const QString &text : { QStringLiteral("Все сообщения"), QStringLiteral("Упоминания"),
                 QStringLiteral("С файлами"), QStringLiteral("От @anna") }) {
            auto *chip = new AppChip(text);
            chip->setCheckable(true);
            // Exactly one chip matches, so the screenshot shows the checked and unchecked looks
            // side by side.
            chip->setChecked(text == QStringLiteral("Упоминания"));
            chips->addWidget(chip);
        }
        chips->addStretch();

        QHBoxLayout *people = section(QStringLiteral("Аватары"));
        // The names vary in what an avatar can take its text from: two words or one, Cyrillic or
        // Latin, capitalised or lower case.
        for (const QString &name : { QStringLiteral("Анна Смирнова"), QStringLiteral("Игорь"),
                 QStringLiteral("Maria Lopez"), QStringLiteral("bot") }) {
            auto *avatar = new AppAvatar();
            avatar->setName(name);
            people->addWidget(avatar);
        }
        auto *photo = new AppAvatar();
        photo->setImage(portrait());
        people->addWidget(photo);
        people->addSpacing(24);
        // One, two and three digits, to show how the badge copes with wider numbers.
        for (int count : { 1, 42, 150 }) {
            auto *b = new AppBadge();
            b->setCount(count);
            people->addWidget(b);
        }
        auto *amber = new AppBadge();
        // fromRgba reads the value as alpha, red, green, blue, so the leading FF makes the colour
        // opaque.
        amber->setColor(QColor::fromRgba(0xFFFAA61A));
        amber->setCount(7);
        people->addWidget(amber);
        people->addSpacing(24);
        people->addWidget(new Spinner());
        people->addStretch();

        // After five sections row is 5, an empty row below the last one. Giving it the stretch
        // collects the spare height there and keeps the sections packed at the top.
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(1, 1);
        root->addWidget(body, 1);
    }
};

// Runs each test once per brightness. The virtual clock is declared before the gallery holder, so
// it is in place while the gallery is built and is destroyed after it.
class UiKitGalleryTest : public ::testing::TestWithParam<Brightness>
{
protected:
    void SetUp() override
    {
        // The order matters: the Gallery constructor reads the current theme, so it must run after
        // the switch.
        ThemeController::instance().setBrightness(GetParam(), false);
        galleryHolder = std::make_unique<Gallery>();
    }
    void TearDown() override
    {
        // The gallery goes first, then the deletions still queued are carried out, and only then
        // does the theme change, so no leftover widget sees the switch. Light is restored because
        // the controller is shared by all tests of the binary.
        galleryHolder.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ThemeController::instance().setBrightness(Brightness::light, false);
    }
    QString suffix() const
    {
        return GetParam() == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
    }

    void showGallery()
    {
        // The window must be visible before time moves on. A short fixed advance is used because
        // the spinner keeps animating and has no end state to wait for.
        gallery().window.show();
        virtualClock.clock.advance(100); // layout, and the spinner a few frames in
    }
    Gallery &gallery() { return *galleryHolder; }

    ScopedVirtualClock virtualClock;
    std::unique_ptr<Gallery> galleryHolder;
};
} // namespace

TEST_P(UiKitGalleryTest, ControlsUseTheThemeColours)
{
    showGallery();
    const AppThemeData &theme = appTheme();
    save(&gallery().window, QStringLiteral("ui_kit_controls") + suffix());
    // Widget coordinates are used as pixel coordinates from here on, which holds while the grab
    // has a device pixel ratio of 1.
    const QImage shot = gallery().window.grab().toImage();

    // geometry() is relative to the button's parent, so the parent's origin is mapped into the
    // window and added. The body starts below the 64 px app bar: a button at y = 24 in the body
    // lies at y = 88 in the shot.
    const QRect button
        = gallery().filled->geometry().translated(gallery().filled->parentWidget()->mapTo(&gallery().window, QPoint()));
    // Three pixels below the top edge, at mid-width, the sample hits the fill above the caption
    // and misses the rounded corners.
    EXPECT_EQ(shot.pixelColor(button.center().x(), button.top() + 3), theme.components.filledButtonBackground);
    // The bottom right corner lies within the body's 28 and 24 px margins, where no control can
    // cover the background.
    EXPECT_EQ(shot.pixelColor(gallery().window.width() - 4, gallery().window.height() - 4), theme.scaffoldBackground);

    // thumbCenter() is in the switch's own coordinates and is rounded to whole pixels before
    // mapping.
    const QPoint thumb = gallery().switchOn->mapTo(&gallery().window, gallery().switchOn->thumbCenter().toPoint());
    EXPECT_LE(colorDistance(shot.pixelColor(thumb), theme.components.toggleActive), 1);

    // The title is one heading, cut to fit, with its trimmed subtitle.
    EXPECT_TRUE(gallery().title->isSubtitleShown());
    EXPECT_EQ(gallery().title->shownSubtitle(), QStringLiteral("12 участников, 3 в сети"));
}

TEST_P(UiKitGalleryTest, SnackBarsAtTheBottom)
{
    showGallery();
    SnackBarHost *host = SnackBarHost::of(&gallery().window);
    SnackBar *success = host->show(QStringLiteral("Профиль сохранён"), SnackBarKind::success);
    virtualClock.clock.settle();
    save(&gallery().window, QStringLiteral("ui_kit_snackbar_success") + suffix());
    QImage shot = gallery().window.grab().toImage();
    // The bar's geometry is used directly as window coordinates, so its parent has to start at the
    // window's origin. The sample 4 px from the left edge stays clear of the text.
    const QRect r = success->geometry();
    EXPECT_EQ(shot.pixelColor(r.left() + 4, r.center().y()), appTheme().components.snackBarSuccess);

    // Shown while the success notice may still be up; the host must then report this one as
    // current.
    SnackBar *persistent
        = host->showPersistent(QStringLiteral("Логи сохранены: ~/Downloads/quorvelin_logs_2025-03-07_0905.log"),
            QStringLiteral("Показать"), [] {});
    virtualClock.clock.settle();
    save(&gallery().window, QStringLiteral("ui_kit_snackbar_action") + suffix());
    shot = gallery().window.grab().toImage();
    EXPECT_EQ(shot.pixelColor(persistent->geometry().left() + 4, persistent->geometry().center().y()),
        appTheme().components.snackBarInfo);
    // A timed notice is gone after one kDurationMs, so surviving two shows that the persistent one
    // has no timer running against it.
    virtualClock.clock.advance(SnackBarHost::kDurationMs * 2);
    EXPECT_EQ(host->current(), persistent);
}

TEST_P(UiKitGalleryTest, DialogOverItsBarrier)
{
    showGallery();
    // Taken before the dialog opens: the expected barrier colours are computed from these undimmed
    // pixels.
    const QImage before = gallery().window.grab().toImage();

    auto *dialog = new AppDialog;
    dialog->setTitle(QStringLiteral("Выйти из пространства?"));
    dialog->setMessage(
        QStringLiteral("Вы потеряете доступ к каналам и сообщениям. Вернуться можно только по приглашению."));
    // Each button carries the result code that the dialog finishes with when it is pressed.
    dialog->addButton(QStringLiteral("Отмена"), AppButton::Variant::text, ModalPopup::Rejected);
    auto *leave = dialog->addButton(QStringLiteral("Выйти"), AppButton::Variant::filled, ModalPopup::Accepted);
    leave->setDestructive(true);
    dialog->open(&gallery().window);
    // Opening returned at once and the dialog waits for an answer.
    ASSERT_TRUE(dialog->isOpen());
    EXPECT_FALSE(dialog->isFinished());
    virtualClock.clock.settle();
    save(&gallery().window, QStringLiteral("ui_kit_dialog") + suffix());

    const QImage shot = gallery().window.grab().toImage();
    const QColor barrier = appTheme().components.barrier;
    // Two opposite corners show that the barrier spans the whole window. They lie over different
    // colours, app bar and body, so each is compared with its own earlier pixel; the margin of 2
    // absorbs rounding in the blend.
    for (const QPoint &p : { QPoint(5, 5), QPoint(gallery().window.width() - 5, gallery().window.height() - 5) })
        EXPECT_LE(colorDistance(shot.pixelColor(p), composite(barrier, before.pixelColor(p))), 2);
    const QRect card = dialog->geometry();
    EXPECT_EQ(shot.pixelColor(card.left() + 4, card.center().y()), appTheme().components.dialogBackground);
    // The long message must wrap inside the card and not push it past the window's edges.
    EXPECT_TRUE(QRect(0, 0, gallery().window.width(), gallery().window.height()).contains(card));
    // The dialog is answered here so that it is no longer open when TearDown destroys the window
    // under it.
    dialog->done(ModalPopup::Rejected);
}

TEST_P(UiKitGalleryTest, BottomSheetOverItsBarrier)
{
    showGallery();
    auto *sheet = new BottomSheet;
    sheet->setTitle(QStringLiteral("Устройства"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    for (const QString &text : { QStringLiteral("Микрофон: встроенный"), QStringLiteral("Динамики: наушники") }) {
        auto *line = new QHBoxLayout();
        auto *label = new QLabel(text);
        label->setProperty("textStyle", QString::fromLatin1(TextStyleName::bodyLarge));
        // The stretch goes to the label, which pushes the switch to the right edge of the row.
        line->addWidget(label, 1);
        auto *toggle = new AppSwitch();
        toggle->setChecked(true);
        line->addWidget(toggle);
        column->addLayout(line);
    }
    column->addWidget(new AppButton(QStringLiteral("Готово"), AppButton::Variant::filled));
    sheet->setContent(content);
    sheet->open(&gallery().window);
    // Runs just past the slide, because the sheet's geometry and colours are only worth checking
    // once it has come to rest.
    virtualClock.clock.advance(BottomSheet::kSlideMs + 50);
    ASSERT_FALSE(sheet->isSliding());
    save(&gallery().window, QStringLiteral("ui_kit_bottom_sheet") + suffix());

    const QImage shot = gallery().window.grab().toImage();
    const QRect r = sheet->geometry();
    // QRect::bottom() is top + height - 1, so a sheet flush with the lower edge of a 640 px window
    // ends at 639.
    EXPECT_EQ(r.bottom(), gallery().window.height() - 1);
    EXPECT_EQ(shot.pixelColor(r.left() + 6, r.bottom() - 4), appTheme().components.bottomSheetBackground);
    EXPECT_NE(shot.pixelColor(5, 5), appTheme().scaffoldBackground); // dimmed by the barrier
    sheet->done(ModalPopup::Rejected);
}

TEST_P(UiKitGalleryTest, LoadingScreenBothModes)
{
    const AppThemeData &theme = appTheme();
    // These screens are windows of their own and live on the stack; the gallery built by SetUp
    // stays hidden in this test.
    LoadingScreen loading(QStringLiteral("Загружаем пространства..."));
    loading.resize(480, 520);
    loading.show();
    virtualClock.clock.advance(300);
    save(&loading, QStringLiteral("loading_screen") + suffix());
    const QImage spinning = loading.grab().toImage();
    // The arc is thin and antialiased, so the check asks for more than 20 pixels close to the
    // primary colour instead of an exact match at one point.
    EXPECT_GT(countNear(loading.spinner()->grab().toImage(), theme.colorScheme.primary, 8), 20);
    EXPECT_EQ(spinning.pixelColor(3, 3), theme.scaffoldBackground);

    // No loading message, but an error text and a retry callback: this combination selects the
    // error mode, with its label, icon and button.
    LoadingScreen failed(std::nullopt,
        QStringLiteral("Проблема с сетью при загрузке пространств. Проверьте подключение и повторите."), [] {});
    failed.resize(480, 520);
    failed.show();
    virtualClock.clock.settle();
    save(&failed, QStringLiteral("loading_screen_error") + suffix());
    // The error text and icon are drawn in the error colour.
    EXPECT_GT(countNear(failed.errorLabel()->grab().toImage(), theme.colorScheme.error, 10), 30);
    EXPECT_GT(countNear(failed.errorIcon()->grab().toImage(), theme.colorScheme.error, 10), 30);
    // The button is grabbed alone, so the sample point is in its own coordinates: mid-width, 3 px
    // down, above the caption.
    const QImage retry = failed.retryButton()->grab().toImage();
    EXPECT_EQ(retry.pixelColor(retry.width() / 2, 3), theme.components.filledButtonBackground);
}

// The generator replaces the default index in the test names, giving for example
// Themes/UiKitGalleryTest.DialogOverItsBarrier/Dark. Names have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Themes, UiKitGalleryTest, ::testing::Values(Brightness::light, Brightness::dark),
    [](const ::testing::TestParamInfo<Brightness> &param) {
        return param.param == Brightness::dark ? std::string("Dark") : std::string("Light");
    });
