// The peak search: a fast block search (one candidate per 5 x 5 or 7 x 7 block), the ice-ring
// finder, and the common tail: ice-ring removal, close-pair suppression, ranking and the peak
// files. The slow search (every local maximum, measured on digital circles) is in
// peaksearch_slow.cpp.
#include "features/features.hpp"
#include "features/peak_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace peak_records;

static constexpr int MAX_RING_RADIUS = 8192; // largest radius of the ice-ring profile

int int_compare(const void *a, const void *b) {
    int32_t x, y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return (x > y) - (x < y);
}

int sortfunc(const void *a, const void *b) {
    const float sa = static_cast<const dps_peak *>(a)->isigma;
    const float sb = static_cast<const dps_peak *>(b)->isigma;
    return (sa < sb) - (sa > sb);
}

int near_edge(const int32_t *data, int width, int height, int x, int y) {
    if (x < 6 || y < 6 || x >= width - 6 || y >= height - 6) return 1;
    // The box reaches 5 pixels out and its neighbours 6, all inside the image.
    for (int j = y - 5; j <= y + 5; j++) {
        for (int i = x - 5; i <= x + 5; i++) {
            if (pixel(data, width, i, j) > ryzo_zero) continue;
            int low = 0;
            for (int dj = -1; dj <= 1; dj++)
                for (int di = -1; di <= 1; di++)
                    if ((di || dj) && pixel(data, width, i + di, j + dj) <= ryzo_zero) low++;
            if (low >= 2) return 1;
        }
    }
    return 0;
}

// ---- fast path --------------------------------------------------------------------------------

// I/sigma of the (2L+1)^2 box at (x, y), which lies inside the image: inner (2L-1)^2 pixels
// against the one-pixel ring, the ring scaled to the inner area by their pixel counts. Like
// the rest of the search it counts only pixels above the gap level: a negative gap or
// bad-pixel code in the ring would otherwise pass for negative background and make a lone
// count look like a strong spot.
template <int L>
static double box_isigma(const int32_t *data, int width, int x, int y, int ovf, int *novf) {
    constexpr int side = 2 * L + 1;
    const int32_t zero = ryzo_zero;
    const int32_t *top = data + static_cast<size_t>(y - L) * static_cast<size_t>(width) + (x - L);
    // First the plain sums, and whether every pixel is plain; the usual box has no gap pixel
    // and no overload, and then the counts are the nominal ones. A pixel is plain (above the
    // gap level, below the overload) when its offset from zero + 1, taken modulo 2^32, is
    // below plain_span: the two bounds become one unsigned maximum. The maxima are kept per
    // column and combined at the end: one running maximum over the whole box is a chain of
    // dependent steps, per-column ones run side by side.
    const int64_t plain_span = int64_t{ovf} - zero - 1; // count of plain values, if any
    const uint32_t base = static_cast<uint32_t>(zero) + 1u;
    int64_t inner = 0, all = 0;
    uint32_t col_off[side] = {};
    for (int j = 0; j < side; j++) {
        const int32_t *row = top + static_cast<size_t>(j) * static_cast<size_t>(width);
        int64_t mid = 0;
        for (int i = 1; i < side - 1; i++)
            mid += row[i];
        all += mid + row[0] + row[side - 1];
        if (j > 0 && j < side - 1) inner += mid;
        for (int i = 0; i < side; i++) {
            const uint32_t off = static_cast<uint32_t>(row[i]) - base;
            col_off[i] = off > col_off[i] ? off : col_off[i];
        }
    }
    uint32_t off = 0;
    for (int i = 0; i < side; i++)
        off = col_off[i] > off ? col_off[i] : off;
    int n_inner = (side - 2) * (side - 2), n_all = side * side, over = 0;
    if (plain_span <= 0 || off >= static_cast<uint64_t>(plain_span)) {
        inner = all = 0;
        n_inner = n_all = 0;
        for (int j = 0; j < side; j++) {
            const int32_t *row = top + static_cast<size_t>(j) * static_cast<size_t>(width);
            for (int i = 0; i < side; i++) {
                const int32_t v = row[i];
                over += v >= ovf;
                if (v <= zero) continue;
                const bool in = j > 0 && j < side - 1 && i > 0 && i < side - 1;
                all += v;
                n_all++;
                if (in) inner += v, n_inner++;
            }
        }
    }
    *novf = over;
    const int64_t ring = all - inner;
    const int n_ring = n_all - n_inner;
    if (n_ring == 0) return 0; // no background to measure against
    const double J = static_cast<double>(inner);
    const double N = static_cast<double>(ring) * n_inner / n_ring;
    const double sigma = std::sqrt(std::fabs(J + N));
    return sigma > 0 ? (J - N) / sigma : 0.0;
}

