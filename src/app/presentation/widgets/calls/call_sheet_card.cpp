/*
 * Shows one call sheet view on a centred card that scrolls when the view is too tall, and provides
 * the building blocks such views start from. The card measures the view itself, limits the result
 * to the window, and places itself again on a layout request. The helpers build child widgets and
 * leave behaviour to the caller: they connect no click handlers and do not switch spinners or
 * error boxes on. Icons and labels drawn in fixed colours are set up once, while the close button
 * repaints its icon when the theme changes.
 */
#include "presentation/widgets/calls/call_sheet_card.h"

#include "core/time/clock.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/form_popup.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CallSheetCard::CallSheetCard(QWidget *content, int maxWidth, qreal maxHeightFraction)
    : _content(content)
    , _maxWidth(maxWidth)
    , _maxHeightFraction(maxHeightFraction)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _scroll = new FormScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The card paints the rounded ground; the scrolling parts stay see-through.
    _scroll->setObjectName(QStringLiteral("callSheetScroll"));
    _scroll->viewport()->setObjectName(QStringLiteral("callSheetViewport"));
    // The selectors match the object names set above, which keeps the transparent background from
    // spreading to the widgets inside the content. Rename one and the other must follow.
    _scroll->setStyleSheet(
        QStringLiteral("QScrollArea#callSheetScroll, QWidget#callSheetViewport { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setWidget(content);
    // Set after setWidget, which turns it on.
    content->setAutoFillBackground(false);
    column->addWidget(_scroll);
    repaintOnThemeChange(this);
}

QRect CallSheetCard::placement(const QRect &area) const
{
    const int width = std::min(_maxWidth, std::max(0, area.width() - 2 * kWindowMargin));
    const QMargins margins = layout()->contentsMargins();
    // The height comes from the content, not from the scroll area, because the scroll area's own
    // hint need not reflect how tall the view would be at this width.
    const int wanted = margins.top() + margins.bottom()
        + (_content->hasHeightForWidth() ? _content->heightForWidth(width) : _content->sizeHint().height());
    // The stricter limit wins. In an 800 px high area a fraction of 0.5 gives min(400, 752) = 400,
    // while 1.0 gives min(800, 752) = 752. A view wanting 500 is therefore cut to 400 and scrolls
    // in the first case.
    const int cap = std::min(int(area.height() * _maxHeightFraction), area.height() - 2 * kWindowMargin);
    const int height = std::max(0, std::min(wanted, cap));
    return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

bool CallSheetCard::event(QEvent *event)
{
    // A view that grows or shrinks (a list loaded, a section opened) moves the card.
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return ModalPopup::event(event);
}

void CallSheetCard::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    painter.setBrush(theme.components.dialogBackground);
    // The pen is centred on the path, so half a pixel of inset keeps the 1 px outline inside the
    // widget and on whole pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
}

namespace call_sheet {

namespace {
constexpr int kSheetPadding = 20;
} // namespace

// Installs the column as the view's layout, so the view must not have one yet. The caller appends
// its own rows to the returned column, below the spinner and the error box.
SheetTop sheetTop(QWidget *view, const QString &icon, const QString &title)
{
    SheetTop top;
    top.column = new QVBoxLayout(view);
    top.column->setContentsMargins(kSheetPadding, 16, kSheetPadding, kSheetPadding);
    top.column->setSpacing(12);
    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    top.icon = iconLabel(icon, 24, QColor(kAccent), view);
    header->addWidget(top.icon);
    top.title = new QLabel(title, view);
    top.title->setFont(appFont(18, QFont::DemiBold));
    header->addWidget(top.title, 1);
    top.close = closeButton(view);
    header->addWidget(top.close);
    top.column->addLayout(header);
    top.progress = new Spinner(view);
    top.progress->setDiameter(28);
    top.progress->setStrokeWidth(3);
    top.column->addWidget(top.progress, 0, Qt::AlignHCenter);
    top.error = errorBox(view);
    top.column->addWidget(top.error);
    return top;
}

Spinner *buttonSpinner(QAbstractButton *button)
{
    // This becomes the button's own layout, so the button must not already have one. The button's
    // text is left as it is.
    auto *inner = new QHBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new Spinner(button);
    spinner->setDiameter(18);
    spinner->setStrokeWidth(2);
    spinner->setColor(QColor(Qt::white));
    inner->addWidget(spinner, 0, Qt::AlignCenter);
    return spinner;
}

void afterFirstFrame(QWidget *view, std::function<void()> start)
{
    Timer::singleShot(0, view, std::move(start));
}

// Wraps the text line by line and stops when either the text or the allowance runs out, so a short
// text yields fewer lines and a count of zero yields an empty string.
QString elideToLines(const QString &text, const QFont &font, int width, int lines)
{
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList shown;
    for (int line = 0; line < lines; ++line) {
        QTextLine laid = layout.createLine();
        if (!laid.isValid())
            break;
        // The line has no extent until it gets a width, so this must come before its length is
        // read. At least 1 px is used even if the caller passes zero or less.
        laid.setLineWidth(std::max(1, width));
        const bool more = laid.textStart() + laid.textLength() < text.size();
        // The last line is elided from everything that remains, not just from what fitted. With
        // two lines and 30 characters, a second line starting at 12 with length 11 ends at 23, so
        // characters 12 to 30 are passed on and cut with an ellipsis.
        if (line == lines - 1 && more)
            shown << metrics.elidedText(text.mid(laid.textStart()), Qt::ElideRight, std::max(1, width));
        else
            shown << text.mid(laid.textStart(), laid.textLength()).trimmed();
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

QLabel *iconLabel(const QString &name, int size, QColor color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    // Rendered once at the parent's pixel ratio, or at 1.0 without a parent.
    label->setPixmap(appIconPixmap(name, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    return label;
}

QToolButton *closeButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("sheetClose"));
    button->setToolTip(QStringLiteral("Закрыть"));
    button->setAccessibleName(QStringLiteral("Закрыть"));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(20, 20));
    const auto paint = [button] {
        button->setIcon(appIcon(QStringLiteral("close"), 20, appTheme(button).colorScheme.onSurfaceVariant));
    };
    paint();
    ThemeController::follow(button, paint);
    return button;
}

QLabel *errorBox(QWidget *parent)
{
    auto *box = new QLabel(parent);
    box->setObjectName(QStringLiteral("sheetError"));
    box->setWordWrap(true);
    box->setFont(appFont(13));
    // The rgba value is kRed (ED, 42, 45) written in decimal at 10% opacity, so the two must be
    // changed together.
    box->setStyleSheet(QStringLiteral("QLabel#sheetError { color: %1; background: rgba(237, 66, 69, 0.1);"
                                      " border-radius: 8px; padding: 8px 12px; }")
                           .arg(QColor(kRed).name()));
    // Setting a text does not reveal a hidden label; the caller has to show it as well.
    box->hide();
    return box;
}

} // namespace call_sheet

#include "moc_call_sheet_card.cpp"
