// Weak-data reduction filters: each box's pixels are classed masked (< 0), peak (above a
// threshold from the local statistics grid, or one global threshold for small images) or
// background, and the box shows 32 x the mean of the class that wins (1/32 units), so faint
// spots keep their height and masked lines stay visible. Sums are 64-bit in every member.
#include "reduce/reduce.hpp"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// 32 x a value, kept inside the 32-bit range (|v| >= 2^26 has no 1/32 form that fits).
inline int32_t times32(int64_t v) {
    return (int32_t)std::clamp<int64_t>(v * 32, INT32_MIN, INT32_MAX);
}

inline int32_t saturate(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

struct box_classes {
    int masked = 0, peak = 0, background = 0;
    int64_t sum_masked = 0, sum_peak = 0, sum_background = 0;
};

template <int NC>
inline void classify_box(const int32_t *p, int width, int rows, int cols, int32_t threshold,
                         box_classes &b) {
    int m = 0, pk = 0, bg = 0;
    int64_t sm = 0, sp = 0, sb = 0;
    auto take = [&](int32_t v) {
        if (v < 0) {
            m++;
            sm += v;
        } else if (v > threshold) {
            pk++;
            sp += v;
        } else {
            bg++;
            sb += v;
        }
    };
    if (NC != 0 && rows == NC && cols == NC) {
        for (int r = 0; r < NC; r++, p += width)
            for (int k = 0; k < NC; k++)
                take(p[k]);
    } else {
        for (int r = 0; r < rows; r++, p += width)
            for (int k = 0; k < cols; k++)
                take(p[k]);
    }
    b = {m, pk, bg, sm, sp, sb};
}

inline int32_t box_value(const box_classes &b, int n) {
    if (b.masked >= n || b.peak + b.background == 0)
        return saturate((b.sum_masked * 32 - b.masked / 2) / b.masked);
    if (b.peak >= 2) return saturate((b.sum_peak * 32 + b.peak / 2) / b.peak);
    if (b.background >= 1)
        return saturate((b.sum_background * 32 + b.background / 2) / b.background);
    return times32(b.sum_peak);
}

// Thresholds of the boxes from the grid tile of their top-left pixel, worked out once per tile:
// the tile row follows from the box row, the tile column from the box column.
struct grid_thresholds {
    int32_t tile[256];
    std::vector<int> column; // tile column of each output column's box (bx >= 0)
};

inline int32_t tile_threshold(int t) {
    return saturate((int64_t)(sigma2d[t] * 8.0 + avg2d[t] + 0.5));
}

void make_grid_thresholds(grid_thresholds &g, int width, int out_width, double scale, int m) {
    for (int t = 0; t < 256; t++)
        g.tile[t] = tile_threshold(t);
    g.column.assign((size_t)std::max(out_width, 0), 0);
    for (int x = 0; x < out_width; x++) {
        const int bx = (int)(x / scale - m + 0.5);
        if (bx >= 0) g.column[(size_t)x] = (int)((int64_t)bx * 16 / width);
    }
}

inline int32_t grid_threshold(const grid_thresholds &g, int tile_row, int x) {
    return g.tile[std::clamp(tile_row * 16 + g.column[(size_t)x], 0, 255)];
}

// Per column of a band of source rows: the largest value read as unsigned (so a negative value
// counts as above every threshold) and the wrapping 32-bit sum, exact wherever a box check below
// takes it. One read of the band serves every box whose rows it holds.
struct band_columns {
    std::vector<uint32_t> top, sum;
};

__attribute__((target_clones("avx2", "default"))) void
fill_band_columns(const int32_t *p, int width, int rows, uint32_t *top, uint32_t *sum) {
    for (int c = 0; c < width; c++)
        top[c] = sum[c] = (uint32_t)p[c];
    for (int r = 1; r < rows; r++) {
        p += width;
        for (int c = 0; c < width; c++) {
            const uint32_t v = (uint32_t)p[c];
            top[c] = v > top[c] ? v : top[c];
            sum[c] += v;
        }
    }
}

// The value of a box whose values all lie from 0 to the threshold (all background: 32 x their
// mean, rounded), from the band columns; 0 when some value may be masked or a peak (the caller
// then classes each pixel). The sum is not negative, so the division may be unsigned, and a
// full box of an unrolled member divides by a constant.
template <int NC>
inline int background_box(const band_columns &band, int bx, int rows, int cols, int32_t threshold,
                          int32_t &value) {
    const uint32_t *top = band.top.data() + bx, *sum = band.sum.data() + bx;
    uint32_t hi = top[0], s = sum[0];
    if (NC != 0 && cols == NC) {
        for (int k = 1; k < NC; k++) {
            hi = std::max(hi, top[k]);
            s += sum[k];
        }
    } else {
        for (int k = 1; k < cols; k++) {
            hi = std::max(hi, top[k]);
            s += sum[k];
        }
    }
    const int64_t count = (int64_t)rows * cols;
    if (threshold < 0 || hi > (uint32_t)threshold || (int64_t)hi * count > (int64_t)UINT32_MAX)
        return 0;
    const uint64_t scaled = (uint64_t)s * 32;
    if (NC != 0 && count == NC * NC)
        value = saturate((int64_t)((scaled + NC * NC / 2) / (NC * NC)));
    else
        value = saturate((int64_t)((scaled + (uint64_t)count / 2) / (uint64_t)count));
    return 1;
}

// With `fill` the grid is stale and is computed here, a tile row at a time just before the first
// box that reads into it, so that the rows the grid reads are still in the cache when the boxes
// read them. A box's tile row ((by * 16) / height) never lies below the tile row of its top row
// (by / (height / 16)), so every box finds its tile computed.
template <int NC>
void weak_reduce(const int32_t *values, int width, int height, int32_t *out, int n_arg,
                 int out_width, int out_height, double scale, bool use_grid,
                 int32_t global_threshold, const local_stats_plan *fill = nullptr) {
    const int n = NC != 0 ? NC : n_arg;
    const int m = (n - 1) / 2;
    if (debug) {
        say("In z_filter3_padsmooth fwidth=%d\n", n);
    }
    const int edge = (int)(n * scale + 0.5);
    grid_thresholds grid;
    if (use_grid) make_grid_thresholds(grid, width, out_width, scale, m);
    band_columns band;
    band.top.resize((size_t)width);
    band.sum.resize((size_t)width);
    int next_tile_row = fill ? 0 : 16;
    auto grid_through = [&](int64_t last_row) { // tile rows that start at or before last_row
        while (next_tile_row < 16 && (int64_t)next_tile_row * fill->th <= last_row) {
            local_stats_1pass_row(values, width, next_tile_row, *fill, sigma2d, avg2d);
            for (int t = next_tile_row * 16; t < next_tile_row * 16 + 16; t++)
                grid.tile[t] = tile_threshold(t);
            next_tile_row++;
        }
    };
    std::vector<int> box_x((size_t)std::max(out_width, 0)); // source column of each box
    for (int x = 0; x < out_width; x++)
        box_x[(size_t)x] = (int)(x / scale - m + 0.5);
    for (int y = 0; y < out_height; y++) {
        int32_t *orow = out + (size_t)y * out_width;
        const bool bottom = y >= out_height - edge;
        const int by = (int)(y / scale - m + 0.5);
        if (by < 0) {
            for (int x = 0; x < out_width; x++)
                orow[x] = bottom ? 0 : times32(values[std::clamp((int)(x / scale), 0, width - 1)]);
            continue;
        }
        const int rows = std::min(n, height - by);
        const int tile_row = (int)((int64_t)by * 16 / height);
        if (rows > 0) {
            grid_through((int64_t)by + rows - 1);
            fill_band_columns(values + (size_t)by * width, width, rows, band.top.data(),
                              band.sum.data());
        }
        for (int x = 0; x < out_width; x++) {
            const bool edge_col = x >= out_width - edge;
            const int bx = box_x[(size_t)x];
            if (bx < 0) {
                orow[x] =
                    bottom || edge_col || by >= height ? 0 : times32(values[(size_t)by * width]);
                continue;
            }
            const int cols = std::min(n, width - bx);
            if (rows <= 0 || cols <= 0) {
                orow[x] = 0;
                continue;
            }
            const int32_t t = use_grid ? grid_threshold(grid, tile_row, x) : global_threshold;
            if (background_box<NC>(band, bx, rows, cols, t, orow[x])) continue;
            box_classes b;
            classify_box<NC>(values + (size_t)by * width + bx, width, rows, cols, t, b);
            orow[x] = box_value(b, n);
        }
    }
    grid_through(INT64_MAX); // the whole grid, for the later reductions that reuse it
}

template <int NC>
void weak_reduce_grid(const int32_t *values, int width, int height, int32_t *out, int n,
                      int out_width, int out_height, double scale) {
    const bool stale = sigma2d[LOCAL_STATS_STALE_TILE] == 0;
    if (stale && weak_data_fast && !ryzo_timing && width >= 16 && height >= 16) {
        // The one-pass grid, computed alongside (its -time line comes only from the whole pass).
        const local_stats_plan plan = local_stats_1pass_plan(width, height);
        weak_reduce<NC>(values, width, height, out, n, out_width, out_height, scale, true, 0,
                        &plan);
        return;
    }
    if (stale) find_std_dev2_local(values, width, height, sigma2d, avg2d);
    weak_reduce<NC>(values, width, height, out, n, out_width, out_height, scale, true, 0);
}

} // namespace

