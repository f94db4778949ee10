#pragma once

#include <cmath>

namespace UiStyle {

// Zero but for floating-point noise. Internal to the style's source files.
inline bool fuzzyZero(double v) { return std::fabs(v) <= 1e-12; }

} // namespace UiStyle