// cmass with a box of 2*(box/2)+1 pixels a side, for the common case of boxes inside the
// image: the same sums in exact integers, and the same refinement around the rounded centre.
// Boxes that reach over the border go to cmass itself.
static bool box_inside(int width, int height, int x, int y, int half) {
    return x - half >= 0 && y - half >= 0 && x + half < width && y + half < height;
}
// Always inlined so that box_centre can hand it the search's usual half sides as constants,
// and the row loops unroll for them.
[[gnu::always_inline]] static inline bool box_centre_of(const int32_t *data, int width, int x,
                                                        int y, int half, double *cx, double *cy) {
    int64_t s = 0, sx = 0, sy = 0;
    for (int j = -half; j <= half; j++) {
        const int32_t *row = data + static_cast<size_t>(y + j) * static_cast<size_t>(width) + x;
        int64_t rs = 0, rx = 0;
        for (int i = -half; i <= half; i++) {
            rs += row[i];
            rx += static_cast<int64_t>(i) * row[i];
        }
        s += rs;
        sx += rx + static_cast<int64_t>(x) * rs;
        sy += static_cast<int64_t>(y + j) * rs;
    }
    if (s == 0) return false;
    *cx = static_cast<double>(sx) / static_cast<double>(s);
    *cy = static_cast<double>(sy) / static_cast<double>(s);
    return true;
}
static bool box_centre(const int32_t *data, int width, int x, int y, int half, double *cx,
                       double *cy) {
    switch (half) {
    case 1:
        return box_centre_of(data, width, x, y, 1, cx, cy);
    case 2:
        return box_centre_of(data, width, x, y, 2, cx, cy);
    case 3:
        return box_centre_of(data, width, x, y, 3, cx, cy);
    case 4:
        return box_centre_of(data, width, x, y, 4, cx, cy);
    default:
        return box_centre_of(data, width, x, y, half, cx, cy);
    }
}
void peak_cmass(const int32_t *data, int width, int height, int x, int y, int box, double *cx,
                double *cy) {
    const int half = box / 2;
    if (!box_inside(width, height, x, y, half)) {
        cmass(data, width, height, x, y, cx, cy, box, box);
        return;
    }
    if (!box_centre(data, width, x, y, half, cx, cy)) {
        *cx = x;
        *cy = y;
    }
    const int rx = static_cast<int>(std::nearbyint(*cx)),
              ry = static_cast<int>(std::nearbyint(*cy));
    if (rx == x && ry == y) return;
    if (!box_inside(width, height, rx, ry, half)) {
        cmass(data, width, height, x, y, cx, cy, box, box);
        return;
    }
    if (!box_centre(data, width, rx, ry, half, cx, cy)) {
        *cx = rx;
        *cy = ry;
    }
}

