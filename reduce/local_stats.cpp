// The local statistics grid of the weak-data filters: mean and standard deviation of the
// pixels at or above ryzo_zero in each of 16 x 16 tiles, by a clipped two-pass method or the
// default one-pass method with a fixed upper bound from the image mean.
#include "reduce/reduce.hpp"

#include <cmath>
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
    fprintf(stderr, "Time %s: %f\n", name, total);
    fflush(stderr);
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

void find_std_dev2_local_1pass(const int32_t *values, int width, int height, float *sigma,
                               float *mean) {
    static double time_taken = 0; // running total for -time
    double start = now_s();
    if (!small_image(width, height, sigma, mean)) {
        const float avg = (float)image_iavg;
        int64_t upper = avg < 10 ? (int64_t)(std::sqrt(std::fabs((double)avg)) * 10 + avg)
                                 : (int64_t)(avg * 20.0f);
        if (upper <= 14) upper = 15;
        const int tw = width / 16, th = height / 16;
        const int64_t zero = ryzo_zero;
        for (int tr = 0; tr < 16; tr++) {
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
    }
    report_time("find_std_dev2_local_1pass", start, time_taken);
}
