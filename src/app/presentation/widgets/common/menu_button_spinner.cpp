/*
 * Swaps a tool button's icon for a small spinner while work runs, then puts the icon back. The
 * last icon given stays in _icon, and setBusy decides whether that or a blank picture is on the
 * button. An event filter keeps the spinner centred when the button resizes.
 */
#include "presentation/widgets/common/menu_button_spinner.h"

#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"

#include <QEvent>
#include <QPixmap>
#include <QToolButton>

MenuButtonSpinner::MenuButtonSpinner(QToolButton *button)
    : QObject(button)
    , _button(button)
    , _spinner(new Spinner(button))
{
    _spinner->setDiameter(kDiameter);
    _spinner->setStrokeWidth(2);
    _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    _spinner->hide();
    button->installEventFilter(this);
}

void MenuButtonSpinner::setIcon(const QIcon &icon)
{
    _icon = icon;
    // While busy the new icon only waits in _icon; setBusy(false) puts it on the button.
    if (_button && !_busy)
        _button->setIcon(icon);
}

void MenuButtonSpinner::setBusy(bool busy)
{
    if (!_button || busy == _busy)
        return;
    _busy = busy;
    if (!busy) {
        _spinner->hide();
        _button->setIcon(_icon);
        return;
    }
    // An empty picture of the same size keeps the button where it was.
    QPixmap blank(_button->iconSize());
    blank.fill(Qt::transparent);
    _button->setIcon(QIcon(blank));
    _spinner->setColor(appColors(_button).textSecondary);
    placeSpinner();
    _spinner->show();
    _spinner->raise();
}

bool MenuButtonSpinner::eventFilter(QObject *watched, QEvent *event)
{
    // The button already has its new size when this event arrives, so rect() is up to date.
    if (watched == _button && _busy && event->type() == QEvent::Resize)
        placeSpinner();
    return QObject::eventFilter(watched, event);
}

void MenuButtonSpinner::placeSpinner()
{
    if (!_button)
        return;
    const QRect area = _button->rect();
    // On a 40 by 40 button both offsets are (40 - 16) / 2 = 12.
    _spinner->move((area.width() - kDiameter) / 2, (area.height() - kDiameter) / 2);
}

#include "moc_menu_button_spinner.cpp"
