#include "presentation/providers/messages/message_delivery_helper.h"

#include "core/time/clock.h"
#include "presentation/providers/messages_provider.h"

MessageDeliveryHelper::MessageDeliveryHelper(MessagesProvider &store)
    : _store(store)
{
}

void MessageDeliveryHelper::updateDeliveryStatus(const QString &messageId, const QString &recipientId,
    MessageStatus status, std::optional<QDateTime> deliveredAt, std::optional<QDateTime> readAt,
    std::optional<QDateTime> failedAt, std::optional<QString> errorMessage)
{
    const std::optional<Message> message = _store.getMessageById(messageId);
    if (!message)
        return;
    MessageStatus overall = message->status();
    switch (status) {
    case MessageStatus::read:
        if (recipientId != message->authorId())
            overall = MessageStatus::read;
        break;
    case MessageStatus::sent:
    case MessageStatus::delivered:
        // Delivered is shown per recipient only.
        if (overall != MessageStatus::read)
            overall = MessageStatus::sent;
        break;
    case MessageStatus::failed:
        if (overall == MessageStatus::pending)
            overall = MessageStatus::failed;
        break;
    case MessageStatus::pending:
        break;
    }
    Message::Changes changes;
    changes.status = overall;
    if (message->deliveryStatuses()) {
        QList<DeliveryStatus> statuses = *message->deliveryStatuses();
        for (DeliveryStatus &entry : statuses) {
            if (entry.recipientId() != recipientId)
                continue;
            DeliveryStatus::Changes entryChanges;
            entryChanges.deliveredAt = deliveredAt;
            entryChanges.readAt = readAt;
            entryChanges.failedAt = failedAt;
            entryChanges.errorMessage = errorMessage;
            entry = entry.copyWith(status, entryChanges);
        }
        changes.deliveryStatuses = statuses;
    }
    _store.replaceMessage(message->copyWith(changes));
    _store.notifyStateChanged();
}

void MessageDeliveryHelper::updateMyDeliveryStatus(const QString &messageId, MessageStatus status)
{
    const std::optional<Message> message = _store.getMessageById(messageId);
    if (!message)
        return;
    Message::Changes changes;
    changes.status = status;
    const std::optional<QString> &me = _store.currentUserId();
    if (me && message->deliveryStatuses() && !message->deliveryStatuses()->isEmpty()) {
        const QDateTime now = Clock::instance().now();
        QList<DeliveryStatus> statuses = *message->deliveryStatuses();
        for (DeliveryStatus &entry : statuses) {
            if (entry.recipientId() != *me)
                continue;
            DeliveryStatus::Changes entryChanges;
            if (status == MessageStatus::sent || status == MessageStatus::delivered || status == MessageStatus::read)
                entryChanges.deliveredAt = now;
            if (status == MessageStatus::read)
                entryChanges.readAt = now;
            entry = entry.copyWith(status, entryChanges);
        }
        changes.deliveryStatuses = statuses;
    }
    _store.replaceMessage(message->copyWith(changes));
    _store.notifyStateChanged();
}
