/*
 * Wraps an EmojiBrowser in a bottom sheet and hands the chosen emoji to a callback. A choice goes
 * from the browser to pick(), which finishes the sheet and only then calls out; a sheet that is
 * already finished ignores it. Press and release share _dragStartY to recognise a downward drag on
 * the sheet itself. The free functions create a sheet and open it over the context's window.
 */
#include "presentation/widgets/reactions/emoji_reaction_picker.h"

#include "core/emoji/emoji_data_set.h"
#include "presentation/widgets/emoji/emoji_browser.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

EmojiReactionPickerSheet::EmojiReactionPickerSheet(
    std::function<void(const QString &)> onPicked, const EmojiDataSet &dataSet, QWidget *parent)
    : BottomSheet(parent)
    , _onPicked(std::move(onPicked))
{
    setObjectName(QStringLiteral("emojiReactionPicker"));
    const EmojiBrowser::Options options { QStringLiteral("Поиск эмодзи…"), QStringLiteral("Эмодзи не найдены"),
        kCellExtent };
    _browser = new EmojiBrowser(
        options, [this](const QString &emoji) { pick(emoji); }, dataSet);
    setContent(_browser);
    // The top margin begins with 8 + 4 = 12 px for the handle that paintEvent draws, so the
    // browser never covers it. The bottom margin is 0, which lets the browser reach the window's
    // edge.
    layout()->setContentsMargins(Spacing::compact, kHandleTop + kHandleHeight + Spacing::small, Spacing::compact, 0);
}

void EmojiReactionPickerSheet::pick(const QString &emoji)
{
    if (isFinished())
        return;
    // Both copies are taken before done(), because finishing may start the sheet's teardown and
    // `emoji` is only a reference handed in by the browser.
    const auto onPicked = _onPicked;
    const QString picked = emoji;
    done(Accepted);
    if (onPicked)
        onPicked(picked);
}

QRect EmojiReactionPickerSheet::placement(const QRect &area) const
{
    // Always the same share of the window, however short; the grid scrolls inside.
    const int width = qMin(area.width(), kMaxWidth);
    const int height = qRound(area.height() * kHeightFraction);
    // QRect::bottom() is y + height - 1, hence the + 1. In an area 700 px high starting at 0 the
    // height is 280, so top is 420 at slide offset 0 and 700, just out of view, at offset 1.
    const int top = area.bottom() + 1 - height + qRound(slideOffset() * height);
    return QRect(area.x() + (area.width() - width) / 2, top, width, height);
}

void EmojiReactionPickerSheet::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const qreal radius = kCornerRadius;
    QPainterPath path;
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + radius);
    path.quadTo(r.left(), r.top(), r.left() + radius, r.top());
    path.lineTo(r.right() - radius, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
    path.lineTo(r.right(), r.bottom() + 1);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(theme.colorScheme.surface);
    p.drawPath(path);

    const QRectF handle(r.center().x() - kHandleWidth / 2.0, kHandleTop, kHandleWidth, kHandleHeight);
    p.setBrush(theme.colorScheme.outlineVariant);
    p.drawRoundedRect(handle, kHandleHeight / 2.0, kHandleHeight / 2.0);
}

void EmojiReactionPickerSheet::mousePressEvent(QMouseEvent *event)
{
    // Global coordinates keep the distance right even if the sheet moves between press and
    // release.
    if (event->button() == Qt::LeftButton)
        _dragStartY = event->globalPosition().y();
    event->accept();
}

void EmojiReactionPickerSheet::mouseMoveEvent(QMouseEvent *event)
{
    // The sheet does not follow the pointer; the drag is judged once, on release.
    event->accept();
}

void EmojiReactionPickerSheet::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!_dragStartY || event->button() != Qt::LeftButton)
        return;
    const qreal dragged = event->globalPosition().y() - *_dragStartY;
    _dragStartY.reset();
    // A press at y 500 released at 564 closes the sheet, one released at 563 does not. An upward
    // drag is negative and leaves it open.
    if (dragged >= kDismissDragPx)
        dismiss();
}

EmojiReactionPickerSheet *showEmojiReactionPicker(QWidget *context, std::function<void(const QString &)> onPicked)
{
    return showEmojiReactionPicker(context, std::move(onPicked), EmojiDataSet::instance());
}

EmojiReactionPickerSheet *showEmojiReactionPicker(
    QWidget *context, std::function<void(const QString &)> onPicked, const EmojiDataSet &dataSet)
{
    auto *sheet = new EmojiReactionPickerSheet(std::move(onPicked), dataSet);
    sheet->open(context);
    return sheet;
}

#include "moc_emoji_reaction_picker.cpp"
