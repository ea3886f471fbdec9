#pragma once

#include "core/events/change_set.h"
#include "domain/entities/message.h"
#include "domain/stores/keyed_list.h"
#include "presentation/widgets/messages/list/message_row_rules.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>

class MessagesProvider;

// The rows of one conversation's message list over the message store, newest
// first: row i is the store's message i; while older messages remain one
// spinner row follows them, and a header row (the thread root) comes last.
// The model keeps its own copy of the rows and applies the store's change
// sets to it: the rows the store inserted, removed or changed, found by id,
// so a page of older messages arrives as rows inserted at the end and a new
// message as one row at the start, whatever the length of the list. Only a
// list the store replaced as a whole is compared row by row.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class RowKind { message, spinner, header };
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,
        GroupedRole,
        DaySeparatorRole,
        UnreadLineRole,
        OwnRole,
        MentionRole,
        AttentionRole,
    };

    // Everything a row shows beyond its message.
    struct RowInfo
    {
        RowKind kind = RowKind::message;
        const Message *message = nullptr;
        std::optional<Message> replyTarget;
        bool grouped = false;
        bool daySeparator = false;
        bool unreadLine = false;
        bool own = false;
        bool mention = false;
        bool attention = false;
        // False in a thread's root preview: no thread row under the message.
        bool showThreadIndicator = true;
        message_rows::RowActions actions;
        message_rows::BotContent bot;
    };

    explicit MessageListModel(MessagesProvider *store, bool canStartThread, bool hasHeader, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Out of line: the store's type is only declared here.
    MessagesProvider *store() const;
    const QList<Message> &messages() const { return _messages.items(); }
    int messageCount() const { return static_cast<int>(_messages.size()); }
    bool hasSpinner() const { return _hasSpinner; }
    bool hasHeader() const { return _hasHeader; }
    const message_rows::RowContext &context() const { return _context; }
    RowKind kindAt(int row) const;
    RowInfo rowInfo(int row) const;
    // What the message's bot metadata brings, decoded once per id and text.
    const message_rows::BotContent &botContent(const Message &message) const;
    int botDecodes() const { return _botDecodes; }
    // The row of a message id, or -1.
    int rowOf(const QString &messageId) const;

    // Re-reads the store now, comparing the whole list (also done when the
    // store replaced its list as a whole).
    void sync();
    // Applies what the store says changed.
    void apply(const ChangeSet &changes);

    // What the last change set or sync did to the rows, for measuring.
    struct Work
    {
        int inserted = 0;
        int removed = 0;
        int changed = 0; // rows announced as changed, neighbours included
        int compared = 0; // rows compared with the store's list (a whole-list diff)
    };
    const Work &lastWork() const { return _lastWork; }

signals:
    // After every sync that changed anything, and after a reset.
    void synced();

private:
    message_rows::RowContext readContext() const;
    void resetFromStore();
    // Announces changed rows in contiguous runs.
    void emitChanged(QList<int> rows);

    // A thread's store ends when its thread closes, possibly before the list.
    QPointer<MessagesProvider> _store;
    bool _canStartThread = true;
    bool _hasHeader = false;
    bool _hasSpinner = false;
    QString _conversationId;
    KeyedList<Message> _messages;
    message_rows::RowContext _context;
    Work _lastWork;
    struct CachedBot
    {
        QString text;
        QString messageText;
        message_rows::BotContent bot;
        bool decoded = false;
    };
    mutable QHash<QString, CachedBot> _botContent;
    mutable int _botDecodes = 0;
};
