#pragma once

#include "local_server/backend_voice.h"
#include "local_server/server_clock.h"
#include "local_server/server_state.h"
#include "local_server/state_directory.h"
#include "messaging/messaging_model.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace local_server {

class OutgoingPoster;

// The rules of the local server, apart from sockets: accounts and sessions,
// spaces and members, and the events that changes cause. LocalServer feeds it
// requests and carries its events to the connected sessions.
class Backend
{
public:
    struct Options
    {
        // Lifetime of an access token; the client refreshes 2 minutes before.
        qint64 accessTokenLifetimeSec = 900;
        // Where the state is saved after changes; empty keeps it in memory.
        QString statePath;
        // E-mail invitations are accepted in the background this long after
        // the address is verified: the client starts listening for the
        // acceptance only once its verification request has come back.
        qint64 invitationActivationDelayMs = 1000;
        // The media server of the voice rooms; none answers with signalling only.
        std::function<std::unique_ptr<VoiceMediaBackend>(ServerClock &)> mediaBackend;
    };

    // Who sends a request: the session of an authenticated link, or nobody
    // (a link opened before sign-in).
    struct Caller
    {
        QString userId;
        QString sessionId;

        bool isSignedIn() const { return !userId.isEmpty(); }
    };

    struct Outcome
    {
        bool ok = true;
        QJsonObject payload;
    };

    // Receives each event for one user, already numbered with its "user_seq".
    using EventSink = std::function<void(const QString &userId, const QJsonObject &frame)>;
    using ConsoleSink = std::function<void(const QString &line)>;

    // Limits, also named in the README.
    static constexpr int kCodeMailsPerWindow = 5;
    static constexpr int kFailedSignInsPerWindow = 10;
    static constexpr qint64 kLimitWindowSec = 15 * 60;
    static constexpr int kWrongCodesAllowed = 5;
    static constexpr qint64 kCodeLifetimeSec = 15 * 60;
    static constexpr qint64 kRestoreWindowDays = 30;

    Backend(ServerClock &clock, Options options, ConsoleSink console);
    ~Backend();

    void setState(ServerState state);
    const ServerState &state() const { return _state; }
    void setEventSink(EventSink sink) { _eventSink = std::move(sink); }

    // Serves one request. Events it causes wait in the outbox until
    // flushEvents(), so the reply can go out first.
    Outcome handle(const Caller &caller, const QString &type, const QJsonObject &payload);
    void flushEvents();

    // The session that an access token opens, if it is live and unexpired.
    std::optional<Caller> authenticate(const QString &accessToken);
    void touchSession(const QString &sessionId);
    qint64 userSeq(const QString &userId) const;

    // Console commands.
    // Ends every live session of the account: the next refresh is refused
    // with SESSION_EXPIRED. Returns how many ended, or -1 for an unknown address.
    int expireSessions(const QString &email);
    // Whether the user has a signed-in link open now; asked for presences.
    void setOnlineCheck(std::function<bool(const QString &userId)> check) { _isOnline = std::move(check); }

