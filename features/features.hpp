// Rings, spots and background: for now the peak search with its peak files and the digital
// circles and point generators it uses.
#pragma once

#include "core/core.hpp"

#include <cstdint>
#include <vector>

// ---- circles.cpp (point generators and the digital-circle table) ----------------------------

// A point of a drawn shape, laid out as X's XPoint (16-bit x, then y).
struct point16 {
    int16_t x = 0;
    int16_t y = 0;
};
static_assert(sizeof(point16) == 4);

// Digital line from (x1, y1) to (x2, y2), both ends included (Bresenham). Writes at most
// `capacity` points and returns how many the line has: max(|dx|, |dy|) + 1.
int digline(int x1, int y1, int x2, int y2, point16 *points, int capacity);
// Digital circle of radius r around (cx, cy) (Bresenham, each pixel once, in mirrored groups
// of up to four). Writes at most `capacity` points and returns how many the circle has:
// 1 for r = 0, 2 for a negative r.
int digcircle(int cx, int cy, int r, point16 *points, int capacity);

inline constexpr int RYZO_NCIRCLES = 25;                // digital circles of radius 0 to 24
inline std::vector<point16> ryzo_circle[RYZO_NCIRCLES]; // offsets (dx, dy) of each circle
inline int32_t ryzo_ncircle[RYZO_NCIRCLES] = {};        // points in use of each circle
// Fills ryzo_circle and ryzo_ncircle; needs no display. Exits 255 when out of memory.
void init_ryzo_circles();

// ---- peaksearch.cpp -------------------------------------------------------------------------

// One peak of the last search, internal pixel frame. A rejected peak has y, x and isigma at
// PEAK_REJECTED.
struct dps_peak {
    float y = 0;             // row of the centre of mass
    float x = 0;             // column of the centre of mass
    float isigma = 0;        // I/sigma
    float background = 0;    // median background (slow search only)
    uint8_t spot_radius = 0; // filled by the background estimate, not by the search
};
inline constexpr float PEAK_REJECTED = -9999.0f;

inline std::vector<dps_peak> dps_peaks; // records of the last search (size = record count)
inline int16_t ignore[8193] = {}; // 1: this whole-pixel radius from the beam is on an ice ring
inline int ignore_ice_rings = 0;  // the current search drops peaks on ice rings

// States of the Predictions window's switches, read at each interactive search (batch runs
// with -find_peaks ignore them).
inline int ignore_ice_toggle = 0;        // "Ignore Ice Rings:", off at start
inline int fast_peak_search_toggle = 1;  // "Fast Peak Search:", on at start
inline int avoid_zero_pixels_toggle = 1; // "Avoid Zero Pixels:", on at start

// Runs the peak search on the 32-bit image and writes peaks.file (and, with peaks_ryz,
// peaks.ryz) into the current directory. Returns the number of records considered for
// writing (max_spots when 0 < max_spots < records, else all records, rejected ones
// included), or -1 when its buffers could not be had or a peak file could not be written.
[[nodiscard]] int dps_peaksearch(const int32_t *data, int width, int height, int max_spots,
                                 int spacing, double min_isigma);
// The slow search alone: every local maximum, measured on digital circles. use_ovf 1 counts
// overloads (find_peaksigma_ovf). Returns the number of records kept, compacted and sorted;
// *peaks_out, when given, points at them. max_spots is not used.
int dps_peaksearch_slow(const int32_t *data, int width, int height, int max_spots, int spacing,
                        int use_ovf, float min_isigma, const dps_peak **peaks_out);
// I/sigma of the spot at pixel (x, y) summed over digital circles out to the spot's edge;
// *background_out receives the background level (median of the values above ryzo_zero in
// the 49 x 49 box, at least 1).
double find_peaksigma(const int32_t *data, int width, int height, int x, int y,
                      float *background_out);
// The same, also counting the pixels at or above ovf into *novf; the edge pixel is kept.
double find_peaksigma_ovf(const int32_t *data, int width, int height, int x, int y,
                          float *background_out, int ovf, int *novf);
