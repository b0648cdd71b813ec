// The peak search: a fast block search (one candidate per 5 x 5 or 7 x 7 block) and a slow
// search (every local maximum, measured on digital circles), the ice-ring finder, and the
// common tail: ice-ring removal, close-pair suppression, ranking and the peak files.
#include "features/features.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

static constexpr int PEAK_ROOM_STEP = 8192;  // records are allocated and grown in these steps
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

static inline int32_t pixel(const int32_t *data, int width, int x, int y) {
    return data[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

static inline void reject(dps_peak &p) {
    p.y = PEAK_REJECTED;
    p.x = PEAK_REJECTED;
    p.isigma = PEAK_REJECTED;
}

// Drops the records of the previous search and makes room for the first 8192 of this one.
static int start_peak_records() {
    try {
        std::vector<dps_peak>().swap(dps_peaks);
        dps_peaks.reserve(PEAK_ROOM_STEP);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "error: not enough memory for dps_peaksearch.\n");
        fflush(stderr);
        return -1;
    }
    return 1;
}

// Appends a record, growing the room by 8192 when it is full.
static int add_peak_record(const dps_peak &p) {
    if (dps_peaks.size() == dps_peaks.capacity()) {
        try {
            dps_peaks.reserve(dps_peaks.capacity() + PEAK_ROOM_STEP);
        } catch (const std::bad_alloc &) {
            fprintf(stderr, "error: not enough memory for dps_peaksearch (%d spots).\n",
                    static_cast<int>(dps_peaks.size()));
            fflush(stderr);
            return -1;
        }
    }
    dps_peaks.push_back(p);
    return 1;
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

// Fixed-size lanes of columns: the compiler cannot prove that the output does not overlap the
// image, so a plain loop over the row stays scalar; a small local array of lanes does not
// alias anything and vectorises, also without run-time overlap checks.
static constexpr int LANES = 16;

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
        fprintf(stderr, "error: not enough memory for dps_peaksearch.\n");
        fflush(stderr);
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

// ---- slow path --------------------------------------------------------------------------------

static void ensure_circles() {
    if (ryzo_ncircle[RYZO_NCIRCLES - 1] == 0) init_ryzo_circles();
}

// Background level: the median of the values above the gap level in the 49 x 49 box (pixels
// outside the image read 0), at least 1. In the box sorted ascending, with f values at or
// below the gap level, that is the value at index (f + 2401) / 2, or the largest when every
// value is at or below it. The index always lies among the values above the gap level.
//
// The slow search asks this of every candidate (over 100,000 on a large frame). Most of a
// box is background, so the median is near the median of a few spread samples: the values
// are counted into a small histogram of whole values around that guess, with the counts
// below and above it, and the median read from the histogram when it falls inside. Only when
// the guess misses are the values selected (std::nth_element); the result is the same.
static constexpr int LEVEL_SIDE = 49, LEVEL_COUNT = LEVEL_SIDE * LEVEL_SIDE;
static constexpr int LEVEL_BINS = 512;

static int32_t box_background_selected(const int32_t *data, int width, int height, int x, int y) {
    int32_t box[LEVEL_COUNT];
    icut(data, width, height, box, LEVEL_SIDE, LEVEL_SIDE, x - LEVEL_SIDE / 2, y - LEVEL_SIDE / 2);
    const int32_t zero = ryzo_zero;
    int above = 0;
    int32_t largest = box[0];
    for (int i = 0; i < LEVEL_COUNT; i++) {
        const int32_t v = box[i];
        largest = v > largest ? v : largest;
        box[above] = v; // the values above the gap level move to the front
        above += v > zero;
    }
    if (above == 0) return largest;
    const int f = LEVEL_COUNT - above;
    const int k = (f + LEVEL_COUNT) / 2 - f;
    std::nth_element(box, box + k, box + above);
    return box[k];
}

// The median of the values above the gap level of a 49 x 49 box whose rows start at top,
// stride apart, counted into a histogram of LEVEL_BINS whole values around a guess; false when
// it does not fall inside (or no value is above the gap level).
static bool histogram_level(const int32_t *top, size_t stride, int32_t *level) {
    const int32_t zero = ryzo_zero;
    const auto at = [&](int i, int j) { return top[static_cast<size_t>(j) * stride + i]; };
    // The guess: the median of nine samples above the gap level, spread over the box.
    int32_t sample[9];
    int ns = 0;
    for (int j : {4, 24, 44})
        for (int i : {4, 24, 44}) {
            const int32_t v = at(i, j);
            if (v > zero) sample[ns++] = v;
        }
    int64_t guess = int64_t{zero} + 1;
    if (ns > 0) {
        std::nth_element(sample, sample + ns / 2, sample + ns);
        guess = sample[ns / 2];
    }
    const int64_t lo64 = std::max(guess - LEVEL_BINS / 2, int64_t{zero} + 1);
    const int32_t lo = static_cast<int32_t>(std::min<int64_t>(lo64, INT32_MAX));
    uint16_t hist[LEVEL_BINS] = {};
    int above = 0, below = 0; // values above the gap level, and those of them below lo
    for (int j = 0; j < LEVEL_SIDE; j++) {
        const int32_t *row = top + static_cast<size_t>(j) * stride;
        for (int i = 0; i < LEVEL_SIDE; i++) {
            const int32_t v = row[i];
            const uint32_t d = static_cast<uint32_t>(v) - static_cast<uint32_t>(lo);
            if (v <= zero) continue;
            above++;
            if (d < static_cast<uint32_t>(LEVEL_BINS))
                hist[d]++;
            else
                below += v < lo;
        }
    }
    if (above == 0) return false;
    const int f = LEVEL_COUNT - above;
    const int k = (f + LEVEL_COUNT) / 2 - f; // index among the values above the gap
    if (k < below) return false;
    int left = k - below;
    for (int i = 0; i < LEVEL_BINS; i++) {
        if (left < hist[i]) {
            *level = lo + i;
            return true;
        }
        left -= hist[i];
    }
    return false;
}

static int32_t box_background(const int32_t *data, int width, int height, int x, int y) {
    constexpr int half = LEVEL_SIDE / 2;
    const int x0 = x - half, y0 = y - half;
    int32_t b = 0;
    bool found;
    if (x0 < 0 || y0 < 0 || x0 + LEVEL_SIDE > width || y0 + LEVEL_SIDE > height) {
        // A box over the border: its copy, outside pixels 0.
        int32_t box[LEVEL_COUNT];
        icut(data, width, height, box, LEVEL_SIDE, LEVEL_SIDE, x0, y0);
        found = histogram_level(box, LEVEL_SIDE, &b);
    } else {
        found = histogram_level(data + static_cast<size_t>(y0) * static_cast<size_t>(width) + x0,
                                static_cast<size_t>(width), &b);
    }
    if (!found) b = box_background_selected(data, width, height, x, y);
    return b < 1 ? 1 : b;
}

// Background levels of many boxes at once. Boxes of candidates a few pixels apart share most
// of their pixels, and over a frame with many spots each pixel lies in a dozen boxes. The
// levels are therefore read from histograms kept per image column over the 49 rows of the
// boxes in hand, which slide down the image as the boxes are taken in row order: a box's
// histogram is the sum of its 49 columns' ones. Values from lo to lo + LEVEL_RANGE - 1 are
// counted in two levels (coarse bins of 32 values, then the values of one coarse bin), those
// at or below the gap level and those above it but below lo are only counted. A box whose
// median lies outside the binned range, or that reaches over the border, is measured on its
// own by box_background; the level is the same either way.
static constexpr int FINE_BINS = 32, COARSE_BINS = 32;
static constexpr int LEVEL_RANGE = FINE_BINS * COARSE_BINS;

struct column_histograms {
    int width = 0;
    int32_t zero = 0, lo = 1;
    std::vector<uint8_t> fine;   // [coarse bin][column][fine bin]: 49 columns of one coarse bin
                                 // lie side by side
    std::vector<uint8_t> coarse; // [column][coarse bin]
    std::vector<uint8_t> gap;    // per column: values at or below the gap level
    std::vector<uint8_t> below;  // per column: values above the gap level and below lo
    std::vector<int> top;        // per column: first row of its window; -1 before the first
};

static inline void column_count(column_histograms &h, int x, int32_t v, int step) {
    if (v <= h.zero) {
        h.gap[static_cast<size_t>(x)] = static_cast<uint8_t>(h.gap[static_cast<size_t>(x)] + step);
    } else if (v < h.lo) {
        h.below[static_cast<size_t>(x)] =
            static_cast<uint8_t>(h.below[static_cast<size_t>(x)] + step);
    } else {
        const uint32_t d = static_cast<uint32_t>(v) - static_cast<uint32_t>(h.lo);
        if (d >= static_cast<uint32_t>(LEVEL_RANGE)) return; // above the range: not needed
        const size_t c = d / FINE_BINS, xs = static_cast<size_t>(x);
        uint8_t &cf = h.fine[(c * static_cast<size_t>(h.width) + xs) * FINE_BINS + d % FINE_BINS];
        uint8_t &cc = h.coarse[xs * COARSE_BINS + c];
        cf = static_cast<uint8_t>(cf + step);
        cc = static_cast<uint8_t>(cc + step);
    }
}

// Moves the windows of the columns x0 .. x0 + 48 to the rows t .. t + 48. Neighbouring
// columns were mostly moved together before and share their window: each run of columns with
// one window is moved row by row, reading the image along its rows.
static void columns_move(column_histograms &h, const int32_t *data, int x0, int t) {
    const size_t w = static_cast<size_t>(h.width);
    int *top = h.top.data();
    for (int i = x0; i < x0 + LEVEL_SIDE;) {
        const int old = top[i];
        int e = i + 1;
        while (e < x0 + LEVEL_SIDE && top[e] == old)
            e++;
        if (old != t) {
            // Rows leaving the window, then rows entering it.
            int out0 = old, out1 = old + LEVEL_SIDE, in0 = t, in1 = t + LEVEL_SIDE;
            if (old < 0) {
                out1 = out0; // nothing counted yet
            } else if (t > old && t < old + LEVEL_SIDE) {
                out1 = t, in0 = old + LEVEL_SIDE;
            } else if (t < old && t + LEVEL_SIDE > old) {
                out0 = t + LEVEL_SIDE, in1 = old;
            } else {
                // No row in common (boxes far apart): the columns are cleared, which costs
                // only their few used coarse bins, and filled afresh.
                out1 = out0;
                for (int c = i; c < e; c++) {
                    const size_t xs = static_cast<size_t>(c);
                    uint8_t *coarse = &h.coarse[xs * COARSE_BINS];
                    for (size_t b = 0; b < COARSE_BINS; b++)
                        if (coarse[b])
                            std::memset(
                                &h.fine[(b * static_cast<size_t>(h.width) + xs) * FINE_BINS], 0,
                                FINE_BINS);
                    std::memset(coarse, 0, COARSE_BINS);
                    h.gap[xs] = h.below[xs] = 0;
                }
            }
            for (int j = out0; j < out1; j++) {
                const int32_t *row = data + static_cast<size_t>(j) * w;
                for (int c = i; c < e; c++)
                    column_count(h, c, row[c], -1);
            }
            for (int j = in0; j < in1; j++) {
                const int32_t *row = data + static_cast<size_t>(j) * w;
                for (int c = i; c < e; c++)
                    column_count(h, c, row[c], 1);
            }
            for (int c = i; c < e; c++)
                top[c] = t;
        }
        i = e;
    }
}

// Moves the windows of every column from the rows from .. from + 48 (from < 0: nothing counted
// yet) to the rows t .. t + 48, whole image rows at a time. When the boxes are many and close,
// as on a frame with many candidates, the windows of all columns move down together: each
// pixel is counted in once and out once, along the rows, with no per-column bookkeeping.
static void band_move(column_histograms &h, const int32_t *data, int from, int t) {
    if (t == from) return;
    const size_t w = static_cast<size_t>(h.width);
    int out0 = from, out1 = from + LEVEL_SIDE, in0 = t, in1 = t + LEVEL_SIDE;
    if (from < 0) {
        out1 = out0;
    } else if (t > from && t < from + LEVEL_SIDE) {
        out1 = t, in0 = from + LEVEL_SIDE;
    } else if (t < from && t + LEVEL_SIDE > from) {
        out0 = t + LEVEL_SIDE, in1 = from;
    }
    // column_count along an image row, with the record's fields held in locals: the byte
    // counts written could otherwise alias them, and they would be read again for each pixel.
    const int32_t zero = h.zero, lo = h.lo;
    uint8_t *const fine = h.fine.data(), *const coarse = h.coarse.data();
    uint8_t *const gap = h.gap.data(), *const below = h.below.data();
    const int width = h.width;
    const auto count_row = [&](const int32_t *row, uint8_t step) {
        for (int c = 0; c < width; c++) {
            const int32_t v = row[c];
            const size_t xs = static_cast<size_t>(c);
            if (v <= zero) {
                gap[xs] = static_cast<uint8_t>(gap[xs] + step);
            } else if (v < lo) {
                below[xs] = static_cast<uint8_t>(below[xs] + step);
            } else {
                const uint32_t d = static_cast<uint32_t>(v) - static_cast<uint32_t>(lo);
                if (d >= static_cast<uint32_t>(LEVEL_RANGE)) continue;
                const size_t cb = d / FINE_BINS;
                uint8_t &cf = fine[(cb * w + xs) * FINE_BINS + d % FINE_BINS];
                uint8_t &cc = coarse[xs * COARSE_BINS + cb];
                cf = static_cast<uint8_t>(cf + step);
                cc = static_cast<uint8_t>(cc + step);
            }
        }
    };
    for (int j = out0; j < out1; j++)
        count_row(data + static_cast<size_t>(j) * w, static_cast<uint8_t>(-1));
    for (int j = in0; j < in1; j++)
        count_row(data + static_cast<size_t>(j) * w, 1);
}

// The level of the box whose columns x0 .. x0 + 48 hold its rows in their windows; 0 when the
// median is not in the binned range. Its sums of 49 columns' bins run side by side, in wide
// registers where the CPU has AVX2 (a clone chosen at load).
__attribute__((target_clones("avx2", "default"))) static int32_t
column_read(const column_histograms &h, int x0) {
    int f = 0, low = 0;
    for (int i = x0; i < x0 + LEVEL_SIDE; i++) {
        f += h.gap[static_cast<size_t>(i)];
        low += h.below[static_cast<size_t>(i)];
    }
    if (f == LEVEL_COUNT) return 0;
    const int k = (f + LEVEL_COUNT) / 2 - f; // index among the values above the gap level
    if (k < low) return 0;
    int left = k - low;
    uint16_t sum[COARSE_BINS] = {};
    for (int i = x0; i < x0 + LEVEL_SIDE; i++) {
        const uint8_t *c = &h.coarse[static_cast<size_t>(i) * COARSE_BINS];
        for (int b = 0; b < COARSE_BINS; b++)
            sum[b] = static_cast<uint16_t>(sum[b] + c[b]);
    }
    int cb = 0;
    while (cb < COARSE_BINS && left >= sum[cb])
        left -= sum[cb++];
    if (cb == COARSE_BINS) return 0;
    uint16_t fsum[FINE_BINS] = {};
    const uint8_t *fine =
        &h.fine[(static_cast<size_t>(cb) * static_cast<size_t>(h.width) + x0) * FINE_BINS];
    for (int i = 0; i < LEVEL_SIDE; i++)
        for (int b = 0; b < FINE_BINS; b++)
            fsum[b] = static_cast<uint16_t>(fsum[b] + fine[i * FINE_BINS + b]);
    int fb = 0;
    while (left >= fsum[fb])
        left -= fsum[fb++];
    const int32_t b = h.lo + cb * FINE_BINS + fb;
    return b < 1 ? 1 : b;
}

// The level of the box centred on (x, y), which lies inside the image; 0 when the median is
// not in the binned range.
static int32_t column_level(column_histograms &h, const int32_t *data, int x, int y) {
    constexpr int half = LEVEL_SIDE / 2;
    columns_move(h, data, x - half, y - half);
    return column_read(h, x - half);
}

int box_backgrounds(const int32_t *data, int width, int height, const int *xs, const int *ys,
                    size_t n, int32_t *levels) {
    constexpr int half = LEVEL_SIDE / 2;
    const int32_t zero = ryzo_zero;
    column_histograms h;
    std::vector<uint32_t> order;
    std::vector<int32_t> guesses;
    try {
        order.reserve(n);
        guesses.reserve(n);
        for (size_t i = 0; i < n; i++) {
            const int x = xs[i], y = ys[i];
            if (x < 0 || y < 0 || x >= width || y >= height) {
                levels[i] = 0;
                continue;
            }
            if (x - half < 0 || y - half < 0 || x + half >= width || y + half >= height) {
                levels[i] = box_background(data, width, height, x, y);
                continue;
            }
            order.push_back(static_cast<uint32_t>(i));
            // The same nine spread samples as box_background's guess.
            int32_t sample[9];
            int ns = 0;
            for (int j : {-20, 0, 20})
                for (int k : {-20, 0, 20}) {
                    const int32_t v = pixel(data, width, x + k, y + j);
                    if (v > zero) sample[ns++] = v;
                }
            if (ns > 0) {
                std::nth_element(sample, sample + ns / 2, sample + ns);
                guesses.push_back(sample[ns / 2]);
            }
        }
        if (order.empty()) return 1;
        h.width = width;
        h.zero = zero;
        // The binned range starts a little below nearly all guesses.
        int64_t lo = int64_t{zero} + 1;
        if (!guesses.empty()) {
            const size_t p = guesses.size() / 100;
            std::nth_element(guesses.begin(), guesses.begin() + static_cast<ptrdiff_t>(p),
                             guesses.end());
            lo = std::max(lo, int64_t{guesses[p]} - 64);
        }
        h.lo = static_cast<int32_t>(std::min<int64_t>(lo, INT32_MAX - LEVEL_RANGE));
        const size_t w = static_cast<size_t>(width);
        h.fine.assign(w * LEVEL_RANGE, 0);
        h.coarse.assign(w * COARSE_BINS, 0);
        h.gap.assign(w, 0);
        h.below.assign(w, 0);
        h.top.assign(w, -1);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    // Many boxes over the rows they span: the windows of all columns move down together, the
    // boxes taken in row order (band_move); few boxes: only the columns of each box
    // (columns_move). Either way the counts of a box are the same.
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return ys[a] != ys[b] ? ys[a] < ys[b] : a < b; });
    const int first = ys[order.front()], last = ys[order.back()];
    const bool band =
        static_cast<uint64_t>(order.size()) * LEVEL_SIDE * 4 >=
        static_cast<uint64_t>(width) * static_cast<uint64_t>(last - first + LEVEL_SIDE);
    int band_top = -1;
    for (uint32_t i : order) {
        int32_t b;
        if (band) {
            band_move(h, data, band_top, ys[i] - half);
            band_top = ys[i] - half;
            b = column_read(h, xs[i] - half);
        } else {
            b = column_level(h, data, xs[i], ys[i]);
        }
        levels[i] = b > 0 ? b : box_background(data, width, height, xs[i], ys[i]);
    }
    return 1;
}

// Sums the spot ring by ring out to its edge: a ring stops at its first pixel below the
// background; the walk stops when a ring's mean rises or after radius 24.
// The level b is that of the box around the point (box_background).
static double circles_isigma(const int32_t *data, int width, int height, int x, int y, int32_t b,
                             bool keep_edge, int ovf, int *novf) {
    ensure_circles();
    int64_t total = 0, n = 0;
    int over = 0;
    double previous_mean = 0;
    for (int r = 0; r < RYZO_NCIRCLES; r++) {
        int64_t sum = 0, count = 0;
        bool edge = false;
        const point16 *pts = ryzo_circle[r].data();
        for (int k = 0; k < ryzo_ncircle[r]; k++) {
            const int px = x + pts[k].x, py = y + pts[k].y;
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            const int32_t p = pixel(data, width, px, py);
            if (p <= ryzo_zero) continue;
            if (p >= ovf) over++;
            if (p < b) {
                edge = true;
                if (keep_edge) {
                    sum += p;
                    count++;
                }
                break;
            }
            sum += p;
            count++;
        }
        if (edge) {
            if (keep_edge) {
                total += sum;
                n += count;
            }
            break;
        }
        total += sum;
        n += count;
        const double mean = count ? static_cast<double>(sum) / static_cast<double>(count) : 0.0;
        if (r > 0 && mean > previous_mean) break;
        previous_mean = mean;
    }
    if (novf) *novf = over;
    if (n == 0) return 0;
    const double S = static_cast<double>(total);
    const double N = static_cast<double>(n) * static_cast<double>(b);
    const double sigma = std::sqrt(std::fabs(N + S));
    return sigma > 0 ? (S - N) / sigma : 0.0;
}

double find_peaksigma(const int32_t *data, int width, int height, int x, int y,
                      float *background_out) {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const int32_t b = box_background(data, width, height, x, y);
    if (background_out) *background_out = static_cast<float>(b);
    return circles_isigma(data, width, height, x, y, b, false, INT32_MAX, nullptr);
}

double find_peaksigma_ovf(const int32_t *data, int width, int height, int x, int y,
                          float *background_out, int ovf, int *novf) {
    if (novf) *novf = 0;
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const int32_t b = box_background(data, width, height, x, y);
    if (background_out) *background_out = static_cast<float>(b);
    return circles_isigma(data, width, height, x, y, b, true, ovf, novf);
}

// Quick test of a slow-path candidate: 3 x 3 core against the 16-pixel ring of its 5 x 5 box,
// pixels outside the image reading 0.
static double quick_z(const int32_t *data, int width, int height, int x, int y) {
    int64_t core = 0, ring = 0;
    if (x >= 2 && y >= 2 && x + 2 < width && y + 2 < height) {
        // The usual box, inside the image: whole rows summed, the ring being the box less the
        // core (exact integer sums, so the same numbers).
        const size_t w = static_cast<size_t>(width);
        const int32_t *r = data + static_cast<size_t>(y - 2) * w + (x - 2);
        int64_t all = 0;
        for (int j = 0; j < 5; j++, r += w) {
            const int64_t mid = int64_t{r[1]} + r[2] + r[3];
            all += mid + r[0] + r[4];
            if (j > 0 && j < 4) core += mid;
        }
        ring = all - core;
    } else {
        for (int j = y - 2; j <= y + 2; j++) {
            if (j < 0 || j >= height) continue;
            for (int i = x - 2; i <= x + 2; i++) {
                if (i < 0 || i >= width) continue;
                const int32_t v = pixel(data, width, i, j);
                if (std::abs(i - x) == 2 || std::abs(j - y) == 2)
                    ring += v;
                else
                    core += v;
            }
        }
    }
    const double Y9 = static_cast<double>(core);
    const double X9 = static_cast<double>(ring) * 9 * 0.0625;
    const double root = std::sqrt(std::fabs(X9 + Y9));
    return root > 0 ? (Y9 - X9) / root : 0.0;
}

// 1 when v at (x, y) is at least every pixel on the four arms of length h - 1 through it.
static int tops_arms(const int32_t *data, int width, int x, int y, int h) {
    const int32_t v = pixel(data, width, x, y);
    for (int d = 1; d < h; d++) {
        if (pixel(data, width, x - d, y) > v || pixel(data, width, x + d, y) > v) return 0;
        if (pixel(data, width, x, y - d) > v || pixel(data, width, x, y + d) > v) return 0;
    }
    return 1;
}

// flags[i] = 1 when the pixel (x0 + i, y) is at least 2 and at least every pixel on its four
// arms of length h - 1 (tops_arms), for i < n; all those pixels lie inside the image. Taken
// for a run of pixels at once, branch-free, so that it vectorises; wide registers with native
// 32-bit maxima help it most, so an AVX2 clone is chosen at load where the CPU has it.
__attribute__((target_clones("avx2", "default"))) static void
arm_tops(const int32_t *data, int width, int x0, int y, int h, int n, uint8_t *flags) {
    const size_t w = static_cast<size_t>(width);
    const int32_t *row = data + static_cast<size_t>(y) * w;
    int i = 0;
    for (; i + LANES <= n; i += LANES) {
        const int32_t *at = row + x0 + i;
        // Low-count frames are mostly below 2: such lanes need no arms.
        int32_t top = at[0];
        for (int k = 1; k < LANES; k++)
            top = at[k] > top ? at[k] : top;
        if (top < 2) {
            std::memset(flags + i, 0, LANES);
            continue;
        }
        int32_t m[LANES];
        for (int k = 0; k < LANES; k++)
            m[k] = 2;
        for (int d = 1; d < h; d++) {
            const int32_t *up = at - static_cast<size_t>(d) * w,
                          *down = at + static_cast<size_t>(d) * w;
            for (int k = 0; k < LANES; k++) {
                const int32_t a = at[k - d] > at[k + d] ? at[k - d] : at[k + d];
                const int32_t b = up[k] > down[k] ? up[k] : down[k];
                const int32_t c = a > b ? a : b;
                m[k] = c > m[k] ? c : m[k];
            }
        }
        for (int k = 0; k < LANES; k++)
            flags[i + k] = at[k] >= m[k];
    }
    for (; i < n; i++) {
        const int x = x0 + i;
        flags[i] = static_cast<uint8_t>(row[x] >= 2 && tops_arms(data, width, x, y, h));
    }
}

// Per row of the image and run of 64 columns, whether some pixel there is at or below the gap
// level: near_edge looks for such pixels only where a run holds one.
struct low_runs {
    static constexpr int RUN = 64;
    static constexpr int NEAR_ROWS = 6;
    int runs = 0; // per row
    std::vector<uint8_t> low;
    std::vector<uint8_t> near; // per row and run: some low pixel within NEAR_ROWS rows

    // Returns false when there is no room for the index (then every box is searched).
    bool build(const int32_t *data, int width, int height) {
        runs = (width + RUN - 1) / RUN;
        try {
            low.assign(static_cast<size_t>(runs) * static_cast<size_t>(height), 0);
        } catch (const std::bad_alloc &) {
            low.clear();
            return false;
        }
        const int32_t zero = ryzo_zero;
        for (int y = 0; y < height; y++) {
            const int32_t *row = data + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int r = 0; r < runs; r++) {
                const int x1 = std::min(width, (r + 1) * RUN);
                int any = 0;
                for (int x = r * RUN; x < x1; x++)
                    any |= row[x] <= zero;
                low[static_cast<size_t>(y) * static_cast<size_t>(runs) + r] =
                    static_cast<uint8_t>(any);
            }
        }
        // Then whether such a pixel lies within 6 rows above or below: each candidate asks
        // about the 13 rows around it.
        try {
            near.assign(low.size(), 0);
        } catch (const std::bad_alloc &) {
            near.clear();
            return true; // any() reads the rows one by one
        }
        const size_t rs = static_cast<size_t>(runs);
        for (int y = 0; y < height; y++) {
            uint8_t *out = &near[static_cast<size_t>(y) * rs];
            for (int j = std::max(y - NEAR_ROWS, 0); j <= std::min(y + NEAR_ROWS, height - 1);
                 j++) {
                const uint8_t *in = &low[static_cast<size_t>(j) * rs];
                for (size_t r = 0; r < rs; r++)
                    out[r] |= in[r];
            }
        }
        return true;
    }
    // Whether the box of columns x0 .. x1 and rows y - 6 .. y + 6 may hold a pixel at or below
    // the gap level.
    bool any_near(int x0, int x1, int y) const {
        if (near.empty()) return any(x0, x1, y - NEAR_ROWS, y + NEAR_ROWS);
        const uint8_t *row = &near[static_cast<size_t>(y) * static_cast<size_t>(runs)];
        for (int r = x0 / RUN; r <= x1 / RUN; r++)
            if (row[r]) return true;
        return false;
    }
    // Whether the box of columns x0 .. x1 and rows y0 .. y1 may hold a pixel at or below the
    // gap level.
    bool any(int x0, int x1, int y0, int y1) const {
        for (int y = y0; y <= y1; y++)
            for (int r = x0 / RUN; r <= x1 / RUN; r++)
                if (low[static_cast<size_t>(y) * static_cast<size_t>(runs) + r]) return true;
        return false;
    }
};

