/*
 * Lays out the composer's bottom row and maps one Inputs value onto it. The constructor creates
 * the child widgets once, with callbacks that read _inputs when tapped; setInputs() then replaces
 * _inputs and sets visibility, enabled state, texts and colours from it. The bar decides nothing
 * about the message itself: taps are passed on, and the new state is expected back through
 * setInputs(). The static text functions depend on their arguments alone.
 */
#include "presentation/widgets/composer/input_bottom_bar.h"

#include "presentation/widgets/composer/composer_send_button.h"
#include "presentation/widgets/composer/composer_symbol_button.h"
#include "presentation/widgets/composer/formatting_toolbar.h"
#include "presentation/widgets/composer/message_input_character_counter.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int kBottomBarToggleGap = 4;
constexpr int kBottomBarCounterGap = 4;
constexpr int kBottomBarSendGap = 8;
constexpr int kBottomBarPaddingX = 4;
constexpr qreal kBottomBarHintTextSize = 11;

// The hint line, with its tooltip above it.
class BottomBarHintLabel : public QLabel
{
public:
    explicit BottomBarHintLabel(QWidget *parent)
        : QLabel(parent)
    {
    }

protected:
    bool event(QEvent *event) override
    {
        if (showComposerTooltipAbove(this, event))
            return true;
        return QLabel::event(event);
    }
};

QString bottomBarVerb(bool editing)
{
    return editing ? QStringLiteral("сохранить") : QStringLiteral("отправить");
}

} // namespace

// Gives "Enter — отправить" for a new message when Enter sends, and "Ctrl+Enter — сохранить" for
// an edit when it does not.
QString InputBottomBar::keyboardHintText(EnterKeyBehavior behavior, bool editing)
{
    const QString keys = behavior == EnterKeyBehavior::send ? QStringLiteral("Enter") : QStringLiteral("Ctrl+Enter");
    return keys + QStringLiteral(" — ") + bottomBarVerb(editing);
}

// Adds the key for a new line, which is the counterpart of the sending key: Shift+Enter when Enter
// sends, plain Enter otherwise.
QString InputBottomBar::keyboardHintTooltip(EnterKeyBehavior behavior, bool editing)
{
    const QString newline = behavior == EnterKeyBehavior::send ? QStringLiteral(" · Shift+Enter — новая строка")
                                                               : QStringLiteral(" · Enter — новая строка");
    return keyboardHintText(behavior, editing) + newline;
}

QString InputBottomBar::sendTooltip(EnterKeyBehavior behavior, bool editing)
{
    // While editing, the tooltip names no keys, so the Enter behaviour plays no part.
    if (editing)
        return QStringLiteral("Сохранить изменения");
    return behavior == EnterKeyBehavior::send ? QStringLiteral("Отправить (Enter) · Новая строка (Shift+Enter)")
                                              : QStringLiteral("Отправить (Ctrl+Enter) · Новая строка (Enter)");
}

