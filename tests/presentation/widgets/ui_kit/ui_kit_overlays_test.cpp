/*
 * Checks the notices and modal popups that are laid over a window: where they sit, when they go
 * and what answer they give. Timed behaviour runs on a virtual clock, advanced by hand. A popup
 * counts as finished as soon as a button, Escape, a barrier click or done() ends it, while a
 * coroutine already waiting for the result has its answer checked after settle(), and the widgets
 * are deleted later, at flushDeletes(). Tests have to look at these stages in that order.
 */
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include "virtual_clock.h"
#include "widget_input.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "qstring_printer.h"

namespace {
// The coroutine starts at the call and runs to the await: a popup that has already finished fills
// out before the call returns, otherwise out stays empty until the result comes. It writes through
// the pointer on resuming, so the target must outlive the wait.
QCoro::Task<> collectResult(ModalPopup *popup, std::optional<int> *out)
{
    *out = co_await popup->result();
}

// Gives each test a dark-themed 800 by 600 window with one focusable field. The clock is declared
// first, so it is there before the window and goes after it.
class OverlayTest : public ::testing::Test
{
protected:
    OverlayTest()
    {
        ThemeController::instance().setBrightness(Brightness::dark, false);
        window.resize(800, 600);
        auto *layout = new QVBoxLayout(&window);
        pageField = new QLineEdit(&window);
        layout->addWidget(pageField);
        layout->addStretch();
        window.show();
        // Keyboard focus belongs to the active window, so the focus checks need this one made
        // active.
        QApplication::setActiveWindow(&window);
    }
    ~OverlayTest() override
    {
        // Popups and notices waiting for deletion go here, while the window and the clock still
        // exist.
        flushDeletes();
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    ScopedVirtualClock virtualClock;
    QWidget window;
    QLineEdit *pageField = nullptr;
};

using SnackBarTest = OverlayTest;
using ModalTest = OverlayTest;
} // namespace

TEST_F(SnackBarTest, NoticeStaysFourSecondsAtTheBottom)
{
    SnackBarHost *host = SnackBarHost::of(pageField);
    ASSERT_EQ(host, SnackBarHost::of(&window)); // one host per window
    QPointer<SnackBar> bar = host->show(QStringLiteral("Сохранено"), SnackBarKind::success);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), QStringLiteral("Сохранено"));
    EXPECT_FALSE(bar->isPersistent());
    EXPECT_EQ(bar->parentWidget(), &window);
    // QRect::bottom() is top + height - 1, hence the extra 1: the window ends at row 599, and the
    // notice's last row lies kBottomMargin above that.
    EXPECT_EQ(bar->geometry().bottom(), window.height() - SnackBarHost::kBottomMargin - 1);
    EXPECT_EQ(bar->geometry().center().x(), window.rect().center().x());
    EXPECT_EQ(bar->backgroundColor(), appTheme().components.snackBarSuccess);

    // The two steps pin the limit: still there at 3999 ms, gone from the host at 4000. The widget
    // itself is deleted later.
    virtualClock.clock.advance(3999);
    EXPECT_EQ(host->current(), bar);
    virtualClock.clock.advance(1);
    EXPECT_EQ(host->current(), nullptr);
    flushDeletes();
    EXPECT_TRUE(bar.isNull());
}

TEST_F(SnackBarTest, NewNoticeReplacesTheOldAndRestartsTheTime)
{
    SnackBarHost *host = SnackBarHost::of(&window);
    QPointer<SnackBar> first = host->show(QStringLiteral("Первое"), SnackBarKind::info);
    virtualClock.clock.advance(3000);
    QPointer<SnackBar> second = host->show(QStringLiteral("Ошибка"), SnackBarKind::error);
    flushDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(host->current(), second);
    EXPECT_EQ(second->backgroundColor(), appTheme().colorScheme.error);

    // If the first notice's timer were still running, it would fire at 4 s and take the second one
    // away.
    virtualClock.clock.advance(3000); // 6 s after the first, 3 s after the second
    EXPECT_EQ(host->current(), second);
    virtualClock.clock.advance(1000);
    EXPECT_EQ(host->current(), nullptr);
}

