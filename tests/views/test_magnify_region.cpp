// The Magnify region's arithmetic: cells and box, the enlargement, the Values cells' digits and
// the font over large pixels.
#include <gtest/gtest.h>

#include <numeric>

#include "views/views.hpp"

TEST(MagnifyRegion, CellsAndBox) {
    // 320 pixels at magnification 8: 40 cells, made odd.
    EXPECT_EQ(magnify_cells(320, 8), 41);
    EXPECT_EQ(magnify_cells(320, 1), 321);
    EXPECT_EQ(magnify_cells(321, 8), 41); // 40.1 cells round up to 41, already odd
    EXPECT_EQ(magnify_cells(320, 128), 3);
    const struct {
        double scale;
        int side;
    } boxes[] = {{1.0, 41}, {0.25, 10}, {0.1, 8}, {2.0, 82}, {0.2, 8}};
    for (const auto &b : boxes)
        EXPECT_EQ(magnify_box_side(41, b.scale), b.side) << b.scale;
    const magnify_region r = pixels_region(100, 200, 320, 320, 8);
    EXPECT_EQ(r.x, 80);
    EXPECT_EQ(r.y, 180);
    EXPECT_EQ(r.width, 41);
    // The centre pixel: halves to even, not the pixel under the point.
    EXPECT_EQ(magnify_centre(12.5, 0, 1.0), 12);
    EXPECT_EQ(magnify_centre(13.5, 0, 1.0), 14);
    EXPECT_EQ(magnify_centre(110.0, 10, 4.0), 25);
}

TEST(MagnifyRegion, EnlargementCentresTheMiddlePixel) {
    // 41 x 41 region of distinct values into a 320 x 320 window at magnification 8.
    const int n = 41, w = 320, m = 8;
    std::vector<uint32_t> region(n * n);
    std::iota(region.begin(), region.end(), 0u);
    std::vector<uint32_t> out(w * w);
    std::vector<int> table;
    mag_zoom(region.data(), n, n, out.data(), w, w, m, table);
    // Window column c shows region column (164 - 160 + c) / 8: the first block is cut to 4
    // pixels, the centre pixel 20 fills columns 156..163.
    const uint32_t centre = 20 * n + 20;
    for (int c = 150; c < 170; c++)
        EXPECT_EQ(out[160 * w + c] == centre, c >= 156 && c <= 163) << c;
    for (int r = 150; r < 170; r++)
        EXPECT_EQ(out[r * w + 160] == centre, r >= 156 && r <= 163) << r;
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[3], 0u);
    EXPECT_EQ(out[4], 1u);
    EXPECT_EQ(out[w * w - 1], static_cast<uint32_t>(n * n - 1));
    // Magnification 1: one to one.
    const int k = magnify_cells(5, 1);
    std::vector<uint8_t> small(k * k), shown(5 * 5);
    std::iota(small.begin(), small.end(), 0);
    mag_zoom(small.data(), k, k, shown.data(), 5, 5, 1, table);
    for (int r = 0; r < 5; r++)
        for (int c = 0; c < 5; c++)
            EXPECT_EQ(shown[r * 5 + c], small[r * k + c]);
}

TEST(MagnifyRegion, WideWindowsGrowTheColumnTable) {
    // Wider than any fixed table: 20000 columns at magnification 1.
    const int w = 20000, n = magnify_cells(w, 1);
    std::vector<uint16_t> region(n), out(w);
    std::iota(region.begin(), region.end(), 0);
    std::vector<int> table;
    mag_zoom(region.data(), n, 1, out.data(), w, 1, 1, table);
    EXPECT_GE(table.size(), static_cast<size_t>(w));
    EXPECT_EQ(out[w - 1], region[w - 1]);
}

namespace {

// A w x h image of value fill with some pixels set.
struct image {
    int w, h;
    std::vector<int32_t> v;
    image(int w_, int h_, int32_t fill) : w(w_), h(h_), v(w_ * h_, fill) {}
    void set(int x, int y, int32_t value) { v[y * w + x] = value; }
    int digits(int cx, int cy) const {
        // 320 x 320 window, font 6 pixels wide: provisional cells of 24 (13 x 13 area).
        return values_ndigits(v.data(), w, h, cx, cy, 320, 320, 6);
    }
};

} // namespace

TEST(MagnifyValues, DigitsFollowTheValuesShown) {
    image a(100, 100, 0);
    a.set(50, 50, 65535);
    EXPECT_EQ(a.digits(50, 50), 6); // five digits plus one
    image b(100, 100, 5);
    b.set(50, 50, -1);
    EXPECT_EQ(b.digits(50, 50), 3); // the minus sign counts
    // One digit everywhere in the provisional area: cells of 2, whose larger area (26 x 26)
    // reaches a 10 at 12 columns right of the centre: 3.
    image c(100, 100, 7);
    EXPECT_EQ(c.digits(50, 50), 2);
    c.set(62, 50, 10);
    EXPECT_EQ(c.digits(50, 50), 3);
    // That area's 26 columns and rows run from 13 before the centre to 12 after it.
    const int edges[][3] = {{36, 50, 2}, {37, 50, 3}, {63, 50, 2}, {50, 36, 2},
                            {50, 37, 3}, {50, 62, 3}, {50, 63, 2}};
    for (const auto &e : edges) {
        image d(100, 100, 7);
        d.set(e[0], e[1], 10);
        EXPECT_EQ(d.digits(50, 50), e[2]) << e[0] << "," << e[1];
    }
    // An area wholly outside the image: 11 (the starting extremes' lengths plus one).
    EXPECT_EQ(a.digits(-500, -500), 11);
}

TEST(MagnifyValues, AreaStopsAtTheRightEdge) {
    // Centred on the last column of a 30-wide image: the columns past the edge are not the
    // next row's first pixels. The 100000 at (0, 5) lies outside both areas around (29, 4)
    // (13 and then 26 columns, from x = 16 on), so it must not count.
    image a(30, 10, 7);
    a.set(0, 5, 100000);
    EXPECT_EQ(a.digits(29, 4), 2);
    // On the last row, nothing past the image is read (the sanitizer build sees that).
    image b(30, 10, 7);
    EXPECT_EQ(b.digits(29, 9), 2);
}

TEST(MagnifyValues, GridLayout) {
    // Cells of 6 characters of 6 pixels in 320 x 320: 8 x 8 cells of 36 pixels.
    const values_grid g = values_layout(320, 320, 6, 6, 10);
    EXPECT_EQ(g.cell, 36);
    EXPECT_EQ(g.columns, 8);
    EXPECT_EQ(g.rows, 8);
    EXPECT_EQ(g.offset_x, (320 - 6 - 288) / 2);
    EXPECT_EQ(g.offset_y, (10 + 320 + 36 - 288) / 2 - 1);
}

TEST(MagnifyValues, FontOverLargePixels) {
    const int widths[4] = {5, 6, 9, 11}; // very small, small, medium, large
    const struct {
        int m, length, font;
    } cases[] = {
        {32, 1, 1},   // at 32 never medium or large
        {32, 5, 1},   // 5 x 6 + 1 = 31 < 32
        {32, 6, 0},   // 37 does not fit: very small
        {64, 5, 3},   // 56 < 64: large
        {64, 6, 2},   // 67 too wide for large, 55 fits medium
        {128, 11, 3}, // 122 < 128
        {128, 12, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(values_font_choice(c.m, c.length, widths), c.font) << c.m << " " << c.length;
}
