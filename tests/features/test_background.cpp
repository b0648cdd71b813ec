// Background kernels without a display: file arithmetic, moving averages against a brute-force
// reference, the local and radial backgrounds on synthetic frames, the plane and spline fits
// and the seed-and-skew classification.
#include "features/features.hpp"
#include "tests/features/peak_images.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// An independent dense solver for the spline systems: Gaussian elimination with partial
// pivoting; info k + 1 at an exactly zero pivot, as LAPACK reports a singular matrix.
int solver_calls = 0;
int elimination_solver(int n, double *a, int *, double *b) {
    solver_calls++;
    auto at = [&](int r, int c) -> double & { return a[size_t(r) * n + c]; };
    for (int k = 0; k < n; k++) {
        int piv = k;
        for (int r = k + 1; r < n; r++)
            if (std::fabs(at(r, k)) > std::fabs(at(piv, k))) piv = r;
        if (at(piv, k) == 0) return k + 1;
        if (piv != k) {
            for (int c = 0; c < n; c++)
                std::swap(at(k, c), at(piv, c));
            std::swap(b[k], b[piv]);
        }
        for (int r = k + 1; r < n; r++) {
            const double f = at(r, k) / at(k, k);
            if (f == 0) continue;
            for (int c = k; c < n; c++)
                at(r, c) -= f * at(k, c);
            b[r] -= f * b[k];
        }
    }
    for (int k = n - 1; k >= 0; k--) {
        double s = b[k];
        for (int c = k + 1; c < n; c++)
            s -= at(k, c) * b[c];
        b[k] = s / at(k, k);
    }
    return 0;
}

struct uses_solver : ::testing::Test {
    void SetUp() override {
        tps_solver = elimination_solver;
        solver_calls = 0;
    }
};

// Clipped moving average of the positive pixels, straight from the definition.
int32_t window_reference(const std::vector<int32_t> &v, int w, int h, int x, int y, int half) {
    int64_t s = 0, n = 0;
    for (int yy = std::max(0, y - half); yy <= std::min(h - 1, y + half); yy++)
        for (int xx = std::max(0, x - half); xx <= std::min(w - 1, x + half); xx++)
            if (v[size_t(yy) * w + xx] > 0) s += v[size_t(yy) * w + xx], n++;
    return int32_t((s + n / 2) / n);
}

std::vector<int32_t> random_image(int w, int h, uint32_t seed) {
    std::vector<int32_t> v(size_t(w) * h);
    for (int32_t &x : v) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t r = seed >> 8;
        x = r % 7 == 0 ? 0 : r % 11 == 0 ? -2 : int32_t(100 + r % 400);
    }
    return v;
}

} // namespace

// ---- background files ------------------------------------------------------------------------

TEST(background_file, subtract_and_divide_tables) {
    struct row {
        const char *what;
        int op;
        double fraction;
        std::vector<int32_t> src, bg, expect;
    };
    const std::vector<row> rows = {
        {"whole background, exact", 9, 1.0, {10, -5, 0}, {3, 7, 0}, {7, -12, 0}},
        {"half: 10 - 1.5 = 8.5 and 11 - 1.5 = 9.5 round to even",
         9,
         0.5,
         {10, 11},
         {3, 3},
         {8, 10}},
        {"held to the 32-bit range", 9, 1.0, {INT_MAX, INT_MIN}, {-10, 10}, {INT_MAX, INT_MIN}},
        {"0 % copies", 9, 0.0, {10, 11}, {3, 3}, {10, 11}},
        {"zero background subtracts nothing", 9, 1.0, {10, 11}, {0, 0}, {10, 11}},
        // mean 2: 10 * 2 / 1 = 20, 10 * 2 / 3 = 6.67, zero background keeps 10
        {"divide by relative response", 10, 1.0, {10, 10, 10}, {1, 3, 2}, {20, 7, 10}},
        // ((2 / 1 - 1) * 0.5 + 1) * 10 = 15, ((2 / 3 - 1) * 0.5 + 1) * 10 = 8.33
        {"divide by half", 10, 0.5, {10, 10, 10}, {1, 3, 2}, {15, 8, 10}},
        {"divide by all zeros keeps everything", 10, 1.0, {10, -3, 7}, {0, 0, 0}, {10, -3, 7}},
    };
    for (const row &r : rows) {
        std::vector<int32_t> dst(r.src.size(), 12345);
        const int w = int(r.src.size());
        subtract(dst.data(), r.src.data(), r.bg.data(), w, 1, r.op, r.fraction);
        EXPECT_EQ(dst, r.expect) << r.what;
        std::vector<int32_t> in_place = r.src; // dst may be the source
        subtract(in_place.data(), in_place.data(), r.bg.data(), w, 1, r.op, r.fraction);
        EXPECT_EQ(in_place, r.expect) << r.what << " (in place)";
    }
}