    // Sends an event to every member of the space; false when there is no such space.
    bool pushToSpace(const QString &spaceId, const QString &type, QJsonObject payload);
    // Tells the author of message `messageId` that it could not reach the
    // account of `email` ("message.failed"); an error text when refused.
    QString failDelivery(const QString &messageId, const QString &email, const QString &errorText);
    // Invites an address to a space on behalf of its owner.
    Outcome inviteAsOwner(const QString &spaceId, const QString &email);
    // The public preview of an invite token over plain HTTP: status, body and
    // extra headers. More than kPreviewsPerMinute in a minute get 429.
    struct HttpAnswer
    {
        int status = 200;
        QJsonObject body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    static constexpr int kPreviewsPerMinute = 30;
    HttpAnswer invitePreview(const QString &token);
    // A click or a form of a bot message, posted to "/api/v1/integration/..."
    // with a bearer token (backend_interactive.cpp). The demo answers by
    // action id; a control must carry the signature signAction gave it.
    HttpAnswer integrationPost(const QString &path, const QByteArray &authorization, const QByteArray &body);
    QString signAction(const QString &messageId, const QString &actionId) const;
    // Posts as Release Bot with `metadata` (a JSON object's text) into a
    // conversation; the message id, or empty when either is unusable.
    QString postAsBot(const QString &conversationId, const QString &metadata, const QString &text = {});
    // Plays an agent run: one message, then an edit every 2 s until it ends.
    // The message id, or empty for an unknown conversation.
    QString playAgentRun(const QString &conversationId);
    static constexpr qint64 kAgentStepMs = 2000;
    // A "/remind" sent: Release Bot brings the reminder when it is due, to
    // the sender alone when it is for "me".
    void scheduleReminder(const QString &senderId, const QJsonObject &sendPayload);
    // Signs the controls of the stored bot messages afresh: the signing key
    // lives only as long as the process.
    void signBotActions();
    // The content with every control signed for the message.
    QString signedActions(const QString &messageId, const QString &metadata) const;
    // The addresses of a space's live links, making a default one (with
    // approval) when it has none; an error line when the space is unknown.
    QStringList inviteAddresses(const QString &spaceId);
    bool setActivity(const QString &spaceId, const QString &email, const ActivityCounters &counters);
    // Gives the member with that address a tag (by id or name), or takes it
    // away, and tells the space; the answer is a line to print.
    QString setMemberTag(const QString &spaceId, const QString &email, const QString &tag, bool give);
    // Tells the account with that address that its request to join the space
    // was approved or rejected ("space.join_approved", "space.join_rejected");
    // the answer is a line to print. Nobody can ask to join here yet, so this
    // is how a decision reaches a client.
    QString announceJoinDecision(const QString &spaceId, const QString &email, bool approved, const QString &reason);
    // Turns do-not-disturb on or off for the account with that address and
    // tells its sessions ("notify.dnd.updated"); the answer is a line to print.
    QString setDnd(const QString &email, bool enabled);
    // Sends "notification.push.call" for `conversationId` to that user.
    QString ringUser(const QString &email, const QString &conversationId, const QString &callerName);
    // A user came online or went offline: the members of the spaces they
    // share hear of it ("user.presence_changed").
    void presenceChanged(const QString &userId);
    // Serves a conversation, thread or message request in the name of the
    // account with that address, and sends the events it causes.
    Outcome messagingAs(const QString &email, const QString &type, const QJsonObject &payload);

    // Calls and voice channels (backend_calls.cpp).
    VoiceRooms &voice() { return *_voice; }
    // Console commands on rooms; each sends the events it causes.
    QStringList voiceConsole(const QStringList &words);

    // Writes the state file now (on quit; changes are otherwise written
    // shortly after they happen).
    void saveNow();

    // File transfer (backend_files.cpp). The HTTP side's address, such as
    // "http://127.0.0.1:PORT"; upload and file addresses are made under it.
    void setFileBaseUrl(const QString &baseUrl)
    {
        _fileBaseUrl = baseUrl;
        _messaging.setWebhookAddressBase(baseUrl);
    }
    // A POST to an incoming webhook ("/hooks/<id>/<token>"), answered with a
    // status and a JSON body; the message it posts goes out at once.
    messaging_server::Model::HookAnswer deliverToWebhook(
        const QString &webhookId, const QString &token, const QByteArray &body, const QByteArray &signature);
    const QString &fileBaseUrl() const { return _fileBaseUrl; }
    // A PUT of a reserved file's bytes; returns the HTTP status to answer.
    int acceptUpload(
        const QString &fileId, const QString &signature, const QByteArray &contentType, const QByteArray &bytes);
    struct ServedFile
    {
        QByteArray mimeType;
        QByteArray bytes;
    };
    // A confirmed file, for a GET of its address; a chat file only with the
    // signature of a download link.
    std::optional<ServedFile> servedFile(const QString &fileId, const QString &signature = {}) const;
    static constexpr qint64 kMaxUploadBytes = 5 * 1024 * 1024;
    static constexpr qint64 kMaxChatUploadBytes = 100 * 1024 * 1024;
    static constexpr qint64 kUploadLifetimeSec = 15 * 60;

