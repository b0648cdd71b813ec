// The OpenGL surface's geometry, without OpenGL: each region pixel a flat tile at the height of
// its value with walls where neighbours differ (quad strips or separate quads), or in wire mode
// line segments between pixel centres. The drawing side replays it into a display list.
#include "views/views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Finds the value drawn at height 0 and the span that counts as height 1. The baseline is the most
// frequent value, so an even background lies flat. With a background of 10 and a maximum of 110
// the range is 100, and a pixel of 60 stands at 0.5.
void surface_levels(const int32_t *values, int nx, int ny, int *baseline, double *range) {
    *baseline = 0;
    *range = 1;
    if (nx < 1 || ny < 1) return;
    const int64_t n = static_cast<int64_t>(nx) * ny;
    int32_t lo = values[0], hi = values[0];
    for (int64_t i = 0; i < n; i++) {
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    ihist2(values, nx, ny, 0, 0, nx - 1, ny - 1, ihist2_data, HIST_BINS - 1);
    // The bin of value 0. The search skips it, so a region mostly of zeros still takes its
    // baseline from the other values.
    const int zero_bin = static_cast<int>(std::trunc(hist_offset * hist_factor));
    int ovf_bin = HIST_BINS - 1;
    if (ovf_value >= 1) {
        const double b = std::trunc((ovf_value + hist_offset) * hist_factor);
        // Held to -1 at the bottom, where the loop has no bins to search and the minimum becomes
        // the baseline.
        ovf_bin = b > HIST_BINS - 1 ? HIST_BINS - 1 : static_cast<int>(std::max(b, -1.0));
    }
    int best = -1;
    for (int b = zero_bin <= 0 ? 1 : 0; b < ovf_bin; b++) {
        if (b == zero_bin) continue;
        // Strictly greater, so the lowest of equally full bins wins.
        if (best < 0 || ihist2_data[b] > ihist2_data[best]) best = b;
    }
    // A fullest bin of fewer than 4 pixels is not taken as a background; the minimum serves
    // instead.
    const int count = best >= 0 ? ihist2_data[best] : 0;
    const int mode =
        best >= 0 ? static_cast<int>(std::trunc(best / hist_factor - hist_offset + 0.5)) : 0;
    if (debug) {
        say("zero_ind= %d ovf_ind = %d hmax_val=%d\n", zero_bin, ovf_bin, count);
        say("ovf_value=%d idata_min = %f hist_avg=%d\n", ovf_value, static_cast<double>(lo), mode);
    }
    *baseline = count >= 4 ? mode : lo;
    // A flat region has range 0: it counts as 1, the baseline kept, so the region lies at 0.
    const double r = static_cast<double>(hi) - *baseline;
    *range = r == 0 ? 1 : r;
}

namespace {

// Keeps a current pixel and normal, as OpenGL does: set them first, and the vertices that follow
// copy them. begin must come before vertex, which counts itself into the last primitive.
struct builder {
    surface_geometry &g;
    int pixel = 0;
    float nx = 0, ny = 0, nz = 1;
    void begin(surface_kind kind) {
        g.primitives.push_back({kind, static_cast<int>(g.vertices.size()), 0});
    }
    void vertex(double x, double y, double z) {
        g.vertices.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                              pixel, nx, ny, nz});
        g.primitives.back().count++;
    }
    void normal(float x, float y, float z) {
        nx = x;
        ny = y;
        nz = z;
    }
};

} // namespace