// ---- moving averages and gradient --------------------------------------------------------------

TEST(background_smoothing, moving_averages_match_the_clipped_definition) {
    const auto check = [](const std::vector<int32_t> &v, int w, int h) {
        std::vector<int32_t> s9(v.size()), g(v.size()), sg(v.size());
        bgsmooth(v.data(), w, h, s9.data(), 9);
        ASSERT_EQ(grad(v.data(), w, h, g.data()), 1);
        bgsmooth_grad(v.data(), w, h, g.data(), sg.data());
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t i = size_t(y) * w + x;
                if (v[i] <= 0) {
                    EXPECT_EQ(s9[i], v[i]);
                    EXPECT_EQ(sg[i], v[i]);
                    continue;
                }
                ASSERT_EQ(s9[i], window_reference(v, w, h, x, y, 4))
                    << w << "x" << h << " " << x << "," << y;
                bool steep = false;
                for (int yy = std::max(0, y - 5); yy <= std::min(h - 1, y + 5); yy++)
                    for (int xx = std::max(0, x - 5); xx <= std::min(w - 1, x + 5); xx++)
                        steep =
                            steep || (v[size_t(yy) * w + xx] > 0 && g[size_t(yy) * w + xx] > 49);
                ASSERT_EQ(sg[i], window_reference(v, w, h, x, y, steep ? 1 : 5))
                    << w << "x" << h << " " << x << "," << y;
            }
    };
    // Sizes below the windows' half-widths (rows 1 .. 5) and wider than tall, and back.
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {7, 1}, {40, 3}, {5, 40}, {37, 29}})
        check(random_image(w, h, uint32_t(w * 100 + h)), w, h);
    // A gently noisy frame with one steep spot away from the edges: steep windows in a few
    // columns of a few rows only.
    const int w = 41, h = 33;
    std::vector<int32_t> flat(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            flat[size_t(y) * w + x] = 200 + (x * 7 + y * 13) % 17;
    for (int y = 14; y <= 16; y++)
        for (int x = 17; x <= 19; x++)
            flat[size_t(y) * w + x] = y == 15 && x == 18 ? 1800 : 800;
    check(flat, w, h);
}

TEST(background_smoothing, large_values_and_the_gradient_everywhere_match_the_definition) {
    // Values up to the top of the int range (window sums near 2^38) with gaps, and a frame of
    // ordinary values whose gradient is checked at every pixel, edges included.
    for (bool large : {true, false}) {
        const int w = 23, h = 17;
        std::vector<int32_t> v = random_image(w, h, large ? 5u : 6u);
        if (large)
            for (int32_t &x : v)
                if (x > 0) x = INT32_MAX - (x - 100) * 997;
        std::vector<int32_t> s9(v.size()), g(v.size()), sg(v.size());
        bgsmooth(v.data(), w, h, s9.data(), 9);
        ASSERT_EQ(grad(v.data(), w, h, g.data()), 1);
        bgsmooth_grad(v.data(), w, h, g.data(), sg.data());
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t i = size_t(y) * w + x;
                const auto s = [&](int xx, int yy) {
                    xx = std::clamp(xx, 0, w - 1), yy = std::clamp(yy, 0, h - 1);
                    const int32_t p = v[size_t(yy) * w + xx];
                    return p > 0 ? window_reference(v, w, h, xx, yy, 4) : p;
                };
                const int32_t level = s(x, y);
                const double dx = double(s(x - 1, y)) - s(x + 1, y);
                const double dy = double(s(x, y - 1)) - s(x, y + 1);
                const double per_mille = 1000.0 * std::sqrt(dx * dx + dy * dy) / level;
                EXPECT_EQ(g[i], level <= 0 ? 0 : int32_t(std::min(per_mille, 2147483647.0)))
                    << x << "," << y;
                EXPECT_EQ(s9[i], level) << x << "," << y;
            }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t i = size_t(y) * w + x;
                if (v[i] <= 0) continue;
                bool steep = false;
                for (int yy = std::max(0, y - 5); yy <= std::min(h - 1, y + 5); yy++)
                    for (int xx = std::max(0, x - 5); xx <= std::min(w - 1, x + 5); xx++)
                        steep =
                            steep || (v[size_t(yy) * w + xx] > 0 && g[size_t(yy) * w + xx] > 49);
                EXPECT_EQ(sg[i], window_reference(v, w, h, x, y, steep ? 1 : 5)) << x << "," << y;
            }
    }
}

