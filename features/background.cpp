// Background arithmetic of the Background window: a background image subtracted or divided out,
// the local (moving-average, spot-free) background and the radial one about the beam centre,
// with the moving averages and the gradient that steer them.
#include "features/features.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

namespace {

int32_t clamp_rint(double v) { return saturate_to_int32(std::rint(v)); }

void copy_values(int32_t *dst, const int32_t *src, size_t n) {
    if (dst != src) memmove(dst, src, n * sizeof(int32_t));
}

size_t pixel_count(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Per-column counts and sums of the moving windows, kept between calls and grown with the
// widest image so far (shared by bgsmooth and bgsmooth_grad). They have room for the window's
// half-width beyond either side of the image, held at 0, so that the window never needs
// clipping along a row.
// Beside them, the window sums of the row in hand, one per pixel.
std::vector<int32_t> column_count, column_steep, window_count, window_steep;
std::vector<int64_t> column_sum, window_sum;
constexpr int MAX_HALF = 5; // the widest window is 11 x 11

bool columns_for(int width) {
    const size_t need = static_cast<size_t>(width) + 2 * (MAX_HALF + 1);
    if (need <= column_count.size()) return true;
    try {
        column_count.assign(need, 0);
        column_steep.assign(need, 0);
        column_sum.assign(need, 0);
        window_count.assign(need, 0);
        window_steep.assign(need, 0);
        window_sum.assign(need, 0);
    } catch (const std::bad_alloc &) {
        column_count.clear(), column_steep.clear(), column_sum.clear();
        column_count.shrink_to_fit(), column_steep.shrink_to_fit(), column_sum.shrink_to_fit();
        window_count.clear(), window_steep.clear(), window_sum.clear();
        window_count.shrink_to_fit(), window_steep.shrink_to_fit(), window_sum.shrink_to_fit();
        say("ERORR: Memory allocation\n");
        return false;
    }
    return true;
}

// Adds (sign 1) or removes (-1) row y to the column sums of its positive pixels.
template <bool with_grad>
[[gnu::always_inline]] inline void add_row(const int32_t *row, const int32_t *g, int width,
                                           int sign, int32_t *count, int64_t *sum, int32_t *steep) {
    for (int x = 0; x < width; x++) {
        const int32_t v = row[x];
        const int32_t positive = v > 0;
        count[x] += sign * positive;
        sum[x] += positive ? sign * static_cast<int64_t>(v) : 0;
        if constexpr (with_grad) steep[x] += sign * (positive & (g[x] > 49));
    }
}

// (sum + count / 2) / count for sum >= 0 and 1 <= count <= 121: a multiplication by the
// reciprocal, corrected to the exact integer quotient.
struct rounded_mean {
    double inverse[(2 * MAX_HALF + 1) * (2 * MAX_HALF + 1) + 1] = {};
    rounded_mean() {
        for (int i = 1; i < int(std::size(inverse)); i++)
            inverse[i] = 1.0 / i;
    }
    int32_t operator()(int64_t sum, int64_t count) const {
        const int64_t num = sum + count / 2;
        int64_t q = static_cast<int64_t>(static_cast<double>(num) * inverse[count]);
        if ((q + 1) * count <= num)
            q++;
        else if (q * count > num)
            q--;
        return static_cast<int32_t>(q);
    }
};
const rounded_mean mean_of;

// The same rounded mean (sum + count / 2) / count for 0 <= sum < 2^52 and count >= 1 (a count
// below 1 gives any value), in double precision, which holds the sums exactly: the quotient
// lies at least 1/count (>= 1/121) below the next whole number, far more than its rounding
// error, so truncating it gives the integer quotient. Only bit operations, a subtraction and
// a division: it vectorises. (The sum is put in the low bits of 2^52 to make a double.)
[[gnu::always_inline]] inline int32_t exact_mean(int64_t sum, int32_t count) {
    constexpr double two52 = 4503599627370496.0;
    const int32_t n = count > 0 ? count : 1;
    const uint64_t num = static_cast<uint64_t>(sum) + static_cast<uint32_t>(n >> 1);
    const double d = std::bit_cast<double>(num | 0x4330000000000000ull);
    return static_cast<int32_t>((d - two52) / static_cast<double>(n));
}

// Mean of the positive pixels in the clipped 3 x 3 neighbourhood of (x, y).
inline int32_t mean3(const int32_t *src, int width, int height, int x, int y) {
    int64_t s = 0;
    int64_t n = 0;
    if (x > 0 && y > 0 && x < width - 1 && y < height - 1) { // nothing to clip: no branches
        const int32_t *r = src + static_cast<size_t>(y - 1) * static_cast<size_t>(width) + x - 1;
        for (int j = 0; j < 3; j++, r += width)
            for (int i = 0; i < 3; i++) {
                const int32_t v = r[i];
                s += v > 0 ? v : 0;
                n += v > 0;
            }
        return mean_of(s, n);
    }
    for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, height - 1); yy++)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, width - 1); xx++) {
            const int32_t v = src[static_cast<size_t>(yy) * static_cast<size_t>(width) + xx];
            if (v > 0) s += v, n++;
        }
    return mean_of(s, n);
}

