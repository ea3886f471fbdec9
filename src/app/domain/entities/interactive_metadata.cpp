/*
 * Reads bot controls top down: text to metadata object, object to blocks, block to elements,
 * element to a button or a select. Each level returns nothing when its own required members are
 * unusable, and the level above skips that entry and keeps its siblings. Emptiness travels upward:
 * a block that loses its last element is dropped, and metadata that loses its last block is none.
 * Callers therefore never get an empty container from these parsers.
 */
#include "domain/entities/interactive_metadata.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Accepts the number 1, which JSON does not tell apart from 1.0, and the exact text "1". The text
// "1.0" and the boolean true are refused.
bool interactiveIsVersionOne(const QJsonValue &version)
{
    if (version.isString())
        return version.toString() == QLatin1String("1");
    return version.isDouble() && version.toDouble() == 1.0;
}

// A text member that is present and not empty.
std::optional<QString> interactiveNonEmptyText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// A text member whose trimmed form is not empty; kept as received.
std::optional<QString> interactiveNonBlankText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString() || value.toString().trimmed().isEmpty())
        return std::nullopt;
    return value.toString();
}

// Matching is exact, so "Primary", an unknown name and a value that is not text all give the
// default style.
ButtonStyle interactiveButtonStyle(const QJsonValue &value)
{
    const QString style = value.isString() ? value.toString() : QString();
    if (style == QLatin1String("primary"))
        return ButtonStyle::primary;
    if (style == QLatin1String("danger"))
        return ButtonStyle::danger;
    return ButtonStyle::defaultStyle;
}

} // namespace

std::optional<ConfirmDialog> ConfirmDialog::tryParse(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    // Title and text must hold more than whitespace, yet they are stored untrimmed.
    const QJsonObject object = json.toObject();
    const std::optional<QString> title = interactiveNonBlankText(object, QStringLiteral("title"));
    const std::optional<QString> text = interactiveNonBlankText(object, QStringLiteral("text"));
    if (!title || !text)
        return std::nullopt;
    ConfirmDialog dialog;
    dialog.title = *title;
    dialog.text = *text;
    // An absent or empty label keeps the default already set in the struct. A label of spaces is
    // not empty, so it replaces the default.
    dialog.confirmLabel
        = interactiveNonEmptyText(object, QStringLiteral("confirm_label")).value_or(dialog.confirmLabel);
    dialog.cancelLabel = interactiveNonEmptyText(object, QStringLiteral("cancel_label")).value_or(dialog.cancelLabel);
    return dialog;
}

// Both members are required; an option with only a value or only a label is none, and the select
// reading it leaves it out.
std::optional<SelectOption> SelectOption::tryParse(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const std::optional<QString> value = interactiveNonEmptyText(object, QStringLiteral("value"));
    const std::optional<QString> label = interactiveNonEmptyText(object, QStringLiteral("label"));
    if (!value || !label)
        return std::nullopt;
    return SelectOption { *value, *label };
}

// Ids are compared exactly, and an empty list means no restriction.
bool InteractiveElement::isVisibleTo(const QString &userId) const
{
    return visibleToUserIds.isEmpty() || visibleToUserIds.contains(userId);
}

const InteractiveElement &elementBase(const InteractiveElement::Parsed &element)
{
    // The explicit return type is needed: the two alternatives would otherwise deduce different
    // types, which std::visit rejects, and would be returned as copies. The reference points into
    // the variant and is valid only as long as it lives and keeps its alternative.
    return std::visit([](const auto &control) -> const InteractiveElement & { return control; }, element);
}

