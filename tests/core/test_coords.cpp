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
