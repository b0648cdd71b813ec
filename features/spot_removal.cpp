// Spot removal for the local background: the slow peak search finds the spots, each gets a
// radius and a mask above its local level, a surface is fitted over a box around it, and the
// cells the seed-and-skew classification calls spot take the fitted values.
#include "features/features.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int LEVEL_BOX = 49; // side of the box that gives a spot's local level
constexpr int MAX_RADIUS = 25;
constexpr int MAX_PATCH = 51; // largest fitted box

// Mean and sigma of the kept values: sums and mean in single precision, sigma in double.
void clip_stats(const std::vector<int32_t> &v, double *m_out, double *s_out) {
    const size_t n = v.size();
    if (n == 0) {
        *m_out = *s_out = 0;
        return;
    }
    if (n == 1) {
        *m_out = v[0];
        *s_out = 0;
        return;
    }
    float sum = 0, sumsq = 0;
    for (int32_t x : v) {
        const float f = static_cast<float>(x);
        sum += f;
        sumsq += f * f;
    }
    const float m = sum / static_cast<float>(n);
    const double var =
        (static_cast<double>(sumsq) - static_cast<double>(sum) * m) / static_cast<double>(n - 1);
    *m_out = m;
    *s_out = var > 0 ? std::sqrt(var) : 0.0; // single-precision sums can leave a tiny negative
}

// Keeps the values with |v - centre| < width (integer comparison).
void keep_within(std::vector<int32_t> &v, int64_t centre, int64_t width) {
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](int32_t x) {
                               const int64_t d = static_cast<int64_t>(x) - centre;
                               return !((d < 0 ? -d : d) < width);
                           }),
            v.end());
}

int64_t irint(double v) { return clamp_trunc(std::rint(v)); }

// The 49 x 49 box centred on (x, y), outside pixels 0, through ryzo_find_background.
void box_level(const int32_t *src, int width, int height, int x, int y, double *mean,
               double *sigma) {
    int32_t box[LEVEL_BOX * LEVEL_BOX];
    icut(src, width, height, box, LEVEL_BOX, LEVEL_BOX, x - LEVEL_BOX / 2, y - LEVEL_BOX / 2);
    ryzo_find_background(box, LEVEL_BOX * LEVEL_BOX, mean, sigma);
}

bool inside(int width, int height, int x, int y) {
    return x >= 0 && y >= 0 && x < width && y < height;
}

} // namespace

void ryzo_find_background(const int32_t *values, int n, double *mean_out, double *sigma_out) {
    *mean_out = *sigma_out = 0;
    std::vector<int32_t> v;
    v.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; i++)
        if (values[i] > ryzo_zero && values[i] < ovf_value) v.push_back(values[i]);
    double m = 0, s = 0;
    clip_stats(v, &m, &s);
    keep_within(v, irint(m), irint(20 * s));
    clip_stats(v, &m, &s);
    keep_within(v, irint(m), irint(10 * s));
    clip_stats(v, &m, &s);
    keep_within(v, irint(m), irint(5 * s));
    clip_stats(v, &m, &s);
    keep_within(v, irint(m), irint(2 * s));
    clip_stats(v, &m, &s);
    if (v.empty()) return;
    while (s > 0 && std::fabs(m / s) < 4) {
        const size_t before = v.size();
        keep_within(v, irint(m), irint(s));
        if (v.size() == before) break;
        clip_stats(v, &m, &s);
        if (v.empty()) return;
    }
    *mean_out = m;
    *sigma_out = s;
}

void make_mask_circle3(int32_t *values, int width, int height, int cx, int cy, int r) {
    for (int y = cy - r; y <= cy + r; y++)
        for (int x = cx - r; x <= cx + r; x++) {
            if (!inside(width, height, x, y)) continue;
            const double dx = x - cx, dy = y - cy;
            if (static_cast<int>(std::sqrt(dx * dx + dy * dy) + 0.5) <= r)
                values[static_cast<size_t>(y) * static_cast<size_t>(width) + x] = -1;
        }
}

void mask_out_spots(const int32_t *src, int width, int height, const dps_peak *peaks, int count,
                    int32_t *out) {
    for (int k = 0; k < count; k++) {
        const int x = static_cast<int>(peaks[k].x + 0.5f), y = static_cast<int>(peaks[k].y + 0.5f);
        double mean = 0, sigma = 0;
        box_level(src, width, height, x, y, &mean, &sigma);
        const int32_t t = clamp_trunc(mean + 2 * sigma);
        const int s = peaks[k].isigma > 100 ? 49 : 25;
        for (int yy = y - s / 2; yy < y - s / 2 + s; yy++)
            for (int xx = x - s / 2; xx < x - s / 2 + s; xx++) {
                if (!inside(width, height, xx, yy)) continue;
                const size_t i = static_cast<size_t>(yy) * static_cast<size_t>(width) + xx;
                if (src[i] > t) out[i] = -1;
            }
        make_mask_circle3(out, width, height, x, y, 1);
    }
}