// The moving average of half-width h over the positive pixels: column sums move down a row at
// a time, window sums along a row a column at a time. With a gradient, a window holding a steep
// pixel takes the 3 x 3 mean instead.
template <bool with_grad>
[[gnu::always_inline]] inline int window_mean(const int32_t *src, int width, int height,
                                              const int32_t *gradient, int h, int32_t *dst) {
    const size_t n = pixel_count(width, height);
    if (n == 0) return 1;
    h = std::clamp(h, 0, MAX_HALF);
    if (!columns_for(width)) {
        copy_values(dst, src, n);
        return -1;
    }
    std::fill(column_count.begin(), column_count.end(), 0);
    std::fill(column_steep.begin(), column_steep.end(), 0);
    std::fill(column_sum.begin(), column_sum.end(), 0);
    int32_t *cc = column_count.data() + MAX_HALF + 1; // column 0; -h-1 .. width+h-1 usable
    int32_t *cg = column_steep.data() + MAX_HALF + 1;
    int64_t *cs = column_sum.data() + MAX_HALF + 1;
    int32_t *wc = window_count.data(), *wg = window_steep.data();
    int64_t *ws = window_sum.data();
    const auto row_of = [&](const int32_t *base, int y) {
        return base ? base + static_cast<size_t>(y) * static_cast<size_t>(width) : nullptr;
    };
    const auto add = [&](int y, int sign) {
        add_row<with_grad>(row_of(src, y), row_of(gradient, y), width, sign, cc, cs, cg);
    };
    // The first window holds rows 0 .. h, clipped to the image.
    for (int y = 0; y <= std::min(h, height - 1); y++)
        add(y, 1);
    for (int y = 0; y < height; y++) {
        if (y > 0) {
            if (y - h - 1 >= 0) add(y - h - 1, -1);
            if (y + h < height) add(y + h, 1);
        }
        // The window of column -1: columns -h-1 .. h-1 (those outside the image hold 0).
        int64_t count = 0, sum = 0, steep = 0;
        for (int c = -h - 1; c < h; c++)
            count += cc[c], sum += cs[c];
        if constexpr (with_grad)
            for (int c = -h - 1; c < h; c++)
                steep += cg[c];
        const int32_t *in = row_of(src, y);
        int32_t *out = dst + static_cast<size_t>(y) * static_cast<size_t>(width);
        // The window sums move along the row one column at a time; the means are then taken
        // side by side. A positive pixel's window holds at least itself, so its count is at
        // least 1; other pixels keep their value.
        for (int x = 0; x < width; x++) {
            count += cc[x + h] - cc[x - h - 1];
            sum += cs[x + h] - cs[x - h - 1];
            wc[x] = static_cast<int32_t>(count);
            ws[x] = sum;
            if constexpr (with_grad) {
                steep += cg[x + h] - cg[x - h - 1];
                wg[x] = static_cast<int32_t>(steep);
            }
        }
        for (int x = 0; x < width; x++) {
            // Chosen by masks, not a branch, so that the mean of every pixel is taken and the
            // loop vectorises.
            const int32_t v = in[x];
            const int32_t m = exact_mean(ws[x], wc[x]);
            const int32_t keep = -static_cast<int32_t>(v <= 0); // all ones: v stays
            out[x] = (m & ~keep) | (v & keep);
        }
        if constexpr (with_grad) {
            // Near steep background the 3 x 3 mean, only between the first and the last pixel
            // of the row whose window holds a steep pixel (often none): for inner rows taken
            // side by side (column sums of three rows, then three of those), chosen by masks.
            int32_t any = 0;
            for (int x = 0; x < width; x++)
                any |= wg[x] > 0;
            if (!any) continue;
            int lo = 0, hi = width - 1;
            while (wg[lo] <= 0)
                lo++;
            while (wg[hi] <= 0)
                hi--;
            int x = lo;
            if (y > 0 && y < height - 1 && width > 2) {
                const int32_t *up = in - width, *down = in + width;
                for (int c = std::max(lo - 1, 0); c <= std::min(hi + 1, width - 1); c++) {
                    const int32_t a = up[c], b = in[c], d = down[c];
                    ws[c] = int64_t{a > 0 ? a : 0} + (b > 0 ? b : 0) + (d > 0 ? d : 0);
                    wc[c] = (a > 0) + (b > 0) + (d > 0);
                }
                out[0] = wg[0] > 0 && in[0] > 0 ? mean3(src, width, height, 0, y) : out[0];
                for (x = std::max(lo, 1); x <= std::min(hi, width - 2); x++) {
                    const int32_t m =
                        exact_mean(ws[x - 1] + ws[x] + ws[x + 1], wc[x - 1] + wc[x] + wc[x + 1]);
                    const int32_t use = -static_cast<int32_t>((wg[x] > 0) & (in[x] > 0));
                    out[x] = (m & use) | (out[x] & ~use);
                }
                x = width - 1;
            }
            for (; x <= hi; x++)
                if (wg[x] > 0 && in[x] > 0) out[x] = mean3(src, width, height, x, y);
        }
    }
    return 1;
}

