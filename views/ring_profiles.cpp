// Circle and radial profiles of the Line window: rings sampled direction by direction, four
// directions wide or listed for the spline's values at once, and what each profile costs.
//
// The sampling kernels give, float for float, what calling an interpolator through a pointer
// with a cosine and sine per sample gives, only faster: the interpolator is inlined, the
// spline's row fits are kept while the samples stay in the same 7 x 7 block (rings list their
// points first and take the spline's values of many points at once), the directions of a ring
// come from a rotation reseeded from the library's cosine and sine (a point whose float
// coordinates the rotation's tiny error could change is computed again from the library's
// values), points beyond the image, which add zero, are counted without being read, and the
// rings of a radial profile go round in batches, wedge by wedge, each ring's sum kept in its
// own direction order.
#include "views/profile_pickers.hpp"
#include "views/views.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include <immintrin.h>

using namespace profile_pickers;

namespace {

constexpr double TWO_PI = 2 * M_PI;

// Values (as floats) of count points; the spline picker has its own.
template <class Pick>
void pick_many(Pick &pick, const float *x, const float *y, int64_t count, float *v) {
    for (int64_t i = 0; i < count; i++)
        v[i] = (float)pick(x[i], y[i]);
}
inline void pick_many(spline_picker &pick, const float *x, const float *y, int64_t count,
                      float *v) {
    pick.many(x, y, count, v);
}

} // namespace

// ---- rings ----------------------------------------------------------------------------------

namespace {

// The float point of band radius r in direction (c, s) about (cx, cy) into xf, yf; false when
// the rotation's error in the direction (at most bx, by in the point) could change a float.
inline bool sure_point(double cx, double cy, double r, double c, double s, double bx, double by,
                       float &xf, float &yf) {
    const double x = cx + r * c, y = cy - r * s;
    xf = (float)(x - bx);
    yf = (float)(y - by);
    return xf == (float)(x + bx) && yf == (float)(y + by);
}

// The radii of a ring's band: from r_lo by steps of 1 in float while they stay within the band
// (the accumulation of the sampling loop). Past 2^24 a step no longer moves the value: the last
// one then counts `repeat` times.
struct band_radii {
    std::vector<float> rho;
    int64_t repeat = 1;
    int64_t count() const { return rho.empty() ? 0 : (int64_t)rho.size() - 1 + repeat; }
};

void make_band(double r_lo, double r_hi, band_radii &b) {
    b.rho.clear();
    b.repeat = 1;
    const double band = r_hi - r_lo + 1;
    float rho = (float)r_lo;
    for (int64_t k = 0; k < band && rho <= r_hi; k++, rho += 1) {
        b.rho.push_back(rho);
        if (rho + 1 == rho) {
            b.repeat = (int64_t)std::min(std::ceil(band), 9e18) - k;
            return;
        }
    }
}

// Where the rays from a centre can meet the image: the nearest and farthest distance of the
// box, and the directions (angle a: x = cx + r cos a, y = cy - r sin a) as at most two rising
// index ranges of the n directions of a ring.
struct ring_reach {
    reach_box box;
    double cx = 0, cy = 0;
    double near = 0, far = INFINITY; // distances of the box from the centre
    bool all_directions = true;
    double a_lo = 0, a_hi = TWO_PI; // the angles that meet the box, when not all do
};

ring_reach make_reach(int w, int h, double cx, double cy) {
    ring_reach g;
    g.box = image_reach(w, h);
    g.cx = cx;
    g.cy = cy;
    if (!std::isfinite(cx) || !std::isfinite(cy)) return g;
    const reach_box &b = g.box;
    const double ex = std::max({b.x0 - cx, 0.0, cx - b.x1}),
                 ey = std::max({b.y0 - cy, 0.0, cy - b.y1});
    g.near = std::hypot(ex, ey);
    g.far = std::hypot(std::max(cx - b.x0, b.x1 - cx), std::max(cy - b.y0, b.y1 - cy));
    if (g.near == 0) return g; // the centre is within reach: every direction
    // Seen from outside, the box spans less than half a turn between its corners' angles.
    const double corners[4][2] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}};
    const double a0 = std::atan2(cy - corners[0][1], corners[0][0] - cx);
    double lo = 0, hi = 0;
    for (const auto &p : corners) {
        const double d = std::remainder(std::atan2(cy - p[1], p[0] - cx) - a0, TWO_PI);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    g.all_directions = false;
    g.a_lo = a0 + lo;
    g.a_hi = a0 + hi;
    return g;
}

// The directions of n that can meet the box: ranges [r[i][0], r[i][1]], rising; their number.
int direction_ranges(const ring_reach &g, int n, int64_t (&r)[2][2]) {
    if (g.all_directions) {
        r[0][0] = 0;
        r[0][1] = n - 1;
        return 1;
    }
    // Two directions to spare on each side for the rounding of the angles.
    int64_t lo = (int64_t)std::floor(g.a_lo * n / TWO_PI) - 2;
    int64_t hi = (int64_t)std::ceil(g.a_hi * n / TWO_PI) + 2;
    if (hi - lo + 1 >= n) {
        r[0][0] = 0;
        r[0][1] = n - 1;
        return 1;
    }
    const int64_t turns = lo >= 0 ? lo / n : -((-lo + n - 1) / n);
    lo -= turns * n;
    hi -= turns * n;
    if (hi < n) {
        r[0][0] = lo;
        r[0][1] = hi;
        return 1;
    }
    r[0][0] = 0;
    r[0][1] = hi - n;
    r[1][0] = lo;
    r[1][1] = n - 1;
    return 2;
}

