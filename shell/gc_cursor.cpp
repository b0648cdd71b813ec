// Graphics contexts of the Image, Magnify and Line windows, the cross-hair and clock cursors,
// and the leave-window handlers that commit the Settings and Properties fields.
#include "shell/shell.hpp"

#include <array>
#include <cmath>

GC init_gc_image(Display *dpy, Drawable d) {
    // The context made last (a commented cache, as the shell keeps only the newest).
    static GC gc = nullptr;
    gc = XCreateGC(dpy, d, 0, nullptr);
    XSetForeground(dpy, gc, blackpixel);
    XSetBackground(dpy, gc, whitepixel);
    XSetLineAttributes(dpy, gc, 1, LineSolid, CapProjecting, JoinMiter);
    XSetLineAttributes(dpy, gc, 1, LineDoubleDash, CapProjecting, JoinMiter);
    const char dashes[2] = {5, 5};
    XSetDashes(dpy, gc, 0, dashes, 2);
    return gc;
}

GC init_gc_line(Display *dpy, Drawable d) {
    static GC gc = nullptr; // the context made last
    gc = XCreateGC(dpy, d, 0, nullptr);
    XSetForeground(dpy, gc, blackpixel);
    XSetBackground(dpy, gc, whitepixel);
    XSetLineAttributes(dpy, gc, 0, LineSolid, CapButt, JoinBevel);
    return gc;
}

// ---- cursor shapes --------------------------------------------------------------------------
// X bitmap layout: rows padded to whole bytes, the least significant bit of a byte leftmost.

template <int N> using cursor_bits = std::array<unsigned char, N * N / 8>;

template <int N> static void set_bit(cursor_bits<N> &b, int x, int y) {
    if (x < 0 || y < 0 || x >= N || y >= N) return;
    b[static_cast<size_t>(y * (N / 8) + x / 8)] |= static_cast<unsigned char>(1u << (x % 8));
}

// A cross-hair through (cx, cy): lines of the given half-thickness from `from` to `to`.
template <int N> static cursor_bits<N> cross(int cx, int cy, int half, int from, int to) {
    cursor_bits<N> b{};
    for (int t = from; t <= to; t++)
        for (int d = -half; d <= half; d++) {
            set_bit<N>(b, cx + d, t);
            set_bit<N>(b, t, cy + d);
        }
    return b;
}

// A clock face of radius r around the centre of an N x N cell: rim, twelve hour ticks and
// two hands; the mask is the filled disc one pixel wider.
template <int N> static cursor_bits<N> clock_face(bool mask) {
    cursor_bits<N> b{};
    const double c = (N - 1) / 2.0, r = N / 2.0 - 1;
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            const double d = std::hypot(x - c, y - c);
            if (mask ? d <= r + 1 : std::fabs(d - r) < 0.75) set_bit<N>(b, x, y);
        }
    if (mask) return b;
    for (int hour = 0; hour < 12; hour++) {
        const double a = hour * M_PI / 6;
        for (double t = r - (N >= 32 ? 3 : 2); t <= r; t += 0.5)
            set_bit<N>(b, static_cast<int>(std::lround(c + t * std::sin(a))),
                       static_cast<int>(std::lround(c - t * std::cos(a))));
    }
    const double hands[2][2] = {{0.55, 10 * M_PI / 6}, {0.8, 2 * M_PI / 12 * 2}}; // 10:10
    for (const auto &hand : hands)
        for (double t = 0; t <= hand[0] * r; t += 0.5)
            set_bit<N>(b, static_cast<int>(std::lround(c + t * std::sin(hand[1]))),
                       static_cast<int>(std::lround(c - t * std::cos(hand[1]))));
    return b;
}

// The 16 x 16 arrays are kept with the bytes of each 16-bit row swapped, as the server
// adjustment of init_cursor expects; on the usual least-significant-first server it swaps them
// back, so the cross-hair runs through column 8 and row 8.
static cursor_bits<16> stored_16(cursor_bits<16> b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        std::swap(b[i], b[i + 1]);
    return b;
}

static cursor_bits<32> x_cursor_bits = cross<32>(15, 16, 0, 1, 30);
static cursor_bits<32> x_mask_bits = cross<32>(15, 16, 1, 0, 31);
static cursor_bits<32> clock_cursor32 = clock_face<32>(false);
static cursor_bits<32> clock_mask32 = clock_face<32>(true);
static cursor_bits<16> y_cursor_bits = stored_16(cross<16>(8, 8, 0, 1, 14));
static cursor_bits<16> y_mask_bits = stored_16(cross<16>(8, 8, 1, 0, 15));
static cursor_bits<16> clock_cursor16 = stored_16(clock_face<16>(false));
static cursor_bits<16> clock_mask16 = stored_16(clock_face<16>(true));

