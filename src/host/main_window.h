#pragma once

#include <QMainWindow>
#include <QStringList>

// The one main window of the program. It hosts the application library's root
// view and keeps the frame it was created with.
class MainAppWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 800;
    static constexpr int minimumWidth = 940;
    static constexpr int minimumHeight = 600;

    explicit MainAppWindow(QWidget *parent = nullptr);

    // Installs the application's root view as the window content.
    void installRootView(QWidget *rootView);
    // Start-up failed: the window says so instead of staying empty.
    void showStartupError(const QString &error);
    // Another launch asked for the program: the window comes to the front.
    void bringToFront();
};
