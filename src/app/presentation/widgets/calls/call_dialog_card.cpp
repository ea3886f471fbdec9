/*
 * Places a call dialog's content on a centred card and supplies the rounded ground, captions and
 * divider lines that go with it. The card reports its rectangle through placement, and filters its
 * content's events so that a layout change there leads to a new placement. Colours are read from
 * the theme at each paint, except in the caption, where they sit in a style sheet that must be
 * rebuilt when the theme changes.
 */
#include "presentation/widgets/calls/call_dialog_card.h"

#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/theme_controller.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kCardWindowMargin = 24;

class CallSheetDividerLine : public QWidget
{
public:
    explicit CallSheetDividerLine(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), appTheme(this).colorScheme.outlineVariant);
    }
};
} // namespace

CallDialogCard::CallDialogCard(QWidget *content, int maxWidth, qreal radius, int fixedHeight)
    : _content(content)
    , _maxWidth(maxWidth)
    , _radius(radius)
    , _fixedHeight(fixedHeight)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    content->installEventFilter(this);
    repaintOnThemeChange(this);
}

bool CallDialogCard::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: it still goes on to the base filter, and a card that is not open
    // is left alone.
    if (watched == _content && event->type() == QEvent::LayoutRequest && isOpen())
        relayout();
    return ModalPopup::eventFilter(watched, event);
}

QRect CallDialogCard::placement(const QRect &area) const
{
    // In an 800 by 600 area with a maximum width of 360 and a wanted height of 700, the card gets
    // 360 by 552 (600 - 48) at (220, 24).
    const int available = qMax(0, area.width() - 2 * kCardWindowMargin);
    const int width = qMin(available, _maxWidth);
    const int wanted
        = _fixedHeight > 0 ? _fixedHeight : (hasHeightForWidth() ? heightForWidth(width) : sizeHint().height());
    const int height = qMin(area.height() - 2 * kCardWindowMargin, qMax(wanted, minimumSizeHint().height()));
    return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

void CallDialogCard::paintEvent(QPaintEvent *)
{
    paintCallSheetGround(this, _radius);
}

void paintCallSheetGround(QWidget *widget, qreal radius)
{
    const AppThemeData &theme = appTheme(widget);
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    p.setBrush(theme.components.dialogBackground);
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

QLabel *callSheetCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text.toUpper(), parent);
    label->setObjectName(QStringLiteral("callSheetCaption"));
    // The colour is written into the style sheet as text, so it stays as it was until this runs
    // again.
    const auto restyle = [label] {
        label->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 11px; font-weight: 600; }")
                                 .arg(appTheme(label).colorScheme.onSurfaceVariant.name()));
    };
    restyle();
    ThemeController::follow(label, restyle);
    return label;
}

QWidget *callSheetDivider(QWidget *parent)
{
    return new CallSheetDividerLine(parent);
}

#include "moc_call_dialog_card.cpp"