// The two moving averages as whole functions, so that each gets an AVX2 clone chosen at load
// where the CPU has it: their row loops are integer sums and exact divisions, the same values
// at any register width.
__attribute__((target_clones("avx2", "default"))) int
plain_window_mean(const int32_t *src, int width, int height, int h, int32_t *dst) {
    return window_mean<false>(src, width, height, nullptr, h, dst);
}
__attribute__((target_clones("avx2", "default"))) int steep_window_mean(const int32_t *src,
                                                                        int width, int height,
                                                                        const int32_t *gradient,
                                                                        int32_t *dst) {
    return window_mean<true>(src, width, height, gradient, 5, dst);
}

// The gradient of the smoothed image sm in per mille of the level: never negative, never NaN,
// held to the int range. Square roots and divisions are exact in any register width: an AVX2
// clone is chosen at load where the CPU has it.
__attribute__((target_clones("avx2", "default"))) void gradient_rows(const int32_t *sm, int width,
                                                                     int height, int32_t *out) {
    const auto per_mille = [](int32_t level, double dx, double dy) {
        const double g = 1000.0 * std::sqrt(dx * dx + dy * dy) / level;
        return static_cast<int32_t>(g < 2147483647.0 ? g : 2147483647.0);
    };
    for (int y = 0; y < height; y++) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        const int32_t *here = sm + row;
        const int32_t *up =
            sm + static_cast<size_t>(std::max(y - 1, 0)) * static_cast<size_t>(width);
        const int32_t *down =
            sm + static_cast<size_t>(std::min(y + 1, height - 1)) * static_cast<size_t>(width);
        int32_t *o = out + row;
        // Inner columns without clipping and branches; the two edge columns take their
        // nearest neighbour inside the image.
        for (int x = 1; x < width - 1; x++) {
            const int32_t level = here[x];
            const double dx = static_cast<double>(here[x - 1]) - here[x + 1];
            const double dy = static_cast<double>(up[x]) - down[x];
            const int32_t g = per_mille(level > 0 ? level : 1, dx, dy);
            o[x] = g & -static_cast<int32_t>(level > 0); // a mask, not a branch: it vectorises
        }
        for (int x : {0, width - 1}) {
            const int32_t level = here[x];
            const double dx =
                static_cast<double>(here[std::max(x - 1, 0)]) - here[std::min(x + 1, width - 1)];
            const double dy = static_cast<double>(up[x]) - down[x];
            o[x] = level > 0 ? per_mille(level, dx, dy) : 0;
            if (width == 1) break;
        }
    }
}

} // namespace

// Work images, left uninitialised (every value is written before it is read) and backed by huge
// pages where the kernel has them, which saves most of the page faults of their first writes;
// false after "error: not enough memory".
bool make_work(pixel_vector &v, size_t n) {
    try {
        v.resize(n);
    } catch (const std::bad_alloc &) {
        say("error: not enough memory\n");
        return false;
    }
    advise_huge_pages(v.data(), n * sizeof(int32_t));
    return true;
}

// ---- background files ---------------------------------------------------------------------

