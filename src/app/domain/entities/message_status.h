#pragma once

#include <QString>

#include <optional>

// A message's own status, and one recipient's status of it.
enum class MessageStatus { pending, sent, delivered, read, failed };

namespace message_status {
// The lower-case wire name: "pending", "sent", ...
QString name(MessageStatus status);
// Case-insensitive; none or an unknown name gives pending.
MessageStatus fromString(const std::optional<QString> &text);
} // namespace message_status

// "MessageStatus.read"
QString toString(MessageStatus status);
