// The X half of the Line window's views: the axes and the small cross the profile and
// histogram plots share.
#pragma once

#include <X11/Xlib.h>

#include "views/views.hpp"

// ---- line_plot.cpp ----------------------------------------------------------------------------

// Value labels and ticks from ymin to ymax down the left of a w x h plot; returns the pixel
// width of the last label drawn, which is the plot's left margin. log_flag is not used.
int vscale(Drawable d, GC gc, XFontStruct *font, int w, int h, int log_flag, double ymin,
           double ymax);
void draw_cross(Drawable d, GC gc, int x, int y); // the point and its four neighbours
// The Line window's drawable, graphics context and font all exist.
[[nodiscard]] bool line_window_ready();
