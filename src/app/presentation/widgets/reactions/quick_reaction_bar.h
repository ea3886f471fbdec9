#pragma once

#include "domain/entities/reaction_preset.h"
#include "domain/entities/reaction_summary.h"
#include "presentation/widgets/reactions/reaction_texts.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class Timer;

namespace quick_reaction_bar {
inline constexpr int kButtonSize = 32;
inline constexpr int kPadding = 16; // both sides together
inline constexpr int kTailWidth = 37; // divider with its margins and the "+" button
inline constexpr int kHeight = 44;
inline constexpr int kEdgeMargin = 8; // from the window edges and from the anchor
inline constexpr qint64 kEnterMs = 120;
inline constexpr qreal kStartScale = 0.92;

// Buttons the bar shows for `presets`: the active ones when a palette is given
// and not empty, else the eight defaults.
int entryCount(const std::optional<QList<ReactionPreset>> &presets);
int barWidth(int entryCount);
// Where the bar goes in a window of `window` size for an anchor point: centred
// on it and 8 px above, kept 8 px inside the sides (the right edge wins when the
// bar is wider than the window) and flipped below the point near the top.
QRect placement(const QPoint &anchor, const QSize &window, int entryCount);
} // namespace quick_reaction_bar

// The floating bar of emoji buttons, then a divider and "+". Painted in one
// widget; a click on a button emits `selected` or `moreRequested`.
class QuickReactionBar : public QWidget
{
    Q_OBJECT
public:
    QuickReactionBar(
        QList<ReactionSummary> reactions, std::optional<QList<ReactionPreset>> presets, QWidget *parent = nullptr);

    const QList<reaction_texts::QuickReaction> &entries() const { return _entries; }
    // Button `index` in bar coordinates; index entries().size() is the "+" button.
    QRect buttonRect(int index) const;
    bool isSelected(int index) const;
    // -1 for no button.
    int buttonAt(const QPoint &pos) const;
    int hoveredButton() const { return _hovered; }

    // Entrance progress 0..1 (opacity, and the scale from 0.92).
    void setProgress(qreal progress);
    qreal progress() const { return _progress; }

    QSize sizeHint() const override;

signals:
    void selected(const QString &key);
    void moreRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QList<ReactionSummary> _reactions;
    QList<reaction_texts::QuickReaction> _entries;
    int _hovered = -1;
    qreal _progress = 1.0;
};

// The window-wide layer that holds the bar: it swallows every click outside
// the bar (closing it), so nothing beneath reacts while the bar is open.
class QuickReactionOverlay : public QWidget
{
    Q_OBJECT
public:
    QuickReactionOverlay(QWidget *window, QuickReactionBar *bar, const QRect &barGeometry);

    QuickReactionBar *bar() const { return _bar; }
    // Removes the layer (once); later calls do nothing.
    void close();
    bool isClosed() const { return _closed; }

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void step();

    QuickReactionBar *_bar = nullptr;
    Timer *_enterTimer = nullptr;
    qint64 _startMs = 0;
    bool _closed = false;
};

// Shows the bar over the window of `context`, anchored at `position` (window
// coordinates). It closes itself before calling `onSelect` with the chosen key
// or `onMore` for "+"; a click outside only closes it. Returns the layer.
QuickReactionOverlay *showQuickReactionBar(QWidget *context, const QPoint &position, QList<ReactionSummary> reactions,
    std::function<void()> onMore, std::function<void(QString)> onSelect,
    std::optional<QList<ReactionPreset>> presets = std::nullopt);
