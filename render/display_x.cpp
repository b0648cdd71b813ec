// The Image window's picture on the X server: display_image composes it (render/picture.cpp),
// wraps it in an X image, puts it into the image pixmap centred on colour 0 with the optional
// frame and has the overlays drawn; redraw_image maps the values again first; redisplay only
// repaints. read_window_picture reads a picture back for the writers.
#include "features/features_x.hpp"
#include "render/render_x.hpp"
#include "views/views_x.hpp"
#include "windows/windows.hpp"

#include <X11/IntrinsicP.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sys/time.h>

namespace {

bool x_error_seen = false;
int note_x_error(Display *, XErrorEvent *) {
    x_error_seen = true;
    return 0;
}

void debug_text(const char *line) {
    if (!debug) return;
    say("%s", line);
}

// Owner of an image read back from the server (XDestroyImage frees its pixels too).
struct ximage_destroyer {
    void operator()(XImage *image) const { XDestroyImage(image); }
};
using unique_ximage = std::unique_ptr<XImage, ximage_destroyer>;

void drop_ximage() {
    if (!image_ximage) return;
    image_ximage->data = nullptr; // the buffer belongs to the image record
    XDestroyImage(image_ximage);
    image_ximage = nullptr;
}

// Frame one pixel outside the picture in the last colour, then the context's standing style.
void draw_frame(Drawable drawable, GC gc) {
    XSetLineAttributes(display, gc, 1, LineSolid, CapProjecting, JoinMiter);
    XSetForeground(display, gc, colors[std::max(ncolors - 1, 0)].pixel);
    XDrawRectangle(display, drawable, gc, image_xpos - 1, image_ypos - 1, (unsigned)new_width + 1,
                   (unsigned)new_height + 1);
    XSetLineAttributes(display, gc, 1, LineDoubleDash, CapProjecting, JoinMiter);
    XSetForeground(display, gc, blackpixel);
}

void draw_overlays(Window window, Drawable drawable, GC gc) {
    if (show_border & 2) draw_frame(drawable, gc);
    if (show_rings) draw_rings();
    if (use_i_pixmap) XClearWindow(display, window);
    if (image_up) draw_beam_center(1);
    if (show_predictions && predictions_loaded) display_predictions_image(-1);
}

} // namespace

void display_image(unsigned char *data, Window window, Drawable drawable, GC gc, int width,
                   int height, int depth, int pix_w, int pix_h) {
    // The last scale announced, the previous image size, and whether the first centring
    // happened (with -autoload the user's pan position is kept after it).
    static float prev_scale_factor = 0;
    static int prev_image_width = 0, prev_image_height = 0;
    static bool init = false;
    debug_text("Called display_image.\n");
    if (!window || width == 0 || height == 0 || !display) return;
    const bool size_changed = width != prev_image_width || height != prev_image_height;
    if (size_changed && height > 0) {
        prev_image_width = width;
        prev_image_height = height;
    }
    float s = (float)scale_factor;
    if (autoscale) {
        s = fitted_scale(width, height);
        scale_factor = s;
        if (s != prev_scale_factor) {
            snprintf(buf, sizeof buf, "Scale factor: %1.2f", (double)s);
            text(buf);
            prev_scale_factor = s;
        }
    }
    new_width = picture_side(width, s);
    new_height = picture_side(height, s);
    const unsigned char *picture = nullptr;
    if (alloc_cdata(width, height, 0) == 1) picture = compose_picture(data, width, height, s);
    if (!picture) {
        text("ryzo: not enough memory...");
        return;
    }
    drop_ximage();
    image_ximage = XCreateImage(display, myvisual, (unsigned)depth, ZPixmap, 0,
                                const_cast<char *>(reinterpret_cast<const char *>(picture)),
                                (unsigned)new_width, (unsigned)new_height, 8, 0);
    if (!image_ximage) {
        text("ryzo: not enough memory...");
        return;
    }
    XSetForeground(display, gc, colors[0].pixel);
    XFillRectangle(display, drawable, gc, 0, 0, (unsigned)pix_w, (unsigned)pix_h);
    XSetForeground(display, gc, blackpixel);
    image_xpos = (pix_w - new_width) / 2;
    image_ypos = (pix_h - new_height) / 2;
    debug_text("XPutImage1\n");
    if (ryzo_exit) end_run(0);
    if (!nodisplay)
        XPutImage(display, drawable, gc, image_ximage, 0, 0, image_xpos, image_ypos,
                  (unsigned)new_width, (unsigned)new_height);
    if ((image_up == 0 || size_changed || autoscale) && !(autoload && init)) {
        pixmap_xpos = (imageWindow_width - pix_w) / 2 - 1;
        pixmap_ypos = (imageWindow_height - pix_h) / 2 - 1;
        if (image_drawingArea)
            XtMoveWidget(image_drawingArea, (Position)pixmap_xpos, (Position)pixmap_ypos);
        init = true;
    }
    if (!nodisplay) image_up = 1;
    draw_overlays(window, drawable, gc);
}

