/*
 * Reads a bot's form description into a title, button labels and typed fields. The schema parser
 * hands each entry to the field parser, which returns nothing for one it cannot use, and the
 * remaining fields keep their order. A form left without fields is none, so a parsed schema has at
 * least one.
 */
#include "domain/entities/interactive_modal_schema.h"

#include <QJsonArray>

namespace {

std::optional<QString> modalNonEmptyText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

std::optional<ModalFieldType> modalFieldType(const QJsonValue &value)
{
    // A value that is not text converts to an empty string, which matches no type and gives none.
    const QString type = value.toString();
    if (type == QLatin1String("text"))
        return ModalFieldType::text;
    if (type == QLatin1String("checkbox"))
        return ModalFieldType::checkbox;
    if (type == QLatin1String("select"))
        return ModalFieldType::select;
    return std::nullopt;
}

} // namespace

std::optional<ModalField> ModalField::tryParse(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const std::optional<QString> id = modalNonEmptyText(object, QStringLiteral("id"));
    const std::optional<QString> label = modalNonEmptyText(object, QStringLiteral("label"));
    const std::optional<ModalFieldType> type = modalFieldType(object.value(QStringLiteral("type")));
    // Id, label and a known type are all required, since an unknown type has no meaningful
    // default.
    if (!id || !label || !type)
        return std::nullopt;
    ModalField field;
    field.id = *id;
    field.type = *type;
    field.label = *label;
    // Comparing with a JSON boolean makes the number 1 and the text "true" count as not required.
    field.required = object.value(QStringLiteral("required")) == QJsonValue(true);
    const QJsonValue placeholder = object.value(QStringLiteral("placeholder"));
    // Unlike the id and label, an empty placeholder is kept as a present, empty text.
    if (placeholder.isString())
        field.placeholder = placeholder.toString();
    const QJsonValue defaultValue = object.value(QStringLiteral("default"));
    // The default is read according to the field type: true on a text field is ignored, and so is
    // the text "true" on a checkbox.
    if (field.type == ModalFieldType::checkbox)
        field.defaultChecked = defaultValue.isBool() && defaultValue.toBool();
    else if (defaultValue.isString())
        field.defaultText = defaultValue.toString();
    // Options are read for a select alone. Entries lacking a value or label are skipped, and a
    // select with none left is dropped, as it would offer no choice.
    if (field.type == ModalFieldType::select) {
        for (const QJsonValue &entry : object.value(QStringLiteral("options")).toArray()) {
            if (!entry.isObject())
                continue;
            const std::optional<QString> value = modalNonEmptyText(entry.toObject(), QStringLiteral("value"));
            const std::optional<QString> optionLabel = modalNonEmptyText(entry.toObject(), QStringLiteral("label"));
            if (value && optionLabel)
                field.options.append(ModalSelectOption { *value, *optionLabel });
        }
        if (field.options.isEmpty())
            return std::nullopt;
    }
    return field;
}

std::optional<ModalSchema> ModalSchema::tryParse(const QJsonObject &json)
{
    const QJsonValue title = json.value(QStringLiteral("title"));
    const QJsonValue fields = json.value(QStringLiteral("fields"));
    // Trimming serves only the blank test; the title is stored as received.
    if (!title.isString() || title.toString().trimmed().isEmpty() || !fields.isArray())
        return std::nullopt;
    ModalSchema schema;
    schema.title = title.toString();
    // Missing or empty labels fall back to the defaults held by the struct.
    schema.submitLabel = modalNonEmptyText(json, QStringLiteral("submit_label")).value_or(schema.submitLabel);
    schema.cancelLabel = modalNonEmptyText(json, QStringLiteral("cancel_label")).value_or(schema.cancelLabel);
    for (const QJsonValue &entry : fields.toArray()) {
        if (std::optional<ModalField> field = ModalField::tryParse(entry))
            schema.fields.append(std::move(*field));
    }
    if (schema.fields.isEmpty())
        return std::nullopt;
    return schema;
}
