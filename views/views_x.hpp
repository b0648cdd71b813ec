// The X half of the viewer's views: the Magnify window (entry point, Pixels and Values modes,
// the value timer and fonts), the X11 mesh and the OpenGL surface drawn, the Statistics window,
// and the Line window's profile and histogram plots with the axes and cross they share. They
// draw what views.hpp's routines compute. Sections are headed by source file.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include <vector>

#include "features/features_x.hpp"
#include "views/views.hpp"

// ---- the Magnify and Line windows' drawing state (set up at start-up by init_ryzo) ------------

inline int lineWindow_width = 0;                              // Line window board: width
inline int lineWindow_height = 0;                             // height
inline Window magnify_dA_window = 0;                          // Magnify drawing area's window
inline Drawable line_dA_drawable = 0;                         // Line drawing area's window
inline Drawable magnify_dA_drawable = 0;
inline GC line_dA_gc = nullptr;               // the Line drawing area's context
inline GC magnify_dA_gc = nullptr;            // the Magnify drawing area's context
inline XFontStruct *line_xfs = nullptr;       // Line window text
inline XFontStruct *mag_xfs = nullptr;        // Magnify window values
inline XFontStruct *mag_xfs_bold = nullptr;   // the same, bold: values at or above hist_end
inline XFontStruct *mag_text_xfs = nullptr;   // read-out and ring-label text
inline XFontStruct *dmv_font_small = nullptr; // values over pixels, by cell size
inline XFontStruct *dmv_font_verysmall = nullptr;
inline XFontStruct *dmv_font_medium = nullptr;
inline XFontStruct *dmv_font_large = nullptr;
// Rows where a vertical drag in the Line window started and is now; NOT_SET: no drag.
inline int linewindowypos1 = NOT_SET;
inline int linewindowypos2 = NOT_SET;

// ---- magnify_x.cpp (the Magnify window: entry point, Pixels mode, putting the picture) -------

// The one entry point: (x, y) a point of the Image window, or both one of the magnify_place
// values of core.hpp (MAGNIFY_AT_LAST, MAGNIFY_PANNED, MAGNIFY_PAN_BASE). flag 1 writes the
// numbers over large pixels now.
void draw_magnify(int x, int y, int dx, int dy, int flag);
void magnify_pixels(int image_w, int image_h, unsigned char *out, int window_w, int window_h,
                    int magnification, double x, double y);
void display_mag(unsigned char *buffer, int width, int height, int flag);
// A pixel value in the byte order of the display pixels: with swap_pixel_bytes, 2-byte pixels
// swap the two bytes of each 16-bit half and 4-byte pixels all four; 1- and 3-byte pixels stay.
[[nodiscard]] uint32_t display_order_pixel(uint32_t pixel);

// The Magnify window's rubber band, Magnify-window pixels: the line and the circle (centre, the
// press point and radius) the pointer handlers draw over the enlarged picture.
inline int m_rb_line_x1 = 0; // line: start
inline int m_rb_line_y1 = 0;
inline int m_rb_line_x2 = 0; // end
inline int m_rb_line_y2 = 0;
inline int m_circle_x1 = 0; // circle: centre
inline int m_circle_y1 = 0;
inline int m_circle_x2 = 0; // the press point
inline int m_circle_y2 = 0;
inline int m_circle_radius = 0;

// ---- magnify_values_x.cpp (numbers: Values mode, values over the pixels, timer, fonts) ------

inline XtIntervalId magnify_timer_id = 0; // the pending value timer; 0 none
inline int values_magnification = 0;      // Values mode: cell side, screen pixels
inline outline_glyph_table dmv_pixmap_medium = {}; // values over pixels: medium font
inline outline_glyph_table dmv_pixmap_large = {};  // large font
void magnify_values(int stride, int window_w, int window_h, double x, double y);
void draw_mag_values();
void start_magnify_timer();
void stop_magnify_timer();
void magnify_timer_func(XtPointer client, XtIntervalId *id);
// The font of that name (or the default value font), with the substitutes of the old names and
// "fixed" last; ends the run (255) when not even "fixed" loads.
XFontStruct *init_magnify_font(const char *name);
// The substitute tried for a font name that does not load; null when it has none.
[[nodiscard]] const char *font_substitute(const char *name);