    // Soundboard (backend_soundboard.cpp). Plays go to the people of the
    // running voice rooms.
    // A built-in sound's bytes, for a GET of "/soundboard/<key>".
    std::optional<ServedFile> bundledSoundFile(const QString &key) const;
    static constexpr int kMaxCustomSounds = 8;
    static constexpr qint64 kMaxSoundBytes = 1024 * 1024;
    static constexpr int kMaxSoundNameLength = 32;
    // A registered sound is "pending" this long, then "ready" (or "failed").
    static constexpr qint64 kSoundProcessingMs = 2000;
    // One play of a sound per user per cooldown, and at most this many per room in it.
    static constexpr qint64 kSoundCooldownMs = 3000;
    static constexpr int kRoomPlaysPerCooldown = 5;

private:
    using Handler = Outcome (Backend::*)(const Caller &, const QJsonObject &);
    struct Route
    {
        Handler handler;
        bool signedIn; // refused on a link opened before sign-in
    };
    struct Tokens
    {
        QString access;
        QString refresh;
    };
    struct Window
    {
        QDateTime start;
        int count = 0;
    };
    Window _previewWindow;
    // Per run: the signatures of bot controls and the forms handed out.
    mutable QByteArray _actionSecret;
    QHash<QString, QString> _openForms; // form token -> message id

    static const QHash<QString, Route> &routes();

    // Accounts and sessions (backend_auth.cpp).
    Outcome registerAccount(const Caller &, const QJsonObject &);
    Outcome login(const Caller &, const QJsonObject &);
    Outcome restoreAccount(const Caller &, const QJsonObject &);
    Outcome refreshToken(const Caller &, const QJsonObject &);
    Outcome logout(const Caller &, const QJsonObject &);
    Outcome forgotPassword(const Caller &, const QJsonObject &);
    Outcome resetPassword(const Caller &, const QJsonObject &);
    Outcome verifyEmail(const Caller &, const QJsonObject &);
    Outcome resendVerification(const Caller &, const QJsonObject &);
    Outcome updateEmail(const Caller &, const QJsonObject &);
    Outcome listSessions(const Caller &, const QJsonObject &);
    Outcome revokeSession(const Caller &, const QJsonObject &);
    Outcome revokeOtherSessions(const Caller &, const QJsonObject &);
    Outcome deleteAccount(const Caller &, const QJsonObject &);

    // Spaces and the user (backend_spaces.cpp).
    Outcome listSpaces(const Caller &, const QJsonObject &);
    Outcome createSpace(const Caller &, const QJsonObject &);
    Outcome updateSpace(const Caller &, const QJsonObject &);
    Outcome listMembers(const Caller &, const QJsonObject &);
    Outcome invite(const Caller &, const QJsonObject &);
    Outcome activitySummary(const Caller &, const QJsonObject &);
    Outcome pendingInvitations(const Caller &, const QJsonObject &);
    Outcome currentUser(const Caller &, const QJsonObject &);

