#pragma once

#include "domain/entities/message_status.h"

#include <QDateTime>
#include <QString>

#include <optional>

class MessageTimeline;
class MessagesProvider;

// Changes the overall and per-recipient delivery statuses of held messages
// (the timeline decides how) and notifies.
class MessageDeliveryHelper
{
public:
    MessageDeliveryHelper(MessagesProvider &store, MessageTimeline &timeline);

    void updateDeliveryStatus(const QString &messageId, const QString &recipientId, MessageStatus status,
        std::optional<QDateTime> deliveredAt = std::nullopt, std::optional<QDateTime> readAt = std::nullopt,
        std::optional<QDateTime> failedAt = std::nullopt, std::optional<QString> errorMessage = std::nullopt);
    void updateMyDeliveryStatus(const QString &messageId, MessageStatus status);

private:
    MessagesProvider &_store;
    MessageTimeline &_timeline;
};
