#pragma once

#include "core/events/change_set.h"
#include "domain/entities/conversation.h"
#include "domain/entities/direct_chat.h"
#include "domain/events/message_server_events.h"
#include "domain/events/voice_events.h"
#include "domain/stores/keyed_list.h"

#include <QDateTime>
#include <QString>

#include <optional>

class UserProfileChange;

// The lists of the conversation store (chats and channels, direct chats,
// voice channels) with their indexes by id, and the selected conversation
// kept in step with its record, and what the store decides about them:
// which records a server frame changes, and how. Every change is recorded by
// id per list, the selection and the counters apart, for the views
// (`takeChanges`). Nothing here notifies, waits or talks to the server; the
// conversation store does that. A frame key of the wrong kind that a
// decision reads throws before anything changes.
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

    // The first chat or channel, else the first direct chat, as a conversation.
    std::optional<Conversation> firstAvailable() const;

    // ---- server records -----------------------------------------------------

    // A direct chat takes a new message as its newest one (kept as it was
    // when the frame's message did not read); `unreadCount` replaces its
    // count. False when no direct chat has the id.
    bool applyDirectChatMessage(
        const QString &id, const std::optional<Message> &message, std::optional<int> unreadCount = std::nullopt);
    // A new message of a conversation no list counted: whether the space's
    // lists are out of date. They are when the message is in the current
    // space (or names none), unless it is a thread's (`knownThread`); while a
    // placeholder direct chat is selected, only a message by the user or the
    // placeholder's peer says so.
    bool needsReloadFor(const server::MessageNew &frame, const std::optional<QString> &currentUserId,
        const std::optional<QString> &currentSpaceId, bool knownThread) const;

    // What a created conversation of the current space did to the lists.
    struct CreatedOutcome
    {
        enum class Kind { ignored, directChat, voiceChannel, conversation };
        Kind kind = Kind::ignored;
        QString spaceId;
        // The direct chat's id, when the frame had one.
        std::optional<QString> conversationId;
    };
    // A chat or channel, or a voice channel, goes at the end of its list
    // unless held; a direct chat is left for a reload, a thread ignored.
    CreatedOutcome applyCreated(const server::ConversationCreated &frame, const std::optional<QString> &currentSpaceId);

    struct RenameOutcome
    {
        enum class Kind { none, conversation, voiceChannel, directChat };
        Kind kind = Kind::none;
        // The renamed chat, channel or voice channel.
        std::optional<Conversation> renamed;
    };
    // A new name on the first list holding the id; on a direct chat it is
    // the companion's nickname, the rest of the companion kept.
    RenameOutcome applyRename(const server::ConversationUpdated &frame);
    // The id leaves every list; a selected one gives way to the first
    // available. True when the selection moved.
    bool applyDeleted(const QString &id);
    // A person's new names and avatar on the direct chats with them and the
    // voice channels they show in. True when any record changed.
    bool applyProfileChange(const UserProfileChange &change);

    // Voice channels. `serverNow` is the server's time now: a state stamped
    // later than it stands. True when the channel changed.
    bool applyVoiceRuntime(
        const QString &id, bool active, const std::optional<QString> &roomId, const QDateTime &serverNow);
    bool applyVoicePresence(const VoicePresenceUpdatedEvent::Fields &presence, const QDateTime &serverNow);
    // What a voice snapshot did: running rooms written over the space's
    // channels (`missed` not held, `stale` older than held), and held
    // running channels the snapshot no longer has, flipped to ended.
    struct VoiceSyncOutcome
    {
        enum class Room { upserted, missed, stale };
        // One per running room of the snapshot, in its order.
        QList<Room> rooms;
        int upserted = 0;
        int missed = 0;
        int stale = 0;
        int flipped = 0;
        bool changed() const { return upserted > 0 || flipped > 0; }
    };
    VoiceSyncOutcome applyVoiceSync(const QString &spaceId, const VoiceSyncSnapshot &snapshot);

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
