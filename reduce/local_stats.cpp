// The local statistics grid of the weak-data filters: mean and standard deviation of the
// pixels at or above ryzo_zero in each of 16 x 16 tiles, by a clipped two-pass method or the
// default one-pass method with a fixed upper bound from the image mean.
#include "reduce/reduce.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/time.h>

namespace {

struct tile_sums {
    int n = 0;
    int64_t sum = 0;
    double sum_sq = 0;
    void add(int32_t v) {
        n++;
        sum += v;
        sum_sq += (double)((int64_t)v * v);
    }
};

// Sigma and mean of one tile's counted pixels; fewer than two give the defaults 0.3 and 0.
void tile_result(const tile_sums &t, float &sigma, float &mean) {
    if (t.n < 2) {
        sigma = 0.3f;
        mean = 0.0f;
        return;
    }
    double s = (double)t.sum;
    double var = (t.sum_sq - s * s / t.n) / (t.n - 1);
    sigma = std::fabs(var) < 0.09 ? 0.3f : (float)std::sqrt(var);
    if ((double)sigma < 0.3) sigma = 0.3f;
    mean = (float)(s / t.n);
}

// Fills every tile with the defaults; returns 1 when the image is too small for tiles.
int small_image(int width, int height, float *sigma, float *mean) {
    if (width >= 16 && height >= 16) return 0;
    for (int i = 0; i < 256; i++) {
        sigma[i] = 0.3f;
        mean[i] = 0.0f;
    }
    return 1;
}

double now_s() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec / 1000000.0;
}

void report_time(const char *name, double start, double &total) {
    if (!ryzo_timing) return;
    total += now_s() - start;
    say("Time %s: %f\n", name, total);
}

// Count, sum and sum of squares of the values v of one tile row with lo <= v < lo + span, in
// 32-bit lanes: the caller guarantees that none of the three can leave its 32-bit range. The
// unsigned difference v - lo is below span exactly for the counted values.
__attribute__((target_clones("avx2", "default"))) void tile_row_sums(const int32_t *row, int count,
                                                                     int32_t lo, uint32_t span,
                                                                     uint32_t &n, uint32_t &sum,
                                                                     uint32_t &sum_sq) {
    uint32_t cn = 0, s = 0, sq = 0;
    for (int x = 0; x < count; x++) {
        const uint32_t v = (uint32_t)row[x];
        const uint32_t in = v - (uint32_t)lo < span ? ~0u : 0u;
        cn -= in;
        s += v & in;
        sq += (v * v) & in;
    }
    n += cn;
    sum += s;
    sum_sq += sq;
}

// The 16 tiles of tile row tr by the one-pass method with 32-bit row sums, row by row so that
// the image is read in memory order. The caller guarantees that every counted value's magnitude
// is small enough for exact 32-bit row sums and a tile's squares below 2^53, so that their
// double total is the same as when added pixel by pixel. The row sums are two's complement.
void tile_row_narrow(const int32_t *values, int width, int tr, int tw, int th, int32_t lo,
                     uint32_t span, tile_sums *tiles) {
    int64_t sum_sq[16] = {};
    for (int y = tr * th; y < tr * th + th; y++) {
        const int32_t *row = values + (size_t)y * width;
        for (int tc = 0; tc < 16; tc++) {
            uint32_t n = 0, s = 0, sq = 0;
            tile_row_sums(row + (size_t)tc * tw, tw, lo, span, n, s, sq);
            tiles[tc].n += (int)n;
            tiles[tc].sum += (int32_t)s;
            sum_sq[tc] += sq;
        }
    }
    for (int tc = 0; tc < 16; tc++)
        tiles[tc].sum_sq = (double)sum_sq[tc];
}

} // namespace

