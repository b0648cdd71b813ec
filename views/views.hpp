// The arithmetic of the viewer's secondary views: the Magnify window's region and enlarged
// pixels, the arcball that turns the 3-D views, the X11 mesh's projection and the OpenGL
// surface's geometry, the Statistics window's box statistics, and the Line window's profiles,
// lattice spacing and histogram bins. No X here (tested without a server); views_x.hpp declares
// the *_x.cpp files that draw the results. Sections are headed by source file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "render/render.hpp"

// ---- magnify_region.cpp (where the Magnify region lies and how big it is) -------------------

// Modes of magnify_display.
inline constexpr int MAGNIFY_VALUES = 2;
inline constexpr int MAGNIFY_PIXELS = 3;
inline constexpr int MAGNIFY_SURFACE = 4;

// The Magnify region: its top-left image pixel (magnification_x, magnification_y; the size is
// core's magnification_width x magnification_height) and its values, row by row (outside the
// image 0). The buffers only grow.
inline int magnification_x = 0;
inline int magnification_y = 0;
inline std::vector<int32_t> magnification_idata;
inline std::vector<unsigned char> magnification_cdata; // the region's display pixels
inline std::vector<unsigned char> mag_cdata; // the enlarged picture, window w x h x bytes_per_pixel
inline int box_dx = 0;                       // the box last drawn on the Image window, pixels
inline int box_dy = 0;

struct magnify_region {
    int x = 0, y = 0;          // top-left image pixel
    int width = 0, height = 0; // image pixels (odd in the Pixels and 3-D modes)
};

// Cells of `magnification` screen pixels that cover a window side, made odd so that the centre
// pixel sits in the middle.
[[nodiscard]] int magnify_cells(int window_px, int magnification);
// The image pixel at the window's centre for an exact Image-window point: rint((e - pos) /
// scale), halves to even.
[[nodiscard]] int magnify_centre(double exact, int image_pos, double scale);
// The Pixels and 3-D region around the centre pixel (cx, cy).
[[nodiscard]] magnify_region pixels_region(int cx, int cy, int window_w, int window_h,
                                           int magnification);
// A side of the box on the Image window: cells x scale in single precision, rounded; 7 or less
// becomes 8 so that the box stays visible.
[[nodiscard]] int magnify_box_side(int cells, double scale);

// The enlargement: window column c shows region column table[c]; every region pixel becomes a
// magnification x magnification block, the centre pixel's block centred in the window.
void magnify_column_table(int region_w, int window_w, int magnification, std::vector<int> &table);
[[nodiscard]] int magnify_region_row(int region_h, int window_h, int magnification, int r);
// Fills the window_w x window_h picture out (pixels of T) from the region's pixels.
template <class T>
void mag_zoom(const T *region, int region_w, int region_h, T *out, int window_w, int window_h,
              int magnification, std::vector<int> &table) {
    magnify_column_table(region_w, window_w, magnification, table);
    const int *col = table.data();
    for (int r = 0; r < window_h; r++) {
        const T *src = region + static_cast<int64_t>(
                                    magnify_region_row(region_h, window_h, magnification, r)) *
                                    region_w;
        T *dst = out + static_cast<int64_t>(r) * window_w;
        int c = 0;
        for (; c + 4 <= window_w; c += 4) {
            dst[c] = src[col[c]];
            dst[c + 1] = src[col[c + 1]];
            dst[c + 2] = src[col[c + 2]];
            dst[c + 3] = src[col[c + 3]];
        }
        for (; c < window_w; c++)
            dst[c] = src[col[c]];
    }
}

// Values mode: characters per value cell for the area centred on (cx, cy) (first estimate with
// a cell of 4 characters, then checked with the real cell); values outside the image are left
// out. font_width is the value font's widest advance.
[[nodiscard]] int values_ndigits(const int32_t *values, int image_w, int image_h, int cx, int cy,
                                 int window_w, int window_h, int font_width);
// The Values grid of cells ndigits x font_width square.
struct values_grid {
    int columns = 0, rows = 0; // v_mag_width, v_mag_height
    int cell = 0;              // values_magnification
    int offset_x = 0;          // left edge of the first column's text
    int offset_y = 0;          // baseline of the first row
};
[[nodiscard]] values_grid values_layout(int window_w, int window_h, int ndigits, int font_width,
                                        int font_height);
