#pragma once

#include <QString>

#include <algorithm>

// A selection in UTF-16 code units. A start or end below 0 means no valid
// selection.
struct EditorSelection
{
    int base = -1;
    int extent = -1;

    static EditorSelection collapsed(int offset) { return { offset, offset }; }
    int start() const { return std::min(base, extent); }
    int end() const { return std::max(base, extent); }
    bool isValid() const { return start() >= 0 && end() >= 0; }
    bool isCollapsed() const { return base == extent; }
    friend bool operator==(const EditorSelection &, const EditorSelection &) = default;
};

// The composer's editing state: the committed text, the selection in it, and
// the input method's composition. The composition's text is not part of
// `text` (it stays in the editor's preedit); `composingLength` is its length
// at the caret, 0 when nothing is being composed.
struct EditorValue
{
    QString text;
    EditorSelection selection;
    int composingLength = 0;

    bool isComposing() const { return composingLength > 0; }
    friend bool operator==(const EditorValue &, const EditorValue &) = default;
};
