// The lattice spacing of a row of synthetic spots along a line profile, without a display.
// Expected distances come from the spots' placement and the detector geometry.
#include <gtest/gtest.h>

#include "views/views.hpp"

#include <cmath>
#include <vector>

namespace {

// A W x H image of background 20 with Gaussian spots (peak 2000) at the given pixels; the beam
// at (bx, by) and a detector distance of 1000 pixels.
void spots_image(int w, int h, const std::vector<std::pair<int, int>> &spots, double bx, double by,
                 const std::vector<int> &peaks = {}) {
    image_width = w;
    image_height = h;
    mar.idata.assign((size_t)w * h, 20);
    for (size_t k = 0; k < spots.size(); k++) {
        const int peak = k < peaks.size() ? peaks[k] : 2000;
        for (int dy = -4; dy <= 4; dy++)
            for (int dx = -4; dx <= 4; dx++) {
                const int x = spots[k].first + dx, y = spots[k].second + dy;
                if (x >= 0 && y >= 0 && x < w && y < h)
                    mar.idata[(size_t)y * w + x] +=
                        (int)std::lrint(peak * std::exp(-(dx * dx + dy * dy) / 2.0));
            }
    }
    pixelsize = 0.1;
    distance = 100;
    wavelength = 1;
    beam_x_pixels = bx;
    beam_y_pixels = by;
}

// The profile along the row from (x1, y) to (x2, y), nearest pixels, over-sampling `sample`.
double spacing_along(int x1, int x2, int y, int sample, float *along) {
    const int n = line_sample_count(sample, (float)(x2 - x1));
    std::vector<float> s(n);
    sample_line(mar.idata.data(), image_width, image_height, no_interp_int, 1, sample, x1, y, x2, y,
                n, s.data(), nullptr);
    return find_spacing(s.data(), n, sample, x1, y, x2, y, along);
}

TEST(LatticeSpacing, RowOfSpots) {
    // Straddling the beam: the angular spacing times D is the detector spacing.
    spots_image(400, 100, {{170, 50}, {190, 50}, {210, 50}, {230, 50}}, 200, 50);
    float along = 0;
    for (const int sample : {1, 2}) {
        EXPECT_NEAR(spacing_along(150, 250, 50, sample, &along), 20, 0.01) << sample;
        EXPECT_NEAR(along, 20, 1e-3);
    }
    // Two spots 100 and 120 pixels from the beam: 1000 (atan 0.12 - atan 0.1).
    spots_image(400, 100, {{300, 50}, {320, 50}}, 200, 50);
    EXPECT_NEAR(spacing_along(285, 335, 50, 1, &along), 1000 * (std::atan(0.12) - std::atan(0.1)),
                1e-3);
    EXPECT_NEAR(along, 20, 1e-3);
}

TEST(LatticeSpacing, ProfileLengthLimits) {
    float along = 0;
    // A profile of more than 4096 pixels, or of fewer than 7, gets no estimate.
    std::vector<float> s(4097, 0);
    s[100] = s[120] = 100;
    EXPECT_EQ(find_spacing(s.data(), 4097, 1, 0, 0, 4096, 0, &along), 0);
    EXPECT_EQ(along, 0);
    EXPECT_EQ(find_spacing(s.data(), 6, 1, 0, 0, 5, 0, &along), 0);
}

TEST(LatticeSpacing, PeakDistanceAndOrder) {
    pixelsize = 0.1;
    distance = 100; // D = 1000 pixels
    beam_x_pixels = beam_y_pixels = 0;
    lattice_peak p[2];
    p[0].scatter_angle = std::atan(0.1);
    p[1].scatter_angle = std::atan(0.1);
    p[1].azimuth = M_PI / 2; // two spots at the same two-theta, a quarter turn apart
    const double t = std::atan(0.1);
    // Angle between (sin t, 0, cos t) and (0, sin t, cos t).
    EXPECT_NEAR(peak_distance(p, 0, 1), 1000 * std::acos(std::cos(t) * std::cos(t)), 1e-9);
    p[0].significance = 3;
    p[1].significance = 7;
    EXPECT_EQ(sigma_compare(&p[0], &p[1]), 1);
    EXPECT_EQ(sigma_compare(&p[1], &p[0]), -1);
}

} // namespace
