#pragma once

#include "domain/entities/soundboard_sound.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One limit of the space's custom sounds, as the editor shows it.
struct SoundRequirementItem
{
    QString id; // "file_size", "final_file_size", "source_duration", "fragment_duration", "mime_types"
    QString label;
    bool violated = false;

    bool operator==(const SoundRequirementItem &) const = default;
};

// What the requirements are checked against: the picked file and the selection.
struct SoundRequirementInputs
{
    std::optional<SoundboardLimits> limits;
    std::optional<qint64> probedDurationMs;
    std::optional<qint64> selectedDurationMs;
    std::optional<qint64> pickedSizeBytes;
    bool trimmingNeeded = false;
    std::optional<QString> effectiveMimeType; // "audio/mp4" when trimming
};

namespace soundboard_requirements {

QList<SoundRequirementItem> buildItems(const SoundRequirementInputs &inputs);
// "MP3", "M4A", ... for the allowed types, each once.
QStringList formatMimeTypes(const QStringList &allowed);
// The allowed list with the usual aliases (mp3/mpeg; mp4/m4a/aac).
bool mimeAllowed(const QStringList &allowed, const QString &type);
// 12 for 12.0, 2.5 for 2.5.
QString formatNumber(double value);
// "12 с", "2.5 с".
QString formatSeconds(qint64 ms);
// "5 МБ", "2.5 МБ", "1 КБ".
QString formatBytes(qint64 bytes);

} // namespace soundboard_requirements
