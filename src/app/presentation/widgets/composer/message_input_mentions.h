#pragma once

#include "domain/entities/mention_detail.h"
#include "domain/entities/mention_target.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class MessagesProvider;
class QKeyEvent;
class RichTextEditingController;

namespace message_input_mentions {
// The detail a picked target leaves in the message: "here" and "all" carry no
// target, a tag its id, anything else counts as a user.
MentionDetail detailFor(const MentionTarget &target);
// Where the query of `before` (the text up to the caret) starts, or none when
// the text there does not open one.
std::optional<int> queryStart(const QString &before);
} // namespace message_input_mentions

// The "@" autocomplete of the composer: finds the query being typed, asks the
// message store for candidates, inserts the picked one and keeps the mention
// details of the text being composed. The composer owns it and shows the
// picker while a query is active.
class MessageInputMentionsMixin : public QObject
{
    Q_OBJECT
public:
    enum class KeyResult { handled, ignored };

    // `currentSpaceId` answers the conversation store's current space (none
    // or empty: nothing is searched).
    MessageInputMentionsMixin(RichTextEditingController *controller, MessagesProvider *messages,
        std::function<std::optional<QString>()> currentSpaceId, QObject *parent = nullptr);

    // Every change the user makes to the text, with the controller already
    // holding it.
    void onTextChanged(const QString &text);
    void selectMention(const MentionTarget &target);
    // Ends the query; the highlighted row goes back to the first.
    void closeMentions();
    // A key-down offered before anything else of the composer's key handling.
    KeyResult handleMentionKeyEvent(const QKeyEvent &event);
    // The picker's choice: the mention goes in and the field gets its focus back.
    void selectMentionFromPicker(const MentionTarget &target);
    void highlightMention(int index);

    bool isQueryActive() const { return _mentionStart.has_value(); }
    std::optional<int> mentionStart() const { return _mentionStart; }
    std::optional<QString> mentionQuery() const { return _mentionQuery; }
    int highlightedIndex() const { return _highlightedIndex; }

    const QList<MentionDetail> &mentionDetails() const { return _mentionDetails; }
    // An edit or a restored draft brings its own list.
    void setMentionDetails(QList<MentionDetail> details);
    // The list that leaves with a sent message; a new empty one starts.
    QList<MentionDetail> takeMentionDetails();

signals:
    // The query, the highlight or the details changed: the overlay follows.
    void changed();
    // The input field should take the focus back (after a pick in the picker).
    void focusFieldRequested();

private:
    int suggestionCount() const;
    void endQuery();
    void closeQuery();
    void pruneDetails(const QString &text);

    QPointer<RichTextEditingController> _controller;
    QPointer<MessagesProvider> _messages;
    std::function<std::optional<QString>()> _currentSpaceId;
    std::optional<int> _mentionStart;
    std::optional<QString> _mentionQuery;
    QList<MentionDetail> _mentionDetails;
    int _highlightedIndex = 0;
};
