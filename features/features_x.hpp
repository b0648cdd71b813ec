// The X half of the overlays: thick lines, circles and crosses, the temporary shapes over the
// Image and Magnify windows (rubber band, Magnify box, beam-centre crosses) with their erase,
// and outlined text. Declared here beside shell.hpp, which declares the rubber-band shapes
// (drawline_image, drawcircle_image, drawline_magnify, drawcircle_magnify), img_value,
// draw_rings and Init_OutLinePixmap that the shell already calls.
#pragma once

#include "features/features.hpp"
#include "shell/shell.hpp"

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

// ---- rings_x.cpp (resolution rings and the beam-centre cross) -------------------------------
// draw_rings and draw_beam_center are declared in shell.hpp.

void draw_rings_old(); // the flat detector's circles (draw_rings hands over to it)
// The ellipse in screen box (x, y, w, h) of the ring of resolution d: one arc request when it
// lies on the picture, else only its arcs that fall on the picture.
void my_XDrawArc(Display *dpy, Drawable d, GC gc, int x, int y, int w, int h, int angle1,
                 int angle2, double resolution);
void find_ellipse(double resolution); // the ring traced ray by ray, as polylines

// ---- outline_text_x.cpp (outlined text) ------------------------------------------------------

// Draws (draw non-zero) or erases (0, in the GC's current foreground and fill) the first
// length characters of text with the first cell's top-left at (x, y). "^" advances half a
// character, a space a whole one; "A" gets the small Angstrom ring above it. The GC's clip
// mask is removed afterwards and image_dA_gc's foreground set to black.
void TextOutline(Display *dpy, Drawable d, GC gc, int x, int y, const char *text, int length,
                 outline_glyph_table &table, XFontStruct *font, int draw);
