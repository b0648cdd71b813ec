// Frame combination: the rounding and wrapping rules of every member, both layouts, sum and
// average, scaled and unscaled, and the frame-count independence of the frame-major sum.
#include "frames/frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Feeds small hand-built frames to the sumslab members and compares the 32-bit pixels they return
// with values worked out by hand or by a plain loop. Most checks go through run, which lays the
// frames out in one block, sets the two global switches the members read, calls the member and
// puts the switches back to summing and frame-major. The tests share those globals, so one that
// sets them directly must restore them too. Expected values pin down where a result is rounded to
// even, truncated, wrapped or replaced by MIN32.
constexpr int32_t MIN32 = std::numeric_limits<int32_t>::min();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

enum layout { FM, PM }; // frame-major, pixel-major
enum combine { SUM, AVG };

// Runs a member on frames given frame by frame (frames[s][i]), laid out as asked.
template <class T, class F>
std::vector<int32_t> run(F member, const std::vector<std::vector<T>> &frames, layout lay,
                         combine how, int ioffset = 0, double fscale = 1.0) {
    // At least one frame is needed, and the others must be as long as the first, whose length
    // sizes the block.
    int n = int(frames.size());
    int npix = int(frames[0].size());
    std::vector<T> block(size_t(n) * npix);
    // With 2 frames of 3 pixels, pixel 1 of frame 1 lands at 1*3+1 = 4 frame-major and at 1*2+1 =
    // 3 pixel-major.
    for (int s = 0; s < n; s++)
        for (int i = 0; i < npix; i++)
            block[lay == FM ? size_t(s) * npix + i : size_t(i) * n + s] = frames[s][i];
    sum_slabs = how == SUM ? 1 : 0;
    swap_array_order = lay == PM ? 1 : 0;
    // The filler makes a pixel the member fails to write, or adds to without clearing, show up as
    // a wrong value.
    std::vector<int32_t> dst(npix, 12345);
    member(dst.data(), block.data(), npix, n, ioffset, fscale);
    sum_slabs = 1;
    swap_array_order = 0;
    return dst;
}

using V = std::vector<int32_t>;

// Rounding happens before the range check: 2147483647.5 rounds up to 2^31, which does not fit and
// gives MIN32, while truncation still yields 2147483647.
TEST(Conversion, RoundAndTruncateSaturateToMin) {
    struct {
        double a;
        int32_t n, t;
    } cases[] = {{2.5, 2, 2},
                 {3.5, 4, 3},
                 {-0.5, 0, 0},
                 {-1.5, -2, -1},
                 {-2.5, -2, -2},
                 {2147483647.4, 2147483647, 2147483647},
                 {2147483647.5, MIN32, 2147483647},
                 {-2147483648.4, MIN32, MIN32},
                 {-2147483649.0, MIN32, MIN32},
                 {NaN, MIN32, MIN32},
                 {INFINITY, MIN32, MIN32},
                 {-INFINITY, MIN32, MIN32}};
    for (auto &c : cases) {
        EXPECT_EQ(round_to_int32(c.a), c.n) << c.a;
        EXPECT_EQ(trunc_to_int32(c.a), c.t) << c.a;
    }
}

TEST(SumslabChar, SingleFrame) {
    std::vector<std::vector<int8_t>> one = {{1, -128, 127}};
    EXPECT_EQ(run(sumslab_char, one, FM, SUM), (V{1, -128, 127}));
    EXPECT_EQ(run(sumslab_char, one, FM, SUM, 1, 1.0), (V{2, -127, 128})); // offset alone scales
    std::vector<std::vector<int8_t>> half = {{1, 3, -1, 5, -3}};
    // The products are 0.5, 1.5, -0.5, 2.5 and -1.5. Averaging and pixel-major order change
    // nothing for a single frame.
    EXPECT_EQ(run(sumslab_char, half, PM, AVG, 0, 0.5), (V{0, 2, 0, 2, -2})); // ties to even
    EXPECT_EQ(run(sumslab_char, half, FM, SUM, 0, NaN), V(5, MIN32));
    std::vector<std::vector<int8_t>> big = {{100, 21}};
    // 100 * 1e8 is beyond 32 bits and becomes MIN32; 21 * 1e8 still fits.
    EXPECT_EQ(run(sumslab_char, big, FM, SUM, 0, 1e8), (V{MIN32, 2100000000}));
}

