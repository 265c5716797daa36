#include "view/field_renderer.h"

#include "model/climate.h"
#include "model/work_room_layout.h"
#include "support/cpu_features.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#ifdef ZUDAZU_X86_DISPATCH
#include <immintrin.h>
#endif

namespace {

constexpr TColor kAllowed = RGBToColor(0, 128, 0);
constexpr QRgb kAllowedPixel = 0xFF008000u;
// Cells per span: the exact rule revisits a span while it is still in the cache.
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
    return Climate::InAllowedRegion(Temp, AbsHumidity);
}

// A colour scale as a table. The values are cut into buckets by Bucket(); a bucket all of whose
// values get one colour holds that pixel; a bucket that straddles a change of colour holds 0,
// a pixel no cell ever gets (the alpha is always 0xff), and its cells take the exact rule.
constexpr int32_t kBuckets = 1 << 16;
constexpr QRgb kExact = 0;

[[gnu::always_inline]] inline int32_t Bucket(double Low, double K, double V) {
    double x = (V - Low) * K + 1.0;
    x = x > 0.0 ? x : 0.0; // below the scale, and not a number
    x = x < double(kBuckets + 1) ? x : double(kBuckets + 1);
    return static_cast<int32_t>(x);
}

struct TScaleTable {
    double Low = 0, K = 0;
    int32_t From = 0, To = kBuckets + 1; // the buckets judged; the others hold kExact
    std::vector<QRgb> Pixels;            // kBuckets + 2: below the scale, the buckets, above it
};

// The next double above or below V, a finite number, as std::nextafter gives it (without its
// call: a table takes a few hundred thousand of them).
inline double NextDouble(double V, bool Up) {
    if (V == 0)
        return Up ? std::numeric_limits<double>::denorm_min() : -std::numeric_limits<double>::denorm_min();
    const uint64_t bits = std::bit_cast<uint64_t>(V);
    return std::bit_cast<double>((V > 0) == Up ? bits + 1 : bits - 1);
}

// The smallest value whose bucket is at least B (the bucket function is monotonic: each step
// of it rounds monotonically).
double BucketStart(double Low, double K, int32_t B) {
    double v = Low + (B - 1) / K;
    while (Bucket(Low, K, v) >= B)
        v = NextDouble(v, false);
    while (Bucket(Low, K, v) < B)
        v = NextDouble(v, true);
    return v;
}

// The unrounded channel values of BlendColor's rule at V, as ScalePixel computes them.
void ChannelSums(const TScale& S, double V, double (&U)[3]) {
    double w = (S.High - V) / S.Range;
    w = std::min(std::max(w, 0.0), 1.0);
    U[0] = (1 - w) * S.HighR + w * S.LowR;
    U[1] = (1 - w) * S.HighG + w * S.LowG;
    U[2] = (1 - w) * S.HighB + w * S.LowB;
}

// A bucket gets its colour when both its end values give it and no channel at either end lies
// within 1e-7 of a rounding boundary: between the ends each channel moves monotonically (up to
// rounding errors of about 1e-13), so every value inside rounds as the ends do. Only buckets
// From .. To are judged.
TScaleTable MakeScaleTable(const TScale& S, int32_t From, int32_t To) {
    TScaleTable t;
    t.Low = S.Low;
    t.K = S.Range > 0 ? kBuckets / S.Range : 0;
    t.From = From;
    t.To = To;
    t.Pixels.assign(kBuckets + 2, kExact);
    if (!(t.K > 0) || !std::isfinite(t.K))
        return t; // a degenerate scale: every cell takes the exact rule
    const auto clear = [&S](double V) {
        double u[3];
        ChannelSums(S, V, u);
        for (const double c : u)
            if (std::abs(c - std::floor(c) - 0.5) < 1e-7)
                return false;
        return true;
    };
    // Each bucket is judged at its first value and at the next bucket's first value, so each
    // bucket start is evaluated once: a bucket whose colour changes right at its end is left to
    // the exact rule, which costs a few cells, never a wrong pixel.
    struct TEnd {
        double Value;
        QRgb Pixel;
        bool Clear;
    };
    const auto end = [&](double V) { return TEnd{V, ScalePixel(S, V), clear(V)}; };
    const auto start = [&](int32_t B) {
        return B == 0              ? std::numeric_limits<double>::lowest()
               : B <= kBuckets + 1 ? BucketStart(t.Low, t.K, B)
                                   : std::numeric_limits<double>::max();
    };
    TEnd first = end(start(From));
    for (int32_t b = From; b <= To; ++b) {
        const TEnd next = end(start(b + 1));
        if (first.Value < next.Value && first.Pixel == next.Pixel && first.Clear && next.Clear)
            t.Pixels[static_cast<size_t>(b)] = first.Pixel;
        first = next;
    }
    return t;
}