// 1 when (x, y) is at least as high as each pixel at Chebyshev distance 3 (inside the image).
static int tops_ring3(const int32_t *data, int width, int x, int y) {
    const int32_t v = pixel(data, width, x, y);
    for (int d = -3; d <= 3; d++) {
        if (pixel(data, width, x + d, y - 3) > v || pixel(data, width, x + d, y + 3) > v) return 0;
        if (pixel(data, width, x - 3, y + d) > v || pixel(data, width, x + 3, y + d) > v) return 0;
    }
    return 1;
}

// out[i] = the maximum of column i over the `rows` rows starting at band, which are `width`
// apart; one read of each row, all of them fused.
template <int rows> static void column_maxima(const int32_t *band, int width, int32_t *out) {
    const size_t stride = static_cast<size_t>(width);
    int i = 0;
    for (; i + LANES <= width; i += LANES) {
        int32_t m[LANES];
        for (int k = 0; k < LANES; k++)
            m[k] = band[i + k];
        for (int j = 1; j < rows; j++) {
            const int32_t *row = band + static_cast<size_t>(j) * stride + i;
            for (int k = 0; k < LANES; k++)
                m[k] = row[k] > m[k] ? row[k] : m[k];
        }
        std::memcpy(out + i, m, sizeof m);
    }
    for (; i < width; i++) {
        int32_t m = band[i];
        for (int j = 1; j < rows; j++) {
            const int32_t v = band[static_cast<size_t>(j) * stride + i];
            m = v > m ? v : m;
        }
        out[i] = m;
    }
}

// Smallest and largest of n values, in lanes so that it vectorises at any optimisation level.
static void value_range(const int32_t *data, size_t n, int32_t *lo_out, int32_t *hi_out) {
    int32_t lo = data[0], hi = data[0];
    size_t i = 0;
    if (n >= LANES) {
        int32_t l[LANES], h[LANES];
        for (int k = 0; k < LANES; k++)
            l[k] = h[k] = data[k];
        for (i = LANES; i + LANES <= n; i += LANES)
            for (int k = 0; k < LANES; k++) {
                const int32_t v = data[i + k];
                l[k] = v < l[k] ? v : l[k];
                h[k] = v > h[k] ? v : h[k];
            }
        for (int k = 0; k < LANES; k++) {
            lo = l[k] < lo ? l[k] : lo;
            hi = h[k] > hi ? h[k] : hi;
        }
    }
    for (; i < n; i++) {
        lo = data[i] < lo ? data[i] : lo;
        hi = data[i] > hi ? data[i] : hi;
    }
    *lo_out = lo;
    *hi_out = hi;
}

