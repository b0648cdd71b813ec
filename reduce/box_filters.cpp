// Box reduction filters: the rounded mean of each N x N source box, keeping detector gaps (a
// row's worth of zeros) and saturated spots (a row's worth of overloads) visible when zooming
// out. One template serves every member; sums are 64-bit so no box can overflow.
#include "reduce/reduce.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// What a member writes for a box that starts above (row rule) or left of (column rule) the image.
enum class edge_rule {
    copy_all,       // unrolled members: copy in every row and column
    zero_all,       // fastloop_int, and fastloop with overload counting on
    copy_main_only, // fastloop with counting off: copy in main rows' interior columns only
};

// Mean rounded to the nearest integer, halves away from zero.
inline int64_t rounded_mean(int64_t sum, int64_t count) {
    return sum >= 0 ? (sum + count / 2) / count : (sum - count / 2) / count;
}

// Copy of a source pixel for a row whose box starts above the image.
inline int32_t row_copy(const int32_t *values, int width, int x, double scale) {
    int col = (int)(x / scale);
    return values[std::clamp(col, 0, width - 1)];
}

// Sums of the box rows by..by+rows-1 column by column, with the zero and overload counts
// packed in one word (zeros in the low 16 bits, overloads in the high; at most 25 x 25 each).
// The boxes of one output row then add up N of these columns. Contiguous and vectorisable.
inline int64_t column(int64_t s) { return s; }
inline int64_t column(uint32_t s) { return (int32_t)s; }

inline uint32_t zero_ovf(int32_t v, int32_t thr) {
    return (uint32_t)(v == 0) + ((uint32_t)(v >= thr) << 16);
}

// The sums and counts of `rows` (at least 1) rows from row: two rows a step, so each step loads
// and stores the sums once. The sums wrap (uint32_t) or cannot overflow (int64_t), so the order
// of the additions does not change them.
template <class S>
inline __attribute__((always_inline)) void add_rows(const int32_t *row, int width, int rows,
                                                    int32_t thr, S *s, uint32_t *c) {
    for (int x = 0; x < width; x++) {
        const int32_t v = row[x];
        s[x] = (S)v;
        c[x] = zero_ovf(v, thr);
    }
    int r = 1;
    for (; r + 1 < rows; r += 2) {
        const int32_t *a = row + (size_t)r * width;
        const int32_t *b = a + width;
        for (int x = 0; x < width; x++) {
            s[x] += (S)a[x] + (S)b[x];
            c[x] += zero_ovf(a[x], thr) + zero_ovf(b[x], thr);
        }
    }
    if (r < rows) {
        const int32_t *a = row + (size_t)r * width;
        for (int x = 0; x < width; x++) {
            s[x] += (S)a[x];
            c[x] += zero_ovf(a[x], thr);
        }
    }
}

// Wide registers help this pass most: an AVX2 clone is chosen at load time where the CPU has it.
__attribute__((target_clones("avx2", "default"))) void
column_rows(const int32_t *row, int width, int rows, int32_t thr, uint32_t *s, uint32_t *c) {
    add_rows(row, width, rows, thr, s, c);
}
__attribute__((target_clones("avx2", "default"))) void
column_rows(const int32_t *row, int width, int rows, int32_t thr, int64_t *s, uint32_t *c) {
    add_rows(row, width, rows, thr, s, c);
}

template <class S> struct column_sums {
    std::vector<S> sum;
    std::vector<uint32_t> counts;
    void compute(const int32_t *values, int width, int by, int rows, int32_t thr) {
        sum.resize((size_t)width);
        counts.resize((size_t)width);
        if (rows <= 0) {
            std::fill(sum.begin(), sum.end(), 0);
            std::fill(counts.begin(), counts.end(), 0u);
            return;
        }
        column_rows(values + (size_t)by * width, width, rows, thr, sum.data(), counts.data());
    }
};

