// Ring geometry and the read-out texts without a display: flat radii and resolutions, the
// ellipse of a tilted detector against independent ray searches, arcs of an ellipse leaving the
// picture, colinear points, and the read-out lines and their changed characters.
#include "features/features.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// lambda 1 A, 100 mm, 0.1 mm pixels, beam at (500, 500) of a 1000 x 1000 image, flat.
void flat_geometry() {
    wavelength = 1;
    distance = 100;
    pixelsize = 0.1;
    twotheta = 0;
    twotheta_vertical = 1;
    pilatus12m = 0;
    rotation_angle = 0;
    flip_axis = 0;
    beam_x_pixels = beam_y_pixels = 500;
    image_width = image_height = 1000;
    scale_factor = 1;
    image_xpos = image_ypos = 0;
    scan_origin_px = 1;
    fast_scan_px = 1;
}

// Radii worked out by hand: 1000 px x tan(2 asin(1 / 2d)).
TEST(rings, flat_radius_and_resolution) {
    flat_geometry();
    const struct {
        double d, r;
    } table[] = {{3.0, 348.0047}, {2.5, 425.9982}, {2.0, 553.2833}, {1.5, 808.1220}};
    for (const auto &c : table) {
        EXPECT_NEAR(radius_from_resolution(c.d), c.r, 1e-3) << c.d;
        EXPECT_NEAR(resolution_from_radius(c.r), c.d, 1e-6) << c.d;
    }
    EXPECT_EQ(radius_from_resolution(0.4), 1e10); // beyond 90 degrees
    EXPECT_EQ(radius_from_resolution(0.3), 1e10); // no angle at all
    EXPECT_EQ(resolution_from_radius(0), 0);
    distance = 0;
    EXPECT_EQ(resolution_from_radius(10), 0);
}

TEST(rings, label_formats) {
    flat_geometry();
    nrshells = 2;
    res_shells[0] = 12;
    EXPECT_STREQ(ring_label_format_first(), "%5.2f^A");
    res_shells[0] = 3;
    EXPECT_STREQ(ring_label_format_first(), "%4.2f^A");
    EXPECT_STREQ(ring_label_format_radius(10), "%5.2f^A"); // 10 px: about 50 A
    EXPECT_STREQ(ring_label_format_radius(400), "%4.2f^A");
    EXPECT_STREQ(ring_label_format_radius(0), "%4.2f^A");
}

TEST(rings, findtheta_flat_is_a_circle_and_tilted_matches_ray_search) {
    flat_geometry();
    double x0, y0, xa, xb, ya, yb;
    findtheta(&x0, &y0, &xa, &xb, &ya, &yb, 2.0);
    EXPECT_NEAR(x0, 0, 1e-9);
    EXPECT_NEAR(y0, 0, 1e-9);
    EXPECT_NEAR((xb - xa) / 2, 553.28, 0.01);
    EXPECT_NEAR(std::fabs(yb - ya) / 2, 553.28, 0.01);
    // Two-theta 30, axis vertical: the ring's points found by bisection along the rays from the
    // ellipse's centre reach its extents.
    for (int vertical : {1, 0}) {
        SCOPED_TRACE(vertical);
        twotheta = 30;
        twotheta_vertical = vertical;
        findtheta(&x0, &y0, &xa, &xb, &ya, &yb, 2.0);
        const double cx = beam_x_pixels + x0, cy = beam_y_pixels + y0;
        double x, y;
        angle_to_xy(&x, &y, 0, 2.0, cx, cy);
        EXPECT_NEAR(x - cx, std::fabs(xb - xa) / 2, 0.05);
        angle_to_xy(&x, &y, 180, 2.0, cx, cy);
        EXPECT_NEAR(cx - x, std::fabs(xb - xa) / 2, 0.05);
        angle_to_xy(&x, &y, 90, 2.0, cx, cy);
        EXPECT_NEAR(cy - y, std::fabs(yb - ya) / 2, 0.05);
        angle_to_xy(&x, &y, 270, 2.0, cx, cy);
        EXPECT_NEAR(y - cy, std::fabs(yb - ya) / 2, 0.05);
    }
}

