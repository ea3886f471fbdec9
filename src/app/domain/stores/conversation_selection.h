#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What the user has open: the selected conversation, the open thread, and
// whether the main message pane shows the selected conversation. Made once
// and shared by reference; each holder writes what it owns and reads the
// rest, so none has to reach another. Every change bumps the epoch and
// notifies, at once.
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

signals:
    void changed();
    void attentionSeen(const QString &conversationId);

private:
    void bump();

    QString _conversationId;
    std::optional<QString> _openThreadId;
    bool _paneActive = false;
    quint64 _epoch = 0;
};
