// The spot list over the Image window and over the Magnify window's pixels: boxes (coloured by
// class for generate files), integration circles, the outline of a DENZO spot raster and
// crosses at the centres; socket spots in the colours and sizes of their types. Each kind of
// shape goes to the server in one request per colour, each distinct shape once, and shapes
// that cannot show in the window are not sent.
#include "features/features_x.hpp"
#include "shell/shell.hpp"

#include <Xm/ToggleB.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

constexpr int PIXELS_MODE = 3; // magnify_display of the Pixels mode

void solid(GC gc, int width) {
    XSetLineAttributes(display, gc, width, LineSolid, CapProjecting, JoinMiter);
}
void standing(GC gc) {
    XSetLineAttributes(display, gc, 1, LineDoubleDash, CapProjecting, JoinMiter);
}

bool managed(Widget w) { return w && XtIsManaged(w); }

int spot_count() {
    return std::min<int>(reflection.count, static_cast<int>(reflection.entries.size()));
}

// Shapes gathered for one colour. Each distinct shape goes to the server once (drawing it again
// in the same colour changes no pixel), and the queue goes out whenever it has grown long, so
// memory stays bounded however many spots share a place.
struct shapes {
    shapes(Drawable target, GC context) : d(target), gc(context) {}
    Drawable d;
    GC gc;
    std::vector<XRectangle> boxes;
    std::vector<XArc> arcs;
    std::vector<XSegment> segments;
    std::unordered_set<uint64_t> seen_boxes, seen_arcs, seen_segments;
    static constexpr size_t QUEUE_MOST = size_t{1} << 18;

    // x, y, width, height (or x1, y1, x2, y2): four 16-bit fields.
    static uint64_t key(int a, int b, int c, int e) {
        return uint64_t(uint16_t(a)) | uint64_t(uint16_t(b)) << 16 | uint64_t(uint16_t(c)) << 32 |
               uint64_t(uint16_t(e)) << 48;
    }
    void full_check() {
        if (boxes.size() + arcs.size() + segments.size() >= QUEUE_MOST) draw();
    }
    void add_box(const screen_rect &r) {
        if (!seen_boxes.insert(key(r.x, r.y, r.width, r.height)).second) return;
        boxes.push_back(rect16(r));
        full_check();
    }
    void add_arc(const screen_rect &r) {
        if (!seen_arcs.insert(key(r.x, r.y, r.width, r.height)).second) return;
        arcs.push_back(arc16(r));
        full_check();
    }
    void add_segment(const XSegment &g) {
        if (!seen_segments.insert(key(g.x1, g.y1, g.x2, g.y2)).second) return;
        segments.push_back(g);
        full_check();
    }
    void draw() {
        // Long lists go in pieces so that no request exceeds the server's limit.
        constexpr size_t piece = 16000;
        for (size_t i = 0; i < boxes.size(); i += piece)
            XDrawRectangles(display, d, gc, boxes.data() + i,
                            static_cast<int>(std::min(piece, boxes.size() - i)));
        for (size_t i = 0; i < arcs.size(); i += piece)
            XDrawArcs(display, d, gc, arcs.data() + i,
                      static_cast<int>(std::min(piece, arcs.size() - i)));
        for (size_t i = 0; i < segments.size(); i += piece)
            XDrawSegments(display, d, gc, segments.data() + i,
                          static_cast<int>(std::min(piece, segments.size() - i)));
        boxes.clear();
        arcs.clear();
        segments.clear();
        forget(seen_boxes);
        forget(seen_arcs);
        forget(seen_segments);
    }
    // Emptied at a cost that does not stay with the largest size it ever had (a clear walks
    // every bucket, and colours may change after every spot).
    static void forget(std::unordered_set<uint64_t> &seen) {
        if (seen.bucket_count() > 1024)
            std::unordered_set<uint64_t>().swap(seen);
        else
            seen.clear();
    }