TEST(background_smoothing, gradient_in_per_mille_of_the_level) {
    // Columns rise by 10 per pixel at level ~1000: the 9 x 9 mean keeps the ramp inside, so
    // dx = S(x-1) - S(x+1) = -20 and the gradient is 1000 * 20 / S.
    const int w = 30, h = 20;
    std::vector<int32_t> v(size_t(w) * h), g(v.size());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            v[size_t(y) * w + x] = 1000 + 10 * x;
    ASSERT_EQ(grad(v.data(), w, h, g.data()), 1);
    EXPECT_EQ(g[size_t(10) * w + 15], int(1000.0 * 20 / 1150));
    // An isolated pixel among gaps keeps its value; the gaps stay.
    std::vector<int32_t> lone(25, 0), out(25);
    lone[12] = 77;
    bgsmooth(lone.data(), 5, 5, out.data(), 9);
    EXPECT_EQ(out[12], 77);
    EXPECT_EQ(out[0], 0);
}

// ---- local and radial background -----------------------------------------------------------

TEST_F(uses_solver, constant_image_gives_itself_as_background) {
    for (int h : {3, 64}) { // fewer rows than the windows' half-widths, and a normal frame
        const int w = 64;
        const std::vector<int32_t> v(size_t(w) * h, 250);
        std::vector<int32_t> out(v.size());
        beam_x_pixels = 32, beam_y_pixels = 10;
        for (auto run : {bgsub_local, bgsub_global}) {
            ASSERT_EQ(run(v.data(), w, h, out.data(), 0, 1.0), 1);
            EXPECT_EQ(out, v);
            ASSERT_EQ(run(v.data(), w, h, out.data(), 9, 1.0), 1);
            EXPECT_EQ(out, std::vector<int32_t>(v.size(), 0));
            ASSERT_EQ(run(v.data(), w, h, out.data(), 10, 1.0), 1);
            EXPECT_EQ(out, v);
        }
    }
}

