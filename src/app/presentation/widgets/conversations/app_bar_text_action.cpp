/*
 * A flat button that swaps its label for a centred spinner while busy and turns bold when
 * highlighted. The setters only store their flag; refresh() then derives text, font and colour
 * from both flags together, so they can be set in either order.
 */
#include "presentation/widgets/conversations/app_bar_text_action.h"

#include "presentation/widgets/conversations/conversation_type_selector.h"
#include "presentation/widgets/ui_kit/spinner.h"

namespace {
constexpr int kTextActionSpinner = 18;
} // namespace

AppBarTextAction::AppBarTextAction(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
    , _label(text)
    , _spinner(new Spinner(this))
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Reserves room for the label, since the text is emptied while busy and the button could
    // otherwise shrink.
    setMinimumWidth(fontMetrics().horizontalAdvance(text) + 24);
    _spinner->setDiameter(kTextActionSpinner);
    _spinner->resize(kTextActionSpinner, kTextActionSpinner);
    _spinner->setVisible(false);
    refresh();
}

void AppBarTextAction::setBusy(bool busy)
{
    _busy = busy;
    refresh();
}

void AppBarTextAction::setHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    refresh();
}

void AppBarTextAction::refresh()
{
    setText(_busy ? QString() : _label);
    _spinner->setVisible(_busy);
    QFont f = font();
    f.setBold(_highlighted);
    setFont(f);
    setStyleSheet(_highlighted && isEnabled()
            ? QStringLiteral("color: %1;").arg(ConversationTypeSelector::kAccent.name())
            : QString());
}

void AppBarTextAction::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // The spinner is in no layout, so it is centred by hand: in a button of 100 by 40 it sits at
    // (41, 11).
    _spinner->move((width() - kTextActionSpinner) / 2, (height() - kTextActionSpinner) / 2);
}

#include "moc_app_bar_text_action.cpp"
