// The Magnify window's entry point: follows a point of the Image window (or a redraw, a move
// from the base, a new base), keeps the red box on the Image window over the region, and in the
// Pixels mode enlarges the display pixels into the window.
#include "views/views_x.hpp"
#include "windows/windows.hpp"

#include <cmath>
#include <cstring>

namespace {

void debug_line(const char *line) {
    if (!debug) return;
    say("%s", line);
}

// The picture's size in Image-window pixels and the buffer the box restores from.
int picture_w() { return static_cast<int>(std::rint(image_width * scale_factor)); }
int picture_h() { return static_cast<int>(std::rint(image_height * scale_factor)); }

void box(int x, int y, int draw) {
    drawbox(image_dA_window, image_dA_gc, x, y, box_dx, box_dy, draw, 0, picture_w(), picture_h());
}

// 1 when the current image's buffers hold the whole image (a load may have failed half way).
bool idata_whole() {
    return image_width > 0 && image_height > 0 &&
           mar.idata.size() >= static_cast<size_t>(image_width) * image_height;
}
bool cdata_whole(int bpp) {
    return image_width > 0 && image_height > 0 &&
           mar.cdata.size() >= static_cast<size_t>(image_width) * image_height * bpp;
}

// Centres the Pixels and 3-D region on the exact Image-window point (x, y): the centre pixel
// into mag_xpos, mag_ypos, the region into magnification_x, _y, _width, _height.
magnify_region place_region(double x, double y, int window_w, int window_h, int m) {
    mag_xpos = magnify_centre(x, image_xpos, scale_factor);
    mag_ypos = magnify_centre(y, image_ypos, scale_factor);
    const magnify_region r = pixels_region(mag_xpos, mag_ypos, window_w, window_h, m);
    magnification_x = r.x;
    magnification_y = r.y;
    magnification_width = r.width;
    magnification_height = r.height;
    return r;
}

// The rw x rh region's values into magnification_idata, all 0 when the image's values are not
// whole; 1, or -1 without memory.
[[nodiscard]] int region_values(int image_w, int image_h, int rw, int rh) {
    const int64_t n = static_cast<int64_t>(rw) * rh;
    if (alloc_magnification_idata(n) != 1) return -1;
    if (idata_whole())
        icut(mar.idata.data(), image_w, image_h, magnification_idata.data(), rw, rh,
             magnification_x, magnification_y);
    else
        std::memset(magnification_idata.data(), 0, static_cast<size_t>(n) * sizeof(int32_t));
    return 1;
}

// The region's display pixels into magnification_cdata (bpp bytes each): recoloured from the
// values on a read-only visual away from full size (the full-size pixels are not kept then),
// else cut from the full-size display pixels; outside the image colour cell 0.
void region_pixels(int bpp, int image_w, int image_h, int rw, int rh) {
    const int64_t n = static_cast<int64_t>(rw) * rh;
    unsigned char *out = magnification_cdata.data();
    if (scale_factor != 1.0 && readonly_visual) {
        if (region_values(image_w, image_h, rw, rh) != 1) return;
        data_to_pixel_magnify(magnification_idata.data(), out, rw, rh, hist_begin, hist_end, pixels,
                              ncolors);
        return;
    }
    // Colour cell 0's pixel; the 1- and 2-byte cuts keep its low bytes.
    const int fill = static_cast<int>(display_order_pixel(static_cast<uint32_t>(colors[0].pixel)));
    if (!cdata_whole(bpp)) { // no full-size pixels to cut from: all colour cell 0
        for (int64_t i = 0; i < n; i++) {
            if (bpp == 1)
                out[i] = static_cast<unsigned char>(fill);
            else if (bpp == 2)
                reinterpret_cast<uint16_t *>(out)[i] = static_cast<uint16_t>(fill);
            else
                reinterpret_cast<int32_t *>(out)[i] = fill;
        }
        return;
    }
    const unsigned char *src = mar.cdata.data();
    if (bpp == 1)
        ccut(src, image_w, image_h, out, rw, rh, magnification_x, magnification_y, fill);
    else if (bpp == 2)
        scut(reinterpret_cast<const uint16_t *>(src), image_w, image_h,
             reinterpret_cast<uint16_t *>(out), rw, rh, magnification_x, magnification_y, fill);
    else
        intcut(reinterpret_cast<const int32_t *>(src), image_w, image_h,
               reinterpret_cast<int32_t *>(out), rw, rh, magnification_x, magnification_y, fill);
}

std::vector<int> column_table; // grow-only cache of the enlargement's column table

// One enlargement for pixels of bpp bytes (1 mag_czoom, 2 mag_szoom, 4 mag_izoom).
void mag_zoom_bytes(int bpp, int image_w, int image_h, unsigned char *out, int window_w,
                    int window_h, int m, int rw, int rh) {
    if (debug) {
        if (bpp == 1)
            say("Called mag_czoom\n");
        else if (bpp == 2)
            say("Called mag_szoom\n");
        else
            say("Called mag_izoom mag_width=%d mag_height=%d\n", window_w, window_h);
    }
    if (alloc_magnification_cdata(static_cast<int64_t>(rw) * rh * bpp) != 1) return;
    region_pixels(bpp, image_w, image_h, rw, rh);
    const unsigned char *region = magnification_cdata.data();
    if (bpp == 1)
        mag_zoom(region, rw, rh, out, window_w, window_h, m, column_table);
    else if (bpp == 2)
        mag_zoom(reinterpret_cast<const uint16_t *>(region), rw, rh,
                 reinterpret_cast<uint16_t *>(out), window_w, window_h, m, column_table);
    else
        mag_zoom(reinterpret_cast<const uint32_t *>(region), rw, rh,
                 reinterpret_cast<uint32_t *>(out), window_w, window_h, m, column_table);
}

int pixel_width() { return bytes_per_pixel == 1 || bytes_per_pixel == 2 ? bytes_per_pixel : 4; }

bool mag_cdata_fits() {
    return mag_cdata.size() >= static_cast<size_t>(std::max(magnifyWindow_width, 0)) *
                                   static_cast<size_t>(std::max(magnifyWindow_height, 0)) *
                                   static_cast<size_t>(pixel_width());
}

} // namespace

