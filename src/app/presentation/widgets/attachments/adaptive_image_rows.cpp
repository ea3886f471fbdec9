/*
 * Packs images into rows from front to back: gridRowItemCount decides how many the next row takes,
 * gridAspectRatio bounds their shapes, and buildAdaptiveImageRows turns those into one height and
 * a width per cell. Rows of several images are then scaled down or slightly stretched to meet the
 * space. No state is kept between calls, and a finished row is not revisited.
 */
#include "presentation/widgets/attachments/adaptive_image_rows.h"

#include <algorithm>
#include <cmath>

namespace {

using adaptive_image_grid::kGap;

constexpr double kGridPanoramaRatio = 3.4;
constexpr double kGridWideRatio = 2.2;
constexpr double kGridUnknownRowRatio = 1.55;
constexpr double kGridUnknownSingleRatio = 1.35;
constexpr double kGridMaxRowHeight = 420;
constexpr double kGridMinSingleWidth = 160;
constexpr double kGridMinCellWidth = 40;

// Unlike std::clamp, an empty range gives its upper bound instead of
// undefined behaviour.
double gridClamp(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}

bool gridHasSize(const FileAttachment &image)
{
    return image.width() && image.height() && *image.width() > 0 && *image.height() > 0;
}

// Call only after gridHasSize: it dereferences both optionals and divides by the height.
double gridRawRatio(const FileAttachment &image)
{
    return static_cast<double>(*image.width()) / *image.height();
}

// Returns at least 1 for a valid `start`, which keeps the caller's loop advancing. Four images
// left split 2 + 2 and five split 2 + 3, so no single one trails behind; a panorama gets its own
// row only when it comes first.
int gridRowItemCount(const QList<FileAttachment> &images, qsizetype start)
{
    if (gridHasSize(images.at(start)) && gridRawRatio(images.at(start)) >= kGridPanoramaRatio)
        return 1;
    const qsizetype remaining = images.size() - start;
    if (remaining <= 3)
        return static_cast<int>(remaining);
    // At least four images remain here, so the three examined exist.
    int wide = 0;
    for (qsizetype i = start; i < start + 3; ++i) {
        const double ratio = gridHasSize(images.at(i)) ? gridRawRatio(images.at(i)) : kGridUnknownRowRatio;
        if (ratio >= kGridWideRatio)
            ++wide;
    }
    return wide >= 2 || remaining == 4 || remaining == 5 ? 2 : 3;
}

double gridAspectRatio(const FileAttachment &image, bool single)
{
    const double ratio
        = gridHasSize(image) ? gridRawRatio(image) : (single ? kGridUnknownSingleRatio : kGridUnknownRowRatio);
    if (single)
        return gridClamp(ratio, 0.45, 4.8);
    // Keeps one image from dominating a shared row: a ratio of 2.0 is cut to 1.95, 3.0 to 2.8, and
    // 0.5 is raised to 0.85.
    const double upper = ratio >= 3.2 ? 2.9 : ratio >= 2.2 ? 2.8 : 1.95;
    return gridClamp(ratio, 0.85, upper);
}

// Stretches a row slightly narrower than its space so it fills it exactly;
// a shortfall larger than a tenth of the row is left alone.
QList<double> gridSmallRowCompensation(const QList<double> &widths, double available)
{
    double total = 0;
    double slack = 0;
    for (double width : widths) {
        total += width;
        slack += 0.1 * width;
    }
    if (total <= 0)
        return widths;
    const double missing = available - total;
    // With widths 200 and 180 in a space of 416, 36 is missing and the slack is 38, so the row is
    // stretched.
    if (std::abs(missing) < 0.5 || std::abs(missing) > slack)
        return widths;
    QList<double> result;
    result.reserve(widths.size());
    for (double width : widths) {
        const double change = gridClamp(missing * width / total, -0.1 * width, 0.1 * width);
        result.append(std::max(kGridMinCellWidth, width + change));
    }
    double sum = 0;
    for (double width : result)
        sum += width;
    // The 40 minimum can push the sum past the space; the last cell absorbs the difference, within
    // a tenth of its earlier width.
    const double rest = available - sum;
    if (std::abs(rest) > 0.1 && !result.isEmpty()) {
        const double before = widths.last();
        result.last() = gridClamp(result.last() + rest, std::max(kGridMinCellWidth, 0.9 * before), 1.1 * before);
    }
    return result;
}

} // namespace

double ImageLayoutRow::totalWidth() const
{
    if (cells.isEmpty())
        return 0;
    double total = kGap * static_cast<double>(cells.size() - 1);
    for (const ImageLayoutCell &cell : cells)
        total += cell.width;
    return total;
}

double adaptive_image_grid::availableWidth(double maxWidth)
{
    // NaN also ends up here, not just infinity.
    if (!std::isfinite(maxWidth))
        return kMaxAvailableWidth;
    return gridClamp(maxWidth, kMinAvailableWidth, kMaxAvailableWidth);
}

QList<ImageLayoutRow> buildAdaptiveImageRows(const QList<FileAttachment> &images, double availableWidth)
{
    QList<ImageLayoutRow> rows;
    qsizetype i = 0;
    while (i < images.size()) {
        const int count = gridRowItemCount(images, i);
        const bool single = count == 1;
        QList<double> ratios;
        for (qsizetype j = i; j < i + count; ++j)
            ratios.append(gridAspectRatio(images.at(j), single));
        const double space = availableWidth - (count - 1) * kGap;

        double height = 0;
        QList<double> widths;
        if (single) {
            const double ratio = ratios.first();
            // A square in 420 becomes 420 x 420, while 500 x 1000 would be 840 high and is cut to
            // 210 x 420.
            const double minHeight = ratio >= kGridPanoramaRatio ? 72 : 120;
            double width = space;
            double h = space / ratio;
            if (h > kGridMaxRowHeight) {
                h = kGridMaxRowHeight;
                width = kGridMaxRowHeight * ratio;
            }
            if (h < minHeight)
                width = minHeight * ratio;
            width = gridClamp(width, std::min(kGridMinSingleWidth, space), space);
            // Taken again from the clamped width. With ratio 3 in a space of 180 this gives 60,
            // raised to 120, so the cell no longer has the image's ratio.
            height = gridClamp(width / ratio, minHeight, kGridMaxRowHeight);
            widths.append(width);
        } else {
            double sum = 0;
            for (double ratio : ratios)
                sum += ratio;
            // Dividing by the sum of ratios makes the widths add up to the space: two of 1.5 in
            // 416 give a height of about 138.7.
            height = gridClamp(sum > 0 ? space / sum : 100, 72, 145);
            for (double ratio : ratios)
                widths.append(ratio * height);
        }

        double total = 0;
        for (double width : widths)
            total += width;
        // The minimum height of 72 can make a row too wide; height and widths shrink together to
        // keep the ratios, even if the height then drops below 72.
        if (total > space && total > 0) {
            const double scale = space / total;
            height *= scale;
            for (double &width : widths)
                width *= scale;
        }
        if (widths.size() >= 2)
            widths = gridSmallRowCompensation(widths, space);

        ImageLayoutRow row;
        row.height = height;
        for (qsizetype j = 0; j < count; ++j)
            row.cells.append(ImageLayoutCell { images.at(i + j), widths.at(j) });
        rows.append(row);
        i += count;
    }
    return rows;
}
