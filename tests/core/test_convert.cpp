// Double to integer: the saturating conversion over NaN, infinities, the int32 bounds and
// narrower bounds, and the clamp to X's 16-bit drawing coordinates.
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Within the bounds the fraction is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Beyond them
// the value is held at the nearer bound, and NaN gives 0. 2147483648.0 is the first whole number
// past the range, where a plain cast would be undefined.
TEST(Convert, SaturateToInt32) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        int32_t full, narrow; // whole int32 range; held to +-1e9
    } cases[] = {
        {std::nan(""), 0, 0},
        {inf, INT32_MAX, 1000000000},
        {-inf, INT32_MIN, -1000000000},
        {2147483647.0, INT32_MAX, 1000000000},
        {2147483646.9, 2147483646, 1000000000},
        {2147483648.0, INT32_MAX, 1000000000},
        {-2147483648.0, INT32_MIN, -1000000000},
        {-2147483647.9, -2147483647, -1000000000},
        {-2147483649.0, INT32_MIN, -1000000000},
        {1e300, INT32_MAX, 1000000000},
        {999999999.9, 999999999, 999999999},
        {-1000000000.5, -1000000000, -1000000000},
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {-0.5, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(saturate_to_int32(c.v), c.full) << c.v;
        // 999999999.9 lies inside the narrower bounds and is only cut, while 2147483647.0, valid
        // for int32, is held at 1000000000.
        EXPECT_EQ(saturate_to_int32(c.v, -1e9, 1e9), c.narrow) << c.v;
    }
}

// The limit is 32000 and not the end of int16_t, so even 32767, which would fit, comes back as
// 32000.
TEST(Convert, ClampToXCoord) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        int16_t want;
    } cases[] = {
        {std::nan(""), 0},  {inf, 32000},     {-inf, -32000},  {32000.5, 32000},
        {32767, 32000},     {40000, 32000},   {-40000, -32000}, {31999.9, 31999},
        {-31999.9, -31999}, {1e12, 32000},    {7.7, 7},         {-7.7, -7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clamp_to_x_coord(c.v), c.want) << c.v;
}
