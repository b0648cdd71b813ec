// Coordinate frames and resolution: the worked conversions, every origin and fast-scan
// direction round-tripping, and the d-spacing of flat, swung and curved detectors.
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sets the geometry each test needs and puts the defaults back afterwards.
struct Coords : testing::Test {
    void SetUp() override {
        image_width = 100;
        image_height = 50;
        pixelsize = 0.1;
        scan_origin_px = 1;
        scan_origin_mm = 3;
        fast_scan_px = fast_scan_mm = 1;
        distance = 100;
        wavelength = 1;
        twotheta = 0;
        twotheta_vertical = 0;
        rotation_angle = flip_axis = pilatus12m = 0;
        beam_x_pixels = beam_y_pixels = 0;
    }
    void TearDown() override {
        SetUp();
        image_width = image_height = 0;
        pixelsize = distance = wavelength = 0;
    }
};

} // namespace

TEST_F(Coords, WorkedConversions) {
    double a = -1, b = -1;
    ryzo_to_mm(&a, &b, 0, 0);
    EXPECT_DOUBLE_EQ(a, 0.05);
    EXPECT_DOUBLE_EQ(b, 4.95);
    mm_to_ryzo(&a, &b, 0.05, 4.95);
    EXPECT_NEAR(a, 0, 1e-12);
    EXPECT_NEAR(b, 0, 1e-12);

    scan_origin_px = 4;
    fast_scan_px = 0;
    ryzo_to_px(&a, &b, 10, 20);
    EXPECT_EQ(a, 29);
    EXPECT_EQ(b, 89);
    px_to_ryzo(&a, &b, 29, 89);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);

    pixelsize = 0; // mm: every pixel at 0 mm; back: divided by 0.1
    ryzo_to_mm(&a, &b, 30, 7);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    mm_to_ryzo(&a, &b, 1.05, 4.95);
    EXPECT_NEAR(a, 10, 1e-9);
    EXPECT_NEAR(b, 0, 1e-9);

    // A bad origin code or a null output stores nothing.
    scan_origin_px = scan_origin_mm = 5;
    a = b = 123;
    ryzo_to_px(&a, &b, 1, 2);
    px_to_ryzo(&a, &b, 1, 2);
    ryzo_to_mm(&a, &b, 1, 2);
    mm_to_ryzo(&a, &b, 1, 2);
    scan_origin_px = 1;
    ryzo_to_px(nullptr, &b, 1, 2);
    EXPECT_EQ(a, 123);
    EXPECT_EQ(b, 123);

    EXPECT_DOUBLE_EQ(degtorad(180), 3.141592653589793);
    EXPECT_DOUBLE_EQ(my_hypot(3, 4), 5);
}

TEST_F(Coords, EveryConventionRoundTrips) {
    for (int origin = 1; origin <= 4; ++origin)
        for (int fast = 0; fast <= 1; ++fast) {
            scan_origin_px = scan_origin_mm = origin;
            fast_scan_px = fast_scan_mm = fast;
            for (double x : {0.0, 12.25, 99.0})
                for (double y : {0.0, 3.5, 49.0}) {
                    double u, v, bx, by;
                    ryzo_to_px(&u, &v, x, y);
                    px_to_ryzo(&bx, &by, u, v);
                    EXPECT_EQ(bx, x);
                    EXPECT_EQ(by, y);
                    ryzo_to_mm(&u, &v, x, y);
                    mm_to_ryzo(&bx, &by, u, v);
                    EXPECT_NEAR(bx, x, 1e-9) << origin << fast;
                    EXPECT_NEAR(by, y, 1e-9) << origin << fast;
                }
        }
    // Upper right, horizontal: the mirror acts on x only.
    scan_origin_mm = 2;
    fast_scan_mm = 1;
    double a, b;
    ryzo_to_mm(&a, &b, 0, 0);
    EXPECT_DOUBLE_EQ(a, 9.95);
    EXPECT_DOUBLE_EQ(b, 0.05);
}

