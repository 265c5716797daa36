#include "view/png_writer.h"

#include "support/exception.h"
#include "support/large_block.h"
#include "support/thread_pool.h"

#include <QImage>

#include <libdeflate.h>

#include <cstring>
#include <memory>

namespace {

constexpr int32_t kRowsPerTask = 64;

void PutBigEndian(char* At, uint32_t Value) {
    At[0] = static_cast<char>(Value >> 24);
    At[1] = static_cast<char>(Value >> 16);
    At[2] = static_cast<char>(Value >> 8);
    At[3] = static_cast<char>(Value);
}

// Appends a chunk's CRC: over its type and data, which end at End.
void PutCrc(char* End, const char* Type, size_t DataLength) {
    const uint32_t crc = libdeflate_crc32(0, Type, 4 + DataLength);
    PutBigEndian(End, crc);
}

struct TBlockDeleter {
    size_t Bytes = 0;
    void operator()(uint8_t* P) const { FreeLargeBlock(P, Bytes); }
};

struct TCompressorDeleter {
    void operator()(libdeflate_compressor* C) const { libdeflate_free_compressor(C); }
};

// One row of pixels as the PNG holds it: a filter byte (0: none), then R, G, B per pixel.
void PngRow(const QRgb* __restrict From, int32_t W, uint8_t* __restrict To) {
    *To++ = 0;
    for (int32_t x = 0; x < W; ++x, To += 3) {
        const QRgb p = From[x];
        To[0] = static_cast<uint8_t>(p >> 16);
        To[1] = static_cast<uint8_t>(p >> 8);
        To[2] = static_cast<uint8_t>(p);
    }
}

// The same within the picture's own memory, To at or before From: each pixel is read before
// the bytes it becomes are written, and those never reach a pixel not yet read.
void PngRowInPlace(const uchar* From, int32_t W, uint8_t* To) {
    QRgb next;
    std::memcpy(&next, From, sizeof next);
    *To++ = 0;
    for (int32_t x = 0; x < W; ++x, To += 3) {
        const QRgb p = next;
        if (x + 1 < W)
            std::memcpy(&next, From + 4 * (x + 1), sizeof next);
        To[0] = static_cast<uint8_t>(p >> 16);
        To[1] = static_cast<uint8_t>(p >> 8);
        To[2] = static_cast<uint8_t>(p);
    }
}

// The PNG file of rows already in the PNG's own form (see PngRow), W pixels wide and H high.
QByteArray Deflated(const uint8_t* Rows, int32_t W, int32_t H) {
    const size_t rawBytes = (1 + 3 * static_cast<size_t>(W)) * static_cast<size_t>(H);
    const std::unique_ptr<libdeflate_compressor, TCompressorDeleter> compressor(
        libdeflate_alloc_compressor(1));
    if (!compressor)
        throw Exception(QStringLiteral("无法编码 PNG 图片：内存不足"));
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rawBytes);
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    // Signature, IHDR (4 + 4 + 13 + 4), the IDAT chunk's length and type; after its data the
    // CRC and IEND (4 + 4 + 4).
    constexpr size_t kHead = 8 + 25 + 8, kTail = 4 + 12;
    if (bound > 0x7fffffffu - kHead - kTail)
        throw Exception(QStringLiteral("无法编码 PNG 图片：图片太大（%1×%2）").arg(W).arg(H));
    QByteArray png(static_cast<qsizetype>(kHead + bound + kTail), Qt::Uninitialized);
    char* out = png.data();
    std::memcpy(out, kSignature, 8);
    char* ihdr = out + 8;
    PutBigEndian(ihdr, 13);
    std::memcpy(ihdr + 4, "IHDR", 4);
    PutBigEndian(ihdr + 8, static_cast<uint32_t>(W));
    PutBigEndian(ihdr + 12, static_cast<uint32_t>(H));
    // 8 bits per channel, truecolour, deflate, adaptive filtering (each row names its filter),
    // no interlace.
    const char format[5] = {8, 2, 0, 0, 0};
    std::memcpy(ihdr + 16, format, 5);
    PutCrc(ihdr + 21, ihdr + 4, 13);
    char* idat = ihdr + 25;
    std::memcpy(idat + 4, "IDAT", 4);
    const size_t packed = libdeflate_zlib_compress(compressor.get(), Rows, rawBytes, idat + 8, bound);
    if (packed == 0)
        throw Exception(QStringLiteral("无法编码 PNG 图片：压缩失败"));
    PutBigEndian(idat, static_cast<uint32_t>(packed));
    PutCrc(idat + 8 + packed, idat + 4, packed);
    char* iend = idat + 8 + packed + 4;
    PutBigEndian(iend, 0);
    std::memcpy(iend + 4, "IEND", 4);
    PutCrc(iend + 8, iend + 4, 0);
    png.truncate(static_cast<qsizetype>(iend + 12 - out));
    return png;
}

} // namespace