TEST(SumslabChar, NonPositiveCountsAndSizes) {
    // Averaging and pixel-major are switched on to show that a count of one or less is read as one
    // plain frame whatever the switches say.
    sum_slabs = 0;
    swap_array_order = 1;
    int8_t src[6] = {1, 2, 3, 4, 5, 6};
    for (int nslabs : {1, 0, -3}) {
        int32_t dst[3] = {9, 9, 9};
        sumslab_char(dst, src, 3, nslabs, 0, 1.0);
        EXPECT_EQ(V(dst, dst + 3), (V{1, 2, 3})) << nslabs;
    }
    // With no pixels, neither the two-frame path nor the scaled single-frame path may touch dst.
    for (int npix : {0, -4}) {
        int32_t dst[2] = {9, 9};
        sumslab_char(dst, src, npix, 2, 0, 1.0);
        sumslab_char(dst, src, npix, 1, 1, 2.0);
        EXPECT_EQ(V(dst, dst + 2), (V{9, 9}));
    }
    sum_slabs = 1;
    swap_array_order = 0;
}

TEST(SumslabChar, SumsAndAveragesInBothLayouts) {
    using F = std::vector<std::vector<int8_t>>;
    // fm and pm hold the expected pixels for each layout, kept apart because unscaled averages
    // differ: 3/2 = 1.5 gives 2 frame-major and 1 pixel-major. With an offset both round to even,
    // so 2.5 gives 2 and 3.5 gives 4.
    struct {
        F frames;
        combine how;
        int ioffset;
        double fscale;
        V fm, pm;
    } cases[] = {
        {{{1}, {1}, {1}, {1}}, SUM, 0, 0.5, {0}, {0}}, // truncated after every frame
        {{{3, -3}, {3, -3}}, SUM, 0, 0.5, {2, -2}, {2, -2}},
        {{{-128}, {-128}, {-128}}, SUM, 0, 1.0, {-384}, {-384}},
        {{{1, -1, 2}, {2, -2, 3}}, AVG, 0, 1.0, {2, -2, 2}, {1, -1, 2}}, // pixel-major truncates
        {{{1, 2}, {2, 3}}, AVG, 1, 1.0, {2, 4}, {2, 4}},
        {{{21}, {21}}, SUM, 0, 1e8, {MIN32}, {MIN32}},
        {{{21}, {21}}, AVG, 0, 1e8, {2100000000}, {2100000000}},
    };
    for (auto &c : cases) {
        EXPECT_EQ(run(sumslab_char, c.frames, FM, c.how, c.ioffset, c.fscale), c.fm);
        EXPECT_EQ(run(sumslab_char, c.frames, PM, c.how, c.ioffset, c.fscale), c.pm);
    }
}

// Frame-major passes work on blocks of pixels; every frame count and a pixel count that is not
// a multiple of the block or of eight must give the plain per-pixel result.
TEST(SumslabChar, FrameCountsAndLayoutsAgree) {
    // The fixed seed repeats the same data on every run. Values are drawn as int because the
    // standard distribution does not accept 8-bit types.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> val(-128, 127);
    for (int npix : {1, 7, 13, 2049, 4100}) {
        for (int n : {2, 3, 5, 8, 13, 20, 21, 33}) {
            std::vector<std::vector<int8_t>> frames(n, std::vector<int8_t>(npix));
            for (auto &f : frames)
                for (auto &v : f)
                    v = int8_t(val(rng));
            V expect_sum(npix, 0);
            for (auto &f : frames)
                for (int i = 0; i < npix; i++)
                    expect_sum[i] += f[i];
            ASSERT_EQ(run(sumslab_char, frames, FM, SUM), expect_sum) << npix << " " << n;
            ASSERT_EQ(run(sumslab_char, frames, PM, SUM), expect_sum);
            // Scaled results have no separate reference here; the two layouts are held to each
            // other.
            ASSERT_EQ(run(sumslab_char, frames, FM, SUM, 3, 0.7),
                      run(sumslab_char, frames, PM, SUM, 3, 0.7));
            ASSERT_EQ(run(sumslab_char, frames, FM, AVG, -2, 1.3),
                      run(sumslab_char, frames, PM, AVG, -2, 1.3));
        }
    }
}