// Tables are made once per scale and kept (the colour bars' ends change seldom), for the
// buckets of the values a drawing has, Low .. High, and a quarter of their span more on each
// side: a later drawing whose values reach beyond them judges the buckets of both. Values
// outside the judged buckets take the exact rule, so bounds that are not a number, or wrong,
// cost time, never a pixel.
std::shared_ptr<const TScaleTable> ScaleTable(const TScale& S, double Low, double High) {
    static std::mutex mutex;
    static std::vector<std::pair<TScale, std::shared_ptr<const TScaleTable>>> made;
    const auto same = [&S](const TScale& O) { return std::memcmp(&O, &S, sizeof S) == 0; };
    const double k = S.Range > 0 ? kBuckets / S.Range : 0;
    int32_t from = 0, to = kBuckets + 1;
    if (std::isfinite(Low) && std::isfinite(High) && Low <= High && k > 0 && std::isfinite(k)) {
        const double margin = (High - Low) / 4 + 2 / k;
        from = Bucket(S.Low, k, Low - margin);
        to = Bucket(S.Low, k, High + margin);
    }
    std::lock_guard<std::mutex> lock(mutex);
    auto known = std::find_if(made.begin(), made.end(), [&](const auto& M) { return same(M.first); });
    if (known != made.end()) {
        if (known->second->From <= from && known->second->To >= to)
            return known->second;
        from = std::min(from, known->second->From);
        to = std::max(to, known->second->To);
        made.erase(known);
    }
    if (made.size() >= 16)
        made.erase(made.begin());
    made.emplace_back(S, std::make_shared<const TScaleTable>(MakeScaleTable(S, from, to)));
    return made.back().second;
}

// The pixel of V in a table, or kExact.
[[gnu::always_inline]] inline QRgb TablePixel(const TScaleTable& T, const QRgb* Pixels, double V) {
    return Pixels[Bucket(T.Low, T.K, V)];
}

// Absolute humidity in double arithmetic (a product with 0.01 in place of the division by 100,
// a few units in the last place away): within ExtendedMargin of the extended-precision
// AbsoluteHumidity, so where a value and its margin fall in one bucket (and on one side of the
// allowed region's bounds) the extended value does too; elsewhere the cell takes the exact rule.
[[gnu::always_inline]] inline double AbsoluteHumidityNear(double T, double RH) {
    return Climate::SaturatedDensity(T) * RH * 0.01;
}
[[gnu::always_inline]] inline double ExtendedMargin(double T, double RH) {
    // The terms' magnitudes bound the rounding errors of both evaluations.
    return (Climate::SaturatedDensityTerms(std::abs(T)) * std::abs(RH) * 0.01 + 1) * 1e-12;
}

struct TSpanTables {
    const TScaleTable* Temp;
    const TScaleTable* Hum;
};

// Bit i of a span's open mask: cell i is left to the exact rule.
using TOpenMask = uint64_t[kSpan / 64];

