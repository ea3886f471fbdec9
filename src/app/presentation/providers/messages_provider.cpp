#include "presentation/providers/messages_provider.h"

// Placeholder bodies until the message store lands.
MessagesProvider::MessagesProvider(MessagesProviderDependencies, QObject *parent)
    : QObject(parent)
{
}

MessagesProvider::~MessagesProvider() = default;

void MessagesProvider::setSelectedConversation(
    std::optional<Conversation> conversation, std::optional<int>, int, int, QSet<QString>)
{
    _currentConversationId = conversation ? conversation->id() : QString();
}

void MessagesProvider::setCurrentConversation(const QString &conversationId)
{
    _currentConversationId = conversationId;
}

void MessagesProvider::activate()
{
    _isActive = true;
}

void MessagesProvider::deactivate()
{
    _isActive = false;
}

void MessagesProvider::clear()
{
    _currentConversationId.clear();
    _messages.clear();
    _isActive = false;
}

void MessagesProvider::dispose()
{
}

QCoro::Task<> MessagesProvider::loadMessages(QString conversationId, std::optional<int>)
{
    _currentConversationId = conversationId;
    co_return;
}

QCoro::Task<> MessagesProvider::loadMessagesAround(QString conversationId, int)
{
    _currentConversationId = conversationId;
    co_return;
}

QCoro::Task<> MessagesProvider::markAsRead(QString, int)
{
    co_return;
}

void MessagesProvider::updateUnreadThreadIds(const QSet<QString> &)
{
}
void MessagesProvider::handleIncomingReactionAttention(int)
{
}
void MessagesProvider::handleReactionAttentionRemoved()
{
}