InputBottomBar::InputBottomBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    repaintOnThemeChange(this);
    auto *row = new QHBoxLayout(this);
    // The 1 px at the top keeps the children off the hairline that paintEvent() draws there.
    row->setContentsMargins(kBottomBarPaddingX, 1, kBottomBarPaddingX, 0);
    row->setSpacing(0);

    // The attach menu comes with the files work and goes in here.
    _attachSlot = new QWidget(this);
    _attachSlot->setObjectName(QStringLiteral("attachSlot"));
    auto *slotLayout = new QHBoxLayout(_attachSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_attachSlot);

    // The callbacks capture the bar and not the current inputs, so they follow later setInputs()
    // calls. An unset callback makes the tap do nothing.
    const auto toggle = [this](const QString &symbol, const QString &tooltip, std::function<void()> action) {
        return new ComposerSymbolButton(QStringLiteral("composer_bars_") + symbol, kToggleSymbolSize, kToggleHitSize,
            tooltip, std::move(action), this);
    };
    _emojiButton = toggle(QStringLiteral("smiley"), QStringLiteral("Эмодзи"), [this] {
        if (_inputs.onToggleEmoji)
            _inputs.onToggleEmoji();
    });
    _commandsButton = toggle(QStringLiteral("lightning"), QStringLiteral("Команды"), [this] {
        if (_inputs.onOpenCommands)
            _inputs.onOpenCommands();
    });
    _formattingButton = toggle(QStringLiteral("text_format"), QStringLiteral("Форматирование"), [this] {
        if (_inputs.onToggleFormatting)
            _inputs.onToggleFormatting();
    });
    row->addWidget(_emojiButton);
    row->addWidget(_commandsButton);
    row->addWidget(_formattingButton);
    row->addSpacing(kBottomBarToggleGap);

    _toolbar = new FormattingToolbar(this);
    row->addWidget(_toolbar, 1);
    // Stands in for the toolbar while that is hidden. Both have stretch 1 and setInputs() shows
    // one or the other, so the hint, counter and send button stay at the right end in either mode.
    _flexibleSpace = new QWidget(this);
    _flexibleSpace->setObjectName(QStringLiteral("flexibleSpace"));
    _flexibleSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    row->addWidget(_flexibleSpace, 1);

    _hint = new BottomBarHintLabel(this);
    _hint->setObjectName(QStringLiteral("keyboardHint"));
    _hint->setFont(appFont(kBottomBarHintTextSize));
    row->addWidget(_hint);

    // A widget instead of addSpacing(), so that the gap can be hidden together with the counter.
    _counterGap = new QWidget(this);
    _counterGap->setFixedWidth(kBottomBarCounterGap);
    row->addWidget(_counterGap);
    _counter = new MessageInputCharacterCounter(this);
    row->addWidget(_counter);

    row->addSpacing(kBottomBarSendGap);
    _sendButton = new ComposerSendButton(this);
    _sendButton->setOnTap([this] {
        if (_inputs.onSend)
            _inputs.onSend();
    });
    row->addWidget(_sendButton);

    // Only colours change with the theme; the inputs may hold a controller
    // that is already gone.
    ThemeController::follow(this, [this] {
        // A palette stores a fixed colour, so it has to be set again for a new theme. The hairline
        // needs no such step, as it looks its colour up while painting.
        QPalette muted = _hint->palette();
        muted.setColor(QPalette::WindowText, appColors(this).textSecondary);
        _hint->setPalette(muted);
        _sendButton->setState(_inputs.isEditing, _inputs.isSending);
    });
    // Puts the children into a defined state before the owner's first call. It touches nearly the
    // whole row, so it must come after the widgets are created.
    setInputs({});
}

void InputBottomBar::setInputs(Inputs inputs)
{
    _inputs = std::move(inputs);
    // Refers to the member, because the parameter has just been moved from.
    const Inputs &in = _inputs;
    // False while a send runs, even if the bar is enabled. It governs the attach slot, the
    // commands button and the send button; the emoji and formatting toggles are not tied to it.
    const bool canAct = in.enabled && !in.isSending;

    _attachSlot->setVisible(!in.isEditing);
    _attachSlot->setEnabled(canAct);

    _emojiButton->setActive(in.emojiPanelOpen);
    // Commands and attachments are offered for a new message and hidden during an edit.
    _commandsButton->setVisible(!in.isEditing);
    _commandsButton->setActive(in.commandsOpen);
    _commandsButton->setEnabled(canAct);
    _formattingButton->setActive(in.showFormatting);

    _toolbar->setVisible(in.showFormatting);
    // The values are matched by position, so their order must follow the members of
    // FormattingToolbar::Inputs. Two neighbours with the same signature, such as the last two,
    // would swap without a compile error.
    _toolbar->setInputs(
        { in.controller, in.onApplyFormat, in.onApplyLinePrefix, in.onInsertCodeBlock, in.onInsertLink });
    _flexibleSpace->setVisible(!in.showFormatting);
    // The toolbar takes the hint's place, so the hint shows just while formatting is off and the
    // owner has not hidden it.
    _hint->setVisible(!in.showFormatting && !in.hideKeyboardHint);
    _hint->setText(keyboardHintText(in.enterKeyBehavior, in.isEditing));
    _hint->setToolTip(keyboardHintTooltip(in.enterKeyBehavior, in.isEditing));
    QPalette muted = _hint->palette();
    muted.setColor(QPalette::WindowText, appColors(this).textSecondary);
    _hint->setPalette(muted);

    // The counter is optional: without a value both it and its gap disappear, and the hint moves
    // up to the send button's spacing.
    _counterGap->setVisible(in.counter.has_value());
    _counter->setVisible(in.counter.has_value());
    if (in.counter)
        _counter->setCount(in.counter->length, in.counter->maxLength);

    // Needs content, a length within the limit and canAct together. Text over the limit disables
    // the button even when the bar is enabled and nothing is being sent.
    _sendButton->setEnabled(in.hasContent && !in.overLimit && canAct);
    _sendButton->setState(in.isEditing, in.isSending);
    _sendButton->setToolTip(sendTooltip(in.enterKeyBehavior, in.isEditing));
}

// Fills pixel row 0 across the full width, the row that the layout's top margin leaves free.
void InputBottomBar::paintEvent(QPaintEvent *)
{
    // A hairline on top.
    QPainter(this).fillRect(QRect(0, 0, width(), 1), appTheme(this).colorScheme.outlineVariant);
}

#include "moc_input_bottom_bar.cpp"
