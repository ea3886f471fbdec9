// Accounts, sign-in and sessions.
#include "local_server/backend.h"

#include "local_server/credentials.h"
#include "local_server/payload_fields.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace local_server {

namespace {

// Reason codes passed to endSession and endSessionsOf. endedSessionText compares against its own
// literals, so a changed spelling here has to be changed there too, or the text falls through to
// "session revoked".
const QString kSessionRevoked = QStringLiteral("SESSION_REVOKED");
const QString kAccountDeleted = QStringLiteral("ACCOUNT_DELETED");
const QString kTooManyRequests = QStringLiteral("too many requests, try again later");
const QString kTooManyAttempts = QStringLiteral("too many attempts, try again later");
// One text for an unknown address and for a wrong password, so the answer does not tell which of
// the two it was.
const QString kBadCredentials = QStringLiteral("invalid email or password");

// The pattern is anchored at both ends, so the whole text must fit and not just a part of it. The
// domain needs a dot followed by at least two letters: an ending of ".co" passes, ".c" or a bare
// host name does not. Callers trim first, since spaces are not in the accepted set.
bool isEmailAddress(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$)"));
    return pattern.match(text).hasMatch();
}

// The explicit ranges keep letters of other alphabets out, which \w might let in under Unicode
// matching. Length is part of the pattern: "ab" fails, "ab_" passes, and so does a name of exactly
// 50 characters.
bool isUsername(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]{3,50}$"));
    return pattern.match(text).hasMatch();
}

// Message of each code that ends a session, as the refresh refusal says it.
QString endedSessionText(const QString &code)
{
    if (code == QLatin1String("SESSION_EXPIRED"))
        return QStringLiteral("session expired");
    if (code == QLatin1String("ACCOUNT_DELETED"))
        return QStringLiteral("account deleted");
    // SESSION_REVOKED has no branch of its own; it and any code not named above end here.
    return QStringLiteral("session revoked");
}

} // namespace

// Creates an account and answers through signedIn at once: the email code is sent, but signing in
// does not wait for it to be confirmed. The checks run from the form of the input to uniqueness
// and then to the mail limit, and nothing is stored until all have passed.
Backend::Outcome Backend::registerAccount(const Caller &, const QJsonObject &payload)
{
    // The handlers here read their fields first and ask problem() once, before using any value. A
    // new field has to be read above that check, or an error in it goes unnoticed.
    PayloadFields fields(payload);
    const QString username = fields.text("username").trimmed();
    const QString email = fields.text("email").trimmed();
    // Not trimmed, unlike the name and address: spaces at either end are part of the password,
    // here and at sign-in.
    const QString password = fields.text("password");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (!isUsername(username))
        return refuse(QStringLiteral("username must be 3 to 50 latin letters, digits or underscores"));
    if (!isEmailAddress(email))
        return refuse(QStringLiteral("invalid email format"));
    // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    if (password.size() < 8)
        return refuse(QStringLiteral("password must be at least 8 characters"));
    if (_state.accountByEmail(email))
        return refuse(QStringLiteral("email already registered"));
    if (_state.accountByUsername(username))
        return refuse(QStringLiteral("username already taken"));
    // Last of the checks, so a form refused above does not reach the mail limit.
    if (!takeCodeMail(email))
        return refuse(kTooManyRequests);

    Account account;
    account.userId = credentials::newId(QStringLiteral("u-"));
    account.username = username;
    account.email = email;
    // The salt has to be set before the next line, which hashes the password with it.
    account.passwordSalt = credentials::newSalt();
    account.passwordHash = credentials::passwordHash(password, account.passwordSalt);
    account.createdAt = now();
    // From here on work with the stored entry, not the local copy: sendCode is handed the
    // verification field of this reference, and a code put into the local would be lost on return.
    Account &stored = _state.accounts[account.userId] = account;
    _console(QStringLiteral("registered %1 (%2)").arg(stored.email, stored.username));
    sendCode(stored, stored.verification, QStringLiteral("code"));
    return signedIn(stored, payload);
}

