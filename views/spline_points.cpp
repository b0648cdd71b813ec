// The spline interpolator at many points at once, float for float what sp_interp_int gives.
//
// A point's value comes from the 7 row fits through the 7 x 7 pixels around its nearest pixel,
// each evaluated at the point's x, and from the column fit through those 7 values evaluated at
// its y. A row fit depends only on its image row and its centre column, so the points are sorted
// into tiles of 8 columns x 32 rows (by their nearest pixels): the row fits a tile's points read
// are made once, 8 columns side by side, and the points are then evaluated 8 at a time, their
// column fits side by side (two such groups interleaved). Every lane repeats the scalar
// operations in the same order, without fusing (AVX2, chosen at run time).
#include "views/spline7.hpp"
#include "views/views.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include <immintrin.h>

using unit_spline::spline7;

namespace {

constexpr int TILE_W = 8;  // columns of a tile: one vector of row fits
constexpr int TILE_H = 32; // rows of a tile
// Row fits a tile keeps per column: from the image row 3 above the tile to 3 below it, and two
// to spare (the points read 8 rows from where their 7 start; whole groups of 8 are made).
constexpr int FIT_ROWS = TILE_H + 8;
// Most tiles the sorting counts: larger images take the point by point road.
constexpr int64_t MAX_TILES = int64_t(1) << 20;

// Of the fits of a tile, per column: the cubics of the intervals left (side 0) and right (1) of
// the centre column, each as value, slope, curvature and third terms, along the fit rows.
struct tile_fits {
    alignas(32) float f[TILE_W][2][4][FIT_ROWS];
};

// The 7-point spline's solved second-derivative terms (before the factor 3), of N sets of 8
// fits side by side (the sets interleaved: the divisions of one wait on each other): core's
// spline operation for operation, the products and quotients by 1 left out (they are exact)
// and halving as a product by 0.5 (the same rounding).
template <int N>
__attribute__((target("avx2"), always_inline)) inline void solve7(const __m256 (&y)[7][N],
                                                                  __m256 (&c)[7][N]) {
    const __m256 half = _mm256_set1_ps(0.5f), three = _mm256_set1_ps(3.0f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int s = 0; s < N; s++)
        c[1][s] = _mm256_sub_ps(y[1][s], y[0][s]);
    for (int i = 1; i < 6; i++)
        for (int s = 0; s < N; s++) {
            c[i + 1][s] = _mm256_sub_ps(y[i + 1][s], y[i][s]);
            c[i][s] = _mm256_sub_ps(c[i + 1][s], c[i][s]);
        }
    for (int s = 0; s < N; s++) {
        const __m256 c0 = _mm256_sub_ps(_mm256_mul_ps(c[2][s], half), _mm256_mul_ps(c[1][s], half));
        const __m256 c6 = _mm256_sub_ps(_mm256_mul_ps(c[5][s], half), _mm256_mul_ps(c[4][s], half));
        c[0][s] = _mm256_div_ps(c0, three);
        c[6][s] = _mm256_div_ps(_mm256_xor_ps(c6, sign), three);
    }
    for (int i = 1; i < 7; i++)
        for (int s = 0; s < N; s++)
            c[i][s] =
                _mm256_sub_ps(c[i][s], _mm256_mul_ps(_mm256_set1_ps(spline7.mult[i]), c[i - 1][s]));
    for (int s = 0; s < N; s++)
        c[6][s] = _mm256_div_ps(c[6][s], _mm256_set1_ps(spline7.diag[6]));
    for (int i = 5; i >= 0; i--)
        for (int s = 0; s < N; s++)
            c[i][s] =
                _mm256_div_ps(_mm256_sub_ps(c[i][s], c[i + 1][s]), _mm256_set1_ps(spline7.diag[i]));
}

// The slope term of an interval's cubic, as core computes it in double, four lanes:
// float(double(y1 - y0) - (c1 + 2.0 * c0)).
__attribute__((target("avx2"))) inline __m128 slope_term4(__m128 dy, __m128 c0, __m128 c1) {
    const __m256d t =
        _mm256_add_pd(_mm256_cvtps_pd(c1), _mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_cvtps_pd(c0)));
    return _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtps_pd(dy), t));
}

__attribute__((target("avx2"))) inline __m256 slope_term(__m256 y0, __m256 y1, __m256 c0,
                                                         __m256 c1) {
    const __m256 dy = _mm256_sub_ps(y1, y0);
    const __m128 lo = slope_term4(_mm256_castps256_ps128(dy), _mm256_castps256_ps128(c0),
                                  _mm256_castps256_ps128(c1));
    const __m128 hi = slope_term4(_mm256_extractf128_ps(dy, 1), _mm256_extractf128_ps(c0, 1),
                                  _mm256_extractf128_ps(c1, 1));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// ((d t + c) t + b) t + y, as seval.
__attribute__((target("avx2"))) inline __m256 cubic_at(__m256 y, __m256 b, __m256 c, __m256 d,
                                                       __m256 t) {
    const __m256 u = _mm256_add_ps(_mm256_mul_ps(d, t), c);
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(u, t), b);
    return _mm256_add_ps(_mm256_mul_ps(v, t), y);
}

