#pragma once

#include "messaging/messaging_directory.h"
#include "messaging/messaging_store.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The server side of conversations, threads and messages, apart from sockets:
// it answers the "conversation.*", "thread.*" and "message.*" requests of one
// signed-in user and says which events its changes cause for which users.
// The fake server puts it behind its scripts; the local server keeps its
// store in the state file.
namespace messaging_server {

class Model
{
public:
    using TimeSource = std::function<QDateTime()>;

    struct Outcome
    {
        bool ok = true;
        QJsonObject payload; // on a refusal it holds "error"
    };
    struct Event
    {
        QString userId;
        QString type;
        QJsonObject payload;
    };
    using EventSink = std::function<void(const Event &event)>;
    // A request the model answered, for tests to read back.
    struct Handled
    {
        QString userId;
        QString type;
        QJsonObject payload;
        Outcome outcome;
    };

    struct ConversationSeed
    {
        QString spaceId;
        QString name;
        QString type = QStringLiteral("channel");
        bool isPublic = true;
        QStringList memberIds; // a private conversation's members
        QString createdBy;
        QString id; // empty: the model picks one
        QString description;
    };
    struct MessageSeed
    {
        QString parentMessageId;
        QStringList mentions;
        QString id; // empty: the model picks one
        QString botMetadataJson; // a bot's content, as the bot gave it
    };

    static constexpr int kSyncPageLimit = 200;
    static constexpr int kMessagePageSize = 50;
    static constexpr int kMaxMessagePage = 100;
    static constexpr int kMaxPinnedThreads = 3;
    static constexpr int kMaxTextLength = 4000; // UTF-16 code units
    static constexpr qint64 kStaleSyncDays = 7;
    // Messages of one conversation in a sync page item.
    static constexpr int kSyncMessagesPerItem = 50;
    static constexpr int kSearchPageSize = 30;
    static constexpr int kMaxSearchPage = 50;

    // The conversation, thread and message requests.
    static bool handles(const QString &requestType);
    // "space.tags.list" and "user.space_tags", answered from the tags below.
    // Apart from handles(): the local server answers these from its own spaces.
    static bool handlesTags(const QString &requestType);
    // "file.get_upload_url", "file.confirm_upload" and "file.get_download_url";
    // apart too: the local server stores the bytes on its own HTTP side.
    static bool handlesFiles(const QString &requestType);
    static inline const QString kPermissionDenied = QStringLiteral("permission denied");

    // With a store of its own.
    Model(Directory &directory, TimeSource time);
    // Over a store that its owner keeps (and saves).
    Model(Store &store, Directory &directory, TimeSource time);

    // Serves one request of `userId`. The events it causes wait until
    // flushEvents(), so the reply can go out first.
    Outcome handle(const QString &userId, const QString &type, const QJsonObject &payload);
    // handle() and flushEvents() at once: another user acting while a test watches.
    Outcome actAs(const QString &userId, const QString &type, const QJsonObject &payload);
    void setEventSink(EventSink sink) { _sink = std::move(sink); }
    void flushEvents();
    QList<Event> takeEvents();
    // Called after every change of the store.
    void setChangeCallback(std::function<void()> callback) { _changed = std::move(callback); }

    // The server's clock: the time source moved by an offset, or a fixed time.
    QDateTime now() const;
    void setClockOffset(qint64 ms) { _offsetMs = ms; }
    void setFixedTime(std::optional<QDateTime> time) { _fixedTime = std::move(time); }

    // The next `times` requests of the type (for one space only, when given)
    // are refused with `error`, e.g. "stale_sync" or "rate_limit_exceeded"
    // for "conversation.sync".
    void refuseNext(const QString &requestType, const QString &error, int times = 1, const QString &spaceId = {});
    // The same with the server's permission refusal, "permission denied".
    void refuseForPermission(const QString &requestType, int times = 1, const QString &spaceId = {})
    {
        refuseNext(requestType, kPermissionDenied, times, spaceId);
    }
    // Narrows a user's own permission codes (in every space) to `codes`;
    // the codes of the user's tags still add to them.
    void setPermissions(const QString &userId, const QStringList &codes);
    void clearPermissions(const QString &userId);
    bool hasPermission(const QString &spaceId, const QString &userId, const QString &code) const;
    // Unread messages and unread mentions of `userId` over the conversations
    // of a space they see (threads apart), for its activity summary.
    struct SpaceUnread
    {
        int unread = 0;
        int mentions = 0;
    };
    SpaceUnread spaceUnread(const QString &spaceId, const QString &userId) const;
    // Every code the user holds in the space, own and through tags, sorted.
    QStringList effectivePermissions(const QString &spaceId, const QString &userId) const;
    // A tag whose members get into the private conversations it is granted;
    // an existing tag keeps its name and codes.
    void addTag(const QString &spaceId, const QString &tagId, const QStringList &memberIds);
    // A tag with its name and the codes it grants (replacing one of the same id).
    void seedTag(const Tag &tag);

