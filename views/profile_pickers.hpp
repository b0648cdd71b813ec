// The interpolators as the profile kernels call them, inlined (the pickers), and where a
// straight path meets the image: shared by the line sampling (line_profiles.cpp) and the rings
// (ring_profiles.cpp).
#pragma once

#include "views/spline7.hpp"
#include "views/views.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace profile_pickers {

using unit_spline::spline7;

// Round half to even of 0 <= x < 2^23, as nearbyint does in the default rounding mode. Not the
// shared saturating conversion: that truncates, and the nearest pixel is meant here. Callers
// keep x in range (their images are narrower than 2^22, fast_sizes), so nothing saturates.
inline int round_even(float x) {
    constexpr float shift = 8388608.0f; // 2^23: the sum's last bit is the unit
    return (int)((x + shift) - shift);
}

// Nearest pixel; its value as the float it adds to a profile sum.
inline double nearest_value(int w, int h, const int32_t *values, float x, float y) {
    // nearbyint gives -0 for -0.5 <= x < 0, which still counts as column 0; round_even is for
    // x >= 0 only, so that part is set to 0 first.
    if (!(x >= -0.5f && y >= -0.5f && x < w && y < h)) return 0;
    const int ix = x < 0 ? 0 : round_even(x), iy = y < 0 ? 0 : round_even(y);
    if (ix >= w || iy >= h) return 0;
    return values[(int64_t)iy * w + ix];
}

inline double bilinear_value(int w, int h, const int32_t *values, float xf, float yf) {
    // Truncation toward zero: -1 < x < 0 still reads column 0. The test keeps both within int,
    // where the plain conversion gives what the shared saturating one would.
    if (!(xf > -1 && xf < w && yf > -1 && yf < h)) return 0;
    const int ix = (int)xf, iy = (int)yf;
    const float fx = xf - ix, fy = yf - iy;
    const int32_t *p = values + (int64_t)iy * w + ix;
    if (ix == w - 1 && iy == h - 1) return p[0];
    if (ix == w - 1) return (float)p[0] * (1 - fy) + (float)p[w] * fy;
    if (iy == h - 1) return (float)p[0] * (1 - fx) + (float)p[1] * fx;
    const double dx = fx, dy = fy;
    return (1 - dx) * (1 - dy) * p[0] + dx * (1 - dy) * p[1] + (1 - dx) * dy * p[w] +
           dx * dy * p[w + 1];
}

// ---- the 7-point spline at unit spacing ------------------------------------------------------
// spline() and seval() of core at the abscissae k - 3 ... k + 3, operation for operation: with
// unit intervals the products and quotients by 1 drop out and the elimination's diagonal and
// multipliers do not depend on the values, so they are worked out once. L fits run side by side.

// c: the solved second-derivative terms of the fits through y (before the factor 3).
template <int L> inline void spline7_solve(const float (&y)[7][L], float (&c)[7][L]) {
    for (int r = 0; r < L; r++) {
        c[1][r] = y[1][r] - y[0][r];
        for (int i = 1; i < 6; i++) {
            c[i + 1][r] = y[i + 1][r] - y[i][r];
            c[i][r] = c[i + 1][r] - c[i][r];
        }
        float c0 = c[2][r] / 2.0f - c[1][r] / 2.0f;
        float c6 = c[5][r] / 2.0f - c[4][r] / 2.0f;
        c[0][r] = c0 * 1.0f * 1.0f / 3.0f;
        c[6][r] = -c6 * 1.0f * 1.0f / 3.0f;
    }
    for (int i = 1; i < 7; i++)
        for (int r = 0; r < L; r++)
            c[i][r] = c[i][r] - spline7.mult[i] * c[i - 1][r];
    for (int r = 0; r < L; r++)
        c[6][r] = c[6][r] / spline7.diag[6];
    for (int i = 5; i >= 0; i--)
        for (int r = 0; r < L; r++)
            c[i][r] = (c[i][r] - 1.0f * c[i + 1][r]) / spline7.diag[i];
}

