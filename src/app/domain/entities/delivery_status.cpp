/*
 * Holds how far one message got with one recipient, and converts that to and from JSON. The four
 * times go through readTime and writeTime, so they are all treated alike in both directions. Both
 * copyWith forms work on a copy of the fields and build a new object from it, leaving the original
 * as it was.
 */
#include "domain/entities/delivery_status.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"

namespace {
// Takes the raw value as a QVariant instead of reading it as text first, so a time of an
// unexpected kind does not throw the way the other keys do. A missing key arrives as an invalid
// QVariant.
std::optional<QDateTime> readTime(const QJsonObject &json, const QString &key)
{
    return DateTimeParser::parseNullable(json.value(key).toVariant());
}

// A time that is none leaves its key out.
void writeTime(QJsonObject &json, const QString &key, const std::optional<QDateTime> &time)
{
    if (time)
        json.insert(key, DateTimeParser::toIsoString(*time));
}
} // namespace

DeliveryStatus::DeliveryStatus(Fields fields)
    : _f(std::move(fields))
{
}

DeliveryStatus DeliveryStatus::fromJson(const QJsonObject &json)
{
    Fields f;
    f.recipientId = json::string(json, QStringLiteral("recipient_id"));
    f.status = message_status::fromString(json::optionalString(json, QStringLiteral("status")));
    f.sentAt = readTime(json, QStringLiteral("sent_at"));
    f.deliveredAt = readTime(json, QStringLiteral("delivered_at"));
    f.readAt = readTime(json, QStringLiteral("read_at"));
    f.failedAt = readTime(json, QStringLiteral("failed_at"));
    f.errorMessage = json::optionalString(json, QStringLiteral("error_message"));
    return DeliveryStatus(std::move(f));
}

QJsonObject DeliveryStatus::toJson() const
{
    QJsonObject json {
        { QStringLiteral("recipient_id"), _f.recipientId },
        { QStringLiteral("status"), message_status::name(_f.status) },
    };
    writeTime(json, QStringLiteral("sent_at"), _f.sentAt);
    writeTime(json, QStringLiteral("delivered_at"), _f.deliveredAt);
    writeTime(json, QStringLiteral("read_at"), _f.readAt);
    writeTime(json, QStringLiteral("failed_at"), _f.failedAt);
    if (_f.errorMessage)
        json.insert(QStringLiteral("error_message"), *_f.errorMessage);
    return json;
}

DeliveryStatus DeliveryStatus::copyWith(MessageStatus status, const Changes &changes) const
{
    // Nothing is cleared by a status change: going from failed to read with empty changes keeps
    // failedAt and errorMessage, so use isFailed() and not the presence of an error text to tell
    // the state.
    Fields f = _f;
    f.status = status;
    if (changes.readAt)
        f.readAt = changes.readAt;
    if (changes.deliveredAt)
        f.deliveredAt = changes.deliveredAt;
    if (changes.failedAt)
        f.failedAt = changes.failedAt;
    if (changes.errorMessage)
        f.errorMessage = changes.errorMessage;
    return DeliveryStatus(std::move(f));
}

DeliveryStatus DeliveryStatus::copyWith(MessageStatus status) const
{
    return copyWith(status, Changes {});
}

QString DeliveryStatus::toString() const
{
    // The leading "::" is needed, since the plain name would find this class's own toString, which
    // takes no argument.
    return QStringLiteral("DeliveryStatus(recipient: %1, status: %2)").arg(_f.recipientId, ::toString(_f.status));
}
