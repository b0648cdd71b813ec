// Weak-data filters and the local statistics grid: class rules of a box, edge rules, the
// threshold from the grid or from the global sigma, and the grid's statistics.
#include "reduce/reduce.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

void reset_grid() {
    std::fill(std::begin(sigma2d), std::end(sigma2d), 0.0f);
    std::fill(std::begin(avg2d), std::end(avg2d), 0.0f);
}

// The output pixel whose box is the given n x n box, placed at the top left of a 2n x 2n
// image reduced at s = 0.5, with the global threshold 10.
int32_t weak_box(std::vector<int32_t> box, int n) {
    image_isigma = 2.0f;
    image_iavg = 6.0; // T = (int)(2 + 2 + 6 + 0.5) = 10
    const int w = 2 * n;
    std::vector<int32_t> src((size_t)w * w, 0);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            src[(size_t)y * w + x] = box[(size_t)y * n + x];
    std::vector<int32_t> out((size_t)n * n);
    fastloop_padsmooth_simple(src.data(), w, w, out.data(), n, n, 0.5, n);
    const int at = (n - 1) / 2 / 2; // (int)(at / 0.5 - M + 0.5) == 0
    return out[(size_t)at * n + at];
}

std::vector<int32_t> mix(std::initializer_list<std::pair<int, int32_t>> counts) {
    std::vector<int32_t> v;
    for (auto [n, value] : counts)
        v.insert(v.end(), n, value);
    return v;
}

TEST(WeakFilter, ClassRulesOfOneBox) {
    struct {
        std::vector<int32_t> box;
        int n;
        int32_t want;
    } cases[] = {
        {mix({{8, 1}, {1, 50}}), 3, 32},   // one hot pixel dropped: (8*32 + 4) / 8
        {mix({{7, 1}, {2, 50}}), 3, 1600}, // two peaks keep their mean
        {mix({{8, 1}, {1, 10}}), 3, 64},   // equal to T: background, (18*32 + 4) / 9
        {mix({{5, -1}, {20, 0}}), 5, -32}, // N masked pixels: masked mean
        {mix({{4, -1}, {21, 0}}), 5, 0},   {mix({{3, -1}, {6, -2}}), 3, -53}, // (-480 - 4) / 9
        {mix({{1, 1}, {8, 0}}), 3, 4},                                        // (32 + 4) / 9
    };
    for (auto &c : cases)
        EXPECT_EQ(weak_box(c.box, c.n), c.want);
}

TEST(WeakFilter, OnePeakWithOnlyMaskedNeighboursInAClippedBox) {
    std::vector<int32_t> src{40, -1};
    image_isigma = 2.0f;
    image_iavg = 6.0;
    int32_t out = 0;
    fastloop_padsmooth_simple(src.data(), 2, 1, &out, 3, 1, 0.5, 1);
    EXPECT_EQ(out, 1280);
}

TEST(WeakFilter, RowsAboveTheImageCopyRowZeroAndBottomRowsAreZero) {
    // N = 25 at s = 1/24: row 0 starts at -11 and copies image row 0 at columns 24 X.
    const int w = 600, h = 600;
    std::vector<int32_t> src((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            src[(size_t)y * w + x] = (x + y) % 7;
    image_imax = 6;
    image_iavg = 3;
    reset_grid();
    const int ow = 25, oh = 25;
    std::vector<int32_t> out((size_t)ow * oh);
    fastloop_padsmooth_int25(src.data(), w, h, out.data(), ow, oh, 1.0 / 24, 65000);
    for (int x = 0; x < ow; x++)
        EXPECT_EQ(out[x], src[(size_t)(x * 24)] * 32) << x;
    // Later main rows copy the first pixel of image row by into column 0.
    const int by = (int)(1 * 24.0 - 12 + 0.5);
    EXPECT_EQ(out[ow], src[(size_t)by * w] * 32);

    // One output row whose box starts above the image is a bottom row: all 0.
    std::vector<int32_t> small(300 * 4, 5);
    std::vector<int32_t> row(75, -1);
    fastloop_padsmooth_int5(small.data(), 300, 4, row.data(), 75, 1, 0.25, 0);
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](int32_t v) { return v == 0; }));
}

TEST(WeakFilter, GridIsComputedOnceAndEmptyTilesGiveThresholdTwo) {
    const int w = 320, h = 320;
    std::vector<int32_t> src((size_t)w * h, 0);
    src[(size_t)5 * w + 5] = 3; // faint pixels: peaks only under the empty-tile threshold 2
    src[(size_t)5 * w + 6] = 3;
    image_imax = 3;
    image_iavg = 0;
    ryzo_zero = 4; // only values at or above 4 are data: every tile is empty
    reset_grid();
    std::vector<int32_t> out(160 * 160);
    fastloop_padsmooth_int3(src.data(), w, h, out.data(), 160, 160, 0.5, 65000);
    EXPECT_FLOAT_EQ(sigma2d[LOCAL_STATS_STALE_TILE], 0.3f);
    EXPECT_EQ(out[2 * 160 + 3], 96); // box rows 3..5, columns 5..7: two peaks of 3

    // A changed grid is reused, not recomputed, by the next reduction.
    std::fill(std::begin(avg2d), std::end(avg2d), 100.0f);
    fastloop_padsmooth_int3(src.data(), w, h, out.data(), 160, 160, 0.5, 65000);
    EXPECT_EQ(avg2d[0], 100.0f);
    EXPECT_EQ(out[2 * 160 + 3], 21); // now background: (2 * 3 * 32 + 4) / 9
    ryzo_zero = 0;
}