// The colours of N cells from the tables, specialised per drawing mode at compile time, with
// no branch in the loop. A cell the tables cannot settle gets kExact in both images and its
// bit in Open (cell i of the span is bit i; Open's words start cleared).
template <bool Relative, bool MarkAllowed>
[[gnu::always_inline]] inline void TableSpan(const TSpanTables& Tables, const double* Temp, const double* RH,
                                             int N, QRgb* TempRow, QRgb* HumRow, uint64_t* Open, int First) {
    const TScaleTable& tt = *Tables.Temp;
    const TScaleTable& ht = *Tables.Hum;
    const QRgb* tp = tt.Pixels.data();
    const QRgb* hp = ht.Pixels.data();
    for (int i = 0; i < N; ++i) {
        const double t = Temp[i], rh = RH[i];
        QRgb tc = TablePixel(tt, tp, t);
        QRgb hc;
        bool unsure = false;
        if constexpr (Relative && !MarkAllowed) {
            hc = TablePixel(ht, hp, rh);
        } else {
            const double a = AbsoluteHumidityNear(t, rh);
            const double m = ExtendedMargin(t, rh);
            if constexpr (Relative) {
                hc = TablePixel(ht, hp, rh);
            } else {
                const int32_t lo = Bucket(ht.Low, ht.K, a - m), hi = Bucket(ht.Low, ht.K, a + m);
                hc = hp[lo];
                unsure = lo != hi;
            }
            if constexpr (MarkAllowed) {
                const bool inLow = Allowed(t, a - m), inHigh = Allowed(t, a + m);
                unsure = unsure | (inLow != inHigh);
                tc = inLow ? kAllowedPixel : tc;
                hc = inLow ? kAllowedPixel : hc;
            }
            unsure = unsure | (a != a);
        }
        unsure = unsure | (t != t) | (rh != rh);           // not a number: black, by the exact rule
        unsure = unsure | (tc == kExact) | (hc == kExact); // a bucket that straddles a change
        TempRow[i] = unsure ? kExact : tc;
        HumRow[i] = unsure ? kExact : hc;
        const int bit = First + i;
        Open[bit >> 6] |= static_cast<uint64_t>(unsure) << (bit & 63);
    }
}

#ifdef ZUDAZU_X86_DISPATCH
// Everything up to the pop, lambdas included, is built for AVX2; it runs only where the
// processor has it (SpanFor).
#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // the vector lambdas never cross this file

// Four doubles as one number, for the climate rules' expressions.
struct TLanes {
    __m256d V;
    TLanes(__m256d X) : V(X) {}
    TLanes(double X) : V(_mm256_set1_pd(X)) {}
};
[[gnu::always_inline]] inline TLanes operator+(TLanes A, TLanes B) {
    return _mm256_add_pd(A.V, B.V);
}
[[gnu::always_inline]] inline TLanes operator-(TLanes A, TLanes B) {
    return _mm256_sub_pd(A.V, B.V);
}
[[gnu::always_inline]] inline TLanes operator*(TLanes A, TLanes B) {
    return _mm256_mul_pd(A.V, B.V);
}
[[gnu::always_inline]] inline TLanes operator>=(TLanes A, TLanes B) {
    return _mm256_cmp_pd(A.V, B.V, _CMP_GE_OQ);
}
[[gnu::always_inline]] inline TLanes operator<=(TLanes A, TLanes B) {
    return _mm256_cmp_pd(A.V, B.V, _CMP_LE_OQ);
}
[[gnu::always_inline]] inline TLanes operator&(TLanes A, TLanes B) {
    return _mm256_and_pd(A.V, B.V);
}
// The climate rules compiled for AVX2: the same text as Climate's.
namespace ClimateAvx2 {
using Climate::kAllowedAbsHumHigh;
using Climate::kAllowedAbsHumLow;
using Climate::kAllowedTempHigh;
using Climate::kAllowedTempLow;
using Climate::kDensityC0;
using Climate::kDensityC1;
using Climate::kDensityC2;
using Climate::kDensityC3;
#include "model/climate_rules.inc"
} // namespace ClimateAvx2

