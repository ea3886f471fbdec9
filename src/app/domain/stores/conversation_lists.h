#pragma once

#include "core/events/change_set.h"
#include "domain/entities/conversation.h"
#include "domain/entities/direct_chat.h"
#include "domain/stores/keyed_list.h"

#include <QString>

#include <optional>

// The lists of the conversation store (chats and channels, direct chats,
// voice channels) with their indexes by id, and the selected conversation
// kept in step with its record. Every change is recorded by id per list,
// the selection and the counters apart, for the views (`takeChanges`).
// Nothing here notifies or waits.
class ConversationLists
{
public:
    // The lists' numbers in a change set.
    enum List { conversationList = 0, directChatList = 1, voiceChannelList = 2 };

    const QList<Conversation> &conversations() const { return _conversations.items(); }
    const QList<Conversation> &voiceChannels() const { return _voiceChannels.items(); }
    const QList<DirectChat> &directChats() const { return _directChats.items(); }

    // Positions by id, -1 when none.
    int conversationIndex(const QString &id) const { return static_cast<int>(_conversations.indexOf(id)); }
    int directChatIndex(const QString &id) const { return static_cast<int>(_directChats.indexOf(id)); }
    int voiceChannelIndex(const QString &id) const { return static_cast<int>(_voiceChannels.indexOf(id)); }

    // Whole lists, as a load brings them.
    void setConversations(const QList<Conversation> &conversations);
    void setVoiceChannels(const QList<Conversation> &channels);
    void setDirectChats(const QList<DirectChat> &chats);

    // One record in place; `counters` says the change is to its counters.
    void replaceConversation(int position, const Conversation &conversation, bool counters = false);
    void replaceVoiceChannel(int position, const Conversation &channel);
    void replaceDirectChat(int position, const DirectChat &chat, bool counters = false);
    void appendConversation(const Conversation &conversation);
    void appendVoiceChannel(const Conversation &channel);
    // Every entry with the id, from all three lists; how many went.
    qsizetype removeEverywhere(const QString &id);
    bool removeDirectChat(const QString &id);
    void clear();

    const std::optional<Conversation> &selected() const { return _selected; }
    // Empty when nothing is selected.
    QString selectedId() const { return _selected ? _selected->id() : QString(); }
    void select(std::optional<Conversation> conversation);
    // The selected copy follows its record after a change in place.
    void keepSelectedInStep(const QString &id);

    void touchCounters() { _changes.touch(ChangeSet::Aspect::counters); }
    // What changed since the last call.
    ChangeSet takeChanges();

private:
    KeyedList<Conversation> _conversations;
    KeyedList<Conversation> _voiceChannels;
    KeyedList<DirectChat> _directChats;
    std::optional<Conversation> _selected;
    ChangeSet _changes;
};
