#pragma once

#include <QWidget>

class AppNavigator;

// The root view: applies the theme and hosts the application's navigator,
// which starts on the welcome page.
class BrontavePlatformApp : public QWidget
{
    Q_OBJECT
public:
    explicit BrontavePlatformApp(QWidget *parent = nullptr);

    AppNavigator *navigator() const { return _navigator; }

private:
    AppNavigator *_navigator;
};