// Rows become columns: out[j] lane i = in[i] lane j.
__attribute__((target("avx2"))) inline void transpose8(__m256 (&m)[8]) {
    __m256 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(m[i], m[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(m[i], m[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; i++) {
        m[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        m[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}

// The row fits of the tile whose first column is x0 and first row y0, fit rows from..to - 1
// (rounded out to groups of 8): for each fit row, the 8 columns' 7 pixels (0 beyond the image)
// are fitted side by side, then groups of 8 fit rows are turned column-wise into the store.
__attribute__((target("avx2"))) void make_fits(const int32_t *values, int w, int h, int x0, int y0,
                                               int from, int to, tile_fits &t) {
    const bool inner_columns = x0 - 3 >= 0 && x0 + TILE_W + 2 < w;
    for (int g = from / 8 * 8; g < to && g < FIT_ROWS; g += 8) {
        __m256 out[8][8]; // [side * 4 + term][fit row within the group], lanes the columns
        for (int r0 = 0; r0 < 8; r0 += 2) {
            __m256 y[7][2], c[7][2];
            for (int s = 0; s < 2; s++) {
                const int py = y0 - 3 + g + r0 + s;
                alignas(32) int32_t pad[TILE_W + 8] = {};
                const int32_t *src = pad;
                if (py >= 0 && py < h) {
                    const int32_t *row = values + (int64_t)py * w;
                    if (inner_columns) {
                        src = row + x0 - 3;
                    } else {
                        for (int k = 0; k < TILE_W + 6; k++) {
                            const int px = x0 - 3 + k;
                            if (px >= 0 && px < w) pad[k] = row[px];
                        }
                    }
                }
                for (int k = 0; k < 7; k++)
                    y[k][s] = _mm256_cvtepi32_ps(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + k)));
            }
            solve7<2>(y, c);
            const __m256 three = _mm256_set1_ps(3.0f);
            for (int s = 0; s < 2; s++)
                for (int side = 0; side < 2; side++) {
                    const int i = 2 + side;
                    out[side * 4 + 0][r0 + s] = y[i][s];
                    out[side * 4 + 1][r0 + s] =
                        slope_term(y[i][s], y[i + 1][s], c[i][s], c[i + 1][s]);
                    out[side * 4 + 2][r0 + s] = _mm256_mul_ps(three, c[i][s]);
                    out[side * 4 + 3][r0 + s] = _mm256_sub_ps(c[i + 1][s], c[i][s]);
                }
        }
        for (int q = 0; q < 8; q++) {
            transpose8(out[q]);
            for (int col = 0; col < TILE_W; col++)
                _mm256_store_ps(&t.f[col][q / 4][q % 4][g], out[q][col]);
        }
    }
}

// Of 8 points of a tile: the values of their 7 row fits at x (knots), which of them lie below
// their nearest row (low), and y from the knot at or below (ty).
struct point_group {
    __m256 knots[7], low, ty;
};

// The group of the points (x, y) of a tile, the first `real` of 8 (a short group repeats its
// first point); x and y may be read 7 past `real`.
__attribute__((target("avx2"))) inline void row_values(const tile_fits &t, int x0, int y0,
                                                       const float *x, const float *y, int64_t real,
                                                       point_group &g) {
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 xf = _mm256_loadu_ps(x), yf = _mm256_loadu_ps(y);
    if (real < 8) {
        const __m256 used = _mm256_castsi256_ps(_mm256_cmpgt_epi32(
            _mm256_set1_epi32((int)real), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        xf = _mm256_blendv_ps(_mm256_set1_ps(x[0]), xf, used);
        yf = _mm256_blendv_ps(_mm256_set1_ps(y[0]), yf, used);
    }
    // The nearest pixel (round half to even) and seval's interval: the knot at or below.
    const __m256i rx = _mm256_cvtps_epi32(xf), ry = _mm256_cvtps_epi32(yf);
    const __m256 rxf = _mm256_cvtepi32_ps(rx), ryf = _mm256_cvtepi32_ps(ry);
    const __m256 left = _mm256_cmp_ps(xf, rxf, _CMP_LT_OQ);
    g.low = _mm256_cmp_ps(yf, ryf, _CMP_LT_OQ);
    alignas(32) float tx[8];
    _mm256_store_ps(tx, _mm256_sub_ps(xf, _mm256_sub_ps(rxf, _mm256_and_ps(left, one))));
    g.ty = _mm256_sub_ps(yf, _mm256_sub_ps(ryf, _mm256_and_ps(g.low, one)));
    // Where each point's 7 row cubics start in the tile's store.
    const __m256i side = _mm256_andnot_si256(_mm256_castps_si256(left), _mm256_set1_epi32(1));
    const __m256i start = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(rx, _mm256_set1_epi32(x0)),
                                            _mm256_set1_epi32(2 * 4 * FIT_ROWS)),
                         _mm256_mullo_epi32(side, _mm256_set1_epi32(4 * FIT_ROWS))),
        _mm256_sub_epi32(ry, _mm256_set1_epi32(y0)));
    alignas(32) int32_t from[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(from), start);
    // Each point's 7 row values (lanes the rows), then turned: lanes the points.
    __m256 col[8];
    const float *base = &t.f[0][0][0][0];
    for (int l = 0; l < 8; l++) {
        const float *p = base + from[l];
        col[l] = cubic_at(_mm256_loadu_ps(p), _mm256_loadu_ps(p + FIT_ROWS),
                          _mm256_loadu_ps(p + 2 * FIT_ROWS), _mm256_loadu_ps(p + 3 * FIT_ROWS),
                          _mm256_broadcast_ss(tx + l));
    }
    transpose8(col);
    for (int k = 0; k < 7; k++)
        g.knots[k] = col[k];
}

// The column fits' values at y, from their solved terms c.
__attribute__((target("avx2"))) inline __m256 column_value(const point_group &g, const __m256 *c) {
    // The interval below (2) or above (3) the centre row.
    const __m256 y0 = _mm256_blendv_ps(g.knots[3], g.knots[2], g.low);
    const __m256 y1 = _mm256_blendv_ps(g.knots[4], g.knots[3], g.low);
    const __m256 c0 = _mm256_blendv_ps(c[3], c[2], g.low);
    const __m256 c1 = _mm256_blendv_ps(c[4], c[3], g.low);
    return cubic_at(y0, slope_term(y0, y1, c0, c1), _mm256_mul_ps(_mm256_set1_ps(3.0f), c0),
                    _mm256_sub_ps(c1, c0), g.ty);
}

// Values v of the n points (x, y) of one tile, all within the image, 16 at a time. x and y may
// be read 7 past their end.
__attribute__((target("avx2"))) void tile_values(const tile_fits &t, int x0, int y0, const float *x,
                                                 const float *y, int64_t n, float *v) {
    for (int64_t i0 = 0; i0 < n; i0 += 16) {
        point_group g[2];
        row_values(t, x0, y0, x + i0, y + i0, n - i0, g[0]);
        const bool two = n - i0 > 8;
        if (two)
            row_values(t, x0, y0, x + i0 + 8, y + i0 + 8, n - i0 - 8, g[1]);
        else
            g[1] = g[0];
        __m256 knots[7][2], c[7][2];
        for (int k = 0; k < 7; k++) {
            knots[k][0] = g[0].knots[k];
            knots[k][1] = g[1].knots[k];
        }
        solve7<2>(knots, c);
        for (int s = 0; s < (two ? 2 : 1); s++) {
            __m256 cs[7];
            for (int k = 0; k < 7; k++)
                cs[k] = c[k][s];
            alignas(32) float out[8];
            _mm256_store_ps(out, column_value(g[s], cs));
            const int64_t at = i0 + 8 * s;
            std::copy(out, out + std::min<int64_t>(8, n - at), v + at);
        }
    }
}

// Which tile each point's nearest pixel lies in, -1 for points beyond the image.
__attribute__((target("avx2"))) void tile_numbers(int w, int h, int64_t across, const float *x,
                                                  const float *y, int64_t count, int32_t *tile) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 right = _mm256_set1_ps((float)(w - 1)), bottom = _mm256_set1_ps((float)(h - 1));
    const __m256i per_row = _mm256_set1_epi32((int32_t)across), none = _mm256_set1_epi32(-1);
    static_assert(TILE_W == 8 && TILE_H == 32, "tile numbers by shifts");
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 xf = _mm256_loadu_ps(x + i), yf = _mm256_loadu_ps(y + i);
        const __m256 inside = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(xf, zero, _CMP_GE_OQ), _mm256_cmp_ps(yf, zero, _CMP_GE_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(xf, right, _CMP_LE_OQ),
                          _mm256_cmp_ps(yf, bottom, _CMP_LE_OQ)));
        // Round half to even (the default mode), as the scalar road's nearest pixel.
        const __m256i rx = _mm256_cvtps_epi32(xf), ry = _mm256_cvtps_epi32(yf);
        const __m256i k = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(ry, 5), per_row),
                                           _mm256_srli_epi32(rx, 3));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(tile + i),
                            _mm256_blendv_epi8(none, k, _mm256_castps_si256(inside)));
    }
    for (; i < count; i++) {
        const float xf = x[i], yf = y[i];
        tile[i] = xf >= 0 && yf >= 0 && xf <= w - 1 && yf <= h - 1
                      ? (int32_t)((int)std::nearbyint(yf) / TILE_H * across +
                                  (int)std::nearbyint(xf) / TILE_W)
                      : -1;
    }
}

