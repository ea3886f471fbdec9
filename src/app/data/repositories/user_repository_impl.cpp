/*
 * Reads user profiles and a user's space tags and updates the own profile, one server request per
 * method. Each method builds a spec, sets serverErrorKind as its refusal table, awaits the raw
 * reply through exchange and checks the payload before passing the same spec and reply to read for
 * parsing. The payload check has to come between the two steps, because the reader receives a
 * QJsonObject, which cannot show that the payload was null or of another type.
 */
#include "data/repositories/user_repository_impl.h"

#include "core/json/json_read.h"

#include "core/errors/error_text.h"
#include "core/network/network_exception.h"
#include "domain/errors/auth_exception.h"

namespace {
// Outside the coroutine: GCC cannot keep a literal's temporary across a suspension.
const QString kUserMe = QStringLiteral("user.me");
const QString kUserGet = QStringLiteral("user.get");
const QString kUserSpaceTags = QStringLiteral("user.space_tags");
const QString kUpdateProfile = QStringLiteral("user.update_profile");

// Which user a profile reply is about, for the log: its id and the keys it
// carried, never the e-mail or the names.
QString profileLogForm(const QJsonObject &body)
{
    // A body with "user_id" "u1" and an "email" gives "user_id=u1 keys=[email,user_id]". A missing
    // or non-string id leaves that part empty.
    QStringList keys = body.keys();
    keys.sort();
    // Both values go into one arg call, so a "%2" inside the id is not taken for a placeholder.
    return QStringLiteral("user_id=%1 keys=[%2]")
        .arg(body.value(QStringLiteral("user_id")).toString(), keys.join(QLatin1Char(',')));
}

// A server error text as a typed failure; the sign-in refusal keeps its own text.
ApiExceptionPtr serverErrorKind(const ServerRefusal &refusal)
{
    // Never returns null: a refusal without a text gets the generic one. Matching is by
    // case-sensitive substring and the order matters, so "invalid session, authentication
    // required" is a sign-in failure and not a validation error, while "first_name too long" is a
    // validation error.
    const QString text = refusal.error.value_or(ServerRequest::genericRefusal);
    if (text.contains(QLatin1String("authentication required")))
        return AuthException::unauthorized().clone();
    if (text.contains(QLatin1String("too long")) || text.contains(QLatin1String("invalid")))
        return std::make_shared<ValidationException>(text);
    return std::make_shared<UnknownApiException>(text);
}
} // namespace

// The logger is copied for _requests and then moved into _logger. Members are initialised in
// declaration order, so _requests must stay declared before _logger or it would be given a
// moved-from logger.
UserRepositoryImpl::UserRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, config, logger)
    , _logger(std::move(logger))
{
}

QCoro::Task<User> UserRepositoryImpl::getCurrentUserProfile()
{
    // No payload is given, since the request names no user.
    ServerRequest::Spec spec { kUserMe, std::nullopt, QStringLiteral("Failed to get user profile") };
    spec.refuse = serverErrorKind;
    const QJsonObject reply = co_await _requests.exchange(spec);
    const QJsonValue payload = reply.value(QStringLiteral("payload"));
    if (payload.isUndefined() || payload.isNull())
        throw UnknownApiException(QStringLiteral("user.me returned null payload"));
    // The reader gets its own copies of the logger and the original payload value; the latter is
    // needed because body is already an object and no longer shows the type that was sent.
    co_return _requests.read<User>(spec, reply, [logger = _logger, payload](const QJsonObject &body) {
        if (!payload.isObject())
            throw PlainException(QStringLiteral("user.me payload is not an object"));
        logger.debug(QStringLiteral("user.me response: ") + profileLogForm(body));
        return User::fromJson(body);
    });
}

QCoro::Task<User> UserRepositoryImpl::getUserPublicProfile(QString spaceId, QString userId)
{
    const QJsonObject request { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("user_id"), userId } };
    ServerRequest::Spec spec { kUserGet, request, QStringLiteral("Failed to get user public profile") };
    spec.refuse = serverErrorKind;
    const QJsonObject reply = co_await _requests.exchange(spec);
    const QJsonValue payload = reply.value(QStringLiteral("payload"));
    if (payload.isUndefined() || payload.isNull())
        throw UnknownApiException(QStringLiteral("user.get returned null payload"));
    // The requested id is logged beside the id in the reply, so a mismatch between the two shows
    // up in one line.
    co_return _requests.read<User>(spec, reply, [logger = _logger, payload, userId](const QJsonObject &body) {
        if (!payload.isObject())
            throw PlainException(QStringLiteral("user.get payload is not an object"));
        logger.debug(QStringLiteral("user.get response for %1: %2").arg(userId, profileLogForm(body)));
        return User::fromJson(body);
    });
}

QCoro::Task<UserSpaceTagsData> UserRepositoryImpl::getUserSpaceTags(QString spaceId, QString userId)
{
    ServerRequest::Spec spec { kUserSpaceTags,
        QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("user_id"), userId } },
        QStringLiteral("Failed to get user space tags") };
    spec.refuse = serverErrorKind;
    const QJsonObject reply = co_await _requests.exchange(spec);
    const QJsonValue payload = reply.value(QStringLiteral("payload"));
    if (payload.isUndefined() || payload.isNull())
        throw UnknownApiException(QStringLiteral("user.space_tags returned null payload"));
    co_return _requests.read<UserSpaceTagsData>(
        spec, reply, [logger = _logger, payload, userId](const QJsonObject &body) {
            if (!payload.isObject())
                throw PlainException(QStringLiteral("user.space_tags payload is not an object"));
            // Parsing comes before logging, so a body that makes fromJson throw leaves no debug
            // line. The line holds the full body, not just the keys as for the profiles.
            UserSpaceTagsData data = UserSpaceTagsData::fromJson(body);
            logger.debug(
                QStringLiteral("user.space_tags response for ") + userId + QStringLiteral(": ") + json::compact(body));
            return data;
        });
}

QCoro::Task<UpdateProfileResult> UserRepositoryImpl::updateProfile(
    std::optional<QString> avatarFileId, QString firstName, QString lastName, QString timeZone)
{
    // Names and time zone are sent each time, even when empty. The avatar key is sent only when
    // the optional is set, and a set but empty id still counts as set.
    QJsonObject request { { QStringLiteral("first_name"), firstName }, { QStringLiteral("last_name"), lastName },
        { QStringLiteral("timezone"), timeZone } };
    if (avatarFileId)
        request.insert(QStringLiteral("avatar_file_id"), *avatarFileId);
    ServerRequest::Spec spec { kUpdateProfile, request, QStringLiteral("Failed to update profile") };
    spec.refuse = serverErrorKind;
    const QJsonObject reply = co_await _requests.exchange(spec);
    const QJsonValue payload = reply.value(QStringLiteral("payload"));
    // Only the JSON value true counts as success; a missing key, false, 1 or the string "true" all
    // throw. The reader below can therefore fill in true without looking again.
    if (!payload.isObject() || payload.toObject().value(QStringLiteral("success")) != QJsonValue(true))
        throw UnknownApiException(QStringLiteral("Profile update was not successful"));
    // The avatar address stays optional, so an update can succeed without one in the reply.
    co_return _requests.read<UpdateProfileResult>(spec, reply, [](const QJsonObject &body) {
        return UpdateProfileResult { true, json::optionalString(body, QStringLiteral("avatar_url")) };
    });
}
