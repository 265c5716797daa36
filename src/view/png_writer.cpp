#include "view/png_writer.h"

#include "support/cpu_features.h"
#include "support/exception.h"

#include <QImage>
#include <QtEndian>

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

#ifdef ZUDAZU_X86_DISPATCH
#include <immintrin.h>
#endif

namespace {

void PutBigEndian(char* At, uint32_t Value) {
    At[0] = static_cast<char>(Value >> 24);
    At[1] = static_cast<char>(Value >> 16);
    At[2] = static_cast<char>(Value >> 8);
    At[3] = static_cast<char>(Value);
}

// Appends a chunk's CRC: over its type and data, which end at End.
void PutCrc(char* End, const char* Type, size_t DataLength) {
    PutBigEndian(End, libdeflate_crc32(0, Type, 4 + DataLength));
}

// Pixels X .. W - 1 as R, G, B bytes from To on, one at a time.
void PngPixels(const QRgb* __restrict From, int32_t X, int32_t W, uint8_t* __restrict To) {
    for (; X < W; ++X, To += 3) {
        const QRgb p = From[X];
        To[0] = static_cast<uint8_t>(p >> 16);
        To[1] = static_cast<uint8_t>(p >> 8);
        To[2] = static_cast<uint8_t>(p);
    }
}

// One row of pixels as the PNG holds it: a filter byte (0: none), then R, G, B per pixel.
void PngRow(const QRgb* __restrict From, int32_t W, uint8_t* __restrict To) {
    *To++ = 0;
    int32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four pixels as twelve bytes in two stores: 0xAARRGGBB byte-swapped and shifted is
        // R, G, B in memory order.
        const auto rgb = [](QRgb P) { return static_cast<uint64_t>(qFromBigEndian(P) >> 8); };
        for (; x + 4 <= W; x += 4, To += 12) {
            const uint64_t a = rgb(From[x]), b = rgb(From[x + 1]), c = rgb(From[x + 2]), d = rgb(From[x + 3]);
            const uint64_t low = a | b << 24 | c << 48;
            const uint32_t high = static_cast<uint32_t>(c >> 16 | d << 8);
            std::memcpy(To, &low, 8);
            std::memcpy(To + 8, &high, 4);
        }
    }
    PngPixels(From, x, W, To);
}

#ifdef ZUDAZU_X86_DISPATCH
// The same with a byte shuffle, four pixels a step; only where the processor has AVX2 (and so
// SSSE3). Each store writes sixteen bytes of which twelve are the row's: the loop stops while
// the four beyond are still inside the row, and the plain loop writes the rest.
#pragma GCC push_options
#pragma GCC target("avx2")
void PngRowShuffled(const QRgb* __restrict From, int32_t W, uint8_t* __restrict To) {
    *To++ = 0;
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int32_t x = 0;
    for (; x + 6 <= W; x += 4, To += 12)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(To),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(From + x)), order));
    PngPixels(From, x, W, To);
}
#pragma GCC pop_options
#endif

std::atomic<bool> gShuffleAllowed{true};

// A row with the fastest of the two loops the processor runs.
void ConvertRow(const QRgb* From, int32_t W, uint8_t* To) {
#ifdef ZUDAZU_X86_DISPATCH
    if (HaveAvx2() && gShuffleAllowed.load(std::memory_order_relaxed)) {
        PngRowShuffled(From, W, To);
        return;
    }
#endif
    PngRow(From, W, To);
}

// A deflate code as it is written: Count bits, the first of them the lowest.
struct TCode {
    uint32_t Bits = 0;
    uint32_t Count = 0;
};

constexpr uint32_t Reversed(uint32_t Value, uint32_t Count) {
    uint32_t r = 0;
    for (uint32_t k = 0; k < Count; ++k, Value >>= 1)
        r = r << 1 | (Value & 1);
    return r;
}

// Deflate's fixed code of a literal or length symbol (RFC 1951, 3.2.6); Huffman codes are
// written from their highest bit.
constexpr TCode FixedSymbol(int Symbol) {
    if (Symbol < 144)
        return {Reversed(0x30 + Symbol, 8), 8};
    if (Symbol < 256)
        return {Reversed(0x190 + Symbol - 144, 9), 9};
    if (Symbol < 280)
        return {Reversed(Symbol - 256, 7), 7};
    return {Reversed(0xC0 + Symbol - 280, 8), 8};
}

constexpr int kMinMatch = 3, kMaxMatch = 258;
constexpr size_t kWindow = 32768;
constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A match's length as its symbol followed by its extra bits, in one code.
TCode LengthCode(int Length) {
    int s = 28;
    while (kLengthBase[s] > Length)
        --s;
    const TCode symbol = FixedSymbol(257 + s);
    return {symbol.Bits | static_cast<uint32_t>(Length - kLengthBase[s]) << symbol.Count,
            symbol.Count + static_cast<uint32_t>(kLengthExtra[s])};
}