// TableSpan for four cells at a time with AVX2: the same operations lane by lane (the bucket's
// clamps are maxpd/minpd, which pass a value that is not a number on as the scalar selects do),
// the tables read with gathers. The cells left over take the scalar loop.
template <bool Relative, bool MarkAllowed>
void TableSpanAvx2(const TSpanTables& Tables, const double* Temp, const double* RH, int N, QRgb* TempRow,
                   QRgb* HumRow, uint64_t* Open) {
    const TScaleTable& tt = *Tables.Temp;
    const TScaleTable& ht = *Tables.Hum;
    const int* tp = reinterpret_cast<const int*>(tt.Pixels.data());
    const int* hp = reinterpret_cast<const int*>(ht.Pixels.data());
    const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd(),
                  top = _mm256_set1_pd(double(kBuckets + 1));
    const __m256d tLow = _mm256_set1_pd(tt.Low), tK = _mm256_set1_pd(tt.K);
    const __m256d hLow = _mm256_set1_pd(ht.Low), hK = _mm256_set1_pd(ht.K);
    // The 32-bit lanes 0, 2, 4, 6 of a 256-bit mask: its four 64-bit lanes as 32-bit ones.
    const __m256i pack = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const auto narrow = [pack](__m256d Mask) {
        return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(Mask), pack));
    };
    const auto bucket = [&](__m256d Low, __m256d K, __m256d V) {
        __m256d x = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(V, Low), K), one);
        x = _mm256_min_pd(_mm256_max_pd(x, zero), top);
        return _mm256_cvttpd_epi32(x);
    };
    const auto allowed = [](__m256d T, __m256d A) { return ClimateAvx2::InAllowedRegion<TLanes>(T, A).V; };
    // Four table reads as plain loads: cheaper than a gather on many processors.
    const auto lookup = [](const int* Table, __m128i Index) {
        alignas(16) int32_t k[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(k), Index);
        return _mm_setr_epi32(Table[k[0]], Table[k[1]], Table[k[2]], Table[k[3]]);
    };
    int i = 0;
    for (; i + 4 <= N; i += 4) {
        const __m256d t = _mm256_loadu_pd(Temp + i), rh = _mm256_loadu_pd(RH + i);
        __m128i tc = lookup(tp, bucket(tLow, tK, t));
        __m128i hc;
        // Not a number in either grid: the exact rule.
        __m256d unsure = _mm256_or_pd(_mm256_cmp_pd(t, t, _CMP_UNORD_Q), _mm256_cmp_pd(rh, rh, _CMP_UNORD_Q));
        if constexpr (Relative && !MarkAllowed) {
            hc = lookup(hp, bucket(hLow, hK, rh));
        } else {
            const __m256d at = _mm256_andnot_pd(_mm256_set1_pd(-0.0), t);
            const __m256d density = ClimateAvx2::SaturatedDensity<TLanes>(t).V;
            const __m256d hundredth = _mm256_set1_pd(0.01);
            const __m256d a = _mm256_mul_pd(_mm256_mul_pd(density, rh), hundredth);
            const __m256d terms = ClimateAvx2::SaturatedDensityTerms<TLanes>(at).V;
            const __m256d arh = _mm256_andnot_pd(_mm256_set1_pd(-0.0), rh);
            const __m256d m =
                _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(terms, arh), hundredth), one),
                              _mm256_set1_pd(1e-12));
            const __m256d below = _mm256_sub_pd(a, m), above = _mm256_add_pd(a, m);
            unsure = _mm256_or_pd(unsure, _mm256_cmp_pd(a, a, _CMP_UNORD_Q));
            __m128i uncertain = _mm_setzero_si128();
            if constexpr (Relative) {
                hc = lookup(hp, bucket(hLow, hK, rh));
            } else {
                const __m128i lo = bucket(hLow, hK, below), hi = bucket(hLow, hK, above);
                hc = lookup(hp, lo);
                uncertain = _mm_xor_si128(_mm_cmpeq_epi32(lo, hi), _mm_set1_epi32(-1));
            }
            if constexpr (MarkAllowed) {
                const __m256d inLow = allowed(t, below), inHigh = allowed(t, above);
                unsure = _mm256_or_pd(unsure, _mm256_xor_pd(inLow, inHigh));
                const __m128i in = narrow(inLow), green = _mm_set1_epi32(int(kAllowedPixel));
                tc = _mm_blendv_epi8(tc, green, in);
                hc = _mm_blendv_epi8(hc, green, in);
            }
            unsure = _mm256_or_pd(unsure, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(uncertain)));
        }
        // Open: unsure, or a bucket that straddles a change of colour (kExact in a table).
        const __m128i zero32 = _mm_setzero_si128();
        const __m128i open = _mm_or_si128(
            narrow(unsure), _mm_or_si128(_mm_cmpeq_epi32(tc, zero32), _mm_cmpeq_epi32(hc, zero32)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(TempRow + i), _mm_andnot_si128(open, tc));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(HumRow + i), _mm_andnot_si128(open, hc));
        Open[i >> 6] |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(open))) << (i & 63);
    }
    TableSpan<Relative, MarkAllowed>(Tables, Temp + i, RH + i, N - i, TempRow + i, HumRow + i, Open, i);
}
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

