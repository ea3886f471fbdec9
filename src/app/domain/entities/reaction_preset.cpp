/*
 * Maps one palette entry to and from JSON through a plain Fields struct, which is filled first and
 * then moved into the object, so the entry has no setters.
 */
#include "domain/entities/reaction_preset.h"

#include "core/json/json_read.h"

ReactionPreset::ReactionPreset(Fields fields)
    : _f(std::move(fields))
{
}

ReactionPreset ReactionPreset::fromJson(const QJsonObject &json)
{
    Fields f;
    f.reactionKey = json::string(json, QStringLiteral("reaction_key"));
    f.reactionValue = json::string(json, QStringLiteral("reaction_value"));
    f.label = json::string(json, QStringLiteral("label"));
    // The two flags have opposite fallbacks: an entry that mentions neither is active but not a
    // default. The texts above are read without a fallback given here.
    f.isDefault = json::boolean(json, QStringLiteral("is_default"), false);
    f.isActive = json::boolean(json, QStringLiteral("is_active"), true);
    return ReactionPreset(std::move(f));
}

QJsonObject ReactionPreset::toJson() const
{
    return QJsonObject {
        { QStringLiteral("reaction_key"), _f.reactionKey },
        { QStringLiteral("reaction_value"), _f.reactionValue },
        { QStringLiteral("label"), _f.label },
        { QStringLiteral("is_default"), _f.isDefault },
        { QStringLiteral("is_active"), _f.isActive },
    };
}

QString ReactionPreset::toString() const
{
    // Label and active flag are left out of this text.
    return QStringLiteral("ReactionPreset(key: %1, value: %2, default: %3)")
        .arg(_f.reactionKey, _f.reactionValue, _f.isDefault ? QStringLiteral("true") : QStringLiteral("false"));
}
