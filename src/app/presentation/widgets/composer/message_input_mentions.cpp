/*
 * Turns the text before the caret into an "@" query and a picked target into inserted text plus a
 * recorded mention detail. Each text change works out the query afresh and, when a current space
 * is known, starts a search whose results are read back from the messages provider. Keys move the
 * highlight over those results or pick one, and a pick replaces the stretch from the "@" to the
 * caret. Details gather in a list that later edits prune and that is handed over as a whole. The
 * private helpers do not emit, so each public step signals after its own state is settled.
 */
#include "presentation/widgets/composer/message_input_mentions.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <QKeyEvent>

#include <algorithm>

namespace {
const QString kMentionsHere = QStringLiteral("here");
} // namespace

namespace message_input_mentions {

MentionDetail detailFor(const MentionTarget &target)
{
    const QString display = target.mentionDisplayName();
    if (target.type() == QLatin1String("special")) {
        // Either the name or the id is enough to mean "here"; a special target with neither
        // becomes "all".
        const bool here = target.name() == kMentionsHere || target.id() == kMentionsHere;
        return MentionDetail(here ? kMentionsHere : QStringLiteral("all"), QString(), display);
    }
    if (target.type() == QLatin1String("tag"))
        return MentionDetail(QStringLiteral("tag"), target.id(), display);
    return MentionDetail(QStringLiteral("user"), target.id(), display);
}

// Looks only at the last "@". "hi @an" gives 3, "a@b" gives none because of the letter before the
// "@", and "@an x" gives none because a space follows it.
std::optional<int> queryStart(const QString &before)
{
    const int at = static_cast<int>(before.lastIndexOf(QLatin1Char('@')));
    if (at < 0)
        return std::nullopt;
    // Only a space or a line break may stand before it: an "@" inside a word
    // or an e-mail address is not a mention.
    if (at > 0 && before[at - 1] != QLatin1Char(' ') && before[at - 1] != QLatin1Char('\n'))
        return std::nullopt;
    // Only a space ends a query; a line feed typed into it does not.
    if (before.indexOf(QLatin1Char(' '), at + 1) >= 0)
        return std::nullopt;
    return at;
}

} // namespace message_input_mentions

MessageInputMentionsMixin::MessageInputMentionsMixin(RichTextEditingController *controller, MessagesProvider *messages,
    std::function<std::optional<QString>()> currentSpaceId, QObject *parent)
    : QObject(parent)
    , _controller(controller)
    , _messages(messages)
    , _currentSpaceId(std::move(currentSpaceId))
{
}

void MessageInputMentionsMixin::onTextChanged(const QString &text)
{
    _highlightedIndex = 0;
    // The caret comes from the controller and not from the argument, so the controller must hold
    // the new text before this runs.
    const EditorSelection selection = _controller ? _controller->selection() : EditorSelection {};
    if (!selection.isValid() || !selection.isCollapsed()) {
        // Details are kept: nothing was typed at a caret.
        closeQuery();
        emit changed();
        return;
    }
    const int caret = std::min(selection.base, static_cast<int>(text.size()));
    const QString before = text.left(caret);
    const std::optional<int> at = message_input_mentions::queryStart(before);
    if (!at) {
        closeQuery();
    } else {
        _mentionStart = *at;
        // With "hi @an" and the caret at 6 the start is 3 and the query "an". A bare "@" gives an
        // empty query, which is still searched.
        _mentionQuery = before.mid(*at + 1);
        const std::optional<QString> spaceId = _currentSpaceId ? _currentSpaceId() : std::nullopt;
        // Without a current space the query stays open, but no search starts.
        if (_messages && spaceId && !spaceId->isEmpty()) {
            launchTask(this, _messages->searchMentions(*_mentionQuery, *spaceId), "search mentions");
        }
    }
    // Runs whether or not a query is open, since an edit anywhere can remove an earlier mention.
    pruneDetails(text);
    emit changed();
}

void MessageInputMentionsMixin::pruneDetails(const QString &text)
{
    _mentionDetails.removeIf([&text](const MentionDetail &detail) { return !text.contains(detail.displayName()); });
}

