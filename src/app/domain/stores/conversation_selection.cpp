#include "domain/stores/conversation_selection.h"

ConversationSelection::ConversationSelection(QObject *parent)
    : QObject(parent)
{
}

bool ConversationSelection::isSelectedAndActive(const QString &conversationId) const
{
    return !conversationId.isEmpty() && conversationId == _conversationId && _paneActive;
}

void ConversationSelection::setConversationId(const QString &conversationId)
{
    if (conversationId == _conversationId)
        return;
    _conversationId = conversationId;
    bump();
}

void ConversationSelection::setOpenThreadId(const std::optional<QString> &threadId)
{
    if (threadId == _openThreadId)
        return;
    _openThreadId = threadId;
    bump();
}

void ConversationSelection::setPaneActive(bool active)
{
    if (active == _paneActive)
        return;
    _paneActive = active;
    bump();
}

void ConversationSelection::reportAttentionSeen(const QString &conversationId)
{
    emit attentionSeen(conversationId);
}

void ConversationSelection::openInPane(const PaneOpening &opening)
{
    emit paneOpening(opening);
}

void ConversationSelection::reportPaneReaction(bool applied, int msgIndex)
{
    emit paneReaction(applied, msgIndex);
}

void ConversationSelection::reportPaneUnreadThreads(const QSet<QString> &threadIds)
{
    emit paneUnreadThreads(threadIds);
}

void ConversationSelection::bump()
{
    ++_epoch;
    emit changed();
}

#include "moc_conversation_selection.cpp"