TEST(rings, arcs_of_an_ellipse_leaving_the_picture) {
    flat_geometry();
    auto deg = [](int a64) { return a64 / 64.0; };
    auto acosd = [](double v) { return std::acos(v) * 180 / M_PI; };
    auto asind = [](double v) { return std::asin(v) * 180 / M_PI; };
    // The picture counts from -1 to W (and H) on the screen. The 2 A circle (553 px) around
    // (500, 500) leaves the 1000-pixel picture on all four sides: four arcs around the
    // diagonals, ending where the circle meets x = 1000, y = -1, x = -1 and y = 1000.
    const double r = radius_from_resolution(2.0);
    const double ends[4][2] = {{acosd(500 / r), asind(501 / r)},
                               {180 - asind(501 / r), 180 - acosd(501 / r)},
                               {180 + acosd(501 / r), 180 + asind(500 / r)},
                               {360 - asind(500 / r), 360 - acosd(500 / r)}};
    std::vector<arc_span> arcs;
    ASSERT_EQ(visible_arcs(500 - r, 500 - r, 2 * r, 2 * r, 2.0, arcs), 1);
    ASSERT_EQ(arcs.size(), 4u);
    for (int q = 0; q < 4; q++) {
        EXPECT_NEAR(deg(arcs[q].start64), ends[q][0], 0.03) << q;
        EXPECT_NEAR(deg(arcs[q].start64 + arcs[q].extent64), ends[q][1], 0.03) << q;
    }
    // Inside the picture: drawn whole.
    EXPECT_EQ(visible_arcs(400, 400, 200, 200, 9.0, arcs), 0);
    // Beam at (100, 500): the 3 A circle (348 px) leaves on the left only; what shows crosses
    // azimuth 0 and comes as two arcs (runs do not wrap), meeting x = -1 at 180 -+ acos(101/r).
    // The first starts a sample step early, as its start was never outside.
    beam_x_pixels = 100;
    const double r3 = radius_from_resolution(3.0);
    ASSERT_EQ(visible_arcs(100 - r3, 500 - r3, 2 * r3, 2 * r3, 3.0, arcs), 1);
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_NEAR(deg(arcs[0].start64), 359, 0.03);
    EXPECT_NEAR(deg(arcs[0].start64 + arcs[0].extent64) - 360, 180 - acosd(101 / r3), 0.03);
    EXPECT_NEAR(deg(arcs[1].start64), 180 + acosd(101 / r3), 0.03);
    EXPECT_NEAR(deg(arcs[1].start64 + arcs[1].extent64), 360, 0.03);
}

// A ring traced ray by ray on a detector at two-theta 30 (axis horizontal): inside the picture
// it is one closed polyline whose points lie on the ring; crossing the border it is cut there.
TEST(rings, traced_ring_closes_and_stops_at_the_border) {
    flat_geometry();
    twotheta = 30;
    twotheta_vertical = 0;
    image_width = image_height = 3000;
    beam_x_pixels = beam_y_pixels = 1500;
    auto lines = trace_ring(4.0);
    ASSERT_EQ(lines.size(), 1u);
    const auto &l = lines[0];
    ASSERT_GT(l.size(), 30u);
    EXPECT_EQ(l.front().x, l.back().x);
    EXPECT_EQ(l.front().y, l.back().y);
    for (const ring_point &p : l) // truncated ray points: within a pixel of resolution 4 A
        EXPECT_NEAR(xy_to_resolution(p.x + 0.5 - 1500, p.y + 0.5 - 1500), 4.0, 0.02);
    // A narrower picture cuts the ring: every polyline ends just beyond a border.
    image_width = 1700;
    lines = trace_ring(4.0);
    ASSERT_FALSE(lines.empty());
    for (const auto &line : lines)
        for (const ring_point *p : {&line.front(), &line.back()})
            EXPECT_TRUE(p->x < 0 || p->x >= 1699 || p->y < 0 || p->y >= 2999)
                << p->x << "," << p->y;
}

TEST(rings, colinear_points) {
    ring_point p[] = {{5, 0}, {5, 3}, {5, 7}, {5, 9}, {8, 12}, {11, 15}, {12, 15}};
    int n = 7;
    remove_colinear_points(p, &n);
    ASSERT_EQ(n, 4);
    const int expect[4][2] = {{5, 0}, {5, 9}, {11, 15}, {12, 15}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p[i].x, expect[i][0]);
        EXPECT_EQ(p[i].y, expect[i][1]);
    }
}