// Sum (in float, outwards) of the band of direction j at (c, s), the rotation's cosine and
// sine. bx, by bound how far the rotation's point can lie from the library's: when that could
// change a float coordinate, the direction is computed again from the library's cosine and sine.
template <class Pick>
float direction_sum(Pick &pick, const ring_reach &g, const band_radii &band, int64_t j, int n,
                    double c, double s, double bx, double by) {
    const float *rho = band.rho.data();
    const int64_t m = (int64_t)band.rho.size();
    int64_t k0 = 0, k1 = m;
    if (m >= CLIP_FROM) {
        double t0 = 0, t1 = 0;
        if (!path_in_box(g.box, g.cx, g.cy, c, -s, &t0, &t1)) return 0;
        list_range(rho, m, t0, t1, &k0, &k1);
    }
    const double cx = g.cx, cy = g.cy;
    auto add_repeats = [&](float &sum, int64_t k, float v) {
        if (k == m - 1 && v != 0)
            for (int64_t t = 1; t < band.repeat; t++)
                sum += v;
    };
    float sum = 0;
    int64_t k = k0;
    for (; k < k1; k++) {
        float xf, yf;
        if (!sure_point(cx, cy, rho[k], c, s, bx, by, xf, yf)) break;
        const float v = (float)pick(xf, yf);
        sum += v;
        add_repeats(sum, k, v);
    }
    if (k == k1) return sum;
    // The library's direction.
    const double a = j * TWO_PI / n;
    const double ca = std::cos(a), sa = std::sin(a);
    sum = 0;
    for (k = k0; k < k1; k++) {
        const float v = (float)pick((float)(cx + rho[k] * ca), (float)(cy - rho[k] * sa));
        sum += v;
        add_repeats(sum, k, v);
    }
    return sum;
}

// ---- a run of directions four at a time -----------------------------------------------------
// The same operations as the scalar road, on four directions side by side (AVX2, chosen at run
// time): the rotation, the points of each band radius, their floats and whether the rotation's
// error could change one, and the nearest or bilinear value, added in float radius by radius.
// No operation is fused or reordered, so each lane's float is the scalar road's. A bilinear
// point in the last row or column, which reads fewer neighbours, is left to the scalar picker.

// Whether the four-wide road applies: the CPU has AVX2, pixel offsets fit in 32 bits and the
// image has a 2 x 2 corner to stand in for points off it.
bool simd_ring_ok(int w, int h) {
    static const bool avx2 = __builtin_cpu_supports("avx2"); // asked once
    return avx2 && w >= 2 && h >= 2 && (int64_t)w * h < INT_MAX;
}

// Whether the four-wide road has a form of the picker: nearest and bilinear.
template <class Pick>
constexpr bool four_wide_picker =
    std::is_same_v<Pick, nearest_picker> || std::is_same_v<Pick, bilinear_picker>;

struct simd_run {
    double cx, cy, bx, by, c0, s0;
    const double *turn_c, *turn_s; // rotations, RESEED of them
    const float *rho;              // band radii, m of them
    int64_t m, len;
    int w, h;
    const int32_t *values;
};

