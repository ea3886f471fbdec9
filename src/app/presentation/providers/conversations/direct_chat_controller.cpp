#include "presentation/providers/conversations/direct_chat_controller.h"

#include "core/time/clock.h"
#include "presentation/providers/conversations/conversations_selection_controller.h"

namespace {

DirectChatCompanion directChatPlainCompanion(
    const QString &userId, const QString &nickname, const std::optional<QString> &avatarUrl)
{
    DirectChatCompanion::Fields companion;
    companion.id = userId;
    companion.nickname = nickname;
    companion.avatarUrl = avatarUrl;
    companion.isDeleted = false;
    companion.memberType = QStringLiteral("user");
    return DirectChatCompanion(std::move(companion));
}

} // namespace

QList<DirectChat> DirectChatController::mergeLoadedDirectChats(
    const QList<DirectChat> &held, const QList<DirectChat> &loaded)
{
    QList<DirectChat> merged = loaded;
    QSet<QString> peersWithChat;
    for (const DirectChat &chat : loaded)
        peersWithChat.insert(chat.companion().id());
    for (const DirectChat &chat : held) {
        if (isPlaceholder(chat) && !peersWithChat.contains(chat.companion().id()))
            merged.append(chat);
    }
    return merged;
}

int DirectChatController::findExistingIndex(
    const QList<DirectChat> &chats, const QString &userId, const QString &spaceId)
{
    for (int i = 0; i < chats.size(); ++i) {
        if (chats.at(i).companion().id() == userId && chats.at(i).spaceId() == spaceId)
            return i;
    }
    for (int i = 0; i < chats.size(); ++i) {
        if (chats.at(i).companion().id() == userId && !isPlaceholder(chats.at(i)))
            return i;
    }
    return -1;
}

DirectChatOpenResult DirectChatController::openFromMember(const std::optional<QString> &avatarUrl,
    QList<DirectChat> &chats, const QString &userId, const QString &displayName, const QString &spaceId,
    const QDateTime &now)
{
    const int existing = findExistingIndex(chats, userId, spaceId);
    if (existing >= 0)
        return { chats.at(existing).toConversation(), chats.at(existing).id() };
    const QString pendingId = DirectChat::kPendingPrefix + userId;
    const bool held
        = std::any_of(chats.cbegin(), chats.cend(), [&](const DirectChat &chat) { return chat.id() == pendingId; });
    if (!held)
        chats.append(pendingDirectChat(avatarUrl, userId, displayName, spaceId));
    return { pendingConversation(userId, displayName, spaceId, now), std::nullopt };
}

DirectChat DirectChatController::pendingDirectChat(
    const std::optional<QString> &avatarUrl, const QString &userId, const QString &displayName, const QString &spaceId)
{
    DirectChat::Fields chat;
    chat.id = DirectChat::kPendingPrefix + userId;
    chat.spaceId = spaceId;
    chat.companion = directChatPlainCompanion(userId, displayName, avatarUrl);
    return DirectChat(std::move(chat));
}

Conversation DirectChatController::pendingConversation(
    const QString &userId, const QString &displayName, const QString &spaceId, const QDateTime &now)
{
    Conversation::Fields fields;
    fields.id = DirectChat::kPendingPrefix + userId;
    fields.spaceId = spaceId;
    fields.name = displayName;
    fields.type = ConversationType::chat;
    fields.isDirect = true;
    fields.createdAt = now;
    return Conversation(std::move(fields));
}

std::optional<DirectChat> DirectChatController::findRealByPeer(
    const QList<DirectChat> &chats, const QString &userId, const QString &spaceId)
{
    for (const DirectChat &chat : chats) {
        if (chat.companion().id() == userId && chat.spaceId() == spaceId && !isPlaceholder(chat))
            return chat;
    }
    return std::nullopt;
}

std::optional<Conversation> DirectChatController::applyCreatedConversation(const Conversation &created,
    QList<DirectChat> &chats, QString name, QString userId, const std::optional<Conversation> &currentSelection,
    const QString &spaceId)
{
    if (currentSelection && ConversationsSelectionController::isPendingConversation(*currentSelection)) {
        userId = ConversationsSelectionController::pendingPeerId(*currentSelection);
        name = currentSelection->name();
    }
    const QString pendingId = DirectChat::kPendingPrefix + userId;
    std::optional<QString> avatarUrl;
    for (const DirectChat &chat : std::as_const(chats)) {
        if (chat.id() == pendingId) {
            avatarUrl = chat.companion().avatarUrl();
            break;
        }
    }
    chats.removeIf([&](const DirectChat &chat) { return chat.id() == pendingId; });

    DirectChat::Fields fields;
    fields.id = created.id();
    fields.spaceId = spaceId;
    fields.companion = directChatPlainCompanion(userId, name, avatarUrl);
    const bool held
        = std::any_of(chats.cbegin(), chats.cend(), [&](const DirectChat &chat) { return chat.id() == created.id(); });
    if (!held)
        chats.append(DirectChat(std::move(fields)));

    if (currentSelection && currentSelection->id() == pendingId)
        return created;
    return currentSelection;
}