// Fills ignore from the radial profile around the beam centre.
void find_ice_rings(const int32_t *data, int width, int height);
// 1 when (x, y) is within 6 pixels of the border or next to a gap (Avoid Zero Pixels).
int near_edge(const int32_t *data, int width, int height, int x, int y);
// cmass over a box x box square, the same result by exact integer sums while the boxes lie
// inside the image (the fast path runs it once per block).
void peak_cmass(const int32_t *data, int width, int height, int x, int y, int box, double *cx,
                double *cy);
// Of two records closer than spacing in x and in y the one with the lower isigma is rejected;
// of equal ones the earlier. Rejected records are skipped.
void suppress_close_pairs(std::vector<dps_peak> &peaks, int spacing);
// Ascending order of two int32_t values given by pointer (for the integer sorts).
int int_compare(const void *a, const void *b);
// Higher isigma first; for qsort_fast over dps_peak records.
int sortfunc(const void *a, const void *b);

// ---- peak_files.cpp -------------------------------------------------------------------------

// The spot list (predictions, peaks read back, picked spots). Only what the peak files need
// so far; the readers and overlays fill the rest.
struct spot_entry {
    float x = 0; // column, internal pixel frame
    float y = 0; // row, internal pixel frame
    int32_t h = 0, k = 0, l = 0;
    int32_t type = 0;
    float value = 0; // third number of an own-list line (I/sigma in peaks.ryz)
};
struct spot_list {
    float spot_ellipse[3] = {};
    float background_ellipse[3] = {};
    int32_t raster_width = 0;
    int32_t raster_height = 0;
    std::vector<int32_t> spot_raster;
    int32_t count = 0;               // entries in use
    std::vector<spot_entry> entries; // capacity = entries.size()
};
inline spot_list reflection; // the one spot list

// Writes the first `count` records (rejected ones and those at x or y <= 0 left out) to
// peaks.file and, with peaks_ryz, to peaks.ryz. Returns 1, or -1 after reporting a file that
// could not be written.
[[nodiscard]] int write_peak_files(const dps_peak *peaks, int count);
// Rewrites the peak files from reflection after spots were added or removed. 1 or -1.
int update_peaks_file();
// Replaces `name` in the current directory by `text` through a temporary file and a rename,
// so readers never see a half-written file and a link of that name is replaced, not
// followed. Returns 1, or -1 with errno set.
[[nodiscard]] int replace_text_file(const char *name, const std::string &text);

// ---- background.cpp (background arithmetic, local and radial background, smoothing) --------
// Images are width x height 32-bit values in rows; values at or below 0 are no data and keep
// their own value in every smoothed output. op: 0 the background itself, 9 subtract, 10 divide;
// fraction 1.0 applies the whole background.

inline constexpr int BG_SHOW = 0, BG_SUBTRACT = 9, BG_DIVIDE = 10;
inline constexpr int MAX_RAD = 8192; // largest whole-pixel radius of the radial profile

// dst = src - fraction x background (op 10: divide). dst may be src. The whole background is
// subtracted in 64 bits and held to the 32-bit range.
void subtract(int32_t *dst, const int32_t *src, const int32_t *background, int width, int height,
              int op, double fraction);
// dst = src flattened by the background's relative response (mean / background), weighted by
// fraction; pixels whose background is 0 keep their value.
void divide(int32_t *dst, const int32_t *src, const int32_t *background, int width, int height,
            int op, double fraction);
// The spot-free moving-average background (op 0), or src minus / divided by it. 1, or -1 after
// a message (dst then not written).
[[nodiscard]] int bgsub_local(const int32_t *src, int width, int height, int32_t *dst, int op,
                              double fraction);
// The radial profile of the local background about the beam centre, as an image (op 0), or
// src minus / divided by it. 1, or -1 after a message (dst then not written).
[[nodiscard]] int bgsub_global(const int32_t *src, int width, int height, int32_t *dst, int op,
                               double fraction);
