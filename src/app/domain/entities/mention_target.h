#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

// A candidate of the "@" autocomplete: "user", "bot", "tag" or "special"
// ("here", "all"). Equal when the ids are.
class MentionTarget
{
public:
    struct Fields
    {
        QString type = QStringLiteral("user");
        QString id {};
        QString name {};
        QString displayName {};
        std::optional<QString> avatarUrl {};
    };

    MentionTarget() = default;
    explicit MentionTarget(Fields fields);

    // Each field takes the first non-blank text among its keys (trimmed);
    // values that are not texts are skipped. Only an "avatar_url" that is not
    // a text throws json::TypeError.
    static MentionTarget fromJson(const QJsonObject &json);

    const QString &type() const { return _f.type; }
    const QString &id() const { return _f.id; }
    const QString &name() const { return _f.name; }
    const QString &displayName() const { return _f.displayName; }
    const std::optional<QString> &avatarUrl() const { return _f.avatarUrl; }

    // The name to insert after "@".
    QString mentionName() const;
    // "@" followed by mentionName().
    QString mentionDisplayName() const;

    QString toString() const;

    bool operator==(const MentionTarget &other) const { return _f.id == other._f.id; }

private:
    Fields _f;
};

inline size_t qHash(const MentionTarget &target, size_t seed = 0)
{
    return qHash(target.id(), seed);
}
