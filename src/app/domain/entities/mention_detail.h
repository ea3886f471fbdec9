#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

// A structured mention stored with a message: "user" (a user id), "tag" (a
// space tag id), "here" or "all" (no target). Equal when type and target are;
// the display name takes no part.
class MentionDetail
{
public:
    MentionDetail() = default;
    MentionDetail(QString type, QString targetId, QString displayName);

    // Absent keys take the defaults; a value of the wrong JSON type throws
    // json::TypeError.
    static MentionDetail fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &type() const { return _type; }
    const QString &targetId() const { return _targetId; }
    const QString &displayName() const { return _displayName; }

    QString toString() const;

    bool operator==(const MentionDetail &other) const { return _type == other._type && _targetId == other._targetId; }

private:
    QString _type = QStringLiteral("user");
    QString _targetId;
    QString _displayName;
};

inline size_t qHash(const MentionDetail &detail, size_t seed = 0)
{
    return qHashMulti(seed, detail.type(), detail.targetId());
}
