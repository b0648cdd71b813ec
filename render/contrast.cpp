// Automatic contrast: the window hist_begin..hist_end from the image histogram (the end where
// only a small tail of the significant counts lies above, the beginning where 1 % lie below),
// small-count rules, the user's fixed limits, and the weak-data switch.
#include "render/render.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// True when a bin's number is the raw value itself. The exact comparison is meant for values set
// to 0 and 1, not results of arithmetic.
bool direct_mapping() { return hist_offset == 0.0 && hist_factor == 1.0; }

// Raw value of a bin, rounded as the searches round it.
int bin_value(int b) { return (int)(b / hist_factor - hist_offset + 0.5); }

// The bins of the value 0 and of the masked code are left out of the searches and restored
// when the search returns.
struct excluded_bins {
    // Borrowed, and must outlive this object. A bin of -1 means the value falls outside the
    // histogram and nothing is to be restored.
    int *hist;
    int bin[2] = {-1, -1};
    int saved[2] = {0, 0};
    explicit excluded_bins(int *h) : hist(h) {
        // The masked code is -1, or minus the slab thickness when slabs are summed. With offset 10
        // and factor 1 the bins left out are 10 and 9; with direct mapping -1 has no bin and only
        // bin 0 is cleared.
        const int masked = sum_slabs == 1 ? -slab_thickness : -1;
        const double b0 = std::rint(hist_offset * hist_factor);
        const double b1 = std::rint((hist_offset + masked) * hist_factor);
        if (b0 >= 0 && b0 <= 65535) bin[0] = (int)b0;
        if (b1 >= 0 && b1 <= 65535) bin[1] = (int)b1;
        for (int i = 0; i < 2; i++)
            if (bin[i] >= 0) {
                saved[i] = hist[bin[i]];
                hist[bin[i]] = 0;
            }
    }
    ~excluded_bins() {
        // Restoring in reverse matters when both values share a bin, as with offset 0 and factor
        // 0.1: the second save then holds the 0 already written, and the first, with the true
        // count, must be written last.
        for (int i = 1; i >= 0; i--)
            if (bin[i] >= 0) hist[bin[i]] = saved[i];
    }
    excluded_bins(const excluded_bins &) = delete;
    excluded_bins &operator=(const excluded_bins &) = delete;
};

// The largest count of bins [from, to) other than the single largest one.
int second_largest(const int *hist, int from, int to) {
    // A tie for the largest counts as second: 5, 9, 9 gives 9. A range with fewer than two bins
    // gives 0.
    int best = INT32_MIN, second = INT32_MIN;
    for (int b = from; b < to; b++) {
        if (hist[b] > best) {
            second = best;
            best = hist[b];
        } else if (hist[b] > second) {
            second = hist[b];
        }
    }
    return second == INT32_MIN ? 0 : second;
}

// The contrast limits of a constant image straddle its value; at the ends of the 32-bit
// range they saturate rather than wrap around.
int one_above(int v) { return v == INT32_MAX ? v : v + 1; }
int one_below(int v) { return v == INT32_MIN ? v : v - 1; }

} // namespace

