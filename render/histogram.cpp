// The 65537-bin value histogram: ihist chooses a value-to-bin mapping that puts the
// interesting part of the image's range into the bins and counts; ihist2 counts a rectangle
// under the mapping in force. Every bin is bounds-checked before it is counted into.
#include "render/render.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <sys/time.h>

namespace {

constexpr int LAST_BIN = 65536;

void debug_called(const char *name) {
    if (!debug) return;
    say("Called %s\n", name);
}

// Below this many values the four-way split costs more than it saves: its scratch histograms
// (fresh memory, cleared and merged back) outweigh the counting itself.
constexpr int FOUR_WAY_MIN_COUNT = 1 << 20;

// Faint images put nearly every value into a few bins, where counting one value at a time waits
// on the same counter again and again. Such runs are counted eight values wide instead
// (count_window_block, core), and the values outside that window, if any, are counted one by
// one; a block with many gives the rest of the image back to the four-way split.
constexpr int WINDOW_BLOCK = 256;

// Counts values[0..] by the window from `start` while its blocks hold few values outside it;
// returns how many values were counted (the caller counts the rest).
template <class Bin>
int count_by_window(const int32_t *values, int count, int *hist, int64_t shift, int64_t lo,
                    int64_t hi, int64_t start, Bin bin_of) {
    // The window's values start..start+7 must not wrap past the largest 32-bit value.
    start = std::clamp<int64_t>(start, INT32_MIN, INT32_MAX - (WINDOW_BINS - 1));
    uint32_t window[WINDOW_BINS] = {};
    int done = 0;
    while (done < count) {
        const int len = std::min(WINDOW_BLOCK, count - done);
        const int32_t *block = values + done;
        const int outside = count_window_block(block, len, (int32_t)start, window);
        if (outside > 0) {
            for (int i = 0; i < len; i++) {
                if ((uint32_t)block[i] - (uint32_t)start < WINDOW_BINS) continue;
                uint64_t b = bin_of(block[i]);
                if (b <= LAST_BIN) hist[b]++;
            }
        }
        done += len;
        if (outside > len / 16) break;
    }
    for (int k = 0; k < WINDOW_BINS; k++) {
        const int64_t v = start + k;
        if (v < lo || v > hi) continue;
        const uint64_t b = (uint64_t)(v + shift);
        if (b <= LAST_BIN) hist[b] += (int)window[k];
    }
    return done;
}

// Counts v + shift for every v in [lo, hi], skipping bins outside 0..65536. The four-way
// split keeps runs of equal values from updating one counter back to back; small images are
// counted in one pass, with the same result. The split's scratch histograms cover only the
// bins the image's value range [vmin, vmax] can reach; a value outside it (the range is a
// hint) is counted straight into hist, so the counts never depend on the hint.
template <bool ranged>
void count_shifted_t(const int32_t *values, int count, int *hist, int64_t shift, int64_t lo,
                     int64_t hi, bool four_way, int64_t vmin, int64_t vmax) {
    auto bin_of = [&](int32_t v) -> uint64_t { // a bin above LAST_BIN when not counted
        if (ranged && (v < lo || v > hi)) return LAST_BIN + 1;
        return (uint64_t)((int64_t)v + shift);
    };
    if (!four_way || count < FOUR_WAY_MIN_COUNT) {
        for (int i = 0; i < count; i++) {
            uint64_t b = bin_of(values[i]);
            if (b <= LAST_BIN) hist[b]++;
        }
        return;
    }
    const int narrow =
        count_by_window(values, count, hist, shift, lo, hi, std::max(vmin, lo), bin_of);
    values += narrow;
    count -= narrow;
    const int64_t first = std::max<int64_t>(0, std::max(vmin, lo) + shift);
    const int64_t last = std::min<int64_t>(LAST_BIN, std::min(vmax, hi) + shift);
    const uint64_t span = last >= first ? uint64_t(last - first + 1) : 0;
    std::vector<int> s1(span), s2(span), s3(span);
    // A scratch slot: b - first when b is in the span, else b's own bin (or none).
    auto count_in = [&](std::vector<int> &s, uint64_t b) {
        uint64_t k = b - uint64_t(first);
        if (k < span)
            s[k]++;
        else if (b <= LAST_BIN)
            hist[b]++;
    };
    int i = 0;
    for (; i + 3 < count; i += 4) {
        uint64_t b0 = bin_of(values[i]), b1 = bin_of(values[i + 1]);
        uint64_t b2 = bin_of(values[i + 2]), b3 = bin_of(values[i + 3]);
        if (b0 <= LAST_BIN) hist[b0]++;
        count_in(s1, b1);
        count_in(s2, b2);
        count_in(s3, b3);
    }
    for (; i < count; i++) {
        uint64_t b = bin_of(values[i]);
        if (b <= LAST_BIN) hist[b]++;
    }
    for (uint64_t k = 0; k < span; k++)
        hist[uint64_t(first) + k] += s1[k] + s2[k] + s3[k];
}

void count_shifted(const int32_t *values, int count, int *hist, int64_t shift, int64_t lo,
                   int64_t hi, bool four_way) {
    // The current image's range bounds the scratch histograms of the four-way split.
    int64_t vmin = image_imin, vmax = image_imax;
    if (vmin > vmax) vmin = INT32_MIN, vmax = INT32_MAX;
    if (lo == INT32_MIN && hi == INT32_MAX)
        count_shifted_t<false>(values, count, hist, shift, lo, hi, four_way, vmin, vmax);
    else
        count_shifted_t<true>(values, count, hist, shift, lo, hi, four_way, vmin, vmax);
}

double now_s() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec / 1000000.0;
}