// Band totals of directions 0 ... len - 1 of the run into total, and which are doubtful.
template <bool BILINEAR>
__attribute__((target("avx2"))) void simd_totals(const simd_run &a, float *total, bool *doubt) {
    const __m256d cx = _mm256_set1_pd(a.cx), cy = _mm256_set1_pd(a.cy);
    const __m256d bx = _mm256_set1_pd(a.bx), by = _mm256_set1_pd(a.by);
    const __m256d c0 = _mm256_set1_pd(a.c0), s0 = _mm256_set1_pd(a.s0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m128i w = _mm_set1_epi32(a.w), h = _mm_set1_epi32(a.h);
    const __m128i w1 = _mm_set1_epi32(a.w - 1), h1 = _mm_set1_epi32(a.h - 1);
    const __m128i minus1 = _mm_set1_epi32(-1);
    for (int64_t t = 0; t < a.len; t += 4) {
        const __m256d tc = _mm256_loadu_pd(a.turn_c + t), ts = _mm256_loadu_pd(a.turn_s + t);
        const __m256d c = _mm256_sub_pd(_mm256_mul_pd(c0, tc), _mm256_mul_pd(s0, ts));
        const __m256d s = _mm256_add_pd(_mm256_mul_pd(s0, tc), _mm256_mul_pd(c0, ts));
        __m128 sum = _mm_setzero_ps();
        __m128 unsure = _mm_setzero_ps();
        for (int64_t k = 0; k < a.m; k++) {
            const __m256d r = _mm256_set1_pd((double)a.rho[k]);
            const __m256d x = _mm256_add_pd(cx, _mm256_mul_pd(r, c));
            const __m256d y = _mm256_sub_pd(cy, _mm256_mul_pd(r, s));
            const __m128 xf = _mm256_cvtpd_ps(_mm256_sub_pd(x, bx));
            const __m128 yf = _mm256_cvtpd_ps(_mm256_sub_pd(y, by));
            const __m128 xf_hi = _mm256_cvtpd_ps(_mm256_add_pd(x, bx));
            const __m128 yf_hi = _mm256_cvtpd_ps(_mm256_add_pd(y, by));
            __m128 v;
            if constexpr (!BILINEAR) {
                // Round half to even (the default mode); beyond int range gives INT_MIN.
                const __m128i ix = _mm_cvtps_epi32(xf), iy = _mm_cvtps_epi32(yf);
                // The pixel is all the value depends on, and the float and its rounding only
                // grow with the point: where both ends of the error bound give the same pixel,
                // the library's point gives it too.
                const __m128i ix_hi = _mm_cvtps_epi32(xf_hi), iy_hi = _mm_cvtps_epi32(yf_hi);
                const __m128i same =
                    _mm_and_si128(_mm_cmpeq_epi32(ix, ix_hi), _mm_cmpeq_epi32(iy, iy_hi));
                unsure = _mm_or_ps(unsure, _mm_castsi128_ps(_mm_xor_si128(same, minus1)));
                // 0 <= i < size, as one signed test each: i > -1 and size > i.
                const __m128i in = _mm_and_si128(
                    _mm_and_si128(_mm_cmpgt_epi32(ix, minus1), _mm_cmpgt_epi32(w, ix)),
                    _mm_and_si128(_mm_cmpgt_epi32(iy, minus1), _mm_cmpgt_epi32(h, iy)));
                // Pixel 0 stands in for points off the image (their value is masked to 0).
                alignas(16) int32_t at[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(at),
                                _mm_and_si128(_mm_add_epi32(_mm_mullo_epi32(iy, w), ix), in));
                const __m128i p = _mm_setr_epi32(a.values[at[0]], a.values[at[1]], a.values[at[2]],
                                                 a.values[at[3]]);
                v = _mm_cvtepi32_ps(_mm_and_si128(p, in));
            } else {
                unsure = _mm_or_ps(unsure, _mm_cmpneq_ps(xf, xf_hi));
                unsure = _mm_or_ps(unsure, _mm_cmpneq_ps(yf, yf_hi));
                // Truncation toward zero, as the int conversion.
                const __m128i ix = _mm_cvttps_epi32(xf), iy = _mm_cvttps_epi32(yf);
                const __m128i in = _mm_and_si128(
                    _mm_and_si128(_mm_cmpgt_epi32(ix, minus1), _mm_cmpgt_epi32(w, ix)),
                    _mm_and_si128(_mm_cmpgt_epi32(iy, minus1), _mm_cmpgt_epi32(h, iy)));
                const __m128i edge = _mm_and_si128(
                    in, _mm_or_si128(_mm_cmpeq_epi32(ix, w1), _mm_cmpeq_epi32(iy, h1)));
                const __m128i inner = _mm_andnot_si128(edge, in);
                // Each pixel with its right neighbour as one 64-bit element: this row, the next.
                // (Loads one by one: gathers are slow on many CPUs.) Pixel 0 and its neighbours
                // stand in for the points that are not inner ones.
                alignas(16) int32_t at[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(at),
                                _mm_and_si128(_mm_add_epi32(_mm_mullo_epi32(iy, w), ix), inner));
                int64_t q[8];
                for (int l = 0; l < 4; l++) {
                    std::memcpy(&q[l], a.values + at[l], 8);
                    std::memcpy(&q[4 + l], a.values + at[l] + a.w, 8);
                }
                const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
                const __m256i bottom = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 4));
                // Low halves (the pixel) and high halves (its right neighbour).
                const __m256i pick_lo = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
                const __m256i t2 = _mm256_permutevar8x32_epi32(top, pick_lo);
                const __m256i b2 = _mm256_permutevar8x32_epi32(bottom, pick_lo);
                const __m256d p00 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(t2));
                const __m256d p10 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(t2, 1));
                const __m256d p01 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(b2));
                const __m256d p11 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(b2, 1));
                const __m256d dx = _mm256_cvtps_pd(_mm_sub_ps(xf, _mm_cvtepi32_ps(ix)));
                const __m256d dy = _mm256_cvtps_pd(_mm_sub_ps(yf, _mm_cvtepi32_ps(iy)));
                const __m256d ex = _mm256_sub_pd(one, dx), ey = _mm256_sub_pd(one, dy);
                __m256d b = _mm256_mul_pd(_mm256_mul_pd(ex, ey), p00);
                b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_mul_pd(dx, ey), p10));
                b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_mul_pd(ex, dy), p01));
                b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_mul_pd(dx, dy), p11));
                v = _mm_and_ps(_mm256_cvtpd_ps(b), _mm_castsi128_ps(inner));
                if (!_mm_testz_si128(edge, edge)) {
                    alignas(16) float xs[4], ys[4], vs[4];
                    _mm_store_ps(xs, xf);
                    _mm_store_ps(ys, yf);
                    _mm_store_ps(vs, v);
                    alignas(16) int32_t e[4];
                    _mm_store_si128(reinterpret_cast<__m128i *>(e), edge);
                    for (int l = 0; l < 4; l++)
                        if (e[l]) vs[l] = (float)bilinear_value(a.w, a.h, a.values, xs[l], ys[l]);
                    v = _mm_load_ps(vs);
                }
            }
            sum = _mm_add_ps(sum, v);
        }
        const int64_t lanes = std::min<int64_t>(4, a.len - t);
        if (lanes == 4) {
            // Bit l of the mask as byte l (a bool) of the word.
            static constexpr uint32_t bytes[16] = {0x00000000, 0x00000001, 0x00000100, 0x00000101,
                                                   0x00010000, 0x00010001, 0x00010100, 0x00010101,
                                                   0x01000000, 0x01000001, 0x01000100, 0x01000101,
                                                   0x01010000, 0x01010001, 0x01010100, 0x01010101};
            _mm_storeu_ps(total + t, sum);
            std::memcpy(doubt + t, &bytes[_mm_movemask_ps(unsure)], 4);
            continue;
        }
        alignas(16) float sums[4];
        alignas(16) int32_t u[4];
        _mm_store_ps(sums, sum);
        _mm_store_si128(reinterpret_cast<__m128i *>(u), _mm_castps_si128(unsure));
        for (int64_t l = 0; l < lanes; l++) {
            total[t + l] = sums[l];
            doubt[t + l] = u[l] != 0;
        }
    }
}

// Every how many directions the rotation restarts from the library's cosine and sine.
constexpr int64_t RESEED = 256;
// Bound of the rotation's error in cosine and sine (it stays near 1e-13 over RESEED steps).
constexpr double ROTATION_ERROR = 1e-11;