// Signs in with email and password. A failure is noted under the address as typed, even if no
// account has it, and signInLocked is asked about the same text on the next try.
Backend::Outcome Backend::login(const Caller &, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString email = fields.text("email").trimmed();
    const QString password = fields.text("password");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    // Comes before the password is looked at, so during a lock the right password is refused as
    // well.
    if (signInLocked(email))
        return refuseWithCode(QStringLiteral("TOO_MANY_ATTEMPTS"), kTooManyAttempts);
    const Account *account = _state.accountByEmail(email);
    if (!account || !credentials::passwordMatches(password, account->passwordSalt, account->passwordHash)) {
        noteFailedSignIn(email);
        return refuseWithCode(QStringLiteral("INVALID_CREDENTIALS"), kBadCredentials);
    }
    // Asked only after the password has matched, so the pending deletion is not revealed to
    // someone who merely knows the address.
    if (account->isPendingDeletion())
        return refuseWithCode(QStringLiteral("ACCOUNT_PENDING_DELETION"),
            QStringLiteral("account is scheduled for deletion; restore it to sign in"));
    return signedIn(*account, payload);
}

// Undoes deleteAccount for an owner who can no longer sign in: login refuses such an account, so
// this call checks the password itself. It shares the lock and the failure count with login, which
// keeps it from serving as a second way to try passwords.
Backend::Outcome Backend::restoreAccount(const Caller &, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString email = fields.text("email").trimmed();
    const QString password = fields.text("password");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (signInLocked(email))
        return refuseWithCode(QStringLiteral("TOO_MANY_ATTEMPTS"), kTooManyAttempts);
    Account *account = _state.accountByEmail(email);
    if (!account || !credentials::passwordMatches(password, account->passwordSalt, account->passwordHash)) {
        noteFailedSignIn(email);
        return refuseWithCode(QStringLiteral("INVALID_CREDENTIALS"), kBadCredentials);
    }
    if (!account->isPendingDeletion())
        return refuse(QStringLiteral("account is not scheduled for deletion"));
    // Both fields are set together in deleteAccount and are cleared together here. The sessions
    // ended by the deletion are not revived; the client goes on with what signedIn returns.
    account->deletionRequestedAt.reset();
    account->restoreUntil.reset();
    changed();
    _console(QStringLiteral("restored the account of %1").arg(account->email));
    return signedIn(*account, payload);
}

// Exchanges a refresh token for a new pair. The session is found by the hash of the token alone;
// session_id is an optional cross-check, and the device fields replace the stored values only when
// they are not empty.
Backend::Outcome Backend::refreshToken(const Caller &, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString refreshToken = fields.text("refresh_token");
    const QString sessionId = fields.text("session_id");
    const QString deviceName = fields.text("device_name");
    const QString userAgent = fields.text("user_agent");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());

    Session *session = _state.sessionByRefreshHash(credentials::tokenHash(refreshToken));
    if (!session) {
        // A token that was rotated away, or never issued.
        return refuseWithCode(QStringLiteral("INVALID_REFRESH_TOKEN"), QStringLiteral("invalid refresh token"));
    }
    // Comes before the session_id comparison, so an ended session reports why it ended even if the
    // client also sent the wrong id.
    if (!session->isLive())
        return refuseWithCode(session->endedCode, endedSessionText(session->endedCode));
    if (!sessionId.isEmpty() && sessionId != session->sessionId)
        return refuseWithCode(
            QStringLiteral("TOKEN_INVALID"), QStringLiteral("the refresh token belongs to another session"));
    const Account *account = _state.account(session->userId);
    // Covers a session that is still live although its account is gone or awaiting deletion. It is
    // ended here too, so the refusal does not leave it live.
    if (!account || account->isPendingDeletion()) {
        endSession(*session, kAccountDeleted);
        return refuseWithCode(kAccountDeleted, endedSessionText(kAccountDeleted));
    }

    if (!deviceName.isEmpty())
        session->deviceName = deviceName;
    if (!userAgent.isEmpty())
        session->userAgent = userAgent;
    // Rotation: the refresh token just used stops working here.
    const Tokens tokens = issueTokens(*session);
    changed();
    return Outcome { true,
        QJsonObject { { QStringLiteral("access_token"), tokens.access },
            { QStringLiteral("refresh_token"), tokens.refresh },
            { QStringLiteral("expires_in"), _options.accessTokenLifetimeSec },
            { QStringLiteral("session_id"), session->sessionId } } };
}

