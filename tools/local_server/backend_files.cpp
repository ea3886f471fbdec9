// File transfer: an upload address is reserved over the link, the bytes come
// in over the HTTP side, and a confirmed file is served from there.
#include "local_server/backend.h"

#include "local_server/credentials.h"
#include "local_server/payload_fields.h"

namespace local_server {

namespace {

// Takes a file through its stages: getUploadUrl checks the declared name, size and type and
// reserves an entry in _files with a signature and a deadline, acceptUpload puts in the bytes,
// confirmUpload lets the owner release it, and getDownloadUrl and servedFile give it out. The
// entry's uploaded and confirmed flags hold the order, so a step taken too early is refused. Files
// tied to a conversation need a download signature; the others are served by id alone. The last
// function passes a webhook post to the messaging side and flushes events.
bool isImageType(const QString &mimeType)
{
    return mimeType == QLatin1String("image/png") || mimeType == QLatin1String("image/jpeg")
        || mimeType == QLatin1String("image/gif") || mimeType == QLatin1String("image/webp");
}

// Whether the bytes start the way a picture of that type does.
bool hasImageMagic(const QString &mimeType, const QByteArray &bytes)
{
    if (mimeType == QLatin1String("image/png"))
        return bytes.startsWith("\x89PNG\r\n\x1a\n");
    if (mimeType == QLatin1String("image/jpeg"))
        return bytes.startsWith("\xff\xd8\xff");
    // GIF87a and GIF89a share these four bytes, so both versions pass.
    if (mimeType == QLatin1String("image/gif"))
        return bytes.startsWith("GIF8");
    // WebP sits in a RIFF container: bytes 0-3 are "RIFF", 4-7 hold a length that varies and is
    // skipped, 8-11 are "WEBP". On shorter input mid() returns less than four bytes and the
    // comparison fails.
    if (mimeType == QLatin1String("image/webp"))
        return bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
    // A type outside the four counts as a mismatch, not as a pass.
    return false;
}

bool isChatKind(const QString &fileType)
{
    return fileType == QLatin1String("chat_image") || fileType == QLatin1String("chat_video")
        || fileType == QLatin1String("chat_audio") || fileType == QLatin1String("chat_file");
}

// Link expiries are seconds since the epoch.
QJsonValue epochSeconds(const QDateTime &time)
{
    // JSON numbers are doubles; a count of seconds stays far below 2^53, so it is not rounded.
    return double(time.toSecsSinceEpoch());
}

} // namespace

Backend::Outcome Backend::getUploadUrl(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString fileName = fields.text("file_name");
    const std::optional<qint64> fileSize = fields.optionalInteger("file_size");
    const QString mimeType = fields.text("mime_type");
    const QString fileType = fields.text("file_type");
    const QString spaceId = fields.text("space_id");
    const QString conversationId = fields.text("conversation_id");
    const bool chat = isChatKind(fileType);
    const bool sound = fileType == QLatin1String("soundboard_sound");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (_fileBaseUrl.isEmpty())
        return refuse(QStringLiteral("file storage is not available"));
    // The optional is tested before it is dereferenced. Sizes of zero and below are refused, so an
    // empty body can never match a reservation in acceptUpload.
    if (fileName.isEmpty() || !fileSize || *fileSize <= 0)
        return refuse(QStringLiteral("file_name and file_size are required"));
    // Sounds have their own list of types and their own limit; one that is too long gets the same
    // code as one of the wrong type.
    if (sound && (!isSoundboardMime(mimeType) || *fileSize > kMaxSoundBytes))
        return refuseWithCode(QStringLiteral("invalid_file_type"), QStringLiteral("not a soundboard sound"));
    if (!chat && !sound && fileType != QLatin1String("avatar") && fileType != QLatin1String("space_avatar"))
        return refuseWithCode(QStringLiteral("invalid_file_type"), QStringLiteral("unsupported file type"));
    // Past the check above only avatar and space_avatar are left, so this rule binds those two
    // alone.
    if (!chat && !sound && !isImageType(mimeType))
        return refuseWithCode(QStringLiteral("invalid_file_type"), QStringLiteral("an avatar must be an image"));
    if (*fileSize > (chat ? kMaxChatUploadBytes : kMaxUploadBytes))
        return refuseWithCode(QStringLiteral("file_too_large"), QStringLiteral("the file is too large"));
    // A chat file goes to a conversation the sender may see.
    if (chat && !_messaging.canSeeConversation(conversationId, caller.userId))
        return refuseWithCode(QStringLiteral("access_denied"), QStringLiteral("access denied"));
    // An unknown space and a space owned by someone else get the same answer.
    if (fileType == QLatin1String("space_avatar")) {
        const Space *space = _state.space(spaceId);
        if (!space || space->ownerId != caller.userId)
            return refuseWithCode(QStringLiteral("access_denied"), QStringLiteral("access denied"));
    }

    // Size and type are still only what the caller declared; acceptUpload later holds the real
    // upload to them.
    StoredFile file;
    file.ownerId = caller.userId;
    file.fileName = fileName;
    file.fileSize = *fileSize;
    file.mimeType = mimeType;
    file.fileType = fileType;
    file.spaceId = spaceId;
    // The empty id is more than a default: confirmUpload demands a picture or sound for such a
    // file, and servedFile hands it out without a signature.
    file.conversationId = chat ? conversationId : QString();
    file.signature = credentials::newToken();
    file.expiresAt = now().addSecs(kUploadLifetimeSec);
    const QString fileId = credentials::newId(QStringLiteral("f-"));
    // Signature and deadline are copied out first, because file must not be read after the move
    // into _files.
    const QString signature = file.signature;
    const QDateTime expiresAt = file.expiresAt;
    _files.insert(fileId, std::move(file));
    return Outcome { true,
        QJsonObject { { QStringLiteral("upload_url"),
                          _fileBaseUrl + QStringLiteral("/upload/") + fileId + QStringLiteral("?sig=") + signature },
            { QStringLiteral("file_id"), fileId }, { QStringLiteral("expires_at"), epochSeconds(expiresAt) } } };
}

// Returns an HTTP status: 403 if the reservation cannot be used, 400 if the body is not what was
// declared, 200 once stored. Until the file is confirmed or the deadline passes, another upload to
// the same address replaces the bytes.
int Backend::acceptUpload(
    const QString &fileId, const QString &signature, const QByteArray &contentType, const QByteArray &bytes)
{
    const auto found = _files.find(fileId);
    // The end() test has to come first, since the last one dereferences the iterator.
    if (found == _files.end() || signature.isEmpty() || found->signature != signature)
        return 403;
    StoredFile &file = *found;
    if (file.confirmed || file.expiresAt <= now())
        return 403;
    // Both must match exactly: for a declared "image/png" a header with parameters after the type
    // is refused, and so is a body one byte longer or shorter.
    if (QString::fromLatin1(contentType) != file.mimeType || bytes.size() != file.fileSize)
        return 400;
    file.bytes = bytes;
    file.uploaded = true;
    return 200;
}

// A refusal here leaves the entry as it was, so before the deadline the owner can upload again to
// the same address and confirm once more.
Backend::Outcome Backend::confirmUpload(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString fileId = fields.text("file_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const auto found = _files.find(fileId);
    if (found == _files.end() || found->ownerId != caller.userId)
        return refuseWithCode(QStringLiteral("access_denied"), QStringLiteral("file not found"));
    StoredFile &file = *found;
    // The deadline only picks the error code for a file without bytes. A file uploaded in time can
    // still be confirmed later.
    if (!file.uploaded)
        return refuseWithCode(
            file.expiresAt <= now() ? QStringLiteral("upload_expired") : QStringLiteral("not_uploaded"),
            QStringLiteral("the file has not been uploaded"));
    // Pictures of a known type must start like one; other chat files are taken as they are.
    const bool sound = file.fileType == QLatin1String("soundboard_sound");
    if (sound && !hasAudioMagic(file.mimeType, file.bytes))
        return refuseWithCode(QStringLiteral("invalid_magic_bytes"), QStringLiteral("the bytes do not match the type"));
    // An avatar has no conversation, so it is checked whatever its type; a chat file of type
    // "image/png" is checked for its type; a chat file of type "application/pdf" is neither and
    // passes. Sounds are left out because they have no conversation either and would fail the
    // picture test.
    if (!sound && (isImageType(file.mimeType) || file.conversationId.isEmpty())
        && !hasImageMagic(file.mimeType, file.bytes))
        return refuseWithCode(QStringLiteral("invalid_magic_bytes"), QStringLiteral("the bytes do not match the type"));
    file.confirmed = true;
    _console(QStringLiteral("file %1 \"%2\" stored (%3 bytes)").arg(fileId, file.fileName).arg(file.fileSize));
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true }, { QStringLiteral("file_id"), fileId } } };
}

