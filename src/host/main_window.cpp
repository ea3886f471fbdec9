/*
 * Sets up the main window's title and size and swaps its content, a root view or an error text,
 * through installRootView().
 */
#include "main_window.h"

#include <QLabel>

MainAppWindow::MainAppWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quorvelin"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
}

void MainAppWindow::installRootView(QWidget *rootView)
{
    // Installing the content may ask for a new size; the window keeps its frame.
    const QRect frame = geometry();
    // The window takes ownership of rootView, and a central widget set earlier is deleted.
    setCentralWidget(rootView);
    setGeometry(frame);
}

void MainAppWindow::showStartupError(const QString &error)
{
    auto *label = new QLabel(QStringLiteral("Не удалось запустить Quorvelin.\n\n") + error);
    label->setObjectName(QStringLiteral("startupError"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Plain text keeps characters such as < in the error from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMargin(32);
    installRootView(label);
}

void MainAppWindow::bringToFront()
{
    // show() alone would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

#include "moc_main_window.cpp"
