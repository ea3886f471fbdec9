#pragma once

#include "calls/call_changes.h"
#include "calls/call_dependencies.h"
#include "calls/call_session_state.h"
#include "calls/call_use_cases.h"

#include <QCoro/QCoroTask>
#include <QObject>

class Clock;
class User;

// What every part of a call session shares: the state, the dependencies, the
// requests, the clock, and the reads and notices they all use. The parts
// guard their coroutines with a QPointer to it.
class CallCore : public QObject
{
    Q_OBJECT
public:
    CallCore(Clock &clock, CallDependencies dependencies, QObject *parent = nullptr);

    CallSessionState &state() { return _state; }
    const CallSessionState &state() const { return _state; }
    const CallDependencies &deps() const { return _deps; }
    // Shared so that the transport callbacks handed to the media client keep them.
    const std::shared_ptr<CallUseCases> &useCases() const { return _useCases; }
    Clock &clock() const { return _clock; }

    bool isInVoiceChannelRoom() const;
    bool isConnectingToVoiceChannel() const;
    bool isKnownConversation(const QString &conversationId) const;
    std::optional<QString> currentUserId() const;
    std::optional<QString> currentUsername() const;
    std::optional<User> currentUser() const;
    // How to name a person the server names by username (a caller, who ended
    // the call, a moderator): first and last name, else the username, from
    // the roster, the room record, people met in calls and the companions of
    // direct chats; the username itself when none of them knows the person.
    QString displayNameOf(const QString &username) const;
    // Keeps the names of people who leave the roster, for notices that come after.
    void rememberNames(const QList<RtcParticipant> &people);
    // Drops the remote streams and the engine's call.
    [[nodiscard]] QCoro::Task<> resetMedia();

    // Switches the wake lock to the status, then tells the listeners.
    void notifyStateChanged(CallChanges what = CallChange::status);
    void notifyChanged(CallChanges what) { emit changed(what); }

signals:
    void changed(CallChanges what);

private:
    CallSessionState _state;
    CallDependencies _deps;
    std::shared_ptr<CallUseCases> _useCases;
    Clock &_clock;
};