void subtract(int32_t *dst, const int32_t *src, const int32_t *background, int width, int height,
              int op, double fraction) {
    const size_t n = pixel_count(width, height);
    const float f = static_cast<float>(fraction);
    if (f == 0) {
        copy_values(dst, src, n);
    } else if (op == BG_DIVIDE) {
        divide(dst, src, background, width, height, op, fraction);
    } else if (f == 1) {
        for (size_t i = 0; i < n; i++)
            dst[i] = saturate_to_int32(static_cast<double>(static_cast<int64_t>(src[i]) -
                                                           static_cast<int64_t>(background[i])));
    } else {
        for (size_t i = 0; i < n; i++) {
            const float part = static_cast<float>(background[i]) * f;
            dst[i] = clamp_rint(static_cast<double>(src[i]) - static_cast<double>(part));
        }
    }
}

void divide(int32_t *dst, const int32_t *src, const int32_t *background, int width, int height, int,
            double fraction) {
    const size_t n = pixel_count(width, height);
    if (n == 0) return;
    double sum = 0;
    for (size_t i = 0; i < n; i++)
        sum += background[i];
    double m = sum / static_cast<double>(n);
    if (m == 0) m = 1;
    const float f = static_cast<float>(fraction);
    if (f == 0) {
        copy_values(dst, src, n);
        return;
    }
    for (size_t i = 0; i < n; i++) {
        if (background[i] == 0) {
            dst[i] = src[i];
        } else if (f == 1) {
            dst[i] = clamp_rint(static_cast<double>(src[i]) * m / background[i]);
        } else {
            dst[i] = clamp_rint(((m / background[i] - 1) * f + 1) * src[i]);
        }
    }
}

// ---- smoothing -----------------------------------------------------------------------------

int bgsmooth(const int32_t *src, int width, int height, int32_t *dst, int n) {
    return plain_window_mean(src, width, height, n / 2, dst);
}

int bgsmooth_grad(const int32_t *src, int width, int height, const int32_t *gradient,
                  int32_t *dst) {
    return steep_window_mean(src, width, height, gradient, dst);
}

int grad(const int32_t *src, int width, int height, int32_t *out) {
    const size_t n = pixel_count(width, height);
    // cache: the smoothed copy, kept between calls so that large frames are not faulted in
    // afresh each time
    static pixel_vector s;
    if (s.size() < n && !make_work(s, n)) return -1;
    if (n == 0) return 1;
    bgsmooth(src, width, height, s.data(), 9);
    gradient_rows(s.data(), width, height, out);
    return 1;
}

// ---- local background ------------------------------------------------------------------------

int local_background(const int32_t *src, int width, int height, int32_t *dst) {
    const size_t n = pixel_count(width, height);
    pixel_vector a, g;
    if (!make_work(a, n) || !make_work(g, n)) return -1;
    if (n == 0) return 1;
    // G is not needed before the gradient: the spot removal takes its masked copy there.
    if (bg_remove_spots(src, width, height, a.data(), g.data()) < 0) return -1;
    if (grad(a.data(), width, height, g.data()) < 0) return -1;
    bgsmooth_grad(a.data(), width, height, g.data(), dst);
    return 1;
}

int bgsub_local(const int32_t *src, int width, int height, int32_t *dst, int op, double fraction) {
    const size_t n = pixel_count(width, height);
    const float f = static_cast<float>(fraction);
    if (op != BG_SHOW && f == 0) {
        copy_values(dst, src, n);
        return 1;
    }
    if (local_background(src, width, height, dst) < 0) return -1;
    if (op == BG_SUBTRACT) {
        for (size_t i = 0; i < n; i++)
            dst[i] = saturate_to_int32(static_cast<float>(src[i]) - static_cast<float>(dst[i]) * f);
    } else if (op == BG_DIVIDE) {
        double sum = 0;
        for (size_t i = 0; i < n; i++)
            sum += dst[i];
        const double m = sum / static_cast<double>(n);
        for (size_t i = 0; i < n; i++)
            dst[i] = dst[i] <= 0 ? src[i] : saturate_to_int32(((m / dst[i] - 1) * f + 1) * src[i]);
    }
    return 1;
}

// ---- radial background -----------------------------------------------------------------------

namespace {

int rounded_radius(int64_t dx, int64_t dy) {
    return static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)) + 0.5);
}

// The profile bins of one call, by whole-pixel radius 0 .. MAX_RAD.
struct radial_bins {
    std::vector<int32_t> count;
    std::vector<double> sum, mean, sigma, profile;
};

} // namespace

