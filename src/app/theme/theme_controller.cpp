/*
 * Keeps the light and dark themes, the blend between them and the text-scaled copy that is drawn.
 * Changes from setThemes(), setTextScale(), an unanimated setBrightness() and each step() of an
 * animation end in publish(), which derives _shown from _current, updates the QApplication if
 * enabled, and then emits themeChanged. Widgets reach a controller through of(), and follow()
 * repeats that lookup when the receiver gets a new parent.
 */
#include "theme/theme_controller.h"

#include "core/time/clock.h"
#include "core/utils/object_attachment.h"
#include "theme/theme_style_sheet.h"

#include <QApplication>
#include <QEvent>
#include <QStyleFactory>
#include <QToolTip>

// Allocated once and never deleted, so a lookup during shutdown still finds a live controller.
ThemeController &ThemeController::instance()
{
    static ThemeController *controller = new ThemeController();
    return *controller;
}

namespace {
ObjectAttachment &attachedThemes()
{
    // Never destroyed: widgets may still look up their theme at exit.
    static auto *themes = new ObjectAttachment();
    return *themes;
}

// Keeps a receiver connected to the theme it finds, across changes of parent.
class ThemeFollower final : public QObject
{
public:
    // As a child of the receiver, the follower is deleted along with it. The slot is not run here,
    // so the caller applies the first theme itself.
    ThemeFollower(QObject *receiver, std::function<void()> slot)
        : QObject(receiver)
        , _receiver(receiver)
        , _slot(std::move(slot))
    {
        receiver->installEventFilter(this);
        connectTo(ThemeController::of(receiver));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A widget gets ParentChange once its new parent is set, so of() already walks the new
        // chain. Moving between parents under the same theme does not run the slot.
        if (watched == _receiver && event->type() == QEvent::ParentChange) {
            ThemeController &theme = ThemeController::of(_receiver);
            if (&theme != _theme) {
                connectTo(theme);
                _slot();
            }
        }
        // The event is only observed; returning true would keep it from the receiver.
        return false;
    }

private:
    void connectTo(ThemeController &theme)
    {
        // Without this the previous theme would go on running the slot after a move. On the first
        // call the connection is empty and disconnecting it does nothing.
        disconnect(_connection);
        _theme = &theme;
        _connection = connect(&theme, &ThemeController::themeChanged, this, [this] { _slot(); });
    }

    QObject *_receiver;
    std::function<void()> _slot;
    // Compared by address only, never dereferenced.
    const ThemeController *_theme = nullptr;
    QMetaObject::Connection _connection;
};
} // namespace

void ThemeController::follow(QObject *receiver, std::function<void()> slot)
{
    new ThemeFollower(receiver, std::move(slot));
}

void ThemeController::unfollow(QObject *receiver)
{
    for (QObject *child : receiver->children()) {
        if (auto *follower = dynamic_cast<ThemeFollower *>(child))
            delete follower;
    }
}

void ThemeController::attach(QObject *root, ThemeController *theme)
{
    attachedThemes().attach(root, theme);
}

ThemeController &ThemeController::of(const QObject *object)
{
    if (void *theme = attachedThemes().find(object))
        return *static_cast<ThemeController *>(theme);
    return instance();
}

ThemeController::ThemeController(QObject *parent)
    : QObject(parent)
    , _light(AppTheme::lightTheme())
    , _dark(AppTheme::darkTheme())
    , _current(_light)
    , _shown(_light)
    , _from(_light)
{
}

bool ThemeController::isAnimating() const
{
    return _frameTimer && _frameTimer->isActive();
}

void ThemeController::setThemes(const AppThemeData &light, const AppThemeData &dark)
{
    // A blend left running would overwrite the new theme on its next step with a mix that starts
    // from the old one.
    stopAnimation();
    _light = light;
    _dark = dark;
    _current = _targetBrightness == Brightness::dark ? _dark : _light;
    publish();
}

void ThemeController::setBrightness(Brightness brightness, bool animated)
{
    // Read before the target is overwritten. It matters only to animated calls: an unanimated call
    // for the same brightness still publishes, which ends a running blend at its target.
    const bool sameTarget = brightness == _targetBrightness;
    _targetBrightness = brightness;
    if (!animated) {
        stopAnimation();
        _current = brightness == Brightness::dark ? _dark : _light;
        publish();
        return;
    }
    if (sameTarget)
        return; // already there, or already on the way
    // Start from whatever is on screen, so reversing mid-way does not jump.
    _from = _current;
    _animationStartMs = Clock::of(this).elapsedMs();
    if (!_frameTimer) {
        _frameTimer = new Timer(this);
        connect(_frameTimer, &Timer::timeout, this, &ThemeController::step);
    }
    _frameTimer->setSingleShot(false);
    _frameTimer->start(kFrameMs);
}

void ThemeController::stopAnimation()
{
    if (_frameTimer)
        _frameTimer->stop();
}

void ThemeController::step()
{
    const AppThemeData &target = _targetBrightness == Brightness::dark ? _dark : _light;
    // Progress follows elapsed time, not a count of frames, so late frames do not lengthen the
    // change: 50 ms gives 0.25, and 230 ms is capped at 1.
    const double t = qBound(0.0, double(Clock::of(this).elapsedMs() - _animationStartMs) / kAnimationMs, 1.0);
    // The last frame takes the target itself, so no rounding from the blend remains in the resting
    // theme.
    if (t >= 1.0) {
        stopAnimation();
        _current = target;
    } else {
        // Blends from the fixed starting theme; using _current, which changes each frame, would
        // compound the steps.
        _current = AppThemeData::lerp(_from, target, t);
    }
    publish();
}

void ThemeController::setTextScale(qreal scale)
{
    if (qFuzzyCompare(scale, _textScale))
        return;
    _textScale = scale;
    publish();
}

void ThemeController::publish()
{
    // The scale goes into a copy. Scaling _current itself would multiply the sizes again on each
    // publish.
    _shown = qFuzzyCompare(_textScale, 1.0) ? _current : _current.withTextScale(_textScale);
    // The application is updated before the signal, so receivers already see the new palette and
    // style sheet.
    if (_appliesToApplication)
        applyToApplication();
    emit themeChanged();
}

// Takes effect at the next publish; switching it on does not push the current theme by itself.
void ThemeController::setAppliesToApplication(bool enabled)
{
    _appliesToApplication = enabled;
}

void ThemeController::applyToApplication()
{
    // The cast gives null when there is no application object or it is not a QApplication, as in a
    // program without widgets; there is then nothing to style.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    if (!_styleInstalled) {
        // One base style on every desktop, so the style sheet looks the same everywhere.
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
        _styleInstalled = true;
    }
    // The text scale changes the base font too; unchanged, it is left alone.
    const QFont font = _shown.textTheme.bodyLarge.font();
    if (QApplication::font() != font)
        QApplication::setFont(font);
    const QPalette palette = appPalette(_shown);
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
    // The same sheet again would only repolish every widget (start-up applies
    // the theme twice: for the desktop's colour scheme, then for the window).
    const QString sheet = appStyleSheet(_shown);
    if (app->styleSheet() != sheet)
        app->setStyleSheet(sheet);
}

#include "moc_theme_controller.cpp"
