#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/conversation.h"
#include "domain/entities/direct_chat.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

class ConversationCounterCoordinator;

// The conversation store of the current space. For now it holds the space and
// the selected direct chat, so that a members list can open a chat with a
// member; the lists of conversations come with their area.
class ConversationsProvider : public QObject
{
    Q_OBJECT
public:
    explicit ConversationsProvider(QObject *parent = nullptr);
    ~ConversationsProvider() override;

    const QString &spaceId() const { return _spaceId; }
    const std::optional<DirectChat> &selectedDirectChat() const { return _selectedDirectChat; }
    // The selected conversation's id; empty when nothing is selected.
    QString selectedConversationId() const;

    // Makes `spaceId` the store's space and selects the direct chat with the
    // member: a local one until the chat exists on the server. Never fails.
    [[nodiscard]] QCoro::Task<> openDirectChatFromMember(
        QString avatarUrl, QString userId, QString displayName, QString spaceId);

    // Forgets the space and the selection.
    void clear();

    // NOTE: the operations the message store calls are fixed here; the rest
    // of the class is completed with the conversation store.
    // Finds or creates the direct chat with `userId` and replaces its
    // placeholder; none on failure (`createError` then says why).
    [[nodiscard]] QCoro::Task<std::optional<Conversation>> createDirectConversation(
        QString name, QString userId, QString spaceId);
    void selectConversation(const QString &conversationId, bool shouldLoadMessages = true);
    void markCompanionDeleted(const QString &conversationId);
    const std::optional<QString> &createError() const { return _createError; }
    ConversationCounterCoordinator *counterCoordinator() const { return _counterCoordinator; }
    void setCounterCoordinator(ConversationCounterCoordinator *coordinator) { _counterCoordinator = coordinator; }

signals:
    void changed();

private:
    QString _spaceId;
    std::optional<DirectChat> _selectedDirectChat;
    std::optional<QString> _createError;
    ConversationCounterCoordinator *_counterCoordinator = nullptr;
    ChangeBatcher _changes;
};
