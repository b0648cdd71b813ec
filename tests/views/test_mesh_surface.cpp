// The 3-D views' geometry: the X11 mesh's baseline, scales and projected points, and the OpenGL
// surface's tiles, walls and wire segments.
#include <gtest/gtest.h>

#include <cmath>

#include "views/views.hpp"

namespace {

struct Mesh : testing::Test {
    void SetUp() override {
        hist_offset = 0;
        hist_factor = 1;
        ovf_value = 65000;
        image_imin = 0;
        image_imax = 60000;
        magnification = 8;
        mesh_delta_x = mesh_delta_y = 0;
        mesh_delta_scale = mesh_delta_zscale = 0;
        mesh_forget_height();
        use_gl = 0;
    }
};

std::vector<int32_t> flat(int n, int32_t value) { return std::vector<int32_t>(n, value); }

} // namespace

TEST_F(Mesh, Baseline) {
    // A flat region at 7: the mode.
    EXPECT_EQ(mesh_baseline(flat(25, 7).data(), 5, 5), 7);
    // Mostly 0 (a gap): the zero bin is skipped, the common non-zero value (5 times) wins.
    std::vector<int32_t> gap = flat(25, 0);
    for (int i = 0; i < 5; i++)
        gap[i * 5] = 50;
    gap[3] = 90;
    EXPECT_EQ(mesh_baseline(gap.data(), 5, 5), 50);
    // Three equal values are too few: the minimum.
    std::vector<int32_t> few = {30, 30, 30, 9, 40, 41};
    EXPECT_EQ(mesh_baseline(few.data(), 3, 2), 9);
    // A negative minimum: the mean.
    std::vector<int32_t> neg = {-10, 20, 30, 40};
    EXPECT_EQ(mesh_baseline(neg.data(), 2, 2), 20);
    // Values at the overload bin and above are not the mode.
    std::vector<int32_t> over = flat(9, 65000);
    over[0] = 3;
    EXPECT_EQ(mesh_baseline(over.data(), 3, 3), 3);
}

TEST_F(Mesh, HeightFactorAndScales) {
    const double h = 320;
    EXPECT_NEAR(mesh_height_factor(h, 1), std::pow(0.85, 8), 1e-15); // about 0.2725
    mesh_delta_zscale = -0.85 * h;
    EXPECT_EQ(mesh_height_factor(h, 1), 0); // g = -1: flat
    mesh_delta_zscale = -0.9 * h;
    EXPECT_EQ(mesh_height_factor(h, 1), 0);
    mesh_delta_zscale = 0.5 * h; // g = 0.35
    EXPECT_NEAR(mesh_height_factor(h, 2), 1.35 * 2, 1e-12);
    mesh_delta_zscale = 1.5 * h; // g = 1.35
    EXPECT_NEAR(mesh_height_factor(h, 1), 1 + 1.35 * 1.35, 1e-12);
    // Extremes above 65535: g = -(1 - (40 h / E)^(1/8)).
    mesh_delta_zscale = 0;
    image_imax = 10000000;
    EXPECT_NEAR(mesh_height_factor(h, 1), std::pow(std::pow(40 * h / 1e7, 0.125), 8), 1e-12);

    // A resize from 320 to 640 doubles the scales and adds a half.
    mesh_delta_scale = 10;
    mesh_delta_zscale = -400; // below -H: raised to -320
    mesh_rescale(320);
    EXPECT_EQ(mesh_delta_zscale, -320);
    mesh_rescale(640);
    EXPECT_EQ(mesh_delta_scale, 20.5);
    EXPECT_EQ(mesh_delta_zscale, -639.5);
    mesh_rescale(640); // same height: unchanged
    EXPECT_EQ(mesh_delta_scale, 20.5);
}

TEST_F(Mesh, ProjectedPoints) {
    // 5 x 5 at 100 with one bright pixel, seen along x: y = H/2 - height, x the column.
    std::vector<int32_t> v = flat(25, 100);
    v[2 * 5 + 2] = 1100;
    init_arcball_x(); // viewmat (1 0 0) (0 0 -1) (0 1 0)
    ASSERT_EQ(make_mesh(v.data(), 5, 5, 320, 320), 1);
    const double z = std::pow(0.85, 8);
    for (int j = 0; j < 5; j++)
        for (int k = 0; k < 5; k++) {
            const screen_point p = spos[j * 5 + k];
            EXPECT_EQ(p.x, 160 + (k - 2) * 8);
            const int want =
                (j == 2 && k == 2) ? static_cast<int>(std::trunc(160 - 1000 * z)) : 160;
            EXPECT_EQ(p.y, want) << k << "," << j;
        }
    // Seen from above (identity): rows step down by the magnification.
    init_arcball_z();
    mesh_delta_x = 10; // the pan moves every point left
    ASSERT_EQ(make_mesh(v.data(), 5, 5, 320, 320), 1);
    EXPECT_EQ(spos[0].x, 160 - 10 - 16);
    EXPECT_EQ(spos[0].y, 160 - 16);
    EXPECT_EQ(spos[24].y, 160 + 16);

    // Polylines: the rows, then the columns.
    std::vector<screen_point> lines(2 * 25);
    convert_to_xdrawlines(5, 5, lines.data());
    EXPECT_EQ(lines[1].x, spos[1].x);
    EXPECT_EQ(lines[25 + 1].y, spos[5].y); // column 0, row 1
}