    // Files (backend_files.cpp).
    Outcome getUploadUrl(const Caller &, const QJsonObject &);
    Outcome confirmUpload(const Caller &, const QJsonObject &);
    Outcome getDownloadUrl(const Caller &, const QJsonObject &);
    // The served address of a confirmed file of `userId`, or nothing.
    std::optional<QString> avatarAddressFor(const QString &userId, const QString &fileId) const;
    // Mutes, push endpoints, presence and other members' profiles (backend_people.cpp).
    Outcome setMute(const Caller &, const QJsonObject &);
    Outcome clearMute(const Caller &, const QJsonObject &);
    Outcome deactivatePushEndpoint(const Caller &, const QJsonObject &);
    Outcome presences(const Caller &, const QJsonObject &);
    Outcome setFocus(const Caller &, const QJsonObject &);
    Outcome publicProfile(const Caller &, const QJsonObject &);
    Outcome updateProfile(const Caller &, const QJsonObject &);
    QJsonObject muteJson(const Mute &mute) const;
    // Notification settings, push endpoints and presence (backend_notify.cpp).
    Outcome getNotifySettings(const Caller &, const QJsonObject &);
    Outcome updateNotifySettings(const Caller &, const QJsonObject &);
    Outcome listMutes(const Caller &, const QJsonObject &);
    Outcome upsertPushEndpoint(const Caller &, const QJsonObject &);
    Outcome updateLastSeen(const Caller &, const QJsonObject &);
    std::optional<QString> ownLevel(const QString &userId, const QString &scopeId) const;
    // A mute that has not ended yet.
    const Mute *liveMute(const QString &userId, const QString &scopeId) const;
    QJsonObject settingsJson(const QString &userId, const QString &spaceId, const QString &conversationId) const;
    QJsonObject presenceJson(const QString &userId) const;
    bool sharesSpace(const QString &userId, const QString &otherId) const;
    // "notification.push.message" beside a "message.new" for someone other than its author.
    void pushForMessage(const QString &userId, const QJsonObject &event);
    // A "message.new" put in a recipient's stream counts as delivered to them:
    // the author hears "message.delivered", the recipient that the files of
    // the message are processed ("message.attachment_updated").
    void reportDelivery(const QString &userId, const QJsonObject &event);
    // Tags, permissions, invite links and join requests (backend_tags.cpp).
    Outcome userSpaceTags(const Caller &, const QJsonObject &);
    Outcome listTags(const Caller &, const QJsonObject &);
    Outcome tagAssignments(const Caller &, const QJsonObject &);
    Outcome permissionsCatalog(const Caller &, const QJsonObject &);
    Outcome manageTag(const Caller &, const QJsonObject &);
    Outcome listInviteLinks(const Caller &, const QJsonObject &);
    Outcome generateInviteLink(const Caller &, const QJsonObject &);
    Outcome updateInviteLink(const Caller &, const QJsonObject &);
    Outcome revokeInviteLink(const Caller &, const QJsonObject &);
    Outcome updateAllowInviteLinks(const Caller &, const QJsonObject &);
    Outcome listJoinRequests(const Caller &, const QJsonObject &);
    Outcome decideJoinRequest(const Caller &, const QJsonObject &);
    Outcome rejectJoinRequest(const Caller &, const QJsonObject &);
    Outcome reviewJoinRequest(const Caller &caller, const QJsonObject &payload, bool approve);
    Outcome joinViaLink(const Caller &, const QJsonObject &);
    Outcome requestJoinViaLink(const Caller &, const QJsonObject &);
    Outcome cancelJoinRequest(const Caller &, const QJsonObject &);
    // The link behind a token and its space, with the refusal a joiner gets
    // when it cannot be used (empty when it can).
    struct LinkUse
    {
        Space *space = nullptr;
        InviteLink *link = nullptr;
        QString refusal;
    };
    LinkUse linkForToken(const QString &token);
    QString liveStatus(const InviteLink &link) const;
    void admit(Space &space, InviteLink &link, const QString &userId, const QString &requestId);
    QString decide(Space &space, JoinRequest &request, bool approve, const QString &reasonCode);
    // Rejects the pending requests of a space (of one link, when given).
    void rejectPending(Space &space, const QString &reasonCode, const QString &linkId = QString());
    QJsonObject joinRequestJson(const Space &space, const JoinRequest &request) const;

    Outcome changeInviteLink(const Caller &caller, const QJsonObject &payload, bool revoke);
    Space *memberSpace(const Caller &caller, const QString &spaceId);
    // The codes the member holds: those of the role, then those of the tags.
    QStringList effectivePermissions(const Space &space, const QString &userId) const;
    bool mayManageTags(const Space &space, const QString &userId) const;
    QJsonObject inviteLinkJson(const Space &space, const InviteLink &link) const;
    void publishToPermitted(const Space &space, const QString &code, const QString &type, const QJsonObject &payload);

