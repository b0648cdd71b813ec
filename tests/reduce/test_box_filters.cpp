// Box reduction filters: the rounded-mean rule with its gap and overload exceptions, edge
// handling by member, and the worked examples of reduced rows.
#include "reduce/reduce.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

namespace {

// One output pixel from a whole 3 x 3 box (s = 1/3), threshold 100.
int32_t reduce3x3(std::vector<int32_t> box, int imax = 1000, int shown = 1) {
    image_imax = imax;
    show_ovf = shown;
    int32_t out = -12345;
    fastloop_int3(box.data(), 3, 3, &out, 1, 1, 1.0 / 3, 100);
    show_ovf = 1;
    return out;
}

std::vector<int32_t> mix(std::initializer_list<std::pair<int, int32_t>> counts) {
    std::vector<int32_t> v;
    for (auto [n, value] : counts)
        v.insert(v.end(), n, value);
    return v;
}

TEST(BoxFilter, RoundedMeanWithGapAndOverloadRules) {
    struct {
        std::vector<int32_t> box;
        int32_t want;
    } cases[] = {
        {mix({{9, 10}}), 10},
        {mix({{3, 0}, {6, 9}}), 0},            // a row's worth of zeros: a gap
        {mix({{2, 0}, {7, 9}}), 7},            // (63 + 4) / 9
        {mix({{3, 150}, {6, 10}}), 100},       // mean 57, raised to the threshold
        {mix({{3, 1000}, {6, 10}}), 340},      // mean above the threshold stays
        {mix({{3, 0}, {3, 150}, {3, 10}}), 0}, // tie between zeros and overloads: gap
        {mix({{4, 0}, {3, 150}, {2, 10}}), 0},
        {mix({{3, 0}, {4, 150}, {2, 10}}), 100},
        {mix({{9, -1}}), -1},          // masked codes enter the mean as values
        {mix({{8, -4}, {1, -8}}), -4}, // sum -40
        {mix({{8, -4}, {1, -9}}), -5}, // sum -41: halves away from zero
        {mix({{8, 4}, {1, 8}}), 4},    // sum 40
        {mix({{8, 4}, {1, 9}}), 5},    // sum 41
    };
    for (auto &c : cases)
        EXPECT_EQ(reduce3x3(c.box), c.want);
}

TEST(BoxFilter, OverloadsCountOnlyWhenShownAndPresentInTheImage) {
    auto box = mix({{3, 150}, {6, 10}});
    EXPECT_EQ(reduce3x3(box, 1000, 0), 57);
    EXPECT_EQ(reduce3x3(box, 99, 1), 57);
}

TEST(BoxFilter, ClippedEdgeBoxesAndRowOfElevenColumns) {
    std::vector<int32_t> src;
    for (int y = 0; y < 4; y++)
        for (int x = 1; x <= 11; x++)
            src.push_back(x);
    image_imax = 11;
    std::vector<int32_t> out(6 * 2, -1);
    fastloop_int3(src.data(), 11, 4, out.data(), 6, 2, 0.5, 65000);
    for (int y = 0; y < 2; y++)
        EXPECT_EQ(std::vector<int32_t>(out.begin() + 6 * y, out.begin() + 6 * y + 6),
                  (std::vector<int32_t>{2, 3, 5, 7, 9, 11}));
}

// 12 x 12, value 100 * row + column + 1, N = 5 at s = 0.25: boxes of row 0 and column 0
// start outside the image, and each member writes its own rule there.
TEST(BoxFilter, MembersDifferOnlyWhereBoxesStartOutside) {
    std::vector<int32_t> src(144);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++)
            src[y * 12 + x] = 100 * y + x + 1;
    std::vector<int32_t> out(9);
    auto at = [&](int x, int y) { return out[y * 3 + x]; };
    show_ovf = 1;

    image_imax = 1212; // below the threshold: counting off
    fastloop_int5(src.data(), 12, 12, out.data(), 3, 3, 0.25, 65000);
    EXPECT_EQ(at(0, 0), 1);
    EXPECT_EQ(at(1, 0), 5);
    EXPECT_EQ(at(2, 0), 9);
    EXPECT_EQ(at(0, 1), 201);
    EXPECT_EQ(at(0, 2), 601);
    EXPECT_EQ(at(1, 1), 405);
    const int32_t unrolled_22 = at(2, 2);

