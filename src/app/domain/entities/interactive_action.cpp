/*
 * Turns button clicks and form answers into JSON and reads the reply to them. A reply may carry a
 * form to open, whose token comes back in the submit request together with the answers. Reading
 * does not fail on a malformed reply: an unusable member becomes false or absent, and the rest is
 * still read.
 */
#include "domain/entities/interactive_action.h"

namespace {

std::optional<QString> nonEmptyText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

QJsonObject ButtonClickRequest::toJson() const
{
    QJsonObject json { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("conversation_id"), conversationId },
        { QStringLiteral("message_id"), messageId }, { QStringLiteral("action_id"), actionId },
        { QStringLiteral("data"), data }, { QStringLiteral("signed_token"), signedToken } };
    if (selectedValue)
        json.insert(QStringLiteral("selected_value"), *selectedValue);
    return json;
}

// Two levels of failure differ here: without a token or a schema object there is no payload at
// all, while a schema object that cannot be used still gives a payload, with its token and an
// empty schema.
std::optional<ModalOpenPayload> ModalOpenPayload::tryParse(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const std::optional<QString> token = nonEmptyText(object, QStringLiteral("token"));
    const QJsonValue schema = object.value(QStringLiteral("schema"));
    if (!token || !schema.isObject())
        return std::nullopt;
    return ModalOpenPayload { *token, ModalSchema::tryParse(schema.toObject()) };
}

ModalSubmitRequest ModalSubmitRequest::fromForm(QString token, const ModalFormValues &values)
{
    ModalSubmitRequest request { std::move(token), {} };
    // The visit inserts whichever type the answer holds, so a switch goes out as a JSON boolean
    // and a text as a string. A repeated field id keeps the last answer.
    for (const ModalFieldValue &field : values)
        std::visit([&](const auto &value) { request.values.insert(field.fieldId, value); }, field.value);
    return request;
}

QJsonObject ModalSubmitRequest::toJson() const
{
    return QJsonObject { { QStringLiteral("token"), token }, { QStringLiteral("values"), values } };
}

ButtonClickResponse ButtonClickResponse::fromJson(const QJsonObject &json)
{
    ButtonClickResponse response;
    const QJsonValue ok = json.value(QStringLiteral("ok"));
    // The text "true" or the number 1 counts as not ok.
    response.ok = ok.isBool() && ok.toBool();
    response.ephemeralText = nonEmptyText(json, QStringLiteral("ephemeral_text"));
    response.openModal = ModalOpenPayload::tryParse(json.value(QStringLiteral("open_modal")));
    response.error = nonEmptyText(json, QStringLiteral("error"));
    return response;
}

QString ButtonClickResponse::toString() const
{
    return QStringLiteral("ButtonClickResponse(ok: %1, modal: %2)")
        .arg(ok ? QStringLiteral("true") : QStringLiteral("false"),
            openModal ? QStringLiteral("true") : QStringLiteral("false"));
}