// A distance as its fixed five-bit code followed by its extra bits.
TCode DistanceCode(int Distance) {
    int s = 29;
    while (kDistanceBase[s] > Distance)
        --s;
    return {Reversed(static_cast<uint32_t>(s), 5) | static_cast<uint32_t>(Distance - kDistanceBase[s]) << 5,
            5 + static_cast<uint32_t>(kDistanceExtra[s])};
}

struct TFixedCodes {
    TCode Literal[256];
    TCode Length[kMaxMatch + 1];
    TCode EndOfBlock;
};

const TFixedCodes& FixedCodes() {
    static const TFixedCodes codes = [] {
        TFixedCodes c;
        for (int b = 0; b < 256; ++b)
            c.Literal[b] = FixedSymbol(b);
        for (int l = kMinMatch; l <= kMaxMatch; ++l)
            c.Length[l] = LengthCode(l);
        c.EndOfBlock = FixedSymbol(256);
        return c;
    }();
    return codes;
}

// How many of the first Max bytes at A and at B are equal.
[[gnu::always_inline]] inline int CommonPrefix(const uint8_t* A, const uint8_t* B, int Max) {
    int k = 0;
    for (; k + 8 <= Max; k += 8) {
        uint64_t a, b;
        std::memcpy(&a, A + k, 8);
        std::memcpy(&b, B + k, 8);
        if (const uint64_t d = a ^ b; d != 0)
            return k +
                   (std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d)) /
                       8;
    }
    while (k < Max && A[k] == B[k])
        ++k;
    return k;
}

// Deflate's bit stream, least significant bit first, into a byte array that grows as asked.
class TBitStream {
public:
    TBitStream(QByteArray& Out, qsizetype At) : FOut(&Out), FAt(At) {}
    // Room for at least Bytes more bytes of output.
    void Reserve(qsizetype Bytes) {
        if (FOut->size() - FAt < Bytes + 8)
            FOut->resize(std::max(2 * FOut->size(), FAt + Bytes + 8)); // the new bytes are left unfilled
        FData = reinterpret_cast<uint8_t*>(FOut->data());
    }
    // At most 32 bits.
    [[gnu::always_inline]] void Put(TCode Code) {
        FBits |= static_cast<uint64_t>(Code.Bits) << FCount;
        FCount += Code.Count;
        if (FCount >= 32) {
            for (int k = 0; k < 4; ++k)
                FData[FAt + k] = static_cast<uint8_t>(FBits >> (8 * k));
            FAt += 4;
            FBits >>= 32;
            FCount -= 32;
        }
    }
    // Writes what is left up to the next byte boundary; returns where the stream ends.
    qsizetype Finish() {
        for (; FCount > 0; FCount -= std::min(FCount, 8u), FBits >>= 8)
            FData[FAt++] = static_cast<uint8_t>(FBits);
        return FAt;
    }

private:
    QByteArray* FOut;
    uint8_t* FData = nullptr;
    qsizetype FAt;
    uint64_t FBits = 0;
    uint32_t FCount = 0;
};

} // namespace

bool UseShuffledPngRows(bool Shuffled) {
    gShuffleAllowed = Shuffled;
    return Shuffled && HaveAvx2();
}

struct TPngStream::TState {
    QByteArray Png;
    TBitStream Bits{Png, 0};
    int32_t Width = 0, Height = 0, RowsDone = 0;
    int RowBytes = 0;
    bool UpInReach = false;
    TCode Up, Left;
    std::vector<uint8_t> Rows;
    uint32_t Adler = 1;
};

namespace {
// Signature, IHDR (4 + 4 + 13 + 4), the IDAT chunk's length and type, and the zlib header;
// after the compressed rows the Adler-32 of the rows, the CRC and IEND (4 + 4 + 4).
constexpr qsizetype kIdat = 8 + 25, kHead = kIdat + 8 + 2, kTail = 4 + 4 + 12;
} // namespace

