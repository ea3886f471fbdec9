#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/direct_chat.h"

#include <QList>
#include <QString>

#include <optional>

// The bookkeeping of direct chats and of their "pending:" placeholders for
// chats not yet created on the server. No state: the store owns the list.
class DirectChatController
{
public:
    // The loaded chats in their order, then the held placeholders whose
    // person still has no chat.
    static QList<DirectChat> mergeLoadedDirectChats(const QList<DirectChat> &held, const QList<DirectChat> &loaded);

    // The person's chat in the space, else the person's first real chat
    // anywhere; -1 when there is none.
    static int findExistingIndex(const QList<DirectChat> &chats, const QString &userId, const QString &spaceId);

    // The chat to open for a member; appends a placeholder when the member
    // has no chat and no placeholder yet.
    static DirectChatOpenResult openFromMember(const std::optional<QString> &avatarUrl, QList<DirectChat> &chats,
        const QString &userId, const QString &displayName, const QString &spaceId, const QDateTime &now);

    static DirectChat pendingDirectChat(const std::optional<QString> &avatarUrl, const QString &userId,
        const QString &displayName, const QString &spaceId);
    static Conversation pendingConversation(
        const QString &userId, const QString &displayName, const QString &spaceId, const QDateTime &now);

    static std::optional<DirectChat> findRealByPeer(
        const QList<DirectChat> &chats, const QString &userId, const QString &spaceId);

    // Swaps the person's placeholder for the created chat and returns the
    // selection to keep: the created chat when its placeholder was selected.
    static std::optional<Conversation> applyCreatedConversation(const Conversation &created, QList<DirectChat> &chats,
        QString name, QString userId, const std::optional<Conversation> &currentSelection, const QString &spaceId);

    static bool isPlaceholder(const DirectChat &chat) { return chat.id().startsWith(DirectChat::kPendingPrefix); }
};
