// The slow peak search: every local maximum that passes a quick test, measured on digital
// circles against the median background of its 49 x 49 box (box by box, or many boxes at once
// from histograms kept per image column).
#include "features/features.hpp"
#include "features/peak_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace peak_records;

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
