#pragma once

#include "domain/entities/slash_command.h"

#include <QFrame>
#include <QList>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QScrollBar;
class Timer;
class QVBoxLayout;

// What the composer shows in its command list.
struct SlashCommandPickerState
{
    QList<SlashCommand> commands; // already filtered, in the order to show
    int selectedIndex = 0;
    QString query;
    bool loading = false;
    std::optional<QString> error; // the last failed load's text
};

namespace slash_picker {

inline constexpr int kMaxHeight = 280;
inline constexpr int kHeaderHeight = 26;
inline constexpr int kHeaderFrom = 4; // this many commands or more get the "Команды" header
inline constexpr int kNarrowWindowBelow = 600;
inline constexpr int kNarrowRowBelow = 480;
inline constexpr int kWideRowHeight = 40;
inline constexpr int kNarrowRowHeight = 48;
inline constexpr int kNarrowHintRowHeight = 64;
inline constexpr int kListMargin = 4;
inline constexpr QRgb kAccent = 0xFF2BA9B3;
inline constexpr qint64 kRowAnimationMs = 120;

// The row height the scrolling reckons with for a window this wide.
int rowHeightForWidth(int windowWidth);
// The offset that keeps the selected row in view; `current` when it already is.
int scrollTarget(int current, int selectedIndex, int commandCount, int windowWidth, int maxOffset);
// How many leading characters of the trigger the query highlights (0: none).
int highlightedPrefix(const QString &trigger, const QString &query);
// What a screen reader says for a row.
QString accessibleLabel(const SlashCommand &command);

} // namespace slash_picker

// The command list above the composer: one status row while loading, after a
// failed load or without commands, else a row per command (icon, trigger with
// the typed part highlighted, description, usage hint). It never takes the
// focus, so typing stays in the text field; it reports the pointer and clicks
// and never moves the highlight itself. A server may list any number of
// commands: only the rows in view (and a few around them) exist as widgets,
// placed by arithmetic over the nominal row height.
class SlashCommandPicker : public QFrame
{
public:
    static constexpr int kMaxHeight = slash_picker::kMaxHeight;
    static constexpr int kRowHeight = slash_picker::kWideRowHeight;
    static constexpr int kHeaderHeight = slash_picker::kHeaderHeight;
    static constexpr int kHeaderFrom = slash_picker::kHeaderFrom;

    SlashCommandPicker(std::function<void(const SlashCommand &command)> onSelect,
        std::function<void(int row)> onHighlight, QWidget *parent = nullptr);

    void setState(SlashCommandPickerState state);
    const SlashCommandPickerState &state() const { return _state; }

    // The status row's text, empty while rows are shown.
    QString statusText() const { return _statusText; }
    bool showsHeader() const { return _header != nullptr; }
    // Rows of the list, whether built or not.
    int rowCount() const { return _rowCount; }
    // Row `index` when it is built (in view or near it), else null.
    QWidget *row(int index) const;
    // How many row widgets exist now.
    int builtRowCount() const { return static_cast<int>(_built.size()); }
    int scrollOffset() const { return _offset; }
    // The whole list's height, margins and header included.
    int listHeight() const { return _listHeight; }
    bool isNarrow() const;
    // While the selection's background and height move to another row.
    bool isAnimating() const;
    // How selected row `index` looks now, 0..1.
    qreal rowEmphasis(int index) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void keepSelectionVisible(int previousSelected, int previousCount);
    int listWidth() const;
    void applyEmphasis();
    void setListHeight(int height);
    // The emphasis of row `index` at fade progress `t`.
    qreal emphasisAt(int index, qreal t) const;
    int rowHeightAt(int index, qreal t) const;
    int rowTop(int index) const;
    // Builds the rows in view, drops the others and places them all.
    void placeRows();
    QWidget *buildRow(int index);

    std::function<void(const SlashCommand &)> _onSelect;
    std::function<void(int)> _onHighlight;
    SlashCommandPickerState _state;
    QString _statusText;
    QVBoxLayout *_layout = nullptr;
    QWidget *_status = nullptr;
    QWidget *_body = nullptr;
    QWidget *_viewport = nullptr;
    QScrollBar *_bar = nullptr;
    QLabel *_header = nullptr;
    int _rowCount = 0;
    std::map<int, QWidget *> _built;
    qreal _fadeT = 1;
    int _offset = 0;
    int _listHeight = 0;
    bool _builtNarrow = false;
    Timer *_fade = nullptr;
    qint64 _fadeStartMs = 0;
    int _fadeFrom = -1;
};
