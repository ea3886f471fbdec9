// The screen source picker over the fake capturer on virtual time: the two
// tabs and their counts, the thumbnail size asked for, selection and the
// selected window closing, a double click, the 5 s refresh that pauses in the
// background, the failure texts, and screenshots.
#include "presentation/widgets/calls/screen_source_picker.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/theme_controller.h"

#include "fake_desktop_capturer.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QApplication>
#include <QPainter>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the picker from both ends: the fake capturer supplies, adds, removes and repaints
// sources, while clicks and virtual time act on the dialog. The fixture fills the capturer with
// two screens and three windows, and open() starts the picker as a task and returns its dialog
// once the listing has settled. Tests read the dialog's state directly and the final choice from
// the task in picking. What the picker lists is decided when it opens, so sources and failures are
// set before open(), and later changes go through the capturer's own calls.
QImage pattern(const QColor &color)
{
    QImage image(240, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(20, 20, 120, 70, color.darker(160));
    return image;
}

// Without a colour the default QColor is invalid and the thumbnail is a null image, which is how
// window:13 stands for a source with no picture.
DesktopCaptureSource source(const QString &id, const QString &name, DesktopSourceKind kind, QColor color = {})
{
    return DesktopCaptureSource { id, name, kind, color.isValid() ? pattern(color) : QImage() };
}

class ScreenSourcePickerTest : public ::testing::Test
{
protected:
    // The tab counts in the tests come from this list: two screens and three windows, of which the
    // last has no thumbnail.
    ScreenSourcePickerTest()
    {
        window.resize(900, 700);
        window.show();
        capturer.sources = { source("screen:0", "Экран 1", DesktopSourceKind::screen, QColor("#3A6EA5")),
            source("screen:1", "Экран 2", DesktopSourceKind::screen, QColor("#6A994E")),
            source("window:11", "Терминал", DesktopSourceKind::window, QColor("#333333")),
            source("window:12", "Браузер — документация", DesktopSourceKind::window, QColor("#F2CC8F")),
            source("window:13", "Без картинки", DesktopSourceKind::window) };
    }
    // Dialogs are children of the window but use the capturer, and members are destroyed in
    // reverse order, capturer before window. Deleting the dialogs here keeps them from outliving
    // the capturer.
    ~ScreenSourcePickerTest() override
    {
        for (ModalPopup *p : ModalHost::openModals(&window))
            delete p;
    }
    // Can be called again in one test once the previous dialog is closed: emplace replaces the
    // finished task. Returns null when the top modal is not a picker, so callers assert on the
    // result.
    ScreenSourcePickerDialog *open()
    {
        picking.emplace(startTask(showScreenSourcePicker(&window, &capturer)));
        time.clock.settle();
        return qobject_cast<ScreenSourcePickerDialog *>(ModalHost::topModal(&window));
    }

    // Declared first so that it outlives the window, the capturer and the task.
    ScopedVirtualClock time;
    QWidget window;
    FakeDesktopCapturer capturer;
    // Empty until open() runs. The optional inside the task is the picker's own answer, where no
    // value means that nothing was chosen.
    std::optional<TaskProbe<std::optional<DesktopCaptureSource>>> picking;
};

TEST_F(ScreenSourcePickerTest, ListsScreensAndWindowsInTabs)
{
    ScreenSourcePickerDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->size(), QSize(640, 500));
    EXPECT_FALSE(dialog->isLoading());
    // The expected size is worked out from the dialog's pixel ratio, so the check holds on
    // displays of any scale.
    EXPECT_EQ(capturer.lastThumbnailSize, ScreenSourcePickerDialog::thumbnailSize(dialog->devicePixelRatioF()));
    EXPECT_EQ(dialog->tabs()->tabText(0), "Экраны (2)");
    EXPECT_EQ(dialog->tabs()->tabText(1), "Окна (3)");
    EXPECT_FALSE(dialog->shareButton()->isEnabled());

    // Added while the dialog is open: the count goes from 3 to 4 at once, with no refresh in
    // between.
    capturer.add(source("window:14", "Почта", DesktopSourceKind::window));
    EXPECT_EQ(dialog->tabs()->tabText(1), "Окна (4)");
    ASSERT_TRUE(dialog->tileFor("window:14"));

    // A thumbnail change reaches only its own tile.
    ScreenSourceTile *terminal = dialog->tileFor("window:11");
    ScreenSourceTile *browser = dialog->tileFor("window:12");
    capturer.changeThumbnail("window:11", pattern(Qt::red));
    // The revision starts at 0 and grows with a tile's new picture, so 1 against 0 shows that the
    // browser's tile was left alone.
    EXPECT_EQ(terminal->revision(), 1);
    EXPECT_EQ(browser->revision(), 0);

    dialog->cancelButton()->click();
    time.clock.settle();
    ASSERT_TRUE(picking->done());
    EXPECT_FALSE(picking->value()->has_value()) << "Отмена gives nothing";
}

