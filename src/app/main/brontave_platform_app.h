#pragma once

#include <QPointer>
#include <QWidget>

class AppNavigator;
class AuthProvider;
class ConnectionStatusProvider;
class CrossSpaceActivityProvider;
class SpaceMembersProvider;
class SpacesProvider;
class ThemeController;
struct AppContexts;

// The root view. It makes sure the application-wide state holders exist
// before any screen looks them up, applies the theme with the system text
// scale held between 1.0 and 1.3 and the Russian language, and hosts the
// navigator, which starts on the welcome page.
class BrontavePlatformApp : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal minTextScale = 1.0;
    static constexpr qreal maxTextScale = 1.3;

    explicit BrontavePlatformApp(AppContexts &contexts, QWidget *parent = nullptr);

    AppNavigator *navigator() const { return _navigator; }

    // The text scale the application uses for a system text scale.
    static qreal clampedTextScale(qreal systemScale);
    // The desktop's text scale: its font resolution against the standard 96 dpi.
    static qreal systemTextScale();

private:
    void applyTextScale();

    ThemeController &_theme;
    QPointer<AuthProvider> _auth;
    QPointer<SpacesProvider> _spaces;
    QPointer<SpaceMembersProvider> _members;
    QPointer<ConnectionStatusProvider> _connectionStatus;
    QPointer<CrossSpaceActivityProvider> _activity;
    AppNavigator *_navigator;
};