TEST(rings, automatic_flat_shells_reach_the_nearest_edge) {
    flat_geometry();
    rings_set = 0;
    image_up = 1;
    const auto places = flat_ring_places(6, 13);
    ASSERT_EQ(places.size(), 5u);
    for (int k = 0; k < 5; k++) { // 100 ... 500 px: the top edge (500 px) is the nearest
        EXPECT_NEAR(radius_from_resolution(places[k].d), 100.0 * (k + 1), 1e-6);
        EXPECT_EQ(places[k].w, 2 * (100 * (k + 1)));
    }
    // Labels follow the resolution at a fifth of the way (about 10 A): padded to five places.
    EXPECT_STREQ(places[4].label, " 2.18^A");
    image_up = 0;
}

// The flat circle is centred on the middle of the beam pixel's screen cell, where the beam cross
// is drawn: (int)((b + 0.5) x scale + picture offset).
TEST(rings, flat_circle_centre_is_the_middle_of_the_beam_pixel) {
    const struct {
        double scale, bx, by;
        int xpos, ypos, cx, cy;
    } table[] = {{1, 500, 500, 0, 0, 500, 500},
                 {4, 500, 500, 0, 0, 2002, 2002},
                 {4, 300, 700, 11, -5, 1213, 2797},
                 {0.5, 501, 499, 3, 4, 253, 253},
                 {6, 10.25, 20.75, 0, 0, 64, 127}};
    for (const auto &c : table) {
        flat_geometry();
        rings_set = 1;
        nrshells = 1;
        res_shells[0] = 3.0;
        image_up = 1;
        scale_factor = c.scale;
        beam_x_pixels = c.bx;
        beam_y_pixels = c.by;
        image_xpos = c.xpos;
        image_ypos = c.ypos;
        const auto places = flat_ring_places(6, 13);
        ASSERT_EQ(places.size(), 1u);
        const ring_place &p = places[0];
        const int r = int(348.0047 * c.scale + 0.5); // 3 A: 348.0047 image pixels
        EXPECT_EQ(p.w, 2 * r) << c.scale;
        EXPECT_EQ(p.x + r, c.cx) << "scale " << c.scale << " beam " << c.bx;
        EXPECT_EQ(p.y + r, c.cy) << "scale " << c.scale << " beam " << c.by;
    }
    rings_set = 0;
    image_up = 0;
}

// The resolution on the curved Pilatus 12M detector, worked out here from its geometry: the
// pixel's angle phi round the cylinder and its height z along the axis.
double curved_resolution(double dx, double dy) {
    const double ix = std::trunc(dx + beam_x_pixels), iy = std::trunc(dy + beam_y_pixels);
    if (ix < -0.5 * image_width || ix >= 1.5 * image_width || iy >= 1.5 * image_height ||
        iy < -0.5 * image_height)
        return 0;
    const double D = distance / pixelsize, G = D * std::tan(twotheta * M_PI / 180);
    double phi, z;
    if (twotheta_vertical == 1) {
        phi = std::min(M_PI, (G + dy) / D);
        z = dx;
    } else {
        phi = std::min(M_PI, dy / D);
        z = G + dx;
    }
    const double two_theta = std::acos(D * std::cos(phi) / std::sqrt(D * D + z * z));
    return two_theta == 0 ? 9999 : wavelength / (2 * std::sin(two_theta / 2));
}