TPngStream::TPngStream(int Width, int Height) : F(std::make_unique<TState>()) {
    if (Width <= 0 || Height <= 0)
        throw Exception(QStringLiteral("无法编码 PNG 图片：图片是空的"));
    F->Width = Width;
    F->Height = Height;
    F->RowBytes = 1 + 3 * Width;
    QByteArray& png = F->Png;
    png.resize(kHead + 64 * 1024 + kTail);
    char* out = png.data();
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    std::memcpy(out, kSignature, 8);
    char* ihdr = out + 8;
    PutBigEndian(ihdr, 13);
    std::memcpy(ihdr + 4, "IHDR", 4);
    PutBigEndian(ihdr + 8, static_cast<uint32_t>(Width));
    PutBigEndian(ihdr + 12, static_cast<uint32_t>(Height));
    // 8 bits per channel, truecolour, deflate, adaptive filtering (each row names its filter),
    // no interlace.
    const char format[5] = {8, 2, 0, 0, 0};
    std::memcpy(ihdr + 16, format, 5);
    PutCrc(ihdr + 21, ihdr + 4, 13);
    std::memcpy(out + kIdat + 4, "IDAT", 4);
    // zlib: deflate with a 32 KiB window, the fastest level; the header is a multiple of 31.
    out[kIdat + 8] = 0x78;
    out[kIdat + 9] = 0x01;
    // One fixed-code block, the last, holds every row.
    F->Bits = TBitStream(png, kHead);
    F->Bits.Reserve(1);
    F->Bits.Put({1 | 1 << 1, 3});
    // The row above is in reach of a copy when the window holds a whole row.
    F->UpInReach = static_cast<size_t>(F->RowBytes) <= kWindow;
    F->Up = F->UpInReach ? DistanceCode(F->RowBytes) : TCode{};
    F->Left = DistanceCode(3);
    F->Rows.resize(2 * static_cast<size_t>(F->RowBytes));
}

TPngStream::~TPngStream() = default;

void TPngStream::AddRows(const uchar* Bits, qsizetype Stride, int Rows) {
    TState& s = *F;
    if (Rows > s.Height - s.RowsDone)
        throw Exception(QStringLiteral("无法编码 PNG 图片：行数多于图片的 %1 行").arg(s.Height));
    const TFixedCodes& codes = FixedCodes();
    const int rowBytes = s.RowBytes;
    for (int k = 0; k < Rows; ++k) {
        const int32_t y = s.RowsDone++;
        uint8_t* row = s.Rows.data() + (y & 1) * rowBytes;
        const uint8_t* above = s.Rows.data() + ((y + 1) & 1) * rowBytes;
        ConvertRow(reinterpret_cast<const QRgb*>(Bits + k * Stride), s.Width, row);
        s.Adler = libdeflate_adler32(s.Adler, row, static_cast<size_t>(rowBytes));
        // A literal takes at most nine bits, a copy less than one per byte.
        s.Bits.Reserve(rowBytes + rowBytes / 8 + 8);
        const bool copyUp = s.UpInReach && y > 0;
        for (int i = 0; i < rowBytes;) {
            const int most = std::min(kMaxMatch, rowBytes - i);
            // The copy of the pixel before is the shorter code: the row above only when longer.
            const int fromLeft = i >= 3 ? CommonPrefix(row + i, row + i - 3, most) : 0;
            const int fromAbove = copyUp && fromLeft < most ? CommonPrefix(row + i, above + i, most) : 0;
            if (fromAbove >= kMinMatch && fromAbove > fromLeft) {
                s.Bits.Put(codes.Length[fromAbove]);
                s.Bits.Put(s.Up);
                i += fromAbove;
            } else if (fromLeft >= kMinMatch) {
                s.Bits.Put(codes.Length[fromLeft]);
                s.Bits.Put(s.Left);
                i += fromLeft;
            } else {
                s.Bits.Put(codes.Literal[row[i]]);
                ++i;
            }
        }
    }
}

QByteArray TPngStream::Finish() {
    TState& s = *F;
    if (s.RowsDone != s.Height)
        throw Exception(
            QStringLiteral("无法编码 PNG 图片：只有 %1 行，不是 %2 行").arg(s.RowsDone).arg(s.Height));
    s.Bits.Put(FixedCodes().EndOfBlock);
    s.Bits.Reserve(kTail);
    const qsizetype end = s.Bits.Finish();
    QByteArray& png = s.Png;
    char* out = png.data();
    PutBigEndian(out + end, s.Adler);
    const qsizetype packed = end + 4 - (kIdat + 8);
    if (packed > 0x7fffffff)
        throw Exception(QStringLiteral("无法编码 PNG 图片：图片太大（%1×%2）").arg(s.Width).arg(s.Height));
    PutBigEndian(out + kIdat, static_cast<uint32_t>(packed));
    PutCrc(out + kIdat + 8 + packed, out + kIdat + 4, static_cast<size_t>(packed));
    char* iend = out + kIdat + 8 + packed + 4;
    PutBigEndian(iend, 0);
    std::memcpy(iend + 4, "IEND", 4);
    PutCrc(iend + 8, iend + 4, 0);
    png.truncate(iend + 12 - out);
    return std::move(png);
}

QByteArray EncodePng(const QImage& Picture) {
    const QImage rgb = Picture.format() == QImage::Format_RGB32 || Picture.format() == QImage::Format_ARGB32
                           ? Picture
                           : Picture.convertToFormat(QImage::Format_RGB32);
    TPngStream png(rgb.width(), rgb.height());
    png.AddRows(rgb.constBits(), rgb.bytesPerLine(), rgb.height());
    return png.Finish();
}
