#pragma once

#include "domain/entities/interactive_modal_schema.h"

#include <QJsonObject>
#include <QString>

#include <QList>

#include <optional>
#include <variant>

// What a click on a bot's button or drop-down sends.
struct ButtonClickRequest
{
    QString spaceId;
    QString conversationId;
    QString messageId;
    QString actionId;
    QString data; // the element's opaque data, as received
    QString signedToken;
    std::optional<QString> selectedValue; // a drop-down's chosen value

    // "selected_value" only when there is one (never a null).
    QJsonObject toJson() const;
};

// A form the bot asks the client to open: a token and a schema object. The
// schema is read here; one that is no usable form is none, and the form then
// shows as stale.
struct ModalOpenPayload
{
    QString token;
    std::optional<ModalSchema> schema;

    static std::optional<ModalOpenPayload> tryParse(const QJsonValue &json);
};

// One answer of a bot form: a text or a switch.
struct ModalFieldValue
{
    QString fieldId;
    std::variant<QString, bool> value;
};
using ModalFormValues = QList<ModalFieldValue>;

// What a bot form sends: its token and field id -> value.
struct ModalSubmitRequest
{
    QString token;
    QJsonObject values;

    static ModalSubmitRequest fromForm(QString token, const ModalFormValues &values);
    QJsonObject toJson() const;
};

// The reply to a click and to a form submission.
struct ButtonClickResponse
{
    bool ok = false; // only a JSON boolean counts
    std::optional<QString> ephemeralText; // non-empty when set
    std::optional<ModalOpenPayload> openModal;
    std::optional<QString> error; // non-empty when set

    bool hasEphemeralText() const { return ephemeralText && !ephemeralText->isEmpty(); }
    static ButtonClickResponse fromJson(const QJsonObject &json);
    QString toString() const;
};
