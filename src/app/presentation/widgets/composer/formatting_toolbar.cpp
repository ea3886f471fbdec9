/*
 * Builds a fixed row of symbol buttons inside a sideways scrolling area and connects them to
 * whatever callbacks setInputs() last stored. The buttons are made once in the constructor; a tap
 * looks up its callback in _inputs at that moment, so new inputs need no rebuilding. In the other
 * direction the controller's changed signal runs refreshActive(), which pairs the button list with
 * the flag list by index.
 */
#include "presentation/widgets/composer/formatting_toolbar.h"

#include "presentation/widgets/composer/composer_symbol_button.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

namespace {

constexpr int kToolbarDividerHeight = 16;
constexpr int kToolbarDividerMargin = 4;

// A 1 px line in the theme's outline colour between groups of buttons.
class FormattingToolbarDivider : public QWidget
{
public:
    explicit FormattingToolbarDivider(QWidget *parent)
        : QWidget(parent)
    {
        // 4 + 1 + 4 = 9 px wide; the margins are part of the widget, and the line is painted at x
        // = 4.
        setFixedSize(1 + 2 * kToolbarDividerMargin, kToolbarDividerHeight);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(kToolbarDividerMargin, 0, 1, height()), appTheme(this).colorScheme.outline);
    }
};

// Scrolls sideways on an ordinary wheel too; no scroll bar in a 36 px row.
class FormattingToolbarScrollArea : public QScrollArea
{
public:
    explicit FormattingToolbarScrollArea(QWidget *parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the row fill the area while there is room, and scroll once its buttons need more
        // width than that.
        setWidgetResizable(true);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        // The stronger axis wins. One ordinary wheel notch of 120 moves the row 30 px, and a
        // positive delta moves it back towards the start; the scroll bar clamps the value at both
        // ends.
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 4);
        // Accepted even at either end, so the wheel does not go on to scroll a parent.
        event->accept();
    }
};

} // namespace

FormattingToolbar::FormattingToolbar(QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new FormattingToolbarScrollArea(this);
    outer->addWidget(_scroll);

    auto *row = new QWidget(_scroll);
    row->setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The marker is captured by value because the lambda outlives this call. It is passed as both
    // prefix and suffix, so bold puts "**" on either side.
    const auto inlineFormat = [this](const QString &marker) {
        return [this, marker] {
            if (_inputs.onApplyFormat)
                _inputs.onApplyFormat(marker, marker);
        };
    };
    const auto linePrefix = [this](const QString &prefix) {
        return [this, prefix] {
            if (_inputs.onApplyLinePrefix)
                _inputs.onApplyLinePrefix(prefix);
        };
    };
    // Appends to _buttons and _flags together. The two lists must keep the same length and order,
    // or a button would light up for another one's format.
    const auto add = [&](const QString &symbol, const QString &tooltip, std::function<void()> action, int flag) {
        auto *button = new ComposerSymbolButton(
            QStringLiteral("composer_bars_") + symbol, kSymbolSize, kButtonSize, tooltip, std::move(action), row);
        layout->addWidget(button);
        _buttons.append(button);
        _flags.append(flag);
    };

    add(QStringLiteral("bold"), QStringLiteral("Жирный (Ctrl+B)"), inlineFormat(QStringLiteral("**")),
        FormatFlag::bold);
    add(QStringLiteral("italic"), QStringLiteral("Курсив (Ctrl+I)"), inlineFormat(QStringLiteral("*")),
        FormatFlag::italic);
    add(QStringLiteral("strikethrough"), QStringLiteral("Зачёркнутый (Ctrl+Shift+X)"),
        inlineFormat(QStringLiteral("~~")), FormatFlag::strikethrough);
    add(QStringLiteral("code"), QStringLiteral("Код (Ctrl+E)"), inlineFormat(QStringLiteral("`")),
        FormatFlag::inlineCode);
    layout->addWidget(new FormattingToolbarDivider(row));
    // A flag of 0 marks a button that acts but shows no state.
    add(
        QStringLiteral("braces"), QStringLiteral("Блок кода (Ctrl+Shift+C)"),
        [this] {
            if (_inputs.onInsertCodeBlock)
                _inputs.onInsertCodeBlock();
        },
        0);
    add(QStringLiteral("quote"), QStringLiteral("Цитата (Ctrl+Shift+9)"), linePrefix(QStringLiteral("> ")), 0);
    layout->addWidget(new FormattingToolbarDivider(row));
    add(QStringLiteral("list_bulleted"), QStringLiteral("Маркированный список"), linePrefix(QStringLiteral("- ")), 0);
    add(QStringLiteral("list_numbered"), QStringLiteral("Нумерованный список"), linePrefix(QStringLiteral("1. ")), 0);
    add(
        QStringLiteral("link"), QStringLiteral("Ссылка"),
        [this] {
            if (_inputs.onInsertLink)
                _inputs.onInsertLink();
        },
        0);
    // Takes up the spare width, which keeps the buttons together at the left.
    layout->addStretch(1);

    // Handed over once its layout is filled; QScrollArea expects the layout to be in place before
    // setWidget().
    _scroll->setWidget(row);
    setFixedHeight(kButtonSize);
}

void FormattingToolbar::setInputs(Inputs inputs)
{
    _inputs = std::move(inputs);
    // Reconnects just when the controller differs. Connecting on each call would stack up
    // connections and run refreshActive() several times per change.
    if (_watched != _inputs.controller) {
        disconnect(_controllerConnection);
        _watched = _inputs.controller;
        if (_watched)
            _controllerConnection
                = connect(_watched, &RichTextEditingController::changed, this, &FormattingToolbar::refreshActive);
    }
    // Also needed when the controller stays the same or is null: no signal announces new inputs,
    // and without a controller the lit buttons must go dark.
    refreshActive();
}

void FormattingToolbar::refreshActive()
{
    // _watched is a QPointer and turns null when the controller is destroyed, so the check before
    // isFormatActive() holds then too.
    for (qsizetype i = 0; i < _buttons.size(); ++i)
        _buttons[i]->setActive(_flags[i] != 0 && _watched && _watched->isFormatActive(_flags[i]));
}

#include "moc_formatting_toolbar.cpp"
