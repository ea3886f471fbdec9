#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The form a bot asks the client to open, read leniently: an unusable field
// is dropped, and a form without a title or without any usable field is none.
enum class ModalFieldType { text, checkbox, select };

struct ModalSelectOption
{
    QString value;
    QString label;
    bool operator==(const ModalSelectOption &) const = default;
};

struct ModalField
{
    QString id;
    ModalFieldType type = ModalFieldType::text;
    QString label;
    bool required = false; // only a JSON true
    std::optional<QString> placeholder;
    // The initial value, kept only when it is of the field's kind: a text
    // for a text field or a select, a boolean for a checkbox.
    std::optional<QString> defaultText;
    bool defaultChecked = false;
    QList<ModalSelectOption> options; // a select's, never empty for it

    static std::optional<ModalField> tryParse(const QJsonValue &json);
    bool operator==(const ModalField &) const = default;
};

struct ModalSchema
{
    QString title;
    QString submitLabel = QStringLiteral("Отправить");
    QString cancelLabel = QStringLiteral("Отмена");
    QList<ModalField> fields;

    static std::optional<ModalSchema> tryParse(const QJsonObject &json);
    bool operator==(const ModalSchema &) const = default;
};
