/*
 * Shows coloured notice cards near the bottom of a window, one at a time. SnackBarHost::of() finds
 * or makes the window's host, and both show() and showPersistent() build a card and hand it to
 * present(), which replaces the current card and positions the new one. A card only emits
 * closeRequested; the host answers that signal, and the timeout of its timer, with dismiss(). The
 * host also filters the window's events so that the card is placed again on resize.
 */
#include "presentation/widgets/ui_kit/snack_bar.h"

#include "core/time/clock.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr int kSnackIconSize = 20;
constexpr int kCloseIconSize = 18;

QString iconName(SnackBarKind kind)
{
    switch (kind) {
    case SnackBarKind::success:
        return QStringLiteral("check_circle");
    case SnackBarKind::error:
        return QStringLiteral("error");
    case SnackBarKind::info:
        return QStringLiteral("info");
    }
    // Reached only by a value outside the enumerators, which then gets the info icon.
    return QStringLiteral("info");
}

QString rgbaColor(const QColor &c)
{
    // Alpha is written as QColor's 0 to 255 integer, so black with alpha 128 becomes "rgba(0, 0,
    // 0, 128)".
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

SnackBar::SnackBar(const QString &text, SnackBarKind kind, QWidget *parent)
    : QWidget(parent)
    , _kind(kind)
    , _icon(new QLabel(this))
    , _text(new QLabel(text, this))
{
    setObjectName(QStringLiteral("snackBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 10, 10);
    layout->setSpacing(Spacing::compact);
    layout->addWidget(_icon, 0, Qt::AlignVCenter);
    layout->addWidget(_text, 1);
    // Notices often carry a server's error text: never read it as markup.
    _text->setTextFormat(Qt::PlainText);
    // Wrapping makes the card's height depend on its width, which is why SnackBarHost::place()
    // asks for heightForWidth().
    _text->setWordWrap(true);
    _text->setMinimumHeight(28);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _text->setFont(appTheme(this).textTheme.bodyLarge.font());
    setAccessibleName(text);
    ThemeController::follow(this, [this] { refreshColors(); });
    // The first colours are set directly, without waiting for a theme change.
    refreshColors();
}

QString SnackBar::text() const
{
    return _text->text();
}

// Called by showPersistent() before the card is presented. Each call appends a new pair of buttons
// and overwrites both pointers, so a card takes it once. A set _actionButton is also what makes
// isPersistent() true.
void SnackBar::addAction(const QString &actionText, std::function<void()> action)
{
    _actionButton = new AppButton(actionText, AppButton::Variant::text, this);
    _closeButton = new QToolButton(this);
    _closeButton->setAutoRaise(true);
    _closeButton->setCursor(Qt::PointingHandCursor);
    _closeButton->setToolTip(QStringLiteral("Закрыть"));
    _closeButton->setIconSize(QSize(kCloseIconSize, kCloseIconSize));
    layout()->addWidget(_actionButton);
    layout()->addWidget(_closeButton);
    // The host hides the card and uses deleteLater() during the signal, so the card and the
    // captured action still exist when the action runs.
    connect(_actionButton, &QPushButton::clicked, this, [this, action = std::move(action)] {
        // Close first: the action may show another notice.
        emit closeRequested();
        if (action)
            action();
    });
    connect(_closeButton, &QToolButton::clicked, this, &SnackBar::closeRequested);
    // The constructor's refresh ran before these buttons existed, so they need their own pass.
    refreshColors();
}

QColor SnackBar::backgroundColor() const
{
    const ComponentTheme &k = appTheme(this).components;
    switch (_kind) {
    case SnackBarKind::success:
        return k.snackBarSuccess;
    case SnackBarKind::error:
        return k.snackBarError;
    case SnackBarKind::info:
        return k.snackBarInfo;
    }
    return k.snackBarInfo;
}

QColor SnackBar::foregroundColor() const
{
    const AppThemeData &theme = appTheme(this);
    return _kind == SnackBarKind::info ? theme.components.snackBarInfoForeground : QColor(Qt::white);
}

void SnackBar::refreshColors()
{
    const AppThemeData &theme = appTheme(this);
    const QColor fg = foregroundColor();
    const qreal dpr = devicePixelRatioF();
    _icon->setPixmap(appIconPixmap(iconName(_kind), kSnackIconSize, fg, dpr));
    QPalette pal = _text->palette();
    pal.setColor(QPalette::WindowText, fg);
    _text->setPalette(pal);
    // Both buttons are created together in addAction(), so this one check covers _closeButton too.
    if (_actionButton) {
        const QColor action = _kind == SnackBarKind::info ? theme.components.snackBarAction : fg;
        // The action sits on a coloured card, so it keeps the card's contrast.
        _actionButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 700; }"
                                                    " QPushButton:hover { background-color: %2; }")
                                         .arg(rgbaColor(action), rgbaColor(withAlpha(fg, 0.12))));
        _closeButton->setIcon(appIcon(QStringLiteral("close"), kCloseIconSize, fg, dpr));
        _closeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 4px; padding: 4px; }"
                                                   " QToolButton:hover { background-color: %1; }")
                                        .arg(rgbaColor(withAlpha(fg, 0.12))));
    }
    update();
}