// ---- mesh_x.cpp (the X11 mesh drawn) ----------------------------------------------------------

inline std::vector<XPoint> mesh_lines;
[[nodiscard]] int alloc_mesh_lines(int64_t count);
void display_mesh_xdrawlines(XPoint *lines);
void rotate_mesh(); // the current region's mesh or surface again (pan, scale, turn, resize)

// ---- gl_surface_x.cpp (the OpenGL surface drawn) ----------------------------------------------

void init_gl();
void gl_make_mesh(const int32_t *values, int nx, int ny, int window_w, int window_h, int redraw);
void build_mesh(const int32_t *values, int nx, int ny);

// ---- stats_x.cpp (the Statistics window) ------------------------------------------------------

// The box statistics at (x, y) with the Box Size fields, or the Magnify region when either is
// below 1.
void ryzo_stats(const int32_t *values, int x, int y, double *average, double *sdev, double *minimum,
                double *maximum, int positive_only);
// show_stats's x or y: the one it had last.
inline constexpr int STATS_LAST_POINT = -1000;
// Fills the Statistics window for (x, y); print 1 writes the Delta line.
void show_stats(int x, int y, int print);

// ---- line_plot_x.cpp (Line window plots; draw only where the window exists) ------------------

// What the profile routines do when all their coordinates (or the centre's) are one of these
// rather than a shape.
enum profile_code : int {
    PROFILE_RESAMPLE = -1000,  // sample the stored shape again (a new image or new settings)
    PROFILE_REPLOT = -2000,    // plot the stored samples again (an expose, a zoom step)
    PROFILE_ZOOM_BASE = -1234, // make the vertical zoom its base; nothing drawn
};
// type: plot style (0 line, 1 dots, 2 steps) or 3 for the read-out at Line-window (x1, y1).
void draw_line(int width, int sample, int type, double x1, double y1, double x2, double y2);
void draw_circle(int sample, int type, double cx, double cy, double r);
void draw_radius(int sample, int type, double cx, double cy, double rmax);
// Value labels and ticks from ymin to ymax down the left of a w x h plot; returns the pixel
// width of the last label drawn, which is the plot's left margin. log_flag is not used.
int vscale(Drawable d, GC gc, XFontStruct *font, int w, int h, int log_flag, double ymin,
           double ymax);
void draw_cross(Drawable d, GC gc, int x, int y); // the point and its four neighbours
// The Line window's drawable, graphics context and font all exist.
[[nodiscard]] bool line_window_ready();

// ---- histogram_plot_x.cpp -------------------------------------------------------------------

// draw_histogram's npoints: plot the stored bins again (with the zoom of a vertical drag).
inline constexpr int HIST_STORED_BINS = -1;
// draw_histogram's min_x or max_x: no contrast limit set by a click.
inline constexpr int HIST_NO_LIMIT = -1;
// What draw_histogram draws.
enum histogram_code : int {
    HIST_REDRAW = -1000,   // no limit given: all anew, without the pointer cross; a limit
                           // given: its line and the data over the picture, cross left alone
    HIST_ZOOM_BASE = 1234, // the vertical zoom becomes its base; nothing drawn
    HIST_POINTER = 1000,   // over the picture, with the cross and read-out at the pointer bin
};
// min_x, max_x: a new contrast limit at that Line-window x.
void draw_histogram(int *counts, int npoints, int min_x, int max_x, histogram_code code);
void magnification_histogram(); // the Magnify region's histogram when the Line window shows it
// The View menu's Magnify histogram of the region (bins 2 x trunc((v + hist_offset) x
// hist_factor), the last at 65536); nothing for an empty region.
void show_magnification_histogram();

// The Line window's histogram plot: scale and pointer, written by the plot and the handlers.
struct histogram_plot_state {
    float bin_width = 0;        // plot pixels per bin of the last plot
    int32_t pointer_active = 0; // a pointer bin has been set from the pointer
    int32_t pointer_bin = 0;    // bin under the pointer, from the first plotted bin
    int32_t redraw_first = 0;   // bins drawn again after a keyboard move; 0, 0: all
    int32_t redraw_last = 0;
    int32_t left_margin = 0;    // pixels left of the plot (count labels)
    int32_t pointer_follow = 1; // pointer motion moves the pointer bin
};
inline histogram_plot_state Histogram_Globals;
