#pragma once

#include "domain/entities/mention_target.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class NetworkImageCache;
class QScrollArea;

namespace mention_picker {
inline constexpr int kRowHeight = 32;
inline constexpr int kMaxHeight = 204;
inline constexpr int kIconSize = 22;
inline constexpr int kGapAbove = 4;
inline constexpr int kNarrowWidth = 600;
inline constexpr int kWideWidth = 420;
inline constexpr int kWideShift = 12;
inline constexpr int kHighlightFadeMs = 120;

enum class Content { none, searching, nothingFound, list };

// What the card holds for `count` suggestions.
Content contentFor(int count, bool searching, const QString &query);
QString primaryLabel(const MentionTarget &target);
QString secondaryLabel(const MentionTarget &target);
// The scroll offset that brings row `index` into a 204 px view scrolled to
// `offset`, held within 0..maxOffset.
int scrollOffsetFor(int index, int offset, int maxOffset);
// The picker's rectangle for a composer frame (same coordinates): its
// bottom-left 4 px above the frame's top-left; the frame's width when the
// frame is narrower than 600 px, else 420 px shifted 12 px right.
QRect placement(const QRect &frame, int height);
} // namespace mention_picker

// The "@" suggestion list: a card of rows (avatar or symbol, two labels) or a
// single status row. It never takes the focus, so the text field keeps it
// while rows are hovered and clicked.
class MentionSuggestionPicker : public QWidget
{
    Q_OBJECT
public:
    struct State
    {
        QList<MentionTarget> suggestions;
        bool searching = false;
        QString query;
        int highlightedIndex = 0;
    };

    explicit MentionSuggestionPicker(NetworkImageCache *images = nullptr, QWidget *parent = nullptr);

    void setOnHighlight(std::function<void(int)> onHighlight) { _onHighlight = std::move(onHighlight); }
    void setOnSelect(std::function<void(const MentionTarget &)> onSelect) { _onSelect = std::move(onSelect); }
    // Rebuilds only when what is shown changes.
    void setState(State state);

    mention_picker::Content content() const { return _content; }
    // "Ищем...", "Ничего не найдено", or empty.
    QString statusText() const { return _statusText; }
    int rowCount() const { return static_cast<int>(_rows.size()); }
    QWidget *row(int index) const;
    int highlightedIndex() const { return _state.highlightedIndex; }
    int scrollOffset() const;
    // The height the card wants: 0 when it shows nothing.
    int preferredHeight() const;
    // A pointer is pressed inside the picker (until the next loop turn after release).
    bool isPointerPressed() const { return _pointerPressed; }

    // Called by the rows.
    void rowEntered(int index);
    void rowTapped(int index);

signals:
    void pointerPressedChanged(bool pressed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void restyleRows();
    void keepHighlightVisible();
    void setPointerPressed(bool pressed);

    QPointer<NetworkImageCache> _images;
    std::function<void(int)> _onHighlight;
    std::function<void(const MentionTarget &)> _onSelect;
    State _state;
    bool _built = false;
    mention_picker::Content _content = mention_picker::Content::none;
    QString _statusText;
    QWidget *_card = nullptr;
    QScrollArea *_scroll = nullptr;
    QList<QWidget *> _rows;
    bool _pointerPressed = false;
};