TEST_F(Coords, Resolution) {
    const double d45 = 1.3065629648763766;
    EXPECT_NEAR(xy_to_resolution(1000, 0), d45, 1e-12);
    EXPECT_NEAR(xy_to_resolution(0, 1000), d45, 1e-12);
    EXPECT_EQ(xy_to_resolution(0, 0), 9999);

    twotheta = 45; // horizontal swing: the offset (-1000, 0) lies on the direct beam's normal
    EXPECT_NEAR(xy_to_resolution(-1000, 0), d45, 1e-12);
    EXPECT_NEAR(xy_to_resolution(0, -1000), 1 / (2 * std::sin(std::acos(std::sqrt(2.0 / 3)) / 2)),
                1e-12);
    twotheta_vertical = 1; // the same swing along y
    EXPECT_NEAR(xy_to_resolution(0, -1000), d45, 1e-12);

    // Orientation: a quarter turn maps the swing axis; flip bits negate v (1) and u (2).
    twotheta_vertical = 0;
    rotation_angle = 90; // (u, v) = (-dy, dx)
    EXPECT_NEAR(xy_to_resolution(0, 1000), d45, 1e-12);
    rotation_angle = 0;
    flip_axis = 2;
    EXPECT_NEAR(xy_to_resolution(1000, 0), d45, 1e-12);

    // Curved detector: more than half an image left of it is out of range.
    flip_axis = 0;
    twotheta = 0;
    pilatus12m = 1;
    beam_x_pixels = 50;
    EXPECT_EQ(xy_to_resolution(-101, 0), 0);
    EXPECT_GT(xy_to_resolution(-100, 0), 0);
    beam_x_pixels = 0;
    // Curved: across the curve (u) the angle is atan(u / D); along it (v) it is v / D.
    EXPECT_NEAR(xy_to_resolution(100, 0), 1 / (2 * std::sin(std::atan(0.1) / 2)), 1e-9);
    image_height = 1000;
    EXPECT_NEAR(xy_to_resolution(0, 500), 1 / (2 * std::sin(0.25)), 1e-9);

    image_width = 100;
    image_height = 50;
    EXPECT_EQ(point_inside_detector2(-50, -25), 1);
    EXPECT_EQ(point_inside_detector2(-51, 0), 0);
    EXPECT_EQ(point_inside_detector2(149, 74), 1);
    EXPECT_EQ(point_inside_detector2(150, 0), 0);
}

// Image window: at scale 0.5 with the picture starting at x 10, window x 30 lies over image
// column 40 (39.5 rounds to the even 40) and column 40 is drawn at window x 30.
TEST_F(Coords, ImageWindowPositions) {
    scale_factor = 0.5;
    image_xpos = 10;
    image_ypos = 4;
    int x = 0, y = 0;
    xy_to_xy(30, 4, &x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 0); // (4 - 4.25) / 0.5 = -0.5 rounds to the even 0
    xy_to_xy(31, 6, &x, &y);
    EXPECT_EQ(x, 42); // 41.5 -> 42
    EXPECT_EQ(y, 4);  // 3.5 -> 4
    double xd = 0, yd = 0;
    xy_to_xy_d(30, 5, &xd, &yd);
    EXPECT_DOUBLE_EQ(xd, 39.5);
    EXPECT_DOUBLE_EQ(yd, 1.5);
    int wx = 0, wy = 0;
    i_xy_to_xy(40, 3, &wx, &wy);
    EXPECT_EQ(wx, 30);
    EXPECT_EQ(wy, 6); // 1.5 -> 2, plus 4
    scale_factor = 6;
    image_xpos = image_ypos = 0;
    xy_to_xy(8, 14, &x, &y); // (8 - 3) / 6 and (14 - 3) / 6
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    scale_factor = 1;
}

// Magnify window, Pixels mode: magnification 8 in a 100-pixel window has 13 cells and
// offset 2; centred on column 500 the first column shown is 494, its cell at window x -2.
TEST_F(Coords, MagnifyPositions) {
    magnification = 8;
    magnifyWindow_width = 100;
    magnifyWindow_height = 60; // 8 cells -> 9, offset 36 - 30 = 6
    mag_xpos = 500;
    mag_ypos = 200;
    double wx = 0, wy = 0;
    mm_xy_to_xy(&wx, &wy, 494, 196);
    EXPECT_DOUBLE_EQ(wx, -2);
    EXPECT_DOUBLE_EQ(wy, -6);
    mm_xy_to_xy(&wx, &wy, 500, 200);
    EXPECT_DOUBLE_EQ(wx, 46);
    EXPECT_DOUBLE_EQ(wy, 26);
    double x = 0, y = 0;
    m_xy_to_xy(&x, &y, 46, 26); // a cell's corner maps to n - 0.5, its centre to n
    EXPECT_DOUBLE_EQ(x, 499.5);
    EXPECT_DOUBLE_EQ(y, 199.5);
    m_xy_to_xy(&x, &y, 50, 30);
    EXPECT_DOUBLE_EQ(x, 500);
    EXPECT_DOUBLE_EQ(y, 200);
    // Values mode: 6-character cells of an 8 x 13 font, 11 x 7 values, offsets 3 and 5.
    v_mag_width = 11;
    v_mag_height = 7;
    offset_x = 3;
    offset_y = 5;
    magnify_font_width = 8;
    magnify_font_height = 13;
    ndigits = 6;
    mmv_xy_to_xy(&wx, &wy, 501, 199);
    EXPECT_DOUBLE_EQ(wx, 3.5 * 8 + 6 * 48 + 3);   // column 5 + 1
    EXPECT_DOUBLE_EQ(wy, 2 * 48 - 6.5 + 5);       // row 3 - 1
    magnification = 8;
    magnifyWindow_width = magnifyWindow_height = 0;
}