void SnackBar::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(backgroundColor());
    const qreal radius = theme.components.cornerRadius;
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

SnackBarHost::SnackBarHost(QWidget *window)
    : QObject(window)
    , _window(window)
    , _hideTimer(new Timer(this))
{
    setObjectName(QStringLiteral("snackBarHost"));
    _hideTimer->setSingleShot(true);
    connect(_hideTimer, &Timer::timeout, this, &SnackBarHost::dismiss);
    // Resizes of the window reach eventFilter() through this; as a child of the window, the host
    // is destroyed with it.
    window->installEventFilter(this);
}

SnackBarHost *SnackBarHost::of(QWidget *widget)
{
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    // Only direct children are searched, so a host belonging to a dialog nested under this window
    // is not picked up by mistake.
    if (auto *host = window->findChild<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new SnackBarHost(window);
}

SnackBar *SnackBarHost::show(const QString &text, SnackBarKind kind, qint64 durationMs)
{
    auto *snackBar = present(new SnackBar(text, kind, _window));
    // Must follow present(), which stops the timer; started earlier, the countdown would be
    // cancelled and the notice would stay.
    _hideTimer->start(durationMs);
    return snackBar;
}

SnackBar *SnackBarHost::showPersistent(
    const QString &text, const QString &actionText, std::function<void()> action, SnackBarKind kind)
{
    auto *snackBar = new SnackBar(text, kind, _window);
    snackBar->addAction(actionText, std::move(action));
    // The timer is left stopped by present(), so no timeout closes this card.
    return present(snackBar);
}

// Makes the card current and retires the previous one. Listeners get a single currentChanged with
// the new card, with no null in between.
SnackBar *SnackBarHost::present(SnackBar *snackBar)
{
    _hideTimer->stop();
    if (_current) {
        _current->hide();
        _current->deleteLater();
    }
    _current = snackBar;
    connect(snackBar, &SnackBar::closeRequested, this, [this, snackBar] {
        // A replaced card lives on until its deferred deletion; this check keeps a late signal
        // from it from closing its successor.
        if (_current == snackBar)
            dismiss();
    });
    place();
    snackBar->show();
    snackBar->raise();
    emit currentChanged(snackBar);
    return snackBar;
}

void SnackBarHost::dismiss()
{
    _hideTimer->stop();
    if (!_current)
        return;
    SnackBar *old = _current;
    // Cleared before the signal, so a listener that calls current() sees no card and may show a
    // new one.
    _current = nullptr;
    old->hide();
    old->deleteLater();
    emit currentChanged(nullptr);
}

void SnackBarHost::place()
{
    if (!_current)
        return;
    const QRect area = _window->rect();
    // An 800 px window gives min(560, 768) = 560 at x = 120; a 400 px window gives 368 at x = 16.
    const int width = qMin(kMaxWidth, area.width() - 2 * kSideMargin);
    // heightForWidth() is -1 for a widget without such a dependency, and the size hint serves
    // then.
    const int height
        = _current->heightForWidth(width) > 0 ? _current->heightForWidth(width) : _current->sizeHint().height();
    _current->setGeometry((area.width() - width) / 2, area.height() - kBottomMargin - height, width, height);
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window && event->type() == QEvent::Resize)
        place();
    // The base result is returned so that the resize still reaches the window itself.
    return QObject::eventFilter(watched, event);
}

#include "moc_snack_bar.cpp"