// The rotations by 0 ... RESEED - 1 direction steps of a ring of n directions; each direction
// turns its seed's by one. All RESEED of them: the four-wide road reads whole groups of four.
void ring_turns(int n, double *turn_c, double *turn_s) {
    const double step = TWO_PI / n;
    const double wc = std::cos(step), ws = std::sin(step);
    turn_c[0] = 1;
    turn_s[0] = 0;
    for (int64_t t = 1; t < RESEED; t++) {
        turn_c[t] = turn_c[t - 1] * wc - turn_s[t - 1] * ws;
        turn_s[t] = turn_s[t - 1] * wc + turn_c[t - 1] * ws;
    }
}

// Direction t of a run into c, s: the run's first direction (c0, s0) turned by rotation t of
// ring_turns (the four-wide road computes the same products, lane by lane).
inline void turn_direction(double c0, double s0, const double *turn_c, const double *turn_s,
                           int64_t t, double *c, double *s) {
    *c = c0 * turn_c[t] - s0 * turn_s[t];
    *s = s0 * turn_c[t] + c0 * turn_s[t];
}

// How far the rotation's error can move a point of the band in x (bx) and y (by).
void rotation_bounds(const ring_reach &g, const band_radii &band, double *bx, double *by) {
    const double reach = std::fabs(band.rho.back()) + std::fabs(band.rho.front()) + 1;
    *bx = ROTATION_ERROR * (reach + std::fabs(g.cx));
    *by = ROTATION_ERROR * (reach + std::fabs(g.cy));
}

// The ring's direction averages (into out, all n, when not null) and their sum in double,
// direction by direction.
template <class Pick>
double ring_with(Pick &pick, const ring_reach &g, int n, const band_radii &band, float *out) {
    if (out) std::fill(out, out + n, 0.0f);
    const int64_t count = band.count();
    if (n < 1 || count == 0) return 0;
    if (band.rho.back() < g.near || band.rho.front() > g.far) return 0;
    double bx, by;
    rotation_bounds(g, band, &bx, &by);
    double turn_c[RESEED], turn_s[RESEED];
    ring_turns(n, turn_c, turn_s);
    const int64_t m = (int64_t)band.rho.size();
    const bool short_band = m < CLIP_FROM && band.repeat == 1;
    bool simd = false;
    if constexpr (four_wide_picker<Pick>) simd = short_band && simd_ring_ok(pick.w, pick.h);
    // Whole values (nearest pixel, one radius) below 2^31 in fewer than 2^22 directions: their
    // sum in double is exact in any order, so it is kept in an integer.
    const bool whole = Pick::whole_values && count == 1 && n < (1 << 22);
    int64_t whole_sum = 0;
    int64_t ranges[2][2];
    const int nr = direction_ranges(g, n, ranges);
    double sum = 0;
    float v[RESEED], total[RESEED];
    const float *rho = band.rho.data();
    float px[RESEED * CLIP_FROM], py[RESEED * CLIP_FROM], pv[RESEED * CLIP_FROM];
    bool doubt[RESEED];
    for (int i = 0; i < nr; i++) {
        for (int64_t j0 = ranges[i][0]; j0 <= ranges[i][1]; j0 += RESEED) {
            const int64_t len = std::min(RESEED, ranges[i][1] - j0 + 1);
            const double a = j0 * TWO_PI / n;
            const double c0 = std::cos(a), s0 = std::sin(a);
            if (short_band) {
                // The band totals of the whole run of directions first: four directions at a
                // time, or the points then their values at once. A direction with a doubtful
                // coordinate is then done alone.
                bool four_wide = false;
                if constexpr (four_wide_picker<Pick>) {
                    if (simd) {
                        const simd_run run{g.cx,   g.cy, bx, by,  c0,     s0,     turn_c,
                                           turn_s, rho,  m,  len, pick.w, pick.h, pick.values};
                        simd_totals<std::is_same_v<Pick, bilinear_picker>>(run, total, doubt);
                        four_wide = true;
                    }
                }
                if (!four_wide) {
                    for (int64_t t = 0; t < len; t++) {
                        double c, s;
                        turn_direction(c0, s0, turn_c, turn_s, t, &c, &s);
                        doubt[t] = false;
                        for (int64_t k = 0; k < m; k++) {
                            float xf, yf;
                            const bool sure = sure_point(g.cx, g.cy, rho[k], c, s, bx, by, xf, yf);
                            doubt[t] = doubt[t] || !sure;
                            px[t * m + k] = xf;
                            py[t * m + k] = yf;
                        }
                    }
                    pick_many(pick, px, py, len * m, pv);
                    for (int64_t t = 0; t < len; t++) {
                        total[t] = 0;
                        for (int64_t k = 0; k < m; k++)
                            total[t] += pv[t * m + k];
                    }
                }
                for (int64_t t = 0; t < len; t++) {
                    if (doubt[t]) {
                        double c, s;
                        turn_direction(c0, s0, turn_c, turn_s, t, &c, &s);
                        total[t] = direction_sum(pick, g, band, j0 + t, n, c, s, bx, by);
                    }
                    v[t] = total[t] / count;
                }
            } else {
                for (int64_t t = 0; t < len; t++) {
                    double c, s;
                    turn_direction(c0, s0, turn_c, turn_s, t, &c, &s);
                    v[t] = direction_sum(pick, g, band, j0 + t, n, c, s, bx, by) / count;
                }
            }
            if (out) std::copy(v, v + len, out + j0);
            if (whole) {
                for (int64_t t = 0; t < len; t++)
                    whole_sum += (int64_t)v[t];
            } else {
                for (int64_t t = 0; t < len; t++)
                    sum += v[t];
            }
        }
    }
    return whole ? (double)whole_sum : sum;
}

double ring_radii(double r1, double r2, double *r_lo) {
    *r_lo = std::max(r1 > r2 ? r2 : r1, 0.0);
    return r1 > r2 ? (double)(float)r1 : r2;
}

