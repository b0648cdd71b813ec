// Box reduction filters: the rounded mean of each N x N source box, keeping detector gaps (a
// row's worth of zeros) and saturated spots (a row's worth of overloads) visible when zooming
// out. One template serves every member; sums are 64-bit so no box can overflow.
#include "reduce/reduce.hpp"

#include <algorithm>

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

template <int NC>
inline void sum_box(const int32_t *p, int width, int rows, int cols, int n, int32_t thr,
                    int64_t &sum, int &zeros, int &ovf) {
    int64_t s = 0;
    int z = 0, o = 0;
    if (NC != 0 && rows == NC && cols == NC) {
        for (int r = 0; r < NC; r++, p += width) {
            for (int k = 0; k < NC; k++) {
                int32_t v = p[k];
                s += v;
                z += v == 0;
                o += v >= thr;
            }
        }
    } else {
        (void)n;
        for (int r = 0; r < rows; r++, p += width) {
            for (int k = 0; k < cols; k++) {
                int32_t v = p[k];
                s += v;
                z += v == 0;
                o += v >= thr;
            }
        }
    }
    sum = s;
    zeros = z;
    ovf = o;
}

template <int NC>
void box_reduce(const int32_t *values, int width, int height, int32_t *out, int n_arg,
                int out_width, int out_height, double scale, int ovf_threshold, edge_rule rule) {
    const int n = NC != 0 ? NC : n_arg;
    const int m = (n - 1) / 2;
    const int edge = (int)(n * scale + 0.5);
    const bool count_ovf = image_imax >= ovf_threshold && show_ovf != 0;
    const int limit = n - 1;
    for (int y = 0; y < out_height; y++) {
        int32_t *orow = out + (size_t)y * out_width;
        const bool bottom = y >= out_height - edge;
        const int by = (int)(y / scale - m + 0.5);
        if (by < 0) {
            bool copy = rule == edge_rule::copy_all || (rule == edge_rule::copy_main_only && !bottom);
            for (int x = 0; x < out_width; x++)
                orow[x] = copy ? row_copy(values, width, x, scale) : 0;
            continue;
        }
        // Main rows lie wholly inside the image by construction; clipping them too costs one
        // comparison per row and keeps a call outside the preconditions from reading past it.
        const int rows = std::min(n, height - by);
        for (int x = 0; x < out_width; x++) {
            const bool edge_col = x >= out_width - edge;
            const int bx = (int)(x / scale - m + 0.5);
            if (bx < 0) {
                bool copy = rule == edge_rule::copy_all ||
                            (rule == edge_rule::copy_main_only && !bottom && !edge_col);
                orow[x] = copy && by < height ? values[(size_t)by * width] : 0;
                continue;
            }
            const int cols = std::min(n, width - bx);
            int64_t sum = 0;
            int zeros = 0, ovf = 0, count = 0;
            if (rows > 0 && cols > 0) {
                sum_box<NC>(values + (size_t)by * width + bx, width, rows, cols, n, ovf_threshold,
                            sum, zeros, ovf);
                count = rows * cols;
            }
            if (!count_ovf) ovf = 0;
            int32_t r = count > 0 ? (int32_t)rounded_mean(sum, count) : 0;
            if (zeros <= limit && ovf <= limit && count >= 1)
                orow[x] = r;
            else if (zeros < ovf)
                orow[x] = std::max(r, (int32_t)ovf_threshold);
            else
                orow[x] = 0;
        }
    }
}

} // namespace

#define RYZO_UNROLLED_BOX(N)                                                                    \
    void fastloop_int##N(const int32_t *values, int width, int height, int32_t *out,           \
                         int out_width, int out_height, double scale, int ovf_threshold) {     \
        box_reduce<N>(values, width, height, out, N, out_width, out_height, scale,             \
                      ovf_threshold, edge_rule::copy_all);                                     \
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

void fastloop_int(const int32_t *values, int width, int height, int32_t *out, int n,
                  int out_width, double scale, int out_height, int ovf_threshold) {
    box_reduce<0>(values, width, height, out, n, out_width, out_height, scale, ovf_threshold,
                  edge_rule::zero_all);
}

void fastloop(const int32_t *values, int width, int height, int32_t *out, int n, int out_width,
              double scale, int out_height, int ovf_threshold) {
    const bool count_ovf = image_imax >= ovf_threshold && show_ovf != 0;
    box_reduce<0>(values, width, height, out, n, out_width, out_height, scale, ovf_threshold,
                  count_ovf ? edge_rule::zero_all : edge_rule::copy_main_only);
}
