// The elimination of core's 7-point spline system at unit spacing: its multipliers and
// diagonal do not depend on the values, so they are worked out once, for the profile pickers
// and for the spline values of many points.
#pragma once

#include <algorithm>

namespace unit_spline {

struct spline7_constants {
    float diag[7] = {}; // the diagonal after elimination
    float mult[7] = {}; // the multiplier of row i (i >= 1)
    constexpr spline7_constants() {
        float b[7] = {-1, 4, 4, 4, 4, 4, -1};
        for (int i = 1; i < 7; i++) {
            const float t = 1.0f / b[i - 1];
            mult[i] = t;
            b[i] = b[i] - t * 1.0f;
        }
        std::copy(b, b + 7, diag);
    }
};
// Worked out by the compiler, in float as at run time (no operation is fused).
inline constexpr spline7_constants spline7{};

} // namespace unit_spline