void redraw_image() {
    debug_text("Called redraw_image.\n");
    const float s = (float)scale_factor;
    if (image_up) {
        if (readonly_visual && smooth_image_set == 1 && s <= 1) {
            scale_image_truecolor();
        } else if (!(readonly_visual && s <= 0.5f && smooth_image != 0)) {
            data_to_pixel_magnify(mar.idata.data(), mar.cdata.data(), image_width, image_height,
                                  hist_begin, hist_end, pixels, ncolors);
        }
        display_image(mar.cdata.data(), image_dA_window, image_dA_drawable, image_dA_gc,
                      image_width, image_height, mydepth, pixmap_width, pixmap_height);
        if (magnifyWindow && XtIsManaged(magnifyWindow))
            draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    }
    draw_colorscale();
}

void redisplay(unsigned char *, Window window, Drawable drawable, GC gc, int, int, int, int pix_w,
               int pix_h) {
    debug_text("Called redisplay\n");
    if (!window || !image_ximage || image_width == 0 || image_height == 0 || !display) return;
    XSetForeground(display, gc, colors[0].pixel);
    XFillRectangle(display, drawable, gc, 0, 0, (unsigned)pix_w, (unsigned)pix_h);
    XSetForeground(display, gc, blackpixel);
    debug_text("XPutImage10\n");
    if (ryzo_exit) end_run(0);
    if (!nodisplay)
        XPutImage(display, drawable, gc, image_ximage, 0, 0, image_xpos, image_ypos,
                  (unsigned)new_width, (unsigned)new_height);
    draw_overlays(window, drawable, gc);
}

int read_window_picture(Drawable drawable, int x, int y, int width, int height,
                        window_picture &pic) {
    if (!display || !drawable) return -1;
    // Only what lies inside the drawable is asked for; a request beyond it, or of a window
    // that is not viewable, would be an X error, which is noted here instead of ending the run.
    XSync(display, False);
    x_error_seen = false;
    XErrorHandler old = XSetErrorHandler(note_x_error);
    Window root;
    int gx, gy;
    unsigned gw = 0, gh = 0, border, gdepth;
    unique_ximage img;
    if (XGetGeometry(display, drawable, &root, &gx, &gy, &gw, &gh, &border, &gdepth)) {
        const int x0 = std::max(x, 0), y0 = std::max(y, 0);
        const int x1 = std::min(x + width, (int)gw), y1 = std::min(y + height, (int)gh);
        if (x1 > x0 && y1 > y0)
            img.reset(XGetImage(display, drawable, x0, y0, (unsigned)(x1 - x0), (unsigned)(y1 - y0),
                                AllPlanes, ZPixmap));
    }
    XSync(display, False);
    XSetErrorHandler(old);
    if (!img || x_error_seen) {
        text("ryzo: the picture could not be read back from the display; nothing saved");
        return -1;
    }
    pic.width = img->width;
    pic.height = img->height;
    pic.pixels.resize((size_t)pic.width * pic.height);
    const bool host_order =
        (img->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
    for (int r = 0; r < pic.height; r++) {
        uint32_t *out = &pic.pixels[(size_t)r * pic.width];
        const char *row = img->data + (size_t)r * img->bytes_per_line;
        if (img->bits_per_pixel == 32 && host_order) {
            memcpy(out, row, (size_t)pic.width * 4);
        } else if (img->bits_per_pixel == 8) {
            for (int c = 0; c < pic.width; c++)
                out[c] = (unsigned char)row[c];
        } else {
            for (int c = 0; c < pic.width; c++)
                out[c] = (uint32_t)XGetPixel(img.get(), c, r);
        }
    }
    return 1;
}