    // The slash commands every member of the space is offered; without this,
    // "/poll", "/remind" and one bot command.
    void setCommands(const QString &spaceId, const QJsonArray &commands) { _commands.insert(spaceId, commands); }

    // Chat files ("file.*"): where the bytes of a file go and come from. The
    // maker gets the file id and "upload" or "download" and returns the
    // signed link; without one the links point nowhere.
    using FileLinkMaker = std::function<QString(const QString &fileId, const QString &purpose)>;
    struct FileRecord
    {
        QString ownerId;
        QString conversationId;
        QString spaceId;
        QString fileName;
        QString mimeType;
        QString fileType;
        qint64 fileSize = 0;
        bool confirmed = false;
    };
    void setFileLinks(FileLinkMaker maker) { _fileLinks = std::move(maker); }
    // The live state of a voice channel ("voice_runtime" on its records).
    void setVoiceRuntimeSource(std::function<QJsonObject(const QString &conversationId)> source)
    {
        _voiceRuntime = std::move(source);
    }
    // Seconds a handed-out link lives ("expires_at" is now plus this).
    void setFileLinkLifetime(qint64 seconds) { _fileLinkLifetime = seconds; }
    const FileRecord *file(const QString &fileId) const;
    // Whether the user may see the conversation (and so its files).
    bool canSeeConversation(const QString &conversationId, const QString &userId) const;
    // A confirmed file of a conversation, without events.
    QString seedFile(const QString &conversationId, const QString &ownerId, const QString &fileName,
        const QString &mimeType, qint64 fileSize);

    // A bot's message with its content, announced to the viewers; its id, or
    // empty when the conversation is unknown. `finish` may rewrite the
    // content once the message has its id, before anyone hears of it.
    QString postBotMessage(const QString &conversationId, const QString &authorId, const QString &text,
        const QString &metadata,
        const std::function<QString(const QString &messageId, const QString &metadata)> &finish = {});
    // A bot's message rewritten, announced as an edit that carries the
    // content; false when there is no such live message.
    bool editBotMessage(const QString &messageId, const QString &text, const QString &metadata);
    // A bot's message that only one person sees: in the direct chat of the
    // bot and that person in the space, made and announced when missing. The
    // message's id, or empty when the space is unknown.
    QString postBotDirectMessage(
        const QString &spaceId, const QString &botId, const QString &userId, const QString &text);
    // "/remind WHO \"WHAT\" in 30m" (m, h or d), quotes inside escaped.
    struct Reminder
    {
        QString who; // "me" for the sender
        QString what;
        qint64 delayMs = 0;
        QString after; // as typed: "30m"
        bool forSender() const { return who == QLatin1String("me"); }
        // "вас" or the member as typed.
        QString whoText() const;
        // "1 минуту", "2 часа", "5 дней".
        QString afterText() const;
    };
    static std::optional<Reminder> reminderOf(const QString &text);
    // The only-you-see answer of "/remind" and "/deploy"; empty for any other text.
    static QString commandAnswer(const QString &text);
    // "/poll \"question\" \"option\" \"option\"..." as poll metadata; empty otherwise.
    static QString pollMetadataFromCommand(const QString &text);

    // Seeding, without events.
    QString seedConversation(const ConversationSeed &seed);
    // The direct chat of the two in the space, made when missing.
    QString seedDirectChat(const QString &spaceId, const QString &userA, const QString &userB);
    QString seedMessage(
        const QString &conversationId, const QString &authorId, const QString &text, const MessageSeed &extra = {});
    // A system line without author ("guest_call_thread").
    QString seedSystemMessage(const QString &conversationId, const QString &systemType);
    QString seedThread(const QString &rootMessageId, const QString &title, const QString &createdBy,
        const QStringList &memberIds = {});
    void seedPin(const QString &threadId, const QString &byUserId);
    // Tells the viewers of a seeded message of it ("message.new"); false when there is none.
    bool announceNew(const QString &messageId);
    void seedReadMark(const QString &conversationId, const QString &userId, qint64 index);
    void seedReaction(const QString &messageId, const QString &userId, const QString &key);