// Ends the named session, or the caller's own when session_id is empty. Another user's session
// gets the same answer as one that does not exist. Unlike revokeSession, this does not ask
// isLive(), so logging out of an ended session still succeeds.
Backend::Outcome Backend::logout(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString sessionId = fields.text("session_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    Session *session = _state.session(sessionId.isEmpty() ? caller.sessionId : sessionId);
    if (!session || session->userId != caller.userId)
        return refuse(QStringLiteral("session not found"));
    endSession(*session, kSessionRevoked);
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true } } };
}

Backend::Outcome Backend::forgotPassword(const Caller &, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString email = fields.text("email").trimmed();
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (!isEmailAddress(email))
        return refuse(QStringLiteral("invalid email format"));
    // Taken before the account is looked up, so the limit also answers alike for known and unknown
    // addresses.
    if (!takeCodeMail(email))
        return refuse(kTooManyRequests);
    // The same answer whether or not the address has an account.
    if (Account *account = _state.accountByEmail(email))
        sendCode(*account, account->passwordReset, QStringLiteral("reset code"));
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true } } };
}

// Sets a new password with the code from forgotPassword. It needs no signed-in caller and does not
// sign anyone in: the client has to log in afterwards with the new password.
Backend::Outcome Backend::resetPassword(const Caller &, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString email = fields.text("email").trimmed();
    const QString code = fields.text("pin_code");
    const QString password = fields.text("new_password");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    // Checked before the code, so a short password does not use up a try.
    if (password.size() < 8)
        return refuse(QStringLiteral("password must be at least 8 characters"));
    Account *account = _state.accountByEmail(email);
    // An unknown address is reported as a bad code, not as a missing account.
    if (!account)
        return refuse(QStringLiteral("invalid or expired code"));
    // checkCode returns the refusal text, and an empty string means the code was accepted.
    const QString wrong = checkCode(account->passwordReset, code);
    if (!wrong.isEmpty())
        return refuse(wrong);
    account->passwordSalt = credentials::newSalt();
    account->passwordHash = credentials::passwordHash(password, account->passwordSalt);
    // The failure count is keyed by the lower-case address. Dropping it lets the owner sign in
    // right away after a reset that followed too many wrong passwords.
    _failedSignIns.remove(account->email.toLower());
    // No session is spared, so devices signed in with the old password have to sign in again.
    const int ended = endSessionsOf(account->userId, kSessionRevoked);
    changed();
    _console(QStringLiteral("new password for %1; %2 session(s) ended").arg(account->email).arg(ended));
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true } } };
}

