#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One command the server offers in a conversation: built-in ("/poll") or a
// bot's. Two commands are equal when their triggers are.
class SlashCommand
{
public:
    SlashCommand() = default;
    SlashCommand(
        QString trigger, QString description, std::optional<QString> usageHint = std::nullopt, bool isBuiltin = false);

    // Absent or null keys take the defaults; a value of another JSON type
    // throws json::TypeError, which fails the whole list.
    static SlashCommand fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &trigger() const { return _trigger; }
    const QString &description() const { return _description; }
    const std::optional<QString> &usageHint() const { return _usageHint; }
    bool isBuiltin() const { return _isBuiltin; }

    QString toString() const;

    bool operator==(const SlashCommand &other) const { return _trigger == other._trigger; }

private:
    QString _trigger;
    QString _description;
    std::optional<QString> _usageHint;
    bool _isBuiltin = false;
};
