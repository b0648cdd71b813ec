// Rectangle cuts: corners outside the image on every side, all four element types.
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <cstdint>

TEST(RectCut, FillsOutsideTheImage) {
    const std::vector<int32_t> img = {1, 2, 3, 4}; // 2 x 2
    struct cut_case {
        int cw, ch, x0, y0;
        std::vector<int32_t> out;
    };
    const cut_case cases[] = {
        {3, 3, -1, -1, {0, 0, 0, 0, 1, 2, 0, 3, 4}},
        {2, 2, 0, 0, {1, 2, 3, 4}},  // the whole image: a plain copy
        {2, 2, 5, -7, {0, 0, 0, 0}}, // wholly outside
        {4, 1, -1, 1, {0, 3, 4, 0}}, // wider than the image on both sides
        {1, 3, 1, -1, {0, 2, 4}},
        {2, 1, 1, 1, {4, 0}},
        {2, 2, INT32_MIN, INT32_MAX, {0, 0, 0, 0}}, // far corners do not overflow
    };
    for (const cut_case &c : cases) {
        std::vector<int32_t> dst(c.out.size(), 99);
        icut(img.data(), 2, 2, dst.data(), c.cw, c.ch, c.x0, c.y0);
        EXPECT_EQ(dst, c.out) << c.x0 << "," << c.y0;
        std::vector<int32_t> filled(c.out.size(), 99), want = c.out;
        intcut(img.data(), 2, 2, filled.data(), c.cw, c.ch, c.x0, c.y0, -5);
        for (size_t k = 0; k < want.size(); ++k)
            if (c.out[k] == 0) want[k] = -5;
        EXPECT_EQ(filled, want) << c.x0 << "," << c.y0;
    }
    std::vector<int32_t> untouched(4, 99);
    icut(img.data(), 2, 2, untouched.data(), 0, 2, 0, 0);
    icut(img.data(), 2, 2, untouched.data(), 2, 0, 0, 0);
    EXPECT_EQ(untouched, std::vector<int32_t>(4, 99));
}

TEST(RectCut, DisplayPixels) {
    const std::vector<unsigned char> c = {1, 2, 3, 4};
    std::vector<unsigned char> cd(4);
    ccut(c.data(), 2, 2, cd.data(), 2, 2, 1, 0, 0x1FF); // fill: the low byte
    EXPECT_EQ(cd, (std::vector<unsigned char>{2, 0xFF, 4, 0xFF}));
    const std::vector<uint16_t> s = {1, 2, 3, 4};
    std::vector<uint16_t> sd(4);
    scut(s.data(), 2, 2, sd.data(), 2, 2, 0, 1, 0x12345); // fill: the low 16 bits
    EXPECT_EQ(sd, (std::vector<uint16_t>{3, 4, 0x2345, 0x2345}));
}
