// What the server's frames do to the conversation lists.
#include "domain/entities/user_profile_change.h"
#include "domain/stores/conversation_lists.h"

#include <algorithm>

namespace {

// A state stamped later than the server's time now stands.
bool listsRuntimeHeldFromFuture(const std::optional<VoiceRuntime> &runtime, const QDateTime &serverNow)
{
    if (!runtime || !runtime->localUpdatedAt())
        return false;
    return serverNow < runtime->localUpdatedAt()->toUTC();
}

} // namespace

std::optional<Conversation> ConversationLists::firstAvailable() const
{
    if (!conversations().isEmpty())
        return conversations().first();
    if (!directChats().isEmpty())
        return directChats().first().toConversation();
    return std::nullopt;
}

bool ConversationLists::applyDirectChatMessage(
    const QString &id, const std::optional<Message> &message, std::optional<int> unreadCount)
{
    const int at = directChatIndex(id);
    if (at < 0)
        return false;
    replaceDirectChat(at, directChats().at(at).copyWith({ .unreadCount = unreadCount, .lastMessage = message }),
        unreadCount.has_value());
    keepSelectedInStep(id);
    return true;
}

bool ConversationLists::needsReloadFor(const server::MessageNew &frame, const std::optional<QString> &currentUserId,
    const std::optional<QString> &currentSpaceId, bool knownThread) const
{
    if (_selected && _selected->id().startsWith(DirectChat::kPendingPrefix)) {
        const std::optional<QString> &authorId = frame.authorId.read();
        if (!authorId)
            return false;
        const QString peerId = _selected->id().mid(DirectChat::kPendingPrefix.size());
        return *authorId == currentUserId || *authorId == peerId;
    }
    if (knownThread || !currentSpaceId)
        return false;
    const std::optional<QString> &spaceId = frame.spaceId.read();
    return !spaceId || *spaceId == *currentSpaceId;
}

ConversationLists::CreatedOutcome ConversationLists::applyCreated(
    const server::ConversationCreated &frame, const std::optional<QString> &currentSpaceId)
{
    const std::optional<QString> &spaceId = frame.spaceId.read();
    if (!spaceId || *spaceId != currentSpaceId)
        return {};
    if (frame.isDirect.readOr(false))
        return { CreatedOutcome::Kind::directChat, *spaceId, frame.conversationId.read() };
    if (!frame.conversationId.read())
        return {};
    const Conversation created = *frame.conversation.read();
    switch (created.type()) {
    case ConversationType::voice:
        if (voiceChannelIndex(created.id()) >= 0)
            return {};
        appendVoiceChannel(created);
        return { CreatedOutcome::Kind::voiceChannel, *spaceId, std::nullopt };
    case ConversationType::thread:
        return {};
    default:
        if (conversationIndex(created.id()) >= 0)
            return {};
        appendConversation(created);
        return { CreatedOutcome::Kind::conversation, *spaceId, std::nullopt };
    }
}

ConversationLists::RenameOutcome ConversationLists::applyRename(const server::ConversationUpdated &frame)
{
    const std::optional<QString> &id = frame.conversationId.read();
    const std::optional<QString> &name = frame.name.read();
    if (!id || !name)
        return {};
    if (const int at = conversationIndex(*id); at >= 0) {
        const Conversation renamed = conversations().at(at).copyWith({ .name = *name });
        replaceConversation(at, renamed);
        if (selectedId() == *id)
            select(renamed);
        return { RenameOutcome::Kind::conversation, renamed };
    }
    if (const int at = voiceChannelIndex(*id); at >= 0) {
        const Conversation renamed = voiceChannels().at(at).copyWith({ .name = *name });
        replaceVoiceChannel(at, renamed);
        return { RenameOutcome::Kind::voiceChannel, renamed };
    }
    if (const int at = directChatIndex(*id); at >= 0) {
        const DirectChat &chat = directChats().at(at);
        DirectChatCompanion::Fields companion;
        companion.id = chat.companion().id();
        companion.avatarUrl = chat.companion().avatarUrl();
        companion.nickname = *name;
        // A rename says nothing about the account: a deleted one stays deleted.
        companion.isDeleted = chat.companion().isDeleted();
        companion.memberType = QStringLiteral("user");
        replaceDirectChat(at, chat.copyWith({ .companion = DirectChatCompanion(std::move(companion)) }));
        keepSelectedInStep(*id);
        return { RenameOutcome::Kind::directChat, std::nullopt };
    }
    return {};
}

bool ConversationLists::applyDeleted(const QString &id)
{
    removeEverywhere(id);
    if (selectedId() != id)
        return false;
    select(firstAvailable());
    return true;
}

