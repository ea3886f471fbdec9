#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

// Activity counters of one space, taken as the server sends them (only
// truncated to integers, never clamped).
class SpaceActivitySummary
{
public:
    struct Fields
    {
        QString spaceId {};
        int unreadCount = 0;
        int mentionCount = 0;
        int attentionCount = 0;
        int activeVoiceChannels = 0;
        int activeVoiceParticipants = 0;
    };

    SpaceActivitySummary() = default;
    explicit SpaceActivitySummary(Fields fields);

    // Throws json::TypeError for a value of the wrong JSON type.
    static SpaceActivitySummary fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &spaceId() const { return _f.spaceId; }
    int unreadCount() const { return _f.unreadCount; }
    int mentionCount() const { return _f.mentionCount; }
    int attentionCount() const { return _f.attentionCount; }
    int activeVoiceChannels() const { return _f.activeVoiceChannels; }
    int activeVoiceParticipants() const { return _f.activeVoiceParticipants; }

    QString toString() const;

    bool operator==(const SpaceActivitySummary &other) const;

private:
    Fields _f;
};

size_t qHash(const SpaceActivitySummary &summary, size_t seed = 0);
