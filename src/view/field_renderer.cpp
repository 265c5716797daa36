#include "view/field_renderer.h"

#include "model/work_room_layout.h"
#include "support/thread_pool.h"

#include <algorithm>

namespace {

constexpr TColor kAllowed = RGBToColor(0, 128, 0);
constexpr QRgb kAllowedPixel = 0xFF008000u;
// Cells per span: the absolute humidities of a span fit in a small stack buffer.
constexpr int kSpan = 256;

// R + 256 G + 65536 B to the 0xffRRGGBB of a Format_RGB32 pixel.
inline QRgb ToPixel(TColor C) {
    return 0xFF000000u | ((C & 0xFFu) << 16) | (C & 0xFF00u) | ((C >> 16) & 0xFFu);
}

// One colour scale as the span loop reads it.
struct TScale {
    double Low, High, Range;
    double LowR, LowG, LowB, HighR, HighG, HighB;
};

TScale MakeScale(TRGB LowColor, double Low, double High, TRGB HighColor) {
    return {Low,
            High,
            High - Low,
            double(LowColor.R),
            double(LowColor.G),
            double(LowColor.B),
            double(HighColor.R),
            double(HighColor.G),
            double(HighColor.B)};
}

// BlendColor as one expression without branches. The weight is clamped to [0, 1]: below the
// low end it would exceed 1 and gives the low colour exactly (0 * High + 1 * Low), above the
// high end it would be negative and gives the high colour exactly; in between it is
// BlendColor's own weight. A value that is not a number gives kNaNColor. Each channel is
// rounded half to even as color_detail::Channel does. Pixel for pixel the same as BlendColor.
[[gnu::always_inline]] inline QRgb ScalePixel(const TScale& S, double V) {
    double w = (S.High - V) / S.Range;
    w = std::min(std::max(w, 0.0), 1.0);
    const auto channel = [w](double Low, double High) {
        const double v = color_detail::RoundHalfEven((1 - w) * High + w * Low);
        return static_cast<uint32_t>(static_cast<int32_t>(std::min(v, 255.0)));
    };
    const QRgb pixel = 0xFF000000u | channel(S.LowR, S.HighR) << 16 | channel(S.LowG, S.HighG) << 8 |
                       channel(S.LowB, S.HighB);
    return V != V ? 0xFF000000u : pixel;
}

[[gnu::always_inline]] inline bool Allowed(double Temp, double AbsHumidity) {
    // Non-short-circuit: no branch in the pixel loop.
    return (Temp >= 25) & (Temp <= 35) & (AbsHumidity >= 16.1) & (AbsHumidity <= 21.7);
}

// The colours of N cells, specialised per drawing mode at compile time; no branch in the loop,
// so the compiler vectorises it. AbsHum holds the cells' absolute humidities when the mode
// needs them.
template <bool Relative, bool MarkAllowed>
[[gnu::always_inline]] inline void ColourSpan(const TScale& TempScale, const TScale& HumScale,
                                              const double* Temp, const double* RH, const double* AbsHum,
                                              int N, QRgb* TempRow, QRgb* HumRow) {
    for (int i = 0; i < N; ++i) {
        const double t = Temp[i];
        QRgb tc = ScalePixel(TempScale, t);
        QRgb hc = ScalePixel(HumScale, Relative ? RH[i] : AbsHum[i]);
        if constexpr (MarkAllowed) {
            const bool allowed = Allowed(t, AbsHum[i]);
            tc = allowed ? kAllowedPixel : tc;
            hc = allowed ? kAllowedPixel : hc;
        }
        TempRow[i] = tc;
        HumRow[i] = hc;
    }
}

// The four modes as functions of their own, each built for the baseline and, where the
// compiler can, for AVX2 (chosen once at run time by the loader).
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define ZUDAZU_WIDE_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define ZUDAZU_WIDE_CLONES
#endif

using TSpanFunction = void (*)(const TScale&, const TScale&, const double*, const double*, const double*, int,
                               QRgb*, QRgb*);

ZUDAZU_WIDE_CLONES void SpanRelative(const TScale& T, const TScale& H, const double* Temp, const double* RH,
                                     const double* A, int N, QRgb* TR, QRgb* HR) {
    ColourSpan<true, false>(T, H, Temp, RH, A, N, TR, HR);
}
ZUDAZU_WIDE_CLONES void SpanAbsolute(const TScale& T, const TScale& H, const double* Temp, const double* RH,
                                     const double* A, int N, QRgb* TR, QRgb* HR) {
    ColourSpan<false, false>(T, H, Temp, RH, A, N, TR, HR);
}
ZUDAZU_WIDE_CLONES void SpanRelativeMarked(const TScale& T, const TScale& H, const double* Temp,
                                           const double* RH, const double* A, int N, QRgb* TR, QRgb* HR) {
    ColourSpan<true, true>(T, H, Temp, RH, A, N, TR, HR);
}
ZUDAZU_WIDE_CLONES void SpanAbsoluteMarked(const TScale& T, const TScale& H, const double* Temp,
                                           const double* RH, const double* A, int N, QRgb* TR, QRgb* HR) {
    ColourSpan<false, true>(T, H, Temp, RH, A, N, TR, HR);
}

// One row of both images, span by span. The absolute humidity keeps its extended-precision
// formula (AbsoluteHumidity), computed into a stack buffer first.
void PaintRow(TSpanFunction Span, bool NeedAbsolute, const TScale& TempScale, const TScale& HumScale,
              const double* Temp, const double* RH, int Width, QRgb* TempRow, QRgb* HumRow) {
    double absolute[kSpan];
    for (int x0 = 0; x0 < Width; x0 += kSpan) {
        const int n = std::min(kSpan, Width - x0);
        if (NeedAbsolute)
            for (int i = 0; i < n; ++i)
                absolute[i] = TWorkRoomMachineLayout::AbsoluteHumidity(Temp[x0 + i], RH[x0 + i]);
        Span(TempScale, HumScale, Temp + x0, RH + x0, absolute, n, TempRow + x0, HumRow + x0);
    }
}

} // namespace

