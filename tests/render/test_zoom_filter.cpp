// Zoom-out filter choice: reduced sizes, box widths by scale, and the kernel chosen by the
// image maximum and the weak-data switch.
#include "reduce/reduce.hpp"
#include "render/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ZoomFilter, BoxWidthsByScale) {
    struct {
        float s;
        int z2, z3, z2_small, z3_small;
    } cases[] = {
        {1.0f, 3, 3, 3, 3},      {0.8f, 1, 3, 3, 3},     {0.6f, 3, 3, 3, 5},
        {0.5f, 3, 3, 3, 5},      {0.3f, 3, 5, 5, 7},     {0.25f, 5, 5, 7, 9},
        {0.2f, 5, 7, 9, 9},      {0.1f, 11, 11, 15, 17}, {0.05f, 21, 21, 25, 25},
        {0.04f, 25, 25, 25, 25}, {0.15f, 7, 9, 11, 13},
    };
    for (auto c : cases) {
        smooth_image = 50;
        EXPECT_EQ(zoom_box_width(c.s, 0), c.z2) << c.s;
        EXPECT_EQ(zoom_box_width(c.s, 1), c.z3) << c.s;
        smooth_image = 100;
        EXPECT_EQ(zoom_box_width(c.s, 0), c.z2_small) << c.s;
        EXPECT_EQ(zoom_box_width(c.s, 1), c.z3_small) << c.s;
    }
    smooth_image = 50;
}

TEST(ZoomFilter, ReducedSizeInSinglePrecisionTiesToEven) {
    EXPECT_EQ(reduced_size(1005, 0.1f), 100); // exactly 100.5 in single precision
    EXPECT_EQ(reduced_size(1001, 0.5f), 500);
    EXPECT_EQ(reduced_size(4000, 0.15f), 600);
    EXPECT_EQ(reduced_size(3000, 0.15f), 450);
    EXPECT_EQ(reduced_size(3, 0.1f), 1);
}

// z_filter2 writes exactly the picture its caller sized: 1005 columns at the display scale
// 0.1f (a float) give 100 pixels, as at a double scale of 0.1; at 0.15f, 151 (150.75).
TEST(ZoomFilter, Filter2WritesThePictureSizeItsCallerMade) {
    std::vector<int32_t> src(1005 * 2, 10);
    bytes_per_pixel = 1;
    ncolors = 64;
    for (int i = 0; i < 256; i++)
        pixels[i] = (unsigned long)i;
    hist_begin = 0;
    hist_end = 100;
    image_imax = 10;
    padsmooth = 0;
    const struct {
        double scale;
        int width;
    } cases[] = {{(double)0.1f, 100}, {0.1, 100}, {(double)0.15f, 151}};
    for (auto c : cases) {
        std::vector<unsigned char> out(400, 0xAB);
        z_filter2(src.data(), 1005, 2, out.data(), c.scale);
        // Two rows reduce to one (rint(0.2) and rint(0.3) both raised to 1).
        EXPECT_NE(out[(size_t)c.width - 1], 0xAB) << c.scale;
        EXPECT_EQ(out[(size_t)c.width], 0xAB) << c.scale;
    }
}

// Row 0 of a reduction at N = 9 starts above the image: the unrolled member copies row 0
// there, the 64-bit member (with overloads counted) writes 0. The image maximum picks.
TEST(ZoomFilter, ImageMaximumChoosesThe64BitKernel) {
    const int w = 200, h = 200;
    std::vector<int32_t> src((size_t)w * h, 50);
    std::vector<int32_t> out(30 * 30);
    padsmooth = 0;
    show_ovf = 1;
    ovf_value = 100;
    const int q = 2147483647 / 81;
    image_imax = q - 1;
    z_filter3(src.data(), w, h, out.data(), 0.15);
    EXPECT_EQ(out[0], 50);
    image_imax = q;
    z_filter3(src.data(), w, h, out.data(), 0.15);
    EXPECT_EQ(out[0], 0);
    // A negative maximum counts by its magnitude; overloads are then not counted, and the
    // 64-bit member shows itself by the 0 in column 0 of the bottom row.
    image_imax = -(q - 1);
    z_filter3(src.data(), w, h, out.data(), 0.15);
    EXPECT_EQ(out[29 * 30], 50);
    image_imax = -q;
    z_filter3(src.data(), w, h, out.data(), 0.15);
    EXPECT_EQ(out[29 * 30], 0);
    ovf_value = 65000;
}

TEST(ZoomFilter, WeakDataOnNarrowImagesUsesTheGlobalThreshold) {
    std::vector<int32_t> src((size_t)257 * 4096, 1);
    padsmooth = 1;
    image_imax = 1;
    image_iavg = 1;
    image_isigma = 0.5f;
    std::fill(std::begin(sigma2d), std::end(sigma2d), 0.0f);
    std::vector<int32_t> out((size_t)129 * 2048);
    z_filter3(src.data(), 256, 4096, out.data(), 0.5);
    EXPECT_EQ(sigma2d[LOCAL_STATS_STALE_TILE], 0.0f);
    EXPECT_EQ(out[1000], 32);
    z_filter3(src.data(), 257, 4096, out.data(), 0.5);
    EXPECT_NE(sigma2d[LOCAL_STATS_STALE_TILE], 0.0f);
    padsmooth = 0;
}

TEST(ZoomFilter, UnusableScalesAreRefused) {
    std::vector<int32_t> src(16, 1), out(16, -7);
    z_filter3(src.data(), 4, 4, out.data(), 0.0);
    z_filter3(src.data(), 4, 4, out.data(), -1.0);
    EXPECT_EQ(out[0], -7);
}

} // namespace
