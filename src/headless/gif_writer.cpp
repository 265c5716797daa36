/*
 * Encodes an animated GIF in memory through giflib, with one palette shared by all frames. Pixels
 * pass through the palette's lookup table into FCurrent as indices, are compared with FPrevious,
 * and the changed rectangle goes to giflib, whose compressed output comes back through the Write
 * callback into FBytes. The constructor writes the header and loop block, frames follow in order,
 * and Finish closes the stream. Delays are patched directly into FBytes, so they can be set after
 * a frame is written.
 */
#include "headless/gif_writer.h"

#include "support/exception.h"
#include "view/color_scale.h"
#include "view/view_renderer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Never returns, so callers need no path after it. The code must be read from giflib before the
// handle is closed.
[[noreturn]] void FailStream(int Error) {
    throw Exception(QStringLiteral("无法生成动画：%1").arg(QString::fromUtf8(GifErrorString(Error))));
}

// The colours the view paints besides the scales: backgrounds, text and its greys, the frame
// line, machines, the markers' boxes, the information colour, the marking's green, and the red
// of silent machines and of the floor line's alarm.
constexpr TGifPalette::TEntry kFixed[] = {
    {0, 0, 0},       {255, 255, 255}, {239, 239, 239}, {160, 160, 160}, {128, 128, 128}, {192, 192, 192},
    {240, 240, 240}, {32, 32, 32},    {64, 64, 64},    {96, 96, 96},    {224, 224, 224}, {208, 208, 208},
    {176, 176, 176}, {144, 144, 144}, {112, 112, 112}, {80, 80, 80},    {48, 48, 48},    {16, 16, 16},
    {255, 255, 225}, {191, 191, 169}, {128, 128, 112}, {64, 64, 56},    {128, 255, 0},   {0, 128, 0},
    {255, 255, 0},   {128, 192, 0},   {0, 64, 0},      {255, 0, 255},   {215, 0, 0}};
constexpr int kFixedCount = static_cast<int>(std::size(kFixed));

} // namespace