TEST(SumslabMembers, IntegerReadings) {
    EXPECT_EQ(run<uint8_t>(sumslab_uchar, {{255}}, FM, SUM), V{255});
    EXPECT_EQ(run<uint8_t>(sumslab_uchar, {{255}, {255}}, FM, SUM), V{510});
    EXPECT_EQ(run<uint8_t>(sumslab_uchar, {{255}, {255}}, PM, AVG), V{255});

    EXPECT_EQ(run<int16_t>(sumslab_short, {{int16_t(65535 - 65536)}}, FM, SUM), V{-1});
    EXPECT_EQ(run<uint16_t>(sumslab_ushort, {{65535}}, FM, SUM), V{65535});
    // The scale is applied before the offset: 7*0.5+3 = 6.5 gives 6, and 1*0.5+3 = 3.5 gives 4.
    EXPECT_EQ(run<uint16_t>(sumslab_ushort, {{7, 1, 65535}}, FM, SUM, 3, 0.5), (V{6, 4, 32770}));

    const int32_t big = 2147483647;
    // An unscaled sum wraps to 32 bits, yet the average of the same frames is exact, so its total
    // must be held wider.
    EXPECT_EQ(run<int32_t>(sumslab_int, {{big}, {big}}, FM, SUM), V{-2});
    EXPECT_EQ(run<int32_t>(sumslab_int, {{big}, {big}}, FM, AVG), V{big});
    // The mean is -2147483647.5: frame-major rounds to the even neighbour MIN32, pixel-major
    // truncates towards zero.
    EXPECT_EQ(run<int32_t>(sumslab_int, {{MIN32}, {-2147483647}}, FM, AVG), V{MIN32});
    EXPECT_EQ(run<int32_t>(sumslab_int, {{MIN32}, {-2147483647}}, PM, AVG), V{-2147483647});
    int32_t u3 = int32_t(uint32_t(3000000000u)), u1 = 1000000000;
    EXPECT_EQ(run<int32_t>(sumslab_int, {{u3}, {u1}}, FM, SUM), V{-294967296});
    EXPECT_EQ(run<int32_t>(sumslab_int, {{u3}, {u1}}, FM, AVG), V{-147483648});
    // 2147483647+1 does not fit and becomes MIN32; adding 2^31 for the second frame brings the
    // total to 0.
    EXPECT_EQ(run<int32_t>(sumslab_int, {{big}, {big}}, PM, SUM, 1, 1.0), V{0});

    const int64_t two32 = int64_t(1) << 32;
    // A lone 2^32 saturates to MIN32, but in a sum only its low 32 bits count, leaving 5.
    EXPECT_EQ(run<int64_t>(sumslab_long, {{two32}}, FM, SUM), V{MIN32});
    EXPECT_EQ(run<int64_t>(sumslab_long, {{two32}, {5}}, FM, SUM), V{5});
    EXPECT_EQ(run<int64_t>(sumslab_long, {{two32}, {5}}, PM, SUM), V{5});
    for (combine how : {SUM, AVG})
        for (layout lay : {FM, PM}) {
            EXPECT_EQ(run<int64_t>(sumslab_long, {{-1}}, lay, how), V{-1});
            // The offset is added once per frame: (-1+2) twice sums to 2 and averages to 1.
            EXPECT_EQ(run<int64_t>(sumslab_long, {{-1}, {-1}}, lay, how, 2, 1.0),
                      V{how == SUM ? 2 : 1});
        }
    // The second frame takes the total to 3221225472, which becomes MIN32, and the third adds
    // 1610612736 to that. Plain wrapping would give +536870912 instead.
    EXPECT_EQ(run<int64_t>(sumslab_long, {{0}, {0}, {0}}, FM, SUM, 1610612736, 1.0), V{-536870912});
}

