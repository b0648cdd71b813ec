// Splines and straight-line fit: lines, parabolas and cubics reproduced, extrapolation at
// both ends, and the least-squares line including the degenerate vertical case.
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct fitted {
    std::vector<float> x, y, b, c, d;
    fitted(std::vector<float> xs, std::vector<float> ys)
        : x(std::move(xs)), y(std::move(ys)), b(x.size()), c(x.size()), d(x.size()) {
        spline(int(x.size()), x.data(), y.data(), b.data(), c.data(), d.data());
    }
    double at(double u) const {
        return seval(int(x.size()), x.data(), y.data(), b.data(), c.data(), d.data(), u);
    }
};

} // namespace

TEST(Splines, ReproducesLowOrderCurves) {
    const fitted line({1, 3}, {2, 6});
    EXPECT_FLOAT_EQ(line.at(2), 4);
    EXPECT_FLOAT_EQ(line.at(-1), -2);

    const fitted parabola({0, 1, 2}, {0, 1, 4});
    EXPECT_NEAR(parabola.at(1.5), 2.25, 1e-5);
    EXPECT_NEAR(parabola.at(3), 9, 1e-4);
    EXPECT_NEAR(parabola.at(-1), 1, 1e-4); // below the first knot: the first interval's cubic

    // Four and more knots on a cubic reproduce it, beyond the last knot too.
    auto cubic = [](double u) { return 0.5 * u * u * u - u * u + 2 * u - 3; };
    for (int n : {4, 6}) {
        std::vector<float> xs, ys;
        for (int k = 0; k < n; ++k) {
            xs.push_back(float(k * 1.5 - 2));
            ys.push_back(float(cubic(k * 1.5 - 2)));
        }
        const fitted f(xs, ys);
        // Far from the start first and back again: the remembered interval is walked both ways.
        for (double u : {xs.back() + 1.0, -1.7, 0.3, 1.9, double(xs.back()), -3.0})
            EXPECT_NEAR(f.at(u), cubic(u), 2e-3 * (1 + std::abs(cubic(u)))) << n << " " << u;
    }
}

TEST(Splines, LeastSquaresLine) {
    float slope = -1, intercept = -1;
    const float x[] = {0, 1, 2}, y[] = {1, 3, 5};
    lsq(3, x, y, &slope, &intercept);
    EXPECT_FLOAT_EQ(slope, 2);
    EXPECT_FLOAT_EQ(intercept, 1);

    const float same_x[] = {4, 4, 4}, ys[] = {1, 2, 6};
    lsq(3, same_x, ys, &slope, &intercept);
    EXPECT_EQ(slope, 0);
    EXPECT_FLOAT_EQ(intercept, 3);

    lsq(0, x, y, &slope, &intercept);
    EXPECT_EQ(slope, 0);
    EXPECT_EQ(intercept, 0);
}
