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

// Mean and sigma of the n kept values: sums and mean in single precision, sigma in double.
void clip_stats(const int32_t *v, size_t n, double *m_out, double *s_out) {
    if (n == 0) {
        *m_out = *s_out = 0;
        return;
    }
    if (n == 1) {
        *m_out = v[0];
        *s_out = 0;
        return;
    }
    // Whole values whose magnitudes and squares sum to at most 2^24 make every single-precision
    // partial sum a whole number of at most 2^24, held exactly: the sums are then the exact
    // ones, which double precision takes in any order (four lanes side by side). A larger
    // value makes the double sum of squares exceed 2^24 too; then the sums are taken in single
    // precision, in order.
    constexpr double exact = 16777216.0; // 2^24
    double ls[4] = {}, la[4] = {}, lq[4] = {};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int l = 0; l < 4; l++) {
            const double x = v[i + l];
            ls[l] += x, la[l] += std::fabs(x), lq[l] += x * x;
        }
    for (; i < n; i++) {
        const double x = v[i];
        ls[0] += x, la[0] += std::fabs(x), lq[0] += x * x;
    }
    const double dsum = (ls[0] + ls[1]) + (ls[2] + ls[3]);
    const double dabs = (la[0] + la[1]) + (la[2] + la[3]);
    const double dsq = (lq[0] + lq[1]) + (lq[2] + lq[3]);
    float sum, sumsq;
    if (dabs <= exact && dsq <= exact) {
        sum = static_cast<float>(dsum);
        sumsq = static_cast<float>(dsq);
    } else {
        sum = sumsq = 0;
        for (size_t k = 0; k < n; k++) {
            const float f = static_cast<float>(v[k]);
            sum += f;
            sumsq += f * f;
        }
    }
    const float m = sum / static_cast<float>(n);
    const double var =
        (static_cast<double>(sumsq) - static_cast<double>(sum) * m) / static_cast<double>(n - 1);
    *m_out = m;
    *s_out = var > 0 ? std::sqrt(var) : 0.0; // single-precision sums can leave a tiny negative
}

// Keeps, in their order, the values with |v - centre| < width (integer comparison); returns
// how many are left.
size_t keep_within(int32_t *v, size_t n, int64_t centre, int64_t width) {
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        const int64_t d = static_cast<int64_t>(v[i]) - centre;
        v[kept] = v[i];
        kept += (d < 0 ? -d : d) < width;
    }
    return kept;
}