// Counts every value at bin rint((v + offset) * factor) when that bin is 0..65536.
void count_mapped(const int32_t *values, int count, int *hist, double offset, double factor,
                  int nbins) {
    for (int i = 0; i < count; i++) {
        double b = std::rint((values[i] + offset) * factor);
        if (b >= 0 && b <= nbins) hist[(int)b]++;
    }
}

} // namespace

namespace {

// The counts of a counting member (v in [lo, hi] at bin v + shift, bins 0..65536) from the
// figures the reader took of these very values, when the display has them in use and they
// cover every value the member would count. False: count the values.
bool counts_from_figures(const int32_t *values, int count, int *hist, int64_t shift, int64_t lo,
                         int64_t hi) {
    const value_figures &f = reader_figures;
    if (!f.in_use || f.values != values || f.n != count) return false;
    const int64_t a = std::max(lo, -shift), b = std::min(hi, (int64_t)LAST_BIN - shift);
    if (f.outside != 0 && (a < FIGURES_LOW || b > FIGURES_HIGH)) return false;
    const int64_t first = std::max<int64_t>(a, FIGURES_LOW);
    const int64_t last = std::min<int64_t>(b, FIGURES_HIGH);
    for (int64_t v = first; v <= last; v++)
        hist[v + shift] += f.counts[(size_t)(v - FIGURES_LOW)];
    return true;
}

} // namespace

void ihistL2(const int32_t *values, int count, int *hist) {
    debug_called("ihistL2");
    count_shifted(values, count, hist, 0, INT32_MIN, INT32_MAX, true);
}

void ihistL3(const int32_t *values, int count, int *hist, int offset) {
    debug_called("ihistL3");
    count_shifted(values, count, hist, offset, INT32_MIN, INT32_MAX, true);
}

void ihistL3_old(const int32_t *values, int count, int *hist, int offset) {
    debug_called("ihistL3_old");
    count_shifted(values, count, hist, offset, INT32_MIN, INT32_MAX, false);
}

void ihistL4(const int32_t *values, int count, int *hist) {
    debug_called("ihistL4");
    count_shifted(values, count, hist, 1000, INT32_MIN, 64536, true);
}

void ihistL4_old(const int32_t *values, int count, int *hist) {
    debug_called("ihistL4_old");
    count_shifted(values, count, hist, 1000, INT32_MIN, 64536, false);
}

void ihistL5(const int32_t *values, int count, int *hist) {
    debug_called("ihistL5");
    count_shifted(values, count, hist, 1000, -1000, 64536, false);
}