// The value of image pixel (x, y), 0 outside the image.
[[nodiscard]] inline int32_t value_at(const int32_t *values, int w, int h, int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return values[static_cast<int64_t>(y) * w + x];
}
// The font over the enlarged pixels: 3 large, 2 medium, 1 small, 0 very small, for values of
// `length` characters in cells of `magnification` pixels; widths[] are the measured widths of
// "0" in the very small, small, medium and large fonts.
[[nodiscard]] int values_font_choice(int magnification, int length, const int widths[4]);
// The region buffers grown to at least count values / bytes; 1, or -1 ("Error: not enough
// memory") with the buffer emptied, so that the next request allocates again.
[[nodiscard]] int alloc_magnification_idata(int64_t count);
[[nodiscard]] int alloc_magnification_cdata(int64_t bytes);

// ---- arcball.cpp (rotation of the 3-D views) --------------------------------------------------
// Quaternions and vectors are x, y, z, w; matrices sixteen doubles by rows.

struct quaternion {
    double x = 0, y = 0, z = 0, w = 0;
};
struct arcball_state {
    double centre[4] = {};     // the ball's centre in mouse coordinates: (0, 0, 0, 1)
    double radius = 0;         // 0.75
    quaternion rotation_now;   // the current rotation
    quaternion rotation_down;  // at the start of the current drag
    quaternion rotation_drag;  // added by the current drag
    double mouse_now[4] = {};  // pointer on the ball: x, y (z and w left alone)
    double mouse_down[4] = {}; // where the drag began
    double ball_from[4] = {};  // mouse_down lifted onto the ball
    double ball_to[4] = {};    // mouse_now lifted onto the ball
    double arc_from[4] = {};   // the arc of rotation_down (no view reads it)
    double arc_to[4] = {};
    double matrix_now[16] = {}; // matrix of rotation_now
    double matrix_down[16] = {};
    int32_t dragging = 0;
};
inline arcball_state ball;
inline double viewmat[9] = {}; // upper-left 3 x 3 of the rotation, by rows (the X11 mesh)

[[nodiscard]] quaternion Qt_Mul(const quaternion &l, const quaternion &r);
[[nodiscard]] quaternion Qt_Conj(const quaternion &q);
void Qt_ToMatrix(quaternion q, double *matrix); // y negated first without OpenGL
[[nodiscard]] quaternion Qt_FromBallPoints(const double *from, const double *to);
void Qt_ToBallPoints(const quaternion &q, double *from, double *to);
void MouseOnSphere(const double *mouse, const double *centre, double radius, double *out);
void Ball_BeginDrag(arcball_state *b);
void Ball_Update(arcball_state *b);
void Ball_EndDrag(arcball_state *b);
void Ball_Value(arcball_state *b, double *matrix);
void init_arcball(); // start-up and r
void init_arcball_x();
void init_arcball_y();
void init_arcball_z();
void init_arcball_X();
void init_arcball_Y();
void init_arcball_Z();

// ---- mesh.cpp (the X11 mesh's projection) -----------------------------------------------------

inline int mesh_delta_x = 0;         // pan of the mesh, screen pixels: x
inline int mesh_delta_y = 0;         // y
inline double mesh_delta_scale = 0;  // scale of the mesh: horizontal
inline double mesh_delta_zscale = 0; // height
struct screen_point {
    int16_t x = 0, y = 0;
};
inline std::vector<screen_point> spos; // projected region points, row by row
// The region's baseline: the most common value below the overload bin (zero bin skipped) when
// it occurs 4 or more times, else the minimum, or the mean when the minimum is negative.
[[nodiscard]] double mesh_baseline(const int32_t *values, int nx, int ny);
// The height factor for window height h: (v - baseline) x factor is a point's height.
[[nodiscard]] double mesh_height_factor(double h, double horizontal_factor);
// Rescales the two scales when the window height changed since the last mesh (and remembers
// it); raises each to -h.
void mesh_rescale(double h);
void mesh_forget_height(); // the next mesh counts as the first (tests)
// Projects the region into spos with viewmat; 1, or -1 when spos cannot grow.
[[nodiscard]] int make_mesh(const int32_t *values, int nx, int ny, int window_w, int window_h);
// The polylines: the ny rows, then the nx columns, 2 x nx x ny points.
void convert_to_xdrawlines(int nx, int ny, screen_point *lines);

// ---- gl_surface.cpp (the OpenGL surface's geometry) -------------------------------------------