void MessageInputMentionsMixin::selectMention(const MentionTarget &target)
{
    if (!_mentionStart)
        return;
    const int start = *_mentionStart;
    const QString name = target.mentionName();
    if (_controller && !name.isEmpty()) {
        const QString text = _controller->text();
        const int cursor = _controller->selection().base;
        // The start was found at the last text change and the caret may have moved since. A caret
        // before the "@" would make the replaced length negative, so nothing is inserted then,
        // though the query still closes.
        if (cursor >= start && cursor <= text.size()) {
            // Recorded first: a listener of the controller may prune against the new text.
            const MentionDetail detail = message_input_mentions::detailFor(target);
            if (!_mentionDetails.contains(detail))
                _mentionDetails.append(detail);
            const QString insert = QLatin1Char('@') + name + QLatin1Char(' ');
            QString next = text;
            next.replace(start, cursor - start, insert);
            // "hi @an" with start 3, caret 6 and the name "anna" becomes "hi @anna " with the
            // caret at 3 + 6 = 9. Text after the old caret is kept.
            _controller->setValue(EditorValue { next, EditorSelection::collapsed(start + insert.size()), 0 });
        }
    }
    closeQuery();
    emit changed();
}

void MessageInputMentionsMixin::closeMentions()
{
    closeQuery();
    emit changed();
}

// Leaves the signal to its callers, which emit once when their work is complete.
void MessageInputMentionsMixin::closeQuery()
{
    endQuery();
    // Also drops a reply still on its way.
    if (_messages)
        _messages->clearMentionSuggestions();
}

void MessageInputMentionsMixin::endQuery()
{
    _mentionStart.reset();
    _mentionQuery.reset();
    _highlightedIndex = 0;
}

int MessageInputMentionsMixin::suggestionCount() const
{
    return _messages ? static_cast<int>(_messages->mentionSuggestions().size()) : 0;
}

MessageInputMentionsMixin::KeyResult MessageInputMentionsMixin::handleMentionKeyEvent(const QKeyEvent &event)
{
    if (!_mentionStart || event.type() != QEvent::KeyPress)
        return KeyResult::ignored;
    const int n = suggestionCount();
    switch (event.key()) {
    case Qt::Key_Escape:
        closeMentions();
        return KeyResult::handled;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (n > 0) {
            const int step = event.key() == Qt::Key_Down ? 1 : -1;
            // Adding n keeps the left side of the remainder from going negative: with three rows,
            // Up from row 0 gives (0 - 1 + 3) % 3 = 2.
            highlightMention((_highlightedIndex + step + n) % n);
        }
        return KeyResult::handled;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Nothing to pick: the composer's own Enter rule applies.
        if (n == 0)
            return KeyResult::ignored;
        // The highlight is clamped because the list may have shrunk since it was set. The target
        // is copied because selecting it clears the provider's suggestions.
        const MentionTarget target = _messages->mentionSuggestions().at(std::clamp(_highlightedIndex, 0, n - 1));
        selectMentionFromPicker(target);
        return KeyResult::handled;
    }
    default:
        return KeyResult::ignored;
    }
}

void MessageInputMentionsMixin::selectMentionFromPicker(const MentionTarget &target)
{
    selectMention(target);
    _highlightedIndex = 0;
    emit focusFieldRequested();
}

void MessageInputMentionsMixin::highlightMention(int index)
{
    if (index == _highlightedIndex)
        return;
    _highlightedIndex = index;
    emit changed();
}

// Taking the list by value lets a caller pass mentionDetails() itself, which the clear() would
// otherwise empty before the loop. Duplicates are dropped and the first of each keeps its place.
void MessageInputMentionsMixin::setMentionDetails(QList<MentionDetail> details)
{
    _mentionDetails.clear();
    for (const MentionDetail &detail : details) {
        if (!_mentionDetails.contains(detail))
            _mentionDetails.append(detail);
    }
    emit changed();
}

QList<MentionDetail> MessageInputMentionsMixin::takeMentionDetails()
{
    QList<MentionDetail> taken = std::move(_mentionDetails);
    // A moved-from list has no promised content, so it is reset before listeners of changed() can
    // read it.
    _mentionDetails = {};
    emit changed();
    return taken;
}

#include "moc_message_input_mentions.cpp"