int dps_peaksearch_slow(const int32_t *data, int width, int height, int, int spacing, int use_ovf,
                        float min_isigma, const dps_peak **peaks_out) {
    const int H = std::max(spacing, 2);
    const int box = std::clamp(spacing, 3, 9);
    if (!find_peaks && peak_switches_hook) peak_switches_hook();
    const int avoid_zero = find_peaks ? 1 : avoid_zero_pixels_toggle;
    if (start_peak_records() < 0) return 0;
    if (peaks_out) *peaks_out = dps_peaks.data();
    if (!data || width <= 0 || height <= 0 || H > height - H + 1) return 0;

    // Candidates: local maxima along both axes that pass the quick test; a candidate within
    // H of one kept on a recent row replaces it when stronger. The maxima are marked for a run
    // of a row at once; the rest is asked of the few marked pixels.
    low_runs lows;
    const bool indexed = avoid_zero && lows.build(data, width, height);
    constexpr int RUN = 512;
    uint8_t tops[RUN];
    for (int y = H - 1; y <= height - H; y++) {
        for (int x0 = H - 1; x0 <= width - H; x0 += RUN) {
            const int n = std::min(RUN, width - H + 1 - x0);
            arm_tops(data, width, x0, y, H, n, tops);
            for (int i = 0; i < n; i++) {
                if (!tops[i]) {
                    // Skip runs of unmarked pixels eight at a time.
                    uint64_t word;
                    while (i + 8 <= n && (std::memcpy(&word, tops + i, 8), word == 0))
                        i += 8;
                    if (i >= n || !tops[i]) continue;
                }
                const int x = x0 + i;
                if (avoid_zero) {
                    if (x < 6 || y < 6 || x >= width - 6 || y >= height - 6) continue;
                    if ((!indexed || lows.any_near(x - 6, x + 6, y)) &&
                        near_edge(data, width, height, x, y))
                        continue;
                }
                const double z = quick_z(data, width, height, x, y);
                if (z < 1.2) continue;
                bool settled = false;
                for (size_t k = dps_peaks.size(); k-- > 0;) {
                    dps_peak &q = dps_peaks[k];
                    if (!(std::fabs(q.y - static_cast<float>(y)) < H)) break;
                    if (std::fabs(q.x - static_cast<float>(x)) < H) {
                        if (z > q.isigma) {
                            q.y = static_cast<float>(y);
                            q.x = static_cast<float>(x);
                            q.isigma = static_cast<float>(z);
                        }
                        settled = true;
                        break;
                    }
                }
                if (settled) continue;
                dps_peak p;
                p.y = static_cast<float>(y);
                p.x = static_cast<float>(x);
                p.isigma = static_cast<float>(z);
                if (add_peak_record(p) < 0) goto measure;
            }
        }
    }
measure:
    // Measuring: centre of mass, then I/sigma on digital circles at the rounded centre. The
    // centres come first, so that the background levels of all boxes can be taken together.
    const size_t nrec = dps_peaks.size();
    std::vector<int> xs, ys;
    std::vector<int32_t> levels;
    bool together = true;
    try {
        xs.resize(nrec);
        ys.resize(nrec);
        levels.resize(nrec);
    } catch (const std::bad_alloc &) {
        together = false;
    }
    if (together) {
        for (size_t i = 0; i < nrec; i++) {
            dps_peak &p = dps_peaks[i];
            double cx = p.x, cy = p.y;
            cmass(data, width, height, static_cast<int>(p.x), static_cast<int>(p.y), &cx, &cy, box,
                  box);
            p.x = static_cast<float>(cx);
            p.y = static_cast<float>(cy);
            xs[i] = static_cast<int>(cx + 0.5);
            ys[i] = static_cast<int>(cy + 0.5);
        }
        together =
            box_backgrounds(data, width, height, xs.data(), ys.data(), nrec, levels.data()) > 0;
    }
    for (size_t i = 0; i < nrec; i++) {
        dps_peak &p = dps_peaks[i];
        int X, Y;
        if (together) {
            X = xs[i];
            Y = ys[i];
        } else {
            double cx = p.x, cy = p.y;
            cmass(data, width, height, static_cast<int>(p.x), static_cast<int>(p.y), &cx, &cy, box,
                  box);
            p.x = static_cast<float>(cx);
            p.y = static_cast<float>(cy);
            X = static_cast<int>(cx + 0.5);
            Y = static_cast<int>(cy + 0.5);
        }
        float background = 0;
        int novf = 0;
        double isig;
        if (X < 0 || Y < 0 || X >= width || Y >= height) {
            isig = 0;
        } else {
            const int32_t b = together ? levels[i] : box_background(data, width, height, X, Y);
            background = static_cast<float>(b);
            if (use_ovf) {
                isig = circles_isigma(data, width, height, X, Y, b, true, ovf_value, &novf);
                if (!show_ovf) novf = 0;
            } else {
                isig = circles_isigma(data, width, height, X, Y, b, false, INT32_MAX, nullptr);
            }
        }
        p.background = background;
        if (static_cast<float>(isig) > min_isigma && novf <= 4)
            p.isigma = static_cast<float>(isig);
        else
            reject(p);
    }

    // Close pairs: records are in row order, so a scan ends 2H rows below.
    const size_t n = dps_peaks.size();
    for (size_t s = 0; s < n; s++) {
        dps_peak &ps = dps_peaks[s];
        if (ps.isigma == PEAK_REJECTED) continue;
        for (size_t r = s + 1; r < n; r++) {
            dps_peak &pr = dps_peaks[r];
            if (pr.isigma == PEAK_REJECTED) continue;
            if (pr.y - ps.y > 2.0 * H) break;
            if (std::fabs(ps.y - pr.y) < H && std::fabs(ps.x - pr.x) < H) {
                if (ps.isigma > pr.isigma) {
                    reject(pr);
                } else {
                    reject(ps);
                    break;
                }
            }
        }
    }

    size_t kept = 0;
    for (size_t i = 0; i < n; i++)
        if (dps_peaks[i].y != PEAK_REJECTED) dps_peaks[kept++] = dps_peaks[i];
    dps_peaks.resize(kept);
    qsort_fast(dps_peaks.data(), kept, sizeof(dps_peak), sortfunc);
    if (peaks_out) *peaks_out = dps_peaks.data();
    return static_cast<int>(kept);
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
        fprintf(stderr, "WARNING: Radius Too Large: %d, Using: %d\n",
                static_cast<int>(std::min<int64_t>(R, INT32_MAX)), MAX_RING_RADIUS);
        fprintf(stderr, "WARNING: Check the Beam Center (Edit->Settings)\n");
        fprintf(stderr, "WARNING: Beam Center: %f,%f\n", beam_x_pixels, beam_y_pixels);
        fflush(stderr);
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

// Every pair in record order; the fallback when the cell index cannot be had.
static void suppress_close_pairs_slowly(std::vector<dps_peak> &peaks, int spacing) {
    for (size_t k = 0; k < peaks.size(); k++) {
        dps_peak &pk = peaks[k];
        if (pk.isigma == PEAK_REJECTED) continue;
        for (size_t r = k + 1; r < peaks.size(); r++) {
            dps_peak &pr = peaks[r];
            if (pr.isigma == PEAK_REJECTED) continue;
            if (std::fabs(double(pk.y) - pr.y) < spacing &&
                std::fabs(double(pk.x) - pr.x) < spacing) {
                if (pk.isigma > pr.isigma) {
                    reject(pr);
                } else {
                    reject(pk);
                    break;
                }
            }
        }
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
        for (size_t r : near) {
            dps_peak &pr = peaks[r];
            if (pr.isigma == PEAK_REJECTED) continue;
            if (std::fabs(double(pk.y) - pr.y) < spacing &&
                std::fabs(double(pk.x) - pr.x) < spacing) {
                if (pk.isigma > pr.isigma) {
                    reject(pr);
                } else {
                    reject(pk);
                    break;
                }
            }
        }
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
        fprintf(stderr, "fast_peak_search=%d\n", fast);
        fprintf(stderr, "avoid_zero_pixels=%d\n", avoid_zero);
        fprintf(stderr, "ignore_ice_rings=%d\n", ignore_ice_rings);
        fflush(stderr);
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
        fprintf(stderr, "Beam Center (used for ice ring removal): %1.2f %1.2f\n", beam_x_pixels,
                beam_y_pixels);
        fflush(stderr);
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
        fprintf(stderr, "error: not enough memory for dps_peaksearch.\n");
        fflush(stderr);
        return -1;
    }
}
