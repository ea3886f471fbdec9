#pragma once

#include "domain/entities/conversation.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// What the main message store asks of the conversation list, and no more: a
// placeholder direct chat made real on the first send and selected, and a
// companion who deleted the account marked so. The conversation store
// answers; it is built first and handed to the main message store.
class DirectChatDirectory
{
public:
    virtual ~DirectChatDirectory() = default;

    // Finds or creates the direct chat with `userId` in place of its
    // placeholder; none on failure (`createError` then says why).
    [[nodiscard]] virtual QCoro::Task<std::optional<Conversation>> createDirectConversation(
        QString name, QString userId, QString spaceId)
        = 0;
    virtual const std::optional<QString> &createError() const = 0;
    // Selects the chat just created; its messages are not loaded, the send
    // that created it goes there.
    virtual void selectCreatedDirectChat(const QString &conversationId) = 0;
    virtual void markCompanionDeleted(const QString &conversationId) = 0;
};