// Fills the entries first, because the nearest-colour table below is computed from them. The 29
// fixed colours take indices 0 to 28 and the scales follow from 29.
TGifPalette::TGifPalette() {
    int n = 0;
    for (const TEntry& e : kFixed)
        FEntries[static_cast<size_t>(n++)] = e;
    // The rest in equal shares along the three scales, ends included; the last entry stays
    // the transparent one.
    const TColorScaleDef* scales[] = {&kTempScale, &kRHScale, &kAbsRHScale};
    // (256 - 1 - 29) / 3 = 75 colours for each scale, which fills indices up to 253. Entry 254 is
    // left over by the division and keeps its zero value, a second black that loses to entry 0 in
    // the search.
    constexpr int share = (kSize - 1 - kFixedCount) / 3;
    static_assert(share >= 64, "each scale keeps at least 64 colours");
    for (const TColorScaleDef* s : scales)
        for (int k = 0; k < share; ++k) {
            // Dividing by share - 1 makes k = 0 give 0 and k = 74 give exactly 1, so both ends of
            // the scale are in the palette.
            const double w = static_cast<double>(k) / (share - 1);
            const TColor c = BlendColor(s->LowColor, 0, 1, 1 - w, s->HighColor);
            FEntries[static_cast<size_t>(n++)] = {Red(c), Green(c), Blue(c)};
        }
    // The nearest entry of each cell's centre (the first of equals), searched among the entries
    // that can be nearest anywhere in its block of 4 x 4 x 4 cells: an entry whose least
    // distance to the block exceeds the smallest greatest distance of any entry is never the
    // nearest there, nor equal to it.
    FNearest.resize(size_t{1} << 18);
    // Squared distance on one axis from V to the nearest or farthest point of Low..High. For V = 0
    // and the range 18..30 that is 18 * 18 = 324 near and 30 * 30 = 900 far; a V inside the range
    // has a near distance of 0.
    const auto axis = [](int V, int Low, int High, bool Far) {
        const int nearest = std::clamp(V, Low, High);
        const int farthest = V - Low > High - V ? Low : High;
        const int d = (Far ? farthest : nearest) - V;
        return d * d;
    };
    std::vector<int> candidates;
    for (int block = 0; block < 16 * 16 * 16; ++block) {
        const int br = block >> 8, bg = (block >> 4) & 15, bb = block & 15;
        // The cells' centres in this block: 16 B + 2 ... 16 B + 14 on each axis.
        const int r0 = 16 * br + 2, g0 = 16 * bg + 2, b0 = 16 * bb + 2;
        const auto distance = [&](const TEntry& E, bool Far) {
            return axis(E.R, r0, r0 + 12, Far) + axis(E.G, g0, g0 + 12, Far) + axis(E.B, b0, b0 + 12, Far);
        };
        // Starts above the largest possible squared distance, 3 * 255 * 255 = 195075. The loop
        // stops before kTransparent, so no pixel is ever mapped to the transparent index.
        int bound = 1 << 30;
        for (int k = 0; k < kTransparent; ++k)
            bound = std::min(bound, distance(FEntries[static_cast<size_t>(k)], true));
        candidates.clear();
        for (int k = 0; k < kTransparent; ++k)
            if (distance(FEntries[static_cast<size_t>(k)], false) <= bound)
                candidates.push_back(k);
        for (int cell = 0; cell < 64; ++cell) {
            // The six bits of cell are two per axis. In block 0, cell 27 (01 10 11) gives ri, gi,
            // bi = 1, 2, 3, whose centre is 6, 10, 14.
            const int ri = 4 * br + (cell >> 4), gi = 4 * bg + ((cell >> 2) & 3), bi = 4 * bb + (cell & 3);
            const int r = ri * 4 + 2, g = gi * 4 + 2, b = bi * 4 + 2;
            int best = 0, bestDistance = 1 << 30;
            for (const int k : candidates) {
                const TEntry& e = FEntries[static_cast<size_t>(k)];
                const int d = (e.R - r) * (e.R - r) + (e.G - g) * (e.G - g) + (e.B - b) * (e.B - b);
                // The strict comparison, with candidates in ascending order, lets the lowest index
                // win a tie.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            // The index is laid out as Cell() computes it; the two must change together.
            FNearest[static_cast<size_t>(ri) << 12 | static_cast<size_t>(gi) << 6 | static_cast<size_t>(bi)] =
                static_cast<uint8_t>(best);
        }
    }
    // Text, backgrounds and markers keep their exact colours.
    for (int k = 0; k < kFixedCount; ++k)
        FNearest[Cell(kFixed[k].R, kFixed[k].G, kFixed[k].B)] = static_cast<uint8_t>(k);
}

// Concurrent first callers wait until the palette is built, and later calls hand out the same
// object. If building throws, the next call tries again.
std::shared_ptr<const TGifPalette> ViewGifPalette() {
    static std::once_flag once;
    static std::shared_ptr<const TGifPalette> palette;
    std::call_once(once, [] { palette = std::make_shared<const TGifPalette>(); });
    return palette;
}

// The output callback of giflib: UserData is the stream given to EGifOpen. Returning the full
// Length reports success.
int TGifStream::Write(GifFileType* Gif, const unsigned char* Data, int Length) {
    static_cast<TGifStream*>(Gif->UserData)->FBytes.append(reinterpret_cast<const char*>(Data), Length);
    return Length;
}

// Leaves the stream ready for its first frame, with FPrevious empty, which is how WriteFrame
// recognises that frame. A failure throws.
TGifStream::TGifStream(QSize Size, std::shared_ptr<const TGifPalette> Palette)
    : FSize(Size), FPalette(std::move(Palette)) {
    int error = 0;
    FGif = EGifOpen(this, &TGifStream::Write, &error);
    if (!FGif)
        FailStream(error);
    // Selects GIF89a, the version that defines the loop, delay and transparency extensions used
    // here.
    EGifSetGifVersion(FGif, true);
    GifColorType colours[TGifPalette::kSize];
    for (int k = 0; k < TGifPalette::kSize; ++k) {
        const TGifPalette::TEntry& e = FPalette->Entries()[static_cast<size_t>(k)];
        colours[k] = {e.R, e.G, e.B};
    }
    ColorMapObject* map = GifMakeMapObject(TGifPalette::kSize, colours);
    const bool ok = map && EGifPutScreenDesc(FGif, FSize.width(), FSize.height(), 8, 0, map) != GIF_ERROR;
    GifFreeMapObject(map);
    // Loop for ever (the NETSCAPE2.0 application extension).
    const unsigned char loop[] = {1, 0, 0};
    if (!ok || EGifPutExtensionLeader(FGif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(FGif, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(FGif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(FGif) == GIF_ERROR) {
        // The error is saved first because closing frees the handle. The close has to happen here:
        // the destructor does not run for an object whose constructor throws.
        const int e = FGif->Error;
        EGifCloseFile(FGif, &error);
        FGif = nullptr;
        FailStream(e);
    }
    // Negative sides, as in a default QSize, count as 0 instead of wrapping to a huge size_t.
    const size_t pixels =
        static_cast<size_t>(std::max(0, FSize.width())) * static_cast<size_t>(std::max(0, FSize.height()));
    FCurrent.resize(pixels);
    FRow.resize(static_cast<size_t>(std::max(0, FSize.width())));
}

// Releases the handle of a stream that was never finished. Closing still calls Write, which works
// because the members outlive this body; an error is dropped rather than thrown from a destructor.
TGifStream::~TGifStream() {
    if (FGif) {
        int error = 0;
        EGifCloseFile(FGif, &error);
    }
}

void TGifStream::AddFrame(const QImage& Picture, int DelayMs) {
    if (!FGif)
        throw Exception(QStringLiteral("动画已经结束，不能再添加帧"));
    // Scaling stretches to FSize without keeping proportions. The conversion gives the 32-bit
    // pixels that PutRows reads as QRgb.
    const QImage picture =
        (Picture.size() == FSize ? Picture : Picture.scaled(FSize)).convertToFormat(QImage::Format_RGB32);
    PutRows(picture, 0, FSize.height());
    WriteFrame(DelayMs);
}

void TGifStream::AddFrameInBands(int DelayMs, const std::function<void(QImage& Band, int Top)>& Paint) {
    if (!FGif)
        throw Exception(QStringLiteral("动画已经结束，不能再添加帧"));
    QImage band(FSize.width(), std::min(kBandRows, FSize.height()), QImage::Format_RGB32);
    if (band.isNull() && !FSize.isEmpty())
        throw Exception(QStringLiteral("内存不足，无法编码动画帧"));
    // The same image serves every band, so Paint finds the previous band's pixels in it. At height
    // 1000 the bands start at 0, 256, 512 and 768, and only 232 rows of the last one are used.
    for (int top = 0; top < FSize.height(); top += band.height()) {
        Paint(band, top);
        PutRows(band, top, std::min(band.height(), FSize.height() - top));
    }
    WriteFrame(DelayMs);
}

// Expects Rows to be 32-bit, at least FSize wide and Count high; its row 0 lands on row Top of the
// frame.
void TGifStream::PutRows(const QImage& Rows, int Top, int Count) {
    const size_t w = static_cast<size_t>(FSize.width());
    for (int y = 0; y < Count; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(Rows.constScanLine(y));
        uint8_t* out = FCurrent.data() + static_cast<size_t>(Top + y) * w;
        for (size_t x = 0; x < w; ++x)
            out[x] = FPalette->Index(line[x]);
    }
}

// Needs all of FCurrent filled beforehand: after the swap at the end it holds indices of an older
// frame.
void TGifStream::WriteFrame(int DelayMs) {
    const int w = FSize.width(), h = FSize.height();
    const bool first = FPrevious.empty();
    // The rectangle in which this frame differs from the one before (the whole of the first).
    int left = 0, top = 0, right = w - 1, bottom = h - 1;
    if (!first) {
        // An inverted rectangle, so the first differing row sets all four sides; right stays -1 if
        // no row differs.
        left = w, top = h, right = -1, bottom = -1;
        for (int y = 0; y < h; ++y) {
            const uint8_t* now = FCurrent.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
            const uint8_t* before = FPrevious.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
            int x0 = 0;
            while (x0 < w && now[x0] == before[x0])
                ++x0;
            if (x0 == w)
                continue;
            int x1 = w - 1;
            // Needs no bounds check: x0 is known to differ, so the scan stops there at the latest.
            while (now[x1] == before[x1])
                --x1;
            left = std::min(left, x0);
            right = std::max(right, x1);
            top = std::min(top, y);
            bottom = y;
        }
        // Nothing changed: one transparent pixel carries the frame's time.
        if (right < 0)
            left = top = right = bottom = 0;
    }
    GraphicsControlBlock gcb;
    // Each frame stays on the canvas, which is what lets transparent pixels show the one before.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.TransparentColor = first ? NO_TRANSPARENT_COLOR : TGifPalette::kTransparent;
    // A placeholder; SetDelay below writes the real time into the bytes.
    gcb.DelayTime = 0;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);
    // The block is 0x21 0xf9 0x04, then its four bytes: the delay is at +4 and +5.
    const qsizetype at = FBytes.size();
    const int rw = right - left + 1, rh = bottom - top + 1;
    if (EGifPutExtension(FGif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR ||
        EGifPutImageDesc(FGif, left, top, rw, rh, false, nullptr) == GIF_ERROR)
        FailStream(FGif->Error);
    // The offset must be recorded before SetDelay, which ignores frames it has no offset for.
    FDelayOffsets.push_back(at + 4);
    SetDelay(FDelayOffsets.size() - 1, DelayMs);
    for (int y = top; y <= bottom; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = left; x <= right; ++x) {
            const uint8_t now = FCurrent[row + static_cast<size_t>(x)];
            FRow[static_cast<size_t>(x - left)] =
                first || now != FPrevious[row + static_cast<size_t>(x)] ? now : TGifPalette::kTransparent;
        }
        if (EGifPutLine(FGif, FRow.data(), rw) == GIF_ERROR)
            FailStream(FGif->Error);
    }
    // The frame just written is the one the next frame is drawn over.
    if (first)
        FPrevious = FCurrent;
    else
        std::swap(FPrevious, FCurrent);
}

// Also works after Finish, since it touches only FBytes. An unknown frame number is ignored.
void TGifStream::SetDelay(size_t Frame, int DelayMs) {
    if (Frame >= FDelayOffsets.size())
        return;
    // GIF counts in hundredths of a second, in 16 bits: 44 ms rounds to 4, 45 ms to 5, negative
    // times become 0 and long ones stop at 655.35 s. The low byte goes first, so 3000 ms gives
    // 300, stored as 0x2C 0x01.
    const int hundredths = std::clamp((DelayMs + 5) / 10, 0, 65535);
    FBytes[FDelayOffsets[Frame]] = static_cast<char>(hundredths & 0xFF);
    FBytes[FDelayOffsets[Frame] + 1] = static_cast<char>(hundredths >> 8);
}

// Closing makes giflib append the file's trailer. Further calls return the same bytes; the
// reference lasts as long as the stream.
const QByteArray& TGifStream::Finish() {
    if (FGif) {
        int error = 0;
        GifFileType* gif = FGif;
        // Cleared before closing, so that the destructor does not close the handle a second time
        // if FailStream throws.
        FGif = nullptr;
        if (EGifCloseFile(gif, &error) == GIF_ERROR)
            FailStream(error);
    }
    return FBytes;
}
