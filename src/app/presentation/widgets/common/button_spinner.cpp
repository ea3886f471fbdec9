/*
 * Puts a spinner in place of a button's label or icon while work is under way, then restores what
 * was there. Going busy saves and clears the content, and an event filter repositions and
 * recolours the spinner for as long as that lasts. The object is a child of the button and is
 * destroyed with it. It doesn't disable the button; that is left to the caller.
 */
#include "presentation/widgets/common/button_spinner.h"

#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPixmap>

namespace {
constexpr int kButtonSpinnerGap = 4;
} // namespace

ButtonSpinner::ButtonSpinner(AppButton *button, Place place)
    : QObject(button)
    , _button(button)
    , _place(place)
    , _spinner(new Spinner(button))
{
    _spinner->setDiameter(kDiameter);
    _spinner->setStrokeWidth(2);
    _spinner->resize(kDiameter, kDiameter);
    // Clicks on the spinner reach the button beneath.
    _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    _spinner->hide();
    button->installEventFilter(this);
}

void ButtonSpinner::setBusy(bool busy)
{
    // A repeated busy call must stop here: it would save the already cleared label or icon name
    // and lose the real one.
    if (!_button || busy == _busy)
        return;
    _busy = busy;
    if (busy) {
        // Held at its present size while the label or the icon is away.
        _button->setMinimumSize(_button->size().expandedTo(_button->minimumSizeHint()));
        if (_place == Place::label) {
            _label = _button->text();
            _button->setText(QString());
        } else {
            _iconName = _button->iconName();
            _button->setIconName(QString());
            // An empty picture keeps the label where it was.
            QPixmap blank(_button->iconSize());
            blank.fill(Qt::transparent);
            _button->setIcon(QIcon(blank));
        }
        placeSpinner();
        _spinner->show();
        _spinner->raise();
    } else {
        _spinner->hide();
        if (_place == Place::label)
            _button->setText(_label);
        else
            _button->setIconName(_iconName);
        // Releases the size held while busy, so the layout can size the button by its content
        // again.
        _button->setMinimumSize(0, 0);
    }
}

bool ButtonSpinner::eventFilter(QObject *watched, QEvent *event)
{
    // Size and colour both depend on the button, so these events redo the placement. The event
    // itself is passed on, not consumed.
    if (watched == _button && _busy
        && (event->type() == QEvent::Resize || event->type() == QEvent::EnabledChange
            || event->type() == QEvent::StyleChange))
        placeSpinner();
    return QObject::eventFilter(watched, event);
}

void ButtonSpinner::placeSpinner()
{
    if (!_button)
        return;
    // A disabled button's spinner is faded to 38% of the surface text colour.
    const QColor color
        = _button->isEnabled() ? _button->contentColor() : withAlpha(appTheme(_button).colorScheme.onSurface, 0.38);
    _spinner->setColor(color);
    const QRect area = _button->rect();
    int x = (area.width() - kDiameter) / 2;
    if (_place == Place::icon) {
        // Where the icon sat: before the label, the pair centred together.
        const int labelWidth = QFontMetrics(_button->font()).horizontalAdvance(_button->text());
        const int pairWidth = _button->iconSize().width() + kButtonSpinnerGap + labelWidth;
        // With a width of 120, an icon of 20 and a label of 60, the pair is 20 + 4 + 60 = 84 wide
        // and starts at 18; the second term then centres the spinner within the icon's 20 pixels.
        x = (area.width() - pairWidth) / 2 + (_button->iconSize().width() - kDiameter) / 2;
    }
    _spinner->move(x, (area.height() - kDiameter) / 2);
}

#include "moc_button_spinner.cpp"
