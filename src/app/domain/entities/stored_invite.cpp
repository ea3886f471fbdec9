/*
 * Turns an unfinished invite into compact JSON text and back. Both directions share the same key
 * names, and encode leaves out empty ids because decode reads a missing one as an empty text.
 */
#include "domain/entities/stored_invite.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

} // namespace

namespace stored_invite {

QString encode(const StoredInvite &invite)
{
    QJsonObject json { { QStringLiteral("token"), invite.token },
        { QStringLiteral("created_at"), invite.createdAt.toString(kDateFormat) },
        { QStringLiteral("stage"), invite.stage } };
    // An empty id gets no key at all, so stored text either names a request or does not mention
    // one.
    if (!invite.requestId.isEmpty())
        json.insert(QStringLiteral("request_id"), invite.requestId);
    if (!invite.spaceId.isEmpty())
        json.insert(QStringLiteral("space_id"), invite.spaceId);
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<StoredInvite> decode(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Text that is not JSON parses to a null document, so this one check covers broken text as
    // well as arrays.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject json = document.object();
    StoredInvite invite;
    invite.token = json.value(QStringLiteral("token")).toString();
    invite.createdAt = QDateTime::fromString(json.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
    // A token or date of another JSON type reads as an empty text above, so it is refused here
    // like a missing one.
    if (invite.token.isEmpty() || !invite.createdAt.isValid())
        return std::nullopt;
    const QString stage = json.value(QStringLiteral("stage")).toString();
    // An empty stage leaves the struct's own default in place.
    if (!stage.isEmpty())
        invite.stage = stage;
    invite.requestId = json.value(QStringLiteral("request_id")).toString();
    invite.spaceId = json.value(QStringLiteral("space_id")).toString();
    return invite;
}

} // namespace stored_invite
