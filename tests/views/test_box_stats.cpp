// Box statistics of the Statistics window against sums worked by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "views/views.hpp"

TEST(BoxStats, CountsWhatLiesInsideTheImage) {
    // 4 x 3 image, values 1..12 row by row, one masked (-1) and one bad (-2) pixel.
    std::vector<int32_t> v = {1, 2, 3, 4, 5, -1, 7, 8, 9, 10, -2, 12};
    const struct {
        int x0, y0, bw, bh, positive;
        int64_t n;
        double avg, mn, mx;
    } cases[] = {
        {0, 0, 4, 3, 0, 12, 58.0 / 12, -2, 12}, // codes count like any value
        {0, 0, 4, 3, 1, 10, 61.0 / 10, 1, 12},  // positive only
        {-2, -2, 3, 3, 0, 1, 1, 1, 1},          // a corner: one pixel inside
        {3, 2, 5, 5, 0, 1, 12, 12, 12},
        {10, 10, 3, 3, 0, 0, 0, 0, 0}, // wholly outside: all zero
        {0, 0, 0, 3, 0, 0, 0, 0, 0},   // empty box
    };
    for (const auto &c : cases) {
        const box_statistics s = box_stats(v.data(), 4, 3, c.x0, c.y0, c.bw, c.bh, c.positive);
        EXPECT_EQ(s.count, c.n) << c.x0 << "," << c.y0;
        EXPECT_DOUBLE_EQ(s.average, c.avg);
        EXPECT_EQ(s.minimum, c.mn);
        EXPECT_EQ(s.maximum, c.mx);
        if (c.n <= 1) {
            EXPECT_EQ(s.sdev, 0);
        }
    }
    // Sample deviation of 1, 2, 3, 4: sqrt(5/3).
    const box_statistics row = box_stats(v.data(), 4, 3, 0, 0, 4, 1, 0);
    EXPECT_NEAR(row.sdev, std::sqrt(5.0 / 3), 1e-12);
}

TEST(BoxStats, ConstantBoxHasZeroDeviationNotNaN) {
    std::vector<int32_t> v(11 * 11, 1000000007);
    const box_statistics s = box_stats(v.data(), 11, 11, 0, 0, 11, 11, 0);
    EXPECT_EQ(s.sdev, 0);
    EXPECT_EQ(s.average, 1000000007);
}
