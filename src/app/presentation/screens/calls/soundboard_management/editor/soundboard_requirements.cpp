/*
 * Turns sound limits and the known facts about a picked file into display lines, each with a flag
 * that is true when its limit is broken. buildItems drives the rest: the format functions write
 * the label text, and mimeAllowed decides the flag of the formats line. An unset limit gives no
 * line, and an unknown fact leaves the flag false.
 */
#include "presentation/screens/calls/soundboard_management/editor/soundboard_requirements.h"

#include <cmath>

namespace soundboard_requirements {

QString formatNumber(double value)
{
    if (value == std::floor(value))
        return QString::number(qint64(value));
    return QString::number(value, 'f', 1);
}

QString formatSeconds(qint64 ms)
{
    return formatNumber(double(ms) / 1000.0) + QStringLiteral(" с");
}

QString formatBytes(qint64 bytes)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    if (bytes >= mebibyte)
        return formatNumber(double(bytes) / double(mebibyte)) + QStringLiteral(" МБ");
    // Rounds up and never shows less than 1: 1025 bytes give 2, and 0 bytes give 1.
    return QString::number(std::max<qint64>(1, (bytes + 1023) / 1024)) + QStringLiteral(" КБ");
}

QStringList formatMimeTypes(const QStringList &allowed)
{
    QStringList labels;
    for (const QString &type : allowed) {
        const QString lower = type.toLower();
        QString label;
        if (lower == QLatin1String("audio/mpeg") || lower == QLatin1String("audio/mp3"))
            label = QStringLiteral("MP3");
        else if (lower == QLatin1String("audio/ogg"))
            label = QStringLiteral("OGG");
        else if (lower == QLatin1String("audio/opus"))
            label = QStringLiteral("Opus");
        else if (lower == QLatin1String("audio/mp4") || lower == QLatin1String("audio/m4a"))
            label = QStringLiteral("M4A");
        else if (lower == QLatin1String("audio/aac"))
            label = QStringLiteral("AAC");
        // Aliases share a label, so audio/mpeg and audio/mp3 together add a single MP3. A type
        // without a label is left out of the text.
        if (!label.isEmpty() && !labels.contains(label))
            labels << label;
    }
    return labels;
}

// Ignores case and tries an exact match before the aliases. MPEG and MP3 stand for each other, as
// do MP4, M4A and AAC; OGG and Opus have no alias. An empty list rejects every type.
bool mimeAllowed(const QStringList &allowed, const QString &type)
{
    QStringList list;
    for (const QString &entry : allowed)
        list << entry.toLower();
    const QString t = type.toLower();
    if (list.contains(t))
        return true;
    const auto any = [&list](std::initializer_list<const char *> types) {
        for (const char *candidate : types) {
            if (list.contains(QLatin1String(candidate)))
                return true;
        }
        return false;
    };
    if (t == QLatin1String("audio/mpeg"))
        return any({ "audio/mp3" });
    if (t == QLatin1String("audio/mp3"))
        return any({ "audio/mpeg" });
    if (t == QLatin1String("audio/mp4"))
        return any({ "audio/m4a", "audio/aac" });
    if (t == QLatin1String("audio/m4a"))
        return any({ "audio/mp4", "audio/aac" });
    if (t == QLatin1String("audio/aac"))
        return any({ "audio/mp4", "audio/m4a" });
    return false;
}

QList<SoundRequirementItem> buildItems(const SoundRequirementInputs &in)
{
    QList<SoundRequirementItem> items;
    if (!in.limits)
        return items;
    const SoundboardLimits &limits = *in.limits;
    if (limits.sourceMaxFileSizeBytes) {
        items.append({ QStringLiteral("file_size"),
            QStringLiteral("Файл для выбора: до ") + formatBytes(*limits.sourceMaxFileSizeBytes),
            in.pickedSizeBytes && *in.pickedSizeBytes > *limits.sourceMaxFileSizeBytes });
    }
    if (limits.maxFileSizeBytes) {
        const QString prefix
            = limits.sourceMaxFileSizeBytes ? QStringLiteral("Готовый звук: до ") : QStringLiteral("Файл: до ");
        // When trimming is needed, the picked file is not the one to be sent, so its size is not
        // held against the final limit.
        items.append({ QStringLiteral("final_file_size"), prefix + formatBytes(*limits.maxFileSizeBytes),
            !in.trimmingNeeded && in.pickedSizeBytes && *in.pickedSizeBytes > *limits.maxFileSizeBytes });
    }
    if (limits.sourceMaxDurationMs) {
        items.append({ QStringLiteral("source_duration"),
            QStringLiteral("Исходник: до ") + formatSeconds(*limits.sourceMaxDurationMs),
            !in.trimmingNeeded && in.probedDurationMs && *in.probedDurationMs > *limits.sourceMaxDurationMs });
    }
    if (limits.maxDurationMs) {
        // Judged on the selection, whether or not trimming is needed. A length equal to the limit
        // passes: with 5000 ms allowed, 5000 is fine and 5001 is flagged.
        items.append({ QStringLiteral("fragment_duration"),
            QStringLiteral("Фрагмент: до ") + formatSeconds(*limits.maxDurationMs),
            in.selectedDurationMs && *in.selectedDurationMs > *limits.maxDurationMs });
    }
    const QStringList labels = formatMimeTypes(limits.allowedMimeTypes);
    // An empty list means no format limit here, so it must not reach mimeAllowed.
    if (!limits.allowedMimeTypes.isEmpty() && !labels.isEmpty()) {
        items.append({ QStringLiteral("mime_types"), QStringLiteral("Форматы: ") + labels.join(QStringLiteral(", ")),
            in.effectiveMimeType && !mimeAllowed(limits.allowedMimeTypes, *in.effectiveMimeType) });
    }
    return items;
}

} // namespace soundboard_requirements
