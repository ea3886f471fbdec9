/*
 * Encodes images as JPEG and PNG in memory and checks whether a PNG has any transparent pixel.
 * Each encoder converts the image to the byte layout its library expects, describes the rows in a
 * plain job struct and passes that to a run function, which makes the library calls and answers
 * with a bool. The Qt objects stay in the outer function, outside the frame that longjmp returns
 * to. The PNG probe uses libpng's simplified API, which needs no setjmp here.
 */
#include "presentation/widgets/image_editor/image_codecs.h"

#include <QLibrary>
#include <QPainter>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// After the C headers' macros have been seen, nothing else is included.
#include <jpeglib.h>
#include <png.h>

// The C libraries report errors by longjmp: the functions that call setjmp
// hold only plain data, so no destructor is ever skipped.

namespace {

// 256 MB of RGBA, the limit Qt's image reader applies too.
constexpr quint64 kCodecsMaxProbePixels = 64ull * 1024 * 1024;

// The error manager must stay the first member: codecsJpegFail gets only a pointer to it and casts
// that back to the whole job.
struct JpegJob
{
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    const unsigned char *pixels = nullptr; // RGB888 rows
    int width = 0;
    int height = 0;
    qsizetype stride = 0;
    int quality = 85;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
};

// libjpeg requires that its error_exit handler does not return; the jump lands in the setjmp
// branch of codecsRunJpeg.
void codecsJpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegJob *>(info->err)->jump, 1);
}

void codecsJpegQuiet(j_common_ptr, int)
{
}

// The library's own handler would print to stderr.
void codecsJpegNoMessage(j_common_ptr)
{
}

// The libjpeg functions the encoder calls. The library is loaded when an image
// is first saved as JPEG instead of with the program, which loaded and
// relocated it at every start.
struct JpegLibrary
{
    // decltype takes the signature from the header without referring to the symbol, so these
    // pointers add no link dependency on libjpeg.
    decltype(&jpeg_std_error) stdError = nullptr;
    decltype(&jpeg_CreateCompress) createCompress = nullptr;
    decltype(&jpeg_destroy_compress) destroyCompress = nullptr;
    decltype(&jpeg_mem_dest) memDest = nullptr;
    decltype(&jpeg_set_defaults) setDefaults = nullptr;
    decltype(&jpeg_set_quality) setQuality = nullptr;
    decltype(&jpeg_start_compress) startCompress = nullptr;
    decltype(&jpeg_write_scanlines) writeScanlines = nullptr;
    decltype(&jpeg_finish_compress) finishCompress = nullptr;
    // True only when all nine functions were found; codecsRunJpeg calls nothing otherwise.
    bool complete = false;
};

JpegLibrary loadJpegLibrary()
{
    JpegLibrary f;
    // libjpeg.so.62, the ABI the headers describe. Never unloaded.
    QLibrary library(QStringLiteral("jpeg"), 62);
    if (!library.load())
        return f;
    bool complete = true;
    const auto resolve = [&](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        // Once false it stays false, so a single missing symbol rejects the library.
        complete = complete && function;
    };
    resolve(f.stdError, "jpeg_std_error");
    resolve(f.createCompress, "jpeg_CreateCompress");
    resolve(f.destroyCompress, "jpeg_destroy_compress");
    resolve(f.memDest, "jpeg_mem_dest");
    resolve(f.setDefaults, "jpeg_set_defaults");
    resolve(f.setQuality, "jpeg_set_quality");
    resolve(f.startCompress, "jpeg_start_compress");
    resolve(f.writeScanlines, "jpeg_write_scanlines");
    resolve(f.finishCompress, "jpeg_finish_compress");
    f.complete = complete;
    return f;
}

bool codecsRunJpeg(JpegJob *job)
{
    // Initialised once, even when several threads arrive together. A failed load is remembered
    // too, so later calls fail at once without trying again.
    static const JpegLibrary jpeg = loadJpegLibrary();
    if (!jpeg.complete)
        return false;
    jpeg_compress_struct info;
    // An error can arrive before createCompress has set anything up; with the struct zeroed,
    // destroyCompress finds no memory manager and has nothing to free.
    std::memset(&info, 0, sizeof(info));
    info.err = jpeg.stdError(&job->errors);
    // Set after stdError, which fills in the whole handler table and would overwrite these.
    job->errors.error_exit = codecsJpegFail;
    job->errors.emit_message = codecsJpegQuiet;
    job->errors.output_message = codecsJpegNoMessage;
    // Armed before createCompress, since that call can already report an error. setjmp returns 0
    // now and 1 when codecsJpegFail jumps back.
    if (setjmp(job->jump)) {
        jpeg.destroyCompress(&info);
        return false;
    }
    jpeg.createCompress(&info, JPEG_LIB_VERSION, sizeof(info));
    // job->out starts as null, so libjpeg allocates the buffer and grows it as needed;
    // finishCompress stores the final pointer and size.
    jpeg.memDest(&info, &job->out, &job->outSize);
    info.image_width = static_cast<JDIMENSION>(job->width);
    info.image_height = static_cast<JDIMENSION>(job->height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Reads in_color_space, so that has to be set first. It also resets the parameters, so
    // quality, coding and sampling come after it.
    jpeg.setDefaults(&info);
    jpeg.setQuality(&info, job->quality, TRUE);
    // Computes Huffman tables for this image: a smaller file with the same pixels, for an extra
    // pass over the data.
    info.optimize_coding = TRUE;
    // Full chroma: the default halves it both ways, which smears coloured strokes and text.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg.startCompress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // writeScanlines advances next_scanline, which selects the row. The stride includes
        // padding: 5 RGB pixels take 15 bytes, but the next row starts at 16.
        JSAMPROW row = const_cast<JSAMPROW>(job->pixels + job->stride * info.next_scanline);
        jpeg.writeScanlines(&info, &row, 1);
    }
    jpeg.finishCompress(&info);
    jpeg.destroyCompress(&info);
    return true;
}

