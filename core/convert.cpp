// Float to 32-bit integer conversion shared by the readers: NaN and out-of-range values are
// mapped to defined results instead of reaching an undefined cast.
#include "core/core.hpp"

#include <cmath>

int32_t saturate_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value); // truncates toward zero, in range
}
