/*
 * Lists, creates and updates spaces, reads their members and sends invitations, all through
 * ServerRequest. Most methods work in two steps: exchange() brings the raw reply frame, then
 * read() turns its payload into domain objects under the same Spec, so that errors in either step
 * get that Spec's treatment. The Spec's refuse hook translates the server's words into typed
 * exceptions. Loading the list does more: it logs the reply, recognises an unreachable backend and
 * moves the reading of long lists to a worker thread.
 */
#include "data/repositories/space_repository_impl.h"

#include "core/errors/error_text.h"
#include "core/json/json_read.h"
#include "core/network/network_exception.h"
#include "data/datasources/server_request.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <variant>

namespace {

// Compared with the start of a dial target, where an IPv6 host stands in brackets before the port.
const QString kIpv6LoopbackPrefix = QStringLiteral("[::1]");
// Request types live outside the coroutines: GCC cannot keep a string
// literal's temporary array across a suspension point.
const QString kSpaceList = QStringLiteral("space.list");
const QString kSpaceCreate = QStringLiteral("space.create");
const QString kSpaceUpdate = QStringLiteral("space.update");
const QString kSpaceMembers = QStringLiteral("space.members");
const QString kSpaceInvite = QStringLiteral("space.invite");

// The reply's "error" as text, or nothing when absent or null.
std::optional<QString> errorField(const QJsonObject &payload, const QString &key = QStringLiteral("error"))
{
    const QJsonValue value = payload.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return json::textForm(value);
}

// A field holding only blanks comes back as an empty string, not as nothing, so callers that need
// text must test for both.
std::optional<QString> trimmedField(const QJsonObject &payload, const QString &key)
{
    if (auto value = errorField(payload, key))
        return value->trimmed();
    return std::nullopt;
}

// Keeps a key in the object with a null value where there is no text; inserting nothing would drop
// the key.
QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Lists longer than this are read into records on a worker thread: 20,000
// spaces take far longer than the event loop may wait.
constexpr qsizetype kSpacesReadAside = 1000;

// A payload that is there but is no object is nonsense, not "nothing": read
// as an empty object it would pass for an empty list or a saved space.
void requireObjectPayload(const QJsonObject &reply)
{
    // An absent or null payload passes and is read as empty later. A list, a number or a string
    // throws. It needs the whole reply, because toObject() would already have hidden the wrong
    // type.
    const QJsonValue payload = reply.value(QStringLiteral("payload"));
    if (!payload.isUndefined() && !payload.isNull() && !payload.isObject())
        throw json::TypeError(QStringLiteral("payload"), QStringLiteral("object"), payload);
}

} // namespace

SpaceRepositoryImpl::SpaceRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, config, logger)
    , _config(config)
    , _logger(std::move(logger))
{
}

