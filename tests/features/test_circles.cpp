// Digital lines and circles, and the circle table of the slow peak search.
#include "features/features.hpp"

#include <cmath>
#include <set>
#include <utility>

#include <gtest/gtest.h>

using pts = std::vector<std::pair<int, int>>;

// Copies the points into pairs, which EXPECT_EQ can compare and print. The loop trusts n, and
// digline returns the full count even when it cuts the output, so a line passed here must have at
// most 64 points.
static pts line(int x1, int y1, int x2, int y2) {
    point16 p[64];
    int n = digline(x1, y1, x2, y2, p, 64);
    pts out;
    for (int i = 0; i < n; i++)
        out.push_back({p[i].x, p[i].y});
    return out;
}

// Points run from the first end to the second, one per step along the longer axis. From (0, 0) to
// (1, 4), y = 2 falls at x = 0.5 and is expected at x = 1.
TEST(digline, points_of_known_lines) {
    struct {
        int x1, y1, x2, y2;
        pts expect;
    } cases[] = {
        {4, 7, 4, 7, {{4, 7}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {3, 0, 0, -1, {{3, 0}, {2, 0}, {1, -1}, {0, -1}}},
        {0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {2, 5, 2, 2, {{2, 5}, {2, 4}, {2, 3}, {2, 2}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(line(c.x1, c.y1, c.x2, c.y2), c.expect)
            << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
}

TEST(digline, never_writes_past_capacity) {
    point16 p[5];
    // Sentinels just beyond the capacity of 3 passed below; a write past it would change them.
    p[3] = {77, 77};
    p[4] = {88, 88};
    EXPECT_EQ(digline(0, 0, 20, 3, p, 3), 21); // the full count, so a caller sees the cut
    EXPECT_EQ(p[3].x, 77);
    EXPECT_EQ(p[4].x, 88);
}

static pts circle(int r, int cx = 0, int cy = 0) {
    point16 p[400];
    int n = digcircle(cx, cy, r, p, 400);
    pts out;
    for (int i = 0; i < n; i++)
        out.push_back({p[i].x, p[i].y});
    return out;
}

TEST(digcircle, small_and_degenerate_radii) {
    EXPECT_EQ(circle(0, 5, 6), (pts{{5, 6}}));
    // A negative radius gives no ring, just the two points at cy + r and cy - r: 6 - 2 = 4 and 6 +
    // 2 = 8.
    EXPECT_EQ(circle(-2, 5, 6), (pts{{5, 4}, {5, 8}}));
    EXPECT_EQ(circle(1, 5, 6), (pts{{5, 7}, {5, 5}, {6, 6}, {4, 6}}));
    EXPECT_EQ(circle(2).size(), 12u);
    EXPECT_EQ(circle(24).size(), 136u);
}

TEST(digcircle, each_pixel_once_and_on_the_circle) {
    for (int r = 1; r <= 24; r++) {
        pts c = circle(r);
        std::set<std::pair<int, int>> unique(c.begin(), c.end());
        EXPECT_EQ(unique.size(), c.size()) << "radius " << r;
        for (auto [x, y] : c) {
            EXPECT_LT(std::fabs(std::hypot(x, y) - r), 0.75) << "radius " << r;
            // symmetric under both mirrors
            EXPECT_TRUE(unique.count({-x, y}) && unique.count({x, -y})) << "radius " << r;
        }
    }
}

TEST(init_ryzo_circles, table_holds_each_circle_within_its_room) {
    init_ryzo_circles();
    for (int r = 0; r < RYZO_NCIRCLES; r++) {
        EXPECT_EQ(size_t(ryzo_ncircle[r]), circle(r).size()) << "radius " << r;
        // The room for radius r is 2 pi r + 2, cut to an integer: 14 for radius 2, whose circle
        // has 12 points.
        EXPECT_LE(ryzo_ncircle[r], int(6.283185307179586 * r + 2)) << "radius " << r;
    }
    EXPECT_EQ(ryzo_circle[0][0].x, 0);
    EXPECT_EQ(ryzo_circle[0][0].y, 0);
}

// Sorted around their centre, a circle's points form one closed walk: each next to the one
// before (diagonals included), starting at the right end of the rows below the centre.
TEST(pointsort, orders_a_circle_into_one_walk) {
    for (int r : {1, 5, 17}) {
        SCOPED_TRACE(r);
        std::vector<point16> p(400);
        const int n = digcircle(40, 30, r, p.data(), 400);
        p.resize(static_cast<size_t>(n));
        // The comparator receives only two points, so it takes the centre from these globals; they
        // must match the digcircle centre before the sort runs.
        global_xcen = 40;
        global_ycen = 30;
        qsort_fast(p.data(), p.size(), sizeof(point16), pointsort);
        // With this centre and radii up to 17, x stays at 23 or more, so -1 is below every
        // candidate.
        int max_x_below = -1;
        for (const auto &q : p)
            if (q.y > 30) max_x_below = std::max<int>(max_x_below, q.x);
        EXPECT_EQ(p.front().x, max_x_below);
        EXPECT_GT(p.front().y, 30);
        for (size_t i = 0; i < p.size(); i++) {
            // The modulo pairs the last point with the first, which checks that the walk closes.
            const point16 a = p[i], b = p[(i + 1) % p.size()];
            EXPECT_LE(std::abs(a.x - b.x), 1) << i;
            EXPECT_LE(std::abs(a.y - b.y), 1) << i;
        }
    }
    const point16 a{3, 4};
    EXPECT_EQ(pointsort(&a, &a), 0);
}
