#pragma once

#include "presentation/widgets/composer/editor_value.h"
#include "presentation/widgets/composer/message_input_keyboard_handler.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class RichTextEditingController;

// The pure text edits behind the block commands (wrap in markers, toggle a
// line prefix, insert a link, insert a code block): each maps a value to a
// new one. The composer passes the text formatting helper's functions.
struct FormattingTextEdits
{
    std::function<EditorValue(const EditorValue &, const QString &prefix, const QString &suffix)> wrapSelection;
    std::function<EditorValue(const EditorValue &, const QString &prefix)> toggleLinePrefix;
    std::function<EditorValue(const EditorValue &)> insertLink;
    std::function<EditorValue(const EditorValue &)> insertCodeBlock;

    // The composer's own text edits.
    static FormattingTextEdits standard();
};

// The formatting commands of the shortcuts and the toolbar, bound to the
// composer's controller and text field. The four inline markers become format
// flags, never characters; every command gives the focus back to the field.
class MessageInputFormattingActions
{
public:
    // `toggleFormat` defaults to the controller's own toggle.
    MessageInputFormattingActions(RichTextEditingController &controller, QWidget *textField, FormattingTextEdits edits,
        std::function<void(int flag)> toggleFormat = {});

    void applyFormat(const QString &prefix, const QString &suffix);
    void applyLinePrefix(const QString &prefix);
    void applyLink();
    void applyCodeBlock();

    // The six commands of the formatting shortcuts.
    FormattingShortcutCommands shortcutCommands();

private:
    void applyEdit(const std::function<EditorValue(const EditorValue &)> &edit);
    void focusField();

    RichTextEditingController &_controller;
    QPointer<QWidget> _textField;
    FormattingTextEdits _edits;
    std::function<void(int)> _toggleFormat;
};