void make_surface_geometry(const int32_t *v, int nx, int ny, int W, int H, int m, int baseline,
                           double range, int wire, int separate_quads, surface_geometry &out) {
    // Cleared before the size check, so a caller reusing the buffers gets an empty surface rather
    // than the previous one.
    out.vertices.clear();
    out.primitives.clear();
    if (nx < 1 || ny < 1 || W < 1 || H < 1) return;
    // Centres the region on the origin in units of the window height. With m 4, nx 100 and a
    // window of 800 by 400, x0 is (-0.5 + 0.25) * 2 = -0.5 and d is 0.01, so the tiles run from
    // -0.5 to 0.5.
    const double x0 = (-0.5 - static_cast<double>(m * nx / 2 - W / 2) / W) * W / H;
    const double y0 = -0.5 - static_cast<double>(m * ny / 2 - H / 2) / H;
    const double d = static_cast<double>(m) / H;
    auto at = [&](int k, int j) { return v[static_cast<int64_t>(j) * nx + k]; };
    auto z = [&](int k, int j) { return (at(k, j) - baseline) / range; };
    auto xs = [&](int k) { return x0 + k * d; };
    auto ys = [&](int j) { return y0 + j * d; };
    builder b{out};

    if (wire) {
        b.begin(SURFACE_LINES);
        auto point = [&](int k, int j) {
            b.pixel = j * nx + k;
            b.vertex(x0 + d / 2 + k * d, y0 + d / 2 + j * d, z(k, j));
        };
        // Two points make one segment: first the neighbours in y, then those in x. A region of 3
        // by 2 gives 3 + 4 = 7 segments.
        for (int j = 1; j < ny; j++)
            for (int k = 0; k < nx; k++) {
                point(k, j);
                point(k, j - 1);
            }
        for (int k = 1; k < nx; k++)
            for (int j = 0; j < ny; j++) {
                point(k, j);
                point(k - 1, j);
            }
        return;
    }
    for (int j = 0; j < ny; j++) {
        const double ya = ys(j), yb = ys(j + 1);
        if (!separate_quads) {
            b.begin(SURFACE_QUAD_STRIP);
            b.pixel = j * nx;
            b.normal(0, 0, 1);
            // The strip's left edge; each later pair of vertices closes one quad. A row of 5, 5, 8
            // takes 10 vertices: three tiles and one wall.
            b.vertex(x0, ya, z(0, j));
            b.vertex(x0, yb, z(0, j));
        } else {
            b.begin(SURFACE_QUADS);
        }
        for (int k = 0; k < nx; k++) {
            b.pixel = j * nx + k;
            b.normal(0, 0, 1);
            const double zk = z(k, j);
            if (!separate_quads) {
                b.vertex(xs(k + 1), ya, zk);
                b.vertex(xs(k + 1), yb, zk);
            } else {
                b.vertex(xs(k), ya, zk);
                b.vertex(xs(k), yb, zk);
                b.vertex(xs(k + 1), yb, zk);
                b.vertex(xs(k + 1), ya, zk);
            }
            if (k == nx - 1 || at(k + 1, j) == at(k, j)) continue;
            // The wall has the colour of the higher pixel and faces the lower one.
            const bool left_higher = at(k, j) > at(k + 1, j);
            b.pixel = j * nx + (left_higher ? k : k + 1);
            b.normal(left_higher ? 1 : -1, 0, 0);
            const double zn = z(k + 1, j);
            if (!separate_quads) {
                // Same x as the pair before but at the neighbour's height: this closes the wall
                // and opens the next tile.
                b.vertex(xs(k + 1), ya, zn);
                b.vertex(xs(k + 1), yb, zn);
            } else {
                b.vertex(xs(k + 1), ya, zk);
                b.vertex(xs(k + 1), yb, zk);
                b.vertex(xs(k + 1), yb, zn);
                b.vertex(xs(k + 1), ya, zn);
            }
        }
        if (j == ny - 1) continue;
        // Walls towards the next row do not join up along x, so they are separate quads in both
        // modes.
        b.begin(SURFACE_QUADS);
        for (int k = 0; k < nx; k++) {
            if (at(k, j) == at(k, j + 1)) continue;
            const bool upper_higher = at(k, j) > at(k, j + 1);
            b.pixel = (upper_higher ? j : j + 1) * nx + k;
            b.normal(0, upper_higher ? 1 : -1, 0);
            b.vertex(xs(k), yb, z(k, j));
            b.vertex(xs(k), yb, z(k, j + 1));
            b.vertex(xs(k + 1), yb, z(k, j + 1));
            b.vertex(xs(k + 1), yb, z(k, j));
        }
    }
}