    fastloop(src.data(), 12, 12, out.data(), 5, 3, 0.25, 3, 65000);
    EXPECT_EQ(at(1, 0), 5);
    EXPECT_EQ(at(0, 1), 201);
    EXPECT_EQ(at(0, 2), 0); // column 0 of a bottom row
    EXPECT_EQ(at(1, 1), 405);
    EXPECT_EQ(at(2, 2), unrolled_22);

    image_imax = 70000; // counting on
    fastloop(src.data(), 12, 12, out.data(), 5, 3, 0.25, 3, 65000);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(at(i, 0), 0);
        EXPECT_EQ(at(0, i), 0);
    }
    EXPECT_EQ(at(1, 1), 405);
    image_imax = 1212;
    fastloop_int(src.data(), 12, 12, out.data(), 5, 3, 0.25, 3, 65000);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(at(i, 0), 0);
        EXPECT_EQ(at(0, i), 0);
    }
}

TEST(BoxFilter, WidthOneSamplesTheNearestSourcePixel) {
    std::vector<int32_t> src(10 * 10);
    for (int i = 0; i < 100; i++)
        src[i] = i;
    image_imax = 99;
    std::vector<int32_t> out(4 * 4);
    fastloop_int(src.data(), 10, 10, out.data(), 1, 4, 0.4, 4, 65000);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(out[y * 4 + x], (int)(y / 0.4 + 0.5) * 10 + (int)(x / 0.4 + 0.5));
}

TEST(BoxFilter, LargeValuesNeverOverflowTheBoxSum) {
    std::vector<int32_t> src(9, 2000000000);
    image_imax = 2000000000;
    int32_t out = 0;
    fastloop_int3(src.data(), 3, 3, &out, 1, 1, 1.0 / 3, 2100000000);
    EXPECT_EQ(out, 2000000000);
    std::vector<int32_t> neg(9, -2000000000);
    fastloop_int3(neg.data(), 3, 3, &out, 1, 1, 1.0 / 3, 2100000000);
    EXPECT_EQ(out, -2000000000);
}

// Every box that starts inside the image against the rule worked out pixel by pixel: boxes
// clipped by the bottom edge to an even or odd number of rows and by the right edge to any
// width, with 32-bit column sums (small values) and 64-bit ones (values near the int32 limits).
TEST(BoxFilter, ClippedBoxesFollowTheRuleWithEitherSumWidth) {
    std::mt19937 rng(11);
    const int32_t thr = 900;
    for (int32_t big : {1000, 2000000000})
        for (int n : {3, 5, 7, 9})
            for (auto [w, h, scale] : {std::tuple{13, 21, 0.5}, std::tuple{17, 20, 0.5},
                                       std::tuple{30, 23, 0.3}, std::tuple{9, 9, 0.8}}) {
                std::vector<int32_t> src(size_t(w * h));
                for (auto &v : src) {
                    const unsigned r = rng() % 8;
                    v = r == 0 ? 0 : r == 1 ? big : int32_t(rng() % 1000) - (big > 1000 ? 500 : 0);
                }
                image_imin = big > 1000 ? -500 : 0;
                image_imax = big;
                show_ovf = 1;
                const int ow = (int)std::nearbyint(w * scale), oh = (int)std::nearbyint(h * scale);
                std::vector<int32_t> out(size_t(ow * oh), -7);
                fastloop_int(src.data(), w, h, out.data(), n, ow, scale, oh, thr);
                const int m = (n - 1) / 2;
                for (int y = 0; y < oh; y++)
                    for (int x = 0; x < ow; x++) {
                        const int by = (int)(y / scale - m + 0.5), bx = (int)(x / scale - m + 0.5);
                        if (by < 0 || bx < 0 || by >= h || bx >= w) continue;
                        int64_t sum = 0;
                        int count = 0, zeros = 0, over = 0;
                        for (int j = by; j < std::min(by + n, h); j++)
                            for (int i = bx; i < std::min(bx + n, w); i++) {
                                const int32_t v = src[size_t(j * w + i)];
                                sum += v;
                                count++;
                                zeros += v == 0;
                                over += v >= thr;
                            }
                        const int64_t half = count / 2;
                        const int32_t mean =
                            int32_t(sum >= 0 ? (sum + half) / count : (sum - half) / count);
                        int32_t want = 0;
                        if (zeros < n && over < n)
                            want = mean;
                        else if (zeros < over)
                            want = std::max(mean, thr);
                        EXPECT_EQ(out[size_t(y * ow + x)], want)
                            << "n " << n << " " << w << " x " << h << " at " << x << "," << y
                            << " big " << big;
                    }
            }
    image_imin = 0;
}

} // namespace