// Checks the members common to both kinds first, then branches on the type. The action id and
// signed token are mandatory because a click request sends them back.
std::optional<InteractiveElement::Parsed> InteractiveElement::tryParse(const QJsonObject &json)
{
    const QJsonValue typeValue = json.value(QStringLiteral("type"));
    const std::optional<QString> actionId = interactiveNonEmptyText(json, QStringLiteral("action_id"));
    const std::optional<QString> signedToken = interactiveNonEmptyText(json, QStringLiteral("signed_token"));
    if (!typeValue.isString() || !actionId || !signedToken)
        return std::nullopt;
    // Collected once here and then copied into whichever control is built.
    InteractiveElement base;
    base.type = typeValue.toString();
    base.actionId = *actionId;
    base.signedToken = *signedToken;
    const QJsonValue data = json.value(QStringLiteral("data"));
    // Data of another JSON type is read as empty and does not drop the control.
    base.data = data.isString() ? data.toString() : QString();
    // A list that is not a list leaves the control visible to everyone.
    for (const QJsonValue &id : json.value(QStringLiteral("visibility_user_ids")).toArray()) {
        if (id.isString())
            base.visibleToUserIds.append(id.toString());
    }

    if (base.type == QLatin1String("button")) {
        const std::optional<QString> text = interactiveNonBlankText(json, QStringLiteral("text"));
        if (!text)
            return std::nullopt;
        ButtonElement button;
        // Assigns only the inherited part of the button; its own members are filled in below.
        static_cast<InteractiveElement &>(button) = base;
        button.text = *text;
        button.style = interactiveButtonStyle(json.value(QStringLiteral("style")));
        button.confirm = ConfirmDialog::tryParse(json.value(QStringLiteral("confirm")));
        return Parsed(std::move(button));
    }
    if (base.type == QLatin1String("select")) {
        SelectElement select;
        static_cast<InteractiveElement &>(select) = base;
        // A value that is not an array converts to an empty one, so missing options end in the
        // same refusal as a list with no usable entry.
        for (const QJsonValue &entry : json.value(QStringLiteral("options")).toArray()) {
            if (std::optional<SelectOption> option = SelectOption::tryParse(entry))
                select.options.append(*option);
        }
        if (select.options.isEmpty())
            return std::nullopt;
        select.placeholder = interactiveNonEmptyText(json, QStringLiteral("placeholder"));
        return Parsed(std::move(select));
    }
    // An unknown control type is dropped, so the known controls beside it still show.
    return std::nullopt;
}

std::optional<InteractiveBlock> InteractiveBlock::tryParse(const QJsonObject &json)
{
    const QJsonValue type = json.value(QStringLiteral("type"));
    const QJsonValue elements = json.value(QStringLiteral("elements"));
    // Only "actions" blocks are read; the struct's default type already holds that text, so it is
    // not copied.
    if (!type.isString() || type.toString() != QLatin1String("actions") || !elements.isArray())
        return std::nullopt;
    InteractiveBlock block;
    for (const QJsonValue &entry : elements.toArray()) {
        if (!entry.isObject())
            continue;
        // With one valid button and one element of unknown type, the block ends up holding just
        // the button.
        if (std::optional<InteractiveElement::Parsed> element = InteractiveElement::tryParse(entry.toObject()))
            block.elements.append(std::move(*element));
    }
    if (block.elements.isEmpty())
        return std::nullopt;
    return block;
}

// Decodes the text and leaves the version and block checks to tryParseMap, so both entry points
// apply the same rules. Absent or empty text, invalid JSON and a top-level array all give none.
std::optional<InteractiveMetadata> InteractiveMetadata::tryParse(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return tryParseMap(document.object());
}

std::optional<InteractiveMetadata> InteractiveMetadata::tryParseMap(const QJsonObject &json)
{
    const QJsonValue blocks = json.value(QStringLiteral("blocks"));
    // The version is checked before any block is read, so metadata of another version is refused
    // whole.
    if (!interactiveIsVersionOne(json.value(QStringLiteral("version"))) || !blocks.isArray())
        return std::nullopt;
    InteractiveMetadata metadata;
    for (const QJsonValue &entry : blocks.toArray()) {
        if (!entry.isObject())
            continue;
        if (std::optional<InteractiveBlock> block = InteractiveBlock::tryParse(entry.toObject()))
            metadata.blocks.append(std::move(*block));
    }
    if (metadata.blocks.isEmpty())
        return std::nullopt;
    return metadata;
}
