// Rings, spots and background: the peak search with its peak files, the spot and prediction
// files, spot picking, and the digital circles and point generators they use. Everything here
// is X-free; what it asks of the windows goes through the hooks below.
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
inline int32_t global_xcen = 0;
inline int32_t global_ycen = 0;
// qsort comparison of two point16 that orders the points of a circle into one walk around
// (global_xcen, global_ycen): from the right end along the bottom (rows below the centre) to
// the left end, then over the top back to the right. Equal points compare equal.
int pointsort(const void *a, const void *b);

inline constexpr int RYZO_NCIRCLES = 25;                // digital circles of radius 0 to 24
inline std::vector<point16> ryzo_circle[RYZO_NCIRCLES]; // offsets (dx, dy) of each circle
inline int32_t ryzo_ncircle[RYZO_NCIRCLES] = {};        // points in use of each circle
// Fills ryzo_circle and ryzo_ncircle; needs no display. Exits 255 when out of memory.
void init_ryzo_circles();

// ---- rings.cpp (resolution rings: geometry, traced curves, placing rings and labels) --------
// Positions are image pixels (internal frame) unless called screen positions: image position x
// scale_factor + (image_xpos, image_ypos). Geometry from the settings (wavelength, distance,
// pixelsize, twotheta, twotheta_vertical, pilatus12m) and the beam centre (beam_x_pixels, ...).

// Flat detector: ring radius in pixels of resolution d (Angstrom); 1e10 for a ring beyond 90
// degrees or none at all (d below half the wavelength).
[[nodiscard]] double radius_from_resolution(double d);
// Flat detector: resolution at radius r pixels; 0 for r = 0 or distance <= 0, 9999 at no angle.
[[nodiscard]] double resolution_from_radius(double r);
// Label formats: "%5.2f^A" when the first shell is 10 A or more, else "%4.2f^A"; and the same
// choice made from the resolution at radius q ("%4.2f^A" for q = 0 or no distance).
const char *ring_label_format_first();
const char *ring_label_format_radius(double q);
// Scattering angle 2 theta of resolution d, degrees; 1 when a ring is an ellipse on the
// detector (|twotheta| + 2 theta < 88 degrees).
[[nodiscard]] double ring_two_theta_deg(double d);
[[nodiscard]] int isellipse(double d);
[[nodiscard]] int point_inside_detector(double x, double y); // truncated, inside the image
// The arc-request angle of azimuth a (degrees) on an ellipse of width w and height h, and the
// extent from a to b brought into [0, 360).
[[nodiscard]] double skew_angle(double a, double w, double h);
[[nodiscard]] double delta_angle(double a, double b);
// The ellipse of resolution d relative to the beam centre: centre offset, ends of its x and y
// extent (pixels). All 0 for d <= 0.
void findtheta(double *x0, double *y0, double *xa, double *xb, double *ya, double *yb, double d);
// Where the ray from image point (cx, cy) at azimuth (degrees; 0 right, 90 up) reaches
// resolution d (bisection to 0.01 pixel); with pilatus12m the 12M search from the beam centre.
void angle_to_xy(double *x, double *y, double azimuth, double d, double cx, double cy);
void angle_to_xy_pilatus12m(double *x, double *y, double azimuth, double d);
// Refines the first and last visible azimuth of a run of ring samples to 0.01 degree.
void fine_delta(double *start, double *end, double d, double cx, double cy, double left,
                double right, double top, double bottom, double step);

// An arc of an X arc request: start and extent in 1/64 degree.
struct arc_span {
    int start64 = 0, extent64 = 0;
};
// The parts of the ellipse of resolution d in screen box (x, y, w, h) that fall on the picture:
// 0 when the box lies inside the picture (draw it whole), else 1 and the arcs (one run of
// visible azimuths each; none when nothing shows).
int visible_arcs(double x, double y, double w, double h, double d, std::vector<arc_span> &arcs);