// u is the block size (5 below spacing 5, else 7); a constant, so the block loops unroll.
template <int u>
static int fast_peak_search(const int32_t *data, int width, int height, int box, float min_isigma,
                            int avoid_zero) {
    constexpr int L = u / 2, t = L + 1;
    const int ovf = ovf_value;
    // Column maxima over the u + 1 rows of a band of blocks, so that a block's maximum is the
    // maximum of u + 1 of them.
    std::vector<int32_t> colmax;
    try {
        colmax.resize(static_cast<size_t>(width));
    } catch (const std::bad_alloc &) {
        say("error: not enough memory for dps_peaksearch.\n");
        return -1;
    }
    for (int rw = t; rw < height - L; rw += u) {
        const int top = rw - t;
        const int32_t *band = data + static_cast<size_t>(top) * static_cast<size_t>(width);
        column_maxima<u + 1>(band, width, colmax.data());
        for (int cv = t; cv < width - L; cv += u) {
            // Maximum over the block and one extra row above and column to the left, taken
            // as a scan of rows top to bottom, each right to left, where only a strictly
            // greater value replaces: the first place of the maximum in that order wins. The
            // value is found first, then its place.
            const int left = cv - t;
            const int32_t *win = band + left;
            int32_t best = colmax[left];
            for (int i = 1; i <= u; i++)
                best = colmax[left + i] > best ? colmax[left + i] : best;
            if (best < 2) continue;
            // Only columns whose maximum is the block's can hold it, usually one: listing them
            // right to left keeps the order of the scan while reading a column, not the block.
            int cols[u + 1], ncols = 0;
            for (int i = u; i >= 0; i--)
                if (colmax[left + i] == best) cols[ncols++] = i;
            int bx = -1, by = -1;
            for (int j = 0; j <= u && by < 0; j++) {
                const int32_t *row = win + static_cast<size_t>(j) * static_cast<size_t>(width);
                for (int k = 0; k < ncols; k++)
                    if (row[cols[k]] == best) {
                        bx = left + cols[k];
                        by = top + j;
                        break;
                    }
            }
            if (by == top || bx == left) continue; // belongs to a neighbour block
            double cx = bx, cy = by;
            peak_cmass(data, width, height, bx, by, box, &cx, &cy);
            const int X = static_cast<int>(cx + 0.5), Y = static_cast<int>(cy + 0.5);
            // All tests must pass and none has side effects: the cheap ones go first.
            if (Y < 3 || Y >= height - 3 || X < 3 || X >= width - 3) continue;
            if (!tops_ring3(data, width, X, Y)) continue;
            int novf = 0;
            const double isig = box_isigma<L>(data, width, X, Y, ovf, &novf);
            if (!(static_cast<float>(isig) > min_isigma)) continue;
            if (novf >= 7 && show_ovf) continue;
            if (avoid_zero && near_edge(data, width, height, X, Y)) continue;
            dps_peak p;
            p.y = static_cast<float>(cy);
            p.x = static_cast<float>(cx);
            p.isigma = static_cast<float>(isig);
            if (add_peak_record(p) < 0) return 1; // the records so far are kept
        }
    }
    return 1;
}

// ---- ice rings --------------------------------------------------------------------------------

