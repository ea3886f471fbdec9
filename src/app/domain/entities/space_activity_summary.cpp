/*
 * Carries the activity counters of a space between server JSON and a value that can be compared,
 * hashed and printed. Equality and hash both cover the id and the counters, so two summaries of
 * one space with different counts are different values and different hash keys.
 */
#include "domain/entities/space_activity_summary.h"

#include "core/json/json_read.h"

SpaceActivitySummary::SpaceActivitySummary(Fields fields)
    : _f(std::move(fields))
{
}

SpaceActivitySummary SpaceActivitySummary::fromJson(const QJsonObject &json)
{
    Fields f;
    f.spaceId = json::string(json, QStringLiteral("space_id"));
    f.unreadCount = json::counter(json, QStringLiteral("unread_count"));
    f.mentionCount = json::counter(json, QStringLiteral("mention_count"));
    f.attentionCount = json::counter(json, QStringLiteral("attention_count"));
    f.activeVoiceChannels = json::counter(json, QStringLiteral("active_voice_channels"));
    f.activeVoiceParticipants = json::counter(json, QStringLiteral("active_voice_participants"));
    return SpaceActivitySummary(std::move(f));
}

QJsonObject SpaceActivitySummary::toJson() const
{
    // Zero counters are written too, so the output has the same keys for each summary.
    return QJsonObject {
        { QStringLiteral("space_id"), _f.spaceId },
        { QStringLiteral("unread_count"), _f.unreadCount },
        { QStringLiteral("mention_count"), _f.mentionCount },
        { QStringLiteral("attention_count"), _f.attentionCount },
        { QStringLiteral("active_voice_channels"), _f.activeVoiceChannels },
        { QStringLiteral("active_voice_participants"), _f.activeVoiceParticipants },
    };
}

QString SpaceActivitySummary::toString() const
{
    // Each arg call fills the lowest-numbered placeholder left, so the calls must stay in the
    // order of the text.
    return QStringLiteral("SpaceActivitySummary(spaceId: %1, unread: %2, mentions: %3, attention: %4, "
                          "voiceChannels: %5, voiceParticipants: %6)")
        .arg(_f.spaceId)
        .arg(_f.unreadCount)
        .arg(_f.mentionCount)
        .arg(_f.attentionCount)
        .arg(_f.activeVoiceChannels)
        .arg(_f.activeVoiceParticipants);
}

bool SpaceActivitySummary::operator==(const SpaceActivitySummary &other) const
{
    // Unlike Space, which compares ids only, a single changed counter makes two summaries unequal.
    return _f.spaceId == other._f.spaceId && _f.unreadCount == other._f.unreadCount
        && _f.mentionCount == other._f.mentionCount && _f.attentionCount == other._f.attentionCount
        && _f.activeVoiceChannels == other._f.activeVoiceChannels
        && _f.activeVoiceParticipants == other._f.activeVoiceParticipants;
}

size_t qHash(const SpaceActivitySummary &summary, size_t seed)
{
    // Equal summaries must have equal hashes for QHash and QSet to work, so hash only fields that
    // operator== compares. A new field belongs in the comparison first; leaving it out of the hash
    // merely adds collisions.
    return qHashMulti(seed, summary.spaceId(), summary.unreadCount(), summary.mentionCount(), summary.attentionCount(),
        summary.activeVoiceChannels(), summary.activeVoiceParticipants());
}