    static XRectangle rect16(const screen_rect &r) {
        return {static_cast<short>(r.x), static_cast<short>(r.y),
                static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)};
    }
    static XArc arc16(const screen_rect &r) {
        return {static_cast<short>(r.x),
                static_cast<short>(r.y),
                static_cast<unsigned short>(r.width),
                static_cast<unsigned short>(r.height),
                0,
                360 * 64};
    }
};

short clamp16(long v) { return static_cast<short>(std::clamp<long>(v, -32768, 32767)); }

// The size of what is drawn on: shapes wholly beyond it are never sent.
void drawable_size(Drawable d, int *w, int *h) {
    Window root;
    int x, y;
    unsigned int dw = 0, dh = 0, border, depth;
    if (!XGetGeometry(display, d, &root, &x, &y, &dw, &dh, &border, &depth)) dw = dh = 32767;
    *w = static_cast<int>(std::min(dw, 32767u));
    *h = static_cast<int>(std::min(dh, 32767u));
}

// A box around the spot on the Image window, at least min_side screen pixels each way.
void add_image_box(shapes &s, const spot_entry &e, int bw, int bh, int min_side, int vw, int vh) {
    exact_rect x;
    screen_rect r;
    if (!image_spot_rect(e.x, e.y, bw, bh, scale_factor, image_xpos, image_ypos, &x)) return;
    x.w = std::max(x.w, double(min_side));
    x.h = std::max(x.h, double(min_side));
    if (outline_rect_in_view(x.x, x.y, x.w, x.h, vw, vh, &r)) s.add_box(r);
}

// A circle of radius r image pixels around the spot on the Image window.
void add_image_circle(shapes &s, const spot_entry &e, int r, int vw, int vh) {
    exact_rect x;
    screen_rect a;
    if (!image_spot_rect(e.x, e.y, 2.0 * r, 2.0 * r, scale_factor, image_xpos, image_ypos, &x))
        return;
    if (outline_circle_in_view(x.x, x.y, x.w, vw, vh, &a)) s.add_arc(a);
}

// A box of w x h window pixels from the corner (bx, by) on the Magnify window.
void add_magnify_box(shapes &s, int bx, int by, long w, long h) {
    screen_rect r;
    if (outline_rect_in_view(bx, by, double(w), double(h), magnifyWindow_width,
                             magnifyWindow_height, &r))
        s.add_box(r);
}

// A circle of radius r window pixels around (cx, cy) on the Magnify window.
void add_magnify_circle(shapes &s, int cx, int cy, long r) {
    screen_rect a;
    if (outline_circle_in_view(double(cx - r), double(cy - r), double(2 * r), magnifyWindow_width,
                               magnifyWindow_height, &a))
        s.add_arc(a);
}

void finish_image() {
    if (use_i_pixmap) XClearWindow(display, image_dA_window);
    standing(image_dA_gc);
}

void finish_magnify() {
    // The window shows its background pixmap again; drawn on the window itself, it stays.
    if (magnify_dA_pixmap) XClearWindow(display, magnify_dA_window);
    standing(magnify_dA_gc);
}

// Whether the n spots of the list can be drawn on the Magnify window: it is shown and has its
// graphics context.
bool magnify_spots_shown(int n) {
    return n >= 1 && display && magnify_dA_gc && managed(magnifyWindow);
}

// Sets the Magnify window's context to solid lines as wide as the magnification asks, in the
// colour of full spots; returns where to draw: the window's backing pixmap, else the window.
Drawable start_magnify_spots() {
    solid(magnify_dA_gc, magnify_line_width(magnification));
    XSetForeground(display, magnify_dA_gc, spot_full);
    return magnify_dA_pixmap ? magnify_dA_pixmap : magnify_dA_window;
}

bool placed(const spot_entry &e) { return std::isfinite(e.x) && std::isfinite(e.y); }

} // namespace

