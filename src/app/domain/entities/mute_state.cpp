/*
 * Moves a mute between its wire JSON and an in-memory value, and compares and prints it.
 * fromJson() fills a Fields and hands it to the constructor, and toJson() writes the same keys
 * back. Both go through the two scope converters, which must agree on the wire names.
 */
#include "domain/entities/mute_state.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"

QString muteScopeWireValue(MuteScope scope)
{
    return scope == MuteScope::space ? QStringLiteral("SPACE") : QStringLiteral("CONVERSATION");
}

MuteScope muteScopeFromWire(const QString &value)
{
    // The match is exact, so "space" in lower case reads as a conversation.
    return value == QLatin1String("SPACE") ? MuteScope::space : MuteScope::conversation;
}

MuteState::MuteState(Fields fields)
    : _f(std::move(fields))
{
}

MuteState MuteState::fromJson(const QJsonObject &json)
{
    Fields f;
    f.scope = muteScopeFromWire(json::string(json, QStringLiteral("scope")));
    f.scopeId = json::string(json, QStringLiteral("scope_id"));
    f.muted = json::boolean(json, QStringLiteral("muted"), false);
    f.mutedUntil = DateTimeParser::parseNullable(json.value(QStringLiteral("muted_until")));
    f.suppressMentionsWhenMuted = json::boolean(json, QStringLiteral("suppress_mentions_when_muted"), false);
    return MuteState(std::move(f));
}

QJsonObject MuteState::toJson() const
{
    QJsonObject json {
        { QStringLiteral("scope"), muteScopeWireValue(_f.scope) },
        { QStringLiteral("scope_id"), _f.scopeId },
        { QStringLiteral("muted"), _f.muted },
        { QStringLiteral("suppress_mentions_when_muted"), _f.suppressMentionsWhenMuted },
    };
    // A mute without an end leaves the key out instead of writing null.
    if (_f.mutedUntil)
        json.insert(QStringLiteral("muted_until"), _f.mutedUntil->toString(Qt::ISODateWithMs));
    return json;
}

QString MuteState::toString() const
{
    // One arg() call fills the placeholders in a single pass, so a "%3" inside scopeId stays as it
    // is. suppressMentionsWhenMuted is not printed, so two unequal states can give the same text.
    return QStringLiteral("MuteState(scope: MuteScope.%1, scopeId: %2, muted: %3, mutedUntil: %4)")
        .arg(_f.scope == MuteScope::space ? QStringLiteral("space") : QStringLiteral("conversation"), _f.scopeId,
            _f.muted ? QStringLiteral("true") : QStringLiteral("false"),
            _f.mutedUntil ? _f.mutedUntil->toString(Qt::ISODateWithMs) : QStringLiteral("null"));
}

bool MuteState::operator==(const MuteState &other) const
{
    return _f.scope == other._f.scope && _f.scopeId == other._f.scopeId && _f.muted == other._f.muted
        && _f.mutedUntil == other._f.mutedUntil && _f.suppressMentionsWhenMuted == other._f.suppressMentionsWhenMuted;
}