// Finds the highest occupied bin and the peak count, derives from the peak the count a bin must
// exceed to matter, then adds up such bins from the top down until they make up the given fraction
// of the total. The guard restores the cleared bins on every return, so the histogram is unchanged
// for the caller.
int get_hist_end(int *hist, int nbins, double fraction) {
    excluded_bins guard(hist);
    if (image_imax == image_imin) return one_above(image_imax);
    const bool direct = direct_mapping();
    const int limit = nbins <= 65537 ? nbins - 1 : 65536;
    int start = 0;
    if (direct) {
        // A bright image with a crowd of counts in its lowest bins has its peak and top searched
        // from bin 30 on, so that the crowd does not set the floor. The sums further down still
        // begin at bin 1.
        bool busy = false;
        for (int b = 0; b < 10 && b < nbins; b++)
            busy |= hist[b] >= 11;
        start = busy && image_iavg >= 60 ? 30 : 0;
    } else {
        // With an offset or factor the data need not begin near bin 0, so the first occupied bin
        // takes that role.
        int first = 0;
        for (int b = 0; b <= nbins - 2; b++)
            if (hist[b] > 0) {
                first = b;
                break;
            }
        bool busy = false;
        for (int b = first; b < first + 10 && b < nbins - 1; b++)
            busy |= hist[b] > 10;
        if (image_iavg >= 60 && busy) start = first + 30 >= nbins - 1 ? 30 : first + 30;
    }
    // Highest occupied bin and the peak count.
    auto scan = [&](int from, int &top, int &peak) {
        top = -1;
        int largest = 0;
        for (int b = from; b < limit; b++)
            if (hist[b] > 0) {
                top = b;
                largest = std::max(largest, hist[b]);
            }
        if (direct || top < 0) {
            peak = largest;
        } else {
            // The second largest count is used so that one dominating bin does not raise the floor
            // for all others; with a single occupied bin it is 0 and the largest is used.
            int second = second_largest(hist, from, limit);
            peak = second > 0 ? second : largest;
        }
    };
    int n, peak;
    scan(start, n, peak);
    if (n < 0 && !direct) scan(0, n, peak);
    if (n < 0) n = 0;
    if (n != image_imax) n--;
    if (n < 1) return start;
    // Bins must exceed this count: a peak of 3 gives 2, so the peak itself still qualifies; 300
    // gives 4 and 5000 gives 50.
    int floor_count = peak < 5 ? peak - 1 : std::max(4, peak / 100);
    int64_t total = 0;
    for (int b = 1; b <= n; b++)
        if (hist[b] > floor_count) total += hist[b];
    // Too few significant counts to judge a tail, so bins with two or more counts are accepted;
    // the floor of 1 makes the later "greater than" test agree.
    if (total <= 500) {
        total = 0;
        for (int b = 1; b <= n; b++)
            if (hist[b] >= 2) total += hist[b];
        floor_count = 1;
        if (total == 0) {
            n++;
            total = hist[n];
        }
    }
    // A negative fraction selects a different mode: the floor is halved and the target is 0, so
    // the walk stops at the topmost bin above that floor.
    const int tail_floor = fraction >= 0 ? floor_count : floor_count / 2;
    const double f = std::max(0.0, fraction);
    int k = -1;
    int64_t acc = 0;
    // With a total of 100000 and a fraction of 0.0008 the walk stops at the bin where 80 counts
    // have been gathered.
    for (int b = n; b >= 1; b--) {
        if (hist[b] > tail_floor) {
            acc += hist[b];
            if ((double)acc / (double)total >= f) {
                k = b;
                break;
            }
        }
    }
    if (k < 0) return 100;
    const double a = std::fabs(image_iavg);
    const int top = image_imax;
    if (direct) {
        int r = k + 1;
        // The order of these two rules matters: with mean 1, maximum 200 and r = 8 both apply, and
        // the weaker image must get 5, not 11.
        if (top >= 21 && a < 2 && r <= 10) return 5;
        if (r <= 10 && a < 10 && top > 100) return 11;
        return r;
    }
    // The same small-count rules on raw values. c is raised by one on return, so 4 and 10 become
    // the 5 and 11 of the direct case, but the result never passes the image maximum.
    int v = bin_value(k);
    int c;
    if (top >= 21 && a < 1 && v < 5)
        c = 2;
    else if (top >= 21 && a < 2 && v < 10)
        c = 4;
    else if (v < 10 && a < 10 && top > 100)
        c = 10;
    else
        c = v;
    return c >= top ? top : c + 1;
}

