#include "domain/stores/conversation_lists.h"

namespace {

// A whole list replaced: ids that stayed in place changed, the others came or went.
template <typename T> void listsRecordReplacement(RowChanges &rows, const QList<T> &before, const QList<T> &after)
{
    QSet<QString> kept;
    for (qsizetype i = 0; i < after.size(); ++i) {
        const QString &id = after.at(i).id();
        if (i < before.size() && before.at(i).id() == id) {
            kept.insert(id);
            rows.changed(id);
        }
    }
    for (const T &record : before) {
        if (!kept.contains(record.id()))
            rows.removed(record.id());
    }
    for (const T &record : after) {
        if (!kept.contains(record.id()))
            rows.inserted(record.id());
    }
}

} // namespace

void ConversationLists::setConversations(const QList<Conversation> &conversations)
{
    listsRecordReplacement(_changes.rows(conversationList), _conversations.items(), conversations);
    _conversations.assign(conversations);
    _changes.touch(ChangeSet::Aspect::counters);
}

void ConversationLists::setVoiceChannels(const QList<Conversation> &channels)
{
    listsRecordReplacement(_changes.rows(voiceChannelList), _voiceChannels.items(), channels);
    _voiceChannels.assign(channels);
}

void ConversationLists::setDirectChats(const QList<DirectChat> &chats)
{
    listsRecordReplacement(_changes.rows(directChatList), _directChats.items(), chats);
    _directChats.assign(chats);
    _changes.touch(ChangeSet::Aspect::counters);
}

void ConversationLists::replaceConversation(int position, const Conversation &conversation, bool counters)
{
    _conversations.replaceAt(position, conversation);
    _changes.rows(conversationList).changed(conversation.id());
    if (counters)
        touchCounters();
}

void ConversationLists::replaceVoiceChannel(int position, const Conversation &channel)
{
    _voiceChannels.replaceAt(position, channel);
    _changes.rows(voiceChannelList).changed(channel.id());
}

void ConversationLists::replaceDirectChat(int position, const DirectChat &chat, bool counters)
{
    _directChats.replaceAt(position, chat);
    _changes.rows(directChatList).changed(chat.id());
    if (counters)
        touchCounters();
}

void ConversationLists::appendConversation(const Conversation &conversation)
{
    _conversations.append(conversation);
    _changes.rows(conversationList).inserted(conversation.id());
}

void ConversationLists::appendVoiceChannel(const Conversation &channel)
{
    _voiceChannels.append(channel);
    _changes.rows(voiceChannelList).inserted(channel.id());
}

qsizetype ConversationLists::removeEverywhere(const QString &id)
{
    qsizetype removed = 0;
    const auto drop = [&id, &removed, this](auto &list, List which) {
        for (qsizetype at = list.indexOf(id); at >= 0; at = list.indexOf(id)) {
            list.removeAt(at);
            ++removed;
            _changes.rows(which).removed(id);
        }
    };
    drop(_conversations, conversationList);
    drop(_voiceChannels, voiceChannelList);
    drop(_directChats, directChatList);
    return removed;
}

bool ConversationLists::removeDirectChat(const QString &id)
{
    bool removed = false;
    for (qsizetype at = _directChats.indexOf(id); at >= 0; at = _directChats.indexOf(id)) {
        _directChats.removeAt(at);
        removed = true;
    }
    if (removed)
        _changes.rows(directChatList).removed(id);
    return removed;
}

void ConversationLists::clear()
{
    for (List list : { conversationList, directChatList, voiceChannelList })
        _changes.rows(list).reset();
    _conversations.clear();
    _voiceChannels.clear();
    _directChats.clear();
    select(std::nullopt);
}

void ConversationLists::select(std::optional<Conversation> conversation)
{
    if (conversation || _selected)
        _changes.touch(ChangeSet::Aspect::selection);
    _selected = std::move(conversation);
}

void ConversationLists::keepSelectedInStep(const QString &id)
{
    if (!_selected || _selected->id() != id)
        return;
    if (const int at = conversationIndex(id); at >= 0)
        select(conversations().at(at));
    else if (const int direct = directChatIndex(id); direct >= 0)
        select(directChats().at(direct).toConversation());
}

ChangeSet ConversationLists::takeChanges()
{
    ChangeSet taken = std::move(_changes);
    _changes.clear();
    return taken;
}
