#include "data/realtime/message_event_rows.h"

#include "data/realtime/server_event_router.h"
#include "domain/events/message_server_events.h"

namespace {

template <typename E> void addPayloadRow(ServerEventRouter &router, const char *type)
{
    router.add<E>(QLatin1String(type), [](const QJsonObject &payload) {
        E event;
        event.payload = payload;
        return event;
    });
}

std::optional<Message> messageOf(const QJsonObject &payload)
{
    const QJsonValue inner = payload.value(QStringLiteral("message"));
    try {
        return Message::fromJson(inner.isObject() ? inner.toObject() : payload);
    } catch (const std::exception &) {
        // The counters still read the frame; the message stores skip it.
        return std::nullopt;
    }
}

} // namespace

void addMessageEventRows(ServerEventRouter &router)
{
    using namespace server;
    router.add<MessageNew>(QStringLiteral("message.new"), [](const QJsonObject &payload) {
        MessageNew event;
        event.payload = payload;
        event.message = messageOf(payload);
        return event;
    });
    addPayloadRow<MessageDelivered>(router, "message.delivered");
    addPayloadRow<MessageRead>(router, "message.read");
    addPayloadRow<MessageFailed>(router, "message.failed");
    addPayloadRow<MessageEdited>(router, "message.edited");
    addPayloadRow<MessageDeleted>(router, "message.deleted");
    addPayloadRow<MessageMentionRead>(router, "message.mention_read");
    addPayloadRow<MessageUpdate>(router, "message.update");
    addPayloadRow<MessageAttachmentUpdated>(router, "message.attachment_updated");
    addPayloadRow<MessageReactionUpdated>(router, "message.reaction.updated");
    addPayloadRow<MessageReactionPresetsUpdated>(router, "message.reaction.presets.updated");
    addPayloadRow<ConversationRead>(router, "conversation.read");
    addPayloadRow<ConversationCreated>(router, "conversation.created");
    addPayloadRow<ConversationUpdated>(router, "conversation.updated");
    addPayloadRow<ConversationDeleted>(router, "conversation.deleted");
    addPayloadRow<ConversationUnreadCounts>(router, "conversation.unread_counts");
    addPayloadRow<ConversationUnreadCounts>(router, "conversation.unread_counts.updated");
    addPayloadRow<ThreadCreated>(router, "thread.created");
    addPayloadRow<ThreadPinned>(router, "thread.pinned");
    addPayloadRow<ThreadUnpinned>(router, "thread.unpinned");
    addPayloadRow<ThreadTitleUpdated>(router, "thread.title_updated");
}