// ---- the rings of a radial profile, wedge by wedge --------------------------------------------
// A batch of neighbouring rings goes round together: each ring's directions are cut into the
// same number of runs, so run c of every ring lies in about the same wedge of the image, which
// stays in cache while the batch passes through it (ring after ring, a wide ring misses cache
// at almost every row). Each ring keeps its own sum in double, continued run after run in its
// own direction order, so it is the float that ring after ring gives; eight rings' sums advance
// side by side, so that the adds' latency is hidden. Only rings of the four-wide road come here.

constexpr int BATCH_RINGS = 32;
constexpr int SIDE_BY_SIDE = 8;

struct batch_ring {
    int64_t k = 0; // the ring's index in the profile
    int n = 0;     // its directions
    float count = 1;
    band_radii band;
    double bx = 0, by = 0;
    int nr = 0;
    int64_t ranges[2][2] = {};
    double sum = 0;
    double turn_c[RESEED], turn_s[RESEED];
};

// Sets up ring r of n directions with its band, as ring_with does.
void start_batch_ring(batch_ring &r, const ring_reach &g, int64_t k, int n) {
    r.k = k;
    r.n = n;
    r.count = (float)r.band.count();
    rotation_bounds(g, r.band, &r.bx, &r.by);
    ring_turns(n, r.turn_c, r.turn_s);
    r.nr = direction_ranges(g, n, r.ranges);
    r.sum = 0;
}

// The averages of directions j_lo ... j_hi - 1 (at most RESEED) of ring r into v; directions
// that cannot meet the image are 0.
template <class Pick>
void batch_run(Pick &pick, const ring_reach &g, batch_ring &r, int64_t j_lo, int64_t j_hi,
               float *v) {
    constexpr bool bilinear = std::is_same_v<Pick, bilinear_picker>;
    float total[RESEED];
    bool doubt[RESEED] = {};
    std::fill(v, v + (j_hi - j_lo), 0.0f);
    for (int i = 0; i < r.nr; i++) {
        const int64_t a = std::max(j_lo, r.ranges[i][0]), b = std::min(j_hi - 1, r.ranges[i][1]);
        if (a > b) continue;
        const double angle = a * TWO_PI / r.n;
        const double c0 = std::cos(angle), s0 = std::sin(angle);
        const int64_t len = b - a + 1;
        const int64_t m = (int64_t)r.band.rho.size();
        const simd_run run{
            g.cx, g.cy, r.bx,   r.by,   c0,         s0, r.turn_c, r.turn_s, r.band.rho.data(),
            m,    len,  pick.w, pick.h, pick.values};
        simd_totals<bilinear>(run, total, doubt);
        float *out = v + (a - j_lo);
        const float count = r.count;
        if (count == 1) // x / 1 is x
            std::copy(total, total + len, out);
        else
            for (int64_t t = 0; t < len; t++)
                out[t] = total[t] / count;
        for (int64_t t0 = 0; t0 < len; t0 += 8) {
            uint64_t any = 0; // eight flags at once; those past len are not looked at
            std::memcpy(&any, doubt + t0, 8);
            if (!any) continue;
            for (int64_t t = t0; t < std::min(t0 + 8, len); t++)
                if (doubt[t]) {
                    double c, s;
                    turn_direction(c0, s0, r.turn_c, r.turn_s, t, &c, &s);
                    out[t] = direction_sum(pick, g, r.band, a + t, r.n, c, s, r.bx, r.by) / count;
                }
        }
    }
}

// Rings 0 ... used - 1 of the batch, wedge by wedge; their averages into out.
template <class Pick>
void run_batch(Pick &pick, const ring_reach &g, batch_ring *rings, int used, float *out) {
    int64_t runs = 1;
    for (int i = 0; i < used; i++)
        runs = std::max<int64_t>(runs, (rings[i].n + RESEED - 1) / RESEED);
    alignas(32) float v[SIDE_BY_SIDE][RESEED];
    for (int64_t c = 0; c < runs; c++) {
        for (int i0 = 0; i0 < used; i0 += SIDE_BY_SIDE) {
            const int group = std::min(SIDE_BY_SIDE, used - i0);
            int64_t len[SIDE_BY_SIDE] = {};
            int64_t shortest = RESEED;
            for (int i = 0; i < group; i++) {
                batch_ring &r = rings[i0 + i];
                const int64_t j_lo = c * r.n / runs, j_hi = (c + 1) * r.n / runs;
                len[i] = j_hi - j_lo;
                shortest = std::min(shortest, len[i]);
                batch_run(pick, g, r, j_lo, j_hi, v[i]);
            }
            int64_t t0 = 0;
            if (group == SIDE_BY_SIDE) {
                double s0 = rings[i0].sum, s1 = rings[i0 + 1].sum, s2 = rings[i0 + 2].sum,
                       s3 = rings[i0 + 3].sum, s4 = rings[i0 + 4].sum, s5 = rings[i0 + 5].sum,
                       s6 = rings[i0 + 6].sum, s7 = rings[i0 + 7].sum;
                for (int64_t t = 0; t < shortest; t++) {
                    s0 += v[0][t];
                    s1 += v[1][t];
                    s2 += v[2][t];
                    s3 += v[3][t];
                    s4 += v[4][t];
                    s5 += v[5][t];
                    s6 += v[6][t];
                    s7 += v[7][t];
                }
                rings[i0].sum = s0;
                rings[i0 + 1].sum = s1;
                rings[i0 + 2].sum = s2;
                rings[i0 + 3].sum = s3;
                rings[i0 + 4].sum = s4;
                rings[i0 + 5].sum = s5;
                rings[i0 + 6].sum = s6;
                rings[i0 + 7].sum = s7;
                t0 = shortest;
            }
            for (int i = 0; i < group; i++) {
                double s = rings[i0 + i].sum;
                for (int64_t t = t0; t < len[i]; t++)
                    s += v[i][t];
                rings[i0 + i].sum = s;
            }
        }
    }
    for (int i = 0; i < used; i++)
        out[rings[i].k] = (float)(rings[i].sum / rings[i].n);
}