// Tells from the wording alone whether a backend could not be reached. The text is lowered first,
// so new markers must be written in lower case or they will never match. The marker with quotes
// fits compact JSON, with no space after the colon.
bool SpaceRepositoryImpl::isConnectionRefusedError(const QString &text)
{
    const QString lower = text.toLower();
    for (const char *marker : { "connection refused", "dial tcp", "error while dialing", "grpc_code\":\"unavailable",
             "grpc_code=unavailable" }) {
        if (lower.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

// Takes the host and port after "dial tcp": "dial tcp chat:9000: connect: ..." gives "chat:9000",
// and "dial tcp [::1]:9000: ..." gives "[::1]:9000" through the second, bracketed form. The match
// is case-sensitive.
std::optional<QString> SpaceRepositoryImpl::extractDialTarget(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(dial tcp ([^:"]+:\d+|\[[^\]]+\]:\d+))"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// Turns an error payload into an exception, or returns null when "error" is absent or blank. An
// unreachable backend becomes a NetworkException with a fixed, readable message; any other error
// keeps the server's words and its grpc_code, with the whole payload as details.
ApiExceptionPtr SpaceRepositoryImpl::parseSpaceListError(const QJsonObject &payload)
{
    const std::optional<QString> error = trimmedField(payload, QStringLiteral("error"));
    if (!error || error->isEmpty())
        return nullptr;
    const std::optional<QString> grpcCode = trimmedField(payload, QStringLiteral("grpc_code"));
    const std::optional<QString> grpcMessage = trimmedField(payload, QStringLiteral("grpc_message"));
    // The three texts are joined so that a marker in any one of them is enough; the spaces keep
    // the end of one from running into the start of the next.
    const QString probe = (*error + QLatin1Char(' ') + grpcCode.value_or(QString()) + QLatin1Char(' ')
        + grpcMessage.value_or(QString()))
                              .toLower();

    // Either sign is enough: the code "UNAVAILABLE" in any case, or a marker in the joined text
    // when the code is missing or different.
    const bool unavailable
        = (grpcCode && grpcCode->toLower() == QLatin1String("unavailable")) || isConnectionRefusedError(probe);
    if (unavailable) {
        // Searched in the text as it came, not in the lowered probe, so the target keeps its
        // spelling. grpc_message is preferred; "error" is used only when that field is missing.
        const std::optional<QString> target = extractDialTarget(grpcMessage ? *grpcMessage : *error);
        QJsonObject details { { QStringLiteral("error"), *error }, { QStringLiteral("grpc_code"), orNull(grpcCode) },
            { QStringLiteral("grpc_message"), orNull(grpcMessage) } };
        if (target) {
            details.insert(QStringLiteral("grpc_target"), *target);
            if (target->startsWith(kIpv6LoopbackPrefix))
                details.insert(QStringLiteral("hint"),
                    QStringLiteral("Chat gRPC endpoint is IPv6 loopback; verify service bind on ::1 or "
                                   "switch gateway to 127.0.0.1."));
        }
        return std::make_shared<NetworkException>(
            QStringLiteral("The chat service is currently unavailable. Please try again."), grpcCode,
            json::compact(details));
    }
    return std::make_shared<UnknownApiException>(
        UnknownApiException(*error, json::compact(payload)).withCode(grpcCode));
}

// Gathers what helps to read the log entry. Unlike the details in parseSpaceListError(), absent
// fields are left out rather than written as null, and the error text is not included because the
// exception is logged beside it.
QJsonObject SpaceRepositoryImpl::buildSpaceListErrorContext(const QJsonObject &payload)
{
    const std::optional<QString> grpcMessage = trimmedField(payload, QStringLiteral("grpc_message"));
    const std::optional<QString> target = grpcMessage ? extractDialTarget(*grpcMessage) : std::nullopt;
    QJsonObject context;
    for (const char *key : { "msg_type", "request_id", "grpc_code", "grpc_method" }) {
        const QJsonValue value = payload.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull())
            context.insert(QLatin1String(key), value);
    }
    if (grpcMessage)
        context.insert(QStringLiteral("grpc_message"), *grpcMessage);
    if (target) {
        context.insert(QStringLiteral("grpc_target"), *target);
        if (target->startsWith(kIpv6LoopbackPrefix))
            context.insert(QStringLiteral("hint"), QStringLiteral("Service might not listen on IPv6 localhost (::1)"));
    }
    return context;
}

void SpaceRepositoryImpl::logSpaceListReply(const QJsonObject &reply) const
{
    // Writing out a list of thousands of spaces is only worth it when it is shown.
    if (_logger.minimumLevel() > LogLevel::debug)
        return;
    _logger.debug(QStringLiteral("=== SPACE.LIST RESPONSE (full) ==="));
    _logger.debug(QStringLiteral("Full response: ") + json::compact(reply));
    const QJsonValue payload = reply.value(QStringLiteral("payload"));
    if (!payload.isUndefined() && !payload.isNull())
        _logger.debug(QStringLiteral("Payload: ") + json::textForm(payload));
    if (payload.isObject()) {
        // toArray() gives an empty array when "spaces" is missing or no list, so the count reads 0
        // and no line of ids follows.
        const QJsonArray spaces = payload.toObject().value(QStringLiteral("spaces")).toArray();
        _logger.debug(QStringLiteral("Spaces count: %1").arg(spaces.size()));
        if (!spaces.isEmpty()) {
            QStringList ids;
            for (const QJsonValue &entry : spaces) {
                const QJsonObject object = entry.toObject();
                // "space_id" comes first, then "id", then the word "unknown". Each entry adds
                // exactly one text, so the ids line up with the count above, even for an entry
                // that is no object.
                QJsonValue id = object.value(QStringLiteral("space_id"));
                if (id.isUndefined() || id.isNull())
                    id = object.value(QStringLiteral("id"));
                ids << ((id.isUndefined() || id.isNull()) ? QStringLiteral("unknown") : json::textForm(id));
            }
            _logger.debug(QStringLiteral("Space IDs: ") + spaceListText(ids));
        }
    }
    _logger.debug(QString(35, QLatin1Char('=')));
}

// Loads the list in stages: exchange, logging, then reading, either here or on a worker. The hooks
// and the logging use this object, so it must stay alive until the task ends.
QCoro::Task<QList<Space>> SpaceRepositoryImpl::loadSpaces()
{
    ServerRequest::Spec spec { kSpaceList, std::nullopt, QStringLiteral("Failed to load spaces") };
    // A refused reply does not reach the logging after exchange(), so it is logged here first.
    // Null means that the payload held no error text to translate.
    spec.refuse = [this](const ServerRefusal &refusal) -> ApiExceptionPtr {
        logSpaceListReply(refusal.reply);
        ApiExceptionPtr error = parseSpaceListError(refusal.payload);
        if (!error)
            return nullptr;
        _logger.logError(
            QStringLiteral("space.list backend error"), error.get(), buildSpaceListErrorContext(refusal.payload));
        return error;
    };
    // Sorts other failures by their text: one that speaks of a refused connection becomes a
    // NetworkException, the rest an UnknownApiException such as "Failed to load spaces: <text>".
    // Both are logged with their source.
    spec.unexpected = [this](const QString &text) -> ApiExceptionPtr {
        ApiExceptionPtr wrapped;
        if (isConnectionRefusedError(text))
            wrapped = std::make_shared<NetworkException>(NetworkException::fromError(text));
        else
            wrapped = std::make_shared<UnknownApiException>(QStringLiteral("Failed to load spaces: ") + text, text);
        _logger.logError(QStringLiteral("Failed to load spaces"), wrapped.get(),
            QJsonObject { { QStringLiteral("source"), QStringLiteral("space.list") } });
        return wrapped;
    };
    QJsonObject reply = co_await _requests.exchange(spec);
    logSpaceListReply(reply);
    // Captures nothing, so the same reader can run here or be copied to a worker. It takes the
    // whole frame because the payload check needs it.
    const auto readSpaces = [](const QJsonObject &frame) {
        requireObjectPayload(frame);
        QList<Space> spaces;
        const QJsonObject payload = frame.value(QStringLiteral("payload")).toObject();
        for (const QJsonObject &entry : json::objectList(payload, QStringLiteral("spaces")))
            spaces.append(Space::fromJson(entry));
        return spaces;
    };
    // Only a size estimate: a payload or list of the wrong type counts as 0 and takes the short
    // way, where the reader does the strict check. With the limit at 1000, a list of 1000 is read
    // here and one of 1001 on a worker. It has to be taken before the reply is moved away below.
    const qsizetype listed
        = reply.value(QStringLiteral("payload")).toObject().value(QStringLiteral("spaces")).toArray().size();
    if (listed <= kSpacesReadAside)
        co_return _requests.read<QList<Space>>(spec, reply, [&](const QJsonObject &) { return readSpaces(reply); });

    // The reply goes along: once read, megabytes of JSON are freed there too.
    using Outcome = std::variant<QList<Space>, std::exception_ptr>;
    // From here on reply is an empty object, so nothing below may expect the frame in it. A copy
    // instead would share the data and keep it alive on this side.
    QFuture<Outcome> reading
        = QtConcurrent::run([frame = std::exchange(reply, QJsonObject()), readSpaces]() -> Outcome {
              try {
                  return readSpaces(frame);
              } catch (...) {
                  // Carried back as a value, so the exception keeps its type on the way to the
                  // awaiting thread.
                  return std::current_exception();
              }
          });
    const Outcome outcome = co_await reading;
    // Failures take the same way as those of a short list.
    co_return _requests.read<QList<Space>>(spec, reply, [&outcome](const QJsonObject &) {
        // The reader's argument is ignored, since reply was emptied; the result comes from the
        // worker. Rethrowing inside read() lets the Spec's handling see the failure.
        if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
            std::rethrow_exception(*error);
        return std::get<QList<Space>>(outcome);
    });
}

QCoro::Task<Space> SpaceRepositoryImpl::createSpace(QString name, QString description)
{
    const QJsonObject request { { QStringLiteral("name"), name }, { QStringLiteral("description"), description } };
    const ServerRequest::Spec spec { kSpaceCreate, request, QStringLiteral("Failed to create space") };
    const QJsonObject reply = co_await _requests.exchange(spec);
    // The new space's fields are read straight from the payload, whereas updateSpace() expects
    // them under "space". The reply can be captured by reference because read() is not awaited and
    // finishes before the coroutine's locals go.
    co_return _requests.read<Space>(spec, reply, [&reply](const QJsonObject &payload) {
        requireObjectPayload(reply);
        return Space::fromJson(payload);
    });
}

// Sends the id and only the fields that are set, so an unset one is absent from the request. For
// name, slug and description a set but empty string is still sent.
QCoro::Task<Space> SpaceRepositoryImpl::updateSpace(SpaceUpdate update)
{
    QJsonObject request { { QStringLiteral("space_id"), update.spaceId } };
    if (update.name)
        request.insert(QStringLiteral("name"), *update.name);
    if (update.slug)
        request.insert(QStringLiteral("slug"), *update.slug);
    if (update.description)
        request.insert(QStringLiteral("description"), *update.description);
    // Clearing wins over a new file: an empty id removes the avatar.
    if (update.clearAvatar)
        request.insert(QStringLiteral("avatar_file_id"), QString(QLatin1String("")));
    else if (update.avatarFileId && !update.avatarFileId->isEmpty())
        request.insert(QStringLiteral("avatar_file_id"), *update.avatarFileId);

    ServerRequest::Spec spec { kSpaceUpdate, request, QStringLiteral("Failed to update space") };
    // Matches the server's exact words; a refusal without a text compares as empty and fits none
    // of them. Null leaves the refusal without a translation of its own.
    spec.refuse = [](const ServerRefusal &refusal) -> ApiExceptionPtr {
        const QString error = refusal.error.value_or(QString());
        if (error == QLatin1String("space not found"))
            return std::make_shared<UnknownApiException>(QStringLiteral("Space not found"));
        if (error == QLatin1String("permission denied"))
            return std::make_shared<PermissionException>(
                PermissionException(QStringLiteral("Only space owner can perform this action"), QStringLiteral("space"),
                    QStringLiteral("update"))
                    .withCode(QStringLiteral("not_owner")));
        if (error == QLatin1String("slug already exists"))
            return std::make_shared<ValidationException>(QStringLiteral("This slug is already taken by another space"));
        if (error == QLatin1String("invalid slug format"))
            return std::make_shared<ValidationException>(
                QStringLiteral("Invalid slug format. Use only lowercase letters, numbers, and underscores"));
        return nullptr;
    };
    const QJsonObject reply = co_await _requests.exchange(spec);
    co_return _requests.read<Space>(spec, reply, [&reply](const QJsonObject &payload) {
        requireObjectPayload(reply);
        const QJsonValue space = payload.value(QStringLiteral("space"));
        // A reply without "space" gives a Space read from an empty object, which carries none of
        // the saved values. A "space" of another type is an error.
        if (space.isUndefined() || space.isNull())
            return Space::fromJson(QJsonObject());
        if (!space.isObject())
            throw json::TypeError(QStringLiteral("space"), QStringLiteral("object"), space);
        return Space::fromJson(space.toObject());
    });
}

QCoro::Task<QList<SpaceMember>> SpaceRepositoryImpl::getSpaceMembers(SpaceMembersQuery query)
{
    // The limit always goes along. An empty filter list counts as no filter, so the cursor is
    // still used then; with both a filled filter and a cursor, the cursor is dropped.
    QJsonObject request { { QStringLiteral("space_id"), query.spaceId }, { QStringLiteral("limit"), query.limit } };
    // A filter asks for those members only, so it goes without a cursor.
    if (query.filterUserIds && !query.filterUserIds->isEmpty())
        request.insert(QStringLiteral("filter_user_ids"), QJsonArray::fromStringList(*query.filterUserIds));
    else if (query.afterUserId && !query.afterUserId->isEmpty())
        request.insert(QStringLiteral("after_user_id"), *query.afterUserId);
    // Blanks around the search text are cut, and a text of blanks alone sends no search at all: "
    // ann " searches for "ann", "   " for nothing.
    if (query.searchQuery) {
        const QString search = query.searchQuery->trimmed();
        if (!search.isEmpty())
            request.insert(QStringLiteral("search_query"), search);
    }
    const ServerRequest::Spec spec { kSpaceMembers, request, QStringLiteral("Failed to get space members") };
    const QJsonObject reply = co_await _requests.exchange(spec);
    co_return _requests.read<QList<SpaceMember>>(spec, reply, [&reply](const QJsonObject &payload) {
        requireObjectPayload(reply);
        QList<SpaceMember> members;
        for (const QJsonObject &entry : json::objectList(payload, QStringLiteral("members")))
            members.append(SpaceMember::fromJson(entry));
        return members;
    });
}

// Returns the invitation's status as the server words it. The email is sent as given, with no
// trimming or format check here.
QCoro::Task<QString> SpaceRepositoryImpl::inviteMember(QString spaceId, QString email)
{
    const QJsonObject request { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("invitee_email"), email } };
    ServerRequest::Spec spec { kSpaceInvite, request, QStringLiteral("Failed to invite member") };
    // The server's words are matched exactly; anything else is shown as it came.
    spec.refuse = [](const ServerRefusal &refusal) -> ApiExceptionPtr {
        // An absent error text becomes empty and matches none of the cases below, so it ends in
        // null like any unknown wording.
        const QString error = refusal.error.value_or(QString());
        if (error == QLatin1String("email verification required"))
            return std::make_shared<ValidationException>(
                QStringLiteral("Для приглашения участников необходимо подтвердить email"));
        if (error == QLatin1String("permission denied"))
            return std::make_shared<PermissionException>(
                PermissionException::insufficientPermissions(QStringLiteral("invite member"), QStringLiteral("space")));
        // Both limits become a RateLimitException, so callers can tell them from the validation
        // cases by type.
        if (error == QLatin1String("daily invite limit exceeded"))
            return std::make_shared<RateLimitException>(QStringLiteral("Превышен дневной лимит приглашений (250)"));
        if (error == QLatin1String("daily email limit exceeded"))
            return std::make_shared<RateLimitException>(
                QStringLiteral("Превышен дневной лимит email приглашений (150)"));
        if (error == QLatin1String("already member"))
            return std::make_shared<ValidationException>(
                QStringLiteral("Пользователь уже является участником этого пространства"));
        if (error == QLatin1String("already invited"))
            return std::make_shared<ValidationException>(
                QStringLiteral("Пользователь уже приглашен в это пространство"));
        return nullptr;
    };
    // call() does the exchange and the reading in one step, as nothing here needs the raw reply. A
    // payload without "status" reads as "pending".
    co_return co_await _requests.call<QString>(spec, [](const QJsonObject &payload) {
        return json::string(payload, QStringLiteral("status"), QStringLiteral("pending"));
    });
}