void display_spots_image() {
    const int n = spot_count();
    if (n < 1 || !display || !image_dA_gc) return;
    GC gc = image_dA_gc;
    const Drawable d = image_dA_drawable;
    solid(gc, 1);
    int vw = 0, vh = 0;
    drawable_size(d, &vw, &vh);
    shapes s{d, gc};
    int bw = reflection.raster_width, bh = reflection.raster_height;
    const bool boxes = bw != 0 && bh != 0;
    if (bw < 0 || bh < 0) bw = bh = 28;
    // One request per run of spots of one colour; the foreground changes only between runs.
    auto runs = [&](auto add) {
        bool first = true;
        uint64_t pixel = 0;
        for (int i = 0; i < n; i++) {
            const spot_entry &e = reflection.entries[size_t(i)];
            const uint64_t p = spottype[std::clamp(e.type, 0, SPOT_TYPES - 1)].pixel;
            if (first || p != pixel) {
                s.draw();
                XSetForeground(display, gc, p);
                pixel = p;
                first = false;
            }
            if (placed(e)) add(e);
        }
        s.draw();
    };
    if (boxes) runs([&](const spot_entry &e) { add_image_box(s, e, bw, bh, 0, vw, vh); });
    runs([&](const spot_entry &e) {
        const int r = spot_type_radius(spottype[std::clamp(e.type, 0, SPOT_TYPES - 1)].size);
        if (r > 0) add_image_circle(s, e, r, vw, vh);
    });
    finish_image();
}

void display_predictions_image(int index) {
    const int n = spot_count();
    if (n < 1 || !display || !image_dA_gc) return;
    if (prediction_format == 6) {
        display_spots_image();
        return;
    }
    if (index >= n) return;
    GC gc = image_dA_gc;
    const Drawable d = image_dA_drawable;
    solid(gc, 1);
    XSetForeground(display, gc, spot_full);
    int vw = 0, vh = 0;
    drawable_size(d, &vw, &vh);
    int bw = 0, bh = 0;
    image_box_size(reflection, &bw, &bh);
    shapes s{d, gc};
    const int from = index >= 0 ? index : 0, to = index >= 0 ? index + 1 : n;
    if (index < 0 && prediction_format == 5) {
        const Pixel colours[4] = {spot_full, spot_part, spot_ovlp, spot_wide};
        for (int c = 0; c < 4; c++) {
            XSetForeground(display, gc, colours[c]);
            for (int i = 0; i < n; i++) {
                const spot_entry &e = reflection.entries[size_t(i)];
                if (e.type == c && placed(e)) add_image_box(s, e, bw, bh, 0, vw, vh);
            }
            s.draw();
        }
    } else {
        for (int i = from; i < to; i++) {
            const spot_entry &e = reflection.entries[size_t(i)];
            if (placed(e)) add_image_box(s, e, bw, bh, 2, vw, vh);
        }
        s.draw();
    }
    const int r = image_integration_radius(reflection, pixelsize);
    if (r > 0) {
        XSetForeground(display, gc, spot_pixel);
        for (int i = from; i < to; i++) {
            const spot_entry &e = reflection.entries[size_t(i)];
            if (placed(e)) add_image_circle(s, e, r, vw, vh);
        }
        s.draw();
    }
    finish_image();
}