    // Soundboard (backend_soundboard.cpp).
    struct CustomSound
    {
        QString soundId;
        QString spaceId;
        QString fileId;
        QString name;
        QString emoji;
        double volumeOffsetDb = 0;
        qint64 durationMs = 0;
        QString checksum;
        QString status = QStringLiteral("pending");
        QString failReason;
    };
    // A room's recent plays, for the cooldown and the room's limit.
    struct RoomPlays
    {
        QHash<QString, QDateTime> lastPlayBy; // by user id + "/" + sound id
        QList<QDateTime> recentPlays;
    };
    Outcome soundboardList(const Caller &, const QJsonObject &);
    Outcome soundboardPlay(const Caller &, const QJsonObject &);
    Outcome soundboardStop(const Caller &, const QJsonObject &);
    Outcome soundboardRegister(const Caller &, const QJsonObject &);
    Outcome soundboardUpdate(const Caller &, const QJsonObject &);
    Outcome soundboardDelete(const Caller &, const QJsonObject &);
    CustomSound *managedSound(const Caller &caller, const QString &spaceId, const QString &soundId, Outcome &refusal);
    void finishProcessing(const QString &spaceId, const QString &soundId);
    QJsonObject soundJson(const CustomSound &sound) const;
    QList<QJsonObject> bundledSoundsJson() const;
    static QJsonObject soundboardLimits();
    static bool isSoundboardMime(const QString &mimeType);
    static bool hasAudioMagic(const QString &mimeType, const QByteArray &bytes);
    QHash<QString, QList<CustomSound>> _customSounds; // by space, in memory only
    QHash<QString, RoomPlays> _roomPlays; // by room id
    QList<ServerClock::TimerId> _soundboardTimers;

    Outcome inviteTo(Space &space, const Account &inviter, const QString &email);
    void acceptInvitations(const QString &userId);
    QJsonObject spaceJson(const Space &space) const;
    QJsonObject memberJson(const Member &member) const;

    void startVoice();
    Outcome voiceRequest(const Caller &caller, const QString &type, const QJsonObject &payload);

    // Shared helpers (backend.cpp).
    static Outcome refuse(const QString &error, QJsonObject extra = {});
    static Outcome refuseWithCode(const QString &code, const QString &error);
    QDateTime now() const { return _clock.now(); }
    QJsonObject userJson(const Account &account) const;
    Outcome signedIn(const Account &account, const QJsonObject &device);
    Tokens issueTokens(Session &session);
    void endSession(Session &session, const QString &code);
    int endSessionsOf(const QString &userId, const QString &code, const QString &keepSessionId = QString());
    void sendCode(Account &account, PendingCode &code, const QString &label);
    // Checks a code; an empty result means it matched.
    QString checkCode(PendingCode &code, const QString &given);
    bool takeCodeMail(const QString &email);
    bool signInLocked(const QString &email);
    void noteFailedSignIn(const QString &email);
    void forgetDeletedAccounts();
    void publish(const QString &userId, const QString &type, const QJsonObject &payload);
    void publishToMembers(const Space &space, const QString &type, const QJsonObject &payload);
    void changed();

    ServerClock &_clock;
    Options _options;
    ConsoleSink _console;
    EventSink _eventSink;
    std::function<bool(const QString &userId)> _isOnline;
    ServerState _state;
    StateDirectory _directory { _state };
    messaging_server::Model _messaging;
    struct PendingEvent
    {
        QString userId;
        QString type;
        QJsonObject payload;
    };
    QList<PendingEvent> _outbox;
    QHash<QString, Window> _codeMails; // by lower-case address
    QHash<QString, Window> _failedSignIns;
    std::optional<ServerClock::TimerId> _saveTimer;
    QList<ServerClock::TimerId> _activationTimers;
    // Files live in memory only: they are gone after a restart.
    struct StoredFile
    {
        QString ownerId;
        QString fileName;
        qint64 fileSize = 0;
        QString mimeType;
        QString fileType;
        QString spaceId;
        QString conversationId; // chat files: who may read it
        QString signature;
        QString downloadSignature;
        QDateTime expiresAt;
        QByteArray bytes;
        bool uploaded = false;
        bool confirmed = false;
    };
    QHash<QString, StoredFile> _files;
    QString _fileBaseUrl;
    std::unique_ptr<VoiceRooms> _voice;
    std::unique_ptr<OutgoingPoster> _outgoingPoster;
};

} // namespace local_server