uint32_t display_order_pixel(uint32_t p) {
    if (!swap_pixel_bytes) return p;
    if (bytes_per_pixel == 2) return ((p & 0x00ff00ffu) << 8) | ((p >> 8) & 0x00ff00ffu);
    if (bytes_per_pixel >= 4)
        return ((p & 0xff) << 24) | ((p & 0xff00) << 8) | ((p >> 8) & 0xff00) | (p >> 24);
    return p;
}

void magnify_pixels(int image_w, int image_h, unsigned char *out, int window_w, int window_h, int m,
                    double x, double y) {
    if (!magnify_dA_drawable || window_w <= 0 || window_h <= 0) return;
    const magnify_region r = place_region(x, y, window_w, window_h, m);
    if (alloc_magnification_idata(static_cast<int64_t>(r.width) * r.height) != 1) return;
    if (!out) return;
    mag_zoom_bytes(pixel_width(), image_w, image_h, out, window_w, window_h, m, r.width, r.height);
}

void display_mag(unsigned char *buffer, int width, int height, int flag) {
    // The X image describing the buffer, kept while the size and buffer stay the same; the
    // buffer belongs to mag_cdata, never to the image.
    static XImage *magnify_ximage = nullptr;
    static int old_width = 0, old_height = 0;
    static unsigned char *prev_image = nullptr;
    if (debug) {
        say("In display_mag width=%d height=%d\n", width, height);
    }
    if (width <= 0 || height <= 0 || !magnify_dA_drawable || !buffer) return;
    if (!magnify_ximage || width != old_width || height != old_height || buffer != prev_image) {
        debug_line("Create new ximage\n");
        if (magnify_ximage) {
            magnify_ximage->data = nullptr;
            XDestroyImage(magnify_ximage);
        }
        magnify_ximage =
            XCreateImage(display, myvisual, static_cast<unsigned>(mydepth), ZPixmap, 0,
                         reinterpret_cast<char *>(buffer), static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 8, 0);
        old_width = width;
        old_height = height;
        prev_image = buffer;
        if (!magnify_ximage) return;
    }
    if (debug) {
        say("XPutImage4 width=%d height=%d\n", width, height);
    }
    XPutImage(display, magnify_dA_drawable, magnify_dA_gc, magnify_ximage, 0, 0, 0, 0,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (flag && magnification >= 32 && magnify_display == MAGNIFY_PIXELS) draw_mag_values();
    if (magnify_dA_window) XClearWindow(display, magnify_dA_window);
    if (show_predictions && predictions_loaded) display_predictions_magnify(-1);
}

void draw_magnify(int x, int y, int dx, int dy, int flag) {
    // The last point (Image-window pixels, whole and exact), the base moves are measured from,
    // the zoom at the last call and the image pixel under the last point.
    static int prev_x = -100, prev_y = -100;
    static double prev_dx = -100.0, prev_dy = -100.0;
    static int prev_x2 = 0, prev_y2 = 0;
    static double prev_dx2 = 0, prev_dy2 = 0;
    static double prev_scale_factor = 0;
    static int img_x = 0, img_y = 0;

    debug_line("Called draw_magnify\n");
    if (!magnifyWindow || !XtIsManaged(magnifyWindow)) return;
    const bool zoom_changed = prev_scale_factor != 0 && prev_scale_factor != scale_factor;
    if (zoom_changed) {
        prev_x = prev_y = prev_x2 = prev_y2 = 0;
        prev_dx = prev_dy = prev_dx2 = prev_dy2 = 0;
    }
    if (!magnify_dA_drawable || !magnify_dA_gc) return;
    if (x == MAGNIFY_PAN_BASE && y == MAGNIFY_PAN_BASE) {
        prev_x2 = prev_x;
        prev_y2 = prev_y;
        prev_dx2 = prev_dx;
        prev_dy2 = prev_dy;
        return;
    }
    if (!image_up) return;
    if (prev_x != 0 && prev_y != 0) box(prev_x, prev_y, 0);

    // The point after a zoom change: the last image pixel at the new zoom, plus the offset.
    auto recompute = [&] {
        int x0 = 0, y0 = 0;
        i_xy_to_xy(img_x, img_y, &x0, &y0);
        const float ex = static_cast<float>(x0 + dx * scale_factor);
        const float ey = static_cast<float>(y0 + dy * scale_factor);
        prev_dx = prev_dx2 = ex;
        prev_dy = prev_dy2 = ey;
        prev_x2 = static_cast<int>(ex);
        prev_y2 = static_cast<int>(ey);
        prev_x = x0;
        prev_y = y0;
    };
    int gl_redraw = 0;
    if (x == MAGNIFY_AT_LAST && y == MAGNIFY_AT_LAST) {
        if (zoom_changed) recompute();
        gl_redraw = 1;
    } else if (x == MAGNIFY_PANNED && y == MAGNIFY_PANNED) {
        if (zoom_changed) {
            recompute();
        } else {
            const int ix = prev_x2 + static_cast<int>(std::rint(dx * scale_factor));
            const int iy = prev_y2 + static_cast<int>(std::rint(dy * scale_factor));
            const double ex = prev_dx2 + dx * scale_factor, ey = prev_dy2 + dy * scale_factor;
            if (ex == prev_dx && ey == prev_dy) {
                box(ix, iy, 1);
                return;
            }
            prev_x = ix;
            prev_y = iy;
            prev_dx = ex;
            prev_dy = ey;
        }
    } else {
        prev_x = prev_x2 = x;
        prev_y = prev_y2 = y;
        prev_dx = prev_dx2 = x;
        prev_dy = prev_dy2 = y;
    }
    prev_scale_factor = scale_factor;
    xy_to_xy(prev_x, prev_y, &img_x, &img_y);

    const int ww = magnifyWindow_width, wh = magnifyWindow_height;
    if (magnify_display == MAGNIFY_SURFACE) {
        const magnify_region r = place_region(prev_dx, prev_dy, ww, wh, magnification);
        // Without memory for the region the size check below draws nothing.
        (void)region_values(image_width, image_height, r.width, r.height);
    } else if (magnify_display % 2 == 1) {
        debug_line("Calling magnify_pixels\n");
        magnify_pixels(image_width, image_height, mag_cdata_fits() ? mag_cdata.data() : nullptr, ww,
                       wh, magnification, prev_dx, prev_dy);
    } else {
        if (mag_xfs) XSetFont(display, magnify_dA_gc, mag_xfs->fid);
        XSetForeground(display, magnify_dA_gc, blackpixel);
        magnify_values(image_width, ww, wh, prev_dx, prev_dy);
    }

    if (statWindow && XtIsManaged(statWindow)) show_stats(img_x, img_y, 0);

    int cells_x = 0, cells_y = 0;
    if (magnify_display == MAGNIFY_VALUES) {
        const int cell = std::max(magnify_font_width * ndigits, 1);
        cells_x = ww / cell;
        cells_y = wh / cell;
    } else {
        cells_x = magnify_cells(ww, magnification);
        cells_y = magnify_cells(wh, magnification);
    }
    box_dx = magnify_box_side(cells_x, scale_factor);
    box_dy = magnify_box_side(cells_y, scale_factor);
    box(prev_x, prev_y, 1);

    if (magnify_display % 2 == 1 && mag_cdata_fits()) display_mag(mag_cdata.data(), ww, wh, flag);
    if (magnify_display == MAGNIFY_SURFACE) {
        const int nx = magnification_width, ny = magnification_height;
        if (static_cast<int64_t>(magnification_idata.size()) < static_cast<int64_t>(nx) * ny)
            return; // no memory for the region: nothing is drawn
        if (use_gl) {
            gl_make_mesh(magnification_idata.data(), nx, ny, ww, wh, gl_redraw);
        } else if (make_mesh(magnification_idata.data(), nx, ny, ww, wh) == 1 &&
                   alloc_mesh_lines(static_cast<int64_t>(nx) * ny) == 1) {
            convert_to_xdrawlines(nx, ny, reinterpret_cast<screen_point *>(mesh_lines.data()));
            display_mesh_xdrawlines(mesh_lines.data());
        }
    } else {
        draw_beam_center(0);
    }
}