// One vertex of the surface as it is sent: position, the region pixel whose colour is current
// and the current normal.
struct surface_vertex {
    float x = 0, y = 0, z = 0;
    int pixel = 0;
    float nx = 0, ny = 0, nz = 0;
};
enum surface_kind { SURFACE_QUADS = 0, SURFACE_QUAD_STRIP = 1, SURFACE_LINES = 2 };
struct surface_primitive {
    surface_kind kind = SURFACE_QUADS;
    int first = 0, count = 0; // vertices
};
struct surface_geometry {
    std::vector<surface_vertex> vertices;
    std::vector<surface_primitive> primitives;
};
// Baseline and range of the surface: the histogram mode (4 or more) or the minimum, and the
// largest value minus it (a flat region counts 1, so it lies at height 0).
void surface_levels(const int32_t *values, int nx, int ny, int *baseline, double *range);
// The block surface (tiles and walls, as quad strips or separate quads) or, with wire, the line
// segments between pixel centres, for a region of nx x ny values in a window_w x window_h
// window at magnification.
void make_surface_geometry(const int32_t *values, int nx, int ny, int window_w, int window_h,
                           int magnification, int baseline, double range, int wire,
                           int separate_quads, surface_geometry &out);

// ---- box_stats.cpp (the Statistics window's numbers) -----------------------------------------

struct box_statistics {
    double average = 0, sdev = 0, minimum = 0, maximum = 0;
    int64_t count = 0;
};
// Over the bw x bh box from (x0, y0), pixels inside the image; positive_only counts only
// values above 0. All zero when no pixel counts.
[[nodiscard]] box_statistics box_stats(const int32_t *values, int w, int h, int x0, int y0, int bw,
                                       int bh, int positive_only);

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

// ---- ring_profiles.cpp (circle and radial profiles, what a profile costs) ----------------------

// Samples round the circle about (cx, cy), each averaged over the radii from the smaller to
// the larger of r1, r2 and read through f; q of each sample's mid radius into q when not null
// (as many entries as samples). Returns the count, sample x trunc(2 pi r_hi + 1); out and q
// must hold that many.
int circle(const int32_t *values, int w, int h, interpolator f, float *out, float *q, int sample,
           double cx, double cy, double r1, double r2);
[[nodiscard]] int circle_sample_count(int sample, double r_hi);
// rmax x sample + 1 ring averages round (cx, cy) at radii k / sample, bands width wide, read
// through f.
void radius(const int32_t *values, int w, int h, interpolator f, int width, int rmax, int sample,
            float *out, double cx, double cy);

// What a profile costs: the interpolations it can make inside a w x h image (points beyond it
// add zero and are not read), weighted by the interpolator (lineinterp's numbers; nearest 1).
// An upper bound that depends only on the shape, the band and the image size.
[[nodiscard]] double line_profile_work(int w, int h, int interp, int width, int sample,
                                       int64_t npoints);
[[nodiscard]] double circle_profile_work(int w, int h, int interp, int sample, double cx, double cy,
                                         double r1, double r2);
[[nodiscard]] double radial_profile_work(int w, int h, int interp, int rmax, int sample, int width,
                                         double cx, double cy);
inline constexpr double PROFILE_BUSY_WORK = 4e6; // from here a plot shows that it is busy
// Beyond, a profile is refused with a message: about 2e8 of work is sampled per second, so this
// is some eight minutes; whatever finishes within a few is drawn (with the busy sign).
inline constexpr double PROFILE_MAX_WORK = 1e11;
[[nodiscard]] int profile_within_cap(double work); // 1: drawn, 0: refused (or not a number)
inline constexpr int LINEWIDTH_MAX = 100000;     // widest band the Thickness field gives

// ---- spline_points.cpp (the spline interpolator at many points at once) --------------------

// Whether spline_values serves count points of a w x h image on this machine (AVX2, sizes).
[[nodiscard]] bool spline_values_ok(int w, int h, int64_t count);
// Working storage of spline_values, kept between the calls of one profile.
struct spline_scratch {
    struct run {
        int32_t at = 0, n = 0; // n points from point at on
    };
    std::vector<int32_t> tile, start, next; // the points' tiles; where each tile's runs start
    std::vector<run> runs;                  // runs of points in one tile, tile by tile
    std::vector<float> x, y, v;             // the points and values of one tile
};
// v[i] = (float)sp_interp_int(w, h, values, x[i], y[i]) for the count points, the same floats.
void spline_values(const int32_t *values, int w, int h, const float *x, const float *y,
                   int64_t count, float *v, spline_scratch &scratch);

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
