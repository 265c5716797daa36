/*
 * Pins the colours for temperature, relative humidity and absolute humidity at the scale ends,
 * between them, beyond them and for a value that is not a number. Packed colours are mostly split
 * into red, green and blue before comparing, so a failure shows the channel that is off.
 */
#include "view/color_scale.h"

#include "common/qt_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

namespace {

std::tuple<int, int, int> Channels(TColor c) {
    return {Red(c), Green(c), Blue(c)};
}

} // namespace

TEST(ColorScale, ScalesGiveTheirColours) {
    const TColorScales s;
    enum Scale { Temp, RH, AbsRH };
    // Values beyond a scale take its end colour; between the ends each channel is blended linearly
    // and rounded. Temperature 25 lies a quarter of the way from 20 to 40: 255 - 15.75 gives 239,
    // 64 + 32 gives 96 and 64 + 47.75 gives 112.
    const struct {
        Scale scale;
        double value;
        std::tuple<int, int, int> rgb;
    } cases[] = {
        {Temp, 20, {255, 64, 64}},   {Temp, -5, {255, 64, 64}},     {Temp, 40, {192, 192, 255}},
        {Temp, 41, {192, 192, 255}}, {Temp, 30, {224, 128, 160}},   {Temp, 25, {239, 96, 112}},
        {Temp, 35, {208, 160, 207}}, {RH, 65, {128, 192, 192}},     {RH, 50, {51, 153, 153}},
        {RH, 95, {255, 255, 255}},   {RH, 40, {0, 128, 128}},       {AbsRH, 5, {255, 255, 0}},
        {AbsRH, 30, {64, 64, 64}},   {AbsRH, 19.7, {160, 160, 32}},
    };
    for (const auto& c : cases) {
        const TColor color = c.scale == Temp ? s.TempToColor(c.value)
                             : c.scale == RH ? s.RHToColor(c.value)
                                             : s.AbsRHToColor(c.value);
        EXPECT_EQ(Channels(color), c.rgb) << "scale " << c.scale << " value " << c.value;
    }
}

TEST(ColorScale, BlendRoundsHalvesToEvenAndPacksRGB) {
    // w = 0.5 between 0 and 1, 0 and 3, 0 and 5: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
    const TColor c = BlendColor({0, 0, 0}, 0, 2, 1, {1, 3, 5});
    EXPECT_EQ(Channels(c), std::make_tuple(0, 2, 2));
    // Red is the lowest byte, then green, then blue.
    EXPECT_EQ(RGBToColor(1, 2, 3), 1u + 256u * 2 + 65536u * 3);
}

TEST(ColorScale, ScaleEndsComeFromTheMembers) {
    TColorScales s;
    s.TempLow = 0;
    s.TempHigh = 10;
    // Halfway from 0 to 10 gives the colour that 30 has on the default scale.
    EXPECT_EQ(Channels(s.TempToColor(5)), std::make_tuple(224, 128, 160));
}

TEST(ColorScale, NotANumberGetsItsOwnColour) {
    const TColorScales s;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(s.TempToColor(nan), kNaNColor);
    EXPECT_EQ(s.RHToColor(nan), kNaNColor);
    EXPECT_EQ(s.AbsRHToColor(nan), kNaNColor);
    // Infinity can be ordered, unlike NaN, so it takes the upper end's colour.
    EXPECT_EQ(Channels(s.TempToColor(std::numeric_limits<double>::infinity())),
              std::make_tuple(192, 192, 255));
}
