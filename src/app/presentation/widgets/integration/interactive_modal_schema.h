#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The form a bot asks the client to open, read leniently: an unusable field
// is dropped, and a form without a title or without any usable field is none.
// JSON on purpose: the click reply hands the bot's schema object over
// untouched, and only this form reads it.
enum class ModalFieldType { text, checkbox, select };

struct ModalSelectOption
{
    QString value;
    QString label;
};

struct ModalField
{
    QString id;
    ModalFieldType type = ModalFieldType::text;
    QString label;
    bool required = false; // only a JSON true
    std::optional<QString> placeholder;
    QJsonValue defaultValue; // used only when of the field's kind
    QList<ModalSelectOption> options; // a select's, never empty for it

    static std::optional<ModalField> tryParse(const QJsonValue &json);
};

struct ModalSchema
{
    QString title;
    QString submitLabel = QStringLiteral("Отправить");
    QString cancelLabel = QStringLiteral("Отмена");
    QList<ModalField> fields;

    static std::optional<ModalSchema> tryParse(const QJsonObject &json);
};
