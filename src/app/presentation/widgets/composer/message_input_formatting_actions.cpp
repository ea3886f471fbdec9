/*
 * Turns toolbar and shortcut commands into changes of the rich text controller. Inline markers are
 * translated to format flags and toggled, while other commands run a pure text edit on the current
 * value and store the result through the controller. Either way the text field gets the focus back
 * at the end, even when no edit was supplied.
 */
#include "presentation/widgets/composer/message_input_formatting_actions.h"

#include "presentation/widgets/composer/text_formatting_helper.h"

#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <optional>

namespace {

const QString kFormattingActionsQuotePrefix = QStringLiteral("> ");

// The flag a standard inline marker stands for; none for any other prefix.
std::optional<int> formattingActionsFlagForMarker(const QString &prefix)
{
    // Whole strings are compared, so "**" can't be taken for "*" and the order of the tests
    // doesn't matter.
    if (prefix == QLatin1String("**"))
        return FormatFlag::bold;
    if (prefix == QLatin1String("*"))
        return FormatFlag::italic;
    if (prefix == QLatin1String("~~"))
        return FormatFlag::strikethrough;
    if (prefix == QLatin1String("`"))
        return FormatFlag::inlineCode;
    return std::nullopt;
}

} // namespace

MessageInputFormattingActions::MessageInputFormattingActions(RichTextEditingController &controller, QWidget *textField,
    FormattingTextEdits edits, std::function<void(int flag)> toggleFormat)
    : _controller(controller)
    , _textField(textField)
    , _edits(std::move(edits))
    , _toggleFormat(std::move(toggleFormat))
{
    // The fallback reaches the controller through this object, so it's only valid while the object
    // stays alive at the same address.
    if (!_toggleFormat)
        _toggleFormat = [this](int flag) { _controller.toggleFormat(flag); };
}

void MessageInputFormattingActions::applyFormat(const QString &prefix, const QString &suffix)
{
    // For a flag the prefix alone decides and the suffix is ignored.
    if (const std::optional<int> flag = formattingActionsFlagForMarker(prefix)) {
        _toggleFormat(*flag);
        focusField();
        return;
    }
    // The check is needed here because the lambda passed on is never empty, so applyEdit couldn't
    // notice a missing edit, and calling an empty std::function throws.
    if (_edits.wrapSelection)
        applyEdit([&](const EditorValue &value) { return _edits.wrapSelection(value, prefix, suffix); });
    focusField();
}

void MessageInputFormattingActions::applyLinePrefix(const QString &prefix)
{
    if (_edits.toggleLinePrefix)
        applyEdit([&](const EditorValue &value) { return _edits.toggleLinePrefix(value, prefix); });
    focusField();
}

void MessageInputFormattingActions::applyLink()
{
    applyEdit(_edits.insertLink);
    focusField();
}

void MessageInputFormattingActions::applyCodeBlock()
{
    applyEdit(_edits.insertCodeBlock);
    focusField();
}

FormattingShortcutCommands MessageInputFormattingActions::shortcutCommands()
{
    const QString bold = QStringLiteral("**");
    const QString italic = QStringLiteral("*");
    const QString code = QStringLiteral("`");
    const QString strike = QStringLiteral("~~");
    // Filled by position, so the order must match the fields of FormattingShortcutCommands. Each
    // command captures this object, which must outlive them.
    return {
        [this, bold] { applyFormat(bold, bold); },
        [this, italic] { applyFormat(italic, italic); },
        [this, code] { applyFormat(code, code); },
        [this, strike] { applyFormat(strike, strike); },
        [this] { applyCodeBlock(); },
        [this] { applyLinePrefix(kFormattingActionsQuotePrefix); },
    };
}

void MessageInputFormattingActions::applyEdit(const std::function<EditorValue(const EditorValue &)> &edit)
{
    if (!edit)
        return;
    // Through the value setter, so inserted characters get their flags.
    _controller.setValue(edit(_controller.value()));
}

void MessageInputFormattingActions::focusField()
{
    // The guarded pointer turns null once the field is destroyed, so a late command does no harm
    // here.
    if (_textField)
        _textField->setFocus(Qt::OtherFocusReason);
}

FormattingTextEdits FormattingTextEdits::standard()
{
    // Also filled by position: insertLink and insertCodeBlock have the same signature, so swapping
    // them would still compile.
    return { &TextFormattingHelper::wrapSelection, &TextFormattingHelper::toggleLinePrefix,
        &TextFormattingHelper::insertLink, &TextFormattingHelper::insertCodeBlock };
}
