// Composition of the Image window's picture without X: the scale (fitted or fixed), zoom in
// by repeating pixels through a column map, zoom out by the reduction filters or by picking
// every (1/scale)-th pixel, and the value reduction of read-only visuals. display_image puts
// the result on the screen.
#include "render/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Produces the window's pixels for an image at a scale, working through shared state: the buffers
// in mar, the globals scale_factor, new_width and new_height, and the smoothing settings. On
// read-only visuals the work has two stages: scale_image_truecolor first prepares full-size pixels
// or reduced values, then compose_picture maps and enlarges them, so the first must have run for
// the same scale. On other visuals compose_picture works from the finished pixels or filters the
// values itself. Enlarging goes through zoom_in, and plain reduction through subsample in the
// width of the pixel.
constexpr int MAX_ZOOMED = 16384; // largest subsampled picture side

// Picks rows and columns floor(i / s + 0.5) of src: the subsamplers' common body.
template <class T> int subsample(const T *src, int width, int height, T *dst, double scale) {
    const float s = (float)scale;
    // Written as !(s > 0) so that a NaN scale is refused along with zero and negative ones.
    if (!(s > 0) || s > 1) {
        say("Error: scale = %f\n", (double)s);
        return -1;
    }
    int w = (int)std::nearbyint((float)width * s), h = (int)std::nearbyint((float)height * s);
    if (w > MAX_ZOOMED || h > MAX_ZOOMED) {
        say("Warning: zoomed image too large: %d x %d, max = %d x %d\n", w, h, MAX_ZOOMED,
            MAX_ZOOMED);
        return -1;
    }
    // A very small scale can round a side to 0; one row and one column are still produced.
    w = std::max(w, 1);
    h = std::max(h, 1);
    // Maps an output index to its source index. At s = 0.5 a width of 5 gives w = 2 (2.5 rounds to
    // even), and outputs 0 and 1 take columns 0 and 2 (0.5 and 2.5, truncated). The clamp to last
    // keeps float rounding from reading past the edge.
    auto source = [s](int i, int last) {
        return std::min((int)((double)((float)i / s) + 0.5), last);
    };
    // The column map is the same for all rows, so the division is done once per column instead of
    // once per pixel.
    std::vector<int> column((size_t)w);
    for (int j = 0; j < w; j++)
        column[j] = source(j, width - 1);
    for (int i = 0; i < h; i++) {
        const T *row = src + (size_t)source(i, height - 1) * width;
        T *out = dst + (size_t)i * w;
        for (int j = 0; j < w; j++)
            out[j] = row[column[j]];
    }
    return 0;
}

// Pixels of b bytes copied through a column map; b is 1, 2 or 4.
template <class P>
void replicate(const unsigned char *src, int width, int height, unsigned char *dst, int out_w,
               int out_h, const std::vector<int> &column, float s) {
    for (int y = 0; y < out_h; y++) {
        // Truncation repeats a source row until y / s reaches the next whole number: at s = 2.5,
        // rows 0 to 2 come from source row 0 and rows 3 and 4 from row 1.
        const int source_row = std::min((int)((float)y / s), height - 1);
        const P *row = reinterpret_cast<const P *>(src) + (size_t)source_row * width;
        P *out = reinterpret_cast<P *>(dst) + (size_t)y * out_w;
        for (int x = 0; x < out_w; x++)
            memcpy(out + x, row + column[x], sizeof(P));
    }
}

// smooth_image acts as a threshold in percent: 100 smooths at whatever scale is asked, 50 from
// half size down, 25 from quarter size down. Other settings give false.
bool smoothing_due(float s) {
    return smooth_image == 100 || (smooth_image == 50 && s <= 0.5f) ||
           (smooth_image == 25 && s <= 0.25f);
}

int subsample_pixels(const unsigned char *data, int width, int height, unsigned char *dst,
                     float s) {
    if (bytes_per_pixel == 1) return czoom(data, width, height, dst, s);
    if (bytes_per_pixel == 2)
        return szoom(reinterpret_cast<const uint16_t *>(data), width, height,
                     reinterpret_cast<uint16_t *>(dst), s);
    return izoom(reinterpret_cast<const uint32_t *>(data), width, height,
                 reinterpret_cast<uint32_t *>(dst), s);
}

void debug_text(const char *line) {
    if (!debug) return;
    say("%s", line);
}

} // namespace

int czoom(const unsigned char *src, int width, int height, unsigned char *dst, double scale) {
    return subsample(src, width, height, dst, scale);
}
int szoom(const uint16_t *src, int width, int height, uint16_t *dst, double scale) {
    return subsample(src, width, height, dst, scale);
}
int izoom(const uint32_t *src, int width, int height, uint32_t *dst, double scale) {
    return subsample(src, width, height, dst, scale);
}
// Same picking as the others, but on signed image values: scale_image_truecolor reduces with it
// before the values are mapped to pixels.
int izoomjunk(const int32_t *src, int width, int height, int32_t *dst, double scale) {
    return subsample(src, width, height, dst, scale);
}

// The tighter of the two sides decides, rounded to a thousandth: a 1500 x 1200 image in a 500 x
// 500 window gives min(0.3333, 0.4167), so 0.333. Both sides must be nonzero, and the result is at
// least 0.01.
float fitted_scale(int width, int height) {
    const double r =
        std::min((double)imageWindow_width / width, (double)imageWindow_height / height);
    const float s = (float)(std::rint(1000 * r) / 1000);
    return s < 0.01f ? 0.01f : s;
}