void find_std_dev2_local(const int32_t *values, int width, int height, float *sigma, float *mean) {
    if (weak_data_fast) {
        find_std_dev2_local_1pass(values, width, height, sigma, mean);
        return;
    }
    static double time_taken = 0; // running total for -time
    double start = now_s();
    if (!small_image(width, height, sigma, mean)) {
        const int tw = width / 16, th = height / 16;
        const int32_t zero = ryzo_zero;
        for (int tr = 0; tr < 16; tr++) {
            for (int tc = 0; tc < 16; tc++) {
                tile_sums pass1;
                for (int y = tr * th; y < tr * th + th; y++) {
                    const int32_t *row = values + (size_t)y * width + (size_t)tc * tw;
                    for (int x = 0; x < tw; x++)
                        if (row[x] >= zero) pass1.add(row[x]);
                }
                float sigma1, mean1;
                tile_result(pass1, sigma1, mean1);
                const float clip = 10.0f * sigma1;
                tile_sums pass2;
                for (int y = tr * th; y < tr * th + th; y++) {
                    const int32_t *row = values + (size_t)y * width + (size_t)tc * tw;
                    for (int x = 0; x < tw; x++) {
                        int32_t v = row[x];
                        if (v >= zero && std::fabs((float)v - mean1) < clip) pass2.add(v);
                    }
                }
                tile_result(pass2, sigma[tr * 16 + tc], mean[tr * 16 + tc]);
            }
        }
    }
    report_time("find_std_dev2_local", start, time_taken);
}

local_stats_plan local_stats_1pass_plan(int width, int height) {
    local_stats_plan plan;
    const float avg = (float)image_iavg;
    int64_t upper =
        avg < 10 ? (int64_t)(std::sqrt(std::fabs((double)avg)) * 10 + avg) : (int64_t)(avg * 20.0f);
    if (upper <= 14) upper = 15;
    plan.tw = width / 16;
    plan.th = height / 16;
    plan.zero = ryzo_zero;
    plan.upper = upper;
    // The counted values lie from zero to upper - 1; with small magnitudes the sums of a tile
    // row fit 32 bits and a tile's squares stay below 2^53 (exact in double).
    const int64_t zero = plan.zero, tw = plan.tw, th = plan.th;
    const int64_t largest = std::max(std::abs(zero), upper - 1);
    plan.narrow =
        upper > zero && largest < 65536 && tw * largest * largest <= (int64_t)UINT32_MAX &&
        tw * largest <= (int64_t)INT32_MAX && tw * th * largest * largest < ((int64_t)1 << 53);
    return plan;
}

void local_stats_1pass_row(const int32_t *values, int width, int tr, const local_stats_plan &plan,
                           float *sigma, float *mean) {
    const int tw = plan.tw, th = plan.th;
    const int64_t zero = plan.zero, upper = plan.upper;
    if (plan.narrow) {
        tile_sums t[16];
        tile_row_narrow(values, width, tr, tw, th, (int32_t)zero, (uint32_t)(upper - zero), t);
        for (int tc = 0; tc < 16; tc++)
            tile_result(t[tc], sigma[tr * 16 + tc], mean[tr * 16 + tc]);
        return;
    }
    for (int tc = 0; tc < 16; tc++) {
        tile_sums t;
        for (int y = tr * th; y < tr * th + th; y++) {
            const int32_t *row = values + (size_t)y * width + (size_t)tc * tw;
            for (int x = 0; x < tw; x++)
                if (row[x] >= zero && row[x] < upper) t.add(row[x]);
        }
        tile_result(t, sigma[tr * 16 + tc], mean[tr * 16 + tc]);
    }
}

void find_std_dev2_local_1pass(const int32_t *values, int width, int height, float *sigma,
                               float *mean) {
    static double time_taken = 0; // running total for -time
    double start = now_s();
    if (!small_image(width, height, sigma, mean)) {
        const local_stats_plan plan = local_stats_1pass_plan(width, height);
        for (int tr = 0; tr < 16; tr++)
            local_stats_1pass_row(values, width, tr, plan, sigma, mean);
    }
    report_time("find_std_dev2_local_1pass", start, time_taken);
}
