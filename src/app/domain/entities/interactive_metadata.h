#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The buttons and drop-downs a bot attaches to a message. Reading is lenient:
// an unusable member drops its entry (or the whole metadata), never throws.

enum class ButtonStyle { defaultStyle, primary, danger };

// The confirmation a button asks for before it acts.
struct ConfirmDialog
{
    QString title;
    QString text;
    QString confirmLabel = QStringLiteral("OK");
    QString cancelLabel = QStringLiteral("Отмена");

    static std::optional<ConfirmDialog> tryParse(const QJsonValue &json);
    bool operator==(const ConfirmDialog &) const = default;
};

struct SelectOption
{
    QString value;
    QString label;

    static std::optional<SelectOption> tryParse(const QJsonValue &json);
    bool operator==(const SelectOption &) const = default;
};

class ButtonElement;
class SelectElement;

// What every control carries; a control is a ButtonElement or a SelectElement.
class InteractiveElement
{
public:
    using Parsed = std::variant<ButtonElement, SelectElement>;

    QString type;
    QString actionId;
    QString data; // opaque, echoed back on a click
    QString signedToken;
    QStringList visibleToUserIds; // empty: everyone sees it

    bool isVisibleTo(const QString &userId) const;
    static std::optional<Parsed> tryParse(const QJsonObject &json);
};

class ButtonElement : public InteractiveElement
{
public:
    QString text; // kept untrimmed
    ButtonStyle style = ButtonStyle::defaultStyle;
    std::optional<ConfirmDialog> confirm;
};

class SelectElement : public InteractiveElement
{
public:
    QList<SelectOption> options; // never empty
    std::optional<QString> placeholder;
};

// The common part of a parsed control.
const InteractiveElement &elementBase(const InteractiveElement::Parsed &element);

// One row of controls.
struct InteractiveBlock
{
    QString type = QStringLiteral("actions");
    QList<InteractiveElement::Parsed> elements; // never empty

    static std::optional<InteractiveBlock> tryParse(const QJsonObject &json);
};

struct InteractiveMetadata
{
    QList<InteractiveBlock> blocks; // never empty

    // Version 1 (1, 1.0 or "1") with at least one readable "actions" block.
    static std::optional<InteractiveMetadata> tryParse(const std::optional<QString> &text);
    // The same, from an already decoded metadata object.
    static std::optional<InteractiveMetadata> tryParseMap(const QJsonObject &json);
};
