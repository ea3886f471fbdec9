/*
 * Turns each conversation or thread call into one request and its reply into domain records. A
 * method builds a JSON payload, has specOf wrap it with the request type and failure text, may add
 * a refuse hook that maps server refusals, and picks a reader for the reply's payload.
 * requestThrough then sends the spec through the repository's ServerRequest, waits, and runs the
 * reader. No call depends on an earlier one, but the ServerRequest is passed by pointer and used
 * again after the wait, so it has to outlive each running request.
 */
#include "data/repositories/conversation_repository_impl.h"

#include "core/json/json_read.h"
#include "data/realtime/message_event_rows.h"
#include "domain/errors/stale_sync_exception.h"

#include <QJsonArray>

#include <functional>
#include <optional>

namespace conversation_requests {

// Request types and failure texts live outside the coroutines: GCC cannot
// keep a string literal's temporary array across a suspension point.
const QString kConversationList = QStringLiteral("conversation.list");
const QString kDirectList = QStringLiteral("conversation.direct_list");
const QString kSync = QStringLiteral("conversation.sync");
const QString kMembers = QStringLiteral("conversation.members");
const QString kCreate = QStringLiteral("conversation.create");
const QString kUpdate = QStringLiteral("conversation.update");
const QString kDelete = QStringLiteral("conversation.delete");
const QString kAccess = QStringLiteral("conversation.access.manage");
const QString kThreadCreate = QStringLiteral("thread.create");
const QString kThreadGet = QStringLiteral("thread.get");
const QString kThreadList = QStringLiteral("thread.list");
const QString kThreadPin = QStringLiteral("thread.pin");
const QString kThreadUnpin = QStringLiteral("thread.unpin");
const QString kThreadTitle = QStringLiteral("thread.update_title");

// Compared whole and case-sensitively with the refusal's error text. "Permission denied" or a
// longer sentence does not match and so never becomes a PermissionException.
const QString kPermissionDenied = QStringLiteral("permission denied");
const QString kConversation = QStringLiteral("conversation");

// The reply's payload: none when it is absent or null. Anything but an
// object makes the reply unreadable.
std::optional<QJsonObject> replyPayloadOf(const QJsonObject &reply)
{
    // An absent payload and an explicit null come out the same, as none. An empty object is
    // different: it counts as a payload and goes to the reader as {}.
    const QJsonValue payload = reply.value(QStringLiteral("payload"));
    if (payload.isUndefined() || payload.isNull())
        return std::nullopt;
    // An array, text or number lands here. This runs inside the function given to
    // ServerRequest::read, so the TypeError is handled there like an error thrown while a record
    // is parsed.
    if (!payload.isObject())
        throw json::TypeError(QStringLiteral("payload"), QStringLiteral("object"), payload);
    return payload.toObject();
}

// Takes an optional so that each reader settles for itself what a missing payload means: an empty
// list, an empty object, a failure, or nothing at all.
template <typename T> using Reader = std::function<T(const std::optional<QJsonObject> &payload)>;

// Sends the request and reads the reply's payload (none when it has none).
// Refusals come out as `spec.refuse` maps them; what `read` throws that is
// not an API error kind becomes "<spec.failure>: <error>".
template <typename T>
QCoro::Task<T> requestThrough(const ServerRequest *requests, ServerRequest::Spec spec, Reader<T> read)
{
    // The coroutine is suspended here until the reply comes. The spec and the reader are held by
    // value in its frame, while `requests` is only a pointer and is used again below.
    const QJsonObject reply = co_await requests->exchange(spec);
    // The object passed in is ignored and the payload is taken from the whole reply again, which
    // keeps "no payload" apart from an empty one. Capturing by reference is enough because the
    // function is used only in the next statement, while both locals exist.
    const std::function<T(const QJsonObject &)> whole
        = [&reply, &read](const QJsonObject &) { return read(replyPayloadOf(reply)); };
    co_return requests->read<T>(spec, reply, whole);
}

// `words` continues the sentence "Failed to ...": "load conversations" gives "Failed to load
// conversations", which requestThrough's errors then extend with a colon and the cause.
ServerRequest::Spec specOf(const QString &type, QJsonObject payload, const QString &words)
{
    return ServerRequest::Spec(type, std::move(payload), QStringLiteral("Failed to ") + words);
}

// "permission denied", exactly as written, names the action refused on the conversation.
ServerRequest::Refuse deniedAs(const QString &action)
{
    // The action is captured by value because the hook runs after this function has returned, once
    // a refusal arrives. Null means the hook has no mapping for this refusal.
    return [action](const ServerRefusal &refusal) -> ApiExceptionPtr {
        if (refusal.error == kPermissionDenied)
            return PermissionException::insufficientPermissions(action, kConversation).clone();
        return nullptr;
    };
}

// Keeps the order of the reply. One entry that cannot be parsed fails the whole call: if the
// second of three throws, the exception leaves the function and the first record is dropped too,
// so callers never see a partial list.
template <typename Record>
QList<Record> recordsOf(const std::optional<QJsonObject> &payload, const QString &key,
    const std::function<Record(const QJsonObject &)> &fromJson)
{
    QList<Record> records;
    if (!payload)
        return records;
    for (const QJsonObject &entry : json::objectList(*payload, key))
        records.append(fromJson(entry));
    return records;
}

// Replies without a result still have to be objects when present.
bool nothingExpected(const std::optional<QJsonObject> &)
{
    // The bool only gives requestThrough a value type to work with; the methods that use this
    // reader return nothing and drop it. For them, ending without an exception is the success
    // signal.
    return true;
}

// For results built from one object. A missing payload is parsed as {}, so the type's own parser
// decides what absent fields mean, and the caller cannot tell the two cases apart.
QJsonObject objectOrEmpty(const std::optional<QJsonObject> &payload)
{
    return payload.value_or(QJsonObject());
}

// A created or changed record: no payload is a failure of its own.
Reader<Conversation> conversationFrom(const QString &type)
{
    // Holds its own copy of the type, since the reader runs only after the reply has come.
    return [type](const std::optional<QJsonObject> &payload) {
        // Already an API error, so it keeps this text without the "Failed to ..." prefix, for
        // example "Empty response from thread.create". An empty object passes this check and is
        // left to Conversation::fromJson.
        if (!payload)
            throw UnknownApiException(QStringLiteral("Empty response from ") + type);
        return Conversation::fromJson(*payload);
    };
}

} // namespace conversation_requests