// Robust radial profile around the beam centre; its gradient is compared with the gradient's
// local spread, and three outlying steps in a row flag the radii within 10 of them.
void find_ice_rings(const int32_t *data, int width, int height) {
    std::fill(std::begin(ignore), std::end(ignore), int16_t{0});
    // A centre far off the image would overflow the integer conversion; no radius from
    // beyond these limits can reach the image anyway.
    const double lim = 1e9;
    const int bx = static_cast<int>(std::clamp(beam_x_pixels, -lim, lim));
    const int by = static_cast<int>(std::clamp(beam_y_pixels, -lim, lim));
    int64_t R = 0;
    for (double dx : {double(bx) - 1, double(bx) - width - 2})
        for (double dy : {double(by) - 1, double(by) - height - 2})
            R = std::max<int64_t>(R, static_cast<int64_t>(std::sqrt(dx * dx + dy * dy) + 0.5));
    if (R > MAX_RING_RADIUS) {
        say("WARNING: Radius Too Large: %d, Using: %d\n",
            static_cast<int>(std::min<int64_t>(R, INT32_MAX)), MAX_RING_RADIUS);
        say("WARNING: Check the Beam Center (Edit->Settings)\n");
        say("WARNING: Beam Center: %f,%f\n", beam_x_pixels, beam_y_pixels);
        R = MAX_RING_RADIUS;
    }
    const int nr = MAX_RING_RADIUS + 1;
    std::vector<float> sum(nr), mean(nr), sigma(nr), profile(nr);
    std::vector<int> count(nr);

    // One pass over the image per statistic; `visit` hands each counted pixel with its radius.
    auto visit = [&](auto &&f) {
        for (int y = 0; y < height; y++) {
            const double ddy = double(by) - y;
            const int32_t *row = data + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int x = 0; x < width; x++) {
                const int32_t v = row[x];
                if (v == 0) continue;
                const double ddx = double(bx) - x;
                const double d = std::sqrt(ddx * ddx + ddy * ddy) + 0.5;
                if (d >= nr) continue;
                f(static_cast<int>(d), static_cast<float>(v));
            }
        }
    };
    // Windows have strict bounds: a radius whose pixels all hold one value (zero spread)
    // keeps none of them and its profile is 0.
    auto inside = [](float v, float m, float half) { return v > m - half && v < m + half; };
    auto reset = [&] {
        std::fill(sum.begin(), sum.end(), 0.0f);
        std::fill(count.begin(), count.end(), 0);
    };
    auto finish_mean = [&](std::vector<float> &out) {
        for (int r = 0; r < nr; r++)
            out[r] = count[r] ? sum[r] / count[r] : 0.0f;
    };
    auto finish_sigma = [&](std::vector<float> &out) {
        for (int r = 0; r < nr; r++)
            out[r] = count[r] >= 2 ? std::sqrt(sum[r] / (count[r] - 1)) : 0.0f;
    };

    reset();
    visit([&](int r, float v) { sum[r] += v, count[r]++; });
    finish_mean(mean);
    reset();
    visit([&](int r, float v) { sum[r] += (v - mean[r]) * (v - mean[r]), count[r]++; });
    finish_sigma(sigma);
    std::vector<float> mean2(nr), sigma2(nr);
    reset();
    visit([&](int r, float v) {
        if (inside(v, mean[r], 8 * sigma[r])) sum[r] += v, count[r]++;
    });
    finish_mean(mean2);
    reset();
    visit([&](int r, float v) {
        if (inside(v, mean2[r], 8 * sigma[r]))
            sum[r] += (v - mean2[r]) * (v - mean2[r]), count[r]++;
    });
    finish_sigma(sigma2);
    reset();
    visit([&](int r, float v) {
        if (inside(v, mean2[r], 4 * sigma2[r])) sum[r] += v, count[r]++;
    });
    finish_mean(profile);

    const int M = R >= 11 ? static_cast<int>(R) - 10 : 0;
    std::vector<double> grad(static_cast<size_t>(M)), gmean(static_cast<size_t>(M)),
        gsigma(static_cast<size_t>(M));
    for (int j = 0; j < M; j++)
        grad[j] = double(profile[j + 1]) - profile[j];
    for (int j = 0; j < M; j++) {
        const int lo = std::max(0, j - M / 10), hi = std::min(M - 1, j - M / 10 + M / 5 - 1);
        const int cnt = hi - lo + 1;
        gmean[j] = 0;
        gsigma[j] = 1;
        if (R <= 14 || cnt < 2) continue;
        double s = 0;
        for (int i = lo; i <= hi; i++)
            s += grad[i];
        const double m = s / cnt;
        double ss = 0;
        for (int i = lo; i <= hi; i++)
            ss += (grad[i] - m) * (grad[i] - m);
        const double sd = std::sqrt(ss / (cnt - 1));
        gmean[j] = m;
        if (sd == 0) continue; // sigma 1
        double s2 = 0;
        int c2 = 0;
        for (int i = lo; i <= hi; i++)
            if (std::fabs(grad[i] - m) / sd < 2) s2 += grad[i], c2++;
        if (c2 < 2) {
            gsigma[j] = 0;
            continue;
        }
        const double m2 = s2 / c2;
        double ss2 = 0;
        for (int i = lo; i <= hi; i++)
            if (std::fabs(grad[i] - m) / sd < 2) ss2 += (grad[i] - m2) * (grad[i] - m2);
        gmean[j] = m2;
        gsigma[j] = std::sqrt(ss2 / (c2 - 1));
    }
    auto outlier = [&](int i) {
        return gsigma[i] != 0 && std::fabs(grad[i] - gmean[i]) / gsigma[i] > 3;
    };
    if (R >= 13) {
        for (int p = 0; p <= R - 13; p++) {
            if (!(outlier(p) && outlier(p + 1) && outlier(p + 2))) continue;
            for (int r = p + 1 - 10; r <= p + 1 + 10; r++)
                if (r >= 0 && r <= MAX_RING_RADIUS) ignore[r] = 1;
        }
    }

    if (debug) {
        printf("\n\"Radial Data\"\n");
        for (int r = 0; r <= R - 10; r++)
            printf("%d %f\n", r, profile[r]);
        printf("\n\"Gradient\"\n");
        for (int j = 0; j < M; j++)
            printf("%d %f\n", j, grad[j]);
        printf("\n\"Sigma of Gradient\"\n");
        for (int j = 0; j < M; j++)
            printf("%d %f\n", j, gsigma[j]);
        printf("\n\"I/Sigma of Gradient\"\n");
        for (int j = 0; j < M; j++)
            printf("%d %f\n", j, gsigma[j] != 0 ? (grad[j] - gmean[j]) / gsigma[j] : 0.0);
        printf("\n\"Ignored radii\"\n");
        for (int j = 0; j < M; j++)
            printf("%d %d\n", j, ignore[j] * 10);
        fflush(stdout);
    }
}

