// Byte order and orientation: the swaps on buffers with a ragged tail, and the turns and
// mirrors on the worked images, square (in place) and non-square (through a copy).
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using bytes = std::vector<unsigned char>;

// Loads at an odd offset, with the top bit set so that a sign or a lost shift would show.
TEST(ByteOrder, Loads) {
    // The 0xEE bytes on both sides are guards: a load that began one byte early or ran past the
    // eighth byte would show one in its result.
    const unsigned char b[10] = {0xEE, 0x81, 0x02, 0x03, 0x84, 0x05, 0x06, 0x07, 0xF8, 0xEE};
    const unsigned char *p = b + 1;
    EXPECT_EQ(load_le16(p), 0x0281u);
    EXPECT_EQ(load_le32(p), 0x84030281u);
    EXPECT_EQ(load_le64(p), 0xF807060584030281ull);
    EXPECT_EQ(load_be32(p), 0x81020384u);
    EXPECT_EQ(load_be64(p), 0x81020384050607F8ull);
    // load_i32 and load_f32 read in the host's own order, so the expected value comes from memcpy
    // and not from a literal.
    int32_t native;
    memcpy(&native, p, 4);
    EXPECT_EQ(load_i32(p), native);
    const float f = -2.5f;
    unsigned char fb[5] = {0};
    memcpy(fb + 1, &f, 4);
    EXPECT_EQ(load_f32(fb + 1), -2.5f);
}

TEST(ByteOrder, Swaps) {
    // Pairs are exchanged; the fifth byte has no partner and must stay.
    bytes b = {1, 2, 3, 4, 5};
    swapbytes(b.data(), b.size());
    EXPECT_EQ(b, (bytes{2, 1, 4, 3, 5}));
    b = {1, 2, 3, 4, 5, 6};
    // Each whole group of four is reversed, and the incomplete group 5, 6 is left alone.
    swabw(b.data(), b.size());
    EXPECT_EQ(b, (bytes{4, 3, 2, 1, 5, 6}));
    b = {1, 2, 3, 4, 5, 6, 7};
    swapwords(b.data(), b.size());
    EXPECT_EQ(b, (bytes{3, 4, 1, 2, 5, 6, 7}));
    b = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The two 4-byte halves of each eight bytes change places, so the last four bytes stay
    // although they form a whole 32-bit word.
    swapdwords(b.data(), b.size());
    EXPECT_EQ(b, (bytes{5, 6, 7, 8, 1, 2, 3, 4, 9, 10, 11, 12}));
    // A buffer shorter than one group must come back untouched.
    b = {1};
    swapbytes(b.data(), 1);
    swabw(b.data(), 1);
    swapdwords(b.data(), 1);
    EXPECT_EQ(b, bytes{1});
    // The bits of each byte are mirrored: 0xB4 is 10110100 and becomes 00101101, which is 0x2D.
    b = {0x01, 0xB4, 0xFF, 0x00};
    swapbits(b.data(), b.size());
    EXPECT_EQ(b, (bytes{0x80, 0x2D, 0xFF, 0x00}));

    // Building both words from bytes keeps the test independent of the host's byte order. swaw
    // returns the swapped word and also stores it in place, so both are checked.
    const unsigned char in[4] = {1, 2, 3, 4}, out[4] = {3, 4, 1, 2};
    uint32_t w, want;
    memcpy(&w, in, 4);
    memcpy(&want, out, 4);
    EXPECT_EQ(swaw(&w), want);
    EXPECT_EQ(memcmp(&w, out, 4), 0);
}

TEST(ByteOrder, TurnsOfTwoByThree) {
    // Rows 0 1 / 2 3 / 4 5 (W 2, H 3).
    struct turn_case {
        int angle;
        std::vector<int32_t> out;
    };
    // The turned image is 3 wide and 2 high. For -90 its first row 1 3 5 is the right column read
    // downwards; for 90 it is the left column read upwards, 4 2 0. Angle 0 gives the half turn as
    // well, so a caller that wants no turn must not call rotate4.
    const turn_case cases[] = {{-90, {1, 3, 5, 0, 2, 4}},
                               {90, {4, 2, 0, 5, 3, 1}},
                               {180, {5, 4, 3, 2, 1, 0}},
                               {0, {5, 4, 3, 2, 1, 0}}};
    for (const turn_case &c : cases) {
        std::vector<int32_t> v = {0, 1, 2, 3, 4, 5};
        rotate4(v.data(), 2, 3, c.angle);
        EXPECT_EQ(v, c.out) << c.angle;
    }
    std::vector<int16_t> s = {0, 1, 2, 3, 4, 5};
    rotate2(s.data(), 2, 3, -90);
    EXPECT_EQ(s, (std::vector<int16_t>{1, 3, 5, 0, 2, 4}));
    s = {0, 1, 2, 3, 4, 5};
    rotate2(s.data(), 2, 3, 180); // rotate2: anything but -90 is the other quarter turn
    EXPECT_EQ(s, (std::vector<int16_t>{4, 2, 0, 5, 3, 1}));
}

TEST(ByteOrder, SquareTurnsInPlaceAgreeWithMapping) {
    for (int n : {1, 2, 3, 4, 5, 8}) {
        std::vector<int32_t> src(size_t(n) * n);
        std::iota(src.begin(), src.end(), 0);
        for (int angle : {-90, 90, 180}) {
            std::vector<int32_t> v = src;
            rotate4(v.data(), n, n, angle);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    // (sx, sy) is the source pixel that lands on (x, y). With n = 3 and angle 90,
                    // (0, 0) takes column 0 of row 2, the bottom left value 6.
                    int sx = angle == -90 ? n - 1 - y : angle == 90 ? y : n - 1 - x;
                    int sy = angle == -90 ? x : angle == 90 ? n - 1 - x : n - 1 - y;
                    ASSERT_EQ(v[size_t(y) * n + x], src[size_t(sy) * n + sx])
                        << n << " " << angle << " " << x << "," << y;
                }
        }
    }
    std::vector<int32_t> c = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    rotate4(c.data(), 3, 3, 90);
    EXPECT_EQ(c[4], 4); // the centre stays
}

TEST(ByteOrder, Flip) {
    std::vector<int32_t> row = {1, 2, 3};
    flip(row.data(), 3, 1, 2);
    EXPECT_EQ(row, (std::vector<int32_t>{3, 2, 1}));
    flip(row.data(), 3, 1, 1);
    EXPECT_EQ(row, (std::vector<int32_t>{3, 2, 1}));
    std::vector<int32_t> v = {0, 1, 2, 3, 4, 5}; // 2 x 3
    // v is not reset between the two calls: mirroring the rows and then the columns adds up to the
    // half turn, 5 down to 0.
    flip(v.data(), 2, 3, 1);
    EXPECT_EQ(v, (std::vector<int32_t>{4, 5, 2, 3, 0, 1}));
    flip(v.data(), 2, 3, 2);
    EXPECT_EQ(v, (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
}
