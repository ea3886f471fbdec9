/*
 * Reads slash commands from server JSON, writes them back with the same keys, and gives a short
 * text form for display.
 */
#include "domain/entities/slash_command.h"

#include "core/json/json_read.h"

SlashCommand::SlashCommand(QString trigger, QString description, std::optional<QString> usageHint, bool isBuiltin)
    : _trigger(std::move(trigger))
    , _description(std::move(description))
    , _usageHint(std::move(usageHint))
    , _isBuiltin(isBuiltin)
{
}

SlashCommand SlashCommand::fromJson(const QJsonObject &json)
{
    return SlashCommand(json::string(json, QStringLiteral("trigger")),
        json::string(json, QStringLiteral("description")), json::optionalString(json, QStringLiteral("usage_hint")),
        json::boolean(json, QStringLiteral("is_builtin"), false));
}

QJsonObject SlashCommand::toJson() const
{
    QJsonObject json { { QStringLiteral("trigger"), _trigger }, { QStringLiteral("description"), _description } };
    // An unset hint leaves the key out, so reading the result back gives an unset hint again, not
    // an empty one.
    if (_usageHint)
        json.insert(QStringLiteral("usage_hint"), *_usageHint);
    json.insert(QStringLiteral("is_builtin"), _isBuiltin);
    return json;
}

QString SlashCommand::toString() const
{
    // Both values go into one arg call, so a "%2" inside the trigger is not taken for a
    // placeholder.
    return QStringLiteral("SlashCommand(trigger: %1, builtin: %2)")
        .arg(_trigger, _isBuiltin ? QStringLiteral("true") : QStringLiteral("false"));
}
