#pragma once

#include "presentation/widgets/attachments/image_fit.h"

#include <QString>

#include <optional>

// Sizes and choices of the composer's attachment tiles, kept apart from the
// views so they can be checked on their own.
namespace attachment_tiles {

inline constexpr int kTileHeight = 80;
inline constexpr int kFileTileWidth = 160;
inline constexpr int kTileSpacing = 8;

// Width over height when both are known and at least 1, else 1.
double imageRatio(std::optional<int> width, std::optional<int> height);
// The ratio kept to 0.75..2.75 times the tile height, then kept to 72..220.
double tileWidth(double imageRatio);
// Contain and enlarge when the tile and the picture differ slightly (up to
// 12 %), contain when they differ more than twice, cover otherwise.
ImageFit imageFit(double tileWidth, double imageRatio);

// By the MIME type without parameters, else by the ".gif" name.
bool isGif(const QString &mimeType, const QString &fileName);

enum class FileIcon { pdf, document, archive, image, video, audio, generic };
// The icon of a file tile among the attachments being written.
FileIcon pendingFileIcon(const QString &mimeType);
// The icon of a file tile among the attachments a message already has.
FileIcon existingFileIcon(const QString &mimeType);
// The name of the icon in the icon resources.
QString iconName(FileIcon icon);

} // namespace attachment_tiles