// Confirms the caller's address with the mailed code, then schedules the acceptance of invitations
// sent to it. The caller must have an existing account, because the lookup is dereferenced
// directly. user_id is optional and may only repeat the caller's own id.
Backend::Outcome Backend::verifyEmail(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString userId = fields.text("user_id");
    const QString code = fields.text("pin_code");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (!userId.isEmpty() && userId != caller.userId)
        return refuse(QStringLiteral("permission denied"));
    Account &account = *_state.account(caller.userId);
    if (account.emailVerified)
        return refuse(QStringLiteral("email already verified"));
    const QString wrong = checkCode(account.verification, code);
    if (!wrong.isEmpty())
        return refuse(wrong);
    account.emailVerified = true;
    changed();
    _console(QStringLiteral("verified %1").arg(account.email));

    // Case is ignored, so an invitation typed with capitals still finds an account registered in
    // lower case.
    const bool invited = std::any_of(_state.invitations.cbegin(), _state.invitations.cend(),
        [&](const Invitation &i) { return i.email.compare(account.email, Qt::CaseInsensitive) == 0; });
    if (invited) {
        // The callback needs its own timer id, which is known only once schedule has returned.
        // Both sides therefore share one holder, filled by the assignment; capturing a plain
        // number would freeze the initial 0, and removeOne would not find the entry.
        auto id = std::make_shared<ServerClock::TimerId>(0);
        *id = _clock.schedule(_options.invitationActivationDelayMs, [this, id, userId = account.userId] {
            _activationTimers.removeOne(*id);
            acceptInvitations(userId);
            // The timer fires after this request has been answered, so the callback has to flush
            // its events itself.
            flushEvents();
        });
        _activationTimers.append(*id);
    }
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true } } };
}

Backend::Outcome Backend::resendVerification(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString userId = fields.text("user_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (!userId.isEmpty() && userId != caller.userId)
        return refuse(QStringLiteral("permission denied"));
    Account &account = *_state.account(caller.userId);
    if (account.emailVerified)
        return refuse(QStringLiteral("email already verified"));
    // Checked after the verified test, so a pointless request does not count towards the mail
    // limit.
    if (!takeCodeMail(account.email))
        return refuse(kTooManyRequests);
    sendCode(account, account.verification, QStringLiteral("code"));
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true } } };
}

// Switches to the new address at once and marks it unverified until verifyEmail accepts the new
// code. The mail limit is taken for the new address, where the code goes.
Backend::Outcome Backend::updateEmail(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString userId = fields.text("user_id");
    const QString email = fields.text("new_email").trimmed();
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (!userId.isEmpty() && userId != caller.userId)
        return refuse(QStringLiteral("permission denied"));
    if (!isEmailAddress(email))
        return refuse(QStringLiteral("invalid email format"));
    Account &account = *_state.account(caller.userId);
    const Account *owner = _state.accountByEmail(email);
    // A match on the caller's own account is let through, so re-entering the current address is
    // accepted; it still resets the verified mark and sends a code.
    if (owner && owner->userId != account.userId)
        return refuse(QStringLiteral("email already registered"));
    if (!takeCodeMail(email))
        return refuse(kTooManyRequests);
    account.email = email;
    account.emailVerified = false;
    sendCode(account, account.verification, QStringLiteral("code"));
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true }, { QStringLiteral("email"), email } } };
}

Backend::Outcome Backend::listSessions(const Caller &caller, const QJsonObject &)
{
    // Pointers into the stored sessions, good only while that container is unchanged; nothing in
    // this method modifies it.
    QList<const Session *> live;
    for (const Session &session : _state.sessions) {
        if (session.userId == caller.userId && session.isLive())
            live.append(&session);
    }
    // The device in use first, then the most recently used.
    std::stable_sort(live.begin(), live.end(), [&](const Session *a, const Session *b) {
        const bool aCurrent = a->sessionId == caller.sessionId;
        const bool bCurrent = b->sessionId == caller.sessionId;
        // If just one of the two is the caller's session, it wins whatever the times. With the
        // current one last used at 10:00 and others at 10:02 and 10:05, the order is 10:00, 10:05,
        // 10:02.
        if (aCurrent != bCurrent)
            return aCurrent;
        return a->lastUsedAt > b->lastUsedAt;
    });
    QJsonArray list;
    for (const Session *session : live) {
        list.append(QJsonObject {
            { QStringLiteral("session_id"), session->sessionId },
            { QStringLiteral("device_name"), session->deviceName },
            { QStringLiteral("device_type"), session->deviceType },
            { QStringLiteral("ip_address"), session->ipAddress },
            { QStringLiteral("location"), QString() },
            { QStringLiteral("created_at"), isoTime(session->createdAt) },
            { QStringLiteral("last_used_at"), isoTime(session->lastUsedAt) },
            { QStringLiteral("is_current"), session->sessionId == caller.sessionId },
        });
    }
    return Outcome { true, QJsonObject { { QStringLiteral("sessions"), list } } };
}

