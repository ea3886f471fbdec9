#pragma once

#include "theme/app_theme.h"

#include <QObject>

#include <functional>

class Timer;

// Holds the current theme for the whole process, applies it to the application
// (palette and style sheet) and animates a change of theme by interpolating
// between the old and the new one on the process clock.
class ThemeController final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kAnimationMs = 200;
    static constexpr qint64 kFrameMs = 16;

    static ThemeController &instance();
    // Gives `root` and everything below it `theme` (nullptr takes it off), so a
    // window or a screen under test draws with a theme of its own.
    static void attach(QObject *root, ThemeController *theme);
    // The theme attached nearest up `object`'s parent chain, else the process theme.
    static ThemeController &of(const QObject *object);

    // Calls `slot` on every change of the theme `receiver` finds (of), and once
    // when a new parent puts `receiver` under another theme; ends with `receiver`.
    static void follow(QObject *receiver, std::function<void()> slot);
    // Ends every follow of `receiver`.
    static void unfollow(QObject *receiver);

    // A theme of its own; animates on the clock attached to it (Clock::of).
    explicit ThemeController(QObject *parent = nullptr);

    // The theme to draw with now; mid-animation, a blend of the two. Its text
    // sizes carry the text scale.
    const AppThemeData &current() const { return _shown; }
    Brightness targetBrightness() const { return _targetBrightness; }
    bool isAnimating() const;

    // Installs the two themes; the current one is shown at once.
    void setThemes(const AppThemeData &light, const AppThemeData &dark);
    const AppThemeData &lightTheme() const { return _light; }
    const AppThemeData &darkTheme() const { return _dark; }

    // Switches to the light or dark theme, over kAnimationMs unless `animated` is false.
    void setBrightness(Brightness brightness, bool animated = true);

    // Multiplies every text size of the theme; 1.0 leaves them as designed.
    void setTextScale(qreal scale);
    qreal textScale() const { return _textScale; }

    // Pushes the current theme into the QApplication (palette, font, style sheet).
    void applyToApplication();
    // Whether theme changes are pushed into the QApplication (on by default).
    void setAppliesToApplication(bool enabled);

signals:
    void themeChanged();

private:
    void stopAnimation();
    void step();
    void publish();

    AppThemeData _light;
    AppThemeData _dark;
    AppThemeData _current;
    AppThemeData _shown;
    qreal _textScale = 1.0;
    AppThemeData _from;
    Brightness _targetBrightness = Brightness::light;
    Timer *_frameTimer = nullptr;
    qint64 _animationStartMs = 0;
    bool _appliesToApplication = true;
    bool _styleInstalled = false;
};