// ---- the spline's rings in two passes -------------------------------------------------------
// The points of a group of rings are listed first, direction by direction, as the direct form
// computes them; their values are then computed together (spline_values), and each ring is
// summed in its own order. Wide bands leave out their points beyond the image: their value is
// +0, and adding +0 leaves a float sum that starts at +0 as it is.

struct ring_points {
    std::vector<float> x, y;    // the points, direction by direction
    std::vector<int32_t> count; // how many of them each direction has
};

// The points of directions 0 ... len - 1 of a run, four directions at a time as the scalar road
// computes them (x and y of band radius k of direction t at t m + k, for whole groups of four),
// and which directions the rotation's error leaves in doubt.
__attribute__((target("avx2"))) void run_points(double cx_, double cy_, double bx_, double by_,
                                                double c0_, double s0_, const double *turn_c,
                                                const double *turn_s, const float *rho, int64_t m,
                                                int64_t len, float *px, float *py, bool *doubt) {
    const __m256d cx = _mm256_set1_pd(cx_), cy = _mm256_set1_pd(cy_);
    const __m256d bx = _mm256_set1_pd(bx_), by = _mm256_set1_pd(by_);
    const __m256d c0 = _mm256_set1_pd(c0_), s0 = _mm256_set1_pd(s0_);
    for (int64_t t = 0; t < len; t += 4) {
        const __m256d tc = _mm256_loadu_pd(turn_c + t), ts = _mm256_loadu_pd(turn_s + t);
        const __m256d c = _mm256_sub_pd(_mm256_mul_pd(c0, tc), _mm256_mul_pd(s0, ts));
        const __m256d s = _mm256_add_pd(_mm256_mul_pd(s0, tc), _mm256_mul_pd(c0, ts));
        __m128 unsure = _mm_setzero_ps();
        for (int64_t k = 0; k < m; k++) {
            const __m256d r = _mm256_set1_pd((double)rho[k]);
            const __m256d x = _mm256_add_pd(cx, _mm256_mul_pd(r, c));
            const __m256d y = _mm256_sub_pd(cy, _mm256_mul_pd(r, s));
            const __m128 xf = _mm256_cvtpd_ps(_mm256_sub_pd(x, bx));
            const __m128 yf = _mm256_cvtpd_ps(_mm256_sub_pd(y, by));
            unsure = _mm_or_ps(unsure, _mm_cmpneq_ps(xf, _mm256_cvtpd_ps(_mm256_add_pd(x, bx))));
            unsure = _mm_or_ps(unsure, _mm_cmpneq_ps(yf, _mm256_cvtpd_ps(_mm256_add_pd(y, by))));
            if (m == 1) {
                _mm_storeu_ps(px + t, xf);
                _mm_storeu_ps(py + t, yf);
            } else {
                alignas(16) float xs[4], ys[4];
                _mm_store_ps(xs, xf);
                _mm_store_ps(ys, yf);
                for (int l = 0; l < 4; l++) {
                    px[(t + l) * m + k] = xs[l];
                    py[(t + l) * m + k] = ys[l];
                }
            }
        }
        const int bits = _mm_movemask_ps(unsure);
        for (int l = 0; l < 4; l++)
            doubt[t + l] = (bits >> l) & 1;
    }
}

// Appends the points of the ring's directions that can meet the image (as ring_with visits
// them) to p; false, with p as it was, when p would pass cap points.
bool list_ring_points(const ring_reach &g, int n, const band_radii &band, int w, int h, size_t cap,
                      ring_points &p) {
    if (n < 1 || band.count() == 0) return true;
    if (band.rho.back() < g.near || band.rho.front() > g.far) return true;
    const size_t points_before = p.x.size(), counts_before = p.count.size();
    double bx, by;
    rotation_bounds(g, band, &bx, &by);
    double turn_c[RESEED], turn_s[RESEED];
    ring_turns(n, turn_c, turn_s);
    const float *rho = band.rho.data();
    const int64_t m = (int64_t)band.rho.size();
    const double cx = g.cx, cy = g.cy;
    const float right = (float)(w - 1), bottom = (float)(h - 1);
    auto undo = [&] {
        p.x.resize(points_before);
        p.y.resize(points_before);
        p.count.resize(counts_before);
        return false;
    };
    auto keep = [&](float xf, float yf) {
        if (xf >= 0 && yf >= 0 && xf <= right && yf <= bottom) {
            p.x.push_back(xf);
            p.y.push_back(yf);
        }
    };
    int64_t ranges[2][2];
    const int nr = direction_ranges(g, n, ranges);
    // Short bands: every point of every direction, four directions at a time (spline_values
    // gives 0 beyond the image).
    float px[(RESEED + 4) * CLIP_FROM], py[(RESEED + 4) * CLIP_FROM];
    bool doubt[RESEED + 4];
    for (int i = 0; i < nr; i++) {
        for (int64_t j0 = ranges[i][0]; j0 <= ranges[i][1]; j0 += RESEED) {
            const int64_t len = std::min(RESEED, ranges[i][1] - j0 + 1);
            const double a0 = j0 * TWO_PI / n;
            const double c0 = std::cos(a0), s0 = std::sin(a0);
            if (m < CLIP_FROM) {
                if (p.x.size() + (size_t)(len * m) > cap) return undo();
                run_points(cx, cy, bx, by, c0, s0, turn_c, turn_s, rho, m, len, px, py, doubt);
                for (int64_t t = 0; t < len; t++)
                    if (doubt[t]) {
                        // The library's direction.
                        const double a = (j0 + t) * TWO_PI / n;
                        const double ca = std::cos(a), sa = std::sin(a);
                        for (int64_t k = 0; k < m; k++) {
                            px[t * m + k] = (float)(cx + rho[k] * ca);
                            py[t * m + k] = (float)(cy - rho[k] * sa);
                        }
                    }
                p.x.insert(p.x.end(), px, px + len * m);
                p.y.insert(p.y.end(), py, py + len * m);
                p.count.insert(p.count.end(), (size_t)len, (int32_t)m);
                continue;
            }
            for (int64_t t = 0; t < len; t++) {
                double c, s;
                turn_direction(c0, s0, turn_c, turn_s, t, &c, &s);
                int64_t k0 = 0, k1 = m;
                if (m >= CLIP_FROM) {
                    double t0 = 0, t1 = 0;
                    if (path_in_box(g.box, cx, cy, c, -s, &t0, &t1))
                        list_range(rho, m, t0, t1, &k0, &k1);
                    else
                        k1 = 0;
                }
                if (p.x.size() + (size_t)std::max<int64_t>(k1 - k0, 0) > cap) return undo();
                const size_t start = p.x.size();
                int64_t k = k0;
                for (; k < k1; k++) {
                    float xf, yf;
                    // The rotation's error could change a float: the library's direction.
                    if (!sure_point(cx, cy, rho[k], c, s, bx, by, xf, yf)) break;
                    keep(xf, yf);
                }
                if (k < k1) {
                    p.x.resize(start);
                    p.y.resize(start);
                    const double a = (j0 + t) * TWO_PI / n;
                    const double ca = std::cos(a), sa = std::sin(a);
                    for (k = k0; k < k1; k++)
                        keep((float)(cx + rho[k] * ca), (float)(cy - rho[k] * sa));
                }
                p.count.push_back((int32_t)(p.x.size() - start));
            }
        }
    }
    return true;
}