Backend::Outcome Backend::revokeSession(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString sessionId = fields.text("session_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    // An empty id is refused here, where logout would take it as the caller's own session.
    if (sessionId.isEmpty())
        return refuse(QStringLiteral("session_id is required"));
    Session *session = _state.session(sessionId);
    if (!session || session->userId != caller.userId || !session->isLive())
        return refuse(QStringLiteral("session not found"), QJsonObject { { QStringLiteral("success"), false } });
    endSession(*session, kSessionRevoked);
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true } } };
}

Backend::Outcome Backend::revokeOtherSessions(const Caller &caller, const QJsonObject &)
{
    // The caller's session id is the extra argument that resetPassword and deleteAccount leave
    // out, so this device stays signed in.
    const int ended = endSessionsOf(caller.userId, kSessionRevoked, caller.sessionId);
    return Outcome { true, QJsonObject { { QStringLiteral("revoked_count"), ended } } };
}

// Schedules the deletion and removes no data: it stamps two dates and ends the sessions. Until
// then restoreAccount can clear the dates. The password is asked again although the caller is
// signed in.
Backend::Outcome Backend::deleteAccount(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString password = fields.text("password");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    Account &account = *_state.account(caller.userId);
    // Adds success and error_code to the refusals below. extra is taken by value because the
    // lambda inserts into it.
    const auto refusal = [](const QString &code, const QString &error, QJsonObject extra = {}) {
        extra.insert(QStringLiteral("success"), false);
        extra.insert(QStringLiteral("error_code"), code);
        return refuse(error, extra);
    };
    if (account.isPendingDeletion())
        return refusal(QStringLiteral("ACCOUNT_PENDING_DELETION"), QStringLiteral("deletion is already scheduled"));
    if (!credentials::passwordMatches(password, account.passwordSalt, account.passwordHash))
        return refusal(QStringLiteral("INVALID_PASSWORD"), QStringLiteral("invalid password"));
    // Spaces that others still use need a new owner first.
    QJsonArray blocking;
    for (const Space &space : _state.spaces) {
        // A space with its owner as sole member does not block. For owned spaces of 1, 4 and 2
        // members, the last two are listed, and all of them are gathered so the client can show
        // them in one go.
        if (space.ownerId == account.userId && space.members.size() > 1) {
            blocking.append(QJsonObject { { QStringLiteral("space_id"), space.spaceId },
                { QStringLiteral("name"), space.name }, { QStringLiteral("member_count"), space.members.size() } });
        }
    }
    if (!blocking.isEmpty()) {
        return refusal(QStringLiteral("OWNED_SPACES_BLOCK"), QStringLiteral("transfer or delete your spaces first"),
            QJsonObject { { QStringLiteral("blocking_spaces"), blocking } });
    }

    account.deletionRequestedAt = now();
    account.restoreUntil = now().addDays(kRestoreWindowDays);
    endSessionsOf(account.userId, kAccountDeleted);
    changed();
    _console(QStringLiteral("%1 is scheduled for deletion; restorable until %2")
                 .arg(account.email, isoTime(*account.restoreUntil)));
    return Outcome { true,
        QJsonObject { { QStringLiteral("success"), true },
            { QStringLiteral("scheduled_for"), isoTime(*account.restoreUntil) },
            { QStringLiteral("restore_until"), isoTime(*account.restoreUntil) } } };
}

} // namespace local_server