// ---- the search -------------------------------------------------------------------------------

// Record pk meets a later record pr: when they are closer than the spacing in both directions
// the weaker is rejected (a tie rejects pk). 1 when pk itself went, so it meets no more.
[[nodiscard]] static int reject_weaker_if_close(dps_peak &pk, dps_peak &pr, int spacing) {
    if (pr.isigma == PEAK_REJECTED) return 0;
    if (!(std::fabs(double(pk.y) - pr.y) < spacing && std::fabs(double(pk.x) - pr.x) < spacing))
        return 0;
    if (pk.isigma > pr.isigma) {
        reject(pr);
        return 0;
    }
    reject(pk);
    return 1;
}

// Every pair in record order; the fallback when the cell index cannot be had.
static void suppress_close_pairs_slowly(std::vector<dps_peak> &peaks, int spacing) {
    for (size_t k = 0; k < peaks.size(); k++) {
        dps_peak &pk = peaks[k];
        if (pk.isigma == PEAK_REJECTED) continue;
        for (size_t r = k + 1; r < peaks.size(); r++)
            if (reject_weaker_if_close(pk, peaks[r], spacing)) break;
    }
}

// Of two records closer than the spacing in both directions the weaker is rejected (ties:
// the earlier one): each record in turn meets the later ones in record order. Records are
// indexed by spacing-sized cells so that a record meets only those of its 3 x 3 cells, which
// holds every record close enough to matter; the outcome is that of comparing all pairs.
void suppress_close_pairs(std::vector<dps_peak> &peaks, int spacing) {
    struct cell_entry {
        int64_t cy, cx;
        size_t index;
        bool operator<(const cell_entry &o) const {
            return cy != o.cy ? cy < o.cy : cx != o.cx ? cx < o.cx : index < o.index;
        }
    };
    auto cell = [spacing](float v) {
        return static_cast<int64_t>(std::floor(static_cast<double>(v) / spacing));
    };
    std::vector<cell_entry> cells;
    std::vector<size_t> near;
    try { // every allocation happens before the first rejection
        cells.reserve(peaks.size());
        near.reserve(peaks.size());
    } catch (const std::bad_alloc &) {
        suppress_close_pairs_slowly(peaks, spacing);
        return;
    }
    for (size_t i = 0; i < peaks.size(); i++)
        if (peaks[i].isigma != PEAK_REJECTED)
            cells.push_back({cell(peaks[i].y), cell(peaks[i].x), i});
    std::sort(cells.begin(), cells.end());

    for (size_t k = 0; k < peaks.size(); k++) {
        dps_peak &pk = peaks[k];
        if (pk.isigma == PEAK_REJECTED) continue;
        const int64_t cy = cell(pk.y), cx = cell(pk.x);
        near.clear();
        for (int64_t dy = -1; dy <= 1; dy++) {
            auto lo = std::lower_bound(cells.begin(), cells.end(), cell_entry{cy + dy, cx - 1, 0});
            for (auto it = lo; it != cells.end() && it->cy == cy + dy && it->cx <= cx + 1; ++it)
                if (it->index > k) near.push_back(it->index);
        }
        std::sort(near.begin(), near.end());
        for (size_t r : near)
            if (reject_weaker_if_close(pk, peaks[r], spacing)) break;
    }
}

