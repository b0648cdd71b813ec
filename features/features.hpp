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

// Centre that pointsort orders circle points around; set just before each sort.
inline int32_t global_xcen = 0, global_ycen = 0;
// qsort comparison of two point16 that orders the points of a circle into one walk around
// (global_xcen, global_ycen): from the right end along the bottom (rows below the centre) to
// the left end, then over the top back to the right. Equal points compare equal.
int pointsort(const void *a, const void *b);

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
