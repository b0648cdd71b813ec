// Views of the Line window: profiles along lines, circles and radii, the lattice spacing of a
// row of spots, and the value histogram. The arithmetic here includes no X header; the X side
// (line_plot.cpp, histogram_plot.cpp) only draws what it computes.
#pragma once

#include "render/render.hpp"

#include <cstdint>
#include <vector>

// ---- line_profiles.cpp (sampling, interpolation, q, axes' arithmetic) -----------------------

// q in 1/Angstrom at the centre of every sample of line_struct: always sized together with
// line_struct.data, to at least what the profile writes.
inline std::vector<float> q2_line;
inline float q_line[6] = {}; // q at 0, 1/5 ... 5/5 of the plotted x range

// Image value at (x, y) of a W x H image; 0 outside. Nearest pixel, bilinear, cubic spline
// over the 7 x 7 pixels around the point.
using interpolator = double (*)(int w, int h, const int32_t *values, double x, double y);
double no_interp_int(int w, int h, const int32_t *values, double x, double y);
double interp_int(int w, int h, const int32_t *values, double x, double y);
double sp_interp_int(int w, int h, const int32_t *values, double x, double y);
// By lineinterp (0 nearest, 1 bilinear, 2 spline); another value is reported and gives bilinear.
interpolator pick_interpolator(int interp);

double xy_to_q(double x, double y); // q in 1/Angstrom of an image point; 0 at the beam
double myround(double x);           // rounded up to one significant digit; 0 gives 1

// Samples of a line of the given length at over-sampling `sample`: one per image pixel step.
[[nodiscard]] int line_sample_count(int sample, float length);
// npoints samples from (x1, y1) to (x2, y2), each the mean over a band `width` pixels wide
// across the line (offsets -width/2 ... width/2 by 1/sample); out and q hold npoints (q may be
// null). Lines whose rounded ends share a row (column) take the band along y (x).
void sample_line(const int32_t *values, int w, int h, interpolator f, int width, int sample,
                 double x1, double y1, double x2, double y2, int npoints, float *out, float *q);
// Samples round the circle about (cx, cy), each averaged over the radii from the smaller to
// the larger of r1, r2; q of each sample's mid radius into q when not null (as many entries as
// samples). Returns the count, sample x trunc(2 pi r_hi + 1); out and q must hold that many.
int circle(const int32_t *values, int w, int h, float *out, float *q, int sample, double cx,
           double cy, double r1, double r2);
[[nodiscard]] int circle_sample_count(int sample, double r_hi);
// rmax x sample + 1 ring averages round (cx, cy) at radii k / sample, bands linewidth wide.
void radius(const int32_t *values, int w, int h, int rmax, int sample, float *out, double cx,
            double cy);

// The value range of a plot: samples scanned from the last to the first.
struct profile_range {
    double fmin = 0;   // bottom of the value axis
    double fmax = 0;   // largest sample (1 when that is 0)
    double ytop = 0;   // top of the value axis
    double scale = 1;  // vertical zoom after the range (lowered when the range is below 1)
    int max_index = 0; // index of the largest sample, the highest among equals
};
// single: the bottom's lift over zero computed in single precision (line profiles).
profile_range find_profile_range(const float *samples, int n, double line_scale, int log_scale,
                                 bool single);

// The value axis from ymin to ymax: first label value and step (> 0).
void vscale_ticks(double ymin, double ymax, double *base, double *step);
// Label step of a distance axis of total T (360 gives 90); 0 when nothing is drawn.
[[nodiscard]] int hscale_line_step(double total);

// ---- lattice_spacing.cpp (spacing of a row of spots along a line) ---------------------------

inline constexpr int LATTICE_MAX_PEAKS = 64;    // spots and accepted pairs kept
inline constexpr int LATTICE_MAX_PIXELS = 4096; // longest profile, image pixels

struct lattice_peak {
    float x = 0, y = 0;       // image pixels
    double azimuth = 0;       // about the beam, radians
    double scatter_angle = 0; // two-theta of the position, radians
    float significance = 0;   // larger of isigma3 and isigma2 at the pixel
    float value = 0;          // image value there
    int32_t used = 0;         // belongs to an accepted pair
};

// Spacing d in pixels at the detector distance between neighbouring spots along the profile,
// 0 when there is none; *along: their mean distance on the detector, image pixels.
double find_spacing(const float *samples, int npoints, int sample, int x1, int y1, int x2, int y2,
                    float *along);
// Sub-pixel maximum of the spline surface through the 9 x 9 pixels round (x, y).
void peak_max(const int32_t *values, int w, int h, int x, int y, float *ox, float *oy, float *ov);
// D x the angle between the diffracted directions of spots i and j, pixels.
double peak_distance(const lattice_peak *peaks, int i, int j);
int sigma_compare(const void *a, const void *b); // larger significance first

// ---- histogram_bins.cpp (what the histogram plot shows) -------------------------------------

// Bins [start, end) of a new histogram plot from the contrast limits and the image range.
void histogram_bin_range(int *start, int *end);
// The count axis top: the second-largest count (ties count) of bins f .. npoints - 1, bins
// above 65536 left out; bins 1-5 join when f is 6 and that count is at most 499; 0 gives 1.
[[nodiscard]] int histogram_top(const int *counts, int npoints, double factor);
// Value axis label step of bins [start, end); 0 when nothing is drawn.
[[nodiscard]] int hscale_hist_step(int start, int end, double factor, double offset);
// The value a click at plot pixel x sets (x left of the plot counts as its left edge).
[[nodiscard]] int histogram_click_value(int x, int margin, int start, double bin_width);
// npoints of the image histogram: twice the bin of hist_end, 65536 above 32768, 0 below 0.
[[nodiscard]] int image_histogram_points();

// ---- line_plot.cpp (Line window plots; draw only where the window exists) --------------------

// type: plot style (0 line, 1 dots, 2 steps) or 3 for the read-out at Line-window (x1, y1).
// All coordinates -1000: sample the stored shape again; -2000: plot the stored samples again;
// -1234: make the vertical zoom its base.
void draw_line(int width, int sample, int type, double x1, double y1, double x2, double y2);
void draw_circle(int sample, int type, double cx, double cy, double r);
void draw_radius(int sample, int type, double cx, double cy, double rmax);

// ---- histogram_plot.cpp ---------------------------------------------------------------------

// npoints -1 replots the stored bins; min_x, max_x set a contrast limit at that x (-1 none);
// mode -1000 redraws (all with no limit), 1234 makes the zoom its base, else pointer update.
void draw_histogram(int *counts, int npoints, int min_x, int max_x, int mode);
void magnification_histogram(); // the Magnify region's histogram when the Line window shows it