TEST_F(uses_solver, spots_on_a_sloped_plane_are_patched_to_the_plane) {
    const int w = 256, h = 256;
    auto plane = [](int x, int y) { return 300.0 + 0.5 * x + 0.25 * y; };
    test_image img(w, h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            img.at(x, y) = int32_t(std::lround(plane(x, y)));
    img.noise(4);
    const std::vector<std::pair<int, int>> spots = {{40, 40},   {120, 60},  {200, 50}, {60, 150},
                                                    {150, 140}, {220, 210}, {90, 220}};
    for (auto [x, y] : spots)
        img.spot(x, y, 3000, 1.2);

    std::vector<int32_t> patched(img.v.size()), bg(img.v.size());
    ASSERT_EQ(bg_remove_spots(img.v.data(), w, h, patched.data()), 1);
    ASSERT_EQ(bgsub_local(img.v.data(), w, h, bg.data(), 0, 1.0), 1);
    EXPECT_GE(dps_peaks.size(), spots.size());
    for (auto [x, y] : spots) {
        const size_t i = size_t(y) * w + x;
        ASSERT_GT(img.v[i], plane(x, y) + 2000); // the spot is there
        // Within 2 % of the plane (the noise is +-4 on ~400).
        EXPECT_NEAR(patched[i], plane(x, y), 0.02 * plane(x, y)) << x << "," << y;
        EXPECT_NEAR(bg[i], plane(x, y), 0.02 * plane(x, y)) << x << "," << y;
    }
    // Subtracting leaves the spots and flattens the rest.
    std::vector<int32_t> sub(img.v.size());
    ASSERT_EQ(bgsub_local(img.v.data(), w, h, sub.data(), 9, 1.0), 1);
    EXPECT_GT(sub[size_t(60) * w + 120], 2000);
    EXPECT_NEAR(sub[size_t(100) * w + 100], 0, 10);
}

// On a steep plane a spot's pixels take the plane fitted over its box from the masked copy of
// the image: neighbouring patched pixels differ by the plane's slopes, where a constant level
// (what a failed fit falls back to) would not differ at all.
TEST_F(uses_solver, spot_pixels_take_the_plane_fitted_around_them) {
    const int w = 160, h = 140;
    test_image img(w, h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            img.at(x, y) = 500 + 12 * x + 7 * y;
    img.noise(2);
    const std::vector<std::pair<int, int>> spots = {{50, 45}, {110, 90}};
    for (auto [x, y] : spots)
        img.spot(x, y, 30000, 1.0);
    std::vector<int32_t> patched(img.v.size()), bg(img.v.size());
    ASSERT_EQ(bg_remove_spots(img.v.data(), w, h, patched.data()), 1);
    ASSERT_EQ(bgsub_local(img.v.data(), w, h, bg.data(), 0, 1.0), 1); // the caller's scratch
    for (const std::vector<int32_t> *out : {&patched, &bg}) {
        for (const auto &spot : spots) {
            const int x = spot.first, y = spot.second;
            auto at = [&](int dx, int dy) { return (*out)[size_t(y + dy) * w + size_t(x + dx)]; };
            ASSERT_LT(at(0, 0), 5000) << x << "," << y; // the spot is gone
            // The centre's neighbours are spot pixels: the plane's slopes between them (the
            // fit through noise +-2 and the rounding give at most 1 more or less).
            for (int d : {-1, 0}) {
                EXPECT_NEAR(at(d + 1, 0) - at(d, 0), 12, 1) << x << "," << y;
                EXPECT_NEAR(at(0, d + 1) - at(0, d), 7, 1) << x << "," << y;
            }
        }
    }
}

TEST_F(uses_solver, radial_background_gives_back_the_profile) {
    const int w = 300, h = 280;
    const double bx = 140, by = 150;
    auto f = [&](int x, int y) {
        return 200.0 + 3000.0 / (1.0 + std::hypot(x - bx, y - by) / 20.0);
    };
    test_image img(w, h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            img.at(x, y) = int32_t(std::lround(f(x, y)));
    img.noise(3);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{40, 40}, {250, 60}, {200, 230}, {60, 200}})
        img.spot(x, y, 4000, 1.2);
    beam_x_pixels = bx, beam_y_pixels = by;
    std::vector<int32_t> out(img.v.size());
    ASSERT_EQ(bgsub_global(img.v.data(), w, h, out.data(), 0, 1.0), 1);
    // Away from the steep centre the profile is f(r) within 2 %, under the spots too.
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{40, 40}, {250, 60}, {200, 230}, {10, 270}, {290, 150}})
        EXPECT_NEAR(out[size_t(y) * w + x], f(x, y), 0.02 * f(x, y)) << x << "," << y;
}

