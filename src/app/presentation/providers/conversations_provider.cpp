#include "presentation/providers/conversations_provider.h"

ConversationsProvider::ConversationsProvider(QObject *parent)
    : QObject(parent)
    , _changes(this, [this] { emit changed(); })
{
}

ConversationsProvider::~ConversationsProvider() = default;

QString ConversationsProvider::selectedConversationId() const
{
    return _selectedDirectChat ? _selectedDirectChat->id() : QString();
}

QCoro::Task<> ConversationsProvider::openDirectChatFromMember(
    QString avatarUrl, QString userId, QString displayName, QString spaceId)
{
    // No chats are loaded yet, so every chat opened here is a local one.
    _spaceId = spaceId;
    DirectChatCompanion::Fields companion;
    companion.id = userId;
    companion.serverDisplayName = displayName;
    if (!avatarUrl.isEmpty())
        companion.avatarUrl = avatarUrl;
    DirectChat::Fields chat;
    chat.id = DirectChat::kPendingPrefix + userId;
    chat.spaceId = spaceId;
    chat.companion = DirectChatCompanion(std::move(companion));
    _selectedDirectChat = DirectChat(std::move(chat));
    _changes.mark();
    co_return;
}

void ConversationsProvider::clear()
{
    _spaceId.clear();
    _selectedDirectChat.reset();
    _changes.mark();
}

QCoro::Task<std::optional<Conversation>> ConversationsProvider::createDirectConversation(QString, QString, QString)
{
    co_return std::nullopt;
}

void ConversationsProvider::selectConversation(const QString &, bool)
{
}

void ConversationsProvider::markCompanionDeleted(const QString &)
{
}