// Rounds exactly as subsample does, including the minimum of 1, so a side computed here matches
// the rows and columns subsample writes for the same s.
int picture_side(int side, float s) {
    const int r = (int)std::nearbyint((float)side * s);
    return r < 1 ? 1 : r;
}

// Returns 1 on success, where subsample returns 0, and -1 for an empty picture or an unusable
// scale. The caller provides out_w * out_h pixels in dst.
int zoom_in(const unsigned char *src, int width, int height, unsigned char *dst, int out_w,
            int out_h, float s) {
    if (width < 1 || height < 1 || out_w < 1 || out_h < 1 || !(s > 0)) return -1;
    std::vector<int> column((size_t)out_w);
    for (int x = 0; x < out_w; x++)
        column[x] = std::min((int)((float)x / s), width - 1);
    if (bytes_per_pixel == 1)
        replicate<uint8_t>(src, width, height, dst, out_w, out_h, column, s);
    else if (bytes_per_pixel == 2)
        replicate<uint16_t>(src, width, height, dst, out_w, out_h, column, s);
    else
        replicate<uint32_t>(src, width, height, dst, out_w, out_h, column, s);
    return 1;
}

// Returns data itself, a pointer into mar.cdata_scaled, or null when that buffer can't grow. The
// scaled pointer holds until the buffer is next resized. new_width and new_height must belong to
// s, because the subsamplers derive their own row length from width and s.
const unsigned char *compose_picture(const unsigned char *data, int width, int height, float s) {
    const int w = new_width, h = new_height;
    // Widened before multiplying: 30000 x 20000 pixels of 4 bytes is 2.4 billion bytes, too many
    // for a 32-bit int.
    const int64_t need = (int64_t)w * h * bytes_per_pixel;
    // alloc_cdata sizes the scaled buffer for the scale; a tiny image at a large scale can
    // ask for a few pixels more than its estimate.
    if ((int64_t)mar.cdata_scaled.size() < need) {
        try {
            mar.cdata_scaled.resize((size_t)need);
        } catch (const std::exception &) {
            return nullptr;
        }
    }
    unsigned char *scaled = mar.cdata_scaled.data();
    const int32_t *values = mar.idata.data();
    if (s > 1) {
        // The mapping goes to mar.cdata while zoom_in reads data, so a changed contrast window
        // shows here when data points to that buffer.
        if (readonly_visual)
            data_to_pixel_magnify(values, mar.cdata.data(), width, height, hist_begin, hist_end,
                                  pixels, ncolors);
        zoom_in(data, width, height, scaled, w, h, s);
        return scaled;
    }
    if (smooth_image == 0) {
        if (s == 1) return data;
        if (readonly_visual) {
            debug_text("fast TrueColor data_to_pixel\n");
            // Reads the reduced values scale_image_truecolor left behind; nothing here refills
            // them.
            data_to_pixel(mar.idata_reduced.data(), scaled, w, h, hist_begin, hist_end, pixels,
                          ncolors);
        } else {
            debug_text("normal data_to_pixel\n");
            subsample_pixels(data, width, height, scaled, s);
        }
        return scaled;
    }
    if (readonly_visual && s != 1) {
        if (padsmooth == 1)
            data_to_pixel(mar.idata_reduced.data(), scaled, w, h, hist_begin, hist_end, pixels,
                          ncolors);
        else
            data_to_pixel_magnify(mar.idata_reduced.data(), scaled, w, h, hist_begin, hist_end,
                                  pixels, ncolors);
        return scaled;
    }
    // Reached by visuals that aren't read-only, and by read-only ones at scale 1. z_filter2 writes
    // pixels directly, whereas z_filter3 writes values that still need mapping.
    if (smoothing_due(s)) {
        if (padsmooth == 1 && s != 1) {
            z_filter3(values, width, height, mar.idata_reduced.data(), s);
            data_to_pixel(mar.idata_reduced.data(), scaled, w, h, hist_begin, hist_end, pixels,
                          ncolors);
        } else {
            z_filter2(values, width, height, scaled, s);
        }
        return scaled;
    }
    if (s == 1) return data;
    subsample_pixels(data, width, height, scaled, s);
    return scaled;
}

void scale_image_truecolor() {
    debug_text("Called scale_image_truecolor\n");
    if (image_width <= 0 || image_height <= 0 || !readonly_visual) return;
    if (autoscale) scale_factor = fitted_scale(image_width, image_height);
    if (debug) {
        say("scale_factor=%f\n", scale_factor);
    }
    const float s = (float)scale_factor;
    // From scale 1 up just the full-size pixels are made here; compose_picture does the repeating.
    if (s >= 1) {
        data_to_pixel_magnify(mar.idata.data(), mar.cdata.data(), image_width, image_height,
                              hist_begin, hist_end, pixels, ncolors);
        return;
    }
    // padsmooth forces the filter even where smoothing isn't due, because data_to_pixel then reads
    // the reduced values in 1/32 units, which plain picking wouldn't supply.
    if (smoothing_due(s) || padsmooth == 1)
        z_filter3(mar.idata.data(), image_width, image_height, mar.idata_reduced.data(), s);
    else
        izoomjunk(mar.idata.data(), image_width, image_height, mar.idata_reduced.data(), s);
}