static int peak_search(const int32_t *data, int width, int height, int max_spots, int spacing,
                       double min_isigma) {
    const int box = std::clamp(spacing, 3, 9);
    const float min_sig = static_cast<float>(min_isigma);
    const float fast_min = min_sig > 0 ? min_sig : 1.0f;
    if (start_peak_records() < 0) return -1;
    if (!data || width <= 0 || height <= 0) {
        width = 0;
        height = 0;
    }

    // A batch run shows no image, so nothing has fixed the gap level yet: fix it as the
    // display and the picture conversion do, or detectors that mark gaps with negative codes
    // over a zero background (Pilatus, Eiger) would lose every spot to Avoid Zero Pixels.
    if (find_peaks && !ryzo_zero_set && width > 0) {
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
        int32_t lo, hi;
        value_range(data, n, &lo, &hi);
        ryzo_zero = (lo < 0 || hi > 65535 || data_format == FMT_HDF5 || ovf_value > 65535) ? -1 : 0;
    }

    int fast = 1, avoid_zero = 1;
    ignore_ice_rings = 0;
    if (!find_peaks) {
        if (peak_switches_hook) peak_switches_hook();
        ignore_ice_rings = ignore_ice_toggle;
        fast = fast_peak_search_toggle;
        avoid_zero = avoid_zero_pixels_toggle;
    }
    if (fast && debug) {
        say("fast_peak_search=%d\n", fast);
        say("avoid_zero_pixels=%d\n", avoid_zero);
        say("ignore_ice_rings=%d\n", ignore_ice_rings);
    }
    if (ignore_ice_rings && width > 0) find_ice_rings(data, width, height);
    if (fast) {
        int ok = 1;
        if (width > 0 && spacing < 5)
            ok = fast_peak_search<5>(data, width, height, box, fast_min, avoid_zero);
        else if (width > 0)
            ok = fast_peak_search<7>(data, width, height, box, fast_min, avoid_zero);
        if (ok < 0) return -1;
    } else {
        dps_peaksearch_slow(data, width, height, max_spots, spacing, 1, min_sig, nullptr);
        if (dps_peaks.capacity() == 0) return -1; // its records could not be had
    }

    if (ignore_ice_rings) {
        say("Beam Center (used for ice ring removal): %1.2f %1.2f\n", beam_x_pixels, beam_y_pixels);
        for (dps_peak &p : dps_peaks) {
            if (p.isigma == PEAK_REJECTED) continue;
            const double dy = beam_y_pixels - p.y, dx = beam_x_pixels - p.x;
            const double d = std::sqrt(dy * dy + dx * dx) + 0.5;
            if (d < MAX_RING_RADIUS && ignore[static_cast<int>(d)]) reject(p);
        }
    }
    if (spacing >= 1) suppress_close_pairs(dps_peaks, spacing);
    qsort_fast(dps_peaks.data(), dps_peaks.size(), sizeof(dps_peak), sortfunc);

    const int n = static_cast<int>(dps_peaks.size());
    const int count = (max_spots > 0 && max_spots < n) ? max_spots : n;
    if (write_peak_files(dps_peaks.data(), count) < 0) return -1;
    return count;
}

int dps_peaksearch(const int32_t *data, int width, int height, int max_spots, int spacing,
                   double min_isigma) {
    try {
        return peak_search(data, width, height, max_spots, spacing, min_isigma);
    } catch (const std::bad_alloc &) { // the ice-ring profile or the text of the files
        say("error: not enough memory for dps_peaksearch.\n");
        return -1;
    }
}
