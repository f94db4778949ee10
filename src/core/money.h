#pragma once

#include <cmath>

namespace Money {

// Money is kept in doubles rounded to cents; two amounts are equal within this tolerance.
inline constexpr double kTolerance = 0.009;
// Quantities and rates are compared with this epsilon.
inline constexpr double kQtyEpsilon = 1e-7;
// The largest quantity one record may carry, and the largest unit conversion rate: figures
// from outside (another device, the server, a file) beyond them are refused as damaged or
// hostile, never stored.
inline constexpr double kMaxQuantity = 1e9;
inline constexpr double kMaxConversionRate = 1e6;

inline bool plausibleQuantity(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxQuantity; }

inline double round2(double v) { return std::round(v * 100.0) / 100.0; }
inline bool equal(double a, double b) { return std::fabs(a - b) <= kTolerance; }
inline bool isZero(double v) { return std::fabs(v) <= kTolerance; }
inline bool qtyEqual(double a, double b) { return std::fabs(a - b) <= kQtyEpsilon; }

} // namespace Money
