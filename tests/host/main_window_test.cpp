#include "app_delegate.h"
#include "main_window.h"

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
    QApplication::setQuitOnLastWindowClosed(false);
    AppDelegate delegate(*app);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    QApplication::setQuitOnLastWindowClosed(previous);
}
