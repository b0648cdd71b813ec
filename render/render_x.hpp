// The X half of rendering: the chosen visual and colour map, the fixed interface and overlay
// colours, the resource conversions every window builder uses, and the image pixmap.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/core.hpp"
#include "render/render.hpp"

// ---- visual_x.cpp (visual choice and resource conversion) ----------------------------------

inline Display *display = nullptr;             // the open display of an interactive run
inline int screen_number = 0;                  // the screen the windows live on
inline Visual *myvisual = nullptr;             // the chosen visual (myclass, myvisualid in core)
inline int mydepth = 0;                        // its depth, bits
inline Visual *defaultvisual = nullptr;        // the screen's root visual
inline int defaultdepth = 0;                   // and its depth
inline XVisualInfo xvisualinfo = {};           // copy of the chosen visual's description
inline Colormap mycolormap = 0;                // colour map of every window and cell
inline Colormap defaultcolormap = 0;           // the screen's default colour map
inline int rShift = 0;                         // trailing zero bits of red_mask
inline int gShift = 0;                         // of green_mask
inline int bShift = 0;                         // of blue_mask

// 0 with the whole visual state set and "Using ... visual" written; -1 when none fits.
[[nodiscard]] int getvisual(Display *dpy);
// The same for an OpenGL visual; ends the run (status 1) when GLX offers none.
[[nodiscard]] int getvisual_gl(Display *dpy);
// Appends the chosen visual's arguments for one widget at args[*n] and advances *n.
void setupvisual(int *n, Arg *args);
// Toolkit conversion of text to the named resource type ("Pixel", "XmString", "FontList", ...);
// *ok is 1 on success. For "String", "Double" and "Float" the result points at the value.
XtPointer CONVERT(Widget w, const char *text, const char *type, int size, Boolean *ok);
// CONVERT with the fixed interface colours and a fall-back for fonts the server lacks.
XtPointer my_CONVERT(Widget w, const char *text, const char *type, int size, Boolean *ok);
int IgnoreError(Display *dpy, XErrorEvent *event); // start-up X error handler: 1, ignored
[[nodiscard]] int depth_compare(const void *a, const void *b); // deepest first
[[nodiscard]] int lowbit(int mask);                            // lowest set bit; 0 for 0
[[nodiscard]] int MaxScreenDepth(Display *dpy);                // deepest visual, -1 none
[[nodiscard]] int big_endian_display_x(Display *dpy);          // server's image byte order

// ---- colors_x.cpp (fixed colours and colour cells) -----------------------------------------

// Pixels of the fixed colours; the eight interface colours are what my_CONVERT hands out.
inline Pixel blackpixel = 0;
inline Pixel whitepixel = 0;
inline Pixel redpixel = 0;
inline Pixel greenpixel = 0;
inline Pixel yellowpixel = 0;
inline Pixel papayawhippixel = 0;
inline Pixel peachpuffpixel = 0;
inline Pixel gray40pixel = 0;
inline Pixel gray65pixel = 0;
inline Pixel bluepixel = 0;
// Overlay colours of the spots and predictions.
inline Pixel spot_pixel = 0;
inline Pixel spot_ovlp = 0;
inline Pixel guard_pixel = 0;
inline Pixel spot_wide = 0;
inline Pixel spot_full = 0;
inline Pixel spot_part = 0;
inline unsigned long const_pixels[13] = {}; // cells of const_colors (first five)
inline unsigned long spot_pixels[4] = {};   // cells of spot_colors
inline unsigned long bx_pixels[5] = {};     // cells of the interface colours
inline color_cell spot_colors[4] = {{0, 65535, 0, 0, 7, 0},
                                    {0, 0, 65535, 0, 7, 0},
                                    {0, 0, 0, 65535, 7, 0},
                                    {0, 65535, 52428, 0, 7, 0}};
// Peach Puff, Papaya Whip, Gray40, Gray65, light blue.
inline color_cell bx_colors[5] = {{0, 0xffff, 0xdada, 0xb9b9, 7, 0},
                                  {0, 0xff01, 0xefef, 0xd5d5, 7, 0},
                                  {0, 0x6666, 0x6666, 0x6666, 7, 0},
                                  {0, 0xa6a6, 0xa6a6, 0xa6a6, 7, 0},
                                  {0, 0x7272, 0x9f9f, 0xffff, 7, 0}};