// The spot-free image behind both: bg_remove_spots, grad, bgsmooth_grad into dst. 1 or -1.
[[nodiscard]] int local_background(const int32_t *src, int width, int height, int32_t *dst);
// n x n moving average of the positive pixels (clipped to the image; n odd, at most 11). 1, or
// -1 when the column sums could not be had (dst then a copy of src).
int bgsmooth(const int32_t *src, int width, int height, int32_t *dst, int n);
// Gradient of the 9 x 9 average in per mille of its level. 1, or -1 (out not written).
[[nodiscard]] int grad(const int32_t *src, int width, int height, int32_t *out);
// 11 x 11 moving average, 3 x 3 wherever the 11 x 11 window holds a pixel whose gradient value
// exceeds 49. 1, or -1 as bgsmooth.
int bgsmooth_grad(const int32_t *src, int width, int height, const int32_t *gradient, int32_t *dst);
// double to int32: truncated toward zero, held to the 32-bit range; NaN gives 0.
[[nodiscard]] int32_t clamp_trunc(double v);

// ---- spot_removal.cpp (spots found, measured, masked and patched) ----------------------------

// out = src with the spot pixels replaced by the fitted background (runs the slow peak search,
// replacing the last search's records). 1, or -1 after a message when memory ran out.
[[nodiscard]] int bg_remove_spots(const int32_t *src, int width, int height, int32_t *out);
// Sets to -1 in out the pixels of every peak that stand above its local background.
void mask_out_spots(const int32_t *src, int width, int height, const dps_peak *peaks, int count,
                    int32_t *out);
// Fills spot_radius of every record (0..25); returns the average radius, 1 when none.
int find_peaksize(const int32_t *src, int width, int height, dps_peak *peaks, int count);
// Background level and spread of n values by repeated sigma clipping (0 and 0 when none left).
void ryzo_find_background(const int32_t *values, int n, double *mean_out, double *sigma_out);
// Sets to -1 every image pixel whose rounded distance from (cx, cy) is at most r.
void make_mask_circle3(int32_t *values, int width, int height, int cx, int cy, int r);

// ---- patch_fit.cpp (background surface over a spot box, and which cells are spot) ------------

inline constexpr int MAX_CONTROL_POINTS = 2601; // one 51 x 51 box
inline constexpr int MAX_SEED_BOX = 64;         // seed_skew's largest box side
inline constexpr double regularization = 0.1;   // spline smoothing, times the mean distance^2
inline constexpr int32_t NO_DATA = -99999;      // residual-box cell without a pixel
// The dense solver of the spline system, LAPACK's dgesv convention: a (n x n, leading
// dimension n) and b (n) are overwritten, ipiv has room for n; returns info (0 solved). The
// viewer sets it; without one every spline fit fails.
inline int (*tps_solver)(int n, double *a, int *ipiv, double *b) = nullptr;

// Fits the bw x bh box of image centred on (x, y) (outside pixels 0, spot pixels -1): plane,
// else spline. patch gets bw x bh values; *residual_out: <= 0.1 plane, <= 0 spline (negated),
// 0 with level everywhere when too little data, 100 spline failed, 9999 not a number.
void find_best_plane(const int32_t *image, int width, int height, int x, int y, int32_t *patch,
                     int bw, int bh, double *residual_out, int level);
// Least-squares plane through the positive cells into fit. 1, or -1 when not determined.
[[nodiscard]] int fitplane_ryzo(const int32_t *box, int bw, int bh, int32_t *fit);
// Regularised thin-plate spline through the positive cells into fit. 0, or -1.
[[nodiscard]] int fittps_ryzo(const int32_t *box, int bw, int bh, int32_t *fit);
// Solves the spline for the loaded control points and evaluates it over the box. 0, or -1.
[[nodiscard]] int calc_tps(int32_t *fit, int bw, int bh);
// Classes of a residual box (1 background, 2 spot); 1, or -1 (too large, or no spot seen).
int seed_skew(const int32_t *box, int bw, int bh, int32_t *classes, int level);
void smoothdata(const int32_t *src, int32_t *dst, int bw, int bh);      // 3 x 3, skips NO_DATA
int has_neighbor(const int32_t *classes, int bw, int bh, int x, int y); // a class-2 neighbour
struct grow_candidate {
    int32_t x = 0, y = 0;
    int32_t smoothed = 0;           // smoothed residual of the cell
    int32_t neighbor_intensity = 0; // rounded mean of its neighbours' smoothed residuals
};
void neighbor_intensity(const int32_t *smoothed, int bw, int bh, grow_candidate *record);
int sortfunc1(const void *a, const void *b); // larger smoothed residual first
int sortfunc2(const void *a, const void *b); // larger neighbour intensity first
