/*
 * Lays out, paints and animates a bar of emoji buttons held by a layer over the whole window.
 * showQuickReactionBar() works out the geometry, creates both widgets and connects the bar's
 * signals so that the layer closes before the caller's callback runs. Painting, hover and clicks
 * all take button positions from buttonRect(), so they agree. The layer's timer moves the bar's
 * progress from 0 to 1, and close() stops it and schedules the deletion.
 */
#include "presentation/widgets/reactions/quick_reaction_bar.h"

#include "core/time/clock.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
constexpr qint64 kQuickBarFrameMs = 16;
constexpr int kQuickBarRadius = 10;
constexpr int kQuickBarButtonRadius = 4;
constexpr int kQuickBarEmojiPx = 18;
constexpr int kQuickBarDividerGap = 2; // either side of the divider line

// Cubic ease-out, 1 - (1 - t)^3: fast at first, then slowing. At t = 0.5 it already gives 0.875,
// while 0 and 1 map to themselves.
qreal quickBarEaseOut(qreal t)
{
    const qreal u = 1 - t;
    return 1 - u * u * u;
}
} // namespace

namespace quick_reaction_bar {

int entryCount(const std::optional<QList<ReactionPreset>> &presets)
{
    // This count has to match the entries the bar gets from quickReactionsFor(): placement()
    // derives its width from here, sizeHint() from the entries. A palette that has presets but no
    // active one counts 0 and does not fall back to the defaults.
    if (!presets || presets->isEmpty())
        return static_cast<int>(reaction_texts::defaultQuickReactions().size());
    return static_cast<int>(std::count_if(
        presets->cbegin(), presets->cend(), [](const ReactionPreset &preset) { return preset.isActive(); }));
}

// Eight entries give 8 * 32 + 16 + 37 = 309 px.
int barWidth(int entryCount)
{
    return entryCount * kButtonSize + kPadding + kTailWidth;
}

// With eight entries and an anchor at (100, 300) in a window 800 px wide, left is first 100 - 154
// = -54 and becomes 8, and top is 300 - 44 - 8 = 248. An anchor at y 50 would give -2, so the bar
// goes below it, at 58.
QRect placement(const QPoint &anchor, const QSize &window, int entryCount)
{
    const int width = barWidth(entryCount);
    int left = anchor.x() - width / 2;
    if (left < kEdgeMargin)
        left = kEdgeMargin;
    // The order of the two side checks matters. In a window 300 px wide a 309 px bar ends at left
    // = -17, so "+" stays inside while the first buttons are cut off.
    if (left + width > window.width() - kEdgeMargin)
        left = window.width() - width - kEdgeMargin;
    int top = anchor.y() - kHeight - kEdgeMargin;
    if (top < kEdgeMargin)
        top = anchor.y() + kEdgeMargin;
    return QRect(left, top, width, kHeight);
}

} // namespace quick_reaction_bar

QuickReactionBar::QuickReactionBar(
    QList<ReactionSummary> reactions, std::optional<QList<ReactionPreset>> presets, QWidget *parent)
    : QWidget(parent)
    , _reactions(std::move(reactions))
    , _entries(reaction_texts::quickReactionsFor(presets.value_or(QList<ReactionPreset>())))
{
    setObjectName(QStringLiteral("quickReactionBar"));
    // Without tracking, Qt sends move events only while a button is held, and hovering would not
    // highlight anything.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    repaintOnThemeChange(this);
}

QSize QuickReactionBar::sizeHint() const
{
    return QSize(quick_reaction_bar::barWidth(static_cast<int>(_entries.size())), quick_reaction_bar::kHeight);
}

// With eight entries the first button starts at 8, the last at 232 and "+" at 8 + 256 + 37 - 32 =
// 269, which leaves 5 px between them for the divider. Any index from the entry count upwards
// yields the "+" rectangle.
QRect QuickReactionBar::buttonRect(int index) const
{
    using namespace quick_reaction_bar;
    const int top = (kHeight - kButtonSize) / 2;
    int left = kPadding / 2 + index * kButtonSize;
    if (index >= _entries.size())
        left = kPadding / 2 + static_cast<int>(_entries.size()) * kButtonSize + kTailWidth - kButtonSize;
    return QRect(left, top, kButtonSize, kButtonSize);
}

bool QuickReactionBar::isSelected(int index) const
{
    // The range check also covers the "+" index, which has no entry behind it and so is never
    // selected.
    return index >= 0 && index < _entries.size() && reaction_texts::reactedByMe(_reactions, _entries[index].key);
}

int QuickReactionBar::buttonAt(const QPoint &pos) const
{
    // Runs up to and including the entry count, because that index is "+".
    for (int i = 0; i <= _entries.size(); ++i) {
        if (buttonRect(i).contains(pos))
            return i;
    }
    return -1;
}

void QuickReactionBar::setProgress(qreal progress)
{
    _progress = qBound<qreal>(0, progress, 1);
    update();
}

