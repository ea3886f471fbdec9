/*
 * Keeps the hovered message and its conversation as one pair and emits changed only when the pair
 * really differs, so repeated enter or leave calls cause no extra updates.
 */
#include "presentation/providers/hovered_message_provider.h"

HoveredMessageProvider::HoveredMessageProvider(QObject *parent)
    : QObject(parent)
{
}

void HoveredMessageProvider::setHovered(const QString &messageId, const QString &conversationId)
{
    if (_messageId == messageId && _conversationId == conversationId)
        return;
    _messageId = messageId;
    _conversationId = conversationId;
    emit changed();
}

void HoveredMessageProvider::clear()
{
    if (!_messageId && !_conversationId)
        return;
    _messageId.reset();
    _conversationId.reset();
    emit changed();
}

#include "moc_hovered_message_provider.cpp"
