#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

// One entry of a space's reaction palette. Equal when the keys are.
class ReactionPreset
{
public:
    struct Fields
    {
        QString reactionKey {};
        QString reactionValue {};
        QString label {};
        bool isDefault = false;
        bool isActive = true;
    };

    ReactionPreset() = default;
    explicit ReactionPreset(Fields fields);

    // A value of the wrong JSON type throws json::TypeError.
    static ReactionPreset fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &reactionKey() const { return _f.reactionKey; }
    const QString &reactionValue() const { return _f.reactionValue; }
    const QString &label() const { return _f.label; }
    bool isDefault() const { return _f.isDefault; }
    bool isActive() const { return _f.isActive; }

    QString toString() const;

    bool operator==(const ReactionPreset &other) const { return _f.reactionKey == other._f.reactionKey; }

private:
    Fields _f;
};

inline size_t qHash(const ReactionPreset &preset, size_t seed = 0)
{
    return qHash(preset.reactionKey(), seed);
}