    // "search.messages": at most `searches` per user within `windowMs`, else
    // "rate limit exceeded"; 0 (the default) sets no limit.
    void setSearchRateLimit(int searches, qint64 windowMs);

    // Integrations ("integration.bot.", "integration.webhook.", "integration.outgoing."),
    // kept in memory only. Incoming webhook addresses start with this base
    // ("http://127.0.0.1:PORT"); without one they point nowhere.
    void setWebhookAddressBase(const QString &base);
    static constexpr qint64 kMaxHookBodyBytes = 1024 * 1024;
    static constexpr int kHookFailuresBeforeSwitchOff = 10;
    static constexpr int kOutgoingFailuresBeforeSwitchOff = 5;
    static constexpr int kOutgoingRetrySecs = 30;
    static constexpr int kOutgoingAttempts = 5;
    // A POST to an incoming webhook's address: the status and the JSON body to answer.
    struct HookAnswer
    {
        int status = 404;
        QJsonObject body;
    };
    HookAnswer deliverToWebhook(
        const QString &webhookId, const QString &token, const QByteArray &body, const QByteArray &signatureHeader);
    // Outgoing webhooks hear the messages users send. Only a loopback target
    // is posted to, by the model's owner (the model has no network side),
    // with "X-Quorvelin-Signature: sha256=<hex HMAC-SHA256 of the body under
    // the signing secret>"; the answer comes back through
    // recordOutgoingAnswer(). Any other target is never contacted: the
    // delivery is recorded as delivered, or, under ".invalid", as retrying
    // until its retry time has passed, then as a dead letter (counted as a
    // failure then). A test of such a target fails at once.
    struct OutgoingPost
    {
        QString deliveryId;
        QString url;
        QByteArray body;
        QByteArray signature;
    };
    void setOutgoingPoster(std::function<void(const OutgoingPost &post)> poster);
    // The receiver's answer to a post: its HTTP status, or 0 and why not.
    void recordOutgoingAnswer(const QString &deliveryId, int httpStatus, qint64 durationMs, const QString &error,
        const QByteArray &responseBody);

    // Reading back.
    const Store &store() const { return *_store; }
    const ConversationRecord *conversation(const QString &id) const { return _store->conversation(id); }
    const MessageRecord *message(const QString &id) const;
    // The direct chat of the two in the space, or empty.
    QString directChatId(const QString &spaceId, const QString &userA, const QString &userB) const;
    ReadState readState(const QString &conversationId, const QString &userId) const;
    // Every request answered, or those of one type.
    QList<Handled> handled(const QString &type = {}) const;

private:
    using Handler = Outcome (Model::*)(const QString &userId, const QJsonObject &payload);
    static const QHash<QString, Handler> &routes();
    static const QHash<QString, Handler> &tagRoutes();
    static const QHash<QString, Handler> &fileRoutes();
    static const QHash<QString, Handler> &integrationRoutes();

    // Conversations (messaging_conversations.cpp).
    Outcome listConversations(const QString &userId, const QJsonObject &payload);
    Outcome listDirectChats(const QString &userId, const QJsonObject &payload);
    Outcome syncConversations(const QString &userId, const QJsonObject &payload);
    Outcome conversationMembers(const QString &userId, const QJsonObject &payload);
    Outcome createConversation(const QString &userId, const QJsonObject &payload);
    Outcome updateConversation(const QString &userId, const QJsonObject &payload);
    Outcome deleteConversation(const QString &userId, const QJsonObject &payload);
    Outcome manageAccess(const QString &userId, const QJsonObject &payload);
    Outcome attentionSeen(const QString &userId, const QJsonObject &payload);

    // Threads (messaging_threads.cpp).
    Outcome createThread(const QString &userId, const QJsonObject &payload);
    Outcome getThread(const QString &userId, const QJsonObject &payload);
    Outcome listThreads(const QString &userId, const QJsonObject &payload);
    Outcome pinThread(const QString &userId, const QJsonObject &payload);
    Outcome unpinThread(const QString &userId, const QJsonObject &payload);
    Outcome updateThreadTitle(const QString &userId, const QJsonObject &payload);