void display_spots_magnify() {
    const int n = spot_count();
    if (!magnify_spots_shown(n)) return;
    GC gc = magnify_dA_gc;
    const Drawable d = start_magnify_spots();
    const int m = magnification;
    int bw = reflection.raster_width, bh = reflection.raster_height;
    const bool boxes = !((bw == 0 || bh == 0) && bw >= 0 && bh >= 0);
    if (bw < 0 || bh < 0) bw = bh = 7;
    // Exact window sizes: a box wider than X's 16-bit fields is clipped to the view, not cut.
    const long box_w = long(bw) * m, box_h = long(bh) * m;
    const int view_w = int(box_w), view_h = int(box_h); // sides at most MAX_SPOT_BOX
    shapes s{d, gc};
    uint64_t pixel = spot_full;
    for (int i = 0; i < n; i++) {
        const spot_entry &e = reflection.entries[size_t(i)];
        const spot_type_entry &t = spottype[std::clamp(e.type, 0, SPOT_TYPES - 1)];
        if (t.pixel != pixel) {
            s.draw();
            XSetForeground(display, gc, t.pixel);
            pixel = t.pixel;
        }
        if (!placed(e)) continue;
        int cx = 0, cy = 0, bx = 0, by = 0;
        const long r = long(spot_type_radius(t.size)) * m;
        if (r > 0 && magnify_spot_centre(e.x, e.y, &cx, &cy) &&
            magnify_in_view(cx, cy, view_w, view_h))
            add_magnify_circle(s, cx, cy, r);
        if (boxes && bw > 0 && bh > 0 && magnify_box_corner_exact(e.x, e.y, bw, bh, &bx, &by) &&
            magnify_in_view(bx, by, view_w, view_h))
            add_magnify_box(s, bx, by, box_w, box_h);
    }
    s.draw();
    finish_magnify();
}

void display_predictions_magnify(int index) {
    const int n = spot_count();
    if (!magnify_spots_shown(n)) return;
    if (prediction_format == 6) {
        display_spots_magnify();
        return;
    }
    if (index >= n) return;
    GC gc = magnify_dA_gc;
    const Drawable d = start_magnify_spots();
    const int m = magnification;
    int bw = reflection.raster_width, bh = reflection.raster_height;
    if (bw < 1 || bh < 1) bw = bh = 7;
    const int box_w = bw * m, box_h = bh * m; // sides at most 4096 x 128
    shapes s{d, gc};
    auto box_of = [&](const spot_entry &e) {
        int bx = 0, by = 0;
        if (placed(e) && magnify_box_corner_exact(e.x, e.y, bw, bh, &bx, &by) &&
            magnify_in_view(bx, by, box_w, box_h))
            add_magnify_box(s, bx, by, box_w, box_h);
    };
    // Crosses at the centres, each distinct place once (drawn again, it changes no pixel).
    std::unordered_set<uint64_t> crossed;
    auto cross_of = [&](const spot_entry &e) {
        int cx = 0, cy = 0;
        if (placed(e) && magnify_spot_centre(e.x, e.y, &cx, &cy) &&
            magnify_in_view(cx, cy, box_w, box_h) &&
            crossed.insert(uint64_t(uint32_t(cx)) << 32 | uint32_t(cy)).second)
            XCross(display, d, gc, cx, cy, 2 * m, 1);
    };
    if (index >= 0) {
        box_of(reflection.entries[size_t(index)]);
        s.draw();
        solid(gc, 1);
        XSetForeground(display, gc, spot_pixel);
        cross_of(reflection.entries[size_t(index)]);
        s.draw();
        finish_magnify();
        return;
    }
    if (prediction_format == 5) {
        const Pixel colours[4] = {spot_full, spot_part, spot_ovlp, spot_wide};
        for (int c = 0; c < 4; c++) {
            XSetForeground(display, gc, colours[c]);
            for (int i = 0; i < n; i++)
                if (reflection.entries[size_t(i)].type == c) box_of(reflection.entries[size_t(i)]);
            s.draw();
        }
    } else {
        for (int i = 0; i < n; i++)
            box_of(reflection.entries[size_t(i)]);
        s.draw();
    }
    // The raster's outlines, traced once and moved to the corner of every box that meets the
    // window; spots sharing a corner share the outline, which goes out once.
    static segment16 outline[OUTLINE_SEGMENTS];
    const int32_t *raster =
        reflection.spot_raster.empty() ||
                reflection.spot_raster.size() < size_t(std::max(0, reflection.raster_width)) *
                                                    size_t(std::max(0, reflection.raster_height))
            ? nullptr
            : reflection.spot_raster.data();
    auto outline_of = [&](int v) {
        const int k =
            outline_raster2(raster, reflection.raster_width, reflection.raster_height, outline, v);
        std::unordered_set<uint64_t> corners;
        for (int i = 0; i < n && k > 0; i++) {
            const spot_entry &e = reflection.entries[size_t(i)];
            int bx = 0, by = 0;
            if (!placed(e) || !magnify_box_corner_exact(e.x, e.y, bw, bh, &bx, &by) ||
                !magnify_in_view(bx, by, box_w, box_h) ||
                !rect_meets_view(bx, by, box_w, box_h, magnifyWindow_width, magnifyWindow_height) ||
                !corners.insert(uint64_t(uint32_t(bx)) << 32 | uint32_t(by)).second)
                continue;
            for (int j = 0; j < k; j++) {
                const segment16 &g = outline[j];
                const long x1 = long(m * g.x1 + bx + 0.5), y1 = long(m * g.y1 + by + 0.5);
                const long x2 = long(m * g.x2 + bx + 0.5), y2 = long(m * g.y2 + by + 0.5);
                if (!rect_meets_view(std::min(x1, x2), std::min(y1, y2), std::labs(x2 - x1),
                                     std::labs(y2 - y1), magnifyWindow_width,
                                     magnifyWindow_height))
                    continue;
                s.add_segment({clamp16(x1), clamp16(y1), clamp16(x2), clamp16(y2)});
            }
        }
        return k;
    };
    XSetForeground(display, gc, guard_pixel);
    outline_of(0);
    s.draw();
    XSetForeground(display, gc, spot_pixel);
    const int spot_segments = outline_of(2);
    s.draw();
    const double q = magnify_integration_radius(reflection, pixelsize);
    if (spot_segments == 0 && q > 2) {
        const long r = std::lrint(std::trunc(q * m));
        for (int i = 0; i < n; i++) {
            const spot_entry &e = reflection.entries[size_t(i)];
            int cx = 0, cy = 0;
            if (!placed(e) || !magnify_spot_centre(e.x, e.y, &cx, &cy) ||
                !magnify_in_view(cx, cy, box_w, box_h))
                continue;
            add_magnify_circle(s, cx, cy, r);
        }
        s.draw();
    }
    solid(gc, 1);
    for (int i = 0; i < n; i++)
        cross_of(reflection.entries[size_t(i)]);
    s.draw();
    finish_magnify();
}

