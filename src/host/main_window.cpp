#include "main_window.h"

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
    setCentralWidget(rootView);
    setGeometry(frame);
}