QByteArray EncodePng(const QImage& Picture) {
    const QImage rgb = Picture.format() == QImage::Format_RGB32 || Picture.format() == QImage::Format_ARGB32
                           ? Picture
                           : Picture.convertToFormat(QImage::Format_RGB32);
    const int32_t w = rgb.width(), h = rgb.height();
    if (w <= 0 || h <= 0)
        throw Exception(QStringLiteral("无法编码 PNG 图片：图片是空的"));
    const size_t rowBytes = 1 + 3 * static_cast<size_t>(w);
    const size_t rawBytes = rowBytes * static_cast<size_t>(h);
    std::unique_ptr<uint8_t, TBlockDeleter> raw;
    try {
        raw.reset(static_cast<uint8_t*>(AllocateLargeBlock(rawBytes)));
        raw.get_deleter().Bytes = rawBytes;
    } catch (const std::bad_alloc&) {
        throw Exception(QStringLiteral("无法编码 PNG 图片：内存不足（%1 MiB）").arg(rawBytes >> 20));
    }
    const uchar* bits = rgb.constBits();
    const qsizetype stride = rgb.bytesPerLine();
    DoParallel(
        [&](int32_t Task) {
            for (int32_t y = Task * kRowsPerTask; y < std::min(h, (Task + 1) * kRowsPerTask); ++y)
                PngRow(reinterpret_cast<const QRgb*>(bits + y * stride), w,
                       raw.get() + static_cast<size_t>(y) * rowBytes);
        },
        0, (h + kRowsPerTask - 1) / kRowsPerTask - 1, 4);
    return Deflated(raw.get(), w, h);
}

QByteArray EncodePngInPlace(QImage& Picture) {
    if (Picture.format() != QImage::Format_RGB32 && Picture.format() != QImage::Format_ARGB32) {
        const QByteArray png = EncodePng(Picture);
        Picture = QImage();
        return png;
    }
    const int32_t w = Picture.width(), h = Picture.height();
    if (w <= 0 || h <= 0)
        throw Exception(QStringLiteral("无法编码 PNG 图片：图片是空的"));
    // bits() copies a shared picture first: the caller's is its only holder.
    uchar* bits = Picture.bits();
    const qsizetype stride = Picture.bytesPerLine();
    const size_t rowBytes = 1 + 3 * static_cast<size_t>(w);
    // Top to bottom: row y's bytes start at or before its pixels (1 + 3 W <= stride); from the
    // first few rows on they end before them, and the plain loop may run.
    for (int32_t y = 0; y < h; ++y) {
        uchar* from = bits + y * stride;
        uint8_t* to = bits + static_cast<size_t>(y) * rowBytes;
        if (to + rowBytes <= from)
            PngRow(reinterpret_cast<const QRgb*>(from), w, to);
        else
            PngRowInPlace(from, w, to);
    }
    const QByteArray png = Deflated(bits, w, h);
    Picture = QImage();
    return png;
}
