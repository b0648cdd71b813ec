// Profile arithmetic of the Line window: the three interpolators, sampling along a line, q of
// an image point, the value range of a plot and the axes' steps (the rings of circle and radial
// profiles are in ring_profiles.cpp). No X here: the plots in line_plot_x.cpp draw what these
// compute.
#include "views/profile_pickers.hpp"
#include "views/views.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace profile_pickers;

namespace {

// 10 to the whole part of log10 |x| (x non-zero).
double decade(double x) { return std::pow(10.0, std::trunc(std::log10(std::fabs(x)))); }

} // namespace

// Reads the pixel nearest to the point. Halves go to the even neighbour in the default rounding
// mode, so x = 2.5 reads column 2 and 3.5 reads column 4. Points off the image give 0.
double no_interp_int(int w, int h, const int32_t *values, double x, double y) {
    const double rx = std::nearbyint((float)x), ry = std::nearbyint((float)y);
    // Written as a negated test so that a NaN coordinate also gives 0 instead of reaching the
    // integer casts.
    if (!(rx >= 0 && rx < w && ry >= 0 && ry < h)) return 0;
    return values[(int64_t)ry * w + (int64_t)rx];
}

double interp_int(int w, int h, const int32_t *values, double x, double y) {
    return bilinear_value(w, h, values, (float)x, (float)y);
}

// Spline value from the 7 x 7 pixels around the point. Unlike the nearest-pixel picker, it gives 0
// as soon as the point leaves the span of pixel centres, 0 to w - 1 and 0 to h - 1.
double sp_interp_int(int w, int h, const int32_t *values, double x, double y) {
    const float xf = (float)x, yf = (float)y;
    if (!(xf >= 0 && yf >= 0 && xf <= w - 1 && yf <= h - 1)) return 0;
    const int rx = (int)std::nearbyint(xf), ry = (int)std::nearbyint(yf);
    int32_t block[49];
    icut(values, w, h, block, 7, 7, rx - 3, ry - 3);
    float xs[7], ys[7], col[7], row[7], b[7], c[7], d[7];
    for (int k = 0; k < 7; k++) {
        xs[k] = (float)(rx - 3 + k);
        ys[k] = (float)(ry - 3 + k);
    }
    // The two directions are separated: each row's spline is evaluated at xf, and the seven
    // results form a column whose spline is evaluated at yf. The coefficients b, c and d are
    // overwritten by each fit, so seval must follow its own spline call.
    for (int r = 0; r < 7; r++) {
        for (int k = 0; k < 7; k++)
            row[k] = (float)block[r * 7 + k];
        spline(7, xs, row, b, c, d);
        col[r] = (float)seval(7, xs, row, b, c, d, xf);
    }
    spline(7, ys, col, b, c, d);
    return (float)seval(7, ys, col, b, c, d, yf);
}

interpolator pick_interpolator(int interp) {
    switch (interp) {
    case 0:
        return no_interp_int;
    case 1:
        return interp_int;
    case 2:
        return sp_interp_int;
    default:
        say("ryzo: bad lineinterp: %d\n", interp);
        return interp_int;
    }
}

// Takes the angle at the sample between the direct beam and the pixel, with lengths in pixels.
// With twotheta 0, D = 1000 and a pixel 1000 from the beam centre, the cosine is 0.707 and the
// scattering angle 45 degrees. Unusable geometry and the beam centre itself give 0.
double xy_to_q(double x, double y) {
    if (!(pixelsize > 0) || wavelength == 0) return 0;
    const double D = distance / pixelsize;
    const double t = D * std::tan(twotheta * M_PI / 180);
    const double dx = x - beam_x_pixels, dy = y - beam_y_pixels;
    const double a = twotheta_vertical == 1 ? dy + t : dx + t;
    const double b = twotheta_vertical == 1 ? dx : dy;
    const double denominator = std::sqrt(D * D + t * t) * std::sqrt(D * D + a * a + b * b);
    if (!(denominator > 0)) return 0;
    // Rounding can push the cosine just past 1, where acos would return NaN.
    const double two_theta = std::acos(std::clamp((a * t + D * D) / denominator, -1.0, 1.0));
    if (two_theta == 0 || !std::isfinite(two_theta)) return 0;
    return 4 * M_PI * std::sin(two_theta / 2) / wavelength;
}

// Rounds up to one leading digit: 23 has decade 10 and becomes 30. Below 1 the exponent is cut
// towards zero, so 0.05 has decade 0.1 and becomes 0.1. Zero has no logarithm and gives 1.
double myround(double x) {
    if (x == 0) return 1;
    const double e = decade(x);
    return std::ceil(x / e) * e;
}

// Counts both ends: length 10.4 with sample 2 has 10 whole pixels, hence 2 * 10 + 1 = 21 points.
int line_sample_count(int sample, float length) {
    return sample * ((int)std::trunc(length + 1) - 1) + 1;
}