bool InAllowedRegion(double Temp, double AbsHumidity) {
    return Allowed(Temp, AbsHumidity);
}

void CellColors(const TColorScales& Scales, double Temp, double RH, bool Relative, bool MarkAllowed,
                TColor& TempColor, TColor& HumColor) {
    double absolute = 0;
    bool haveAbsolute = false;
    if (MarkAllowed) {
        absolute = TWorkRoomMachineLayout::AbsoluteHumidity(Temp, RH);
        haveAbsolute = true;
        if (InAllowedRegion(Temp, absolute)) {
            TempColor = HumColor = kAllowed;
            return;
        }
    }
    TempColor = Scales.TempToColor(Temp);
    if (Relative)
        HumColor = Scales.RHToColor(RH);
    else
        HumColor =
            Scales.AbsRHToColor(haveAbsolute ? absolute : TWorkRoomMachineLayout::AbsoluteHumidity(Temp, RH));
}

QRgb CellPixel(TColor C) {
    return ToPixel(C);
}

void PaintFieldPixels(const TWorkRoomMachineLayout& Layout, const TColorScales& Scales, bool Relative,
                      bool MarkAllowed, int Width, int Height, QImage& TempImage, QImage& HumImage) {
    const int w = std::min({Width, TempImage.width(), HumImage.width(), Layout.GridWidth});
    const int h = std::min({Height, TempImage.height(), HumImage.height(), Layout.GridHeight});
    if (w <= 0 || h <= 0 ||
        Layout.TempGrid.size() < static_cast<size_t>(Layout.GridWidth) * static_cast<size_t>(h))
        return;
    const TScale tempScale =
        MakeScale(kTempScale.LowColor, Scales.TempLow, Scales.TempHigh, kTempScale.HighColor);
    const TScale humScale =
        Relative ? MakeScale(kRHScale.LowColor, Scales.RHLow, Scales.RHHigh, kRHScale.HighColor)
                 : MakeScale(kAbsRHScale.LowColor, Scales.AbsRHLow, Scales.AbsRHHigh, kAbsRHScale.HighColor);
    const TSpanFunction span = Relative ? (MarkAllowed ? &SpanRelativeMarked : &SpanRelative)
                                        : (MarkAllowed ? &SpanAbsoluteMarked : &SpanAbsolute);
    const bool needAbsolute = !Relative || MarkAllowed;
    // scanLine() detaches; take the row pointers before the rows go to other threads.
    uchar* tempBits = TempImage.bits();
    uchar* humBits = HumImage.bits();
    const qsizetype tempStride = TempImage.bytesPerLine();
    const qsizetype humStride = HumImage.bytesPerLine();
    DoParallel(
        [&](int32_t y) {
            // The cells of grid row y, as GetValuesAt reads them.
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(Layout.GridWidth);
            PaintRow(span, needAbsolute, tempScale, humScale, Layout.TempGrid.data() + row,
                     Layout.RHGrid.data() + row, w, reinterpret_cast<QRgb*>(tempBits + y * tempStride),
                     reinterpret_cast<QRgb*>(humBits + y * humStride));
        },
        0, h - 1, 4);
}
