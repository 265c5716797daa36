#pragma once
// The three colour scales of the field images (temperature, relative and absolute humidity):
// two end values and two end colours each, blended linearly in between.

#include <cstdint>

// 24-bit RGB packed as R + 256 * G + 65536 * B.
using TColor = uint32_t;

struct TRGB {
    uint8_t R, G, B;
};

constexpr TColor RGBToColor(uint8_t R, uint8_t G, uint8_t B) {
    return static_cast<TColor>(R) | static_cast<TColor>(G) << 8 | static_cast<TColor>(B) << 16;
}
constexpr uint8_t Red(TColor C) {
    return static_cast<uint8_t>(C);
}
constexpr uint8_t Green(TColor C) {
    return static_cast<uint8_t>(C >> 8);
}
constexpr uint8_t Blue(TColor C) {
    return static_cast<uint8_t>(C >> 16);
}

// One scale as its colour bar shows it: ends, end colours, optimum mark and end-label format.
struct TColorScaleDef {
    double Low, High;
    TRGB LowColor, HighColor;
    double Optimum;
    const char* LabelFormat; // printf format of the end labels (UTF-8)
};

// Red at the cold end, blue at the warm end.
inline constexpr TColorScaleDef kTempScale{20, 40, {255, 64, 64}, {192, 192, 255}, 30, "%4.1f℃ "};
inline constexpr TColorScaleDef kRHScale{40, 90, {0, 128, 128}, {255, 255, 255}, 65, "%4.1f%%"};
inline constexpr TColorScaleDef kAbsRHScale{9.7, 29.7, {255, 255, 0}, {64, 64, 64}, 19.7, "%4.1fg/ml"};

// The colour of a value that is not a number; it matches none of the three scales' colours.
inline constexpr TColor kNaNColor = RGBToColor(0, 0, 0);

namespace color_detail {
// Round to nearest, halves to even, for 0 <= v < 2^51: adding 1.5 * 2^52 leaves no fraction
// bits, so the FPU's default rounding does the work; far cheaper than a library call, and this
// runs for every pixel of every drawing.
inline double RoundHalfEven(double v) {
    constexpr double magic = 6755399441055744.0;
    return (v + magic) - magic; // IEEE arithmetic: the compiler keeps both steps (no fast-math)
}
inline uint8_t Channel(double W, uint8_t Low, uint8_t High) {
    const double v = RoundHalfEven((1 - W) * High + W * Low);
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}
} // namespace color_detail

// LowColor at and below Low, HighColor at and above High, linear in between with each channel
// rounded to the nearest integer (halves to even).
inline TColor BlendColor(TRGB LowColor, double Low, double High, double Value, TRGB HighColor) {
    if (Value <= Low)
        return RGBToColor(LowColor.R, LowColor.G, LowColor.B);
    if (Value >= High)
        return RGBToColor(HighColor.R, HighColor.G, HighColor.B);
    if (Value != Value) // not a number
        return kNaNColor;
    const double w = (High - Value) / (High - Low);
    return RGBToColor(color_detail::Channel(w, LowColor.R, HighColor.R),
                      color_detail::Channel(w, LowColor.G, HighColor.G),
                      color_detail::Channel(w, LowColor.B, HighColor.B));
}

// The scale ends last painted on the colour bars; the colour functions read them.
struct TColorScales {
    double TempLow = kTempScale.Low, TempHigh = kTempScale.High;
    double RHLow = kRHScale.Low, RHHigh = kRHScale.High;
    double AbsRHLow = kAbsRHScale.Low, AbsRHHigh = kAbsRHScale.High;

    TColor TempToColor(double Value) const {
        return BlendColor(kTempScale.LowColor, TempLow, TempHigh, Value, kTempScale.HighColor);
    }
    TColor RHToColor(double Value) const {
        return BlendColor(kRHScale.LowColor, RHLow, RHHigh, Value, kRHScale.HighColor);
    }
    TColor AbsRHToColor(double Value) const {
        return BlendColor(kAbsRHScale.LowColor, AbsRHLow, AbsRHHigh, Value, kAbsRHScale.HighColor);
    }
};