#define RYZO_UNROLLED_WEAK(N)                                                                      \
    void fastloop_padsmooth_int##N(const int32_t *values, int width, int height, int32_t *out,     \
                                   int out_width, int out_height, double scale, int) {             \
        weak_reduce_grid<N>(values, width, height, out, N, out_width, out_height, scale);          \
    }
RYZO_UNROLLED_WEAK(3)
RYZO_UNROLLED_WEAK(5)
RYZO_UNROLLED_WEAK(7)
RYZO_UNROLLED_WEAK(9)
RYZO_UNROLLED_WEAK(11)
RYZO_UNROLLED_WEAK(13)
RYZO_UNROLLED_WEAK(15)
RYZO_UNROLLED_WEAK(17)
RYZO_UNROLLED_WEAK(19)
RYZO_UNROLLED_WEAK(21)
RYZO_UNROLLED_WEAK(23)
RYZO_UNROLLED_WEAK(25)
#undef RYZO_UNROLLED_WEAK

void fastloop_padsmooth_int(const int32_t *values, int width, int height, int32_t *out, int n,
                            int out_width, double scale, int out_height) {
    weak_reduce_grid<0>(values, width, height, out, n, out_width, out_height, scale);
}

void fastloop_padsmooth(const int32_t *values, int width, int height, int32_t *out, int n,
                        int out_width, double scale, int out_height) {
    weak_reduce_grid<0>(values, width, height, out, n, out_width, out_height, scale);
}

void fastloop_padsmooth_simple(const int32_t *values, int width, int height, int32_t *out, int n,
                               int out_width, double scale, int out_height) {
    if (image_isigma == 0) find_sigma(values, (int64_t)width * height, &image_isigma);
    float f = image_isigma + image_isigma + (float)image_iavg;
    int32_t t = saturate((int64_t)((double)f + 0.5));
    weak_reduce<0>(values, width, height, out, n, out_width, out_height, scale, false, t);
}