struct ring_point {
    int x = 0, y = 0;
};
// Drops the interior points of a polyline that lie on one line with their neighbours.
void remove_colinear_points(ring_point *points, int *count);
// The ring of resolution d traced along 121 rays from the beam centre: polylines of screen
// points that stop and start at the picture's border.
std::vector<std::vector<ring_point>> trace_ring(double d);

enum : int { RING_CIRCLE = 0, RING_ELLIPSE = 1, RING_TRACED = 2 };
// One ring to draw: its resolution, how, the screen box of a circle or ellipse, and its label
// (label_x, label_y: the first character cell's top-left on the screen; NOT_SET none).
struct ring_place {
    double d = 0;
    int kind = RING_CIRCLE;
    int x = 0, y = 0, w = 0, h = 0;
    char label[32] = {};
    int label_x = NOT_SET, label_y = NOT_SET;
};
// The rings of a flat detector (circles) and of a tilted or Pilatus 12M one (ellipses and
// traced curves), with labels placed for a label font of char_w x char_h pixels. With
// rings_set 0 both first store five automatic shells in res_shells (nrshells = 5).
std::vector<ring_place> flat_ring_places(int char_w, int char_h);
std::vector<ring_place> tilted_ring_places(int char_w, int char_h);

// ---- readout.cpp (the pixel read-out's texts) ----------------------------------------------

// A read-out line's place when it is nowhere (not drawn).
inline constexpr int READOUT_NOWHERE = -1000;
// The three read-out lines and where their first character cells go (window pixels).
struct readout_lines {
    char text[3][128] = {};
    int x[3] = {READOUT_NOWHERE, READOUT_NOWHERE, READOUT_NOWHERE};
    int y[3] = {READOUT_NOWHERE, READOUT_NOWHERE, READOUT_NOWHERE};
};
// The read-out font's ascent and the widths of its three longest sample lines.
struct readout_metrics {
    int ascent = 0, descent = 0, w1 = 0, w2 = 0, w3 = 0;
};
// Texts for image pixel (x, y): "I: value [I/sigma], resolution" (outlined: "^A", half a space
// and the Angstrom sign; plain: " A"); "   Mm: x,y"; "Pixel: x,y" in the user's pixel frame.
void readout_texts(readout_lines &out, int x, int y, int value, double isigma, double resolution,
                   int outlined);
// Places: top left for the first line, bottom left for the other two, kept inside the pixmap.
void readout_places(readout_lines &out, const readout_metrics &m, int pixmap_x, int pixmap_y,
                    int pixmap_w, int pixmap_h, int window_h);
// What to erase and what to draw to turn old_text into new_text: equal characters become
// spaces in both ("^" stays, keeping its half advance), the rest goes to the side it is on.
void readout_changes(const char *old_text, const char *new_text, char *erase, char *draw,
                     size_t size);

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
inline constexpr float PEAK_REJECTED = NOT_SET;

inline std::vector<dps_peak> dps_peaks; // records of the last search (size = record count)
inline int16_t ignore[8193] = {}; // 1: this whole-pixel radius from the beam is on an ice ring
inline int ignore_ice_rings = 0;  // the current search drops peaks on ice rings

// States of the Predictions window's switches, read at each interactive search (batch runs
// with -find_peaks ignore them).
inline int ignore_ice_toggle = 0;        // "Ignore Ice Rings:", off at start
inline int fast_peak_search_toggle = 1;  // "Fast Peak Search:", on at start
inline int avoid_zero_pixels_toggle = 1; // "Avoid Zero Pixels:", on at start
// Reads the three switches of the window into the toggles above; set by install_spot_hooks
// (features/spots_x.cpp; without it the toggles keep what was stored in them).
inline void (*peak_switches_hook)() = nullptr;