    // Messages (messaging_messages.cpp).
    Outcome sendMessage(const QString &userId, const QJsonObject &payload);
    Outcome votePoll(const QString &userId, const QJsonObject &payload);
    Outcome unvotePoll(const QString &userId, const QJsonObject &payload);
    Outcome listMessages(const QString &userId, const QJsonObject &payload);
    Outcome editMessage(const QString &userId, const QJsonObject &payload);
    Outcome deleteMessage(const QString &userId, const QJsonObject &payload);
    Outcome markRead(const QString &userId, const QJsonObject &payload);
    Outcome markMentionRead(const QString &userId, const QJsonObject &payload);
    Outcome toggleReaction(const QString &userId, const QJsonObject &payload);
    Outcome listReactions(const QString &userId, const QJsonObject &payload);
    Outcome listReactionsBatch(const QString &userId, const QJsonObject &payload);
    Outcome reactionPresets(const QString &userId, const QJsonObject &payload);
    Outcome upsertReactionPreset(const QString &userId, const QJsonObject &payload);
    Outcome searchMentions(const QString &userId, const QJsonObject &payload);

    // Search (messaging_search.cpp).
    Outcome searchMessages(const QString &userId, const QJsonObject &payload);

    // Slash commands (messaging_commands.cpp).
    Outcome listCommands(const QString &userId, const QJsonObject &payload);

    // The GIF and sticker catalogue (messaging_memes.cpp).
    Outcome memeRecent(const QString &userId, const QJsonObject &payload);
    Outcome memeCategories(const QString &userId, const QJsonObject &payload);
    Outcome memeTrending(const QString &userId, const QJsonObject &payload);
    Outcome memeSearch(const QString &userId, const QJsonObject &payload);
    Outcome memeToggleFavorite(const QString &userId, const QJsonObject &payload);
    Outcome memeRecordUsage(const QString &userId, const QJsonObject &payload);
    QJsonObject memePage(const QString &userId, const QList<QJsonObject> &items, qint64 page, qint64 perPage) const;
    QJsonObject memeJson(const QJsonObject &item, const QString &userId) const;

    // Tags (messaging_tags.cpp).
    Outcome listSpaceTags(const QString &userId, const QJsonObject &payload);
    Outcome userSpaceTags(const QString &userId, const QJsonObject &payload);

    // Files (messaging_files.cpp).
    Outcome reserveUpload(const QString &userId, const QJsonObject &payload);
    Outcome confirmUpload(const QString &userId, const QJsonObject &payload);
    Outcome downloadUrl(const QString &userId, const QJsonObject &payload);
    QJsonObject fileLink(const QString &fileId, const QString &purpose, const QString &key) const;

    // Integrations (messaging_integrations.cpp).
    Outcome botList(const QString &userId, const QJsonObject &payload);
    Outcome botCreate(const QString &userId, const QJsonObject &payload);
    Outcome botUpdate(const QString &userId, const QJsonObject &payload);
    Outcome botDelete(const QString &userId, const QJsonObject &payload);
    Outcome botRegenerate(const QString &userId, const QJsonObject &payload);
    Outcome botInvite(const QString &userId, const QJsonObject &payload);
    Outcome hookList(const QString &userId, const QJsonObject &payload);
    Outcome hookCreate(const QString &userId, const QJsonObject &payload);
    Outcome hookUpdate(const QString &userId, const QJsonObject &payload);
    Outcome hookToggle(const QString &userId, const QJsonObject &payload);
    Outcome hookTest(const QString &userId, const QJsonObject &payload);
    Outcome hookRotate(const QString &userId, const QJsonObject &payload);
    Outcome hookDelete(const QString &userId, const QJsonObject &payload);
    Outcome hookLogs(const QString &userId, const QJsonObject &payload);
    Outcome outList(const QString &userId, const QJsonObject &payload);
    Outcome outGet(const QString &userId, const QJsonObject &payload);
    Outcome outCreate(const QString &userId, const QJsonObject &payload);
    Outcome outUpdate(const QString &userId, const QJsonObject &payload);
    Outcome outDelete(const QString &userId, const QJsonObject &payload);
    Outcome outRotate(const QString &userId, const QJsonObject &payload);
    Outcome outTest(const QString &userId, const QJsonObject &payload);
    Outcome outDeliveries(const QString &userId, const QJsonObject &payload);
    // The space of an integration request when the user administers it, else the refusal.
    std::optional<Outcome> integrationRefusal(const QString &userId, const QString &spaceId) const;
    void publishToAdmins(const QString &spaceId, const QString &type, const QJsonObject &payload);
    // The deliveries a sent message causes (messaging_integrations.cpp).
    void deliverToOutgoing(const ConversationRecord &conversation, const MessageRecord &message);
    void publishOutgoingSwitchOff(const QString &spaceId, const QJsonObject &record);
    // Retrying deliveries of the space whose retry time has passed become dead letters.
    void settleOutgoingRetries(const QString &spaceId);
    struct Integrations;
    Integrations &integrations();