int ihist(const int32_t *values, int count, int *hist) {
    if (count <= 0) return -1;
    if (!hist) {
        say("ryzo: error: odata = NULL...\n");
        return -1;
    }
    if (!values) {
        say("ryzo: error: idata = NULL...\n");
        return -1;
    }
    static double time_taken = 0; // running total for -time
    double start = ryzo_timing ? now_s() : 0;
    memset(hist, 0, sizeof(int) * HIST_BINS);
    const int64_t imin = image_imin, imax = image_imax;
    const double mean = image_iavg;

    if (imin >= 0 && imax <= 65536) {
        hist_offset = 0.0;
        hist_factor = 1.0;
        if (!counts_from_figures(values, count, hist, 0, INT32_MIN, INT32_MAX))
            ihistL2(values, count, hist);
    } else if (imin != INT32_MIN && (double)(imax - imin) + 1 < 65536) {
        hist_offset = (double)-imin;
        hist_factor = 1.0;
        if (counts_from_figures(values, count, hist, -imin, INT32_MIN, INT32_MAX))
            ;
        else if (mean > 1200)
            ihistL3_old(values, count, hist, (int)-imin);
        else
            ihistL3(values, count, hist, (int)-imin);
    } else if (mean < 6553.6 && !hist32bits) {
        hist_offset = 1000.0;
        hist_factor = 1.0;
        if (imin >= -1000) {
            if (!counts_from_figures(values, count, hist, 1000, INT32_MIN, 64536))
                mean > 1200 ? ihistL4_old(values, count, hist) : ihistL4(values, count, hist);
        } else if (!counts_from_figures(values, count, hist, 1000, -1000, 64536)) {
            ihistL5(values, count, hist);
        }
    } else {
        // Wide range: a first look over the whole range to find where 1 % of the values lie.
        double factor = imax == imin ? 1.0 : 65535.0 / (double)(imax - imin);
        for (int i = 0; i < count; i++) {
            int64_t v = values[i];
            if (v < imin || v > imax) continue;
            int64_t b = (int64_t)((double)(v - imin) * factor);
            if (b >= 0 && b <= 65535) hist[b]++;
        }
        if ((double)hist[0] / count > 0.98) {
            factor *= 1000;
            for (int i = 0; i < count; i++) {
                int64_t v = values[i];
                if (v < imin || v > imax) continue;
                double b = (double)(v - imin) * factor;
                hist[b >= 65536 ? 65535 : (int64_t)b]++;
            }
        }
        double low = (double)imin, high = (double)imax;
        int64_t sum = 0;
        int j = -1;
        for (int b = 0; b <= 65535; b++) {
            sum += hist[b];
            if ((double)sum / count >= 0.01) {
                j = b;
                break;
            }
        }
        if (j >= 3277) low = std::rint((j - 1) / factor + (double)imin);
        sum = 0;
        int k = -1;
        for (int b = 65535; b >= 1; b--) {
            sum += hist[b];
            if ((double)sum / count >= 0.01) {
                k = b;
                break;
            }
        }
        if (k >= 0) high = 2 * std::rint((k + 1) / factor + (double)imin);
        if (std::fabs(high) > std::fabs(0.9 * (double)imax)) high = (double)imax;
        high = std::min(high, (double)imax);
        low = std::max(low, (double)imin);
        double offset = 0.0;
        factor = 1.0;
        if (low < 0 || high > 65535) {
            offset = 17 - low;
            factor = 65535 / (17 - low + high);
            if (factor > 1) {
                if (debug) {
                    say("Old hist range: %f %f\n", 0 / factor - offset, 65536 / factor - offset);
                }
                offset = (17 - low + 65535 - high) / 2;
                factor = 1;
                if (debug) {
                    say("New hist range: %f %f\n", 0 - offset, 65536 - offset);
                }
            }
        }
        hist_offset = offset;
        hist_factor = factor;
        memset(hist, 0, sizeof(int) * HIST_BINS);
        count_mapped(values, count, hist, offset, factor, LAST_BIN);
    }
    if (debug) {
        say("hist_offset: %f hist_factor: %f\n", hist_offset, hist_factor);
    }
    if (ryzo_timing) {
        time_taken += now_s() - start;
        say("Time ihist: %f\n", time_taken);
    }
    return 0;
}

void ihist2(const int32_t *values, int width, int height, int x0, int y0, int x1, int y1, int *hist,
            int nbins) {
    debug_called("ihist2");
    if (!hist) {
        say("ryzo: Error: odata = NULL...\n");
        return;
    }
    if (!values || width < 1 || height < 1) {
        say("ryzo: Error: idata = NULL...\n");
        return;
    }
    const int xa = std::clamp(std::min(x0, x1), 0, width - 1);
    const int xb = std::clamp(std::max(x0, x1), 0, width - 1);
    const int ya = std::clamp(std::min(y0, y1), 0, height - 1);
    const int yb = std::clamp(std::max(y0, y1), 0, height - 1);
    if (nbins >= 0) memset(hist, 0, sizeof(int) * ((size_t)nbins + 1));
    int32_t lo = values[(size_t)ya * width + xa], hi = lo;
    for (int y = ya; y <= yb; y++)
        for (int x = xa; x <= xb; x++) {
            int32_t v = values[(size_t)y * width + x];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    magnify_imin = lo;
    magnify_imax = hi;
    const bool direct = hist_offset == 0.0 && hist_factor == 1.0;
    for (int y = ya; y <= yb; y++) {
        const int32_t *row = values + (size_t)y * width;
        if (direct) {
            for (int x = xa; x <= xb; x++)
                if (row[x] >= 0 && row[x] <= nbins) hist[row[x]]++;
        } else {
            count_mapped(row + xa, xb - xa + 1, hist, hist_offset, hist_factor, nbins);
        }
    }
}

void get_histogram_end(int begin, int end, int *out_end) {
    if (image_imin < 0 || image_imax > 65535)
        *out_end = (int)((end + 2.0 * std::fabs((double)end - begin) + hist_offset) * hist_factor);
    else if (end <= 49)
        *out_end = 6 * end;
    else if (end <= 99)
        *out_end = 3 * end;
    else
        *out_end = (int)(1.5 * end);
}

void get_histogram_begin(int begin, int end, double *out_begin) {
    if (begin < 0 || image_imin < 0)
        *out_begin = begin - 2.0 * std::fabs((double)end - begin);
    else
        *out_begin = 0;
}
