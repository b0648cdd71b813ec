// What the Line window's histogram plot shows: the bin range round the contrast window, the top
// of the count axis, the value axis step and the value a click sets. No X here.
#include "views/views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Bin numbers, steps and values are held to +-BIN_LIMIT so that the plot's sums and differences
// of two stay inside int.
constexpr double BIN_LIMIT = 2e9;

double roundup(double x) {
    if (x == 0) return 1;
    const double p = std::pow(10.0, std::trunc(std::log10(std::fabs(x))));
    return std::ceil(std::fabs(x) / p) * p;
}

} // namespace

void histogram_bin_range(int *start, int *end) {
    const double g = std::fabs((double)hist_end - hist_begin);
    if (image_imin < 0 || image_imax > 65535)
        *end = saturate_to_int32(std::trunc((hist_end + 2 * g + hist_offset) * hist_factor),
                                 -BIN_LIMIT, BIN_LIMIT);
    else if (hist_end <= 49)
        *end = saturate_to_int32((double)hist_end * 6, -BIN_LIMIT, BIN_LIMIT);
    else if (hist_end <= 99)
        *end = hist_end * 3;
    else
        *end = saturate_to_int32(std::trunc(hist_end * 1.5), -BIN_LIMIT, BIN_LIMIT);
    const double s = hist_begin < 0 || image_imin < 0 ? hist_begin - 2 * g : 0;
    *start = saturate_to_int32(std::trunc((s + hist_offset) * hist_factor), -BIN_LIMIT, BIN_LIMIT);
}

int histogram_top(const int *counts, int npoints, double factor) {
    const int f = npoints > 6 && factor >= 1 ? 6 : 0;
    const int last = std::min(npoints - 1, 65536);
    auto second_largest = [&](int from) {
        int top1 = 0, top2 = 0;
        for (int i = from; i <= last; i++) {
            const int c = counts[i];
            if (c >= top1) {
                top2 = top1;
                top1 = c;
            } else if (c > top2) {
                top2 = c;
            }
        }
        return top2;
    };
    int top = second_largest(f);
    // Few counts beyond the lowest bins: those bins (not bin 0, often the masked pixels) count.
    if (f == 6 && top <= 499) top = second_largest(1);
    return top < 1 ? 1 : top;
}

int hscale_hist_step(int start, int end, double factor, double offset) {
    const double lo = std::rint(start / factor - offset), hi = std::rint(end / factor - offset);
    const double range = hi - lo;
    double step;
    if (std::fabs(range) > 100000) {
        const double q = std::trunc(range / 1000);
        const double u = q == 0 ? 1 : std::rint(roundup(range / q));
        step = std::rint(roundup(range / (5 * u))) * u;
    } else {
        step = range == 0 ? 1 : std::rint(roundup(range / 5));
    }
    return step < 1 || !std::isfinite(step) ? 0 : saturate_to_int32(step, -BIN_LIMIT, BIN_LIMIT);
}

int histogram_click_value(int x, int margin, int start, double bin_width) {
    const double dx = std::max(x, margin + 1) - margin - 1;
    return saturate_to_int32(
        std::rint(start / hist_factor + dx / bin_width / hist_factor - hist_offset), -BIN_LIMIT,
        BIN_LIMIT);
}

int image_histogram_points() {
    const double b = std::trunc((hist_end + hist_offset) * hist_factor);
    if (b > 32768) return 65536;
    if (b < 0 || !std::isfinite(b)) return 0;
    return 2 * (int)b;
}
