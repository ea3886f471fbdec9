#pragma once

#include "domain/entities/message.h"

#include <QJsonObject>

#include <optional>

// The message, conversation and thread frames, as the server event stream
// decodes them. Both the conversation store and every message store read
// these frames, each its own keys with its own rules, so a frame keeps its
// payload; the message of "message.new" is read once here for all of them.
namespace server {

struct MessageFrame
{
    QJsonObject payload;
};

struct MessageNew : MessageFrame
{
    // The payload's "message" map, else the payload itself, as a record;
    // none when it does not read.
    std::optional<Message> message;
};

struct MessageDelivered : MessageFrame
{
};
struct MessageRead : MessageFrame
{
};
struct MessageFailed : MessageFrame
{
};
struct MessageEdited : MessageFrame
{
};
struct MessageDeleted : MessageFrame
{
};
struct MessageMentionRead : MessageFrame
{
};
struct MessageUpdate : MessageFrame
{
};
struct MessageAttachmentUpdated : MessageFrame
{
};
struct MessageReactionUpdated : MessageFrame
{
};
struct MessageReactionPresetsUpdated : MessageFrame
{
};

struct ConversationRead : MessageFrame
{
};
struct ConversationCreated : MessageFrame
{
};
struct ConversationUpdated : MessageFrame
{
};
struct ConversationDeleted : MessageFrame
{
};
// "conversation.unread_counts" and "conversation.unread_counts.updated".
struct ConversationUnreadCounts : MessageFrame
{
};

struct ThreadCreated : MessageFrame
{
};
struct ThreadPinned : MessageFrame
{
};
struct ThreadUnpinned : MessageFrame
{
};
struct ThreadTitleUpdated : MessageFrame
{
};

} // namespace server