// Adds up counts from just above the image minimum and returns the value one below the bin where 1
// % is reached. A mean within 2 of zero gives 0 without a search.
int get_hist_begin(int *hist, int nbins) {
    if (image_iavg > -2 && image_iavg < 2) return 0;
    excluded_bins guard(hist);
    if (image_imax == image_imin) return one_below(image_imax);
    int start = (int)((image_imin + hist_offset) * hist_factor + 0.5) + 1;
    if ((int64_t)image_imax - image_imin > 10) start++;
    // With a slightly negative minimum the search starts at the first occupied bin whose value is
    // 0 or more, or at the third occupied bin if that comes sooner. Bins cleared by the guard are
    // not counted.
    if (image_imin >= -4 && image_imin <= -1) {
        int seen = 0;
        for (int b = 0; b < nbins; b++) {
            if (hist[b] <= 0) continue;
            seen++;
            if (std::lround(b / hist_factor - hist_offset) >= 0 || seen == 3) {
                start = b;
                break;
            }
        }
    }
    // The computed start can lie outside the histogram; at nbins the loops that begin there are
    // simply empty.
    start = std::clamp(start, 0, nbins);
    const int q = second_largest(hist, start, nbins);
    const int floor_count = q > 399 ? q / 100 : (image_imax > 10 ? 4 : 0);
    int64_t total = 0;
    for (int b = start; b < nbins; b++)
        if (hist[b] > floor_count) total += hist[b];
    int threshold = floor_count;
    if (total <= 500) {
        for (int b = 1; b < nbins; b++)
            total += std::max(0, hist[b]);
        threshold = 0;
        if (total == 0) return 1;
    }
    int64_t acc = 0;
    for (int b = start; b < nbins; b++) {
        if (hist[b] > threshold) acc += hist[b];
        // With a total of 20000 this stops once 200 counts are gathered.
        if ((float)acc / (float)total >= 0.01f) return direct_mapping() ? b - 1 : bin_value(b) - 1;
    }
    return 1;
}

// Starts from a peak away from zero and climbs until the counts die out, then adds a margin of 10
// bins. No bins are cleared here; values within 13 of zero are skipped instead.
int get_hist_end2(int *hist, int nbins) {
    if (image_imax == image_imin) return one_above(image_imax);
    const bool direct = direct_mapping();
    const int limit = nbins <= 65501 ? nbins - 1 : 65500;
    int best = -10000, second = -10000, peak_bin = 0;
    for (int b = direct ? 14 : 0; b < limit; b++) {
        if (!direct && std::abs(bin_value(b)) < 14) continue;
        int c = hist[b];
        // peak_bin is the last bin to enter the top two, not necessarily the largest: counts 5, 9,
        // 7 leave it on the 7.
        if (c > second) {
            peak_bin = b;
            int old_best = best;
            best = std::max(c, best);
            second = std::min(c, old_best);
        }
    }
    const int floor_count = second / 100 > 4 ? second / 100 : 5;
    int i = peak_bin + 2;
    if (i >= limit) return i;
    // Two neighbouring bins must both be at or below the floor, so a single gap does not end the
    // climb: with floor 5 and counts 8, 3, 7, 2, 1 it stops at the 1.
    while (i < limit && (hist[i] > floor_count || hist[i - 1] > floor_count))
        i++;
    if (i >= limit) return limit;
    return direct ? i + 10 : (int)((i + 10) / hist_factor - hist_offset + 0.5);
}