// What ring_with gives for the ring, from the values of the points list_ring_points listed for
// it; *count and *v move past them.
double ring_sums(const ring_reach &g, int n, const band_radii &band, const int32_t *&count,
                 const float *&v, float *out) {
    if (out) std::fill(out, out + n, 0.0f);
    const int64_t points = band.count();
    if (n < 1 || points == 0) return 0;
    if (band.rho.back() < g.near || band.rho.front() > g.far) return 0;
    int64_t ranges[2][2];
    const int nr = direction_ranges(g, n, ranges);
    double sum = 0;
    for (int i = 0; i < nr; i++)
        for (int64_t j = ranges[i][0]; j <= ranges[i][1]; j++) {
            float total = 0;
            for (int32_t k = *count++; k > 0; k--)
                total += *v++;
            const float mean = total / points;
            if (out) out[j] = mean;
            sum += mean;
        }
    return sum;
}

// Points a group of rings lists before their values are computed: enough to share most row
// fits, in a fraction of the image's memory (a point takes about 20 bytes on the way).
size_t spline_group_points(int w, int h) {
    return (size_t)std::clamp<int64_t>((int64_t)w * h / 4, 4096, int64_t(1) << 20);
}
// Most points one ring lists; a ring with more is sampled point by point.
size_t spline_ring_points(int w, int h) {
    return (size_t)std::clamp<int64_t>((int64_t)w * h, 4096, int64_t(1) << 21);
}

// Whether rings take the spline's two passes (a ring whose band repeats its last radius does
// not).
bool spline_passes(interpolator f, int w, int h) {
    return f == sp_interp_int &&
           spline_values_ok(w, h, (int64_t)(spline_group_points(w, h) + spline_ring_points(w, h)));
}

} // namespace

int circle_sample_count(int sample, double r_hi) {
    const double n = std::trunc(TWO_PI * r_hi + 1) * sample;
    return n < 1 ? 0 : n > 1e9 ? 1000000000 : (int)n;
}

int circle(const int32_t *values, int w, int h, interpolator f, float *out, float *q, int sample,
           double cx, double cy, double r1, double r2) {
    double r_lo = 0;
    const double r_hi = ring_radii(r1, r2, &r_lo);
    const int n = circle_sample_count(sample, r_hi);
    const double mid = (r_lo + r_hi) / 2;
    if (q)
        for (int j = 0; j < n; j++) {
            const double a = j * TWO_PI / n;
            q[j] = (float)xy_to_q(cx + mid * std::cos(a), cy - mid * std::sin(a));
        }
    band_radii band;
    make_band(r_lo, r_hi, band);
    const ring_reach g = make_reach(w, h, cx, cy);
    if (spline_passes(f, w, h) && band.repeat == 1) {
        ring_points p;
        if (list_ring_points(g, n, band, w, h, spline_ring_points(w, h), p)) {
            std::vector<float> v(p.x.size());
            spline_scratch scratch;
            spline_values(values, w, h, p.x.data(), p.y.data(), (int64_t)p.x.size(), v.data(),
                          scratch);
            const int32_t *count = p.count.data();
            const float *at = v.data();
            (void)ring_sums(g, n, band, count, at, out);
            return n;
        }
    }
    with_picker(f, w, h, values, [&](auto &pick) { (void)ring_with(pick, g, n, band, out); });
    return n;
}