bool ConversationLists::applyProfileChange(const UserProfileChange &change)
{
    bool changed = false;
    for (int at = 0; at < directChats().size(); ++at) {
        const DirectChat &chat = directChats().at(at);
        if (const std::optional<DirectChatCompanion> companion = change.applyTo(chat.companion())) {
            const QString id = chat.id();
            replaceDirectChat(at, chat.copyWith({ .companion = *companion }));
            keepSelectedInStep(id);
            changed = true;
        }
    }
    for (int at = 0; at < voiceChannels().size(); ++at) {
        const Conversation &channel = voiceChannels().at(at);
        if (!channel.voiceRuntime())
            continue;
        if (std::optional<VoiceRuntime> runtime = change.applyTo(*channel.voiceRuntime())) {
            replaceVoiceChannel(at, channel.copyWith({ .voiceRuntime = std::move(*runtime) }));
            changed = true;
        }
    }
    return changed;
}

bool ConversationLists::applyVoiceRuntime(
    const QString &id, bool active, const std::optional<QString> &roomId, const QDateTime &serverNow)
{
    const int at = voiceChannelIndex(id);
    if (at < 0)
        return false;
    const Conversation &channel = voiceChannels().at(at);
    if (listsRuntimeHeldFromFuture(channel.voiceRuntime(), serverNow))
        return false;
    const VoiceRuntime runtime = channel.voiceRuntime().value_or(VoiceRuntime());
    VoiceRuntime::Changes changes;
    changes.active = active;
    if (roomId)
        changes.roomId = *roomId;
    changes.localUpdatedAt = FieldUpdate<QDateTime>::clear();
    replaceVoiceChannel(at, channel.copyWith({ .voiceRuntime = runtime.copyWith(changes) }));
    return true;
}

bool ConversationLists::applyVoicePresence(
    const VoicePresenceUpdatedEvent::Fields &presence, const QDateTime &serverNow)
{
    const int at = voiceChannelIndex(presence.conversationId);
    if (at < 0)
        return false;
    const Conversation &channel = voiceChannels().at(at);
    if (listsRuntimeHeldFromFuture(channel.voiceRuntime(), serverNow))
        return false;
    VoiceRuntime::Fields fields;
    fields.active = presence.participantsCount > 0;
    fields.roomId = presence.roomId;
    fields.participantsCount = presence.participantsCount;
    fields.speakersCount = presence.speakersCount;
    fields.screenSharesCount = presence.screenSharesCount;
    fields.preview = presence.preview;
    fields.profile = presence.profile;
    replaceVoiceChannel(at, channel.copyWith({ .voiceRuntime = VoiceRuntime(std::move(fields)) }));
    return true;
}

ConversationLists::VoiceSyncOutcome ConversationLists::applyVoiceSync(
    const QString &spaceId, const VoiceSyncSnapshot &snapshot)
{
    using Room = VoiceSyncOutcome::Room;
    const QDateTime ts = snapshot.ts.toUTC();
    QList<Conversation> channels = voiceChannels();
    VoiceSyncOutcome outcome;
    for (const VoiceSyncActiveRoom &room : snapshot.activeRooms) {
        auto it = std::find_if(channels.begin(), channels.end(),
            [&](const Conversation &c) { return c.id() == room.conversationId && c.spaceId() == spaceId; });
        if (it == channels.end()) {
            ++outcome.missed;
            outcome.rooms.append(Room::missed);
            continue;
        }
        const std::optional<VoiceRuntime> &held = it->voiceRuntime();
        if (held && held->localUpdatedAt() && held->localUpdatedAt()->toUTC() > ts) {
            ++outcome.stale;
            outcome.rooms.append(Room::stale);
            continue;
        }
        *it = it->copyWith({ .voiceRuntime = room.runtime });
        ++outcome.upserted;
        outcome.rooms.append(Room::upserted);
    }
    for (Conversation &channel : channels) {
        if (channel.spaceId() != spaceId || snapshot.allActiveConversationIds.contains(channel.id()))
            continue;
        const std::optional<VoiceRuntime> &held = channel.voiceRuntime();
        if (!held || !held->active())
            continue;
        if (held->localUpdatedAt() && held->localUpdatedAt()->toUTC() > ts)
            continue;
        VoiceRuntime::Fields inactive;
        inactive.localUpdatedAt = ts;
        channel = channel.copyWith({ .voiceRuntime = VoiceRuntime(std::move(inactive)) });
        ++outcome.flipped;
    }
    if (outcome.changed())
        setVoiceChannels(channels);
    return outcome;
}