void display_predictions(int index) {
    if (spot_count() < 1) return;
    if (managed(imageWindow)) {
        if (prediction_format == 6)
            display_spots_image();
        else
            display_predictions_image(index);
    }
    if (managed(magnifyWindow) && magnify_display == PIXELS_MODE) {
        if (prediction_format == 6)
            display_spots_magnify();
        else
            display_predictions_magnify(index);
    }
}

void install_spot_hooks() {
    spots_redisplay_hook = put_picture_again;
    spots_toggle_on_hook = [] {
        if (showPredtoggleButton) XmToggleButtonSetState(showPredtoggleButton, True, False);
    };
    spots_draw_hook = display_predictions;
    spots_magnify_hook = draw_magnify;
    spots_readout_hook = [] { img_value(-1); };
    spots_beam_cross_hook = [] { draw_beam_center(1); };
    peak_switches_hook = [] {
        auto state = [](Widget w, int old) { return w ? XmToggleButtonGetState(w) ? 1 : 0 : old; };
        ignore_ice_toggle = state(ignoreIcetoggleButton, ignore_ice_toggle);
        fast_peak_search_toggle = state(fastpeaksearchtoggleButton, fast_peak_search_toggle);
        avoid_zero_pixels_toggle = state(avoidzeropixelstoggleButton, avoid_zero_pixels_toggle);
    };
    spot_fields = {
        ryzoworking_text,        wavelength_textField, distance_textField,   beam_x_textField,
        beam_y_textField,        h_textField,          k_textField,          l_textField,
        hkl_x_textField,         hkl_y_textField,      textField_dps_nspots, textField_dps_isigma,
        textField_dps_minspacing};
}
