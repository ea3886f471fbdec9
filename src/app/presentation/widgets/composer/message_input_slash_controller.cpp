/*
 * Holds the state of the "/" command list: open or closed, the query and the highlighted row. Each
 * text change either opens or refreshes the list through the trigger rule or closes it, and the
 * methods that change state report whether they did so. The row is stored as given and clamped
 * only when read against a row count, because the filtered list can shrink in between.
 */
#include "presentation/widgets/composer/message_input_slash_controller.h"

#include "presentation/widgets/composer/rich_text_editing_controller.h"

namespace {

const QChar kSlashTriggerChar = QLatin1Char('/');

// The caret (the selection's base) must stand after the "/" for a query.
bool slashQualifies(EditorSelection selection, const QString &text)
{
    if (text.isEmpty() || text.front() != kSlashTriggerChar || text.contains(QLatin1Char(' ')))
        return false;
    if (!selection.isValid())
        return false;
    return selection.base >= 1 && selection.base <= text.size();
}

} // namespace

bool MessageInputSlashController::handleTextChanged(bool mentionQueryOpen, bool editing,
    const std::function<void()> &prefetch, EditorSelection selection, const QString &text)
{
    if (editing || mentionQueryOpen || !slashQualifies(selection, text))
        return close();
    if (prefetch)
        prefetch();
    // "/help" with the caret at 3 gives the query "he"; what stands after the caret does not
    // count.
    const QString query = text.mid(1, selection.base - 1);
    if (_open && _query == query && _highlightedRow == 0)
        return false;
    _open = true;
    _query = query;
    _highlightedRow = 0;
    return true;
}

bool MessageInputSlashController::open()
{
    if (_open && _query.isEmpty() && _highlightedRow == 0)
        return false;
    _open = true;
    _query.clear();
    _highlightedRow = 0;
    return true;
}

bool MessageInputSlashController::close()
{
    if (!_open && _query.isEmpty() && _highlightedRow == 0)
        return false;
    _open = false;
    _query.clear();
    _highlightedRow = 0;
    return true;
}

QList<SlashCommand> MessageInputSlashController::filteredCommands(const QList<SlashCommand> &commands) const
{
    if (_query.isEmpty())
        return commands;
    const QString query = _query.toLower();
    // Triggers are compared with their slash: the query "He" becomes "/he" and matches the trigger
    // "/Help".
    const QString prefix = kSlashTriggerChar + query;
    QList<SlashCommand> matching;
    for (const SlashCommand &command : commands) {
        if (command.trigger().toLower().startsWith(prefix) || command.description().toLower().contains(query))
            matching.append(command);
    }
    return matching;
}

int MessageInputSlashController::selectedIndexFor(int count) const
{
    // std::clamp needs an upper bound that is not below the lower one, so an empty list is
    // answered first.
    if (count < 1)
        return 0;
    return std::clamp(_highlightedRow, 0, count - 1);
}

bool MessageInputSlashController::moveSelection(int count, int step)
{
    if (count < 1)
        return false;
    // A row left over from a longer list wraps from where it is shown.
    const int from = selectedIndexFor(count);
    // The remainder of a negative number is negative in C++, hence the second one: with three
    // rows, a step of -1 from row 0 gives (-1 + 3) % 3 = 2.
    _highlightedRow = ((from + step) % count + count) % count;
    return true;
}

bool MessageInputSlashController::highlight(int row)
{
    if (_highlightedRow == row)
        return false;
    _highlightedRow = row;
    return true;
}

void MessageInputSlashController::selectCommand(RichTextEditingController &controller, const SlashCommand &command)
{
    const QString text = command.trigger() + QLatin1Char(' ');
    // The trailing space also keeps the list closed if the new text is put through the trigger
    // rule, which rejects any space.
    controller.setValue(EditorValue { text, EditorSelection::collapsed(static_cast<int>(text.size())), 0 });
    close();
}
