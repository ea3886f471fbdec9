/*
 * Checks the main window's size and root view, the delegate's quit setting and the start-up error
 * path inside the test process, without launching the program. The tests rely on a QApplication
 * that exists already, as none is created here. The quit flag and the console hook outlive a test,
 * so whichever test changes one resets it before it ends.
 */
#include "app_delegate.h"
#include "core/logging/console.h"
#include "main_window.h"
#include "startup.h"
#include "wait.h"

#include "core/time/clock.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(MainWindowTest, TitleSizeAndMinimum)
{
    MainAppWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorvelin"));
    EXPECT_EQ(window.size(), QSize(MainAppWindow::defaultWidth, MainAppWindow::defaultHeight));
    EXPECT_EQ(window.minimumSize(), QSize(MainAppWindow::minimumWidth, MainAppWindow::minimumHeight));
}

TEST(MainWindowTest, KeepsFrameWhenRootViewInstalled)
{
    MainAppWindow window;
    window.setGeometry(100, 120, 1000, 700);
    const QRect before = window.geometry();
    auto *big = new QLabel(QStringLiteral("root"));
    big->setMinimumSize(400, 300);
    window.installRootView(big);
    EXPECT_EQ(window.geometry(), before);
    EXPECT_EQ(window.centralWidget(), big);
}

TEST(MainWindowTest, ClosingLastWindowEndsProgram)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const bool previous = QApplication::quitOnLastWindowClosed();
    // Starting from false means that the true read below can only come from the AppDelegate
    // constructor.
    QApplication::setQuitOnLastWindowClosed(false);
    AppDelegate delegate(*app);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    QApplication::setQuitOnLastWindowClosed(previous);
}

TEST(MainWindowTest, AFailedStartUpIsShownInTheWindowAndLogged)
{
    QStringList console;
    setConsolePrintHook([&console](const QString &line) { console << line; });
    MainAppWindow window;
    auto failing = [](QStringList, std::function<void(QWidget *)>) -> QCoro::Task<> {
        // Suspending first makes the error arrive from a resumed coroutine, not from the initial
        // call.
        co_await delay(0);
        throw std::runtime_error("storage is gone");
    };
    auto startup = startTask(runStartup({}, &window, failing));
    // The task is expected to succeed although the start-up throws, because runStartup handles the
    // error itself by showing and logging it.
    EXPECT_TRUE(waitUntil([&] { return startup.succeeded(); }));
    // The hook holds a reference to the local list, so it is removed before the ASSERT below,
    // which could leave the test early.
    setConsolePrintHook({});

    auto *shown = qobject_cast<QLabel *>(window.centralWidget());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().contains(QStringLiteral("Не удалось запустить Quorvelin.")));
    EXPECT_TRUE(shown->text().contains(QStringLiteral("storage is gone")));
    EXPECT_TRUE(console.contains(QStringLiteral("Start-up failed: storage is gone")));
}
