#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// What a mute applies to. Only "SPACE" reads as a space; anything else is a conversation.
enum class MuteScope { space, conversation };

QString muteScopeWireValue(MuteScope scope);
MuteScope muteScopeFromWire(const QString &value);

// The mute of one space or conversation. A mute without an end lasts until it
// is cleared.
class MuteState
{
public:
    struct Fields
    {
        MuteScope scope = MuteScope::conversation;
        QString scopeId {};
        bool muted = false;
        std::optional<QDateTime> mutedUntil {}; // local time
        bool suppressMentionsWhenMuted = false;
    };

    MuteState() = default;
    explicit MuteState(Fields fields);

    // Absent keys take their defaults; a value of the wrong JSON type throws json::TypeError.
    static MuteState fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    MuteScope scope() const { return _f.scope; }
    const QString &scopeId() const { return _f.scopeId; }
    bool muted() const { return _f.muted; }
    const std::optional<QDateTime> &mutedUntil() const { return _f.mutedUntil; }
    bool suppressMentionsWhenMuted() const { return _f.suppressMentionsWhenMuted; }

    QString toString() const;

    bool operator==(const MuteState &other) const;

private:
    Fields _f;
};
