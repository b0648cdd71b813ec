// The X half of the overlays: thick lines, circles and crosses, the temporary shapes over the
// Image and Magnify windows (rubber band, Magnify box, beam-centre crosses) with their erase,
// rings, spots and the pointer read-out drawn, and outlined text.
#pragma once

#include <X11/Xlib.h>

#include "features/features.hpp"
#include "render/render_x.hpp"

// ---- overlay_x.cpp (drawing primitives) ------------------------------------------------------
// Coordinates are window (or pixmap) pixels. X carries them as 16-bit fields: the primitives
// clip what they send to that range, so a shape far outside the window is cut, never wrapped.

// A line; wider than 2 pixels, the outline of the thick line (four thin lines).
void XLine(Display *dpy, Drawable d, GC gc, int x1, int y1, int x2, int y2, int width);
// A circle; wider than 2 pixels, its inner and outer edge.
void XCircle(Display *dpy, Drawable d, GC gc, int cx, int cy, int radius, int width);
// A plus-shaped cross reaching size / 2 pixels from (x, y); wider than 2, its outline.
void XCross(Display *dpy, Drawable d, GC gc, int x, int y, int size, int width);

// An X arc (box x, y, w, h; angles in 1/64 degree) and a polyline of screen points; parts
// beyond X's 16-bit fields are drawn as clipped chords or segments instead of wrapping.
void draw_arc_clipped(Display *dpy, Drawable d, GC gc, double x, double y, double w, double h,
                      int angle1, int angle2);
void draw_polyline_clipped(Display *dpy, Drawable d, GC gc, const ring_point *p, int n);

// Temporary shapes: draw non-zero draws, 0 erases (re-tiling from the backing pixmap, or, on
// an Image window without pixmap, restoring the picture's pixels under the points drawn).
// The Magnify box on the Image window, centred on (cx, cy); the caller erases at the old place.
void drawbox(Drawable d, GC gc, int cx, int cy, int box_w, int box_h, int draw, int unused,
             int picture_w, int picture_h);
// The beam-centre cross on the Image window (d: image_dA_drawable); an erase takes away the
// cross drawn last, whatever x and y say.
void drawcross_i(Drawable d, GC gc, int x, int y, int draw);
// Drops the point lists the Image-window operations keep (sized for the screen and visual at
// their first call and holding the last shape drawn); each makes them afresh at its next call.
void forget_overlay_lists();
// The beam-centre cross on the Magnify window; positions beyond +-32000 are refused.
void drawcross_m(Drawable d, GC gc, int x, int y, int draw);
// The rubber-band line and circle on the Image and Magnify windows.
void drawline_image(Drawable d, GC gc, int x1, int y1, int x2, int y2, int width, int draw,
                    int unused, int picture_w, int picture_h, int mode);
void drawcircle_image(Drawable d, GC gc, int cx, int cy, int radius, int width, int mode, int draw,
                      unsigned char *picture, int picture_w, int picture_h);
void drawline_magnify(Drawable d, GC gc, int x1, int y1, int x2, int y2, int width, int draw, int a,
                      int b, int c, int mode);
void drawcircle_magnify(Drawable d, GC gc, int cx, int cy, int radius, int width, int mode,
                        int draw, int a, int b, int c);

// ---- rings_x.cpp (resolution rings and the beam-centre cross) -------------------------------

void draw_rings();
void draw_beam_center(int mode);
void draw_rings_old(); // the flat detector's circles (draw_rings hands over to it)
// The ellipse in screen box (x, y, w, h) of the ring of resolution d: one arc request when it
// lies on the picture, else only its arcs that fall on the picture.
void my_XDrawArc(Display *dpy, Drawable d, GC gc, int x, int y, int w, int h, int angle1,
                 int angle2, double resolution);
void find_ellipse(double resolution); // the ring traced ray by ray, as polylines

// ---- spots_x.cpp (the spot list over the Image and Magnify windows) -------------------------

void display_predictions(int index); // draws spot index, -1 all, on both windows
void display_predictions_image(int mode);
void display_predictions_magnify(int index);
void display_spots_image();   // socket spots, Image window
void display_spots_magnify(); // socket spots, Magnify window
void install_spot_hooks();    // the spot code's hooks and fields, once the windows exist

// ---- readout_x.cpp (the pointer read-out over the Image window) -----------------------------

void img_value(int x, int y, int value, double isigma, double resolution); // < 0 erases
void img_value(double resolution); // < 0 erases, else the kept read-out drawn again

// ---- outline_text_x.cpp (outlined text) ------------------------------------------------------

// Outlined glyphs of the texts drawn over pictures: 256 entries by character code.
struct outline_glyph {
    Pixmap glyph = 0;     // depth 1: the character's own pixels
    Pixmap outline = 0;   // depth 1: the border around it
    Pixmap footprint = 0; // depth 1: what to fill to erase it
    int32_t cell_width = 0, cell_height = 0;
};
using outline_glyph_table = outline_glyph[256];
inline outline_glyph_table olpixmap = {};   // labels and read-out
inline outline_glyph_table ringpixmap = {}; // ring labels

void Init_OutLinePixmap(Display *dpy, Drawable d, const char *characters,
                        outline_glyph_table &table, XFontStruct *font);

// Draws (draw non-zero) or erases (0, in the GC's current foreground and fill) the first
// length characters of text with the first cell's top-left at (x, y). "^" advances half a
// character, a space a whole one; "A" gets the small Angstrom ring above it. The GC's clip
// mask is removed afterwards and image_dA_gc's foreground set to black.
void TextOutline(Display *dpy, Drawable d, GC gc, int x, int y, const char *text, int length,
                 outline_glyph_table &table, XFontStruct *font, int draw);