// Sets up every fixed colour and mycolormap; ends the run (255) when the cells cannot be had.
void init_constant_colors();
[[nodiscard]] int init_ryzo_colors(Colormap cmap);
int init_ryzo_colors_truecolor();
[[nodiscard]] int init_bx_colors(Colormap cmap, unsigned long *cell_pixels, color_cell *cells);
int init_bx_colors_truecolor(Colormap cmap, color_cell *cells);
// Composes a read-only visual's pixel from the entry's channels; always 1.
int my_XAllocColor(Display *dpy, Colormap cmap, color_cell *cell);
[[nodiscard]] int highbit(int32_t mask); // highest set bit; -1 for 0
// The pixel of a fixed colour that a colour map's row names. Yellow on a writable visual is a
// shared read-only cell of its own: the fixed yellow cell is the overload cell there and takes
// each map's overload colour.
[[nodiscard]] unsigned long fixed_colour_pixel(fixed_colour colour);

// ---- colormap_x.cpp (colour cells of the ramp) ----------------------------------------------

// The X side of the colour maps' rows: the Control window's Colormap toggle of color_maps[k]
// is color_map_toggles[k] (null until CreatecontrolWindow builds it).
inline Widget color_map_toggles[COLOR_MAP_COUNT] = {};

// Allocates n read/write cells (0: as many as can be had) into cell_pixels; the count, or 0
// after "Error: could not allocate %d colors". Read-only visuals allocate nothing.
[[nodiscard]] int init_colormap(Colormap cmap, int n, unsigned long *cell_pixels);
// Stores colors[0..n-1] into cmap (writable visuals).
void store_colors(Colormap cmap, const color_cell *cells, int n);
// Lets init_colors compose read-only pixels through my_XAllocColor.
void install_pixel_composer();

// ---- colorbar_x.cpp (colour bar of the Control window) ---------------------------------------

inline Drawable color_dA_drawable = 0; // the colour bar's window
inline GC image_dA_gc = nullptr;       // the Image window's context, shared by the bar
void draw_colorscale();
void vscale_color(Drawable d, GC gc, XFontStruct *font, int width, int height, int begin, int end,
                  int log);
XFontStruct *init_fonts(const char *name); // the bar's font with fall-backs; ends without one

// ---- image_pixmap_x.cpp (the Image window's pixmap) ----------------------------------------

inline Window image_dA_window = 0;     // the Image drawing area's window
inline Pixmap image_dA_pixmap = 0;     // its background pixmap; 0 none
inline Drawable image_dA_drawable = 0; // where the picture goes: the pixmap or the window
inline int use_i_pixmap = 0;           // 1 while the pixmap is in use
inline int pixmap_width = 0;           // size of the pixmap, pixels: width
inline int pixmap_height = 0;          // height
inline int backing_store = 0;          // the screen keeps backing store and no -nobs
[[nodiscard]] int CreateImagePixmap(); // 1 pictures go to the pixmap, 0 to the window
int BadImagePixmap(Display *dpy, XErrorEvent *event);

// ---- display_x.cpp (the Image window's picture) --------------------------------------------

inline XImage *image_ximage = nullptr; // X image of the current picture (data: mar's buffers)
inline int pixmap_xpos = 0;            // the drawing area's corner in the Image window: x
inline int pixmap_ypos = 0;            // y

void redraw_image(); // values mapped again, picture composed, Magnify and colour bar refreshed
// Repaints the current picture and overlays without composing it; data, a and b are unused.
void redisplay(unsigned char *data, Window window, Drawable drawable, GC gc, int a, int b,
               int depth, int pixmap_w, int pixmap_h);

// Composes the picture of data (mar's full-size pixels, width x height) at the fitted or chosen
// scale into drawable, centred on colour 0, then the frame and the overlays.
void display_image(unsigned char *data, Window window, Drawable drawable, GC gc, int width,
                   int height, int depth, int pix_w, int pix_h);
// Reads the rectangle (clipped to the drawable) back as pixel values. 1, or -1 after a
// message (nothing inside, not viewable); X errors are caught, never fatal.
[[nodiscard]] int read_window_picture(Drawable drawable, int x, int y, int width, int height,
                                      window_picture &pic);