// S is the column-sum type: int64_t, or uint32_t (wrapping, read back as int32_t) when n values
// of the image's range cannot leave the 32-bit range.
template <int NC, class S>
void box_reduce_sums(const int32_t *values, int width, int height, int32_t *out, int n,
                     int out_width, int out_height, double scale, int ovf_threshold,
                     edge_rule rule) {
    const int m = (n - 1) / 2;
    const int edge = (int)(n * scale + 0.5);
    const bool count_ovf = image_imax >= ovf_threshold && show_ovf != 0;
    const int limit = n - 1;
    std::vector<int> box_x((size_t)out_width); // left column of each output column's box
    for (int x = 0; x < out_width; x++)
        box_x[x] = (int)(x / scale - m + 0.5);
    column_sums<S> cs;
    for (int y = 0; y < out_height; y++) {
        int32_t *orow = out + (size_t)y * out_width;
        const bool bottom = y >= out_height - edge;
        const int by = (int)(y / scale - m + 0.5);
        if (by < 0) {
            bool copy =
                rule == edge_rule::copy_all || (rule == edge_rule::copy_main_only && !bottom);
            for (int x = 0; x < out_width; x++)
                orow[x] = copy ? row_copy(values, width, x, scale) : 0;
            continue;
        }
        // Main rows lie wholly inside the image by construction; clipping them too costs one
        // comparison per row and keeps a call outside the preconditions from reading past it.
        const int rows = std::max(0, std::min(n, height - by));
        cs.compute(values, width, by, rows, ovf_threshold);
        for (int x = 0; x < out_width; x++) {
            const bool edge_col = x >= out_width - edge;
            const int bx = box_x[x];
            if (bx < 0) {
                bool copy = rule == edge_rule::copy_all ||
                            (rule == edge_rule::copy_main_only && !bottom && !edge_col);
                orow[x] = copy && by < height ? values[(size_t)by * width] : 0;
                continue;
            }
            const int cols = std::max(0, std::min(n, width - bx));
            const S *s = cs.sum.data() + bx;
            const uint32_t *c = cs.counts.data() + bx;
            int64_t sum = 0;
            uint32_t packed = 0;
            int32_t r;
            if (NC != 0 && rows == NC && cols == NC) {
                for (int k = 0; k < NC; k++) {
                    sum += column(s[k]);
                    packed += c[k];
                }
                // A full box: the divisor is a constant of the member.
                r = (int32_t)rounded_mean(sum, (int64_t)NC * NC);
            } else {
                for (int k = 0; k < cols; k++) {
                    sum += column(s[k]);
                    packed += c[k];
                }
                const int count = rows * cols;
                r = count > 0 ? (int32_t)rounded_mean(sum, count) : 0;
            }
            const int zeros = (int)(packed & 0xffff);
            const int ovf = count_ovf ? (int)(packed >> 16) : 0;
            if (zeros <= limit && ovf <= limit && rows * cols >= 1)
                orow[x] = r;
            else if (zeros < ovf)
                orow[x] = std::max(r, (int32_t)ovf_threshold);
            else
                orow[x] = 0;
        }
    }
}

// Column sums of n values stay in 32 bits when the image's range (with the 0 of crop fills)
// allows; every value handed in lies within it.
template <int NC>
void box_reduce(const int32_t *values, int width, int height, int32_t *out, int n_arg,
                int out_width, int out_height, double scale, int ovf_threshold, edge_rule rule) {
    const int n = NC != 0 ? NC : n_arg;
    const int64_t reach =
        std::max({std::abs((int64_t)image_imin), std::abs((int64_t)image_imax), (int64_t)1});
    if (reach * n < INT32_MAX)
        box_reduce_sums<NC, uint32_t>(values, width, height, out, n, out_width, out_height, scale,
                                      ovf_threshold, rule);
    else
        box_reduce_sums<NC, int64_t>(values, width, height, out, n, out_width, out_height, scale,
                                     ovf_threshold, rule);
}

} // namespace

#define RYZO_UNROLLED_BOX(N)                                                                       \
    void fastloop_int##N(const int32_t *values, int width, int height, int32_t *out,               \
                         int out_width, int out_height, double scale, int ovf_threshold) {         \
        box_reduce<N>(values, width, height, out, N, out_width, out_height, scale, ovf_threshold,  \
                      edge_rule::copy_all);                                                        \
    }
RYZO_UNROLLED_BOX(3)
RYZO_UNROLLED_BOX(5)
RYZO_UNROLLED_BOX(7)
RYZO_UNROLLED_BOX(9)
RYZO_UNROLLED_BOX(11)
RYZO_UNROLLED_BOX(13)
RYZO_UNROLLED_BOX(15)
RYZO_UNROLLED_BOX(17)
RYZO_UNROLLED_BOX(19)
RYZO_UNROLLED_BOX(21)
RYZO_UNROLLED_BOX(23)
RYZO_UNROLLED_BOX(25)
#undef RYZO_UNROLLED_BOX

void fastloop_int(const int32_t *values, int width, int height, int32_t *out, int n, int out_width,
                  double scale, int out_height, int ovf_threshold) {
    box_reduce<0>(values, width, height, out, n, out_width, out_height, scale, ovf_threshold,
                  edge_rule::zero_all);
}

void fastloop(const int32_t *values, int width, int height, int32_t *out, int n, int out_width,
              double scale, int out_height, int ovf_threshold) {
    const bool count_ovf = image_imax >= ovf_threshold && show_ovf != 0;
    box_reduce<0>(values, width, height, out, n, out_width, out_height, scale, ovf_threshold,
                  count_ovf ? edge_rule::zero_all : edge_rule::copy_main_only);
}