using TSpanFunction = void (*)(const TSpanTables&, const double*, const double*, int, QRgb*, QRgb*,
                               uint64_t*);

template <bool Relative, bool MarkAllowed>
void TableSpanBaseline(const TSpanTables& Tables, const double* Temp, const double* RH, int N, QRgb* TempRow,
                       QRgb* HumRow, uint64_t* Open) {
    TableSpan<Relative, MarkAllowed>(Tables, Temp, RH, N, TempRow, HumRow, Open, 0);
}

std::atomic<bool> gWideAllowed{true};

// The span function of a drawing mode: the AVX2 loop where the processor has it.
template <bool Relative, bool MarkAllowed> TSpanFunction SpanFor() {
#ifdef ZUDAZU_X86_DISPATCH
    if (HaveAvx2() && gWideAllowed.load(std::memory_order_relaxed))
        return &TableSpanAvx2<Relative, MarkAllowed>;
#endif
    return &TableSpanBaseline<Relative, MarkAllowed>;
}

struct TRowJob {
    TSpanFunction Span;
    TSpanTables Tables;
    const TColorScales* Scales;
    bool Relative, MarkAllowed;
};

// One row of both images, span by span: the tables first, then the exact rule for the cells
// they left open (a few in a thousand).
void PaintRow(const TRowJob& Job, const double* Temp, const double* RH, int Width, QRgb* TempRow,
              QRgb* HumRow) {
    for (int x0 = 0; x0 < Width; x0 += kSpan) {
        const int n = std::min(kSpan, Width - x0);
        TOpenMask open = {};
        Job.Span(Job.Tables, Temp + x0, RH + x0, n, TempRow + x0, HumRow + x0, open);
        for (int word = 0; word < kSpan / 64; ++word)
            for (uint64_t bits = open[word]; bits != 0; bits &= bits - 1) {
                const int i = x0 + word * 64 + std::countr_zero(bits);
                TColor tc, hc;
                CellColors(*Job.Scales, Temp[i], RH[i], Job.Relative, Job.MarkAllowed, tc, hc);
                TempRow[i] = ToPixel(tc);
                HumRow[i] = ToPixel(hc);
            }
    }
}

} // namespace

bool UseWidePixelLoop(bool Wide) {
    gWideAllowed = Wide;
    return Wide && HaveAvx2();
}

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

