#pragma once

#include "domain/entities/conversation.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// What the user has open: the selected conversation, the open thread, and
// whether the main message pane shows the selected conversation. Made once
// and shared by reference; each holder writes what it owns and reads the
// rest, so none has to reach another. Every change bumps the epoch and
// notifies, at once. The reports pass between the holders as they come and
// change nothing here.
class ConversationSelection : public QObject
{
    Q_OBJECT
public:
    explicit ConversationSelection(QObject *parent = nullptr);

    // Empty when nothing is selected.
    const QString &conversationId() const { return _conversationId; }
    const std::optional<QString> &openThreadId() const { return _openThreadId; }
    bool isPaneActive() const { return _paneActive; }
    quint64 epoch() const { return _epoch; }

    // The selected conversation, while the main pane shows it.
    bool isSelectedAndActive(const QString &conversationId) const;

    void setConversationId(const QString &conversationId);
    void setOpenThreadId(const std::optional<QString> &threadId);
    void setPaneActive(bool active);

    // The main pane tells the owner of the counters that the user saw the
    // replies and reactions of the conversation it shows.
    void reportAttentionSeen(const QString &conversationId);

    // What the main pane is to show (none empties it) and where its reading starts.
    struct PaneOpening
    {
        std::optional<Conversation> conversation {};
        std::optional<int> aroundMsgIndex {};
        int attentionCount = 0;
        int attentionCursorMsgIndex = 0;
        QSet<QString> unreadThreadIds {};
    };
    // The conversation store tells the main pane what to show.
    void openInPane(const PaneOpening &opening);
    // The conversation store tells the main pane that a reaction to one of
    // the user's messages there came (`applied`) or went.
    void reportPaneReaction(bool applied, int msgIndex);
    // The conversation store tells the main pane which threads of the
    // selected conversation have unread replies.
    void reportPaneUnreadThreads(const QSet<QString> &threadIds);

signals:
    void changed();
    void attentionSeen(const QString &conversationId);
    void paneOpening(const ConversationSelection::PaneOpening &opening);
    void paneReaction(bool applied, int msgIndex);
    void paneUnreadThreads(const QSet<QString> &threadIds);

private:
    void bump();

    QString _conversationId;
    std::optional<QString> _openThreadId;
    bool _paneActive = false;
    quint64 _epoch = 0;
};
