/*
 * Connects the voice rooms to the rest of the server. startVoice fills a set of callbacks through
 * which VoiceRooms reads accounts, spaces and conversations and sends events, then creates it and
 * gives messaging a way to ask for the voice state of a conversation. After that, client requests
 * come in through voiceRequest and operator commands through voiceConsole. Both use _voice
 * directly, so startVoice has to run before either.
 */
#include "local_server/backend.h"

#include <QJsonArray>

namespace local_server {

void Backend::startVoice()
{
    // The callbacks capture this and look things up when called, so they see current state, but
    // the Backend must stay in place as long as _voice holds them.
    VoiceRooms::Hooks hooks;
    hooks.publish = [this](const QString &userId, const QString &type, const QJsonObject &payload) {
        publish(userId, type, payload);
    };
    hooks.flush = [this] { flushEvents(); };
    hooks.person = [this](const QString &userId) {
        const Account *account = _state.account(userId);
        if (!account)
            return QJsonObject();
        return QJsonObject { { QStringLiteral("user_id"), account->userId },
            { QStringLiteral("username"), account->username }, { QStringLiteral("first_name"), account->firstName },
            { QStringLiteral("last_name"), account->lastName }, { QStringLiteral("avatar_url"), account->avatarUrl } };
    };
    // Yields the space id and the type, in that order; both are empty for an unknown conversation.
    hooks.conversation = [this](const QString &conversationId) {
        const messaging_server::ConversationRecord *c = _messaging.conversation(conversationId);
        return c ? std::make_pair(c->spaceId, c->type) : std::make_pair(QString(), QString());
    };
    hooks.canSee = [this](const QString &conversationId, const QString &userId) {
        return _messaging.canSeeConversation(conversationId, userId);
    };
    hooks.spaceMembers = [this](const QString &spaceId) {
        QStringList ids;
        if (const Space *space = _state.space(spaceId)) {
            for (const Member &member : space->members)
                ids.append(member.userId);
        }
        return ids;
    };
    hooks.hasPermission = [this](const QString &spaceId, const QString &userId, const QString &code) {
        const Space *space = _state.space(spaceId);
        return space && effectivePermissions(*space, userId).contains(code);
    };
    // Returns the id of the direct chat between two users, or an empty string if messaging
    // refuses. If they share no space, the empty space id is passed on and messaging decides.
    hooks.directChat = [this](const QString &spaceId, const QString &userId, const QString &otherId) {
        QString space = spaceId;
        if (space.isEmpty()) {
            // Without a space: the first one the two share.
            for (const Space &candidate : _state.spaces) {
                if (candidate.member(userId) && candidate.member(otherId)) {
                    space = candidate.spaceId;
                    break;
                }
            }
        }
        const messaging_server::Model::Outcome made = _messaging.handle(userId, QStringLiteral("conversation.create"),
            { { QStringLiteral("space_id"), space }, { QStringLiteral("is_direct"), true },
                { QStringLiteral("member_ids"), QJsonArray { userId, otherId } } });
        _messaging.flushEvents();
        return made.ok ? made.payload.value(QStringLiteral("conversation_id")).toString() : QString();
    };
    // Picks the first member who is not userId: with members A and B, asking for A gives B. Group
    // chats and unknown conversations give an empty string.
    hooks.otherDirectMember = [this](const QString &conversationId, const QString &userId) {
        const messaging_server::ConversationRecord *c = _messaging.conversation(conversationId);
        if (!c || !c->isDirect)
            return QString();
        for (const QString &member : c->memberIds) {
            if (member != userId)
                return member;
        }
        return QString();
    };
    hooks.openCallThread = [this](const QString &conversationId, const QString &userId) {
        // A system line without author that the chat shows as the way into the thread.
        const QString anchor = _messaging.seedSystemMessage(conversationId, QStringLiteral("guest_call_thread"));
        // The thread hangs on the anchor line, so the line has to exist first, and it is announced
        // only after both do.
        const QString thread = _messaging.seedThread(anchor, QStringLiteral("Чат звонка"), userId);
        // Everyone in the chat sees the line at once, with its thread.
        _messaging.announceNew(anchor);
        _messaging.flushEvents();
        return std::make_pair(anchor, thread);
    };
    // The online check may be unset, in which case everyone counts as offline.
    hooks.isOnline = [this](const QString &userId) { return _isOnline && _isOnline(userId); };
    hooks.httpBase = [this] { return _fileBaseUrl; };
    _voice = std::make_unique<VoiceRooms>(_clock, std::move(hooks),
        _options.mediaBackend ? _options.mediaBackend(_clock) : makeSignallingOnlyMediaBackend());
    // Set after _voice is created, because the callback dereferences it.
    _messaging.setVoiceRuntimeSource(
        [this](const QString &conversationId) { return _voice->voiceRuntime(conversationId); });
}

// Looks up the session and account again for each request, so a caller whose session has ended
// since signing in is refused.
Backend::Outcome Backend::voiceRequest(const Caller &caller, const QString &type, const QJsonObject &payload)
{
    const Session *session = _state.session(caller.sessionId);
    if (!caller.isSignedIn() || !session || !session->isLive() || !_state.account(caller.userId))
        return refuse(QStringLiteral("authentication required"));
    const VoiceRooms::Outcome outcome = _voice->handle(caller.userId, type, payload);
    return Outcome { outcome.ok, outcome.payload };
}

// Runs one operator command and returns the lines to print. value(0) gives an empty string for an
// empty list, so no input leads to the usage text.
QStringList Backend::voiceConsole(const QStringList &words)
{
    QStringList lines;
    const QString command = words.value(0);
    if (command == QLatin1String("rooms")) {
        lines = _voice->describeRooms();
    } else if (command == QLatin1String("guest") && words.size() >= 3) {
        // The words from the third on are joined again, so a guest name may contain spaces.
        lines.append(_voice->queueGuest(words.at(1), words.mid(2).join(QLatin1Char(' '))));
    } else if (command == QLatin1String("tone") && words.size() >= 3) {
        // "tone R 440 video" gives 440 and true; without a fourth word value(3) is empty and the
        // flag is false. toInt turns a word that is no number into 0.
        lines.append(_voice->addTone(words.at(1), words.at(2).toInt(), words.value(3) == QLatin1String("video")));
    } else if (command == QLatin1String("sfu-restart")) {
        lines.append(_voice->restartMedia());
    } else if (command == QLatin1String("media-drop") && words.size() == 2) {
        bool ok = false;
        const int percent = words.at(1).toInt(&ok);
        // ok tells a real 0 from text that is not a number, since toInt returns 0 for both.
        lines.append(ok && percent >= 0 && percent <= 100 ? _voice->dropMedia(percent)
                                                          : QStringLiteral("usage: media-drop N (0..100)"));
    } else {
        lines.append(
            QStringLiteral("usage: rooms | guest ROOM NAME | tone ROOM HZ [video] | sfu-restart | media-drop N"));
    }
    flushEvents();
    return lines;
}

} // namespace local_server