int64_t irint(double v) { return saturate_to_int32(std::rint(v)); }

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
    // One box of values fits on the stack; longer lists take the heap.
    int32_t local[LEVEL_BOX * LEVEL_BOX];
    std::vector<int32_t> heap;
    int32_t *v = local;
    if (n > LEVEL_BOX * LEVEL_BOX) {
        heap.resize(static_cast<size_t>(n));
        v = heap.data();
    }
    size_t k = 0;
    for (int i = 0; i < n; i++) {
        v[k] = values[i];
        k += values[i] > ryzo_zero && values[i] < ovf_value;
    }
    double m = 0, s = 0;
    clip_stats(v, k, &m, &s);
    // A clip that removes nothing leaves the same values in the same order, so the same
    // statistics: they are taken again only after a change.
    for (double times : {20.0, 10.0, 5.0, 2.0}) {
        const size_t before = k;
        k = keep_within(v, k, irint(m), irint(times * s));
        if (k != before) clip_stats(v, k, &m, &s);
    }
    if (k == 0) return;
    while (s > 0 && std::fabs(m / s) < 4) {
        const size_t before = k;
        k = keep_within(v, k, irint(m), irint(s));
        if (k == before) break;
        clip_stats(v, k, &m, &s);
        if (k == 0) return;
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

namespace {

// The level of the 49 x 49 box of each record, wanted twice per spot (its radius and its mask):
// taken once per record when there is room to keep them, else at each use.
struct spot_levels {
    const int32_t *src;
    int width, height;
    const dps_peak *peaks;
    std::vector<double> mean, sigma;

    spot_levels(const int32_t *s, int w, int h, const dps_peak *p, int count, bool keep)
        : src(s), width(w), height(h), peaks(p) {
        if (!keep || count <= 0) return;
        try {
            mean.resize(static_cast<size_t>(count));
            sigma.resize(static_cast<size_t>(count));
        } catch (const std::bad_alloc &) {
            mean.clear(), sigma.clear();
            return;
        }
        for (int k = 0; k < count; k++)
            take(k, &mean[k], &sigma[k]);
    }
    // The rounded centre of record k.
    int cx(int k) const { return static_cast<int>(peaks[k].x + 0.5f); }
    int cy(int k) const { return static_cast<int>(peaks[k].y + 0.5f); }
    void take(int k, double *m, double *s) const {
        box_level(src, width, height, cx(k), cy(k), m, s);
    }
    void get(int k, double *m, double *s) const {
        if (mean.empty())
            take(k, m, s);
        else
            *m = mean[k], *s = sigma[k];
    }
};

int spot_radii(const spot_levels &levels, dps_peak *peaks, int count) {
    if (ryzo_ncircle[0] == 0) init_ryzo_circles();
    const int32_t *src = levels.src;
    const int width = levels.width, height = levels.height;
    int histogram[MAX_RADIUS + 1] = {};
    for (int k = 0; k < count; k++) {
        const int x = levels.cx(k), y = levels.cy(k);
        double mean = 0, sigma = 0;
        levels.get(k, &mean, &sigma);
        const int32_t level = saturate_to_int32(mean);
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
    say("Average Spot Radius: %1.1f pixels\n", average);
    if (debug) {
        say("Peak radii...\n");
        for (int r = 0; r <= MAX_RADIUS; r++)
            say("%d %d\n", r, histogram[r]);
        int smallest = -1, largest = -1;
        for (int r = 0; r <= MAX_RADIUS; r++)
            if (histogram[r]) {
                if (smallest < 0) smallest = r;
                largest = r;
            }
        if (smallest >= 0) {
            say("Smallest Radius: %d\n", smallest);
            say("Largest Radius: %d\n", largest);
        }
    }
    return total ? static_cast<int>(0.5 + average) : 1;
}

void mask_spots(const spot_levels &levels, int count, int32_t *out) {
    const int32_t *src = levels.src;
    const int width = levels.width, height = levels.height;
    for (int k = 0; k < count; k++) {
        const int x = levels.cx(k), y = levels.cy(k);
        double mean = 0, sigma = 0;
        levels.get(k, &mean, &sigma);
        const int32_t t = saturate_to_int32(mean + 2 * sigma);
        const int s = levels.peaks[k].isigma > 100 ? 49 : 25;
        // The square clipped to the image.
        const int x0 = std::max(x - s / 2, 0), x1 = std::min(x - s / 2 + s, width);
        const int y0 = std::max(y - s / 2, 0), y1 = std::min(y - s / 2 + s, height);
        for (int yy = y0; yy < y1; yy++) {
            const size_t row = static_cast<size_t>(yy) * static_cast<size_t>(width);
            for (int xx = x0; xx < x1; xx++)
                if (src[row + xx] > t) out[row + xx] = -1;
        }
        make_mask_circle3(out, width, height, x, y, 1);
    }
}

} // namespace

void mask_out_spots(const int32_t *src, int width, int height, const dps_peak *peaks, int count,
                    int32_t *out) {
    mask_spots(spot_levels(src, width, height, peaks, count, false), count, out);
}

int find_peaksize(const int32_t *src, int width, int height, dps_peak *peaks, int count) {
    return spot_radii(spot_levels(src, width, height, peaks, count, false), peaks, count);
}

int bg_remove_spots(const int32_t *src, int width, int height, int32_t *out, int32_t *scratch) {
    const size_t n =
        static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    // The masked copy: in the caller's scratch image, or in one of its own (taken before the
    // search, as its failure ends the call; its pages are touched only when there are spots).
    pixel_vector own;
    int32_t *masked = scratch;
    if (!masked) {
        if (!make_work(own, n)) return -1;
        masked = own.data();
    }
    const int count = dps_peaksearch_slow(src, width, height, 0, 5, 0, 5.0f, nullptr);
    dps_peak *peaks = dps_peaks.data();
    const spot_levels levels(src, width, height, peaks, count, true);
    spot_radii(levels, peaks, count);
    if (count > 0) { // the fits below are its only readers
        memcpy(masked, src, n * sizeof(int32_t));
        mask_spots(levels, count, masked);
    }
    memcpy(out, src, n * sizeof(int32_t));

    int32_t patch[MAX_PATCH * MAX_PATCH], box[MAX_PATCH * MAX_PATCH], cls[MAX_PATCH * MAX_PATCH];
    for (int k = 0; k < count; k++) {
        const dps_peak &p = peaks[k];
        const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
        const int level = saturate_to_int32(p.background + 0.5);
        const int r = p.spot_radius;
        int b = std::clamp(4 * r + 1, 11, 41);
        double residual = 0;
        find_best_plane(masked, width, height, x, y, patch, b, b, &residual, level);
        while (residual >= 100 && b <= 41) {
            b += 10;
            find_best_plane(masked, width, height, x, y, patch, b, b, &residual, level);
        }
        if (residual >= 100) {
            b = 2 * r + 1;
            std::fill_n(patch, b * b, saturate_to_int32(p.background));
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
