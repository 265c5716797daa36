#pragma once
// The plant's climate rules in one place: the absolute humidity of air at a temperature and a
// relative humidity, and the region of climate the fibre may be worked in (25..35 degC and
// 16.1..21.7 g/m3 of absolute humidity, bounds included).

namespace Climate {

// SaturatedDensity(t) = ((C3 t - C2) t + C1) t + C0, g/m3.
inline constexpr long double kDensityC3 = 0.0005533L;
inline constexpr long double kDensityC2 = 0.01161L;
inline constexpr long double kDensityC1 = 0.834L;
inline constexpr long double kDensityC0 = 0.7964L;

inline constexpr double kAllowedTempLow = 25;
inline constexpr double kAllowedTempHigh = 35;
inline constexpr double kAllowedAbsHumLow = 16.1;
inline constexpr double kAllowedAbsHumHigh = 21.7;

#include "model/climate_rules.inc"

} // namespace Climate