TEST(WeakFilter, OverloadThresholdDoesNotChangeTheOutput) {
    const int w = 300, h = 300;
    std::vector<int32_t> src((size_t)w * h);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = (int32_t)(i * 7919 % 97) - 3;
    image_imax = 93;
    image_iavg = 45;
    reset_grid();
    std::vector<int32_t> a(100 * 100), b(100 * 100);
    fastloop_padsmooth_int5(src.data(), w, h, a.data(), 100, 100, 1.0 / 3, 10);
    fastloop_padsmooth_int5(src.data(), w, h, b.data(), 100, 100, 1.0 / 3, 1000000);
    EXPECT_EQ(a, b);
    std::vector<int32_t> c(100 * 100);
    fastloop_padsmooth(src.data(), w, h, c.data(), 5, 100, 1.0 / 3, 100);
    EXPECT_EQ(a, c);
}

TEST(LocalStats, SmallImagesAndSparseTilesGetDefaults) {
    std::vector<int32_t> src(15 * 40, 7);
    float sigma[256], mean[256];
    weak_data_fast = 1;
    image_iavg = 7;
    find_std_dev2_local(src.data(), 15, 40, sigma, mean);
    for (int i = 0; i < 256; i++) {
        EXPECT_FLOAT_EQ(sigma[i], 0.3f);
        EXPECT_FLOAT_EQ(mean[i], 0.0f);
    }
}

TEST(LocalStats, OnePassBoundAndGapLevel) {
    // 32 x 32: tiles of 2 x 2. Mean 4 gives the bound 24: 23 counts, 24 does not.
    std::vector<int32_t> src(32 * 32, -1);
    auto tile = [&](int tr, int tc, int32_t v) {
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 2; x++)
                src[(size_t)(tr * 2 + y) * 32 + tc * 2 + x] = v;
    };
    tile(0, 0, 23);
    tile(0, 1, 24);
    tile(0, 2, 6);
    src[(size_t)0 * 32 + 4] = src[(size_t)1 * 32 + 4] = 0; // the gap level itself counts
    float sigma[256], mean[256];
    ryzo_zero = 0;
    image_iavg = 4;
    weak_data_fast = 1;
    find_std_dev2_local(src.data(), 32, 32, sigma, mean);
    EXPECT_FLOAT_EQ(mean[0], 23.0f);
    EXPECT_FLOAT_EQ(sigma[0], 0.3f);
    EXPECT_FLOAT_EQ(mean[1], 0.0f); // nothing counted
    EXPECT_FLOAT_EQ(mean[2], 3.0f);
    EXPECT_FLOAT_EQ(mean[3], 0.0f); // masked pixels are not data
}

TEST(LocalStats, TwoPassClipDropsALoneHotPixel) {
    // 1024 x 1024: tiles of 64 x 64; tile 0 zeros with one 1000.
    std::vector<int32_t> src((size_t)1024 * 1024, 0);
    src[(size_t)10 * 1024 + 10] = 1000;
    for (int y = 64; y < 128; y++)
        for (int x = 0; x < 64; x++)
            src[(size_t)y * 1024 + x] = (x + y) % 2 ? 10 : 12;
    float sigma[256], mean[256];
    ryzo_zero = 0;
    weak_data_fast = 0;
    find_std_dev2_local(src.data(), 1024, 1024, sigma, mean);
    weak_data_fast = 1;
    EXPECT_FLOAT_EQ(mean[0], 0.0f);
    EXPECT_FLOAT_EQ(sigma[0], 0.3f);
    EXPECT_FLOAT_EQ(mean[16], 11.0f);
    EXPECT_NEAR(sigma[16], std::sqrt(4096.0 / 4095.0), 1e-5);
}

TEST(LocalStats, UntiledBorderIsNeverRead) {
    std::vector<int32_t> src((size_t)1000 * 1000, 5);
    for (int y = 0; y < 1000; y++)
        for (int x = 992; x < 1000; x++)
            src[(size_t)y * 1000 + x] = 5000;
    for (int y = 992; y < 1000; y++)
        for (int x = 0; x < 1000; x++)
            src[(size_t)y * 1000 + x] = 5000;
    float sigma[256], mean[256];
    weak_data_fast = 0;
    find_std_dev2_local(src.data(), 1000, 1000, sigma, mean);
    weak_data_fast = 1;
    for (int i = 0; i < 256; i++)
        EXPECT_FLOAT_EQ(mean[i], 5.0f) << i;
}

} // namespace

TEST(WeakFilter, EachBoxTakesTheThresholdOfTheTileOfItsTopLeftPixel) {
    // 32 x 32 pixels: tiles of 2 x 2. Output pixel (x, y) reduces the 3 x 3 box from
    // (3x - 1, 3y - 1); every box holds four 5s and five 1s. Under threshold 2 the 5s are peaks:
    // 5 * 32 = 160; under threshold 8 (tile row 5, column 7 only, which holds the top-left pixel
    // (14, 11) of box (5, 4) alone) all are background: (25 * 32 + 4) / 9 = 89.
    const int w = 32, h = 32;
    std::vector<int32_t> src((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            src[(size_t)y * w + x] =
                (x % 3 + 3 * (y % 3)) % 2 == 0 && (x % 3 + 3 * (y % 3)) < 8 ? 5 : 1;
    std::fill(std::begin(sigma2d), std::end(sigma2d), 0.3f); // threshold 2
    std::fill(std::begin(avg2d), std::end(avg2d), 0.0f);
    sigma2d[5 * 16 + 7] = 1.0f; // threshold 8
    std::vector<int32_t> out(10 * 10);
    fastloop_padsmooth_int3(src.data(), w, h, out.data(), 10, 10, 1.0 / 3, 65000);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(out[(size_t)y * 10 + x], x == 5 && y == 4 ? 89 : 160) << x << "," << y;
}