TEST(SumslabMembers, FloatingPointRules) {
    using FF = std::vector<std::vector<float>>;
    // Unscaled float totals stay in single precision, where 2^24+1 falls back to 2^24. With an
    // offset the arithmetic is exact enough to reach 16777221.
    EXPECT_EQ(run<float>(sumslab_float, FF{{16777216}, {1}, {1}}, FM, SUM), V{16777216});
    EXPECT_EQ(run<float>(sumslab_float, FF{{16777216}, {3}}, PM, SUM), V{16777220});
    EXPECT_EQ(run<float>(sumslab_float, FF{{16777216}, {1}, {1}}, FM, SUM, 1, 1.0), V{16777221});
    EXPECT_EQ(run<float>(sumslab_float, FF{{3.5f}}, FM, SUM), V{4});
    EXPECT_EQ(run<float>(sumslab_float, FF{{3.5f}, {0}}, FM, SUM), V{3});
    FF tenths = {{0.9f}, {0.9f}, {0.9f}};
    // The running total is cut to an integer after each frame, so 0.9 never builds up. The average
    // keeps its fraction until the end: 0.9 rounds to 1 frame-major and truncates to 0
    // pixel-major.
    EXPECT_EQ(run<float>(sumslab_float, tenths, FM, SUM), V{0});
    EXPECT_EQ(run<float>(sumslab_float, tenths, FM, AVG), V{1});
    EXPECT_EQ(run<float>(sumslab_float, tenths, PM, AVG), V{0});
    // NaN turns the total into MIN32, and adding 10 is lost in single precision. The double case
    // below keeps its 7 and ends at MIN32+7.
    EXPECT_EQ(run<float>(sumslab_float, FF{{5}, {float(NaN)}, {10}}, FM, SUM), V{MIN32});

    using DD = std::vector<std::vector<double>>;
    EXPECT_EQ(run<double>(sumslab_double, DD{{2.7}}, FM, SUM), V{3});
    EXPECT_EQ(run<double>(sumslab_double, DD{{2.7}, {0.0}}, FM, SUM), V{2});
    EXPECT_EQ(run<double>(sumslab_double, DD{{1.5}, {1.5}}, PM, SUM), V{2});
    EXPECT_EQ(run<double>(sumslab_double, DD{{5.0}, {NaN}, {7.0}}, FM, SUM), V{-2147483641});
    EXPECT_EQ(run<double>(sumslab_double, DD{{2147483647.5}}, FM, SUM), V{MIN32});
    EXPECT_EQ(run<double>(sumslab_double, DD{{2147483647.5}, {0.0}}, FM, SUM), V{2147483647});
    // Averages do not pass through an integer between frames, so NaN lasts to the end and gives
    // MIN32.
    EXPECT_EQ(run<double>(sumslab_double, DD{{NaN, 1.0}, {1.0, 1.0}}, FM, AVG), (V{MIN32, 1}));
}

TEST(SumslabMembers, DectrisEightBit) {
    using U = std::vector<std::vector<uint8_t>>;
    auto k = sumslab_uchar_dectris_kludge2;
    // This member reads 255 as -1, before any scaling or summing; 254 stays an ordinary count.
    EXPECT_EQ(run<uint8_t>(k, U{{255, 254, 0, 10}}, FM, SUM), (V{-1, 254, 0, 10}));
    // Scaled single frames are truncated here, not rounded to even: 3*0.5 = 1.5 gives 1.
    EXPECT_EQ(run<uint8_t>(k, U{{1, 3, 255, 5, 253}}, FM, SUM, 0, 0.5), (V{0, 1, 0, 2, 126}));
    EXPECT_EQ(run<uint8_t>(k, U{{255, 254, 0, 10}}, FM, SUM, 5, 1.5), (V{3, 386, 5, 20}));
    EXPECT_EQ(run<uint8_t>(k, U{{255, 255, 255}, {1, 255, 254}}, FM, SUM), (V{0, -2, 253}));
    EXPECT_EQ(run<uint8_t>(k, U{{255}, {255}}, PM, SUM, 10, 2.0), V{16});
    // Each -0.5 is truncated to 0 as it is added; truncating only the final -1.5 would give -1.
    EXPECT_EQ(run<uint8_t>(k, U{{255}, {255}, {255}}, PM, SUM, 0, 0.5), V{0});
    U avg = {{255, 255, 7}, {4, 2, 255}};
    // The first pixel averages -1 and 4 to 1.5, which is 2 frame-major and 1 pixel-major.
    EXPECT_EQ(run<uint8_t>(k, avg, FM, AVG), (V{2, 0, 3}));
    EXPECT_EQ(run<uint8_t>(k, avg, PM, AVG), (V{1, 0, 3}));
    EXPECT_EQ(run<uint8_t>(sumslab_uchar, U{{255}}, FM, SUM), V{255});
}

} // namespace