// Fills npoints values of out, and of q unless it is null. With width above 1, each value is the
// mean over a band centred on the line.
void sample_line(const int32_t *values, int w, int h, interpolator f, int width, int sample,
                 double x1, double y1, double x2, double y2, int npoints, float *out, float *q) {
    const double steps = npoints > 1 ? npoints - 1 : 1;
    const double dx = (x2 - x1) / steps, dy = (y2 - y1) / steps;
    // The band runs across the line: along y for a row, along x for a column, else at right
    // angles to the line.
    const bool row = std::nearbyint(y1) == std::nearbyint(y2);
    const bool column = !row && std::nearbyint(x1) == std::nearbyint(x2);
    // Gives the unit normal of the line: from (0, 0) to (3, 4) it is (0.8, -0.6).
    const double a = std::atan2(x1 - x2, y2 - y1);
    const double ux = row ? 0 : column ? 1 : std::cos(a), uy = row ? 1 : column ? 0 : std::sin(a);
    const double half = width / 2.0, step = 1.0 / sample;
    // The offsets across the band, the same for every sample.
    std::vector<double> offsets;
    // Both edges are included, so width 3 with sample 1 gives four offsets: -1.5, -0.5, 0.5 and
    // 1.5.
    if (width > 1)
        for (double o = -half; o <= half; o += step)
            offsets.push_back(o);
    const int64_t count = (int64_t)offsets.size();
    const reach_box box = image_reach(w, h);
    with_picker(f, w, h, values, [&](auto &pick) {
        for (int i = 0; i < npoints; i++) {
            double cx = x1 + i * dx, cy = y1 + i * dy;
            if (width <= 1) {
                out[i] = (float)pick((float)cx, (float)cy);
            } else {
                // A nearly level line is held at its first row, so rounding along it cannot shift
                // the band.
                if (row) cy = y1;
                if (column) cx = x1;
                int64_t k0 = 0, k1 = count;
                if (count >= CLIP_FROM) {
                    double t0 = 0, t1 = 0;
                    if (path_in_box(box, cx, cy, ux, uy, &t0, &t1))
                        list_range(offsets.data(), count, t0, t1, &k0, &k1);
                    else
                        k1 = 0;
                }
                // Offsets beyond the image add 0: they count without being read.
                float sum = 0;
                for (int64_t k = k0; k < k1; k++) {
                    const double o = offsets[k];
                    sum += (float)pick((float)(cx + o * ux), (float)(cy + o * uy));
                }
                // Divides by the full count, not by k1 - k0: if two of four offsets lie on the
                // image and read 100, the mean is 50.
                out[i] = count ? sum / count : 0;
            }
            if (q) q[i] = (float)xy_to_q(cx, cy);
        }
    });
}

profile_range find_profile_range(const float *samples, int n, double line_scale, int log_scale,
                                 bool single) {
    profile_range r;
    double fmax = -100000, fmin = 100000, min2 = 100000;
    // Walking backwards with a strict comparison leaves max_index at the last of several equal
    // maxima.
    for (int i = n - 1; i >= 0; i--) {
        const double v = samples[i];
        if (v > fmax) {
            fmax = v;
            r.max_index = i;
        }
        if (v < fmin)
            fmin = v;
        else if (v > fmin && v < min2)
            min2 = v;
    }
    if (fmax == 0) fmax = 1;
    // A profile that runs off the image: its zeros would squash the axis, so it starts a
    // quarter of the range below the smallest value above them.
    if (fmin == 0 && min2 > fmin && min2 != 100000) {
        // With min2 = 40 and fmax = 100 the axis starts at 25. With min2 = 10 the result would be
        // -12.5, so it starts at 10.
        double v = min2 - 0.25 * (fmax - min2);
        if (single) v = (float)v;
        fmin = v < 0 ? min2 : v;
    }
    double ytop = fmin + (fmax - fmin) * line_scale;
    // Keeps the axis at least one unit high: a flat profile at 5 gets ytop 6 and scale 1.2. The
    // earlier replacement of a zero fmax protects this division.
    if (fmin + 1 > ytop) {
        ytop = fmin + 1;
        line_scale = (fmin + 1) / fmax;
    }
    if (log_scale && ytop < 4) ytop = 4;
    r.fmin = fmin;
    r.fmax = fmax;
    r.ytop = ytop;
    r.scale = line_scale;
    return r;
}

namespace {

// Aims at five steps and rounds up to one leading digit: 0 to 230 gives 46, then 50. The result is
// at least 1.
double tick_step(double ymax, double base) {
    double step = (ymax - base) / 5;
    if (step == 0) return 1;
    const double q = decade(step);
    step = std::ceil(step / q) * q;
    return step < 1 || !std::isfinite(step) ? 1 : step;
}

} // namespace

// The base is ymin cut to the decade of the range: for 130 to 470 the decade is 100, the base 100
// and the step 80.
void vscale_ticks(double ymin, double ymax, double *base, double *step) {
    const double lo = std::trunc(ymin), hi = std::trunc(ymax);
    double r = hi - lo;
    if (!(r > 0)) r = 1;
    const double p = decade(r);
    double b = std::trunc(std::trunc(lo / p) * p);
    double s = tick_step(ymax, b);
    if (std::fabs(ymin - b) >= s) {
        b = std::trunc(b - (std::trunc(b - ymin) / s) * s);
        s = tick_step(ymax, b);
    }
    *base = b;
    *step = s;
}

// A full circle is marked in quarters; other lengths use a rounded fifth, so 230 gives 50. A
// result of 0 means no usable step, and the upper limit keeps the cast within int.
int hscale_line_step(double total) {
    const float t = (float)total;
    if (t == 360) return 90;
    if (!(t > 0)) return 0;
    const double step = std::rint(myround(t / 5.0f));
    return step < 1 || step > 2e9 ? 0 : (int)step;
}