// Shares of the significant counts, in percent, at or below hist_begin and above hist_end. It
// reads both globals, so they must be set first; either output pointer may be null.
void hist_stats(const int *hist, int, float *below, float *above) {
    auto to_bin = [](int v) {
        double b = direct_mapping() ? v : std::trunc((v + hist_offset) * hist_factor);
        return (int)std::clamp(b, 0.0, 65536.0);
    };
    const int b = to_bin(hist_begin), e = to_bin(hist_end);
    int64_t l1 = 0, l2 = 0, l3 = 0;
    for (int i = 1; i <= b; i++)
        if (hist[i] >= 5) l1 += hist[i];
    for (int i = b + 1; i <= e; i++)
        if (hist[i] >= 5) l2 += hist[i];
    // Starting after the larger bin keeps counts from being added twice when the limits are still
    // in reverse order. An entry of -1 ends the histogram.
    for (int i = std::max(b, e) + 1; i <= 65535; i++) {
        if (hist[i] == -1) break;
        if (hist[i] >= 5) l3 += hist[i];
    }
    const int64_t total = l1 + l2 + l3;
    float lo = 0, hi = 0;
    if (total >= 1) {
        // The division is between integers, so the result is a whole percentage: 9 of 1000 gives
        // 0, not 0.9.
        lo = (float)(l1 * 100 / total);
        hi = (float)(l3 * 100 / total);
    }
    if (below) *below = lo;
    if (above) *above = hi;
}

// The previous limits are saved first because the searches overwrite the globals; limits fixed by
// the user are put back afterwards.
void calculate_hist(image_record &record, int cap, int force, double mean) {
    const int saved_begin = hist_begin, saved_end = hist_end;
    // The existing histogram is reused only if all these conditions hold; force = 1 always
    // rebuilds it.
    if (!(fastsmv && fscale == 1.0 && ioffset == 0 && !logscale && force != 1)) {
        ihist_data[0] = -1;
        // The count is held to the pixels actually stored, then to the int range, so ihist is not
        // told to read past the buffer.
        const int64_t n = std::min<int64_t>((int64_t)record.total_pixels_x * record.total_pixels_y,
                                            (int64_t)record.idata.size());
        if (ihist(record.idata.data(), (int)std::min<int64_t>(n, INT32_MAX), ihist_data) == 0) {
            ihist_offset = hist_offset;
            ihist_factor = hist_factor;
        }
    }
    hist_data = ihist_data;
    if (!use_old_contrast) {
        hist_end = get_hist_end(ihist_data, 65536, 8e-4);
        hist_begin = get_hist_begin(ihist_data, 65536);
        if (hist_begin > hist_end) std::swap(hist_begin, hist_end);
    } else {
        hist_begin = get_hist_begin(ihist_data, 65536);
        // hist_end must hold this estimate before hist_stats measures the share above it.
        hist_end = get_hist_end2(ihist_data, 65536);
        const int t = get_hist_end(ihist_data, 65536, 1e-5);
        float above = 0;
        hist_stats(ihist_data, 65536, nullptr, &above);
        // As the share is a whole percentage, this test means at least 1 %. Otherwise the two
        // estimates are averaged, 300 and 200 giving 250, in 64 bits so the sum cannot overflow.
        int end = above > 0.2f ? t : (int)(((int64_t)t + hist_end) / 2);
        hist_end = std::min(end, cap);
        if (hist_end >= 0 && hist_end <= 99 && image_imin >= 0 && image_imax <= 65535) {
            hist_begin = 1;
            hist_end = 100;
        }
    }
    if (saved_begin != NOT_SET && saved_end != NOT_SET && contrast_set == 1) {
        hist_begin = saved_begin;
        hist_end = saved_end;
    }
    if (saved_begin != NOT_SET && contrast_min_set == 1) hist_begin = saved_begin;
    if (saved_end != NOT_SET && contrast_max_set == 1) hist_end = saved_end;
    if (debug) {
        say("hist_begin=%d hist_end=%d\n", hist_begin, hist_end);
    }
    // A single limit fixed by the user can cross the computed one, so the order is checked again.
    if (hist_begin > hist_end) std::swap(hist_begin, hist_end);
    int weak_changed = 0;
    // The switch follows the data only while the user has not set it. The hook is told of a change
    // only when the value really flips.
    if (!weak_data_set && !no_padsmooth) {
        const int on = (float)mean < 3.0f && hist_end <= 14;
        weak_changed = on != padsmooth;
        padsmooth = on;
    }
    if (!standalone && contrast_shown_hook) contrast_shown_hook(hist_begin, hist_end, weak_changed);
}