TEST_F(ScreenSourcePickerTest, TheSelectedWindowClosingDisablesShare)
{
    ScreenSourcePickerDialog *dialog = open();
    ASSERT_TRUE(dialog);
    dialog->tabs()->setCurrentIndex(1);
    QTest::mouseClick(dialog->tileFor("window:12"), Qt::LeftButton);
    EXPECT_EQ(dialog->selected()->id, "window:12");
    EXPECT_TRUE(dialog->shareButton()->isEnabled());
    EXPECT_TRUE(dialog->tileFor("window:12")->isSelected());

    // The selected source disappears under the dialog. The selection, the button, the tile and the
    // count (3 - 1 = 2) are all checked with no time passing, so they must change within this
    // call.
    capturer.remove("window:12");
    EXPECT_FALSE(dialog->selected().has_value());
    EXPECT_FALSE(dialog->shareButton()->isEnabled());
    EXPECT_EQ(dialog->tabs()->tabText(1), "Окна (2)");
    EXPECT_FALSE(dialog->tileFor("window:12"));
    SnackBar *notice = SnackBarHost::of(&window)->current();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), "Выбранное окно «Браузер — документация» было закрыто");
    // Goes half a second past the notice's length, 2000 + 500 = 2500 ms, so the check does not sit
    // on the very edge.
    time.clock.advance(ScreenSourcePickerDialog::kClosedNoticeMs + 500);
    EXPECT_FALSE(SnackBarHost::of(&window)->current()) << "the notice lasts 2 s";

    // Another window closing leaves the selection alone.
    QTest::mouseClick(dialog->tileFor("window:11"), Qt::LeftButton);
    capturer.remove("window:13");
    EXPECT_TRUE(dialog->shareButton()->isEnabled());
    dialog->shareButton()->click();
    time.clock.settle();
    ASSERT_TRUE(picking->done());
    EXPECT_EQ(picking->value()->value().id, "window:11");
}

TEST_F(ScreenSourcePickerTest, ADoubleClickSharesAtOnce)
{
    ScreenSourcePickerDialog *dialog = open();
    ASSERT_TRUE(dialog);
    // Nothing is selected beforehand and the share button is not pressed, so the double click
    // alone must both choose the screen and finish the task.
    QTest::mouseDClick(dialog->tileFor("screen:1"), Qt::LeftButton);
    time.clock.settle();
    ASSERT_TRUE(picking->done());
    EXPECT_EQ(picking->value()->value().id, "screen:1");
}

TEST_F(ScreenSourcePickerTest, RefreshesEveryFiveSecondsOnlyInTheForeground)
{
    ScreenSourcePickerDialog *dialog = open();
    ASSERT_TRUE(dialog);
    time.clock.advance(ScreenSourcePickerDialog::kRefreshMs);
    // The first listing is not counted as an update, so one full period gives exactly 1.
    EXPECT_EQ(capturer.updates, 1);
    // The signal is emitted by hand, so the test does not depend on the desktop's real focus.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    time.clock.advance(2 * ScreenSourcePickerDialog::kRefreshMs);
    EXPECT_EQ(capturer.updates, 1) << "nothing is asked in the background";
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    time.clock.advance(ScreenSourcePickerDialog::kRefreshMs);
    // One period after the return adds one update. The two periods spent in the background are not
    // made up for, or the count would be higher.
    EXPECT_EQ(capturer.updates, 2);

    dialog->dismiss();
    time.clock.settle();
    // A source that arrives after closing must be harmless, and the three periods that follow
    // would show a timer still running.
    capturer.add(source("window:20", "Поздно", DesktopSourceKind::window));
    time.clock.advance(3 * ScreenSourcePickerDialog::kRefreshMs);
    EXPECT_EQ(capturer.updates, 2) << "closing stops the timer";
    ASSERT_TRUE(picking->done());
    EXPECT_FALSE(picking->value()->has_value()) << "a click outside gives nothing";
}

TEST_F(ScreenSourcePickerTest, EmptyAndFailedListings)
{
    capturer.sources = { source("screen:0", "Экран 1", DesktopSourceKind::screen) };
    ScreenSourcePickerDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->tabs()->tabText(1), "Окна (0)");
    EXPECT_EQ(dialog->emptyTextOf(1), "Нет доступных источников");
    // The empty text belongs to each tab by itself: the screens tab has a source and shows none,
    // while the windows tab does.
    EXPECT_EQ(dialog->emptyTextOf(0), "");
    dialog->dismiss();
    time.clock.settle();

    capturer.sources.clear();
    dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->errorText(), ScreenSourcePickerDialog::kNoSourcesText);
    time.clock.advance(ScreenSourcePickerDialog::kRefreshMs * 2);
    EXPECT_EQ(capturer.updates, 0) << "no refresh without sources";
    dialog->dismiss();
    time.clock.settle();

    // The source list is still empty here, so this also shows that a failed listing is told apart
    // from an empty one and its text wins.
    capturer.failure = "cannot open display";
    dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->errorText(), ScreenSourcePickerDialog::kListFailedText);
}

TEST_F(ScreenSourcePickerTest, Screenshots)
{
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? "_dark" : "_light";
        ScreenSourcePickerDialog *dialog = open();
        ASSERT_TRUE(dialog);
        QTest::mouseClick(dialog->tileFor("screen:0"), Qt::LeftButton);
        saveScreenshot(&window, "source_picker_screens" + suffix);
        // The tab is changed before the click so that the window's tile is on show, both for the
        // click and for the picture.
        dialog->tabs()->setCurrentIndex(1);
        QTest::mouseClick(dialog->tileFor("window:12"), Qt::LeftButton);
        saveScreenshot(&window, "source_picker_windows" + suffix);
        // Closes this theme's dialog, so the next pass opens a fresh one with no selection.
        dialog->dismiss();
        time.clock.settle();
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