Backend::Outcome Backend::getDownloadUrl(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString fileId = fields.text("file_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const auto found = _files.find(fileId);
    // A missing, an unconfirmed and a hidden file all end in the same refusal below. The owner
    // keeps access even without seeing the conversation.
    const bool visible = found != _files.end() && found->confirmed
        && (found->conversationId.isEmpty() || found->ownerId == caller.userId
            || _messaging.canSeeConversation(found->conversationId, caller.userId));
    if (!visible)
        return refuseWithCode(QStringLiteral("access_denied"), QStringLiteral("file not found"));
    // Made on the first request and then reused, so addresses given out earlier keep working.
    if (found->downloadSignature.isEmpty())
        found->downloadSignature = credentials::newToken();
    return Outcome { true,
        QJsonObject { { QStringLiteral("download_url"),
                          _fileBaseUrl + QStringLiteral("/files/") + fileId + QStringLiteral("?sig=")
                              + found->downloadSignature },
            { QStringLiteral("file_id"), fileId },
            { QStringLiteral("expires_at"), epochSeconds(now().addSecs(kUploadLifetimeSec)) } } };
}

std::optional<Backend::ServedFile> Backend::servedFile(const QString &fileId, const QString &signature) const
{
    const auto found = _files.constFind(fileId);
    if (found == _files.constEnd() || !found->confirmed)
        return std::nullopt;
    // Until getDownloadUrl has made a signature the stored one is empty, and the first test then
    // refuses even a request whose own signature is empty.
    if (!found->conversationId.isEmpty()
        && (found->downloadSignature.isEmpty() || signature != found->downloadSignature))
        return std::nullopt;
    return ServedFile { found->mimeType.toLatin1(), found->bytes };
}

std::optional<QString> Backend::avatarAddressFor(const QString &userId, const QString &fileId) const
{
    const auto found = _files.constFind(fileId);
    if (found == _files.constEnd() || !found->confirmed || found->ownerId != userId)
        return std::nullopt;
    // No signature is appended; servedFile asks for one only when the file has a conversation id.
    return _fileBaseUrl + QStringLiteral("/files/") + fileId;
}

messaging_server::Model::HookAnswer Backend::deliverToWebhook(
    const QString &webhookId, const QString &token, const QByteArray &body, const QByteArray &signature)
{
    // The answer is kept in a local so that both flushes run before it is returned, the messaging
    // side first.
    const messaging_server::Model::HookAnswer answer = _messaging.deliverToWebhook(webhookId, token, body, signature);
    _messaging.flushEvents();
    flushEvents();
    return answer;
}

} // namespace local_server