TEST_F(SnackBarTest, WindowResizeKeepsTheNoticeAtTheBottom)
{
    SnackBar *bar = SnackBarHost::of(&window)->show(QStringLiteral("Текст"));
    // Nothing is asked of the notice after this: it must follow the window by itself, and at 500
    // wide it fills the space between the side margins.
    window.resize(500, 400);
    EXPECT_EQ(bar->geometry().bottom(), 400 - SnackBarHost::kBottomMargin - 1);
    EXPECT_EQ(bar->width(), 500 - 2 * SnackBarHost::kSideMargin);
}

TEST_F(SnackBarTest, PersistentNoticeWaitsForItsActionOrClose)
{
    SnackBarHost *host = SnackBarHost::of(&window);
    int actions = 0;
    SnackBar *bar = host->showPersistent(
        QStringLiteral("Логи сохранены: /tmp/a.log"), QStringLiteral("Показать"), [&] { ++actions; });
    ASSERT_TRUE(bar->isPersistent());
    EXPECT_EQ(bar->actionButton()->text(), QStringLiteral("Показать"));
    virtualClock.clock.advance(60000);
    EXPECT_EQ(host->current(), bar);

    QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(host->current(), nullptr);

    // Closing runs no action.
    SnackBar *again = host->showPersistent(QStringLiteral("Ещё"), QStringLiteral("Показать"), [&] { ++actions; });
    QTest::mouseClick(again->closeButton(), Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(host->current(), nullptr);

    // A timed notice replacing a persistent one still goes after 4 s.
    host->showPersistent(QStringLiteral("Ещё"), QStringLiteral("Показать"), {});
    // Persistence belongs to the notice, not the host, so this one must start its own timer.
    host->show(QStringLiteral("Готово"), SnackBarKind::success);
    virtualClock.clock.advance(SnackBarHost::kDurationMs);
    EXPECT_EQ(host->current(), nullptr);
}

TEST_F(ModalTest, DialogOpensWithoutBlockingAndReportsTheButton)
{
    auto *dialog = new AppDialog;
    dialog->setTitle(QStringLiteral("Удалить?"));
    dialog->setMessage(QStringLiteral("Это действие нельзя отменить."));
    dialog->addButton(QStringLiteral("Отмена"), AppButton::Variant::text, ModalPopup::Rejected);
    AppButton *confirm = dialog->addButton(QStringLiteral("Удалить"), AppButton::Variant::filled, 7);

    std::optional<int> answer;
    dialog->open(pageField); // returns at once: no nested loop
    auto task = collectResult(dialog, &answer);
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(ModalHost::topModal(pageField), dialog);

    ModalBarrier *barrier = dialog->barrier();
    ASSERT_NE(barrier, nullptr);
    EXPECT_EQ(barrier->parentWidget(), &window);
    EXPECT_EQ(barrier->geometry(), window.rect());
    EXPECT_EQ(barrier->color(), appTheme().components.barrier);
    EXPECT_EQ(dialog->geometry().center(), window.rect().center());

    QPointer<ModalBarrier> barrierGuard(barrier);
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_TRUE(dialog->isFinished());
    EXPECT_EQ(dialog->resultCode(), 7);
    virtualClock.clock.settle();
    // An empty optional does not equal a value, so this also proves that the waiter was answered.
    EXPECT_EQ(answer, 7);
    EXPECT_FALSE(ModalHost::hasOpenModal(&window));
    flushDeletes();
    EXPECT_TRUE(barrierGuard.isNull());
}

TEST_F(ModalTest, EscapeAndBarrierDismissOnlyWhenAllowed)
{
    struct Case
    {
        const char *name;
        bool dismissible;
        std::function<void(AppDialog *)> act;
        bool expectClosed;
    };
    const QPoint corner(5, 5);
    // The barrier fills the window, so the dialog's geometry can be used as barrier coordinates;
    // the last case clicks the barrier at a spot under the card, which must not count as a click
    // outside.
    const std::vector<Case> cases = {
        { "escape", true, [](AppDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, true },
        { "escape, not dismissible", false, [](AppDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, false },
        { "barrier", true, [&](AppDialog *d) { QTest::mouseClick(d->barrier(), Qt::LeftButton, {}, corner); }, true },
        { "barrier, not dismissible", false,
            [&](AppDialog *d) { QTest::mouseClick(d->barrier(), Qt::LeftButton, {}, corner); }, false },
        { "inside the card", true,
            [](AppDialog *d) { QTest::mouseClick(d->barrier(), Qt::LeftButton, {}, d->geometry().center()); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *dialog = new AppDialog;
        dialog->setMessage(QStringLiteral("?"));
        dialog->setDismissible(c.dismissible);
        dialog->setDismissResult(-1);
        dialog->open(&window);
        c.act(dialog);
        EXPECT_EQ(dialog->isFinished(), c.expectClosed);
        // Cases that stay open are finished by hand, so the next one starts with no dialog left
        // over.
        if (c.expectClosed)
            EXPECT_EQ(dialog->resultCode(), -1);
        else
            dialog->done(ModalPopup::Accepted);
        flushDeletes();
    }
}

TEST_F(ModalTest, FocusStaysInsideTheDialog)
{
    auto *dialog = new AppDialog;
    auto *field = new QLineEdit;
    dialog->setContent(field);
    dialog->addButton(QStringLiteral("OK"), AppButton::Variant::filled, ModalPopup::Accepted);
    dialog->open(&window);
    // isAncestorOf() is false for the widget itself, so focus on the dialog is tested separately.
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == dialog);

    pageField->setFocus(); // tabbing or clicking out of the dialog
    QWidget *focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == dialog || dialog->isAncestorOf(focused));
    dialog->done(ModalPopup::Accepted);
}

TEST_F(ModalTest, ResultIsDeliveredEvenWhenAskedLateOrTornDown)
{
    auto *dialog = new AppDialog;
    dialog->open(&window);
    // Finishes with nobody waiting; the code has to be kept for a later result() call, which then
    // answers without a settle().
    dialog->done(3);
    std::optional<int> late;
    auto lateTask = collectResult(dialog, &late); // asked after finishing, before deletion
    EXPECT_EQ(late, 3);
    flushDeletes();

    // A window closing under an open dialog answers the waiter with the dismiss result.
    std::optional<int> torn;
    {
        QWidget other;
        other.resize(300, 300);
        other.show();
        auto *orphan = new AppDialog;
        orphan->open(&other);
        // Locals go in reverse order, so the task handle is destroyed before the window. The
        // waiter must still get its answer after that, and torn sits outside this block because it
        // is read afterwards.
        auto task = collectResult(orphan, &torn);
        EXPECT_FALSE(torn.has_value());
    }
    virtualClock.clock.settle();
    EXPECT_EQ(torn, ModalPopup::Rejected);
}

TEST_F(ModalTest, BottomSheetSlidesUpFromTheBottom)
{
    auto *sheet = new BottomSheet;
    sheet->setTitle(QStringLiteral("Устройства"));
    auto *body = new QLabel(QStringLiteral("Микрофон"));
    body->setMinimumHeight(120);
    sheet->setContent(body);
    sheet->open(&window);
    EXPECT_TRUE(sheet->isSliding());
    // The offset is the part of the slide still to go: 1.0 is fully below the edge and 0.0 is at
    // rest.
    EXPECT_DOUBLE_EQ(sheet->slideOffset(), 1.0);
    EXPECT_GE(sheet->geometry().top(), window.height() - 1); // starts below the edge
    ASSERT_NE(sheet->barrier(), nullptr);

    virtualClock.clock.advance(BottomSheet::kSlideMs / 2);
    EXPECT_GT(sheet->slideOffset(), 0.0);
    EXPECT_LT(sheet->slideOffset(), 1.0);
    EXPECT_LT(sheet->geometry().top(), window.height());

    // One and a half slide times have now passed, so the animation is over; it must end on exactly
    // 0.0, with the sheet's last row at 599 in the 600-high window.
    virtualClock.clock.advance(BottomSheet::kSlideMs);
    EXPECT_FALSE(sheet->isSliding());
    EXPECT_EQ(sheet->slideOffset(), 0.0);
    EXPECT_EQ(sheet->geometry().bottom(), window.height() - 1);
    EXPECT_EQ(sheet->geometry().center().x(), window.rect().center().x());
    EXPECT_LE(sheet->width(), BottomSheet::kMaxWidth);

    std::optional<int> answer;
    auto task = collectResult(sheet, &answer);
    // No dismiss result was set, so Escape gives the default, Rejected.
    QTest::keyClick(sheet, Qt::Key_Escape);
    virtualClock.clock.settle();
    EXPECT_EQ(answer, ModalPopup::Rejected);
}
