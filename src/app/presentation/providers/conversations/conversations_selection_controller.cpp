#include "presentation/providers/conversations/conversations_selection_controller.h"

#include "core/time/clock.h"

std::optional<Conversation> ConversationsSelectionController::findRegularById(
    const QList<Conversation> &conversations, const QString &id)
{
    for (const Conversation &conversation : conversations) {
        if (conversation.id() == id)
            return conversation;
    }
    return std::nullopt;
}

std::optional<DirectChat> ConversationsSelectionController::findDirectById(
    const QList<DirectChat> &directChats, const QString &id)
{
    for (const DirectChat &chat : directChats) {
        if (chat.id() == id)
            return chat;
    }
    return std::nullopt;
}

std::optional<Conversation> ConversationsSelectionController::findById(
    const QString &id, const QList<Conversation> &conversations, const QList<DirectChat> &directChats)
{
    if (auto regular = findRegularById(conversations, id))
        return regular;
    if (auto direct = findDirectById(directChats, id))
        return direct->toConversation();
    return std::nullopt;
}

bool ConversationsSelectionController::isPendingConversation(const Conversation &conversation)
{
    return conversation.id().startsWith(DirectChat::kPendingPrefix);
}

QString ConversationsSelectionController::pendingPeerId(const Conversation &conversation)
{
    QString id = conversation.id();
    const qsizetype at = id.indexOf(DirectChat::kPendingPrefix);
    if (at >= 0)
        id.remove(at, DirectChat::kPendingPrefix.size());
    return id;
}

Conversation ConversationsSelectionController::adHocThreadConversation(
    const QString &id, const QString &spaceId, const QDateTime &now)
{
    Conversation::Fields fields;
    fields.id = id;
    fields.spaceId = spaceId;
    fields.name = QStringLiteral("Thread");
    fields.type = ConversationType::thread;
    fields.createdAt = now;
    return Conversation(std::move(fields));
}

ConversationSelectionResult ConversationsSelectionController::selectConversation(const CounterClearResult &cleared,
    const QString &id, const QList<Conversation> &conversations, const QList<DirectChat> &directChats,
    bool shouldLoadMessages, const QMap<QString, QSet<QString>> &unreadThreads)
{
    std::optional<Conversation> conversation = findRegularById(conversations, id);
    bool isDirect = false;
    if (!conversation) {
        if (auto direct = findDirectById(directChats, id)) {
            conversation = direct->toConversation();
            isDirect = true;
        }
    }
    if (!conversation)
        return ConversationSelectionResult::notFound();

    ConversationSelectionResult result;
    result.found = true;
    result.saveAsLast = true;
    result.conversation = conversation;
    if (cleared.attentionCleared && cleared.attentionCursorMsgIndex > 0)
        result.aroundMsgIndex = cleared.attentionCursorMsgIndex;
    result.shouldLoadMessages = isDirect
        ? shouldLoadMessages
        : shouldLoadMessages || cleared.attentionCount > 0 || cleared.attentionCursorMsgIndex > 0;
    result.attentionCount = cleared.attentionCount;
    result.attentionCursorMsgIndex = cleared.attentionCursorMsgIndex;
    result.unreadThreadIds = unreadThreads.value(id);
    return result;
}
