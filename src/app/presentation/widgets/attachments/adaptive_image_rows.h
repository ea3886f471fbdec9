#pragma once

#include "domain/entities/file_attachment.h"

#include <QList>

// One image of a grid row.
struct ImageLayoutCell
{
    FileAttachment attachment;
    double width = 0;
};

// One row of a message's image grid; every cell has the row's height.
struct ImageLayoutRow
{
    double height = 0;
    QList<ImageLayoutCell> cells;

    // The cells' widths plus a gap between each two; 0 without cells.
    double totalWidth() const;
};

namespace adaptive_image_grid {
inline constexpr double kGap = 4;
inline constexpr double kMinAvailableWidth = 180;
inline constexpr double kMaxAvailableWidth = 420;

// The width a grid lays its rows out in: 420 when unbounded, else kept to 180..420.
double availableWidth(double maxWidth);
} // namespace adaptive_image_grid

// Lays `images` out in rows of at most three, in message order, within
// `availableWidth` (the grid passes 180..420). Sizes come from the
// attachments' own width and height; nothing is decoded. Below 160 a single
// image is never wider than the space.
QList<ImageLayoutRow> buildAdaptiveImageRows(const QList<FileAttachment> &images, double availableWidth);