QRect PaintFieldPixels(TWorkRoomMachineLayout& Layout, const TColorScales& Scales, bool Relative,
                       bool MarkAllowed, int Width, int Height, QImage& TempImage, QImage& HumImage,
                       bool KeepGrids) {
    const int w = std::min({Width, TempImage.width(), HumImage.width()});
    const int h = std::min({Height, TempImage.height(), HumImage.height()});
    if (w <= 0 || h <= 0)
        return {};
    // bits() detaches; take the rows before they go to other threads.
    return PaintFieldRows(Layout, Scales, Relative, MarkAllowed, w, 0, h, TempImage.bits(),
                          TempImage.bytesPerLine(), HumImage.bits(), HumImage.bytesPerLine(), KeepGrids);
}

QRect PaintFieldRows(TWorkRoomMachineLayout& Layout, const TColorScales& Scales, bool Relative,
                     bool MarkAllowed, int Width, int Y0, int Y1, uchar* TempBits, qsizetype TempStride,
                     uchar* HumBits, qsizetype HumStride, bool KeepGrids) {
    const int w = std::min(Width, Layout.GridWidth);
    const int h = std::min(Y1, Layout.GridHeight);
    const size_t cells = static_cast<size_t>(std::max(0, Layout.GridWidth)) *
                         static_cast<size_t>(std::max(0, Layout.GridHeight));
    if (w <= 0 || h <= 0 || Y0 < 0 ||
        (Layout.GridsFilled() ? Layout.TempGrid.size() < cells : !Layout.RowsPlanned()))
        return {};
    const TScale tempScale =
        MakeScale(kTempScale.LowColor, Scales.TempLow, Scales.TempHigh, kTempScale.HighColor);
    const TScale humScale =
        Relative ? MakeScale(kRHScale.LowColor, Scales.RHLow, Scales.RHHigh, kRHScale.HighColor)
                 : MakeScale(kAbsRHScale.LowColor, Scales.AbsRHLow, Scales.AbsRHHigh, kAbsRHScale.HighColor);
    // The tables need the buckets of the values the fields have; absolute humidity grows with
    // both temperature and relative humidity.
    double tempLow = NAN, tempHigh = NAN, rhLow = NAN, rhHigh = NAN;
    Layout.FieldBounds(tempLow, tempHigh, rhLow, rhHigh);
    const auto tempTable = ScaleTable(tempScale, tempLow, tempHigh);
    const auto humTable = Relative ? ScaleTable(humScale, rhLow, rhHigh)
                                   : ScaleTable(humScale, AbsoluteHumidityNear(tempLow, std::max(0.0, rhLow)),
                                                AbsoluteHumidityNear(tempHigh, rhHigh));
    const TRowJob job{Relative ? (MarkAllowed ? SpanFor<true, true>() : SpanFor<true, false>())
                               : (MarkAllowed ? SpanFor<false, true>() : SpanFor<false, false>()),
                      {tempTable.get(), humTable.get()},
                      &Scales,
                      Relative,
                      MarkAllowed};
    // Grids that are to be kept are written whole first: a sweep that writes them makes every
    // row, and the rows of this band are then read back from them.
    if (KeepGrids && !Layout.GridsFilled() && (Y0 > 0 || h < Layout.GridHeight))
        Layout.FillGrids();
    // Each row is coloured as soon as the sweep has it, while it is still in the cache.
    Layout.SweepFieldRows(Y0, h, KeepGrids, [&](int32_t y, const double* Temp, const double* RH) {
        PaintRow(job, Temp, RH, w, reinterpret_cast<QRgb*>(TempBits + (y - Y0) * TempStride),
                 reinterpret_cast<QRgb*>(HumBits + (y - Y0) * HumStride));
    });
    return h > Y0 ? QRect(0, Y0, w, h - Y0) : QRect();
}
