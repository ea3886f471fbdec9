/*
 * Computes tile sizes, picture fits and icon choices from plain values, with no state and no
 * widgets. For a picture the results chain: imageRatio gives the ratio, tileWidth turns it into a
 * width, and imageFit compares that width with the ratio again, because clamping may have given
 * the tile another shape than the picture.
 */
#include "presentation/widgets/attachments/attachment_tile_rules.h"

#include <QtGlobal>

#include <algorithm>

namespace attachment_tiles {

namespace {
constexpr double kTileRulesMinRatio = 0.75;
constexpr double kTileRulesMaxRatio = 2.75;
constexpr double kTileRulesMinWidth = 72;
constexpr double kTileRulesMaxWidth = 220;
constexpr double kTileRulesEnlargeUpTo = 1.12;
constexpr double kTileRulesContainAbove = 2.0;
// 84 / 80 and 1050 / 1000 are the same ratio but not the same double.
constexpr double kTileRulesSameRatio = 1e-9;
} // namespace

double imageRatio(std::optional<int> width, std::optional<int> height)
{
    // An unknown or non-positive size is treated as square, which also rules out a division by
    // zero.
    if (!width || !height || *width < 1 || *height < 1)
        return 1.0;
    return double(*width) / double(*height);
}

double tileWidth(double ratio)
{
    const double tileRatio = std::clamp(ratio, kTileRulesMinRatio, kTileRulesMaxRatio);
    // Ratio 1.5 gives 120 pixels. Ratio 0.5 is raised to 0.75, giving 60, and then widened to 72;
    // ratio 3 is lowered to 2.75, which is exactly 220.
    return std::clamp(tileRatio * kTileHeight, kTileRulesMinWidth, kTileRulesMaxWidth);
}

ImageFit imageFit(double width, double ratio)
{
    const double tileRatio = width / kTileHeight;
    // The larger of the two quotients is at least 1 whichever side is wider. Ratio 0.85 in a
    // 72-pixel tile (0.9) gives about 1.06, so contain with that enlargement; 0.5 gives 1.8, so
    // cover; 6 in a 220-pixel tile gives about 2.18, so plain contain. Non-positive input keeps 1
    // and ends as cover.
    double mismatch = 1.0;
    if (tileRatio > 0 && ratio > 0)
        mismatch = std::max(tileRatio / ratio, ratio / tileRatio);
    if (mismatch > 1.0 + kTileRulesSameRatio && mismatch <= kTileRulesEnlargeUpTo)
        return ImageFit { ImageFit::Mode::contain, mismatch };
    if (mismatch > kTileRulesContainAbove)
        return ImageFit { ImageFit::Mode::contain, 1.0 };
    return ImageFit { ImageFit::Mode::cover, 1.0 };
}

bool isGif(const QString &mimeType, const QString &fileName)
{
    // Parameters and letter case are removed first, so "Image/GIF; q=1" still matches.
    const QString type = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type == QLatin1String("image/gif") || fileName.toLower().endsWith(QLatin1String(".gif"));
}

FileIcon pendingFileIcon(const QString &mimeType)
{
    // The comparison is exact, and pictures, video and audio have no icon of their own here: they
    // get the generic one.
    if (mimeType == QLatin1String("application/pdf"))
        return FileIcon::pdf;
    if (mimeType == QLatin1String("text/plain"))
        return FileIcon::document;
    if (mimeType == QLatin1String("application/zip"))
        return FileIcon::archive;
    return FileIcon::generic;
}

FileIcon existingFileIcon(const QString &mimeType)
{
    if (mimeType.startsWith(QLatin1String("image/")))
        return FileIcon::image;
    if (mimeType == QLatin1String("application/pdf"))
        return FileIcon::pdf;
    if (mimeType.startsWith(QLatin1String("video/")))
        return FileIcon::video;
    if (mimeType.startsWith(QLatin1String("audio/")))
        return FileIcon::audio;
    return FileIcon::generic;
}

QString iconName(FileIcon icon)
{
    switch (icon) {
    case FileIcon::pdf:
        return QStringLiteral("attachments_pdf");
    case FileIcon::document:
        return QStringLiteral("attachments_document");
    case FileIcon::archive:
        return QStringLiteral("attachments_archive");
    case FileIcon::image:
        return QStringLiteral("attachments_image");
    case FileIcon::video:
        return QStringLiteral("attachments_video");
    case FileIcon::audio:
        return QStringLiteral("attachments_audio");
    // Leaving the switch without a default lets the compiler warn when a new icon has no case.
    case FileIcon::generic:
        break;
    }
    return QStringLiteral("attachments_file");
}

} // namespace attachment_tiles