// Runs the peak search on the 32-bit image and writes peaks.file (and, with peaks_ryz,
// peaks.ryz) into the current directory. Returns the number of records considered for
// writing (max_spots when 0 < max_spots < records, else all records, rejected ones
// included), or -1 when its buffers could not be had or a peak file could not be written.
[[nodiscard]] int dps_peaksearch(const int32_t *data, int width, int height, int max_spots,
                                 int spacing, double min_isigma);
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

// ---- peaksearch_slow.cpp ---------------------------------------------------------------------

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
// The background levels of find_peaksigma for n points at once: levels[i] for the box centred
// on (xs[i], ys[i]), 0 for a point outside the image. The points may come in any order.
// Returns 1, or -1 (nothing reported) when there is no room to work in.
int box_backgrounds(const int32_t *data, int width, int height, const int *xs, const int *ys,
                    size_t n, int32_t *levels);

// ---- peak_files.cpp -------------------------------------------------------------------------

// The spot list: predictions read from a file, peaks read back from the peak search, spots
// picked by clicking, or spots sent over the socket.
struct spot_entry {
    float x = 0; // column, internal pixel frame
    float y = 0; // row, internal pixel frame
    int32_t h = 0, k = 0, l = 0;
    int32_t type = 0; // generate files: 0 full, 1 partial, 2 overlap, 3 too wide; socket: type
    float value = 0;  // third number of an own-list line (I/sigma in peaks.ryz)
};
struct spot_list {
    float spot_ellipse[3] = {};       // a DENZO "spot elliptical" line, else 0
    float background_ellipse[3] = {}; // a DENZO "background elliptical" line, else 0
    int32_t raster_width = 0;         // box drawn around each spot, image pixels
    int32_t raster_height = 0;        // (and the size of spot_raster when there is one)
    std::vector<int32_t> spot_raster; // DENZO spot shape, row by row; empty when none
    int32_t count = 0;                // entries in use
    std::vector<spot_entry> entries;  // capacity = entries.size()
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

// ---- spot_files.cpp (the spot list's loaders: own x-y lists, peak files, the dispatcher) ----

inline constexpr int SPOT_CHUNK = 1024; // entries allocated at a load and added when full
inline constexpr int MAX_SPOTS = 10000000; // a list holds at most this many, whatever fills it
inline int spot_cap = MAX_SPOTS;           // the cap the file loaders apply (tests lower it)
inline int prediction_format = 0;        // which reader filled the list: 1 own list, 2 peak
                                         // file, 3 DENZO, 5 generate file, 6 socket spots
inline int dont_turn_predictions_on = 0; // a prediction load keeps the Show Predictions state

// What the spot code asks of the windows. install_spot_hooks (features/spots_x.cpp) sets them
// once the windows exist; without windows (batch runs, tests) they stay null and the loaders
// only read and report.
inline void (*spots_redisplay_hook)() = nullptr;    // picture put again, spots when shown
inline void (*spots_toggle_on_hook)() = nullptr;    // Show Predictions toggle on, no callbacks
inline void (*spots_draw_hook)(int index) = nullptr; // draws entry index, -1 all
inline void (*spots_magnify_hook)(int x, int y, int a, int b, int redraw) = nullptr;
inline void (*spots_readout_hook)() = nullptr;      // pixel read-out drawn again
inline void (*spots_beam_cross_hook)() = nullptr;   // beam-centre cross drawn again
// The fields the spot code writes or reads (null without windows).
struct spot_window_fields {
    Widget busy = nullptr; // the "Working..." label
    Widget wavelength = nullptr, distance = nullptr, beam_x = nullptr, beam_y = nullptr;
    Widget h = nullptr, k = nullptr, l = nullptr, x = nullptr, y = nullptr; // spot info
    Widget max_spots = nullptr, min_isigma = nullptr, min_spacing = nullptr; // Find Peaks
};
inline spot_window_fields spot_fields;

// Chooses the reader by the name (".ryz", ".gen", a compressed ".ryz") or the first word
// ("DPS-PF": peak file; else DENZO) and loads path into reflection. Entries read, or -1.
int load_prediction_file(const char *path);
// Opens path and reads it into list: mode 0 own x-y list, 1 peak file, 2 generate file.
// Entries read, 0 when no memory could be had, -1 when the file cannot be opened.
int load_predictions_ryz(const char *path, spot_list *list, int mode);
// The own-list reader (mode 0) over an open stream, which it leaves open.
int load_predictions_ryz_pipe(spot_list *list, int mode, FILE *stream);
// 1 when the prediction file belongs to the image `image` (equal base names), else 0.
[[nodiscard]] int next_pred_file(const char *name);
// The old spots off the screen and the list emptied before a load (also the socket's upload).
void take_spots_off_screen();
// After a load that yielded entries: the toggle and show_predictions on (unless
// dont_turn_predictions_on), the list marked loaded with the given format.
void spots_loaded(int format);
// Says that a load stopped at spot_cap entries, keeping the first spots.
void report_spot_cap();

// ---- denzo.cpp (DENZO ".x" prediction files and their spot rasters) ------------------------

inline constexpr int MAX_RASTER_SIDE = 1024;    // a raster side beyond is a bad file
inline constexpr int OUTLINE_SEGMENTS = 1002;   // room outline_raster2 writes into
// A line segment of an outline, laid out as X's XSegment.
struct segment16 {
    int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
static_assert(sizeof(segment16) == 8);

// Reads a DENZO ".x" file into list, takes over its trailer geometry. Entries, or -1.
int load_predictions_denzo(const char *path, spot_list *list);
// The outline of the raster's cells of value v, in cell-corner units, into segments (room for
// OUTLINE_SEGMENTS). Segments written, 0 with no raster or no such cell.
int outline_raster2(const int32_t *raster, int width, int height, segment16 *segments, int v);

// ---- genfile.cpp (generate ".gen" prediction files) ------------------------------------------

// Reads the record of the current image's frame from the open generate file into list
// (already emptied). The caller finishes the load.
void load_genfile(FILE *stream, spot_list *list);
// 1 when the nspot reflection records at the stream's position are in the old layout, 2 new.
[[nodiscard]] int isoldgen(FILE *stream, int nspot, int nfull);

// ---- spot_picking.cpp (clicks on spots, and the Find Peaks command) --------------------------

// Adds a spot at the maximum near (x, y), removes the nearest spot or shows its data, by
// hkl_spot_mode. Index acted on, -1 when nothing was done (the count when the list is full).
int find_reflection(int x, int y);
// The highest pixel of the 7 x 7 box around (x, y); ties average their positions (rounded down).
void peak_max_old(const int32_t *data, int width, int height, int x, int y, int *px, int *py);
// Find Peaks: the search with the Predictions window's parameters, its result read back.
void ryzo_peak_search();
// The peak search's parameters; batch runs (-find_peaks) always search with the defaults.
inline constexpr int default_peak_max_spots = 300;
inline constexpr double default_peak_min_isigma = 5.0;
inline constexpr int default_peak_spacing_px = 6;
inline int DPSMaxSpots = default_peak_max_spots;     // peak search: most spots kept
inline double DPSMinSigma = default_peak_min_isigma; // peak search: least I/sigma
inline int DPSSpotSpacing = default_peak_spacing_px; // peak search: least spacing, pixels

// ---- spot_overlay.cpp (where the spot list is drawn: the arithmetic of the overlays) ----------

// A rectangle in window pixels, clamped to what X's 16-bit fields hold.
struct screen_rect {
    int x = 0, y = 0;
    int width = 0, height = 0;
};
// The box of bw x bh image pixels around image point (x, y) on the Image window at scale s,
// the picture's corner at (xpos, ypos): corner at the screen position of (x - bw/2, y - bh/2),
// size rint(bw s) x rint(bh s). 0 (nothing to draw) when a number is not finite.
[[nodiscard]] int image_spot_box(double x, double y, double bw, double bh, double s, int xpos,
                                 int ypos, screen_rect *r);
// The same box unclamped, in exact window coordinates.
struct exact_rect {
    double x = 0, y = 0, w = 0, h = 0;
};
[[nodiscard]] int image_spot_rect(double x, double y, double bw, double bh, double s, int xpos,
                                  int ypos, exact_rect *r);
// The box the Image window draws around each spot (28 x 28 in place of a missing raster).
void image_box_size(const spot_list &list, int *bw, int *bh);
// Integration radius in image pixels from the spot ellipse: rint(mean axis / pixel size - 1)
// on the Image window; unrounded (no - 1) on the Magnify window.
[[nodiscard]] int image_integration_radius(const spot_list &list, double pixel_size_mm);
[[nodiscard]] double magnify_integration_radius(const spot_list &list, double pixel_size_mm);
// Line width of the Magnify overlays at magnification m: 3 above 15, else m / 4, at least 2.
[[nodiscard]] int magnify_line_width(int m);
// A socket spot type's circle radius, rint(size); 0 (no circle) for a size that is not
// finite or lies outside 0 .. 4096.
[[nodiscard]] int spot_type_radius(float size);
// Magnify window: where a spot's centre and its box corner lie (window pixels, truncated
// after adding 0.5) for a box of bw x bh image pixels; 0 when a number is not finite or far
// outside the window.
[[nodiscard]] int magnify_spot_centre(double x, double y, int *wx, int *wy);
[[nodiscard]] int magnify_box_corner(double x, double y, int bw, int bh, int *wx, int *wy);
// The box corner unclamped (within +-1e9), for shapes clipped to the view.
[[nodiscard]] int magnify_box_corner_exact(double x, double y, int bw, int bh, int *wx, int *wy);
// 1 when a window point lies strictly within the window widened by (bw, bh) on every side.
[[nodiscard]] int magnify_in_view(int wx, int wy, int bw, int bh);
// Shapes on a view of vw x vh window pixels, in exact window coordinates. 0 when no pixel of
// the outline can show (wholly outside the view, or the view wholly inside the shape); else
// the shape to draw, which fits X's 16-bit fields and shows the same pixels: a rectangle's
// edges beyond the view are moved to just outside it.
[[nodiscard]] int outline_rect_in_view(double x, double y, double w, double h, int vw, int vh,
                                       screen_rect *r);
// A circle in the box of d x d from (x, y), as X draws arcs.
[[nodiscard]] int outline_circle_in_view(double x, double y, double d, int vw, int vh,
                                         screen_rect *r);
// 1 when the rectangle (outline or inside) meets the view.
[[nodiscard]] int rect_meets_view(double x, double y, double w, double h, int vw, int vh);

// ---- background.cpp (background arithmetic, local and radial background, smoothing) --------

// A work image of n values, left uninitialised and backed by huge pages where the kernel has
// them; false after "error: not enough memory".
[[nodiscard]] bool make_work(pixel_vector &v, size_t n);
// Images are width x height 32-bit values in rows; values at or below 0 are no data and keep
// their own value in every smoothed output. op: 0 the background itself, 9 subtract, 10 divide;
// fraction 1.0 applies the whole background.

inline constexpr int BG_SHOW = 0;
inline constexpr int BG_SUBTRACT = 9;
inline constexpr int BG_DIVIDE = 10;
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

// ---- spot_removal.cpp (spots found, measured, masked and patched) ----------------------------

// out = src with the spot pixels replaced by the fitted background (runs the slow peak search,
// replacing the last search's records). scratch, when given, is an image of width x height
// values the call may overwrite (it then needs no memory of its own). 1, or -1 after a message
// when memory ran out.
[[nodiscard]] int bg_remove_spots(const int32_t *src, int width, int height, int32_t *out,
                                  int32_t *scratch = nullptr);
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
// viewer's Background Apply sets it (bgsub_Callback in shell/background_callback.cpp, to
// lapack_dgesv); without one every spline fit fails.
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
