/*
 * Chooses between a centred card and a bottom sheet from the width of the context's window, and
 * hands the content over to the one chosen. The choice is made once, in make(); the card then
 * computes its own rectangle whenever the popup is laid out. The scroll area reports its content's
 * full size as its hint, which lets the popup grow with the fields up to its cap.
 */
#include "presentation/widgets/ui_kit/form_popup.h"

#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace form_popup {

bool isWide(const QWidget *context)
{
    // A null context counts as narrow, so make() then builds the sheet.
    const QWidget *window = context ? context->window() : nullptr;
    return window && window->width() >= kWideFrom;
}

ModalPopup *make(const QWidget *context, QWidget *content, int maxWidth, const QString &name)
{
    if (isWide(context)) {
        auto *card = new FormDialogCard(content, maxWidth);
        card->setObjectName(name + QStringLiteral("-dialog"));
        return card;
    }
    auto *sheet = new BottomSheet;
    sheet->setObjectName(name + QStringLiteral("-sheet"));
    sheet->setContent(content);
    return sheet;
}

} // namespace form_popup

FormDialogCard::FormDialogCard(QWidget *content, int maxWidth)
    : _maxWidth(maxWidth)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    content->setParent(this);
    column->addWidget(content);
}

QRect FormDialogCard::placement(const QRect &area) const
{
    using form_popup::kMargin;
    // With a maximum of 480, an area 1000 wide gives 480, and one 500 wide gives 500 - 48 = 452.
    const int width = std::min(_maxWidth, std::max(0, area.width() - 2 * kMargin));
    const int wanted = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    // The window's cap is applied last, so it wins even over the content's minimum height.
    const int height = std::min(std::max(wanted, minimumSizeHint().height()), std::max(0, area.height() - 2 * kMargin));
    return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

void FormDialogCard::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    painter.setBrush(theme.components.dialogBackground);
    // The half pixel inset centres the 1 px outline on whole pixels and keeps it inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

QSize FormScrollArea::sizeHint() const
{
    const int frame = 2 * frameWidth();
    QSize hint(frame, frame);
    if (const QWidget *content = widget())
        hint += content->sizeHint();
    return hint;
}

bool FormScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // QScrollArea filters its widget's events already; updateGeometry() makes the surrounding
    // layout ask for the hint again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

#include "moc_form_popup.cpp"
