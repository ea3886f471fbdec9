/*
 * Builds an autocomplete candidate from JSON that may use several key spellings, then picks the
 * text that goes after "@". Parsing keeps the texts as sent, apart from trimming; a leading "@" is
 * dropped only when mentionName() is asked.
 */
#include "domain/entities/mention_target.h"

#include "core/json/json_read.h"

#include <initializer_list>

namespace {
QString firstNonBlank(const QJsonObject &json, std::initializer_list<QString> keys)
{
    for (const QString &key : keys) {
        const QJsonValue value = json.value(key);
        // Numbers and nulls are passed over, so { "id": 42, "user_id": "u1" } gives "u1".
        if (!value.isString())
            continue;
        const QString text = value.toString().trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// Trimmed, with one leading "@" removed.
QString clean(const QString &text)
{
    QString result = text.trimmed();
    // Only one "@" goes: " @ann" becomes "ann", but "@@ann" becomes "@ann".
    if (result.startsWith(QLatin1Char('@')))
        result.remove(0, 1);
    return result;
}
} // namespace

MentionTarget::MentionTarget(Fields fields)
    : _f(std::move(fields))
{
}

MentionTarget MentionTarget::fromJson(const QJsonObject &json)
{
    Fields f;
    f.type = firstNonBlank(json, { QStringLiteral("type"), QStringLiteral("member_type") });
    if (f.type.isEmpty())
        f.type = QStringLiteral("user");
    f.id = firstNonBlank(json,
        { QStringLiteral("id"), QStringLiteral("target_id"), QStringLiteral("user_id"), QStringLiteral("bot_id") });
    f.name = firstNonBlank(json, { QStringLiteral("name"), QStringLiteral("username"), QStringLiteral("handle") });
    f.displayName = firstNonBlank(json,
        { QStringLiteral("display_name"), QStringLiteral("displayName"), QStringLiteral("name"),
            QStringLiteral("username") });
    // Matters when only "handle" was given, as that key is not among those tried for the display
    // name.
    if (f.displayName.isEmpty())
        f.displayName = f.name;
    f.avatarUrl = json::optionalString(json, QStringLiteral("avatar_url"));
    return MentionTarget(std::move(f));
}

QString MentionTarget::mentionName() const
{
    if (const QString name = clean(_f.name); !name.isEmpty())
        return name;
    const QString id = clean(_f.id);
    const QString display = clean(_f.displayName);
    // Without a name, a special or tag prefers its id: id "here" with display name "Everyone"
    // gives "here". Other types prefer the display name, here "Everyone", and use the id last.
    if (_f.type != QLatin1String("special") && _f.type != QLatin1String("tag"))
        return display.isEmpty() ? id : display;
    if (!id.isEmpty())
        return id;
    return display;
}

QString MentionTarget::mentionDisplayName() const
{
    return QLatin1Char('@') + mentionName();
}

QString MentionTarget::toString() const
{
    return QStringLiteral("MentionTarget(type: %1, id: %2, name: %3)").arg(_f.type, _f.id, _f.name);
}
