#pragma once

#include "presentation/widgets/composer/editor_value.h"

#include <QString>

// Pure text edits behind the composer's formatting commands. Each returns the
// new value (its composition empty), or the value unchanged when its
// selection is not valid; the caller stores it through the rich text
// controller so that inserted characters get their flags there.
class TextFormattingHelper
{
public:
    // Wraps the selection in the markers, or unwraps it when the markers are
    // the selection's own edges or stand just around it.
    static EditorValue wrapSelection(const EditorValue &value, const QString &prefix, const QString &suffix);
    // Adds the prefix to every selected line, or removes it when every line
    // already has it.
    static EditorValue toggleLinePrefix(const EditorValue &value, const QString &prefix);
    // "[selection](url)" with "url" selected; "[](url)" with the caret inside
    // the brackets when nothing is selected.
    static EditorValue insertLink(const EditorValue &value);
    // Fences the selection, or inserts an empty fenced block with the caret on
    // its empty line.
    static EditorValue insertCodeBlock(const EditorValue &value);
};
