/*
 * Serves the requests of a local chat server against one in-memory ServerState. handle() sends a
 * request to voice, to the messaging model or to a handler from the route table, and returns the
 * Outcome to reply with. Events take two hops: the messaging model's are passed to publish(),
 * which queues them in _outbox, and flushEvents() numbers them per user and gives them to the
 * event sink. Callers of handle() therefore reply first and flush afterwards, while the console
 * entry points flush by themselves. Code that alters _state calls changed(), which gathers a burst
 * of changes into one later write by saveNow().
 */
#include "local_server/backend.h"
#include "local_server/outgoing_poster.h"

#include "local_server/credentials.h"
#include "local_server/payload_fields.h"
#include "local_server/state_file.h"

#include <QJsonArray>

namespace local_server {

// Members are built in the order the class declares them, so _state and _directory exist before
// _messaging is given them. Moving _messaging above either in the header would hand it objects not
// yet constructed.
Backend::Backend(ServerClock &clock, Options options, ConsoleSink console)
    : _clock(clock)
    , _options(std::move(options))
    , _console(std::move(console))
    , _messaging(_state.messaging, _directory, [this] { return now(); })
{
    _messaging.setChangeCallback([this] { changed(); });
    // Searches are costly on a real server; the local one refuses a flood the same way.
    _messaging.setSearchRateLimit(20, 10'000);
    // Runs while the model flushes, and only fills _outbox. "message.new" is queued first, so
    // whatever the two follow-up calls queue for the same user gets a later "user_seq".
    _messaging.setEventSink([this](const messaging_server::Model::Event &event) {
        publish(event.userId, event.type, event.payload);
        if (event.type == QLatin1String("message.new")) {
            pushForMessage(event.userId, event.payload);
            reportDelivery(event.userId, event.payload);
        }
    });
    startVoice();
    // Outgoing webhooks with a loopback target are posted to for real.
    _outgoingPoster = std::make_unique<OutgoingPoster>(
        [this](const QString &deliveryId, int status, qint64 ms, const QString &error, const QByteArray &body) {
            // An answer arrives outside any request, so no reply is coming after which someone
            // would flush. Both queues are emptied here, the model's first, because its flush is
            // what fills _outbox.
            _messaging.recordOutgoingAnswer(deliveryId, status, ms, error, body);
            _messaging.flushEvents();
            flushEvents();
        });
    // Set only after _outgoingPoster exists, since the lambda dereferences it. The poster is also
    // the last member declared and so the first destroyed, while the _messaging its callback uses
    // is still there.
    _messaging.setOutgoingPoster(
        [this](const messaging_server::Model::OutgoingPost &post) { _outgoingPoster->post(post); });
}

Backend::~Backend()
{
    // The clock is only referenced and can outlive this object, and the save callback captures
    // `this`, so a timer left running would call into freed memory. Cancelling also drops a
    // pending save: call saveNow() before destruction to keep the latest changes.
    if (_saveTimer)
        _clock.cancel(*_saveTimer);
    for (ServerClock::TimerId id : _activationTimers)
        _clock.cancel(id);
    for (ServerClock::TimerId id : _soundboardTimers)
        _clock.cancel(id);
}

void Backend::setState(ServerState state)
{
    // Assigns into the existing member instead of replacing it, so references to _state or its
    // messaging part taken in the constructor still lead to the live data.
    _state = std::move(state);
    // Has to follow the assignment: it signs the controls of the messages just loaded, with a key
    // that differs from the last run's.
    signBotActions();
}

// Maps a request type to its handler; the flag tells handle() to demand a live session first. The
// table is built on the first call and shared by all Backend objects, which works because it holds
// member function pointers and no object.
const QHash<QString, Backend::Route> &Backend::routes()
{
    static const QHash<QString, Route> table {
        { QStringLiteral("auth.register"), { &Backend::registerAccount, false } },
        { QStringLiteral("auth.login"), { &Backend::login, false } },
        { QStringLiteral("account.restore"), { &Backend::restoreAccount, false } },
        { QStringLiteral("auth.refresh_token"), { &Backend::refreshToken, false } },
        { QStringLiteral("auth.forgot_password"), { &Backend::forgotPassword, false } },
        { QStringLiteral("auth.reset_password"), { &Backend::resetPassword, false } },
        { QStringLiteral("auth.logout"), { &Backend::logout, true } },
        { QStringLiteral("auth.verify_email"), { &Backend::verifyEmail, true } },
        { QStringLiteral("auth.resend_verification"), { &Backend::resendVerification, true } },
        { QStringLiteral("auth.update_email"), { &Backend::updateEmail, true } },
        { QStringLiteral("auth.sessions.list"), { &Backend::listSessions, true } },
        { QStringLiteral("auth.sessions.revoke"), { &Backend::revokeSession, true } },
        { QStringLiteral("auth.sessions.revoke_all_except_current"), { &Backend::revokeOtherSessions, true } },
        { QStringLiteral("account.delete"), { &Backend::deleteAccount, true } },
        { QStringLiteral("space.list"), { &Backend::listSpaces, true } },
        { QStringLiteral("space.create"), { &Backend::createSpace, true } },
        { QStringLiteral("space.update"), { &Backend::updateSpace, true } },
        { QStringLiteral("space.members"), { &Backend::listMembers, true } },
        { QStringLiteral("space.invite"), { &Backend::invite, true } },
        { QStringLiteral("space.activity_summary"), { &Backend::activitySummary, true } },
        { QStringLiteral("space.pending_invitations"), { &Backend::pendingInvitations, true } },
        { QStringLiteral("user.me"), { &Backend::currentUser, true } },
        { QStringLiteral("file.get_upload_url"), { &Backend::getUploadUrl, true } },
        { QStringLiteral("file.confirm_upload"), { &Backend::confirmUpload, true } },
        { QStringLiteral("file.get_download_url"), { &Backend::getDownloadUrl, true } },
        { QStringLiteral("user.get"), { &Backend::publicProfile, true } },
        { QStringLiteral("notify.settings.get"), { &Backend::getNotifySettings, true } },
        { QStringLiteral("notify.settings.update"), { &Backend::updateNotifySettings, true } },
        { QStringLiteral("notify.mute.list"), { &Backend::listMutes, true } },
        { QStringLiteral("notify.push.endpoint.upsert"), { &Backend::upsertPushEndpoint, true } },
        { QStringLiteral("presence.update_last_seen"), { &Backend::updateLastSeen, true } },
        { QStringLiteral("user.update_profile"), { &Backend::updateProfile, true } },
        { QStringLiteral("notify.mute.set"), { &Backend::setMute, true } },
        { QStringLiteral("notify.mute.clear"), { &Backend::clearMute, true } },
        { QStringLiteral("notify.push.endpoint.deactivate"), { &Backend::deactivatePushEndpoint, true } },
        { QStringLiteral("presence.get_multiple"), { &Backend::presences, true } },
        { QStringLiteral("user.focus.set"), { &Backend::setFocus, true } },
        { QStringLiteral("user.space_tags"), { &Backend::userSpaceTags, true } },
        { QStringLiteral("space.tags.list"), { &Backend::listTags, true } },
        { QStringLiteral("space.tags.assignments"), { &Backend::tagAssignments, true } },
        { QStringLiteral("space.permissions.catalog"), { &Backend::permissionsCatalog, true } },
        { QStringLiteral("space.tag.manage"), { &Backend::manageTag, true } },
        { QStringLiteral("space.invite_link.list"), { &Backend::listInviteLinks, true } },
        { QStringLiteral("space.invite_link.generate"), { &Backend::generateInviteLink, true } },
        { QStringLiteral("space.invite_link.update"), { &Backend::updateInviteLink, true } },
        { QStringLiteral("space.invite_link.revoke"), { &Backend::revokeInviteLink, true } },
        { QStringLiteral("space.allow_invite_links.update"), { &Backend::updateAllowInviteLinks, true } },
        { QStringLiteral("space.join_request.list"), { &Backend::listJoinRequests, true } },
        { QStringLiteral("space.join_request.approve"), { &Backend::decideJoinRequest, true } },
        { QStringLiteral("space.join_request.reject"), { &Backend::rejectJoinRequest, true } },
        { QStringLiteral("space.join_request.bulk_approve"), { &Backend::decideJoinRequest, true } },
        { QStringLiteral("space.invite_link.join"), { &Backend::joinViaLink, true } },
        { QStringLiteral("space.invite_link.request_join"), { &Backend::requestJoinViaLink, true } },
        { QStringLiteral("space.invite_link.cancel_request"), { &Backend::cancelJoinRequest, true } },
        { QStringLiteral("voice.soundboard.list"), { &Backend::soundboardList, true } },
        { QStringLiteral("voice.soundboard.play"), { &Backend::soundboardPlay, true } },
        { QStringLiteral("voice.soundboard.stop"), { &Backend::soundboardStop, true } },
        { QStringLiteral("voice.soundboard.sound.register"), { &Backend::soundboardRegister, true } },
        { QStringLiteral("voice.soundboard.sound.update"), { &Backend::soundboardUpdate, true } },
        { QStringLiteral("voice.soundboard.sound.delete"), { &Backend::soundboardDelete, true } },
    };
    return table;
}

Backend::Outcome Backend::handle(const Caller &caller, const QString &type, const QJsonObject &payload)
{
    // Done before anything is looked up, so an account whose restore window has just run out is
    // already gone for this request.
    forgetDeletedAccounts();
    // Voice is asked before the table, so a table entry for a type that VoiceRooms claims would
    // never be reached.
    if (VoiceRooms::handles(type))
        return voiceRequest(caller, type, payload);
    const auto route = routes().constFind(type);
    const bool messaging = messaging_server::Model::handles(type);
    // For a messaging type `route` may be the end iterator. The conditions here and below test
    // `messaging` first so that it is never dereferenced in that case.
    if (route == routes().constEnd() && !messaging)
        return refuse(QStringLiteral("unknown request type: ") + type);
    if (messaging || route->signedIn) {
        // A session may have ended while its link stayed up.
        const Session *session = _state.session(caller.sessionId);
        // Looks at whether the session is live, not at accessExpiresAt: a link opened with a valid
        // token goes on working after that token expires, until the session ends or the account
        // disappears.
        if (!caller.isSignedIn() || !session || !session->isLive() || !_state.account(caller.userId))
            return refuse(QStringLiteral("authentication required"));
    }
    if (messaging) {
        const messaging_server::Model::Outcome outcome = _messaging.handle(caller.userId, type, payload);
        // Only a message the model accepted can set a reminder; a refused send leaves none behind.
        if (type == QLatin1String("message.send") && outcome.ok)
            scheduleReminder(caller.userId, payload);
        // Into the outbox: they go out after the reply.
        _messaging.flushEvents();
        return Outcome { outcome.ok, outcome.payload };
    }
    return (this->*(route->handler))(caller, payload);
}

// Turns an access token into a Caller, or nothing when the token is empty, unknown or expired, its
// session has ended, or its account is missing or waiting for deletion. It doesn't mark the
// session as used; touchSession() does that.
std::optional<Backend::Caller> Backend::authenticate(const QString &accessToken)
{
    if (accessToken.isEmpty())
        return std::nullopt;
    forgetDeletedAccounts();
    // The state holds only hashes of tokens, so the given one is hashed before the search.
    const Session *session = _state.sessionByAccessHash(credentials::tokenHash(accessToken));
    // The moment of expiry already counts as expired: with the default 900 seconds, a token issued
    // at 12:00:00 is refused from 12:15:00 on.
    if (!session || !session->isLive() || session->accessExpiresAt <= now())
        return std::nullopt;
    const Account *account = _state.account(session->userId);
    if (!account || account->isPendingDeletion())
        return std::nullopt;
    return Caller { session->userId, session->sessionId };
}

void Backend::touchSession(const QString &sessionId)
{
    if (Session *session = _state.session(sessionId)) {
        session->lastUsedAt = now();
        changed();
    }
}

// The number of the last event flushed to the user, or 0 for an unknown account. Events still in
// _outbox have no number yet and aren't counted.
qint64 Backend::userSeq(const QString &userId) const
{
    const Account *account = _state.account(userId);
    return account ? account->userSeq : 0;
}

Backend::Outcome Backend::refuse(const QString &error, QJsonObject extra)
{
    // Inserted last, so it replaces any "error" that `extra` already carries.
    extra.insert(QStringLiteral("error"), error);
    return Outcome { false, extra };
}

// Puts the same text under both "error" and "message", next to the code.
Backend::Outcome Backend::refuseWithCode(const QString &code, const QString &error)
{
    return refuse(error, QJsonObject { { QStringLiteral("error_code"), code }, { QStringLiteral("message"), error } });
}

// One stored avatar address serves all three sizes. "is_deleted" is true during the restore
// window, while the account can still be brought back.
QJsonObject Backend::userJson(const Account &account) const
{
    return {
        { QStringLiteral("user_id"), account.userId },
        { QStringLiteral("username"), account.username },
        { QStringLiteral("email"), account.email },
        { QStringLiteral("email_verified"), account.emailVerified },
        { QStringLiteral("first_name"), account.firstName },
        { QStringLiteral("last_name"), account.lastName },
        { QStringLiteral("timezone"), account.timezone },
        { QStringLiteral("avatar_url"), account.avatarUrl },
        { QStringLiteral("avatar_urls"),
            QJsonObject { { QStringLiteral("large"), account.avatarUrl },
                { QStringLiteral("medium"), account.avatarUrl }, { QStringLiteral("small"), account.avatarUrl } } },
        { QStringLiteral("is_deleted"), account.isPendingDeletion() },
    };
}

// Writes a fresh token pair into the session as hashes; the plain tokens exist only in the
// returned value. The session's earlier pair stops matching at once. It doesn't call changed(), so
// the caller must.
Backend::Tokens Backend::issueTokens(Session &session)
{
    Tokens tokens { credentials::newToken(), credentials::newToken() };
    session.accessHash = credentials::tokenHash(tokens.access);
    session.accessExpiresAt = now().addSecs(_options.accessTokenLifetimeSec);
    session.refreshHash = credentials::tokenHash(tokens.refresh);
    session.lastUsedAt = now();
    return tokens;
}

Backend::Outcome Backend::signedIn(const Account &account, const QJsonObject &device)
{
    PayloadFields fields(device);
    Session session;
    session.sessionId = credentials::newId(QStringLiteral("sess-"));
    session.userId = account.userId;
    session.deviceName = fields.text("device_name");
    session.deviceType = fields.text("device_type");
    session.userAgent = fields.text("user_agent");
    session.ipAddress = QStringLiteral("127.0.0.1");
    session.createdAt = now();
    // Must come before the append: the list stores a copy, and hashes set on the local session
    // afterwards would never reach the state.
    const Tokens tokens = issueTokens(session);
    _state.sessions.append(session);
    changed();

    QJsonObject payload = userJson(account);
    payload.insert(QStringLiteral("access_token"), tokens.access);
    payload.insert(QStringLiteral("refresh_token"), tokens.refresh);
    payload.insert(QStringLiteral("expires_in"), _options.accessTokenLifetimeSec);
    payload.insert(QStringLiteral("session_id"), session.sessionId);
    return Outcome { true, payload };
}

void Backend::endSession(Session &session, const QString &code)
{
    // The first reason stays: ending a session again changes neither its code nor its time.
    if (!session.isLive())
        return;
    session.endedCode = code;
    session.endedAt = now();
    changed();
}

// Ends the user's live sessions except keepSessionId and returns how many. Sessions that had
// already ended are left out of the count.
int Backend::endSessionsOf(const QString &userId, const QString &code, const QString &keepSessionId)
{
    int ended = 0;
    for (Session &session : _state.sessions) {
        if (session.userId == userId && session.isLive() && session.sessionId != keepSessionId) {
            endSession(session, code);
            ++ended;
        }
    }
    return ended;
}

// Overwrites the slot, so an earlier code in it stops working, and the new one starts with a full
// set of attempts. The limit on mails is not applied here; takeCodeMail() is a separate call.
void Backend::sendCode(Account &account, PendingCode &code, const QString &label)
{
    code.code = credentials::newCode();
    code.expiresAt = now().addSecs(kCodeLifetimeSec);
    code.wrongAttempts = 0;
    changed();
    // Stands in for the e-mail: the only secret the console ever shows.
    _console(QStringLiteral("%1 for %2: %3").arg(label, account.email, code.code));
}

QString Backend::checkCode(PendingCode &code, const QString &given)
{
    if (!code.isSet() || code.expiresAt <= now())
        return QStringLiteral("invalid or expired code");
    // Tested before the comparison, so once the attempts are used up even the right code is
    // refused.
    if (code.wrongAttempts >= kWrongCodesAllowed)
        return QStringLiteral("too many attempts, ask for a new code");
    if (given != code.code) {
        // With 5 allowed, wrong guesses 1 to 4 answer "invalid or expired code"; the fifth brings
        // the count to 5 and already answers "too many attempts".
        ++code.wrongAttempts;
        changed();
        if (code.wrongAttempts >= kWrongCodesAllowed)
            return QStringLiteral("too many attempts, ask for a new code");
        return QStringLiteral("invalid or expired code");
    }
    // Clears the slot on a match, so a code can be used once.
    code = PendingCode();
    changed();
    return {};
}

// Counts a code mail against the address and returns false when its window is full. The window is
// fixed from its first mail: five mails from 12:00 to 12:04 block a sixth until 12:15, when
// counting starts anew. Refused calls neither count nor extend it. The counters aren't part of
// _state, so a restart clears them.
bool Backend::takeCodeMail(const QString &email)
{
    Window &window = _codeMails[email.toLower()];
    // operator[] has just made an entry with no start time if the address is new; the isValid()
    // test turns it into a window that starts now.
    if (!window.start.isValid() || window.start.secsTo(now()) >= kLimitWindowSec)
        window = Window { now(), 0 };
    if (window.count >= kCodeMailsPerWindow)
        return false;
    ++window.count;
    return true;
}

bool Backend::signInLocked(const QString &email)
{
    // Uses find() so that merely asking about an address doesn't create an entry for it.
    auto it = _failedSignIns.find(email.toLower());
    if (it == _failedSignIns.end())
        return false;
    if (it->start.secsTo(now()) >= kLimitWindowSec) {
        _failedSignIns.erase(it);
        return false;
    }
    // The lock runs from the first failure, not the last: failures from 12:00 with the tenth at
    // 12:04 lock the address until 12:15.
    return it->count >= kFailedSignInsPerWindow;
}

void Backend::noteFailedSignIn(const QString &email)
{
    Window &window = _failedSignIns[email.toLower()];
    if (!window.start.isValid() || window.start.secsTo(now()) >= kLimitWindowSec)
        window = Window { now(), 0 };
    ++window.count;
}

// Accounts whose restore window has passed are gone for good, with the
// spaces that nobody else is left in.
void Backend::forgetDeletedAccounts()
{
    // Ended sessions are kept a while so a late refresh learns why.
    const qsizetype sessionsBefore = _state.sessions.size();
    // daysTo() counts calendar days, so with a limit of 30 a session that ended on 1 March is kept
    // through 31 March and dropped on 1 April.
    _state.sessions.removeIf(
        [&](const Session &s) { return !s.isLive() && s.endedAt.daysTo(now()) > kRestoreWindowDays; });
    if (_state.sessions.size() != sessionsBefore)
        changed();

    // The ids are collected first because erasing from the map inside the loop over it would
    // invalidate the loop's iterator.
    QStringList gone;
    for (const auto &[id, account] : _state.accounts) {
        if (account.restoreUntil && *account.restoreUntil <= now())
            gone.append(id);
    }
    for (const QString &userId : gone) {
        _state.accounts.erase(userId);
        for (Space &space : _state.spaces) {
            space.members.removeIf([&](const Member &m) { return m.userId == userId; });
            // The members are already trimmed here, so ownership passes to the first one
            // remaining. A space with nobody left keeps the old owner id only until the removal
            // just after this loop.
            if (space.ownerId == userId && !space.members.isEmpty())
                space.ownerId = space.members.first().userId;
        }
        _state.spaces.removeIf([](const Space &s) { return s.members.isEmpty(); });
        _state.invitations.removeIf([&](const Invitation &i) { return i.inviterId == userId; });
        // The user is the second half of an activity key but the first half of a mute key, hence
        // the different tests in these two loops. erase() returns the next element, which keeps
        // the iterator valid.
        for (auto it = _state.activity.begin(); it != _state.activity.end();)
            it = it->first.second == userId ? _state.activity.erase(it) : std::next(it);
        for (auto it = _state.mutes.begin(); it != _state.mutes.end();)
            it = it->first.first == userId ? _state.mutes.erase(it) : std::next(it);
        changed();
    }
}

// Only queues. The number is given in flushEvents(), so numbers follow the order of queueing.
void Backend::publish(const QString &userId, const QString &type, const QJsonObject &payload)
{
    _outbox.append(PendingEvent { userId, type, payload });
}

void Backend::publishToMembers(const Space &space, const QString &type, const QJsonObject &payload)
{
    for (const Member &member : space.members)
        publish(member.userId, type, payload);
}

void Backend::flushEvents()
{
    // Takes the whole batch out first, so a sink that causes new events appends to a fresh list
    // and not to the one being walked.
    const QList<PendingEvent> events = std::exchange(_outbox, {});
    for (const PendingEvent &event : events) {
        // The account may have been removed since the event was queued; its event is then dropped.
        Account *account = _state.account(event.userId);
        if (!account)
            continue;
        // Every event for a user takes the next number, whether or not a
        // session of theirs is connected to see it.
        ++account->userSeq;
        // The counter belongs to the saved state, so numbering an event is a change too. With
        // userSeq at 41, two queued events go out as 42 and 43.
        changed();
        // Without a sink the event is lost, but its number stays used.
        if (_eventSink) {
            _eventSink(event.userId,
                QJsonObject { { QStringLiteral("type"), event.type }, { QStringLiteral("payload"), event.payload },
                    { QStringLiteral("user_seq"), account->userSeq } });
        }
    }
}

// 0 means the account exists but had no live session, which differs from -1 for an unknown
// address.
int Backend::expireSessions(const QString &email)
{
    const Account *account = _state.accountByEmail(email);
    if (!account)
        return -1;
    return endSessionsOf(account->userId, QStringLiteral("SESSION_EXPIRED"));
}

bool Backend::pushToSpace(const QString &spaceId, const QString &type, QJsonObject payload)
{
    const Space *space = _state.space(spaceId);
    if (!space)
        return false;
    // A "space_id" given by the caller is kept, even if it names another space.
    if (!payload.contains(QStringLiteral("space_id")))
        payload.insert(QStringLiteral("space_id"), spaceId);
    publishToMembers(*space, type, payload);
    flushEvents();
    return true;
}

Backend::Outcome Backend::inviteAsOwner(const QString &spaceId, const QString &email)
{
    Space *space = _state.space(spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    const Account *owner = _state.account(space->ownerId);
    if (!owner)
        return refuse(QStringLiteral("the space has no owner"));
    // Acts with the owner's account as the inviter. The flush that follows is needed because no
    // request reply comes afterwards to trigger one.
    Outcome outcome = inviteTo(*space, *owner, email.trimmed());
    flushEvents();
    return outcome;
}

// Replaces the member's counters as a whole rather than adding to them, and queues no event. False
// when the account or space is unknown, or the account isn't a member.
bool Backend::setActivity(const QString &spaceId, const QString &email, const ActivityCounters &counters)
{
    const Account *account = _state.accountByEmail(email);
    const Space *space = _state.space(spaceId);
    if (!account || !space || !space->member(account->userId))
        return false;
    _state.activity[{ spaceId, account->userId }] = counters;
    changed();
    return true;
}

// Skips the session check of handle(), as the account is named by address and needs no session.
// Unlike there, events go out before the outcome is returned, and a "message.send" sets no
// reminder.
Backend::Outcome Backend::messagingAs(const QString &email, const QString &type, const QJsonObject &payload)
{
    const Account *account = _state.accountByEmail(email);
    if (!account)
        return refuse(QStringLiteral("no account with that address"));
    if (!messaging_server::Model::handles(type))
        return refuse(QStringLiteral("unknown request type: ") + type);
    const messaging_server::Model::Outcome outcome = _messaging.handle(account->userId, type, payload);
    _messaging.flushEvents();
    flushEvents();
    return Outcome { outcome.ok, outcome.payload };
}

void Backend::changed()
{
    // A running timer is left alone instead of restarted, so steady changes can't put the write
    // off forever. If the timer starts at 0, changes at 50 and 190 are still in the write at 200,
    // because the state is read when it fires.
    if (_options.statePath.isEmpty() || _saveTimer)
        return;
    // Bursts of changes (a request touches several records) make one write.
    _saveTimer = _clock.schedule(200, [this] {
        // Cleared before saving so that saveNow() doesn't cancel the timer that is firing, and
        // later changes can schedule a new one.
        _saveTimer.reset();
        saveNow();
    });
}

void Backend::saveNow()
{
    // This write covers whatever the pending timer was set for, so the timer is dropped.
    if (_saveTimer) {
        _clock.cancel(*_saveTimer);
        _saveTimer.reset();
    }
    if (_options.statePath.isEmpty())
        return;
    const QString error = state_file::save(_options.statePath, _state);
    // A failed write is only reported. Nothing schedules another try; the state stays in memory
    // and the next change leads to a new save.
    if (!error.isEmpty())
        _console(QStringLiteral("warning: ") + error);
}

} // namespace local_server