struct PngWriteJob
{
    const unsigned char *pixels = nullptr; // RGBA8888 rows
    int width = 0;
    int height = 0;
    qsizetype stride = 0;
    int level = 6;
    QByteArray *out = nullptr;
};

// libpng calls this repeatedly with pieces of the file; the io pointer is the job's byte array.
void codecsPngWrite(png_structp png, png_bytep data, size_t length)
{
    auto *out = static_cast<QByteArray *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), static_cast<qsizetype>(length));
}

// Has to exist although it does nothing: given a null flush function, libpng falls back to its
// stdio one, which would treat the byte array as a FILE.
void codecsPngFlush(png_structp)
{
}

void codecsPngWarning(png_structp, png_const_charp)
{
}

bool codecsRunPngWrite(PngWriteJob *job)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, codecsPngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Placed after both structs exist, so png and info do not change between setjmp and a jump and
    // are still valid for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, job->out, codecsPngWrite, codecsPngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height), 8,
        PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_compression_level(png, job->level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < job->height; ++y)
        png_write_row(png, const_cast<png_bytep>(job->pixels + job->stride * y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

namespace ImageCodecs {

// Works in steps of rising cost: the header first, then the size limit, and a full decode only
// when the header says that alpha is possible.
PngAlpha probePngAlpha(const QByteArray &bytes)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.constData(), static_cast<size_t>(bytes.size())))
        return PngAlpha::unreadable;
    if (image.width == 0 || image.height == 0) {
        png_image_free(&image);
        return PngAlpha::opaque;
    }
    // Must be read before image.format is overwritten below. The flag covers an alpha channel as
    // well as a transparency chunk; without it no pixel can be transparent.
    if (!(image.format & PNG_FORMAT_FLAG_ALPHA)) {
        png_image_free(&image);
        return PngAlpha::opaque;
    }
    // A few bytes can claim a gigantic picture: such a file is not decoded
    // here (the editor's own reader refuses it as well).
    if (quint64(image.width) * image.height > kCodecsMaxProbePixels) {
        png_image_free(&image);
        return PngAlpha::unreadable;
    }
    image.format = PNG_FORMAT_RGBA;
    // Four bytes per pixel. An 8192 by 8192 picture is exactly at the limit above, still passes
    // and needs 256 MiB.
    const size_t size = PNG_IMAGE_SIZE(image);
    auto *pixels = static_cast<unsigned char *>(std::malloc(size));
    if (!pixels) {
        png_image_free(&image);
        return PngAlpha::unreadable;
    }
    // Releases the libpng state itself on success and on failure, so only the pixel buffer is left
    // to free.
    if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
        std::free(pixels);
        return PngAlpha::unreadable;
    }
    PngAlpha answer = PngAlpha::opaque;
    // Alpha is the fourth byte of each pixel, at offsets 3, 7, 11 and so on; the first value below
    // 255 settles the answer.
    for (size_t i = 3; i < size; i += 4) {
        if (pixels[i] < 255) {
            answer = PngAlpha::transparent;
            break;
        }
    }
    std::free(pixels);
    return answer;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are handed to the encoder.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    JpegJob job;
    // The job only borrows the pixels, so flat has to outlive the run.
    job.pixels = flat.constBits();
    job.width = flat.width();
    job.height = flat.height();
    job.stride = flat.bytesPerLine();
    job.quality = quality;
    const bool ok = codecsRunJpeg(&job);
    QByteArray result;
    if (ok && job.out)
        result = QByteArray(reinterpret_cast<const char *>(job.out), static_cast<qsizetype>(job.outSize));
    std::free(job.out);
    return result;
}

QByteArray encodePng(const QImage &image, int level)
{
    if (image.isNull())
        return {};
    // This format stores R, G, B, A in that byte order on every platform and is not premultiplied,
    // which is what PNG expects.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray out;
    PngWriteJob job;
    job.pixels = rgba.constBits();
    job.width = rgba.width();
    job.height = rgba.height();
    job.stride = rgba.bytesPerLine();
    job.level = level;
    job.out = &out;
    // Bytes written before the error are dropped with out, so a caller does not get a truncated
    // file.
    if (!codecsRunPngWrite(&job))
        return {};
    return out;
}

} // namespace ImageCodecs