static Cursor make_cursor(Window w, const unsigned char *bits, const unsigned char *mask, int n,
                          int hot_x, int hot_y) {
    XColor fg = {}, bg = {};
    fg.pixel = blackpixel;
    bg.pixel = whitepixel;
    bg.red = bg.green = bg.blue = 65535;
    fg.flags = bg.flags = DoRed | DoGreen | DoBlue;
    const unsigned side = static_cast<unsigned>(n);
    Pixmap source =
        XCreateBitmapFromData(display, w, reinterpret_cast<const char *>(bits), side, side);
    Pixmap shape =
        XCreateBitmapFromData(display, w, reinterpret_cast<const char *>(mask), side, side);
    Cursor c = XCreatePixmapCursor(display, source, shape, &fg, &bg, static_cast<unsigned>(hot_x),
                                   static_cast<unsigned>(hot_y));
    XFreePixmap(display, source);
    XFreePixmap(display, shape);
    return c;
}

void init_cursor() {
    const Window w = image_dA_window;
    unsigned best_w = 0, best_h = 0;
    XQueryBestCursor(display, w, 32, 32, &best_w, &best_h);
    if (debug) {
        say("ImageByteOrder: %d BitmapBitOrder: %d\n", ImageByteOrder(display),
            BitmapBitOrder(display));
        say("BitmapPad: %d BitmapUnit: %d\n", BitmapPad(display), BitmapUnit(display));
        say("LSBFirst=%d MSBFirst=%d\n", LSBFirst, MSBFirst);
    }
    if (best_w < 32 || small_cursor) {
        // Adjusted once: the arrays are kept for the run.
        static bool adjusted = false;
        if (!adjusted) {
            for (auto *b : {&y_cursor_bits, &y_mask_bits, &clock_cursor16, &clock_mask16}) {
                if (BitmapBitOrder(display) == MSBFirst)
                    for (auto &byte : *b) {
                        unsigned v = byte, r = 0;
                        for (int k = 0; k < 8; k++)
                            r |= ((v >> k) & 1u) << (7 - k);
                        byte = static_cast<unsigned char>(r);
                    }
                if (ImageByteOrder(display) != MSBFirst)
                    for (size_t i = 0; i + 1 < b->size(); i += 2)
                        std::swap((*b)[i], (*b)[i + 1]);
            }
            adjusted = true;
        }
        x_cursor = make_cursor(w, y_cursor_bits.data(), y_mask_bits.data(), 16, 7, 8);
        busy_cursor = make_cursor(w, clock_cursor16.data(), clock_mask16.data(), 16, 7, 8);
    } else {
        x_cursor = make_cursor(w, x_cursor_bits.data(), x_mask_bits.data(), 32, 15, 16);
        busy_cursor = make_cursor(w, clock_cursor32.data(), clock_mask32.data(), 32, 15, 16);
    }
    if (image_dA_window) XDefineCursor(display, image_dA_window, x_cursor);
    if (magnify_dA_window) XDefineCursor(display, magnify_dA_window, x_cursor);
}

// ---- leave-window commits -------------------------------------------------------------------

// Beam centre (internal pixels, truncated) at the last commit that saw it move.
static int prev_beam_x_pixels = NOT_SET, prev_beam_y_pixels = NOT_SET;

void s_leave_win_func(Widget, XtPointer, XEvent *, Boolean *) {
    if (debug) say("Called s_leave_win_func.\n");
    const double old_wavelength = wavelength, old_distance = distance, old_pixelsize = pixelsize,
                 old_twotheta = twotheta;
    wavelength = geometry_field(wavelength_textField, SETTING_WAVELENGTH, "Wavelength", wavelength);
    distance = geometry_field(distance_textField, SETTING_DISTANCE, "Distance", distance);
    pixelsize = geometry_field(pixelsize_textField, SETTING_PIXEL_SIZE, "Pixel Size", pixelsize);
    twotheta = geometry_field(theta_textField, SETTING_TWOTHETA, "2-Theta", twotheta);
    beam_center_read_fields();
    if (beam_x_pixels != prev_beam_x_pixels || beam_y_pixels != prev_beam_y_pixels) {
        if (!image_up || !show_rings ||
            (prev_beam_x_pixels == NOT_SET && prev_beam_y_pixels == NOT_SET))
            draw_beam_center(1);
        else
            redisplay(mar.cdata.data(), image_dA_window, image_dA_drawable, image_dA_gc, -1, -1,
                      mydepth, pixmap_width, pixmap_height);
        prev_beam_x_pixels = static_cast<int>(beam_x_pixels);
        prev_beam_y_pixels = static_cast<int>(beam_y_pixels);
        return;
    }
    if (show_rings && image_up &&
        (std::fabs(wavelength - old_wavelength) > 0.01 ||
         std::fabs(distance - old_distance) > 0.01 ||
         std::fabs(pixelsize - old_pixelsize) > 0.001 || std::fabs(twotheta - old_twotheta) > 0.01))
        redisplay(mar.cdata.data(), image_dA_window, image_dA_drawable, image_dA_gc, -1, -1,
                  mydepth, pixmap_width, pixmap_height);
}

void p_leave_win_func(Widget, XtPointer, XEvent *, Boolean *) {
    if (debug) say("Called p_leave_win_func.\n");
    ovf_activateCallback(nullptr, nullptr, nullptr);
    unf_activateCallback(nullptr, nullptr, nullptr);
    lw_activateCallback(nullptr, nullptr, nullptr);
}
