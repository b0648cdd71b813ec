// Float to 32-bit integer conversion shared by the readers: NaN and out-of-range values are
// mapped to defined results instead of reaching an undefined cast.
#include "core/core.hpp"

#include <cmath>

int32_t saturate_to_int32(double value, double low, double high) {
    if (std::isnan(value)) return 0;
    if (value >= high) return static_cast<int32_t>(high);
    if (value <= low) return static_cast<int32_t>(low);
    return static_cast<int32_t>(value); // truncates toward zero, in range
}

int16_t clamp_to_x_coord(double value) {
    return static_cast<int16_t>(saturate_to_int32(value, -X_COORD_LIMIT, X_COORD_LIMIT));
}
