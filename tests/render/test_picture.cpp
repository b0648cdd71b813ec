// Picture composition without X: the fitted scale, subsamplers, the zoom-in column map and
// which road compose_picture takes by scale, smoothing and visual.
#include "render/render.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace {

TEST(Picture, FittedScaleAndPictureSize) {
    imageWindow_width = imageWindow_height = 600;
    EXPECT_FLOAT_EQ(fitted_scale(100, 100), 6.0f);
    EXPECT_FLOAT_EQ(fitted_scale(4000, 3000), 0.15f); // the width ratio
    EXPECT_EQ(picture_side(4000, 0.15f), 600);
    EXPECT_EQ(picture_side(3000, 0.15f), 450);
    EXPECT_FLOAT_EQ(fitted_scale(100000, 100000), 0.01f);
    EXPECT_EQ(picture_side(100000, 0.01f), 1000);
    imageWindow_height = 500;
    EXPECT_FLOAT_EQ(fitted_scale(100, 100), 5.0f);
    imageWindow_height = 600;
    EXPECT_EQ(picture_side(1001, 0.5f), 500); // 500.5 to the even 500
    EXPECT_EQ(picture_side(1, 0.01f), 1);
}

TEST(Picture, SubsamplersPickEverySecondPixelAndRefuse) {
    // 6 x 4 image, value = 10 * row + column; scale 0.5 picks rows and columns 0, 2, 4.
    std::vector<unsigned char> src(24);
    for (int i = 0; i < 24; i++)
        src[i] = (unsigned char)(10 * (i / 6) + i % 6);
    std::vector<unsigned char> dst(6, 0xee);
    ASSERT_EQ(czoom(src.data(), 6, 4, dst.data(), 0.5), 0);
    EXPECT_EQ(dst, (std::vector<unsigned char>{0, 2, 4, 20, 22, 24}));
    std::vector<int32_t> isrc(36);
    std::iota(isrc.begin(), isrc.end(), 0);
    std::vector<int32_t> idst(4, -7);
    // 6 x 6 at scale 1/3: columns floor(0 + 0.5), floor(3 + 0.5): 0 and 3; rows 0 and 3.
    ASSERT_EQ(izoomjunk(isrc.data(), 6, 6, idst.data(), 1.0 / 3), 0);
    EXPECT_EQ(idst, (std::vector<int32_t>{0, 3, 18, 21}));
    std::vector<int32_t> keep = idst;
    EXPECT_EQ(izoomjunk(isrc.data(), 6, 4, idst.data(), 1.5), -1);
    EXPECT_EQ(izoomjunk(isrc.data(), 6, 4, idst.data(), 0), -1);
    std::vector<int32_t> wide(40000);
    EXPECT_EQ(izoomjunk(wide.data(), 40000, 1, idst.data(), 0.5), -1); // 20000 > 16384
    EXPECT_EQ(idst, keep);
}

TEST(Picture, ZoomInRepeatsPixels) {
    // 2 x 2 image at scale 2.5: picture 5 x 5 (rint(5)); column map floor(x / 2.5).
    for (int bpp : {1, 2, 4}) {
        bytes_per_pixel = bpp;
        std::vector<unsigned char> src(4 * bpp, 0), dst(25 * bpp, 0xee);
        for (int i = 0; i < 4; i++)
            src[i * bpp] = (unsigned char)(i + 1);
        ASSERT_EQ(zoom_in(src.data(), 2, 2, dst.data(), 5, 5, 2.5f), 1);
        const int expect[5] = {1, 1, 1, 2, 2}; // floor(x / 2.5)
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 5; x++)
                EXPECT_EQ(dst[(y * 5 + x) * bpp], expect[x] + (y >= 3 ? 2 : 0)) << bpp;
    }
    bytes_per_pixel = 1;
}

struct ComposeRoad : testing::Test {
    void SetUp() override {
        bytes_per_pixel = 1;
        readonly_visual = 0;
        padsmooth = 0;
        ncolors = 64;
        for (int i = 0; i < 64; i++)
            colors[i].pixel = (unsigned long)i;
        image_width = 8;
        image_height = 8;
        mar.total_pixels_x = mar.total_pixels_y = 8;
        mar.idata.resize(64);
        for (int i = 0; i < 64; i++)
            mar.idata[i] = i % 2 == 0 && i / 8 % 2 == 0 ? 50 : 10; // 50 where a half picks
        image_imin = 10;
        image_imax = 63;
        hist_begin = 0;
        hist_end = 63;
        release_display_buffers();
        mar.cdata.assign(81, 0);
        mar.idata_reduced.resize(81);
        data_to_pixel_magnify(mar.idata.data(), mar.cdata.data(), 8, 8, 0, 63, pixels, 64);
    }
    void TearDown() override {
        smooth_image = 50;
        image_width = image_height = 0;
        scale_factor = 1.0;
        release_display_buffers(); // sized by hand above, unknown to alloc_cdata
    }
    const unsigned char *at(float s) {
        new_width = picture_side(8, s);
        new_height = picture_side(8, s);
        scale_factor = s;
        return compose_picture(mar.cdata.data(), 8, 8, s);
    }
};

TEST_F(ComposeRoad, FullSizeUsesTheDisplayPixels) {
    smooth_image = 50;
    EXPECT_EQ(at(1.0f), mar.cdata.data());
    smooth_image = 0;
    EXPECT_EQ(at(1.0f), mar.cdata.data());
    smooth_image = 100; // Small Spots: the box filter runs at full size too
    const unsigned char *p = at(1.0f);
    EXPECT_EQ(p, mar.cdata_scaled.data());
    EXPECT_GT(p[9], 10); // pixel (1, 1) is 10; its box holds four 50s
    EXPECT_LT(p[9], 50);
}

TEST_F(ComposeRoad, HalfSizeFiltersOrSubsamplesBySmoothing) {
    smooth_image = 0; // picks pixels (0, 0), (2, 0), ...: all 50
    const unsigned char *p = at(0.5f);
    EXPECT_EQ(p, mar.cdata_scaled.data());
    EXPECT_EQ(std::accumulate(p, p + 16, 0), 16 * 50);
    smooth_image = 25; // not due at 0.5: subsampled as well
    p = at(0.5f);
    EXPECT_EQ(std::accumulate(p, p + 16, 0), 16 * 50);
    smooth_image = 50; // due: box means mix in the 10s
    p = at(0.5f);
    EXPECT_LT(std::accumulate(p, p + 16, 0), 16 * 50);
}

TEST_F(ComposeRoad, ReadOnlyVisualMapsTheReducedValues) {
    readonly_visual = 1;
    smooth_image = 0;
    autoscale = 0;
    scale_factor = 0.5;
    scale_image_truecolor(); // izoomjunk into idata_reduced
    EXPECT_EQ(mar.idata_reduced[0], 50);
    const unsigned char *p = at(0.5f);
    EXPECT_EQ(std::accumulate(p, p + 16, 0), 16 * 50);
    mar.idata_reduced[5] = 63; // compose maps whatever the reduction holds
    p = at(0.5f);
    EXPECT_EQ(p[5], 63);
    autoscale = 1;
}

} // namespace