// Length of the run of points from i on that share a tile.
inline int64_t run_length(const int32_t *tile, int64_t i, int64_t count) {
    int64_t j = i + 1;
    while (j < count && tile[j] == tile[i])
        j++;
    return j - i;
}

__attribute__((target("avx2"))) void values_by_tiles(const int32_t *values, int w, int h,
                                                     const float *x, const float *y, int64_t count,
                                                     float *v, spline_scratch &s) {
    const int64_t across = (w + TILE_W - 1) / TILE_W, down = (h + TILE_H - 1) / TILE_H;
    const int64_t tiles = across * down;
    s.tile.resize((size_t)count);
    int32_t *tile = s.tile.data();
    tile_numbers(w, h, across, x, y, count, tile);
    // The runs of consecutive points that share a tile (mostly several: the points come ring by
    // ring), sorted by tile.
    s.start.assign((size_t)tiles + 1, 0);
    int32_t *start = s.start.data();
    for (int64_t i = 0; i < count;) {
        const int64_t n = run_length(tile, i, count);
        if (tile[i] < 0)
            std::fill(v + i, v + i + n, 0.0f);
        else
            start[tile[i] + 1]++;
        i += n;
    }
    for (int64_t k = 1; k <= tiles; k++)
        start[k] += start[k - 1];
    s.runs.resize((size_t)start[tiles]);
    s.next.assign(start, start + tiles);
    for (int64_t i = 0; i < count;) {
        const int64_t n = run_length(tile, i, count);
        if (tile[i] >= 0) s.runs[s.next[tile[i]]++] = {(int32_t)i, (int32_t)n};
        i += n;
    }
    // Tile by tile: its points gathered, their fit rows made, their values put back.
    tile_fits fits{};
    for (int64_t k = 0; k < tiles; k++) {
        if (start[k + 1] == start[k]) continue;
        const spline_scratch::run *first = s.runs.data() + start[k],
                                  *end = s.runs.data() + start[k + 1];
        int64_t n = 0;
        for (const auto *r = first; r < end; r++)
            n += r->n;
        // With 8 to spare for the last group's loads.
        if (s.x.size() < (size_t)n + 8) {
            s.x.resize((size_t)n + 8);
            s.y.resize((size_t)n + 8);
            s.v.resize((size_t)n + 8);
        }
        float *tx = s.x.data(), *ty = s.y.data(), *tv = s.v.data();
        float low = INFINITY, high = -INFINITY;
        int64_t q = 0;
        for (const auto *r = first; r < end; r++)
            for (int32_t i = r->at; i < r->at + r->n; i++, q++) {
                tx[q] = x[i];
                ty[q] = y[i];
                low = std::min(low, y[i]);
                high = std::max(high, y[i]);
            }
        const int x0 = (int)(k % across) * TILE_W, y0 = (int)(k / across) * TILE_H;
        // The fit rows the points read: from their nearest rows' 3 above to 3 below.
        const int from = (int)std::nearbyint(low) - y0, to = (int)std::nearbyint(high) - y0 + 7;
        make_fits(values, w, h, x0, y0, from, to, fits);
        tile_values(fits, x0, y0, tx, ty, n, tv);
        q = 0;
        for (const auto *r = first; r < end; r++) {
            std::copy(tv + q, tv + q + r->n, v + r->at);
            q += r->n;
        }
    }
}

} // namespace

bool spline_values_ok(int w, int h, int64_t count) {
    static const bool avx2 = __builtin_cpu_supports("avx2"); // asked once
    const int64_t tiles = (int64_t)((w + TILE_W - 1) / TILE_W) * ((h + TILE_H - 1) / TILE_H);
    return avx2 && w > 0 && h > 0 && w < (1 << 22) && h < (1 << 22) && tiles <= MAX_TILES &&
           count < INT_MAX;
}

void spline_values(const int32_t *values, int w, int h, const float *x, const float *y,
                   int64_t count, float *v, spline_scratch &scratch) {
    values_by_tiles(values, w, h, x, y, count, v, scratch);
}