// The 12M ray search steps out one pixel at a time from the beam centre along the azimuth
// (0 right, 90 up) and stops at the first pixel whose resolution is below d.
TEST(rings, pilatus12m_ray_search_stops_at_the_first_pixel_past_the_ring) {
    const struct {
        double twotheta;
        int vertical;
        double azimuth, d;
    } table[] = {{0, 1, 0, 3.0},    {0, 1, 90, 3.0},   {0, 1, 180, 2.0},  {0, 1, 270, 3.0},
                 {0, 1, 30, 3.0},   {0, 1, 135, 2.5},  {0, 1, -45, 3.0},  {0, 1, 400, 3.0},
                 {15, 1, 90, 3.0},  {15, 1, 270, 3.0}, {15, 1, 200, 2.5}, {15, 0, 0, 3.0},
                 {15, 0, 180, 3.0}, {-20, 0, 60, 2.0}};
    for (const auto &c : table) {
        flat_geometry();
        pilatus12m = 1;
        twotheta = c.twotheta;
        twotheta_vertical = c.vertical;
        beam_x_pixels = 480;
        beam_y_pixels = 520;
        double x = 0, y = 0;
        angle_to_xy(&x, &y, c.azimuth, c.d, 123, 456); // the centre given is not used
        const double a = c.azimuth * M_PI / 180;
        double ux = std::cos(a), uy = -std::sin(a);
        if (std::fabs(ux) < 1e-12) ux = 0;
        if (std::fabs(uy) < 1e-12) uy = 0;
        const double u = std::hypot(x - beam_x_pixels, y - beam_y_pixels);
        SCOPED_TRACE(testing::Message() << "twotheta " << c.twotheta << " azimuth " << c.azimuth
                                        << " d " << c.d << ": u " << u);
        ASSERT_GT(u, 10);
        EXPECT_NEAR(u, std::round(u), 1e-9); // whole steps
        EXPECT_NEAR(x, beam_x_pixels + u * ux, 1e-6);
        EXPECT_NEAR(y, beam_y_pixels + u * uy, 1e-6);
        EXPECT_LT(curved_resolution(u * ux, u * uy), c.d);
        EXPECT_GE(curved_resolution((u - 1) * ux, (u - 1) * uy), c.d);
    }
    pilatus12m = 0;
    twotheta = 0;
}

TEST(readout, texts) {
    flat_geometry();
    image_width = 100;
    image_height = 80;
    const struct {
        int value;
        double isigma;
        int outlined;
        const char *line1;
    } table[] = {{123456, 12.3, 1, "I: 123456 [12], 2.50^A"},
                 {123456, 9.9, 1, "I: 123456 [9.9], 2.50^A"},
                 {99999, 12.3, 1, "I: 99999 [12.3], 2.50^A"},
                 {99999, 12.3, 0, "I: 99999 [12.3], 2.50 A"}};
    for (const auto &c : table) {
        readout_lines l;
        readout_texts(l, 0, 0, c.value, c.isigma, 2.5, c.outlined);
        EXPECT_STREQ(l.text[0], c.line1);
    }
    const struct {
        int origin, fast;
        const char *line3;
    } frames[] = {{1, 1, "Pixel: 0,0"},   {2, 1, "Pixel: 99,0"}, {3, 1, "Pixel: 0,79"},
                  {4, 1, "Pixel: 99,79"}, {2, 0, "Pixel: 0,99"}, {7, 1, "Pixel: 0,0"}};
    for (const auto &f : frames) {
        scan_origin_px = f.origin;
        fast_scan_px = f.fast;
        readout_lines l;
        readout_texts(l, 0, 0, 1, 1, 1, 1);
        EXPECT_STREQ(l.text[2], f.line3) << f.origin << " " << f.fast;
    }
}

TEST(readout, only_changed_characters) {
    char erase[128], draw[128];
    readout_changes("I: 1234 [5.0], 2.50^A", "I: 1235 [5.0], 2.50^A", erase, draw, 128);
    EXPECT_STREQ(erase, "      4            ^ ");
    EXPECT_STREQ(draw, "      5            ^ ");
    readout_changes("Pixel: 10,2", "Pixel: 9,2", erase, draw, 128);
    EXPECT_STREQ(erase, "       10,2");
    EXPECT_STREQ(draw, "       9,2 ");
    readout_changes("a^bd", "a^cde", erase, draw, 128); // the new text longer
    EXPECT_STREQ(erase, " ^b  ");
    EXPECT_STREQ(draw, " ^c e");
    readout_changes("abcd", "ab", erase, draw, 128);
    EXPECT_STREQ(erase, "  cd");
    EXPECT_STREQ(draw, "    ");
}

TEST(readout, bottom_lines_stay_inside_the_pixmap) {
    readout_metrics m{10, 3, 150, 120, 100};
    readout_lines l;
    // A window (700) taller than the pixmap (500): line 3 at PH - 2a, line 2 at PH - 3.5a.
    readout_places(l, m, 0, 0, 600, 500, 700);
    EXPECT_EQ(l.y[2], 480);
    EXPECT_EQ(l.y[1], 465);
    EXPECT_EQ(l.y[0], 20);
    EXPECT_EQ(l.x[0], 5);
}

} // namespace
