// Image statistics, overload groups, I/sigma, centre of mass; the loader's value transforms.
#include "core/core.hpp"
#include "render/render.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Stats, IstatsfastWidensAndCounts) {
    std::vector<int32_t> buffer(3, 0x5A5A5A5A);
    const uint16_t in[3] = {0, 65535, 7};
    memcpy(buffer.data(), in, sizeof in);
    std::vector<int> hist(65537, 99);
    int lo, hi;
    double mean;
    istatsfast(buffer.data(), 3, &lo, &hi, &mean, hist.data());
    EXPECT_EQ(buffer, (std::vector<int32_t>{0, 65535, 7}));
    EXPECT_EQ(hist[0], 1);
    EXPECT_EQ(hist[7], 1);
    EXPECT_EQ(hist[65535], 1);
    EXPECT_EQ(hist[1], 0);
    EXPECT_EQ(hist[65536], -1);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 65535);
    EXPECT_FLOAT_EQ(static_cast<float>(mean), 65542.0f / 3);
}

TEST(Stats, IstatsCodesAndSigma) {
    padsmooth = 0;
    ryzo_zero = -1;
    const int32_t v[6] = {-2, -1, 0, 10, 20, 30};
    int lo, hi;
    double mean;
    float sigma = 1; // asked for
    istats(v, 6, &lo, &hi, &mean, &sigma);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 30);
    EXPECT_FLOAT_EQ(static_cast<float>(mean), 57.0f / 6);
    EXPECT_NEAR(sigma, 12.9099, 1e-4); // over 0, 10, 20, 30 only
    sigma = 0;                         // not asked for
    istats(v, 6, &lo, &hi, &mean, &sigma);
    EXPECT_EQ(sigma, 0);
    sigma = 1;
    istats(v + 3, 1, &lo, &hi, &mean, &sigma); // one pixel
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 10);
    EXPECT_EQ(sigma, 0);
    ryzo_zero = 0;
}

TEST(Stats, OverloadGroups) {
    int pixels, groups;
    const int32_t a[9] = {9, 0, 9, 0, 9, 0, 0, 0, 0}; // (1,1) touches both from below
    count_overloads(a, 3, 3, 9, &pixels, &groups);
    EXPECT_EQ(pixels, 3);
    EXPECT_EQ(groups, 2);
    const int32_t column[4] = {9, 9, 0, 9}; // one pixel wide
    count_overloads(column, 1, 4, 9, &pixels, &groups);
    EXPECT_EQ(pixels, 3);
    EXPECT_EQ(groups, 2);
}

TEST(Stats, IsigmaAndCentreOfMass) {
    std::vector<int32_t> img(40 * 40, -1);
    EXPECT_EQ(isigma3(img.data(), 40, 40, 20, 20, 1), 0); // all values <= 0
    EXPECT_EQ(isigma2(img.data(), 40, 40, 0, 0), 0);      // all-negative ring: no peak above it

    std::vector<int32_t> spot(40 * 40, 10);
    for (int j = 18; j <= 22; j++)
        for (int i = 18; i <= 22; i++)
            spot[j * 40 + i] = 200;
    EXPECT_GT(isigma2(spot.data(), 40, 40, 20, 20), 10);
    EXPECT_GT(isigma3(spot.data(), 40, 40, 20, 20, 0), 10);

    std::vector<int32_t> zeros(10 * 10, 0);
    double cx, cy;
    cmass(zeros.data(), 10, 10, 3, 4, &cx, &cy, 4, 4);
    EXPECT_EQ(cx, 3);
    EXPECT_EQ(cy, 4);
    // Box size 4 spans 5 x 5: a value two pixels right of the start point counts.
    zeros[4 * 10 + 5] = 100;
    cmass(zeros.data(), 10, 10, 3, 4, &cx, &cy, 4, 4);
    EXPECT_EQ(cx, 5);
    EXPECT_EQ(cy, 4);
}

TEST(Stats, CmassDefaultBoxIsTheMagnifyRegion) {
    // Values 100 at (5, 4) and 300 at (3, 6) around the start (3, 4). A 5 x 3 region reaches
    // the first only: (5, 4). A 1 x 5 region the second only: (3, 6). Both, 5 x 5: the
    // centroid (3.5, 5.5) rounds to (4, 6) (ties to even), and the box around (4, 6) holds
    // both again: (3.5, 5.5). A width given without a height takes the whole region.
    std::vector<int32_t> v(10 * 10, 0);
    v[4 * 10 + 5] = 100;
    v[6 * 10 + 3] = 300;
    const struct {
        int mw, mh, bw, bh;
        double cx, cy;
    } cases[] = {{5, 3, 0, 0, 5, 4}, {1, 5, 0, 0, 3, 6}, {5, 5, -1, -1, 3.5, 5.5},
                 {1, 5, 7, 0, 3, 6}, {0, 0, 0, 0, 3, 4}};
    for (const auto &c : cases) {
        magnification_width = c.mw;
        magnification_height = c.mh;
        double cx = 0, cy = 0;
        cmass(v.data(), 10, 10, 3, 4, &cx, &cy, c.bw, c.bh);
        EXPECT_DOUBLE_EQ(cx, c.cx) << c.mw << "x" << c.mh;
        EXPECT_DOUBLE_EQ(cy, c.cy) << c.mw << "x" << c.mh;
    }
    magnification_width = magnification_height = 0;
}

TEST(LoaderTransforms, LogAndMask) {
    int32_t v[5] = {-1, 0, 1, 1024, 1025};
    lin_to_log(v, 5);
    EXPECT_EQ(std::vector<int32_t>(v, v + 5), (std::vector<int32_t>{-3855, 0, 3855, 42405, 42410}));
    int32_t m[4] = {5, 6, 7, 8};
    const unsigned char mask[4] = {0, 1, 2, 255};
    apply_pixel_mask(m, mask, 4);
    EXPECT_EQ(std::vector<int32_t>(m, m + 4), (std::vector<int32_t>{5, -1, -2, -2}));
}
