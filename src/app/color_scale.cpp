#include "app/color_scale.h"

#include <cmath>

namespace {

// Round to nearest, halves to even, for 0 <= v < 2^51: adding 1.5 * 2^52 leaves no fraction bits,
// so the FPU's default rounding does the work. Much cheaper than a library call per channel,
// and this runs six times per pixel of every drawing.
inline double RoundHalfEven(double v) {
    constexpr double magic = 6755399441055744.0;
    return (v + magic) - magic;
}

inline uint8_t Channel(double w, uint8_t low, uint8_t high) {
    const double v = RoundHalfEven((1 - w) * high + w * low);
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

} // namespace

TColor BlendColor(TRGB LowColor, double Low, double High, double Value, TRGB HighColor) {
    if (Value <= Low)
        return RGBToColor(LowColor.R, LowColor.G, LowColor.B);
    if (Value >= High)
        return RGBToColor(HighColor.R, HighColor.G, HighColor.B);
    if (std::isnan(Value))
        return kNaNColor;
    const double w = (High - Value) / (High - Low);
    return RGBToColor(Channel(w, LowColor.R, HighColor.R), Channel(w, LowColor.G, HighColor.G),
                      Channel(w, LowColor.B, HighColor.B));
}
