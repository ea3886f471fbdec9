// Chat files: a reservation hands out a signed upload link for a member of
// the conversation, a confirmation stores the file, and a download link is
// given to whoever may see the file's conversation.
#include "messaging/messaging_model.h"

namespace messaging_server {

namespace {

// Tells reserveUpload whether the reservation must pass the conversation check; other file types
// skip it.
bool isChatKind(const QString &fileType)
{
    return fileType == QLatin1String("chat_image") || fileType == QLatin1String("chat_video")
        || fileType == QLatin1String("chat_audio") || fileType == QLatin1String("chat_file");
}

} // namespace

bool Model::handlesFiles(const QString &requestType)
{
    return fileRoutes().contains(requestType);
}

// handlesFiles answers from this same table, so an entry here is what makes a request type count
// as a file request.
const QHash<QString, Model::Handler> &Model::fileRoutes()
{
    static const QHash<QString, Handler> table {
        { QStringLiteral("file.get_upload_url"), &Model::reserveUpload },
        { QStringLiteral("file.confirm_upload"), &Model::confirmUpload },
        { QStringLiteral("file.get_download_url"), &Model::downloadUrl },
    };
    return table;
}

// An unknown conversation counts as not visible, so callers need no null check of their own.
bool Model::canSeeConversation(const QString &conversationId, const QString &userId) const
{
    const ConversationRecord *conversation = _store->conversation(conversationId);
    return conversation && canSee(*conversation, userId);
}

// The pointer aims into _files, so use it before the next insert, which may move the records.
const Model::FileRecord *Model::file(const QString &fileId) const
{
    const auto found = _files.constFind(fileId);
    return found == _files.constEnd() ? nullptr : &*found;
}

// Stores a file that is already confirmed, so downloadUrl can serve it without a reservation. An
// unknown conversation leaves the space id empty.
QString Model::seedFile(const QString &conversationId, const QString &ownerId, const QString &fileName,
    const QString &mimeType, qint64 fileSize)
{
    const QString id = newId(QStringLiteral("file-"));
    const ConversationRecord *conversation = _store->conversation(conversationId);
    _files.insert(id,
        FileRecord { ownerId, conversationId, conversation ? conversation->spaceId : QString(), fileName, mimeType,
            QStringLiteral("chat_file"), fileSize, true });
    return id;
}

// The caller picks the member that carries the link, which lets uploads and downloads share this:
// upload_url for one, download_url for the other.
QJsonObject Model::fileLink(const QString &fileId, const QString &purpose, const QString &key) const
{
    // With no link maker set, the link falls under the reserved .invalid domain, which never
    // resolves.
    const QString link = _fileLinks ? _fileLinks(fileId, purpose)
                                    : QStringLiteral("https://files.invalid/%1/%2?sig=none").arg(purpose, fileId);
    return QJsonObject { { key, link }, { QStringLiteral("file_id"), fileId },
        { QStringLiteral("expires_at"), double(now().addSecs(_fileLinkLifetime).toSecsSinceEpoch()) } };
}

Model::Outcome Model::reserveUpload(const QString &userId, const QJsonObject &payload)
{
    const QString fileName = payload.value(QStringLiteral("file_name")).toString();
    // JSON numbers are read as doubles; a missing or non-numeric size becomes 0 and is refused
    // below.
    const qint64 fileSize = qint64(payload.value(QStringLiteral("file_size")).toDouble());
    const QString fileType = payload.value(QStringLiteral("file_type")).toString();
    const QString conversationId = payload.value(QStringLiteral("conversation_id")).toString();
    if (fileName.isEmpty() || fileSize <= 0)
        return refuse(QStringLiteral("file_name and file_size are required"));
    if (isChatKind(fileType) && !canSeeConversation(conversationId, userId))
        return refuse(QStringLiteral("access denied"),
            { { QStringLiteral("code"), QStringLiteral("access_denied") },
                { QStringLiteral("message"), QStringLiteral("access denied") } });
    const QString id = newId(QStringLiteral("file-"));
    // The record starts unconfirmed, and downloadUrl refuses it until confirmUpload sets the flag.
    _files.insert(id,
        FileRecord { userId, conversationId, payload.value(QStringLiteral("space_id")).toString(), fileName,
            payload.value(QStringLiteral("mime_type")).toString(), fileType, fileSize, false });
    return Outcome { true, fileLink(id, QStringLiteral("upload"), QStringLiteral("upload_url")) };
}

Model::Outcome Model::confirmUpload(const QString &userId, const QJsonObject &payload)
{
    const QString fileId = payload.value(QStringLiteral("file_id")).toString();
    const auto found = _files.find(fileId);
    // Another user's file gets the same answer as a missing one, so the reply does not tell
    // whether the id exists.
    if (found == _files.end() || found->ownerId != userId)
        return refuse(QStringLiteral("file not found"),
            { { QStringLiteral("code"), QStringLiteral("access_denied") },
                { QStringLiteral("message"), QStringLiteral("file not found") } });
    // The iterator points into _files, so this edits the stored record; confirming twice changes
    // nothing more.
    found->confirmed = true;
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true }, { QStringLiteral("file_id"), fileId } } };
}

Model::Outcome Model::downloadUrl(const QString &userId, const QJsonObject &payload)
{
    const QString fileId = payload.value(QStringLiteral("file_id")).toString();
    const FileRecord *record = file(fileId);
    bool allowed = record && record->confirmed;
    // Only another user's file that has a conversation needs the visibility check. For the owner,
    // being confirmed is enough.
    if (allowed && record->ownerId != userId && !record->conversationId.isEmpty())
        allowed = canSeeConversation(record->conversationId, userId);
    // Unknown, unconfirmed and not visible all end in one answer.
    if (!allowed)
        return refuse(QStringLiteral("file not found"),
            { { QStringLiteral("code"), QStringLiteral("access_denied") },
                { QStringLiteral("message"), QStringLiteral("file not found") } });
    QJsonObject reply = fileLink(fileId, QStringLiteral("download"), QStringLiteral("download_url"));
    return Outcome { true, reply };
}

} // namespace messaging_server
