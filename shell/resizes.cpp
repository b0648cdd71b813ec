// Re-layout of the Image and Magnify windows when the window manager resizes them: display
// buffers, the image pixmap and the picture; the Magnify pixmap and its pixel buffer, which
// only grows. The Line window's re-layout sits with its pointer handlers.
#include "shell/shell.hpp"

#include <X11/IntrinsicP.h>

#include <algorithm>
#include <new>

namespace {

void debug_line(const char *line) {
    // Tested here so that callers can trace without a condition of their own.
    if (!debug) return;
    say("%s", line);
}

// Before any image a pixmap shows colour 0 (the Image window's background colour).
void blank_pixmap(Pixmap p, GC gc, Window window, int width, int height) {
    // Xlib takes the sizes as unsigned, so a negative one would turn into a huge rectangle.
    if (!p || !gc || width <= 0 || height <= 0) return;
    XSetForeground(display, gc, colors[0].pixel);
    XFillRectangle(display, p, gc, 0, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    // The GC is left with blackpixel as its foreground, not with the colour it had on entry.
    XSetForeground(display, gc, blackpixel);
    if (window) XClearWindow(display, window);
}

} // namespace

// Traces the call and nothing more; the layout work is done by imageWindow_resizeCallback.
void image_dA_resizeCallback(Widget, XtPointer, XtPointer) {
    debug_line("Called image_dA_resizeCallback\n");
}

// The window size is taken first, then the display buffers and the pixmap are renewed, and the
// painting comes last because it uses both.
void imageWindow_resizeCallback(Widget w, XtPointer, XEvent *event, Boolean *) {
    debug_line("Called imageWindow_resizeCallback\n");
    if (!display) return;
    if (Widget window = w ? w : imageWindow)
        widget_size(window, &imageWindow_width, &imageWindow_height);
    if (alloc_cdata(image_width, image_height, 1) != 1) text("ryzo: not enough memory...");
    if (!image_dA_window) return;
    // Without a pixmap, drawing goes straight to the window.
    if (CreateImagePixmap() == 0 || !image_dA_pixmap) image_dA_drawable = image_dA_window;
    if (readonly_visual && image_up) scale_image_truecolor();
    if (!image_up && image_dA_pixmap) {
        // The window argument is 0 because the clear below is wanted even when nopixmap skips the
        // fill.
        if (!nopixmap) blank_pixmap(image_dA_pixmap, image_dA_gc, 0, pixmap_width, pixmap_height);
        XClearWindow(display, image_dA_window);
    }
    // Callers that pass no event get new buffers without a repaint from here.
    if (event && event->type == ConfigureNotify)
        display_image(mar.cdata.data(), image_dA_window, image_dA_drawable, image_dA_gc,
                      image_width, image_height, mydepth, pixmap_width, pixmap_height);
}

// Returns 1 when mag_cdata can hold the size and -1 when it cannot. Sizes are compared in bytes:
// after 600 x 400 at 4 bytes (960000), a request for 300 x 200 (240000) returns at once, and
// mag_cdata_width stays 600. The recorded dimensions are thus those of the last growth, not of the
// current window.
int grow_mag_cdata(int width, int height) {
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return -1;
    // Each factor is widened before multiplying, so the product is not formed in int.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) *
                         static_cast<size_t>(std::max(bytes_per_pixel, 1));
    if (bytes <= mag_cdata.size()) return 1;
    // The new buffer is had first: without memory the old one and its size stay.
    std::vector<unsigned char> fresh;
    try {
        fresh.resize(bytes);
    } catch (const std::exception &) {
        return -1;
    }
    // The old picture is not carried over: the new bytes are zero, and the old buffer is freed on
    // return.
    mag_cdata.swap(fresh);
    mag_cdata_width = width;
    mag_cdata_height = height;
    return 1;
}

void magnifyWindow_resizeCallback(Widget w, XtPointer, XEvent *, Boolean *) {
    debug_line("Called magnifyWindow_resizeCallback\n");
    if (!display) return;
    const int old_width = magnifyWindow_width, old_height = magnifyWindow_height;
    if (Widget window = w ? w : magnifyWindow)
        widget_size(window, &magnifyWindow_width, &magnifyWindow_height);
    // Runs after the new size is stored. If no pixmap is made, the drawing area and
    // magnify_dA_drawable are left alone.
    if (new_magnify_pixmap()) {
        if (magnify_drawingArea)
            XtResizeWidget(magnify_drawingArea, static_cast<Dimension>(magnifyWindow_width),
                           static_cast<Dimension>(magnifyWindow_height), 0);
        magnify_dA_drawable = magnify_dA_pixmap;
    }
    const bool existed = !mag_cdata.empty();
    if (grow_mag_cdata(magnifyWindow_width, magnifyWindow_height) != 1) {
        if (existed) {
            text("ryzo: magnify: not enough memory...");
            // A failed growth leaves the old buffer in place, so the size returns to the
            // dimensions recorded with it, or to the size before this call if none were recorded.
            magnifyWindow_width = mag_cdata_width > 0 ? mag_cdata_width : old_width;
            magnifyWindow_height = mag_cdata_height > 0 ? mag_cdata_height : old_height;
        } else {
            say("ryzo: magnify: Not enough memory...\n");
        }
        return;
    }
    XFlush(display);
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    if (!use_gl && magnify_dA_window) {
        // The clear comes before the beam centre, which it would otherwise wipe out.
        XClearWindow(display, magnify_dA_window);
        if (image_up) draw_beam_center(0);
    }
    magnification_histogram();
    if (magnify_display == 4) rotate_mesh();
    // Done last, so that without an image the blank covers whatever the calls above drew into the
    // pixmap.
    if (!image_up && magnify_dA_pixmap)
        blank_pixmap(magnify_dA_pixmap, magnify_dA_gc, magnify_dA_window, magnifyWindow_width,
                     magnifyWindow_height);
}