TEST(radial_background, beam_centre_far_off_is_refused_and_fractional_centres_truncate) {
    const int w = 32, h = 32;
    std::vector<int32_t> v(size_t(w) * h, 100), out(v.size(), -7);
    beam_x_pixels = -9000, beam_y_pixels = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(bgsub_global(v.data(), w, h, out.data(), 9, 1.0), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    // Corner distances: dx = -9033, dy = -33 gives 9033.06.
    EXPECT_NE(err.find("Radius Too Large: 9033\nMAX_RAD = 8192\nImage = 32 x 32 pixels\n"
                       "Beam Center = -9000.000000,0.000000\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(out, std::vector<int32_t>(v.size(), -7));

    // A ramp along x: the profile about column 100 differs from that about column 101, and a
    // centre at 100.9 is the one about column 100.
    const int W = 160, H = 20;
    std::vector<int32_t> ramp(size_t(W) * H), a(ramp.size()), b(ramp.size()), c(ramp.size());
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            ramp[size_t(y) * W + x] = 100 + x;
    beam_y_pixels = 10;
    for (auto [centre, target] : {std::pair{100.0, &a}, {100.9, &b}, {101.0, &c}}) {
        beam_x_pixels = centre;
        ASSERT_EQ(bgsub_global(ramp.data(), W, H, target->data(), 0, 1.0), 1);
    }
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// ---- levels, planes and splines ----------------------------------------------------------------

TEST(background_level, sigma_clipping_table) {
    std::vector<int32_t> pairs;
    for (int i = 0; i < 50; i++)
        pairs.push_back(10), pairs.push_back(12);
    double m = -1, s = -1;
    ryzo_find_background(pairs.data(), int(pairs.size()), &m, &s);
    EXPECT_DOUBLE_EQ(m, 11.0);
    EXPECT_NEAR(s, std::sqrt(100.0 / 99.0), 1e-6);
    // 1 ... 9, worked by hand: mean 5 throughout; sigma sqrt(7.5) keeps |v - 5| < 3 (3 ... 7),
    // sigma sqrt(2.5) keeps |v - 5| < 2 (4, 5, 6), sigma 1, and 5 / 1 >= 4 ends the clipping.
    // Keeping |v - centre| <= width would stop at 3 ... 7 with sigma sqrt(2.5).
    std::vector<int32_t> one_to_nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
    ryzo_find_background(one_to_nine.data(), int(one_to_nine.size()), &m, &s);
    EXPECT_DOUBLE_EQ(m, 5.0);
    EXPECT_DOUBLE_EQ(s, 1.0);
    // Gaps and overloads never count.
    std::vector<int32_t> with_codes = pairs;
    for (int32_t code : {0, -1, -2, 65000, 70000})
        with_codes.push_back(code);
    ryzo_find_background(with_codes.data(), int(with_codes.size()), &m, &s);
    EXPECT_DOUBLE_EQ(m, 11.0);
    ryzo_find_background(with_codes.data(), 0, &m, &s);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(s, 0);
}

TEST_F(uses_solver, plane_and_spline_fits) {
    const int b = 11;
    std::vector<int32_t> box(b * b), patch(b * b, -5);
    double r = -1;
    // An exact plane with masked spot pixels: R = 0 and the plane under the mask too.
    auto plane = [](int x, int y) { return 100 + 3 * x + 2 * y; };
    std::vector<int32_t> image(40 * 40);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++)
            image[y * 40 + x] = plane(x, y);
    for (int y = 18; y <= 22; y++)
        for (int x = 18; x <= 22; x++)
            image[y * 40 + x] = -1;
    find_best_plane(image.data(), 40, 40, 20, 20, patch.data(), b, b, &r, 7);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(patch[0], plane(15, 15));
    EXPECT_EQ(patch[5 * b + 5], plane(20, 20));
    EXPECT_EQ(solver_calls, 0);

    // Data in one row only: the level everywhere, residual 0.
    std::fill(image.begin(), image.end(), -1);
    for (int x = 0; x < 40; x++)
        image[20 * 40 + x] = 50;
    find_best_plane(image.data(), 40, 40, 20, 20, patch.data(), b, b, &r, 7);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(patch, std::vector<int32_t>(b * b, 7));

    // Positive cells on one 45-degree diagonal: no plane; the spline is tried (and, the points
    // being on a line, its system is singular: failed fit).
    std::fill(box.begin(), box.end(), 0);
    for (int i = 0; i < b; i++)
        box[i * b + i] = 100 + i;
    EXPECT_EQ(fitplane_ryzo(box.data(), b, b, patch.data()), -1);
    std::fill(image.begin(), image.end(), 0);
    for (int i = 0; i < b; i++)
        image[(15 + i) * 40 + 15 + i] = 100 + i;
    find_best_plane(image.data(), 40, 40, 20, 20, patch.data(), b, b, &r, 7);
    EXPECT_EQ(solver_calls, 1);
    EXPECT_EQ(r, 100);

    // Two points fail; three give the plane through them (the affine part takes them exactly):
    // 10 at (0,0), 14 at (2,0), 20 at (0,2) is 10 + 2x + 5y.
    std::fill(box.begin(), box.end(), 0);
    box[0] = 10, box[2] = 14;
    EXPECT_EQ(fittps_ryzo(box.data(), b, b, patch.data()), -1);
    box[2 * b] = 20;
    ASSERT_EQ(fittps_ryzo(box.data(), b, b, patch.data()), 0);
    for (int y = 0; y < b; y++)
        for (int x = 0; x < b; x++)
            EXPECT_EQ(patch[y * b + x], 10 + 2 * x + 5 * y) << x << "," << y;
}

// ---- seed and skew -----------------------------------------------------------------------------

namespace {

// An 11 x 11 residual box of 1s with 2 x 2 blocks of the given values at the given top-left
// cells; each block is walled off by cells without data so that smoothing keeps its value.
std::vector<int32_t> walled_blocks(const std::vector<std::pair<std::pair<int, int>, int>> &blocks) {
    const int b = 11;
    std::vector<int32_t> box(b * b, 1);
    for (auto [at, value] : blocks) {
        auto [x0, y0] = at;
        for (int y = y0 - 1; y <= y0 + 2; y++)
            for (int x = x0 - 1; x <= x0 + 2; x++)
                box[y * b + x] =
                    (x >= x0 && x <= x0 + 1 && y >= y0 && y <= y0 + 1) ? value : NO_DATA;
    }
    return box;
}

std::vector<int> spot_cells(const std::vector<int32_t> &classes) {
    std::vector<int> out;
    for (size_t i = 0; i < classes.size(); i++)
        if (classes[i] == 2) out.push_back(int(i));
    return out;
}

} // namespace

TEST(seed_skew, seed_thresholds_at_level_0_are_9_and_6) {
    const int b = 11;
    std::vector<int32_t> classes(b * b);
    const std::vector<int> block_a = {2 * b + 2, 2 * b + 3, 3 * b + 2, 3 * b + 3};
    // 10 > 9: the first cut takes block A only; B (7) stays background.
    EXPECT_EQ(seed_skew(walled_blocks({{{2, 2}, 10}, {{7, 7}, 7}}).data(), b, b, classes.data(), 0),
              1);
    EXPECT_EQ(spot_cells(classes), block_a);
    // Nothing above 9: the second cut (> 6) takes a block of 7.
    EXPECT_EQ(seed_skew(walled_blocks({{{2, 2}, 7}}).data(), b, b, classes.data(), 0), 1);
    EXPECT_EQ(spot_cells(classes), block_a);
    // Nothing above 6: the centre cell alone.
    EXPECT_EQ(seed_skew(walled_blocks({{{2, 2}, 6}}).data(), b, b, classes.data(), 0), 1);
    EXPECT_EQ(spot_cells(classes), std::vector<int>{5 * b + 5});
    // Symmetric noise shows no spot.
    test_image noise(b, b, 100);
    noise.noise(3);
    EXPECT_EQ(seed_skew(noise.v.data(), b, b, classes.data(), 0), -1);
    EXPECT_TRUE(spot_cells(classes).empty());
}

TEST(seed_skew, a_spot_grows_until_the_rest_is_noise) {
    // A Gaussian bump on noise: the cells well above the noise become spot, the far ones not.
    const int b = 21;
    test_image img(b, b, 0);
    img.noise(2);
    img.spot(10, 10, 400, 1.5);
    std::vector<int32_t> classes(b * b);
    ASSERT_EQ(seed_skew(img.v.data(), b, b, classes.data(), 0), 1);
    EXPECT_EQ(classes[10 * b + 10], 2);
    EXPECT_EQ(classes[10 * b + 12], 2); // 400 * exp(-4 / 4.5) = 165
    EXPECT_EQ(classes[0], 1);
    EXPECT_EQ(classes[10 * b + 19], 1);
    // Never beyond the bump's footprint once smoothed (7 x 7 cut, one cell of smoothing).
    for (int i : spot_cells(classes))
        EXPECT_TRUE(std::abs(i % b - 10) <= 4 && std::abs(i / b - 10) <= 4)
            << i % b << "," << i / b;
    EXPECT_GE(spot_cells(classes).size(), 25u);
}

TEST(seed_skew, a_box_over_64_is_refused) {
    std::vector<int32_t> box(65 * 10, 5), classes(65 * 10, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(seed_skew(box.data(), 65, 10, classes.data(), 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: background box too large (65 x 10). Max is 64 x 64.\n");
    EXPECT_EQ(classes, std::vector<int32_t>(65 * 10, 1));
}

// ---- planted-fault guards: spline regularisation, radial bins, spot radii ---------------------

// A spline through more points than the affine part can take: the weights depend on the
// regularisation 0.1 x alpha^2 on the diagonal (alpha: mean distance over ordered pairs,
// divided by p^2). Expected values from the system built here from the definition and
// solved by the same elimination.
TEST_F(uses_solver, spline_through_scattered_points_follows_the_regularised_system) {
    const int b = 11;
    struct point {
        int x, y, v;
    };
    const std::vector<point> pts = {{1, 1, 100},  {8, 0, 900}, {4, 3, 200}, {10, 5, 1000},
                                    {2, 7, 50},   {6, 6, 700}, {9, 9, 400}, {0, 10, 800},
                                    {5, 10, 300}, {3, 0, 600}};
    std::vector<int32_t> box(b * b, 0), fit(b * b, -5);
    for (const point &q : pts)
        box[q.y * b + q.x] = q.v;
    ASSERT_EQ(fittps_ryzo(box.data(), b, b, fit.data()), 0);

    // The points in row order, as the fit takes them.
    std::vector<point> rowwise = pts;
    std::sort(rowwise.begin(), rowwise.end(),
              [](const point &a, const point &c) { return a.y != c.y ? a.y < c.y : a.x < c.x; });
    const int p = int(rowwise.size()), n = p + 3;
    auto kernel = [](double dx, double dy) {
        const float r = float(std::sqrt(dx * dx + dy * dy));
        return r == 0 ? 0.0 : double(float(double(r) * r * std::log(double(r))));
    };
    double alpha = 0;
    for (int i = 0; i < p; i++)
        for (int j = 0; j < p; j++)
            if (i != j)
                alpha += std::hypot(rowwise[i].x - rowwise[j].x, rowwise[i].y - rowwise[j].y);
    alpha /= double(p) * p;
    std::vector<double> L(size_t(n) * n, 0.0), rhs(n, 0.0);
    std::vector<int> ipiv(n);
    for (int i = 0; i < p; i++) {
        for (int j = 0; j < p; j++)
            L[i * n + j] = i == j
                               ? 0.1 * alpha * alpha
                               : kernel(rowwise[i].x - rowwise[j].x, rowwise[i].y - rowwise[j].y);
        const double affine[3] = {1.0, double(rowwise[i].x), double(rowwise[i].y)};
        for (int k = 0; k < 3; k++)
            L[i * n + p + k] = L[(p + k) * n + i] = affine[k];
        rhs[i] = rowwise[i].v;
    }
    ASSERT_EQ(elimination_solver(n, L.data(), ipiv.data(), rhs.data()), 0);
    int far_from_points = 0; // cells where the smoothing shows: the spline is not exact there
    for (int y = 0; y < b; y++)
        for (int x = 0; x < b; x++) {
            double z = rhs[p] + rhs[p + 1] * x + rhs[p + 2] * y;
            for (int i = 0; i < p; i++)
                z += rhs[i] * kernel(rowwise[i].x - x, rowwise[i].y - y);
            EXPECT_EQ(fit[y * b + x], int32_t(z + 0.5)) << x << "," << y;
        }
    for (const point &q : pts)
        far_from_points += std::abs(fit[q.y * b + q.x] - q.v) > 5;
    EXPECT_GT(far_from_points, 0); // the points are smoothed, not passed through
}

// The radial profile bins pixels by their rounded distance from the truncated beam centre,
// and clips twice; computed here from the local background by the five passes.
TEST_F(uses_solver, radial_profile_bins_by_rounded_radius_table) {
    const int w = 70, h = 60;
    test_image img(w, h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            img.at(x, y) = int32_t(400 + 40 * std::hypot(x - 30.0, y - 25.0)); // 40 counts a pixel
    img.noise(6);
    img.at(10, 10) = -1;                        // a masked pixel
    beam_x_pixels = 30.7, beam_y_pixels = 25.2; // taken as column 30, row 25
    std::vector<int32_t> local(img.v.size());
    ASSERT_EQ(bgsub_local(img.v.data(), w, h, local.data(), BG_SHOW, 1.0), 1);

    const int nb = 200;
    std::vector<double> mean(nb), sigma(nb), profile(nb);
    auto bin = [](int x, int y) {
        return int(std::sqrt(double((30 - x) * (30 - x) + (25 - y) * (25 - y))) + 0.5);
    };
    auto pass = [&](auto keep, auto add, std::vector<double> &sum, std::vector<int> &count) {
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(count.begin(), count.end(), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const double v = local[size_t(y) * w + x];
                const int r = bin(x, y);
                if (v <= 0 || !keep(r, v)) continue;
                count[r]++, sum[r] += add(r, v);
            }
    };
    std::vector<double> sum(nb);
    std::vector<int> count(nb);
    auto all = [](int, double) { return true; };
    auto value = [](int, double v) { return v; };
    auto sq = [&](int r, double v) { return (v - mean[r]) * (v - mean[r]); };
    auto below8 = [&](int r, double v) { return v <= mean[r] + 8 * sigma[r]; };
    auto means = [&](std::vector<double> &out) {
        for (int r = 0; r < nb; r++)
            out[r] = count[r] ? sum[r] / count[r] : 0.0;
    };
    auto sigmas = [&] {
        for (int r = 0; r < nb; r++)
            sigma[r] = count[r] >= 2 ? std::sqrt(sum[r] / (count[r] - 1)) : 0.0;
    };
    pass(all, value, sum, count), means(mean);
    pass(all, sq, sum, count), sigmas();
    pass(below8, value, sum, count), means(mean);
    pass(below8, sq, sum, count), sigmas();
    pass(
        [&](int r, double v) { return v >= mean[r] - 2 * sigma[r] && v <= mean[r] + 2 * sigma[r]; },
        value, sum, count);
    means(profile);
    double m = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            m += profile[bin(x, y)];
    m /= double(w) * h;

    struct row {
        int op;
        double fraction;
    };
    for (const row &c : {row{BG_SHOW, 1.0}, row{BG_SUBTRACT, 1.0}, row{BG_SUBTRACT, 0.5},
                         row{BG_DIVIDE, 1.0}, row{BG_DIVIDE, 0.5}}) {
        std::vector<int32_t> out(img.v.size());
        ASSERT_EQ(bgsub_global(img.v.data(), w, h, out.data(), c.op, c.fraction), 1);
        const float f = float(c.fraction);
        int differ = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t i = size_t(y) * w + x;
                const double P = profile[bin(x, y)], s = img.v[i];
                const int32_t expect = c.op == BG_SHOW       ? int32_t(std::rint(P))
                                       : c.op == BG_SUBTRACT ? (s <= 0 ? 0 : int32_t(s - P * f))
                                       : P == 0              ? int32_t(s)
                                                             : int32_t(((m / P - 1) * f + 1) * s);
                differ += out[i] != expect;
            }
        EXPECT_EQ(differ, 0) << "op " << c.op << " fraction " << c.fraction;
    }
}

// A spot's radius is the first digital circle holding two pixels below the level of its
// 49 x 49 box; a single low pixel does not end it.
TEST(spot_radius, second_low_pixel_of_a_circle_ends_the_spot) {
    // Flat 100, spots of 500 inside distance d_in, then a dark annulus (60) out to
    // d_in + 3: the box level is 100 (the spot and the dark pixels are clipped away), the
    // circles inside d_in have no low pixel and the first circle beyond it is all dark.
    const int w = 200, h = 80;
    test_image img(w, h, 100);
    struct spot {
        int x, y;
        double d_in;
        bool one_low; // a single dark pixel two pixels right of the centre
        int expect;
    };
    const std::vector<spot> spots = {
        {40, 40, 5.5, false, 6}, {100, 40, 5.5, true, 6}, {160, 40, 3.5, false, 4}};
    for (const spot &s : spots) {
        for (int dy = -12; dy <= 12; dy++)
            for (int dx = -12; dx <= 12; dx++) {
                const double d = std::hypot(dx, dy);
                if (d < s.d_in)
                    img.at(s.x + dx, s.y + dy) = 500;
                else if (d < s.d_in + 3)
                    img.at(s.x + dx, s.y + dy) = 60;
            }
        if (s.one_low) img.at(s.x + 2, s.y) = 60;
    }
    std::vector<dps_peak> peaks(spots.size());
    for (size_t k = 0; k < spots.size(); k++)
        peaks[k].x = float(spots[k].x), peaks[k].y = float(spots[k].y), peaks[k].isigma = 50;
    ryzo_zero = 0;
    ovf_value = 65000;
    testing::internal::CaptureStderr();
    const int average = find_peaksize(img.v.data(), w, h, peaks.data(), int(peaks.size()));
    const std::string err = testing::internal::GetCapturedStderr();
    for (size_t k = 0; k < spots.size(); k++)
        EXPECT_EQ(peaks[k].spot_radius, spots[k].expect) << "spot " << k;
    EXPECT_EQ(average, 5); // (6 + 6 + 4) / 3 = 5.33
    EXPECT_EQ(err, "Average Spot Radius: 5.3 pixels\n");
}
