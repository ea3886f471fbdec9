#pragma once

#include "domain/entities/slash_command.h"
#include "presentation/widgets/composer/editor_value.h"

#include <QList>
#include <QString>

#include <functional>

class RichTextEditingController;

// The "/" trigger of one composer: whether the command list is open, what was
// typed after the "/", which row Enter or Tab picks. Pure state and rules; the
// composer shows the list and acts on picks.
class MessageInputSlashController
{
public:
    bool isOpen() const { return _open; }
    // The characters between the "/" and the caret.
    const QString &query() const { return _query; }
    int highlightedRow() const { return _highlightedRow; }
    bool commandsPrefetched() const { return _commandsPrefetched; }

    // The trigger rule, after every change the user makes to the text. The
    // list is open while the text starts with "/", holds no space and the
    // caret stands after the "/"; `prefetch` runs whenever it qualifies.
    // Returns whether the state changed.
    bool handleTextChanged(bool mentionQueryOpen, bool editing, const std::function<void()> &prefetch,
        EditorSelection selection, const QString &text);
    // Opens with an empty query on the first row; false when it already was so.
    bool open();
    // False when it was already closed.
    bool close();

    // The commands matching the query, in the given order: by trigger prefix
    // or anywhere in the description, in any letter case.
    QList<SlashCommand> filteredCommands(const QList<SlashCommand> &commands) const;
    // The highlighted row within 0..count-1; 0 without rows.
    int selectedIndexFor(int count) const;
    // Moves the highlight by `step`, wrapping at both ends; false without rows.
    bool moveSelection(int count, int step);
    // The row under the pointer; returns whether it changed.
    bool highlight(int row);
    // Replaces the whole text with the trigger and one space, caret at the
    // end, and closes.
    void selectCommand(RichTextEditingController &controller, const SlashCommand &command);
    void markCommandsPrefetched() { _commandsPrefetched = true; }

private:
    bool _open = false;
    QString _query;
    int _highlightedRow = 0;
    bool _commandsPrefetched = false;
};
