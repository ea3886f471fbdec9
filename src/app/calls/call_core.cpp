/*
 * Holds the session state that the call parts read and write, and answers the questions they
 * share: which conversation is a voice channel, who the user is, and how to name a person. It
 * builds the request objects from the injected repository and keeps them shared. Notices to the UI
 * leave through the changed signal, either directly or through notifyStateChanged, which also
 * matches the wake lock to the call status.
 */
#include "calls/call_core.h"

#include "core/async/task_launcher.h"
#include "core/services/call_sound_service.h"
#include "domain/entities/user.h"
#include "domain/services/session_service.h"
#include "media/rtc_media_client.h"

namespace {

// A roster entry whose record carries a first or last name.
bool hasPersonName(const RtcParticipant &p)
{
    // Relies on the display name being equal to the username when the record has no names: "user7"
    // shown as "user7" gives false, "user7" shown as another text gives true.
    return p.displayName() != p.username();
}

} // namespace

// The requests are built from _deps, so _deps has to stay declared before _useCases in the class.
CallCore::CallCore(Clock &clock, CallDependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
    , _useCases(std::make_shared<CallUseCases>(_deps.repository))
    , _clock(clock)
{
}

bool CallCore::isInVoiceChannelRoom() const
{
    return _state.call.status() == RtcCallStatus::active && _state.call.conversationId()
        && _state.voiceChannelIds.contains(*_state.call.conversationId());
}

// The same test as for an active room, but for the time before the status becomes active.
bool CallCore::isConnectingToVoiceChannel() const
{
    return _state.call.status() == RtcCallStatus::connecting && _state.call.conversationId()
        && _state.voiceChannelIds.contains(*_state.call.conversationId());
}

// Voice channels count as known too. startCall uses this to decide whether a conversation named by
// the server is a new direct chat.
bool CallCore::isKnownConversation(const QString &conversationId) const
{
    return _state.voiceChannelIds.contains(conversationId) || _state.knownConversationIds.contains(conversationId);
}

std::optional<QString> CallCore::currentUserId() const
{
    if (!_deps.session.user())
        return std::nullopt;
    return _deps.session.user()->userId();
}

std::optional<QString> CallCore::currentUsername() const
{
    if (!_deps.session.user())
        return std::nullopt;
    return _deps.session.user()->username();
}

std::optional<User> CallCore::currentUser() const
{
    return _deps.session.user();
}

QString CallCore::displayNameOf(const QString &username) const
{
    // A roster entry without names says no more than the username: another
    // source may still know the person's name.
    for (const RtcParticipant &p : _state.participants) {
        // An entry without names is passed over instead of ending the search, so the room record
        // and the remembered names still get their turn.
        if (p.username() == username && hasPersonName(p))
            return p.displayName();
    }
    if (_state.room) {
        for (const RtcParticipant &p : _state.room->participants()) {
            if (p.username() == username && hasPersonName(p))
                return p.displayName();
        }
    }
    // The second argument is the fallback, so an unknown person is shown by username.
    return _state.knownNames.value(username, username);
}

void CallCore::rememberNames(const QList<RtcParticipant> &people)
{
    for (const RtcParticipant &p : people) {
        // A later name replaces the earlier one, while an entry without names leaves a remembered
        // name in place.
        if (!p.username().isEmpty() && hasPersonName(p))
            _state.knownNames.insert(p.username(), p.displayName());
    }
}

// The failure counts go with the streams, so the next media starts from zero. receiveRebuiltRoom
// is left alone, which keeps the limit of one rebuild per room across a rejoin.
QCoro::Task<> CallCore::resetMedia()
{
    _state.remoteStreams.clear();
    _state.consumeFailures.clear();
    co_await _deps.media.dispose();
}

void CallCore::notifyStateChanged(CallChanges what)
{
    const RtcCallStatus s = _state.call.status();
    // Idle and incoming calls do not hold the wake lock; a call that only rings is not yet in
    // progress.
    const bool awake = s == RtcCallStatus::outgoing || s == RtcCallStatus::connecting || s == RtcCallStatus::active;
    // Launched rather than awaited, so the signal below does not depend on the lock request having
    // finished.
    launchTask(this, awake ? _deps.wakeLock->enable() : _deps.wakeLock->disable(), "wake lock");
    emit changed(what);
}

#include "moc_call_core.cpp"