    // Shared rules (messaging_model.cpp).
    static Outcome refuse(const QString &error, QJsonObject extra = {});
    static Outcome denied() { return refuse(QStringLiteral("permission denied")); }
    QString newId(const QString &prefix);
    // A change stamp: now, but always later than every stamp and watermark
    // handed out before, so "changed since" never loses a change.
    QDateTime stamp();
    void changed();
    void publish(const QString &userId, const QString &type, const QJsonObject &payload);
    // One payload per user who sees the conversation, built for that user.
    void publishToViewers(const ConversationRecord &conversation, const QString &type,
        const std::function<QJsonObject(const QString &viewerId)> &payloadFor);
    bool canSee(const ConversationRecord &conversation, const QString &userId) const;
    QStringList viewers(const ConversationRecord &conversation) const;
    // The conversation when the user may see it.
    ConversationRecord *visibleConversation(const QString &id, const QString &userId);
    MessageRecord *findMessage(const QString &messageId, ConversationRecord **conversation = nullptr);
    ReadState &readsOf(const QString &conversationId, const QString &userId);
    bool hasReadState(const QString &conversationId, const QString &userId) const;
    std::optional<QString> takeScriptedRefusal(const QString &type, const QString &spaceId);
    void touch(ConversationRecord &conversation);
    MessageRecord &appendMessage(ConversationRecord &conversation, const QString &authorId, const QString &text);
    QString reactionValue(const QString &spaceId, const QString &key) const;
    QList<ReactionPreset> presetsOf(const QString &spaceId) const;
    bool mentions(const MessageRecord &message, const QString &userId) const;
    // "message.update" with the thread's summary on its root message, to the parent's viewers.
    void publishThreadSummary(ConversationRecord &thread);

    // Wire forms, as one viewer sees them.
    QJsonObject conversationJson(const ConversationRecord &conversation, const QString &viewerId) const;
    QJsonObject directChatJson(const ConversationRecord &conversation, const QString &viewerId) const;
    QJsonObject messageJson(
        const MessageRecord &message, const ConversationRecord &conversation, const QString &viewerId) const;
    QJsonArray reactionsJson(const MessageRecord &message, const QString &viewerId) const;
    // A poll message's metadata with its counts and the viewer's own vote.
    QString botMetadataFor(
        const MessageRecord &message, const ConversationRecord &conversation, const QString &viewerId) const;
    // Empty when the message carries no poll; "my_vote" only for a viewer.
    QJsonObject pollStateJson(
        const MessageRecord &message, const ConversationRecord &conversation, const QString &viewerId) const;
    Outcome castVote(const QString &userId, const QString &pollId, const QString &optionId);
    QJsonObject threadInfoJson(const ConversationRecord &thread, const QString &viewerId) const;
    QJsonObject memberJson(const QString &userId, const ConversationRecord &conversation) const;
    QJsonObject personJson(const QString &userId) const;
    int unreadCount(const ConversationRecord &conversation, const QString &userId) const;
    int mentionCount(const ConversationRecord &conversation, const QString &userId) const;
    QJsonObject attentionJson(const ConversationRecord &conversation, const QString &userId) const;

    struct ScriptedRefusal
    {
        QString type;
        QString error;
        int remaining = 0;
        QString spaceId;
    };

    Store _ownStore;
    Store *_store;
    Directory &_directory;
    TimeSource _time;
    qint64 _offsetMs = 0;
    std::optional<QDateTime> _fixedTime;
    EventSink _sink;
    std::function<void()> _changed;
    QList<Event> _outbox;
    QList<ScriptedRefusal> _refusals;
    QHash<QString, QSet<QString>> _permissionOverrides;
    QList<Handled> _handled;
    QHash<QString, QJsonArray> _commands;
    // Per user: favourite item ids, and the items used, newest first.
    QHash<QString, QSet<QString>> _memeFavorites;
    QHash<QString, QStringList> _memeRecent;
    FileLinkMaker _fileLinks;
    std::function<QJsonObject(const QString &conversationId)> _voiceRuntime;
    qint64 _fileLinkLifetime = 3600;
    QHash<QString, FileRecord> _files;
    int _searchLimit = 0;
    qint64 _searchWindowMs = 0;
    QHash<QString, QList<qint64>> _searchTimes; // per user, ms since the epoch
    std::shared_ptr<Integrations> _integrations;
};

} // namespace messaging_server