ConversationRepositoryImpl::ConversationRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, std::move(config), std::move(logger))
{
}

// Arguments are taken by value here and in the other requests: the coroutine can outlive the
// caller's expression, and a reference parameter could dangle after the first suspension.
QCoro::Task<QList<Conversation>> ConversationRepositoryImpl::loadConversations(QString spaceId, QStringList types)
{
    // An empty `types` list is still sent, as an empty array, and is not left out of the payload.
    const QJsonObject payload { { QStringLiteral("space_id"), spaceId },
        { QStringLiteral("types"), QJsonArray::fromStringList(types) } };
    const ServerRequest::Spec spec = conversation_requests::specOf(
        conversation_requests::kConversationList, payload, QStringLiteral("load conversations"));
    const conversation_requests::Reader<QList<Conversation>> read = [](const std::optional<QJsonObject> &reply) {
        return conversation_requests::recordsOf<Conversation>(
            reply, QStringLiteral("conversations"), &Conversation::fromJson);
    };
    co_return co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<QList<DirectChat>> ConversationRepositoryImpl::loadDirectChats(QString spaceId)
{
    const QJsonObject payload { { QStringLiteral("space_id"), spaceId } };
    const ServerRequest::Spec spec = conversation_requests::specOf(
        conversation_requests::kDirectList, payload, QStringLiteral("load direct chats"));
    // This reply keeps its records under "chats", unlike the "conversations" of the general list;
    // a missing payload gives an empty list.
    const conversation_requests::Reader<QList<DirectChat>> read = [](const std::optional<QJsonObject> &reply) {
        return conversation_requests::recordsOf<DirectChat>(reply, QStringLiteral("chats"), &DirectChat::fromJson);
    };
    co_return co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<ConversationSyncResult> ConversationRepositoryImpl::syncConversations(
    QString spaceId, QString updatedSince, int limit)
{
    // `updatedSince` and `limit` go out as given; neither is parsed, clamped or checked here, so
    // the caller has to supply values the server accepts.
    const QJsonObject payload { { QStringLiteral("space_id"), spaceId },
        { QStringLiteral("updated_since"), updatedSince }, { QStringLiteral("limit"), limit } };
    ServerRequest::Spec spec
        = conversation_requests::specOf(conversation_requests::kSync, payload, QStringLiteral("sync conversations"));
    // A rate limit stays an UnknownApiException whose message is the
    // server's text: the catch-up recognises it by that.
    spec.refuse = [](const ServerRefusal &refusal) -> ApiExceptionPtr {
        // Gets a type of its own, so a caller can catch this one refusal apart from other sync
        // failures without comparing texts.
        if (refusal.error == QLatin1String("stale_sync"))
            return std::make_shared<StaleSyncException>();
        return nullptr;
    };
    const conversation_requests::Reader<ConversationSyncResult> read = [](const std::optional<QJsonObject> &reply) {
        return ConversationSyncResult::fromJson(conversation_requests::objectOrEmpty(reply));
    };
    co_return co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<QList<ConversationMember>> ConversationRepositoryImpl::getConversationMembers(QString conversationId)
{
    const QJsonObject payload { { QStringLiteral("conversation_id"), conversationId } };
    const ServerRequest::Spec spec = conversation_requests::specOf(
        conversation_requests::kMembers, payload, QStringLiteral("load conversation members"));
    const conversation_requests::Reader<QList<ConversationMember>> read = [](const std::optional<QJsonObject> &reply) {
        return conversation_requests::recordsOf<ConversationMember>(
            reply, QStringLiteral("members"), &ConversationMember::fromJson);
    };
    co_return co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<Conversation> ConversationRepositoryImpl::createConversation(NewConversation conversation)
{
    // `member_ids` is always present, even when empty, and the conversation type is sent as its
    // text name.
    QJsonObject payload { { QStringLiteral("space_id"), conversation.spaceId },
        { QStringLiteral("name"), conversation.name },
        { QStringLiteral("type"), conversation_type::name(conversation.type) },
        { QStringLiteral("is_public"), conversation.isPublic }, { QStringLiteral("is_direct"), conversation.isDirect },
        { QStringLiteral("member_ids"), QJsonArray::fromStringList(conversation.memberIds) } };
    // No tag list and an empty one are treated alike: `tag_ids` is left out. With one tag "a" the
    // payload gains "tag_ids": ["a"].
    if (conversation.tagIds && !conversation.tagIds->isEmpty())
        payload.insert(QStringLiteral("tag_ids"), QJsonArray::fromStringList(*conversation.tagIds));
    ServerRequest::Spec spec
        = conversation_requests::specOf(conversation_requests::kCreate, payload, QStringLiteral("create conversation"));
    // A spec has one refuse hook, so the permission check that deniedAs makes for other requests
    // is written out here beside the tag check. The server's tag text is replaced by wording of
    // our own.
    spec.refuse = [](const ServerRefusal &refusal) -> ApiExceptionPtr {
        if (refusal.error == conversation_requests::kPermissionDenied)
            return PermissionException::insufficientPermissions(
                QStringLiteral("create"), conversation_requests::kConversation)
                .clone();
        if (refusal.error == QLatin1String("tag does not belong to the specified space"))
            return std::make_shared<ValidationException>(QStringLiteral("Selected tag does not belong to this space"));
        return nullptr;
    };
    const conversation_requests::Reader<Conversation> read
        = conversation_requests::conversationFrom(conversation_requests::kCreate);
    co_return co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<Conversation> ConversationRepositoryImpl::updateConversation(QString conversationId, QString newName)
{
    const QJsonObject payload { { QStringLiteral("conversation_id"), conversationId },
        { QStringLiteral("new_name"), newName } };
    ServerRequest::Spec spec
        = conversation_requests::specOf(conversation_requests::kUpdate, payload, QStringLiteral("update conversation"));
    spec.refuse = conversation_requests::deniedAs(QStringLiteral("update"));
    const conversation_requests::Reader<Conversation> read
        = conversation_requests::conversationFrom(conversation_requests::kUpdate);
    co_return co_await conversation_requests::requestThrough(&_requests, spec, read);
}

// One delete can report several removed conversations, so the result is a list. A reply without a
// payload counts as success with an empty list.
QCoro::Task<QList<DeletedConversation>> ConversationRepositoryImpl::deleteConversation(QString conversationId)
{
    const QJsonObject payload { { QStringLiteral("conversation_id"), conversationId } };
    ServerRequest::Spec spec
        = conversation_requests::specOf(conversation_requests::kDelete, payload, QStringLiteral("delete conversation"));
    spec.refuse = conversation_requests::deniedAs(QStringLiteral("delete"));
    const conversation_requests::Reader<QList<DeletedConversation>> read = [](const std::optional<QJsonObject> &reply) {
        return conversation_requests::recordsOf<DeletedConversation>(
            reply, QStringLiteral("deleted_conversations"), &DeletedConversation::fromJson);
    };
    co_return co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<> ConversationRepositoryImpl::manageConversationAccess(
    QString action, QString conversationId, QString subjectId, QString subjectType)
{
    const QJsonObject payload { { QStringLiteral("conversation_id"), conversationId },
        { QStringLiteral("action"), action }, { QStringLiteral("subject_type"), subjectType },
        { QStringLiteral("subject_id"), subjectId } };
    ServerRequest::Spec spec = conversation_requests::specOf(
        conversation_requests::kAccess, payload, QStringLiteral("manage conversation access"));
    // The refusal names "manage access" whatever `action` was requested; the action itself travels
    // only in the payload.
    spec.refuse = conversation_requests::deniedAs(QStringLiteral("manage access"));
    const conversation_requests::Reader<bool> read = conversation_requests::nothingExpected;
    co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<Conversation> ConversationRepositoryImpl::createThread(
    QStringList memberIds, QString parentConversationId, QString rootMessageId, QString title)
{
    const QJsonObject payload { { QStringLiteral("parent_conversation_id"), parentConversationId },
        { QStringLiteral("root_message_id"), rootMessageId }, { QStringLiteral("title"), title },
        { QStringLiteral("member_ids"), QJsonArray::fromStringList(memberIds) } };
    // No refuse hook is set for this request, so a refusal gets no special mapping here. getThread
    // and listThreads work the same way.
    const ServerRequest::Spec spec
        = conversation_requests::specOf(conversation_requests::kThreadCreate, payload, QStringLiteral("create thread"));
    const conversation_requests::Reader<Conversation> read
        = conversation_requests::conversationFrom(conversation_requests::kThreadCreate);
    co_return co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<server::ThreadData> ConversationRepositoryImpl::getThread(QString threadId)
{
    const QJsonObject payload { { QStringLiteral("thread_id"), threadId } };
    const ServerRequest::Spec spec
        = conversation_requests::specOf(conversation_requests::kThreadGet, payload, QStringLiteral("get thread"));
    const conversation_requests::Reader<server::ThreadData> read = [](const std::optional<QJsonObject> &reply) {
        return threadDataFrom(conversation_requests::objectOrEmpty(reply));
    };
    co_return co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<QList<ThreadInfo>> ConversationRepositoryImpl::listThreads(QString filter, QString spaceId)
{
    // Asks for a single page from offset 0 and never for a second, so the result comes from the
    // first kThreadListLimit threads that match the filter.
    const QJsonObject payload { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("filter"), filter },
        { QStringLiteral("limit"), kThreadListLimit }, { QStringLiteral("offset"), 0 } };
    const ServerRequest::Spec spec
        = conversation_requests::specOf(conversation_requests::kThreadList, payload, QStringLiteral("list threads"));
    const conversation_requests::Reader<QList<ThreadInfo>> read = [](const std::optional<QJsonObject> &reply) {
        return conversation_requests::recordsOf<ThreadInfo>(reply, QStringLiteral("threads"), &ThreadInfo::fromJson);
    };
    co_return co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<server::ThreadPinned> ConversationRepositoryImpl::pinThread(QString conversationId, QString threadId)
{
    // Pinning needs both ids and returns the pinned record read from the reply; unpinning sends
    // the thread id alone and returns nothing.
    const QJsonObject payload { { QStringLiteral("thread_id"), threadId },
        { QStringLiteral("conversation_id"), conversationId } };
    ServerRequest::Spec spec
        = conversation_requests::specOf(conversation_requests::kThreadPin, payload, QStringLiteral("pin thread"));
    spec.refuse = conversation_requests::deniedAs(QStringLiteral("pin thread"));
    const conversation_requests::Reader<server::ThreadPinned> read = [](const std::optional<QJsonObject> &reply) {
        return threadPinnedFrom(conversation_requests::objectOrEmpty(reply));
    };
    co_return co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<> ConversationRepositoryImpl::unpinThread(QString threadId)
{
    const QJsonObject payload { { QStringLiteral("thread_id"), threadId } };
    ServerRequest::Spec spec
        = conversation_requests::specOf(conversation_requests::kThreadUnpin, payload, QStringLiteral("unpin thread"));
    spec.refuse = conversation_requests::deniedAs(QStringLiteral("unpin thread"));
    const conversation_requests::Reader<bool> read = conversation_requests::nothingExpected;
    co_await conversation_requests::requestThrough(&_requests, spec, read);
}

QCoro::Task<> ConversationRepositoryImpl::updateThreadTitle(QString threadId, QString title)
{
    const QJsonObject payload { { QStringLiteral("thread_id"), threadId }, { QStringLiteral("title"), title } };
    ServerRequest::Spec spec = conversation_requests::specOf(
        conversation_requests::kThreadTitle, payload, QStringLiteral("update thread title"));
    spec.refuse = conversation_requests::deniedAs(QStringLiteral("update thread title"));
    const conversation_requests::Reader<bool> read = conversation_requests::nothingExpected;
    co_await conversation_requests::requestThrough(&_requests, spec, read);
}
