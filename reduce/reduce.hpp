// Zoom-out reduction filters: box filters that keep overloads and detector gaps visible, and
// the peak-preserving weak-data filters with their local statistics grid.
#pragma once

#include "core/core.hpp"

// ---- box_filters.cpp ----------------------------------------------------------------------------
// Each output pixel is the rounded mean of the N x N source box at its scaled position; a box
// holding N or more zeros shows 0 and one holding more overloads than zeros shows at least the
// overload threshold. Sums are 64-bit in every member, so no box sum can overflow; the members
// differ only in what they write where a box starts above or left of the image.
void fastloop_int3(const int32_t *values, int width, int height, int32_t *out, int out_width,
                   int out_height, double scale, int ovf_threshold);
void fastloop_int5(const int32_t *values, int width, int height, int32_t *out, int out_width,
                   int out_height, double scale, int ovf_threshold);
void fastloop_int7(const int32_t *values, int width, int height, int32_t *out, int out_width,
                   int out_height, double scale, int ovf_threshold);
void fastloop_int9(const int32_t *values, int width, int height, int32_t *out, int out_width,
                   int out_height, double scale, int ovf_threshold);
void fastloop_int11(const int32_t *values, int width, int height, int32_t *out, int out_width,
                    int out_height, double scale, int ovf_threshold);
void fastloop_int13(const int32_t *values, int width, int height, int32_t *out, int out_width,
                    int out_height, double scale, int ovf_threshold);
void fastloop_int15(const int32_t *values, int width, int height, int32_t *out, int out_width,
                    int out_height, double scale, int ovf_threshold);
void fastloop_int17(const int32_t *values, int width, int height, int32_t *out, int out_width,
                    int out_height, double scale, int ovf_threshold);
void fastloop_int19(const int32_t *values, int width, int height, int32_t *out, int out_width,
                    int out_height, double scale, int ovf_threshold);
void fastloop_int21(const int32_t *values, int width, int height, int32_t *out, int out_width,
                    int out_height, double scale, int ovf_threshold);
void fastloop_int23(const int32_t *values, int width, int height, int32_t *out, int out_width,
                    int out_height, double scale, int ovf_threshold);
void fastloop_int25(const int32_t *values, int width, int height, int32_t *out, int out_width,
                    int out_height, double scale, int ovf_threshold);
void fastloop_int(const int32_t *values, int width, int height, int32_t *out, int n, int out_width,
                  double scale, int out_height, int ovf_threshold);
void fastloop(const int32_t *values, int width, int height, int32_t *out, int n, int out_width,
              double scale, int out_height, int ovf_threshold);

// ---- local_stats.cpp ----------------------------------------------------------------------------
// The local statistics grid: mean and sigma of 16 x 16 tiles of the image, counting values at
// or above ryzo_zero. sigma2d[136] == 0 means the grid is stale for the current image values.
inline float avg2d[256] = {};                      // tile mean, element tile_row * 16 + tile_col
inline float sigma2d[256] = {};                    // tile sigma, at least 0.3 once computed
inline constexpr int LOCAL_STATS_STALE_TILE = 136; // tile row 8, column 8
void find_std_dev2_local(const int32_t *values, int width, int height, float *sigma, float *mean);
void find_std_dev2_local_1pass(const int32_t *values, int width, int height, float *sigma,
                               float *mean);
// The one-pass method a tile row at a time, for a caller that reads the same rows alongside
// (images of at least 16 x 16; no timing line): the plan holds what the whole image decides
// (tile size, counted range from ryzo_zero and image_iavg), the row fills the 16 tiles of
// tile row tr.
struct local_stats_plan {
    int tw = 0, th = 0;
    int64_t zero = 0, upper = 0;
    bool narrow = false;
};
[[nodiscard]] local_stats_plan local_stats_1pass_plan(int width, int height);
void local_stats_1pass_row(const int32_t *values, int width, int tr, const local_stats_plan &plan,
                           float *sigma, float *mean);

// ---- weak_filters.cpp ---------------------------------------------------------------------------
// Weak-data reductions: box pixels are classed masked (< 0), peak (> a local threshold) or
// background; the output is 32 x the mean of the class that wins, rounded (1/32 units).
void fastloop_padsmooth_int3(const int32_t *values, int width, int height, int32_t *out,
                             int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int5(const int32_t *values, int width, int height, int32_t *out,
                             int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int7(const int32_t *values, int width, int height, int32_t *out,
                             int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int9(const int32_t *values, int width, int height, int32_t *out,
                             int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int11(const int32_t *values, int width, int height, int32_t *out,
                              int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int13(const int32_t *values, int width, int height, int32_t *out,
                              int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int15(const int32_t *values, int width, int height, int32_t *out,
                              int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int17(const int32_t *values, int width, int height, int32_t *out,
                              int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int19(const int32_t *values, int width, int height, int32_t *out,
                              int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int21(const int32_t *values, int width, int height, int32_t *out,
                              int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int23(const int32_t *values, int width, int height, int32_t *out,
                              int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int25(const int32_t *values, int width, int height, int32_t *out,
                              int out_width, int out_height, double scale, int ovf_threshold);
void fastloop_padsmooth_int(const int32_t *values, int width, int height, int32_t *out, int n,
                            int out_width, double scale, int out_height);
void fastloop_padsmooth(const int32_t *values, int width, int height, int32_t *out, int n,
                        int out_width, double scale, int out_height);
void fastloop_padsmooth_simple(const int32_t *values, int width, int height, int32_t *out, int n,
                               int out_width, double scale, int out_height);
