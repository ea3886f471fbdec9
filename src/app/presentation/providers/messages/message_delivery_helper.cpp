/*
 * Hands status changes to the timeline and lets the store notify only when the timeline answers
 * true, so a call that changed nothing stays silent.
 */
#include "presentation/providers/messages/message_delivery_helper.h"

#include "core/time/clock.h"
#include "domain/stores/message_timeline.h"
#include "presentation/providers/messages_provider.h"

MessageDeliveryHelper::MessageDeliveryHelper(MessagesProvider &store, MessageTimeline &timeline)
    : _store(store)
    , _timeline(timeline)
{
}

void MessageDeliveryHelper::updateDeliveryStatus(const QString &messageId, const QString &recipientId,
    MessageStatus status, std::optional<QDateTime> deliveredAt, std::optional<QDateTime> readAt,
    std::optional<QDateTime> failedAt, std::optional<QString> errorMessage)
{
    // The optionals are moved out here, so they must not be read after this call.
    if (_timeline.applyDeliveryStatus(messageId, recipientId, status, std::move(deliveredAt), std::move(readAt),
            std::move(failedAt), std::move(errorMessage)))
        _store.notifyStateChanged();
}

void MessageDeliveryHelper::updateMyDeliveryStatus(const QString &messageId, MessageStatus status)
{
    // The time comes from the store's clock, which keeps this path on the same time source as the
    // store.
    if (_timeline.applyMyDeliveryStatus(messageId, status, _store.clock().now()))
        _store.notifyStateChanged();
}
