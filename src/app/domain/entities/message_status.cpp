/*
 * Converts message statuses to and from text, with name() as the single source of the spelling,
 * since fromString() searches kAll by calling it.
 */
#include "domain/entities/message_status.h"

#include <array>

namespace {
// A status left out of this list could still be written by name() but would be read back as
// pending.
constexpr std::array kAll { MessageStatus::pending, MessageStatus::sent, MessageStatus::delivered, MessageStatus::read,
    MessageStatus::failed };
}

namespace message_status {

QString name(MessageStatus status)
{
    switch (status) {
    case MessageStatus::pending:
        return QStringLiteral("pending");
    case MessageStatus::sent:
        return QStringLiteral("sent");
    case MessageStatus::delivered:
        return QStringLiteral("delivered");
    case MessageStatus::read:
        return QStringLiteral("read");
    case MessageStatus::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("pending");
}

MessageStatus fromString(const std::optional<QString> &text)
{
    if (!text)
        return MessageStatus::pending;
    // Lowering the input is enough because the names are lower case: "READ" becomes "read" and
    // matches.
    const QString lower = text->toLower();
    for (MessageStatus status : kAll) {
        if (name(status) == lower)
            return status;
    }
    return MessageStatus::pending;
}

} // namespace message_status

QString toString(MessageStatus status)
{
    return QStringLiteral("MessageStatus.") + message_status::name(status);
}