int find_peaksize(const int32_t *src, int width, int height, dps_peak *peaks, int count) {
    if (ryzo_ncircle[0] == 0) init_ryzo_circles();
    int histogram[MAX_RADIUS + 1] = {};
    for (int k = 0; k < count; k++) {
        const int x = static_cast<int>(peaks[k].x + 0.5f), y = static_cast<int>(peaks[k].y + 0.5f);
        double mean = 0, sigma = 0;
        box_level(src, width, height, x, y, &mean, &sigma);
        const int32_t level = clamp_trunc(mean);
        int radius = MAX_RADIUS;
        for (int r = 0; r < RYZO_NCIRCLES && radius == MAX_RADIUS; r++) {
            int below = 0;
            for (int i = 0; i < ryzo_ncircle[r]; i++) {
                const int xx = x + ryzo_circle[r][i].x, yy = y + ryzo_circle[r][i].y;
                if (!inside(width, height, xx, yy)) continue;
                const int32_t v = src[static_cast<size_t>(yy) * static_cast<size_t>(width) + xx];
                if (v <= 0 || v >= level) continue;
                if (++below == 2) {
                    radius = r;
                    break;
                }
            }
        }
        peaks[k].spot_radius = static_cast<uint8_t>(radius);
        histogram[radius]++;
    }
    int64_t total = 0, weighted = 0;
    for (int r = 0; r <= MAX_RADIUS; r++)
        total += histogram[r], weighted += r * histogram[r];
    const double average = total ? static_cast<double>(weighted) / static_cast<double>(total) : 1.0;
    fprintf(stderr, "Average Spot Radius: %1.1f pixels\n", average);
    if (debug) {
        fprintf(stderr, "Peak radii...\n");
        for (int r = 0; r <= MAX_RADIUS; r++)
            fprintf(stderr, "%d %d\n", r, histogram[r]);
        int smallest = -1, largest = -1;
        for (int r = 0; r <= MAX_RADIUS; r++)
            if (histogram[r]) {
                if (smallest < 0) smallest = r;
                largest = r;
            }
        if (smallest >= 0) {
            fprintf(stderr, "Smallest Radius: %d\n", smallest);
            fprintf(stderr, "Largest Radius: %d\n", largest);
        }
    }
    fflush(stderr);
    return total ? static_cast<int>(0.5 + average) : 1;
}

int bg_remove_spots(const int32_t *src, int width, int height, int32_t *out) {
    const size_t n =
        static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    pixel_vector masked;
    try {
        masked.assign(src, src + n);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "error: not enough memory\n");
        fflush(stderr);
        return -1;
    }
    const int count = dps_peaksearch_slow(src, width, height, 0, 5, 0, 5.0f, nullptr);
    dps_peak *peaks = dps_peaks.data();
    find_peaksize(src, width, height, peaks, count);
    mask_out_spots(src, width, height, peaks, count, masked.data());
    memcpy(out, src, n * sizeof(int32_t));

    int32_t patch[MAX_PATCH * MAX_PATCH], box[MAX_PATCH * MAX_PATCH], cls[MAX_PATCH * MAX_PATCH];
    for (int k = 0; k < count; k++) {
        const dps_peak &p = peaks[k];
        const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
        const int level = clamp_trunc(p.background + 0.5);
        const int r = p.spot_radius;
        int b = std::clamp(4 * r + 1, 11, 41);
        double residual = 0;
        find_best_plane(masked.data(), width, height, x, y, patch, b, b, &residual, level);
        while (residual >= 100 && b <= 41) {
            b += 10;
            find_best_plane(masked.data(), width, height, x, y, patch, b, b, &residual, level);
        }
        if (residual >= 100) {
            b = 2 * r + 1;
            std::fill_n(patch, b * b, clamp_trunc(p.background));
        }
        const int x0 = x - b / 2, y0 = y - b / 2;
        icut(src, width, height, box, b, b, x0, y0);
        for (int i = 0; i < b * b; i++)
            box[i] = box[i] > 0 ? box[i] - patch[i] : NO_DATA;
        seed_skew(box, b, b, cls, 0);
        for (int j = 0; j < b; j++)
            for (int i = 0; i < b; i++) {
                if (cls[j * b + i] != 2 || !inside(width, height, x0 + i, y0 + j)) continue;
                int32_t &o = out[static_cast<size_t>(y0 + j) * static_cast<size_t>(width) + x0 + i];
                if (o > 0) o = patch[j * b + i];
            }
    }
    return 1;
}
