// The wire mesh's projection (the 3-D view drawn without OpenGL): every region pixel becomes a
// point whose place follows its column and row and whose height follows its value above a
// baseline, turned by viewmat and projected orthographically onto the window.
#include "views/views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The Magnify window height the two scales were last adjusted for; 0 before the first mesh.
double prev_magnifyWindow_height = 0;

// The most common bin of the region's histogram below the overload bin, zero bin skipped.
struct histogram_mode {
    int zero_bin = 0, ovf_bin = 0, count = 0, value = 0;
};

histogram_mode region_mode(const int32_t *values, int nx, int ny, bool skip_bin0_only_below) {
    ihist2(values, nx, ny, 0, 0, nx - 1, ny - 1, ihist2_data, HIST_BINS - 1);
    histogram_mode m;
    m.zero_bin = saturate_to_int32(hist_offset * hist_factor);
    if (ovf_value >= 1) {
        m.ovf_bin = saturate_to_int32((ovf_value + hist_offset) * hist_factor, -1, HIST_BINS - 1);
    } else {
        m.ovf_bin = HIST_BINS - 1;
    }
    // The surface scans from bin 1 when the zero bin is 0 or below; the mesh from bin 0.
    const int first = skip_bin0_only_below && m.zero_bin <= 0 ? 1 : 0;
    int best = -1;
    for (int b = first; b < m.ovf_bin; b++) {
        if (b == m.zero_bin) continue;
        if (best < 0 || ihist2_data[b] > ihist2_data[best]) best = b;
    }
    if (best >= 0) {
        m.count = ihist2_data[best];
        m.value = saturate_to_int32(best / hist_factor - hist_offset + 0.5);
    }
    return m;
}

} // namespace

double mesh_baseline(const int32_t *values, int nx, int ny) {
    if (nx < 1 || ny < 1) return 0;
    const int64_t n = static_cast<int64_t>(nx) * ny;
    int32_t minimum = values[0];
    double sum = 0;
    for (int64_t i = 0; i < n; i++) {
        minimum = std::min(minimum, values[i]);
        sum += values[i];
    }
    const double mean = sum / static_cast<double>(n);
    const histogram_mode m = region_mode(values, nx, ny, false);
    if (debug) {
        say("zero_ind = %d ovf_ind = %d hmax_val=%d\n", m.zero_bin, m.ovf_bin, m.count);
        say("ovf_value=%d center_z = %f min_z = %d hist_avg=%d\n", ovf_value, mean, minimum,
            m.value);
    }
    if (m.count >= 4) return m.value;
    return minimum >= 0 ? minimum : mean;
}

void mesh_rescale(double h) {
    if (h != prev_magnifyWindow_height && prev_magnifyWindow_height != 0) {
        mesh_delta_scale = mesh_delta_scale * h / prev_magnifyWindow_height + 0.5;
        mesh_delta_zscale = mesh_delta_zscale * h / prev_magnifyWindow_height + 0.5;
    }
    prev_magnifyWindow_height = h;
    mesh_delta_scale = std::max(mesh_delta_scale, -h);
    mesh_delta_zscale = std::max(mesh_delta_zscale, -h);
}

void mesh_forget_height() { prev_magnifyWindow_height = 0; }

double mesh_height_factor(double h, double f) {
    const double e = std::max(std::fabs(static_cast<double>(image_imax)),
                              std::fabs(static_cast<double>(image_imin)));
    const double g = e <= 65535 ? mesh_delta_zscale / h - 0.15
                                : mesh_delta_zscale / h - (1 - std::pow(40 * h / e, 1.0 / 8));
    if (g < -1) return 0;
    if (g < 0) return std::pow(1 - std::fabs(g), 8) * f;
    if (g < 1) return (1 + g) * f;
    return (1 + g * g) * f;
}

int make_mesh(const int32_t *values, int nx, int ny, int window_w, int window_h) {
    if (nx < 1 || ny < 1) return -1;
    const int64_t n = static_cast<int64_t>(nx) * ny;
    if (n > static_cast<int64_t>(spos.size())) {
        try {
            spos.resize(static_cast<size_t>(n));
        } catch (const std::exception &) {
            std::vector<screen_point>().swap(spos);
            say("error: not enough memory for %lld bytes\n", static_cast<long long>(n * 4));
            say("Too many points: %lld, nx=%d ny=%d\n", static_cast<long long>(n), nx, ny);
            return -1;
        }
    }
    const double baseline = mesh_baseline(values, nx, ny);
    const double h = window_h;
    mesh_rescale(h);
    const double f = mesh_delta_scale / h + 1;
    const double z = mesh_height_factor(h, f);
    const double s = f * magnification;
    const int K = static_cast<int>((nx - 1) * 0.5), N = static_cast<int>((ny - 1) * 0.5);
    // The columns' horizontal contributions, once per mesh (sized to the region).
    static std::vector<double> column_x, column_y;
    if (static_cast<int>(column_x.size()) < nx) {
        column_x.resize(static_cast<size_t>(nx));
        column_y.resize(static_cast<size_t>(nx));
    }
    for (int k = 0; k < nx; k++) {
        const double c = (k - K) * s;
        column_x[static_cast<size_t>(k)] = viewmat[0] * c;
        column_y[static_cast<size_t>(k)] = viewmat[3] * c;
    }
    auto to_int16 = [](double v) {
        return static_cast<int16_t>(saturate_to_int32(v, -32768, 32767));
    };
    for (int j = 0; j < ny; j++) {
        const double r = (j - N) * s;
        const double X = std::trunc(window_w * 0.5 - mesh_delta_x + viewmat[1] * r);
        const double Y = std::trunc(window_h * 0.5 - mesh_delta_y + viewmat[4] * r);
        for (int k = 0; k < nx; k++) {
            double height = (values[static_cast<int64_t>(j) * nx + k] - baseline) * z;
            double x = 0, y = 0;
            // Points far outside the window are pulled toward the baseline, never dropped.
            for (int tries = 0;; tries++) {
                x = std::trunc(viewmat[2] * height + column_x[static_cast<size_t>(k)] + X);
                y = std::trunc(viewmat[5] * height + column_y[static_cast<size_t>(k)] + Y);
                if ((x >= -32000 && x <= 32000 && y >= -32000 && y <= 32000) || tries == 21) break;
                height *= 0.7;
            }
            spos[static_cast<size_t>(j) * nx + k] = {to_int16(x), to_int16(y)};
        }
    }
    return 1;
}

void convert_to_xdrawlines(int nx, int ny, screen_point *lines) {
    if (nx <= 0 || ny <= 0) return;
    size_t p = 0;
    for (int j = 0; j < ny; j++)
        for (int k = 0; k < nx; k++)
            lines[p++] = spos[static_cast<size_t>(j) * nx + k];
    for (int k = 0; k < nx; k++)
        for (int j = 0; j < ny; j++)
            lines[p++] = spos[static_cast<size_t>(j) * nx + k];
}