TEST_F(Mesh, FarPointsArePulledInAndClamped) {
    std::vector<int32_t> v = flat(9, 0);
    v[4] = 2000000000;
    init_arcball_x();
    ASSERT_EQ(make_mesh(v.data(), 3, 3, 320, 320), 1);
    // 2e9 x 0.27 x 0.7^21 is still about 3e5 pixels up: held at the 16-bit edge, not wrapped.
    EXPECT_EQ(spos[4].y, -32768);
    EXPECT_EQ(spos[4].x, 160);
    // A moderately high point is pulled toward the baseline until inside +-32000.
    v[4] = 200000;
    ASSERT_EQ(make_mesh(v.data(), 3, 3, 320, 320), 1);
    EXPECT_GE(spos[4].y, -32000);
    EXPECT_LT(spos[4].y, -32000 * 0.7 + 160);
}

namespace {

// Quads of a surface, split into tiles (upward normal) and walls.
void count_quads(const surface_geometry &g, int *tiles, int *walls) {
    *tiles = *walls = 0;
    for (const surface_primitive &p : g.primitives) {
        if (p.kind == SURFACE_LINES) continue;
        const int step = p.kind == SURFACE_QUADS ? 4 : 2;
        const int first = p.kind == SURFACE_QUADS ? p.first + 3 : p.first + 3;
        // The last vertex of each quad carries the quad's normal and colour.
        for (int i = first; i < p.first + p.count; i += step) {
            const surface_vertex &v = g.vertices[i];
            (v.nz == 1 ? *tiles : *walls) += 1;
        }
    }
}

} // namespace

TEST_F(Mesh, SurfaceTilesAndWalls) {
    const int nx = 7, ny = 5;
    std::vector<int32_t> v = flat(nx * ny, 100);
    v[2 * nx + 3] = 500; // one bright pixel
    int baseline = 0;
    double range = 0;
    surface_levels(v.data(), nx, ny, &baseline, &range);
    EXPECT_EQ(baseline, 100);
    EXPECT_EQ(range, 400);
    for (int separate : {0, 1}) {
        surface_geometry g;
        make_surface_geometry(v.data(), nx, ny, 320, 320, 8, baseline, range, 0, separate, g);
        int tiles = 0, walls = 0;
        count_quads(g, &tiles, &walls);
        EXPECT_EQ(tiles, nx * ny) << separate;
        EXPECT_EQ(walls, 4) << separate;
        // Every wall takes the bright pixel's colour; its tile stands at 1, the rest at 0.
        for (const surface_vertex &p : g.vertices) {
            if (p.nz != 1) {
                EXPECT_EQ(p.pixel, 2 * nx + 3);
            }
            if (p.nz == 1 && p.pixel != 2 * nx + 3) {
                EXPECT_EQ(p.z, 0);
            }
        }
        bool high = false;
        for (const surface_vertex &p : g.vertices)
            high = high || (p.pixel == 2 * nx + 3 && p.nz == 1 && p.z == 1);
        EXPECT_TRUE(high);
    }
    // Two equal neighbours: no wall between them.
    v[2 * nx + 4] = 500;
    surface_geometry g;
    make_surface_geometry(v.data(), nx, ny, 320, 320, 8, 100, 400, 0, 1, g);
    int tiles = 0, walls = 0;
    count_quads(g, &tiles, &walls);
    EXPECT_EQ(walls, 6);
    // The region is centred at its Pixels-mode size: 7 cells of 8/320 across.
    float lo = 1e9f, hi = -1e9f;
    for (const surface_vertex &p : g.vertices) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    EXPECT_NEAR(hi - lo, 7 * 8 / 320.0, 1e-6);
    EXPECT_NEAR(hi + lo, (-1.0 - 2.0 * (8 * 7 / 2 - 160) / 320.0) + 7 * 8 / 320.0, 1e-6);
}

TEST_F(Mesh, FlatSurfaceLiesAtZero) {
    std::vector<int32_t> v = flat(16, 250000);
    int baseline = 0;
    double range = 0;
    surface_levels(v.data(), 4, 4, &baseline, &range);
    surface_geometry g;
    make_surface_geometry(v.data(), 4, 4, 320, 320, 8, baseline, range, 0, 0, g);
    for (const surface_vertex &p : g.vertices)
        EXPECT_EQ(p.z, 0);
}

TEST_F(Mesh, WireSegmentsJoinPixelCentres) {
    const int nx = 4, ny = 3;
    std::vector<int32_t> v(nx * ny);
    for (int i = 0; i < nx * ny; i++)
        v[i] = i;
    surface_geometry g;
    make_surface_geometry(v.data(), nx, ny, 320, 320, 8, 0, 11, 1, 0, g);
    ASSERT_EQ(g.primitives.size(), 1u);
    EXPECT_EQ(g.primitives[0].kind, SURFACE_LINES);
    EXPECT_EQ(g.primitives[0].count, 2 * ((ny - 1) * nx + (nx - 1) * ny));
    // Half a cell inside the region's edges; each end at its own pixel's height.
    const double d = 8 / 320.0, x0 = -0.5 - (8 * nx / 2 - 160) / 320.0;
    float lo = 1e9f;
    for (const surface_vertex &p : g.vertices) {
        lo = std::min(lo, p.x);
        EXPECT_FLOAT_EQ(p.z, static_cast<float>(v[p.pixel] / 11.0));
    }
    EXPECT_NEAR(lo, x0 + d / 2, 1e-6);
}
