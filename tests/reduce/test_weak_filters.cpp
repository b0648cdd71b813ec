// Weak-data filters and the local statistics grid: class rules of a box, edge rules, the
// threshold from the grid or from the global sigma, and the grid's statistics.
#include "reduce/reduce.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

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

// ---- the fast paths against the rules, pixel by pixel ---------------------------------------

namespace {

int32_t clamp32(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// One box by the class rules, every pixel looked at: masked (< 0), peak (> t), background.
int32_t rule_box(const std::vector<int32_t> &v, int w, int h, int n, int bx, int by, int32_t t) {
    int64_t m = 0, pk = 0, bg = 0, sm = 0, sp = 0, sb = 0;
    for (int y = by; y < std::min(by + n, h); y++)
        for (int x = bx; x < std::min(bx + n, w); x++) {
            const int32_t e = v[(size_t)y * w + x];
            if (e < 0)
                m++, sm += e;
            else if (e > t)
                pk++, sp += e;
            else
                bg++, sb += e;
        }
    if (m >= n || pk + bg == 0) return clamp32((sm * 32 - m / 2) / m);
    if (pk >= 2) return clamp32((sp * 32 + pk / 2) / pk);
    if (bg >= 1) return clamp32((sb * 32 + bg / 2) / bg);
    return clamp32(sp * 32);
}

struct WeakImage {
    const char *name;
    int w, h;
    std::function<int32_t(int, int, uint32_t)> value; // x, y, a random number
    float sigma, avg;                                 // grid tiles: sigma + (tile % 3) / 2, avg
};

// Every box that starts inside the image equals the rules' value, for the unrolled, general,
// 64-bit and global-threshold members.
TEST(WeakFilter, EveryBoxFollowsTheClassRules) {
    const WeakImage images[] = {
        {"faint with gaps and hot pixels", 613, 521,
         [](int x, int y, uint32_t r) {
             if (x % 97 < 7 || y % 101 < 17) return int32_t(r % 50 == 0 ? -2 : -1);
             return int32_t(r % 211 == 0 ? 3 + r % 300 : r % 100 < 85 ? r % 2 : r % 4);
         },
         0.3f, 0.2f},
        {"all zero", 300, 257, [](int, int, uint32_t) { return 0; }, 0.3f, 0.0f},
        {"sums beyond 32 bits", 400, 300,
         [](int, int, uint32_t r) { return int32_t((1 << 27) + r % 1000); }, 1e7f, 3e8f},
        {"thresholds below zero", 300, 300,
         [](int, int, uint32_t r) { return int32_t(r % 5 ? r % 3 : -20); }, 0.3f, -9.0f},
        {"one row", 1000, 1, [](int x, int, uint32_t r) { return x % 50 ? int32_t(r % 3) : -1; },
         0.3f, 0.0f},
    };
    for (const WeakImage &im : images) {
        std::vector<int32_t> v((size_t)im.w * im.h);
        uint32_t r = 7;
        for (int y = 0; y < im.h; y++)
            for (int x = 0; x < im.w; x++) {
                r = r * 1664525u + 1013904223u;
                v[(size_t)y * im.w + x] = im.value(x, y, r >> 8);
            }
        for (int t = 0; t < 256; t++) {
            sigma2d[t] = im.sigma + (float)(t % 3) / 2;
            avg2d[t] = im.avg;
        }
        image_isigma = im.sigma;
        image_iavg = im.avg;
        const int32_t global_t = clamp32((int64_t)((double)(2 * im.sigma + im.avg) + 0.5));
        struct Member {
            const char *name;
            int n;
            double scale;
            bool grid;
            std::function<void(int32_t *, int, int, double)> run;
        } members[] = {
            {"int5", 5, 0.237, true,
             [&](int32_t *o, int ow, int oh, double s) {
                 fastloop_padsmooth_int5(v.data(), im.w, im.h, o, ow, oh, s, 0);
             }},
            {"int25", 25, 1.0 / 24, true,
             [&](int32_t *o, int ow, int oh, double s) {
                 fastloop_padsmooth_int25(v.data(), im.w, im.h, o, ow, oh, s, 0);
             }},
            {"general, n = 4", 4, 0.3, true,
             [&](int32_t *o, int ow, int oh, double s) {
                 fastloop_padsmooth_int(v.data(), im.w, im.h, o, 4, ow, s, oh);
             }},
            {"general, n = 1", 1, 1.0, true,
             [&](int32_t *o, int ow, int oh, double s) {
                 fastloop_padsmooth_int(v.data(), im.w, im.h, o, 1, ow, s, oh);
             }},
            {"64-bit, n = 7", 7, 0.15, true,
             [&](int32_t *o, int ow, int oh, double s) {
                 fastloop_padsmooth(v.data(), im.w, im.h, o, 7, ow, s, oh);
             }},
            {"global threshold, n = 3", 3, 0.5, false,
             [&](int32_t *o, int ow, int oh, double s) {
                 fastloop_padsmooth_simple(v.data(), im.w, im.h, o, 3, ow, s, oh);
             }},
        };
        int checked = 0; // boxes that start inside the image (none at N >= 5 in one row)
        for (const Member &mb : members) {
            SCOPED_TRACE(std::string(im.name) + ", " + mb.name);
            const int ow = std::max(1, (int)std::rint(im.w * mb.scale));
            const int oh = std::max(1, (int)std::rint(im.h * mb.scale));
            std::vector<int32_t> out((size_t)ow * oh);
            mb.run(out.data(), ow, oh, mb.scale);
            const int m = (mb.n - 1) / 2;
            int wrong = 0;
            for (int y = 0; y < oh; y++) {
                const int by = (int)(y / mb.scale - m + 0.5);
                for (int x = 0; x < ow; x++) {
                    const int bx = (int)(x / mb.scale - m + 0.5);
                    if (by < 0 || bx < 0 || by >= im.h || bx >= im.w) continue;
                    const int tile = (int)((int64_t)by * 16 / im.h) * 16 + bx * 16 / im.w;
                    const int32_t t =
                        mb.grid ? clamp32((int64_t)(sigma2d[tile] * 8.0 + avg2d[tile] + 0.5))
                                : global_t;
                    checked++;
                    if (out[(size_t)y * ow + x] != rule_box(v, im.w, im.h, mb.n, bx, by, t) &&
                        wrong++ < 3)
                        ADD_FAILURE() << "box at " << x << "," << y;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
        EXPECT_GT(checked, 0) << im.name;
    }
    std::fill(std::begin(sigma2d), std::end(sigma2d), 0.0f);
}

// The one-pass grid by its definition: per tile, the values from the gap level up to the bound
// from the image mean, sums in 64-bit integers and squares added one by one in double.
void rule_grid(const std::vector<int32_t> &v, int w, int h, int64_t zero, float avg, float *sigma,
               float *mean) {
    int64_t upper =
        avg < 10 ? (int64_t)(std::sqrt(std::fabs((double)avg)) * 10 + avg) : (int64_t)(avg * 20.0f);
    if (upper <= 14) upper = 15;
    const int tw = w / 16, th = h / 16;
    for (int t = 0; t < 256; t++) {
        int n = 0;
        int64_t sum = 0;
        double sq = 0;
        for (int y = t / 16 * th; y < t / 16 * th + th; y++)
            for (int x = t % 16 * tw; x < t % 16 * tw + tw; x++) {
                const int32_t e = v[(size_t)y * w + x];
                if (e < zero || e >= upper) continue;
                n++, sum += e, sq += (double)((int64_t)e * e);
            }
        if (n < 2) {
            sigma[t] = 0.3f, mean[t] = 0.0f;
            continue;
        }
        const double s = (double)sum, var = (sq - s * s / n) / (n - 1);
        sigma[t] = std::fabs(var) < 0.09 ? 0.3f : (float)std::sqrt(var);
        if ((double)sigma[t] < 0.3) sigma[t] = 0.3f;
        mean[t] = (float)(s / n);
    }
}

// The grid is the same to the last bit for faint images, gap levels below zero, values whose
// squares nearly fill 32 bits (tiles one and two pixels wide), and wide values.
TEST(LocalStats, OnePassGridFollowsItsDefinition) {
    struct {
        const char *name;
        int w, h, zero;
        float avg;
        std::function<int32_t(uint32_t)> value;
    } cases[] = {
        {"faint", 613, 521, 0, 0.3f, [](uint32_t r) { return int32_t(r % 40) - 2; }},
        {"gap level -1", 400, 333, -1, 2.5f, [](uint32_t r) { return int32_t(r % 30) - 2; }},
        {"gap level -7", 257, 260, -7, 4.0f, [](uint32_t r) { return int32_t(r % 40) - 12; }},
        {"squares near 2^32, tiles 1 wide", 31, 40, 0, 3276.0f,
         [](uint32_t r) { return int32_t(65400 + r % 200); }},
        {"squares near 2^32, tiles 2 wide", 32, 40, 0, 3276.0f,
         [](uint32_t r) { return int32_t(65400 + r % 200); }},
        {"wide values", 300, 300, 0, 2e6f, [](uint32_t r) { return int32_t(r % 40000000); }},
    };
    weak_data_fast = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> v((size_t)c.w * c.h);
        uint32_t r = 3;
        for (auto &e : v) {
            r = r * 1664525u + 1013904223u;
            e = c.value(r >> 8);
        }
        ryzo_zero = c.zero;
        image_iavg = c.avg;
        float sigma[256], mean[256], want_sigma[256], want_mean[256];
        find_std_dev2_local(v.data(), c.w, c.h, sigma, mean);
        rule_grid(v, c.w, c.h, c.zero, c.avg, want_sigma, want_mean);
        for (int t = 0; t < 256; t++) {
            EXPECT_EQ(sigma[t], want_sigma[t]) << t;
            EXPECT_EQ(mean[t], want_mean[t]) << t;
        }
    }
    ryzo_zero = 0;
}

// A stale grid is computed alongside the first reduction, a tile row just before the boxes that
// need it: the reduction and the grid equal those of the grid computed first, for images whose
// tile lookup names a neighbouring tile (height 1000), heights with untiled bottom rows, and
// box widths 3 to 11 (unrolled and general members).
TEST(WeakFilter, GridComputedAlongsideEqualsTheGridComputedFirst) {
    struct {
        int w, h, n;
        double s;
    } cases[] = {
        {1000, 1000, 5, 0.3f}, {300, 1037, 3, 0.5f}, {700, 517, 11, 0.1f}, {523, 611, 7, 0.2f}};
    weak_data_fast = 1;
    ryzo_zero = -1;
    image_iavg = 6;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        std::vector<int32_t> v((size_t)c.w * c.h);
        uint32_t r = 9;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                r = r * 1664525u + 1013904223u;
                const int level = (x * 7 / c.w + y * 5 / c.h) % 6; // varies from tile to tile
                int32_t e = level + int32_t((r >> 8) % (2 + level * 3));
                if ((r >> 20) % 97 == 0) e = 40 + int32_t((r >> 4) % 400); // spots
                if (x % 97 == 13) e = -1;                                  // a masked column
                v[(size_t)y * c.w + x] = e;
            }
        const int ow = std::max(1, (int)std::rint(c.w * c.s));
        const int oh = std::max(1, (int)std::rint(c.h * c.s));
        auto reduce = [&](std::vector<int32_t> &out) {
            out.assign((size_t)ow * oh, 0);
            if (c.n == 3) fastloop_padsmooth_int3(v.data(), c.w, c.h, out.data(), ow, oh, c.s, 0);
            if (c.n == 5) fastloop_padsmooth_int5(v.data(), c.w, c.h, out.data(), ow, oh, c.s, 0);
            if (c.n == 7) fastloop_padsmooth_int(v.data(), c.w, c.h, out.data(), 7, ow, c.s, oh);
            if (c.n == 11) fastloop_padsmooth_int11(v.data(), c.w, c.h, out.data(), ow, oh, c.s, 0);
        };
        std::vector<int32_t> alongside, first;
        reset_grid();
        reduce(alongside);
        std::vector<float> grid_sigma(std::begin(sigma2d), std::end(sigma2d));
        std::vector<float> grid_avg(std::begin(avg2d), std::end(avg2d));
        reset_grid();
        find_std_dev2_local(v.data(), c.w, c.h, sigma2d, avg2d);
        EXPECT_TRUE(std::equal(grid_sigma.begin(), grid_sigma.end(), sigma2d));
        EXPECT_TRUE(std::equal(grid_avg.begin(), grid_avg.end(), avg2d));
        reduce(first);
        EXPECT_TRUE(alongside == first);
    }
    ryzo_zero = 0;
}

} // namespace
