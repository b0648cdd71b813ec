// Display buffers: odd-rounded sizes, growth only, and the scaled buffer's size factor.
#include "render/render.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DisplayBuffers, SizesGrowOnlyAndFollowTheScale) {
    release_display_buffers(); // from no buffers, as the first image finds them
    bytes_per_pixel = 1;
    image_width = image_height = 1;
    scale_factor = 1.0;
    ASSERT_EQ(alloc_cdata(1, 1, 0), 1);
    EXPECT_GE(mar.cdata.size(), 9u); // 3 x 3
    EXPECT_GE(mar.idata_reduced.size(), 9u);

    image_width = image_height = 2048;
    scale_factor = 0.5; // F = 0.6
    ASSERT_EQ(alloc_cdata(2048, 2048, 0), 1);
    EXPECT_EQ(mar.idata_reduced.size(), 2049u * 2049u);
    EXPECT_EQ(mar.cdata_scaled.size(), 1511424u); // floor(4198401 x 0.36)
    scale_factor = 1.0;                           // F = 1.1: a larger scaled buffer
    ASSERT_EQ(alloc_cdata(2048, 2048, 0), 1);
    EXPECT_EQ(mar.cdata_scaled.size(), (size_t)(4198401 * 1.1 * 1.1));

    image_width = image_height = 100; // a smaller image keeps the buffers
    ASSERT_EQ(alloc_cdata(100, 100, 0), 1);
    EXPECT_EQ(mar.idata_reduced.size(), 2049u * 2049u);
    image_width = image_height = 0;
    EXPECT_EQ(alloc_cdata(0, 0, 0), 1); // nothing to do
    release_display_buffers();
}

} // namespace
