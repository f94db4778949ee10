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

// Money is kept to the cent: the one rounding of every amount a document is made with (each
// line's total, then the document's figures, its settlements and its postings), half a
// cent away from zero. The amount is read as the decimal it stands for, to the millionth,
// so that binary noise never decides the cent: 2.345 kg × 75 = 175.875 is 175.88, and 1.005
// is 1.01. A unit's price keeps its places.
inline double cents(double v)
{
    if (!std::isfinite(v))
        return v;
    const double micro = std::round(v * 1000000.0);
    return std::round(micro / 10000.0) / 100.0;
}
inline double round2(double v) { return cents(v); }
inline bool equal(double a, double b) { return std::fabs(a - b) <= kTolerance; }
inline bool isZero(double v) { return std::fabs(v) <= kTolerance; }
inline bool qtyEqual(double a, double b) { return std::fabs(a - b) <= kQtyEpsilon; }

} // namespace Money
