// The Line window's arithmetic without a display: interpolators, sampling along lines, circles
// and radii, the plot range and axes, and the histogram's bins. Expected values are worked by
// hand or computed here from the fixture's own formula.
#include <gtest/gtest.h>

#include "views/views.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A w x h current image with value f(x, y); geometry of a 1000-pixel detector distance.
void make_image(int w, int h, const std::function<int(int, int)> &f) {
    image_width = w;
    image_height = h;
    mar.idata.assign((size_t)w * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            mar.idata[(size_t)y * w + x] = f(x, y);
    mar.total_pixels_x = w;
    mar.total_pixels_y = h;
    pixelsize = 0.1;
    distance = 100;
    wavelength = 1;
    twotheta = 0;
    beam_x_pixels = w / 2.0;
    beam_y_pixels = h / 2.0;
}

double at(int x, int y) { return mar.idata[(size_t)y * image_width + x]; }

TEST(Interpolators, EdgesAndValues) {
    make_image(30, 20, [](int x, int y) { return 2 * x + 7 * y; });
    const int32_t *v = mar.idata.data();
    struct Case {
        interpolator f;
        double x, y, want;
    } cases[] = {
        {no_interp_int, 3.5, 2.5, at(4, 2)}, // halves go to even
        {no_interp_int, 2.5, 3.4, at(2, 3)},
        {no_interp_int, -0.6, 1, 0}, // rounds to -1: outside
        {no_interp_int, 29.4, 19.4, at(29, 19)},
        {interp_int, 3.25, 2.75, 2 * 3.25 + 7 * 2.75},
        {interp_int, -0.5, 2, 2 * -0.5 + 7 * 2}, // -1 < x < 0 still reads column 0
        {interp_int, -1, 2, 0},
        {interp_int, 29, 19, at(29, 19)},        // last pixel
        {interp_int, 29, 3.5, 2 * 29 + 7 * 3.5}, // last column
        {interp_int, 4.5, 19, 2 * 4.5 + 7 * 19}, // last row
        {interp_int, 30, 2, 0},
        {sp_interp_int, 10.3, 8.6, 2 * 10.3 + 7 * 8.6}, // a plane is reproduced inside
        {sp_interp_int, -0.1, 5, 0},
        {sp_interp_int, 29.1, 5, 0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(c.f(30, 20, v, c.x, c.y), c.want, 1e-3) << c.x << " " << c.y;
}

TEST(LineSampling, CountsAndBand) {
    EXPECT_EQ(line_sample_count(2, std::hypot(3.0f, 4.0f)), 11);
    EXPECT_EQ(line_sample_count(1, 5), 6);
    // Across a row the band runs along y: width 3 averages y - 1.5 ... y + 1.5 (four values),
    // width 2 the three at y - 1, y, y + 1.
    make_image(40, 40, [](int, int y) { return y * y; });
    const int32_t *v = mar.idata.data();
    float out[7];
    auto sq = [](double y) { // bilinear between whole rows of y^2
        const int i = (int)std::floor(y);
        return (i * i) * (1 - (y - i)) + ((i + 1) * (i + 1)) * (y - i);
    };
    sample_line(v, 40, 40, interp_int, 3, 1, 2, 10, 8, 10, 7, out, nullptr);
    EXPECT_NEAR(out[3], (sq(8.5) + sq(9.5) + sq(10.5) + sq(11.5)) / 4, 1e-3);
    sample_line(v, 40, 40, interp_int, 2, 1, 2, 10, 8, 10, 7, out, nullptr);
    EXPECT_NEAR(out[3], (81 + 100 + 121) / 3.0, 1e-3);
    // A diagonal band runs at right angles to the line: direction (cos a, sin a) with
    // a = atan2(x1 - x2, y2 - y1) = atan2(-3, 4), that is (0.8, -0.6).
    make_image(40, 40, [](int x, int y) { return x * x + 5 * y * y; });
    v = mar.idata.data();
    sample_line(v, 40, 40, interp_int, 5, 2, 10, 10, 13, 14, 7, out, nullptr);
    for (int i = 0; i < 7; i++) {
        const double cx = 10 + i * 0.5, cy = 10 + i * 4 / 6.0;
        double sum = 0;
        for (int k = -5; k <= 5; k++)
            sum += interp_int(40, 40, v, cx + k * 0.5 * 0.8, cy - k * 0.5 * 0.6);
        EXPECT_NEAR(out[i], sum / 11, 1e-2) << i;
    }
}

TEST(CircleAndRadius, SampleCountsAndCentre) {
    make_image(64, 64, [](int x, int y) { return 1 + x + 100 * y; });
    const int32_t *v = mar.idata.data();
    std::vector<float> out(400), q(400);
    EXPECT_EQ(circle(v, 64, 64, interp_int, out.data(), q.data(), 1, 32, 32, 10, 10), 63);
    // Width 4 (radii 8 to 12) at over-sampling 2.
    EXPECT_EQ(circle(v, 64, 64, interp_int, out.data(), q.data(), 2, 32, 32, 8, 12), 152);
    // Sample 0 points to +x: the mean over radii 8..12 at angle 0.
    EXPECT_NEAR(out[0], 1 + 32 + 10 + 3200, 1e-3);
    // A quarter turn later the circle is above the centre (screen y grows downwards).
    EXPECT_NEAR(out[38], 1 + 32 + 100 * (32 - 10), 0.5);
    radius(v, 64, 64, interp_int, 1, 11, 2, out.data(), 32.5, 31.25);
    EXPECT_NEAR(out[0], interp_int(64, 64, v, 32.5, 31.25), 1e-3); // radius 0: the centre
    // A ring average of a plane is its value at the centre.
    EXPECT_NEAR(out[10], 1 + 32.5 + 3125, 0.1);
}

// The cap on a profile's work: what finishes within a few minutes is drawn. The Pilatus 6M
// frame's radial profile from its middle to a corner at over-sampling 8 with a Linear band of 9
// (about 1.2e10 samples, chosen for weak rings) is drawn; a band of 101 is refused, and so is a
// work that is no number.
TEST(ProfileCap, DrawnUpToTheCapRefusedBeyond) {
    EXPECT_TRUE(profile_within_cap(PROFILE_MAX_WORK * (1 - 1e-9)));
    EXPECT_TRUE(profile_within_cap(PROFILE_MAX_WORK));
    EXPECT_FALSE(profile_within_cap(PROFILE_MAX_WORK * (1 + 1e-9)));
    EXPECT_FALSE(profile_within_cap(std::nan("")));
    const int w = 2463, h = 2527;
    const double cx = w / 2.0, cy = h / 2.0;
    const int rmax = (int)std::hypot(cx, cy) + 1;
    for (const auto &[width, drawn] : {std::pair{7, true}, {9, true}, {101, false}}) {
        const double work = radial_profile_work(w, h, 1, rmax, 8, width, cx, cy);
        EXPECT_EQ(profile_within_cap(work), drawn) << "Thickness " << width << ": " << work;
    }
}

// ---- the sampling kernels against sampling done directly -------------------------------------
// The direct forms below call the interpolator through its pointer with the library's cosine
// and sine at every point, as the profiles are defined; the kernels must give the same floats.

int32_t random_value(std::mt19937 &rng) {
    // Mostly counts, some negative, some beyond float's exact integers.
    const int kind = (int)(rng() % 16);
    if (kind == 0) return -(int32_t)(rng() % 3);
    if (kind == 1) return (int32_t)(rng() % 2000000000);
    return (int32_t)(rng() % 400);
}

int direct_circle(const int32_t *v, int w, int h, interpolator f, float *out, int sample, double cx,
                  double cy, double r1, double r2) {
    const double r_hi = r1 > r2 ? (double)(float)r1 : r2;
    const double r_lo = std::max(r1 > r2 ? r2 : r1, 0.0);
    const int n = circle_sample_count(sample, r_hi);
    for (int j = 0; j < n; j++) {
        const double a = j * (2 * M_PI) / n;
        float sum = 0;
        int count = 0;
        float rho = (float)r_lo;
        for (int k = 0; k < r_hi - r_lo + 1 && rho <= r_hi; k++, rho += 1) {
            sum += (float)f(w, h, v, cx + rho * std::cos(a), cy - rho * std::sin(a));
            count++;
        }
        out[j] = count ? sum / count : 0;
    }
    return n;
}

void direct_radius(const int32_t *v, int w, int h, interpolator f, int rmax, int sample, int width,
                   float *out, double cx, double cy) {
    std::vector<float> ring(1000000);
    for (int k = 0; k <= rmax * sample; k++) {
        const double rho = (double)k / sample;
        const bool bare = sample == 1 && width == 1;
        const int n = direct_circle(v, w, h, f, ring.data(), sample, cx, cy,
                                    bare ? rho : rho - width / 2, bare ? rho : rho + width / 2);
        double sum = 0;
        for (int j = 0; j < n; j++)
            sum += ring[j];
        out[k] = n > 0 ? (float)(sum / n) : 0;
    }
}

void direct_line(const int32_t *v, int w, int h, interpolator f, int width, int sample, double x1,
                 double y1, double x2, double y2, int npoints, float *out) {
    const double dx = (x2 - x1) / (npoints - 1), dy = (y2 - y1) / (npoints - 1);
    const bool row = std::nearbyint(y1) == std::nearbyint(y2);
    const bool column = !row && std::nearbyint(x1) == std::nearbyint(x2);
    const double a = std::atan2(x1 - x2, y2 - y1);
    const double ux = row ? 0 : column ? 1 : std::cos(a), uy = row ? 1 : column ? 0 : std::sin(a);
    for (int i = 0; i < npoints; i++) {
        const double cx = column ? x1 : x1 + i * dx, cy = row ? y1 : y1 + i * dy;
        if (width <= 1) {
            out[i] = (float)f(w, h, v, x1 + i * dx, y1 + i * dy);
            continue;
        }
        float sum = 0;
        int count = 0;
        for (double o = -width / 2.0; o <= width / 2.0; o += 1.0 / sample) {
            sum += (float)f(w, h, v, cx + o * ux, cy + o * uy);
            count++;
        }
        out[i] = sum / count;
    }
}

// Float for float, bit patterns compared (a NaN or a -0 would show).
void expect_same_floats(const float *got, const float *want, int n, const std::string &what) {
    int differ = 0, first = -1;
    for (int i = 0; i < n; i++)
        if (memcmp(&got[i], &want[i], sizeof(float)) != 0 && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0) << what << ": first at " << first << " of " << n << ", "
                         << (first >= 0 ? got[first] : 0) << " for "
                         << (first >= 0 ? want[first] : 0);
}

TEST(ProfileKernels, SameFloatsAsDirectSampling) {
    std::mt19937 rng(17);
    constexpr int W = 61, H = 47;
    make_image(W, H, [&](int, int) { return random_value(rng); });
    const int32_t *v = mar.idata.data();
    const interpolator interps[] = {no_interp_int, interp_int, sp_interp_int};
    std::vector<float> got(2000000), want(2000000);
    // Centres inside, on a half pixel, beyond an edge and far off; small and huge bands.
    const double centres[][2] = {{30.3, 20.7}, {0.5, 46.5}, {-40, 10}, {30, 400}, {-90.2, -70.1}};
    for (int interp = 0; interp < 3; interp++) {
        const interpolator f = interps[interp];
        for (const auto &c : centres) {
            // Wide bands at over-sampling 1 only: the direct forms are slow.
            for (const int sample : {1, 2, 8}) {
                for (const int width : {1, 2, 5, 160}) {
                    if (width > 100 && sample > 1) continue;
                    const std::string what = "interp " + std::to_string(interp) + " centre " +
                                             std::to_string(c[0]) + "," + std::to_string(c[1]) +
                                             " sample " + std::to_string(sample) + " width " +
                                             std::to_string(width);
                    const int rmax = width > 100 ? 6 : sample > 2 ? 30 : 70;
                    radius(v, W, H, f, width, rmax, sample, got.data(), c[0], c[1]);
                    direct_radius(v, W, H, f, rmax, sample, width, want.data(), c[0], c[1]);
                    expect_same_floats(got.data(), want.data(), rmax * sample + 1,
                                       "radius " + what);
                    const double r = 23.37, h = width / 2;
                    const int n =
                        circle(v, W, H, f, got.data(), nullptr, sample, c[0], c[1], r - h, r + h);
                    ASSERT_EQ(n, direct_circle(v, W, H, f, want.data(), sample, c[0], c[1], r - h,
                                               r + h));
                    expect_same_floats(got.data(), want.data(), n, "circle " + what);
                    // A line from the centre across the image, a row and a column.
                    const double ends[][4] = {{c[0], c[1], 55.5, 3.2},
                                              {c[0], 12, c[0] + 80, 12.4},
                                              {14, c[1], 14.2, c[1] + 90}};
                    for (const auto &e : ends) {
                        const int np =
                            line_sample_count(sample, (float)std::hypot(e[0] - e[2], e[1] - e[3]));
                        sample_line(v, W, H, f, width, sample, e[0], e[1], e[2], e[3], np,
                                    got.data(), nullptr);
                        direct_line(v, W, H, f, width, sample, e[0], e[1], e[2], e[3], np,
                                    want.data());
                        expect_same_floats(got.data(), want.data(), np, "line " + what);
                    }
                }
            }
        }
    }
}

TEST(ProfileKernels, PointsOnRoundingEdges) {
    // Centres a hair off a half pixel, on the midpoint between two floats: a ring's point straight
    // above or below (left or right of) the centre then falls in one pixel or the next by the
    // last bits of the cosine (sine) at a quarter (half) turn. Only one bright column and row, so
    // that a point put in the wrong pixel moves the ring's average.
    constexpr int W = 224, H = 224;
    make_image(W, H, [](int x, int y) { return 1000000000 * ((x == 41) + (y == 41)); });
    const int32_t *v = mar.idata.data();
    const double edge = 40.5 + std::ldexp(1.0, -19); // floats near 40 are 2^-18 apart
    const double centres[][2] = {{edge, 112.5}, {112.5, edge}};
    const interpolator interps[] = {no_interp_int, interp_int};
    std::vector<float> got(1000000), want(1000000);
    for (int interp = 0; interp < 2; interp++) {
        for (const auto &c : centres)
            for (const int width : {1, 2}) {
                constexpr int rmax = 100, sample = 8;
                radius(v, W, H, interps[interp], width, rmax, sample, got.data(), c[0], c[1]);
                direct_radius(v, W, H, interps[interp], rmax, sample, width, want.data(), c[0],
                              c[1]);
                expect_same_floats(got.data(), want.data(), rmax * sample + 1,
                                   "interp " + std::to_string(interp) + " centre " +
                                       std::to_string(c[0]) + "," + std::to_string(c[1]) +
                                       " width " + std::to_string(width));
            }
    }
}

TEST(ProfileKernels, SplineAgainstSplineFits) {
    // The inlined spline keeps the row fits of a block between samples: samples close together
    // and far apart, at block edges and half pixels, against the interpolator itself.
    std::mt19937 rng(23);
    constexpr int W = 40, H = 30;
    make_image(W, H, [&](int, int) { return random_value(rng); });
    const int32_t *v = mar.idata.data();
    std::vector<float> got(4000), want(4000);
    // A dense circle visits each block many times in a row.
    for (const double r : {0.0, 0.5, 3.5, 9.25, 14.0}) {
        const int n = circle(v, W, H, sp_interp_int, got.data(), nullptr, 8, 19.5, 14.5, r, r);
        direct_circle(v, W, H, sp_interp_int, want.data(), 8, 19.5, 14.5, r, r);
        expect_same_floats(got.data(), want.data(), n, "spline circle " + std::to_string(r));
    }
}

TEST(ProfileKernels, SplineValuesAtManyPoints) {
    // Points scattered over images narrower and wider than the kernel's tiles, with ties that
    // round to even, the last row and column, just outside, -0 and NaN, against the interpolator.
    if (!spline_values_ok(61, 47, 1)) GTEST_SKIP() << "no AVX2 here: the point by point road runs";
    std::mt19937 rng(31);
    const int sizes[][2] = {{1, 1}, {2, 9}, {5, 3}, {9, 70}, {61, 47}, {130, 37}};
    for (const auto &size : sizes) {
        const int w = size[0], h = size[1];
        make_image(w, h, [&](int, int) { return random_value(rng); });
        std::vector<float> x, y;
        std::uniform_real_distribution<float> along_x(-1.5f, w + 0.5f), along_y(-1.5f, h + 0.5f);
        for (int i = 0; i < 3000; i++) {
            x.push_back(along_x(rng));
            y.push_back(along_y(rng));
            // Half pixels, whole pixels and the far edges.
            const int kind = (int)(rng() % 6);
            if (kind == 1) x.back() = std::round(x.back() * 2) / 2;
            if (kind == 2) y.back() = std::round(y.back());
            if (kind == 3) x.back() = (float)(w - 1);
            if (kind == 4) y.back() = (float)(h - 1);
        }
        const float odd[][2] = {{-0.0f, -0.0f}, {0, NAN}, {NAN, 0}, {-1e-7f, 0}, {0.5f, 0.5f}};
        for (const auto &p : odd) {
            x.push_back(p[0]);
            y.push_back(p[1]);
        }
        std::vector<float> got(x.size(), -1);
        spline_scratch scratch;
        spline_values(mar.idata.data(), w, h, x.data(), y.data(), (int64_t)x.size(), got.data(),
                      scratch);
        std::vector<float> want(x.size());
        for (size_t i = 0; i < x.size(); i++)
            want[i] = (float)sp_interp_int(w, h, mar.idata.data(), x[i], y[i]);
        expect_same_floats(got.data(), want.data(), (int)x.size(),
                           "spline values " + std::to_string(w) + " x " + std::to_string(h));
    }
}

TEST(ProfileRange, ZerosOffTheImage) {
    // Zeros at the end are met first: the axis starts a quarter range below the smallest
    // non-zero value (or at it when that would be negative).
    const float end_zeros[] = {50, 80, 100, 0, 0};
    profile_range r = find_profile_range(end_zeros, 5, 1, 0, true);
    EXPECT_DOUBLE_EQ(r.fmin, 50 - 0.25 * (100 - 50));
    EXPECT_DOUBLE_EQ(r.fmax, 100);
    EXPECT_EQ(r.max_index, 2);
    const float low[] = {10, 100, 0};
    EXPECT_DOUBLE_EQ(find_profile_range(low, 3, 1, 0, true).fmin, 10);
    const float start_zeros[] = {0, 0, 5, 6, 7};
    EXPECT_DOUBLE_EQ(find_profile_range(start_zeros, 5, 1, 0, true).fmin, 0);
    const float zeros[] = {0, 0, 0};
    r = find_profile_range(zeros, 3, 1, 0, true);
    EXPECT_DOUBLE_EQ(r.fmax, 1);
    EXPECT_DOUBLE_EQ(r.ytop, 1);
    // Equal maxima: the highest index; a zoom of 2 doubles the range.
    const float twin[] = {3, 9, 9, 4};
    r = find_profile_range(twin, 4, 2, 0, true);
    EXPECT_EQ(r.max_index, 2);
    EXPECT_DOUBLE_EQ(r.ytop, 3 + 2 * 6);
}

TEST(Axes, Steps) {
    EXPECT_EQ(myround(37), 40);
    EXPECT_EQ(myround(0.37), 1);
    EXPECT_EQ(myround(0), 1);
    EXPECT_EQ(hscale_line_step(50000), 10000);
    EXPECT_EQ(hscale_line_step(360), 90);
    EXPECT_EQ(hscale_line_step(0), 0);
    double base = 0, step = 0;
    vscale_ticks(0, 1000, &base, &step);
    EXPECT_EQ(base, 0);
    EXPECT_EQ(step, 200);
    vscale_ticks(2, 3, &base, &step); // a range below 5 steps by 1
    EXPECT_EQ(base, 2);
    EXPECT_EQ(step, 1);
}

TEST(Q, BeamAndRing) {
    make_image(100, 100, [](int, int) { return 0; });
    EXPECT_EQ(xy_to_q(50, 50), 0);
    // 100 pixels of 0.1 mm at 100 mm: tan 2 theta = 0.1.
    EXPECT_NEAR(xy_to_q(150, 50), 4 * M_PI * std::sin(std::atan(0.1) / 2), 1e-9);
    twotheta_vertical = 0;
    twotheta = 10; // the detector swung by 10 degrees: its normal meets it t pixels off
    const double t = 1000 * std::tan(10 * M_PI / 180);
    EXPECT_NEAR(xy_to_q(50 - t, 50), 4 * M_PI * std::sin(5 * M_PI / 180), 1e-9);
    twotheta_vertical = 1;
    EXPECT_NEAR(xy_to_q(50, 50 - t), 4 * M_PI * std::sin(5 * M_PI / 180), 1e-9);
    twotheta = 0;
    pixelsize = 0;
    EXPECT_EQ(xy_to_q(150, 50), 0);
}

TEST(HistogramBins, RangeTopAndClicks) {
    image_imin = 0;
    image_imax = 60000;
    hist_offset = 0;
    hist_factor = 1;
    hist_begin = 10;
    struct Case {
        int end, want_end;
    } ends[] = {{40, 240}, {49, 294}, {50, 150}, {75, 225}, {99, 297}, {100, 150}, {1000, 1500}};
    for (const Case &c : ends) {
        hist_end = c.end;
        int start = -1, end = -1;
        histogram_bin_range(&start, &end);
        EXPECT_EQ(end, c.want_end) << "hist_end " << c.end;
        EXPECT_EQ(start, 0);
    }
    hist_end = 40;
    EXPECT_EQ(image_histogram_points(), 80);
    hist_end = 40000;
    EXPECT_EQ(image_histogram_points(), 65536);
    hist_end = -3;
    EXPECT_EQ(image_histogram_points(), 0);
    // Negative values: the window's width twice below the minimum.
    image_imin = -100;
    hist_offset = 100;
    hist_begin = -50;
    hist_end = 50;
    int start = 0, end = 0;
    histogram_bin_range(&start, &end);
    EXPECT_EQ(start, -250 + 100);
    EXPECT_EQ(end, 50 + 200 + 100);

    std::vector<int> counts(65537, 0);
    counts[10] = 300;
    counts[20] = 200;
    counts[0] = 10000; // never counts
    EXPECT_EQ(histogram_top(counts.data(), 80, 1), 200);
    counts[3] = 450; // bins 1-5 join: the second-largest is 300
    EXPECT_EQ(histogram_top(counts.data(), 80, 1), 300);
    counts[3] = 0;
    counts[30] = 300; // equal largest counts: the top is that count
    EXPECT_EQ(histogram_top(counts.data(), 80, 1), 300);
    EXPECT_EQ(histogram_top(counts.data(), 0, 1), 1);

    hist_offset = 0;
    hist_factor = 1;
    // A click left of the plot sets the first plotted bin's value.
    EXPECT_EQ(histogram_click_value(3, 40, 0, 2.0), 0);
    EXPECT_EQ(histogram_click_value(41 + 20, 40, 0, 2.0), 10);
    hist_factor = 0.5;
    hist_offset = 1000;
    EXPECT_EQ(histogram_click_value(41 + 20, 40, 100, 2.0), 100 / 0.5 + 10 / 0.5 - 1000);
    EXPECT_EQ(hscale_hist_step(0, 240, 1, 0), 50);
    EXPECT_EQ(hscale_hist_step(0, 1000000, 1, 0), 200000);
}

} // namespace