void radius(const int32_t *values, int w, int h, interpolator f, int width, int rmax, int sample,
            float *out, double cx, double cy) {
    const int last = rmax * sample;
    const int h_band = width / 2;
    const ring_reach g = make_reach(w, h, cx, cy);
    band_radii band;
    // Ring k's band into b; its number of directions.
    auto ring_into = [&](int k, band_radii &b) {
        const double rho = (double)k / sample;
        // Width 1 at over-sampling 1 is the ring at rho itself.
        const double r1 = sample == 1 && width == 1 ? rho : rho - h_band;
        const double r2 = sample == 1 && width == 1 ? rho : rho + h_band;
        double r_lo = 0;
        const double r_hi = ring_radii(r1, r2, &r_lo);
        make_band(r_lo, r_hi, b);
        return circle_sample_count(sample, r_hi);
    };
    auto ring = [&](int k) { return ring_into(k, band); };
    auto sample_ring = [&](auto &pick, int k) {
        const int n = ring(k);
        const double sum = ring_with(pick, g, n, band, nullptr);
        out[k] = n > 0 ? (float)(sum / n) : 0;
    };
    if (!spline_passes(f, w, h)) {
        with_picker(f, w, h, values, [&](auto &pick) {
            using Pick = std::decay_t<decltype(pick)>;
            // Rings of the four-wide road go round in batches, wedge by wedge.
            bool batch = false;
            if constexpr (four_wide_picker<Pick>) batch = simd_ring_ok(pick.w, pick.h);
            std::vector<batch_ring> rings(batch ? BATCH_RINGS : 0);
            int used = 0;
            for (int k = 0; k <= last; k++) {
                band_radii &b = batch ? rings[used].band : band;
                const int n = ring_into(k, b);
                if (batch && n >= 1 && b.count() > 0 && (int64_t)b.rho.size() < CLIP_FROM &&
                    b.repeat == 1 && !(b.rho.back() < g.near || b.rho.front() > g.far)) {
                    if constexpr (four_wide_picker<Pick>) {
                        start_batch_ring(rings[used], g, k, n);
                        if (++used == BATCH_RINGS) {
                            run_batch(pick, g, rings.data(), used, out);
                            used = 0;
                        }
                    }
                    continue;
                }
                const double sum = ring_with(pick, g, n, b, nullptr);
                out[k] = n > 0 ? (float)(sum / n) : 0;
            }
            if constexpr (four_wide_picker<Pick>)
                if (used > 0) run_batch(pick, g, rings.data(), used, out);
        });
        return;
    }
    // The spline: a group of rings listed, their values computed, the rings summed.
    ring_points p;
    std::vector<float> v;
    spline_scratch scratch;
    const size_t group = spline_group_points(w, h), most = spline_ring_points(w, h);
    p.x.reserve(2 * group);
    p.y.reserve(2 * group);
    spline_picker one_by_one(w, h, values);
    for (int k0 = 0; k0 <= last;) {
        p.x.clear();
        p.y.clear();
        p.count.clear();
        int k1 = k0;
        bool alone = false; // ring k1 is sampled point by point
        for (; k1 <= last && p.x.size() < group; k1++) {
            const int n = ring(k1);
            if (band.repeat != 1 || !list_ring_points(g, n, band, w, h, p.x.size() + most, p)) {
                alone = true;
                break;
            }
        }
        v.resize(p.x.size());
        spline_values(values, w, h, p.x.data(), p.y.data(), (int64_t)p.x.size(), v.data(), scratch);
        const int32_t *count = p.count.data();
        const float *at = v.data();
        for (int k = k0; k < k1; k++) {
            const int n = ring(k);
            const double sum = ring_sums(g, n, band, count, at, nullptr);
            out[k] = n > 0 ? (float)(sum / n) : 0;
        }
        if (alone) sample_ring(one_by_one, k1++);
        k0 = k1;
    }
}

// ---- what a profile costs -------------------------------------------------------------------

namespace {

// Relative cost of one interpolation: nearest 1.
double interpolation_cost(int interp) { return interp == 0 ? 1 : interp == 2 ? 8 : 2; }

// Points of one ring that can lie in the image: directions that can meet it times the band
// radii within its distances.
double ring_work(const ring_reach &g, double r_lo, double r_hi, int n) {
    const double lo = std::max(r_lo, g.near), hi = std::min(r_hi, g.far);
    if (!(hi >= lo) || n < 1) return 0;
    const double along = std::min(hi - lo + 2, r_hi - r_lo + 1);
    const double turn = g.all_directions ? 1 : std::min((g.a_hi - g.a_lo) / TWO_PI, 1.0);
    return (n * turn + 5) * along;
}

} // namespace

int profile_within_cap(double work) { return work <= PROFILE_MAX_WORK; }

double line_profile_work(int w, int h, int interp, int width, int sample, int64_t npoints) {
    if (npoints < 1) return 0;
    double across = 1;
    if (width > 1) {
        // The band's offsets, of which at most the image's diagonal lies in the image.
        const double diagonal = std::hypot(w + 4.0, h + 4.0);
        across = std::min((double)width * sample + 1, diagonal * sample + 1);
    }
    return (double)npoints * across * interpolation_cost(interp);
}

double circle_profile_work(int w, int h, int interp, int sample, double cx, double cy, double r1,
                           double r2) {
    double r_lo = 0;
    const double r_hi = ring_radii(r1, r2, &r_lo);
    const ring_reach g = make_reach(w, h, cx, cy);
    // q is computed for every direction.
    const int n = circle_sample_count(sample, r_hi);
    return ring_work(g, r_lo, r_hi, n) * interpolation_cost(interp) + n;
}

double radial_profile_work(int w, int h, int interp, int rmax, int sample, int width, double cx,
                           double cy) {
    if (rmax < 0 || sample < 1) return 0;
    const ring_reach g = make_reach(w, h, cx, cy);
    const int h_band = width / 2;
    const int64_t last = (int64_t)rmax * sample;
    // Only the rings whose band reaches the image cost more than a step.
    const int64_t k0 =
        std::clamp<int64_t>((int64_t)std::floor((g.near - h_band - 1) * sample), 0, last + 1);
    const int64_t k1 = std::clamp<int64_t>(
        (int64_t)std::ceil(std::min((g.far + h_band + 1) * sample, 9e18)), 0, last);
    double work = (double)(last + 1);
    for (int64_t k = k0; k <= k1; k++) {
        const double rho = (double)k / sample;
        const double r_lo = std::max(rho - h_band, 0.0), r_hi = rho + h_band;
        work += ring_work(g, r_lo, r_hi, circle_sample_count(sample, r_hi)) *
                interpolation_cost(interp);
    }
    return work;
}