// The cubic of interval i (value, slope, curvature and third terms as seval uses them).
struct cubic {
    float y, b, c, d;
    float at(float t) const { return ((d * t + c) * t + b) * t + y; }
};
inline cubic interval_cubic(float y0, float y1, float c0, float c1) {
    cubic k;
    k.y = y0;
    k.b = float(double(y1 - y0) / 1.0 - 1.0 * (c1 + 2.0 * c0));
    k.d = (c1 - c0) / 1.0f;
    k.c = 3 * c0;
    return k;
}

// The spline interpolator: keeps the 7 row fits of the block of the last sample.
class spline_picker {
  public:
    static constexpr bool whole_values = false;
    spline_picker(int w, int h, const int32_t *values) : w_(w), h_(h), values_(values) {}

    double operator()(float xf, float yf) {
        if (!(xf >= 0 && yf >= 0 && xf <= w_ - 1 && yf <= h_ - 1)) return 0;
        const int rx = round_even(xf), ry = round_even(yf);
        if (rx != block_x_ || ry != block_y_) fit_rows(rx, ry);
        // seval's interval: the knot at or below the point, rx - 1 or rx.
        const int ix = xf < (float)rx ? 0 : 1;
        const float tx = xf - (float)(rx - 1 + ix);
        float col[7][1];
        for (int r = 0; r < 7; r++)
            col[r][0] = rows_[ix][r].at(tx);
        float c[7][1];
        spline7_solve<1>(col, c);
        const int iy = yf < (float)ry ? 2 : 3;
        const float ty = yf - (float)(ry - 3 + iy);
        return interval_cubic(col[iy][0], col[iy + 1][0], c[iy][0], c[iy + 1][0]).at(ty);
    }

    // Values (as floats) of count points, four column fits side by side.
    void many(const float *x, const float *y, int64_t count, float *v) {
        for (int64_t i0 = 0; i0 < count; i0 += 4) {
            float col[7][4] = {}, ty[4] = {};
            int iy[4] = {};
            bool live[4] = {};
            for (int l = 0; l < 4 && i0 + l < count; l++) {
                const float xf = x[i0 + l], yf = y[i0 + l];
                v[i0 + l] = 0;
                if (!(xf >= 0 && yf >= 0 && xf <= w_ - 1 && yf <= h_ - 1)) continue;
                live[l] = true;
                const int rx = round_even(xf), ry = round_even(yf);
                if (rx != block_x_ || ry != block_y_) fit_rows(rx, ry);
                const int ix = xf < (float)rx ? 0 : 1;
                const float tx = xf - (float)(rx - 1 + ix);
                for (int r = 0; r < 7; r++)
                    col[r][l] = rows_[ix][r].at(tx);
                iy[l] = yf < (float)ry ? 2 : 3;
                ty[l] = yf - (float)(ry - 3 + iy[l]);
            }
            float c[7][4];
            spline7_solve<4>(col, c);
            for (int l = 0; l < 4; l++)
                if (live[l])
                    v[i0 + l] = interval_cubic(col[iy[l]][l], col[iy[l] + 1][l], c[iy[l]][l],
                                               c[iy[l] + 1][l])
                                    .at(ty[l]);
        }
    }

  private:
    void fit_rows(int rx, int ry) {
        block_x_ = rx;
        block_y_ = ry;
        float y[7][8], c[7][8];
        const bool inside = rx >= 3 && ry >= 3 && rx + 3 < w_ && ry + 3 < h_;
        for (int r = 0; r < 8; r++) {
            const int py = ry - 3 + r;
            for (int k = 0; k < 7; k++) {
                const int px = rx - 3 + k;
                int32_t v = 0;
                if (r < 7 && (inside || (px >= 0 && px < w_ && py >= 0 && py < h_)))
                    v = values_[(int64_t)py * w_ + px];
                y[k][r] = (float)v;
            }
        }
        spline7_solve<8>(y, c);
        for (int ix = 0; ix < 2; ix++)
            for (int r = 0; r < 7; r++)
                rows_[ix][r] =
                    interval_cubic(y[2 + ix][r], y[3 + ix][r], c[2 + ix][r], c[3 + ix][r]);
    }