void QuickReactionBar::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    const AppColorsExtension colors = appColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_progress);
    // Grows from its bottom centre.
    const qreal scale = quick_reaction_bar::kStartScale + (1 - quick_reaction_bar::kStartScale) * _progress;
    p.translate(width() / 2.0, height());
    p.scale(scale, scale);
    p.translate(-width() / 2.0, -height());

    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QColor shadow(Qt::black);
    // Two outlines form the shadow: opacity 0.06 at 1 px, then 0.03 at 2 px, each shifted down by
    // 1 px.
    for (int i = 1; i <= 2; ++i) {
        shadow.setAlphaF(0.06 / i);
        p.setPen(QPen(shadow, 1.0 * i));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-i * 0.5, -i * 0.5 + 1, i * 0.5, i * 0.5 + 1), kQuickBarRadius, kQuickBarRadius);
    }
    p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    p.setBrush(theme.colorScheme.surfaceContainerHigh);
    p.drawRoundedRect(box, kQuickBarRadius, kQuickBarRadius);

    QFont plusFont = p.font();
    plusFont.setPixelSize(kQuickBarEmojiPx);
    const QFont entryFont = emojiFont(kQuickBarEmojiPx);
    for (int i = 0; i <= _entries.size(); ++i) {
        const QRect r = buttonRect(i);
        QColor fill = Qt::transparent;
        // The user's own reaction keeps its tint even under the pointer; hover shows only on the
        // others.
        if (isSelected(i))
            fill = withAlpha(QColor::fromRgba(reaction_texts::kAccentTeal), reaction_texts::kOwnFillOpacity);
        else if (i == _hovered)
            fill = colors.surfaceMuted;
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, kQuickBarButtonRadius, kQuickBarButtonRadius);
        p.setPen(theme.colorScheme.onSurface);
        p.setFont(i < _entries.size() ? entryFont : plusFont);
        p.drawText(r, Qt::AlignCenter, i < _entries.size() ? _entries[i].emoji : QStringLiteral("+"));
    }
    // The divider sits between the last emoji and "+".
    const int dividerX = buttonRect(static_cast<int>(_entries.size())).left() - kQuickBarDividerGap - 1;
    // With eight entries the line falls in column 269 - 2 - 1 = 266, two free pixels from either
    // neighbour. The extra 0.5 centres the 1 px pen on that column, so at full scale antialiasing
    // does not smear it over two.
    p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    p.drawLine(QPointF(dividerX + 0.5, buttonRect(0).top() + 4), QPointF(dividerX + 0.5, buttonRect(0).bottom() - 3));
}

void QuickReactionBar::mouseMoveEvent(QMouseEvent *event)
{
    const int hovered = buttonAt(event->position().toPoint());
    if (hovered != _hovered) {
        _hovered = hovered;
        update();
    }
}

void QuickReactionBar::leaveEvent(QEvent *)
{
    _hovered = -1;
    update();
}

void QuickReactionBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = buttonAt(event->position().toPoint());
    if (index < 0)
        return;
    if (index < _entries.size())
        emit selected(_entries[index].key);
    else
        emit moreRequested();
}

QuickReactionOverlay::QuickReactionOverlay(QWidget *window, QuickReactionBar *bar, const QRect &barGeometry)
    : QWidget(window)
    , _bar(bar)
    , _enterTimer(new Timer(this))
{
    setObjectName(QStringLiteral("quickReactionOverlay"));
    setGeometry(window->rect());
    // Reparenting comes before setGeometry(), whose coordinates are relative to the parent. From
    // here the layer owns the bar and deletes it with itself.
    bar->setParent(this);
    bar->setGeometry(barGeometry);
    bar->setProgress(0);
    // A child widget is not told when its parent is resized, so the layer watches the window's
    // events.
    window->installEventFilter(this);
    _enterTimer->setInterval(kQuickBarFrameMs);
    connect(_enterTimer, &Timer::timeout, this, &QuickReactionOverlay::step);
    _startMs = Clock::of(this).elapsedMs();
    _enterTimer->start();
    show();
    raise();
}

void QuickReactionOverlay::step()
{
    // Progress follows elapsed time, not the number of ticks, so late frames do not lengthen the
    // entrance. After 60 of 120 ms t is 0.5 and the bar is at 0.875.
    const qreal t = qBound<qreal>(0, qreal(Clock::of(this).elapsedMs() - _startMs) / quick_reaction_bar::kEnterMs, 1);
    _bar->setProgress(quickBarEaseOut(t));
    if (t >= 1)
        _enterTimer->stop();
}

void QuickReactionOverlay::close()
{
    if (_closed)
        return;
    // Set before closed() is emitted, so a handler that calls close() again returns at once.
    _closed = true;
    _enterTimer->stop();
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    hide();
    emit closed();
    // Deferred because close() can run inside the layer's own mouse handler or a signal of its
    // child bar, and both still have to return.
    deleteLater();
}

bool QuickReactionOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps covering the whole window; the bar stays where it was placed.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void QuickReactionOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    close();
}

QuickReactionOverlay *showQuickReactionBar(QWidget *context, const QPoint &position, QList<ReactionSummary> reactions,
    std::function<void()> onMore, std::function<void(QString)> onSelect, std::optional<QList<ReactionPreset>> presets)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    // Counted before `presets` is moved into the bar.
    const int count = quick_reaction_bar::entryCount(presets);
    auto *bar = new QuickReactionBar(std::move(reactions), std::move(presets));
    auto *overlay
        = new QuickReactionOverlay(window, bar, quick_reaction_bar::placement(position, window->size(), count));
    QPointer<QuickReactionOverlay> guard(overlay);
    // close() only schedules the deletion, so the captured callback is still alive when it is
    // called afterwards.
    QObject::connect(bar, &QuickReactionBar::selected, overlay, [guard, onSelect](const QString &key) {
        if (guard)
            guard->close();
        if (onSelect)
            onSelect(key);
    });
    QObject::connect(bar, &QuickReactionBar::moreRequested, overlay, [guard, onMore] {
        if (guard)
            guard->close();
        if (onMore)
            onMore();
    });
    return overlay;
}

#include "moc_quick_reaction_bar.cpp"
