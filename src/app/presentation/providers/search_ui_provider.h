#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/conversation.h"
#include "domain/entities/direct_chat.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

enum class GlobalSearchScope { messages, conversations, currentChat };

// The search overlay's state and the side panel's search ranking. Until the
// search area arrives the sidebar query stays empty, so the lists keep the
// store's order and no conversation has message hits.
class SearchUiProvider : public QObject
{
    Q_OBJECT
public:
    explicit SearchUiProvider(QObject *parent = nullptr);
    ~SearchUiProvider() override;

    bool isGlobalSearchOpen() const { return _open; }
    GlobalSearchScope globalScope() const { return _scope; }
    const std::optional<QString> &spaceId() const { return _spaceId; }
    const std::optional<QString> &conversationId() const { return _conversationId; }
    const QString &sidebarQuery() const { return _sidebarQuery; }
    const QSet<QString> &matchedIds() const { return _matchedIds; }

    void openGlobalSearch(const QString &spaceId, const std::optional<QString> &conversationId = std::nullopt);
    void setGlobalScope(GlobalSearchScope scope);
    void closeGlobalSearch();

    // The matched ones first, in ranked order, then the others as given;
    // unchanged while there is no query or nothing matched.
    QList<Conversation> rankConversations(const QList<Conversation> &conversations) const;
    QList<DirectChat> rankDirectChats(const QList<DirectChat> &chats) const;
    int messageHitCountForConversation(const QString &conversationId) const;

    void dispose() { }

signals:
    void changed();

private:
    bool _open = false;
    GlobalSearchScope _scope = GlobalSearchScope::messages;
    std::optional<QString> _spaceId;
    std::optional<QString> _conversationId;
    QString _sidebarQuery;
    QSet<QString> _matchedIds;
    QStringList _rankedIds;
    ChangeBatcher _changes;
};
