// Value-to-pixel mapping: every member and evaluation path against a plain statement of the
// rule, plus the worked examples (order of the tests, equal limits, byte order).
#include "render/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Colour entry i has pixel 1000 + i; overloads 7, underloads 9.
void setup(int n) {
    for (int i = 0; i < MAX_COLORS; i++)
        colors[i].pixel = 1000 + i;
    ncolors = n;
    ovf_pixel = 7;
    unf_pixel = 9;
    swap_pixel_bytes = 0;
}

// The rule for a value in units of 1 / unit (weak data: 32). The colour step f is kept in
// single precision except by the double members.
uint32_t expected(int64_t v, int unit, double min, double max, int n, bool single) {
    const bool o = show_ovf == 1 && image_imax >= ovf_value;
    const bool u = show_unf == 1 && image_imin < unf_value;
    const double x = (double)v / unit;
    if (o && x >= ovf_value) return 7;
    if (u && x < unf_value) return 9;
    if (x <= min) return 1000;
    if (x >= max) return 1000 + n - 1;
    double f = (n - 1) / (unit * (max - min));
    if (single) f = (float)f;
    return 1000 + (int)std::floor((double)(v - unit * (int64_t)min) * f + 0.5);
}

uint32_t pixel_at(const std::vector<unsigned char> &out, int i, int bpp) {
    if (bpp == 1) return out[i];
    if (bpp == 2) {
        uint16_t p;
        memcpy(&p, &out[(size_t)i * 2], 2);
        return p;
    }
    uint32_t p;
    memcpy(&p, &out[(size_t)i * 4], 4);
    return p;
}

struct mapping_case {
    const char *what;
    int imin, imax, min, max; // image range and contrast window
    int ovf, unf, show_unf;
    bool weak;
};

TEST(PixelMapping, EveryMemberAndPathFollowsTheRule) {
    const mapping_case cases[] = {
        {"full table", 0, 65535, 100, 40000, 60000, -1, 0, false},
        {"full table, underloads", 0, 65535, 100, 40000, 60000, 50, 1, false},
        {"partial table", -2, 100000, 0, 1000, 65000, -1, 1, false},
        {"direct", -2, 100000, -5, 1000, 65000, -1, 1, false},
        {"double", -2000000000, 2000000000, -1500000000, 2000000000, 1900000000, -1, 0, false},
        {"ovf below min", 0, 65535, 500, 900, 300, -1, 0, false},
        {"weak, table", 0, 3000, -3, 2000, 2500, -1, 0, true},
        {"weak, direct", 0, 3000, -3, 3000, 2500, -1, 0, true},
        // a faint image's narrow range: one table over 32 x the range, values beyond it by rule
        {"weak, narrow range", -2, 100, 0, 3, 65000, -1, 0, true},
        {"weak, narrow range, over- and underloads", -2, 100, -1, 50, 60, 0, 1, true},
        // 32 x the range lies below the 32-bit values: the same narrow range does not alias them
        {"weak, narrow range beyond 32-bit units", -100000100, -100000000, -100000090, -100000010,
         65000, -1, 0, true},
    };
    std::mt19937 rng(42);
    for (const auto &c : cases) {
        for (int bpp : {1, 2, 4}) {
            const int n = bpp == 1 ? 200 : 1000;
            setup(n);
            image_imin = c.imin;
            image_imax = c.imax;
            ovf_value = c.ovf;
            unf_value = c.unf;
            show_ovf = 1;
            show_unf = c.show_unf;
            bytes_per_pixel = bpp;
            padsmooth = c.weak;
            scale_factor = c.weak ? 0.5 : 1.0;
            const int unit = c.weak ? 32 : 1;
            std::uniform_int_distribution<int64_t> d((int64_t)c.imin * unit,
                                                     (int64_t)c.imax * unit);
            std::vector<int32_t> v(5000);
            for (auto &x : v)
                x = (int32_t)d(rng);
            // Values beyond 32 bits wrap, as the random ones above do.
            auto at = [&](int64_t value, int64_t plus) { return (int32_t)(value * unit + plus); };
            v[0] = at(c.min, 0);
            v[1] = at(c.max, 0);
            v[2] = at(c.min, 1);
            if (c.weak) { // a few values outside 32 x the image's range
                v[3] = at(c.imax, 5);
                v[4] = at(c.imin, -7);
            }
            std::vector<unsigned char> out(v.size() * bpp);
            data_to_pixel(v.data(), out.data(), 100, 50, c.min, c.max, pixels, n);
            int bad = 0;
            for (size_t i = 0; i < v.size() && bad < 3; i++) {
                const bool single =
                    std::abs((double)c.min) <= 1e9 && std::abs((double)c.max) <= 1e9;
                uint32_t want = expected(v[i], unit, c.min, c.max, n, single);
                if (bpp == 1) want &= 0xff;
                if (bpp == 2) want &= 0xffff;
                if (pixel_at(out, (int)i, bpp) != want) {
                    ADD_FAILURE() << c.what << " bpp " << bpp << " value " << v[i];
                    bad++;
                }
            }
        }
    }
    padsmooth = 0;
    scale_factor = 1.0;
    ovf_value = 65000;
    unf_value = -1;
    show_unf = 0;
    bytes_per_pixel = 1;
}

TEST(PixelMapping, WorkedExamples) {
    setup(64);
    bytes_per_pixel = 1;
    image_imin = 0;
    image_imax = 100;
    ovf_value = 65000;
    std::vector<int32_t> v{0, -0, 1, 62, 63, 64, 100};
    std::vector<unsigned char> out(v.size());
    data_to_pixel_magnify(v.data(), out.data(), 7, 1, 0, 63, pixels, 64);
    EXPECT_EQ(out,
              (std::vector<unsigned char>{232, 232, 233, 38, 39, 39, 39})); // 1000 + i, low byte

    // Equal limits: up to min the first entry, above it the last.
    std::vector<int32_t> w{4, 5, 6};
    data_to_pixel_magnify(w.data(), out.data(), 3, 1, 5, 5, pixels, 64);
    EXPECT_EQ(out[0], 232);
    EXPECT_EQ(out[1], 232);
    EXPECT_EQ(out[2], 39);
}

TEST(PixelMapping, TwoBytePixelsInTheServersOrder) {
    setup(64);
    colors[5].pixel = 0x1234;
    bytes_per_pixel = 2;
    swap_pixel_bytes = 1;
    image_imin = 0;
    image_imax = 63;
    int32_t v = 5;
    unsigned char out[2];
    data_to_pixel_magnify(&v, out, 1, 1, 0, 63, pixels, 64);
    uint16_t host = 0x1234;
    unsigned char want[2];
    memcpy(want, &host, 2);
    EXPECT_EQ(out[0], want[1]);
    EXPECT_EQ(out[1], want[0]);
    swap_pixel_bytes = 0;
    bytes_per_pixel = 1;
}

} // namespace
