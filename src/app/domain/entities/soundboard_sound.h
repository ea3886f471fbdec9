#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class SoundboardSoundType { bundled, custom };
enum class SoundboardSoundStatus { pending, ready, failed };
enum class SoundboardCatalogChangeType { added, updated, deleted };

// One sound of a space's soundboard. A field of the wrong JSON type makes the
// read throw json::TypeError.
struct SoundboardSound
{
    QString id;
    QString name;
    QString emoji;
    SoundboardSoundType type = SoundboardSoundType::bundled;
    qint64 durationMs = 0;
    std::optional<QString> audioAssetKey;
    std::optional<QString> audioUrl;
    std::optional<QString> spaceId;
    std::optional<QString> checksum;
    SoundboardSoundStatus status = SoundboardSoundStatus::ready;
    double volumeOffsetDb = 0.0;
    std::optional<QString> failReason;

    bool isCustom() const { return type == SoundboardSoundType::custom; }
    bool isReady() const { return status == SoundboardSoundStatus::ready; }

    static SoundboardSound fromJson(const QJsonObject &json);
    // A register reply's sound; when the rest does not read, one carrying only its id.
    static SoundboardSound fromReply(const QJsonObject &json);
    // The id a sound record names, under either key the server uses.
    static QString idIn(const QJsonObject &json);
    // `patch` over `existing`: present keys (even null) replace, absent keys keep.
    static SoundboardSound fromJsonPatch(const QJsonObject &patch, const std::optional<SoundboardSound> &existing);
    // The form the client writes into catalogue change events.
    QJsonObject toJson() const;
    // Names the cached audio file: a custom sound's checksum, else the asset key, else the id.
    QString cacheKey() const;

    bool operator==(const SoundboardSound &) const = default;
};

QString soundboardSoundTypeWire(SoundboardSoundType type);
QString soundboardSoundStatusWire(SoundboardSoundStatus status);

// The server's limits for custom sounds; every one may be absent.
struct SoundboardLimits
{
    std::optional<qint64> maxCustomSounds;
    std::optional<qint64> maxFileSizeBytes;
    std::optional<qint64> maxDurationMs;
    QStringList allowedMimeTypes;
    std::optional<qint64> sourceMaxFileSizeBytes;
    std::optional<qint64> sourceMaxDurationMs;
    std::optional<double> volumeOffsetDbMin;
    std::optional<double> volumeOffsetDbMax;

    static SoundboardLimits fromJson(const QJsonObject &json);
    bool operator==(const SoundboardLimits &) const = default;
};

// Built-in and custom sounds with the limits. Changes return a new catalogue.
struct SoundboardCatalog
{
    QList<SoundboardSound> bundled;
    QList<SoundboardSound> custom;
    std::optional<SoundboardLimits> limits;

    static SoundboardCatalog fromJson(const QJsonObject &payload);
    QList<SoundboardSound> all() const;
    std::optional<SoundboardSound> find(const QString &id) const;
    bool isEmpty() const { return bundled.isEmpty() && custom.isEmpty(); }
    SoundboardCatalog remove(const QString &id) const;
    SoundboardCatalog upsert(const SoundboardSound &sound) const;

    bool operator==(const SoundboardCatalog &) const = default;
};

// The reply of a play request.
struct SoundboardPlayback
{
    SoundboardSound sound;

    static SoundboardPlayback fromJson(const QJsonObject &payload);
};