int bgsub_global(const int32_t *src, int width, int height, int32_t *dst, int op, double fraction) {
    const size_t n = pixel_count(width, height);
    const float f = static_cast<float>(fraction);
    if (op != BG_SHOW && f == 0) {
        copy_values(dst, src, n);
        return 1;
    }
    if (n == 0) return 1;
    // A centre too far off for the profile is refused before any work. Centres beyond the int
    // range are held to it: they are refused all the same.
    const int64_t bx = saturate_to_int32(beam_x_pixels), by = saturate_to_int32(beam_y_pixels);
    int largest = 0;
    for (int64_t dx : {bx, bx - width - 1})
        for (int64_t dy : {by, by - height - 1}) {
            const double r = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
            largest = std::max(largest, saturate_to_int32(r + 0.5));
        }
    if (largest > MAX_RAD) {
        const auto line = [](const char *s) { text(s); };
        snprintf(buf, sizeof buf, "Radius Too Large: %d", largest);
        line(buf);
        snprintf(buf, sizeof buf, "MAX_RAD = %d", MAX_RAD);
        line(buf);
        snprintf(buf, sizeof buf, "Image = %d x %d pixels", width, height);
        line(buf);
        snprintf(buf, sizeof buf, "Beam Center = %f,%f", beam_x_pixels, beam_y_pixels);
        line(buf);
        return -1;
    }
    if (local_background(src, width, height, dst) < 0) return -1;
    const int32_t *b = dst; // the local background, until the result overwrites it

    radial_bins bins;
    std::vector<uint16_t> radius; // bin of every pixel, computed once
    const size_t nbins = MAX_RAD + 1;
    try {
        bins.count.resize(nbins), bins.sum.resize(nbins), bins.mean.resize(nbins);
        bins.sigma.resize(nbins), bins.profile.resize(nbins);
        radius.resize(n);
    } catch (const std::bad_alloc &) {
        say("error: not enough memory\n");
        return -1;
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            radius[static_cast<size_t>(y) * static_cast<size_t>(width) + x] =
                static_cast<uint16_t>(rounded_radius(bx - x, by - y));

    // One pass: pixels with B > 0 that keep(bin, B) accepts are counted and, through add, summed.
    const auto pass = [&](auto keep, auto add) {
        std::fill(bins.count.begin(), bins.count.end(), 0);
        std::fill(bins.sum.begin(), bins.sum.end(), 0.0);
        for (size_t i = 0; i < n; i++) {
            const int32_t v = b[i];
            const int r = radius[i];
            if (v <= 0 || !keep(r, static_cast<double>(v))) continue;
            bins.count[r]++;
            bins.sum[r] += add(r, static_cast<double>(v));
        }
    };
    const auto means = [&](std::vector<double> &out) {
        for (size_t r = 0; r < nbins; r++)
            out[r] = bins.count[r] ? bins.sum[r] / bins.count[r] : 0.0;
    };
    const auto sigmas = [&] {
        for (size_t r = 0; r < nbins; r++)
            bins.sigma[r] = bins.count[r] >= 2 ? std::sqrt(bins.sum[r] / (bins.count[r] - 1)) : 0.0;
    };
    const auto all = [](int, double) { return true; };
    const auto value = [](int, double v) { return v; };
    const auto squared = [&](int r, double v) { return (v - bins.mean[r]) * (v - bins.mean[r]); };
    const auto below_8 = [&](int r, double v) { return v <= bins.mean[r] + 8 * bins.sigma[r]; };
    const auto within_2 = [&](int r, double v) {
        return v >= bins.mean[r] - 2 * bins.sigma[r] && v <= bins.mean[r] + 2 * bins.sigma[r];
    };
    pass(all, value);
    means(bins.mean);
    pass(all, squared);
    sigmas();
    pass(below_8, value);
    means(bins.mean);
    pass(below_8, squared);
    sigmas();
    pass(within_2, value);
    means(bins.profile);

    double total = 0;
    for (size_t i = 0; i < n; i++)
        total += bins.profile[radius[i]];
    const double m = total / static_cast<double>(n);
    for (size_t i = 0; i < n; i++) {
        const double p = bins.profile[radius[i]];
        if (op == BG_SUBTRACT)
            dst[i] = src[i] <= 0 ? 0 : saturate_to_int32(src[i] - p * f);
        else if (op == BG_DIVIDE)
            dst[i] = p == 0 ? src[i] : saturate_to_int32(((m / p - 1) * f + 1) * src[i]);
        else
            dst[i] = clamp_rint(p);
    }
    return 1;
}
