#pragma once

#include "core/utils/field_update.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One participant shown in a voice channel's preview.
class VoiceRuntimePreview
{
public:
    struct Fields
    {
        QString userId {};
        QString username {};
        std::optional<QString> firstName {};
        std::optional<QString> lastName {};
        std::optional<QString> avatarUrl {};
    };

    VoiceRuntimePreview() = default;
    explicit VoiceRuntimePreview(Fields fields);

    // A value of the wrong JSON type throws json::TypeError.
    static VoiceRuntimePreview fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &userId() const { return _f.userId; }
    const QString &username() const { return _f.username; }
    const std::optional<QString> &firstName() const { return _f.firstName; }
    const std::optional<QString> &lastName() const { return _f.lastName; }
    const std::optional<QString> &avatarUrl() const { return _f.avatarUrl; }

    // The non-empty first and last names joined by a space, else the username.
    QString displayName() const;

private:
    Fields _f;
};

// The live state of a voice channel. localUpdatedAt is set only when the
// state came from a voice snapshot; it decides which source wins.
class VoiceRuntime
{
public:
    struct Fields
    {
        bool active = false;
        std::optional<QString> roomId {};
        int participantsCount = 0;
        int speakersCount = 0;
        int screenSharesCount = 0;
        QList<VoiceRuntimePreview> preview {};
        QString profile = QStringLiteral("conference");
        std::optional<QDateTime> localUpdatedAt {}; // UTC; never on the wire
    };

    // The inactive default state.
    VoiceRuntime() = default;
    explicit VoiceRuntime(Fields fields);

    // Counts are taken as sent (whole numbers); a value of the wrong JSON type
    // throws json::TypeError.
    static VoiceRuntime fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool active() const { return _f.active; }
    const std::optional<QString> &roomId() const { return _f.roomId; }
    int participantsCount() const { return _f.participantsCount; }
    int speakersCount() const { return _f.speakersCount; }
    int screenSharesCount() const { return _f.screenSharesCount; }
    const QList<VoiceRuntimePreview> &preview() const { return _f.preview; }
    const QString &profile() const { return _f.profile; }
    const std::optional<QDateTime> &localUpdatedAt() const { return _f.localUpdatedAt; }
    const Fields &fields() const { return _f; }

    // Counts, preview and profile are always kept.
    struct Changes
    {
        std::optional<bool> active {};
        FieldUpdate<QString> roomId {};
        FieldUpdate<QDateTime> localUpdatedAt {};
    };
    [[nodiscard]] VoiceRuntime copyWith(const Changes &changes) const;

    QString toString() const;

private:
    Fields _f;
};
