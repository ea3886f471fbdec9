#pragma once

#include "domain/entities/slash_command.h"

#include <QFrame>
#include <QList>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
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

// The command list above the composer: one status row while loading, after a
// failed load or without commands, else a row per command (trigger,
// description, usage hint). It never takes the focus, so typing stays in the
// text field; it reports the pointer and clicks and never moves the
// highlight itself.
class SlashCommandPicker : public QFrame
{
public:
    static constexpr int kMaxHeight = 280;
    static constexpr int kRowHeight = 40;
    static constexpr int kHeaderHeight = 26;
    // More commands than this get the "Команды" header.
    static constexpr int kHeaderFrom = 4;

    SlashCommandPicker(std::function<void(const SlashCommand &command)> onSelect,
        std::function<void(int row)> onHighlight, QWidget *parent = nullptr);

    void setState(SlashCommandPickerState state);
    const SlashCommandPickerState &state() const { return _state; }

    // The status row's text, empty while rows are shown.
    QString statusText() const { return _statusText; }
    bool showsHeader() const { return _header != nullptr; }
    int rowCount() const { return static_cast<int>(_rows.size()); }
    QWidget *row(int index) const { return _rows.value(index); }

private:
    void rebuild();

    std::function<void(const SlashCommand &)> _onSelect;
    std::function<void(int)> _onHighlight;
    SlashCommandPickerState _state;
    QString _statusText;
    QVBoxLayout *_layout = nullptr;
    QWidget *_content = nullptr;
    QLabel *_header = nullptr;
    QList<QWidget *> _rows;
};