    int w_, h_;
    const int32_t *values_;
    int block_x_ = INT_MIN, block_y_ = INT_MIN;
    cubic rows_[2][7]; // the row fits' cubics left (0) and right (1) of the block's centre
};

// The interpolators as the kernels call them, inlined: each returns what the interpolator of
// the same name returns.
struct nearest_picker {
    static constexpr bool whole_values = true; // pixel values, |v| <= 2^31
    int w, h;
    const int32_t *values;
    double operator()(float x, float y) const { return nearest_value(w, h, values, x, y); }
};
struct bilinear_picker {
    static constexpr bool whole_values = false;
    int w, h;
    const int32_t *values;
    double operator()(float x, float y) const { return bilinear_value(w, h, values, x, y); }
};
struct pointer_picker {
    static constexpr bool whole_values = false;
    int w, h;
    const int32_t *values;
    interpolator f;
    double operator()(float x, float y) const { return f(w, h, values, x, y); }
};

// Whether the inlined interpolators apply: pixel positions and knots exact in float.
inline bool fast_sizes(int w, int h) { return w > 0 && h > 0 && w < (1 << 22) && h < (1 << 22); }

// Runs body(picker) with the picker of interpolator f.
template <class Body>
void with_picker(interpolator f, int w, int h, const int32_t *values, Body &&body) {
    if (!fast_sizes(w, h)) {
        pointer_picker p{w, h, values, f};
        body(p);
    } else if (f == no_interp_int) {
        nearest_picker p{w, h, values};
        body(p);
    } else if (f == interp_int) {
        bilinear_picker p{w, h, values};
        body(p);
    } else if (f == sp_interp_int) {
        spline_picker p(w, h, values);
        body(p);
    } else {
        pointer_picker p{w, h, values, f};
        body(p);
    }
}

// ---- where a straight path meets the image ----------------------------------------------------

// The image with two pixels to spare on each side: every interpolator gives 0 beyond it.
struct reach_box {
    double x0, y0, x1, y1;
};
inline reach_box image_reach(int w, int h) { return {-2.0, -2.0, w + 1.0, h + 1.0}; }

// The parameters t for which (px + t dx, py + t dy) lies in the box, as [*t0, *t1]; false when
// none do.
inline bool path_in_box(const reach_box &b, double px, double py, double dx, double dy, double *t0,
                        double *t1) {
    double lo = -INFINITY, hi = INFINITY;
    auto slab = [&](double p, double d, double a, double z) {
        if (d == 0) return p >= a && p <= z;
        double u = (a - p) / d, v = (z - p) / d;
        if (u > v) std::swap(u, v);
        lo = std::max(lo, u);
        hi = std::min(hi, v);
        return true;
    };
    if (!slab(px, dx, b.x0, b.x1) || !slab(py, dy, b.y0, b.y1)) return false;
    // A hair wider, for the rounding of the quotients.
    const double spare = 1e-9 * (std::fabs(lo) + std::fabs(hi) + 1);
    *t0 = lo - spare;
    *t1 = hi + spare;
    return !(*t0 > *t1) && std::isfinite(px) && std::isfinite(py);
}

// Index range [*k0, *k1) of the sorted list whose entries lie in [t0, t1].
template <class T>
void list_range(const T *list, int64_t n, double t0, double t1, int64_t *k0, int64_t *k1) {
    *k0 = std::lower_bound(list, list + n, t0, [](T v, double t) { return v < t; }) - list;
    *k1 = std::upper_bound(list, list + n, t1, [](double t, T v) { return t < v; }) - list;
    if (*k1 < *k0) *k1 = *k0;
}

// Few points are cheaper to read than to clip.
inline constexpr int64_t CLIP_FROM = 6;

} // namespace profile_pickers
