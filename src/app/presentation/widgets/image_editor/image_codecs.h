#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// The encoders and the PNG probe behind the image editor's output. They run on
// worker threads and touch no widget.
namespace ImageCodecs {

// What a PNG decode tells about transparency; unreadable when libpng cannot
// decode the bytes or the picture is too large to decode.
enum class PngAlpha { opaque, transparent, unreadable };
PngAlpha probePngAlpha(const QByteArray &bytes);

// JPEG through libjpeg-turbo with full chroma (no subsampling); transparent
// pixels are laid over white. Empty on failure.
QByteArray encodeJpeg(const QImage &image, int quality);

// 8-bit RGBA PNG through libpng at `level`, every row unfiltered. Empty on failure.
QByteArray encodePng(const QImage &image, int level);

} // namespace ImageCodecs
