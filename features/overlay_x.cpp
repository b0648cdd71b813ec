// Temporary shapes over the Image and Magnify windows (rubber-band line and circle, the Magnify
// box, the beam-centre crosses) and the thick line, circle and cross they are drawn with.
// With a backing pixmap a shape is erased by drawing it again tiled from the pixmap; an Image
// window without one remembers the points it drew and puts the picture's pixels back.
#include "features/features_x.hpp"
#include "shell/shell.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

// The point lists are handed to Xlib as XPoint arrays.
static_assert(sizeof(point16) == sizeof(XPoint) && offsetof(point16, y) == offsetof(XPoint, y));

namespace {

// ---- clipping to what X's 16-bit fields carry -------------------------------------------------

// Shapes are cut to this square: far larger than any window, far inside the 16-bit range, so a
// wide line's own arithmetic in the server stays in range too.
constexpr double CLIP_MIN = -16384.0, CLIP_MAX = 16383.0;

// Rounded to the nearest (halves away from zero), not truncated: a clipped end lies between
// pixels, and the nearest one keeps the cut segment on its line.
short to_short(double v) {
    return static_cast<short>(saturate_to_int32(std::round(v), CLIP_MIN, CLIP_MAX));
}

// The part of the segment inside the clip square (Liang-Barsky); false when none is.
bool clip_segment(double &x1, double &y1, double &x2, double &y2) {
    if (x1 >= CLIP_MIN && x1 <= CLIP_MAX && y1 >= CLIP_MIN && y1 <= CLIP_MAX && x2 >= CLIP_MIN &&
        x2 <= CLIP_MAX && y2 >= CLIP_MIN && y2 <= CLIP_MAX)
        return true;
    const double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - CLIP_MIN, CLIP_MAX - x1, y1 - CLIP_MIN, CLIP_MAX - y1};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    const double ox = x1, oy = y1;
    x1 = ox + t0 * dx;
    y1 = oy + t0 * dy;
    x2 = ox + t1 * dx;
    y2 = oy + t1 * dy;
    return true;
}

void thin_line(Display *dpy, Drawable d, GC gc, double x1, double y1, double x2, double y2) {
    if (!clip_segment(x1, y1, x2, y2)) return;
    XDrawLine(dpy, d, gc, to_short(x1), to_short(y1), to_short(x2), to_short(y2));
}

// Truncated after adding 0.5: the nearest integer for positions on the window's positive side.
int cvt(double v) { return saturate_to_int32(v + 0.5); }

// The four corners of a thick line's outline, in the order its edges are drawn.
struct thick_corners {
    int x[4], y[4];
};
thick_corners thick_line_corners(int x1, int y1, int x2, int y2, int width) {
    const double h = (width - 1) * 0.5;
    double c, s;
    if (x1 == x2) {
        c = 1;
        s = 0;
    } else if (y1 == y2) {
        c = 0;
        s = 1;
    } else {
        const double theta = std::atan2(static_cast<double>(x1 - x2), static_cast<double>(y2 - y1));
        c = std::cos(theta);
        s = std::sin(theta);
    }
    return {{cvt(x1 - c * h), cvt(x2 - c * h), cvt(x1 + c * h), cvt(x2 + c * h)},
            {cvt(y1 - s * h), cvt(y2 - s * h), cvt(y1 + s * h), cvt(y2 + s * h)}};
}
// Edges P1-P2, P3-P4, P1-P3, P2-P4 as corner indices.
constexpr int thick_edges[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};

// ---- the point way (Image window without a backing pixmap) ----------------------------------

// Points of a shape, with room fixed when the list is made; points beyond it are dropped.
struct point_list {
    int32_t count = 0;
    std::vector<point16> points;
    int room() const { return static_cast<int>(points.size()); }
    void add(int x, int y) {
        if (count < room()) points[static_cast<size_t>(count++)] = {to_short(x), to_short(y)};
    }
    void add_line(int x1, int y1, int x2, int y2) {
        const int n = digline(x1, y1, x2, y2, points.data() + count, room() - count);
        count += std::min(n, room() - count);
    }
    void add_circle(int cx, int cy, int r) {
        const int n = digcircle(cx, cy, r, points.data() + count, room() - count);
        count += std::min(n, room() - count);
    }
};

// The lists one Image-window operation keeps: what it drew last (a circle also its inner
// edge) and, on one-byte visuals, one list per pixel value for erasing with few requests.
struct point_way {
    bool init = false;   // lists made
    bool failed = false; // they could not be had: the operation draws nothing the point way
    std::vector<point_list> sp;
    point_list old_points, old_points2;
    int prev_wh = 0;    // image_width x image_height at the last size check
    int generation = 0; // lists_generation when they were made
};

// ---- what each overlay drew ------------------------------------------------------------------

// Positions computed again after a zoom are held to +-SCREEN_LIMIT, far beyond any window and
// inside int.
constexpr double SCREEN_LIMIT = 1e9;

// An Image-window offset from the picture's corner at a zoom r times the one it was taken at.
int rescaled(int offset, double r) {
    return saturate_to_int32(std::rint(offset * r), -SCREEN_LIMIT, SCREEN_LIMIT);
}

// Each drawing primitive remembers its last draw between calls, so that a call with draw 0
// erases exactly what it drew and mode 4 draws it again after the picture moved or zoomed.
// Image-window positions are window pixels; `way` holds the point lists drawn (see point_way)
// and scale_factor, image_xpos and image_ypos the zoom and picture offset at that draw (scale
// 0: none yet). Magnify positions are image pixels, so that they follow the Magnify region.
struct image_line_memory {
    point_way way;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // ends
    int lw = 1;                         // line width of the tiled erase
    double scale_factor = 0;
    int image_xpos = 0, image_ypos = 0;
};
struct image_circle_memory {
    point_way way;
    int cx = 0, cy = 0, radius = 0;
    int lw = 1;
    double scale_factor = 0;
    int image_xpos = 0, image_ypos = 0;
};
struct image_box_memory {
    point_way way;
};
struct image_cross_memory {
    point_way way;
    int cx = 0, cy = 0; // centre: its strips are cleared again on erase over the image pixmap
};
struct magnify_line_memory {
    double image_x1 = 0, image_y1 = 0, image_x2 = 0, image_y2 = 0;
    int lw = 1;
};
struct magnify_circle_memory {
    double image_x = 0, image_y = 0;
    int radius = 0;
    int magnification = 8; // the magnification the radius was drawn at
};
struct magnify_cross_memory {
    int x = -1000, y = -1000; // window pixels
};

image_line_memory image_line;
image_circle_memory image_circle;
image_box_memory image_box;
image_cross_memory image_cross;
magnify_line_memory magnify_line;
magnify_circle_memory magnify_circle;
magnify_cross_memory magnify_cross;

// Raised by forget_overlay_lists: every operation's lists are made afresh at its next call.
int lists_generation = 0;

void refresh(point_way &w) {
    if (w.generation == lists_generation) return;
    w = point_way{};
    w.generation = lists_generation;
}

// Makes the lists of room points each; false (after the operation's message) without memory.
bool make_lists(point_way &w, long room, const char *what) {
    refresh(w);
    if (w.init) return !w.failed;
    w.init = true;
    w.prev_wh = image_width * image_height;
    const size_t n = static_cast<size_t>(std::max(room, 1L));
    try {
        if (bytes_per_pixel <= 1) w.sp.resize(256);
    } catch (const std::bad_alloc &) {
        say("Ryzo: calloc for %s_Points failed.\n", what);
        w.failed = true;
        return false;
    }
    try {
        for (auto &l : w.sp)
            l.points.resize(n);
        w.old_points.points.resize(n);
        w.old_points2.points.resize(n);
    } catch (const std::bad_alloc &) {
        say("Ryzo: malloc for %s_Points failed.\n", what);
        w.sp.clear();
        w.failed = true;
        return false;
    }
    return true;
}

// Screen diagonal and the list rooms derived from it.
double screen_diagonal() {
    return std::sqrt(static_cast<double>(ryzo_screen_width) * ryzo_screen_width +
                     static_cast<double>(ryzo_screen_height) * ryzo_screen_height);
}

// After a new image of another pixel count, the first call only takes note of it.
bool size_changed(point_way &w) {
    refresh(w);
    if (!w.init) return false;
    const int wh = image_width * image_height;
    if (wh == w.prev_wh) return false;
    w.prev_wh = wh;
    return true;
}

void set_fg(GC gc, unsigned long pixel) { XSetForeground(display, gc, pixel); }

// A run of points in chunks of five, alternately first colour and white; then black.
void draw_dashed(Drawable d, GC gc, const point16 *p, int n, unsigned long first) {
    for (int i = 0, chunk = 0; i < n; i += 5, chunk++) {
        set_fg(gc, chunk % 2 ? whitepixel : first);
        XDrawPoints(display, d, gc, reinterpret_cast<XPoint *>(const_cast<point16 *>(p + i)),
                    std::min(5, n - i), CoordModeOrigin);
    }
    set_fg(gc, blackpixel);
}

// The display buffer of the picture shown: cdata at scale 1, else the scaled buffer.
const display_vector &picture_buffer() {
    return scale_factor == 1.0 ? mar.cdata : mar.cdata_scaled;
}

struct picture_ref {
    const unsigned char *data = nullptr;
    size_t size = 0; // bytes known to be there
    int width = 0, height = 0;
};

picture_ref picture_of(const unsigned char *data, int w, int h) {
    picture_ref p{data, 0, w, h};
    for (const display_vector *v : {&mar.cdata, &mar.cdata_scaled})
        if (data && data == v->data()) p.size = v->size();
    if (data && !p.size)
        p.size = static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) *
                 static_cast<size_t>(bytes_per_pixel);
    return p;
}

// The picture's pixel under window point p, or colour 0's pixel outside the picture.
unsigned long pixel_under(const picture_ref &pic, point16 p) {
    const int col = p.x - image_xpos, row = p.y - image_ypos;
    const unsigned long background = colors[0].pixel;
    if (!pic.data || col < 0 || row < 0 || col >= pic.width || row >= pic.height) return background;
    const size_t bpp = static_cast<size_t>(bytes_per_pixel);
    const size_t at = (static_cast<size_t>(row) * pic.width + col) * bpp;
    if (at + bpp > pic.size) return background;
    if (bpp <= 1) return pic.data[at];
    if (bpp == 2) {
        uint16_t v;
        memcpy(&v, pic.data + at, 2);
        if (swap_pixel_bytes && v != background) v = static_cast<uint16_t>(v << 8 | v >> 8);
        return v;
    }
    uint32_t v;
    memcpy(&v, pic.data + at, 4);
    if (swap_pixel_bytes && v != background) v = __builtin_bswap32(v);
    return v;
}

unsigned long gc_foreground(GC gc) {
    XGCValues v{};
    XGetGCValues(display, gc, GCForeground, &v);
    return v.foreground;
}

// Puts the picture back under the points of list. One-byte visuals sort the points by pixel
// value and send one request per value; deeper ones change the foreground only where the
// value changes along the list (*last carries it on across lists). restore_fg sets the GC's
// foreground back afterwards.
void restore_points(point_way &w, point_list &list, Drawable d, GC gc, const picture_ref &pic,
                    bool restore_fg, long *last) {
    if (bytes_per_pixel <= 1) {
        const unsigned long fg = gc_foreground(gc);
        for (int i = 0; i < list.count; i++) {
            point_list &s = w.sp[pixel_under(pic, list.points[static_cast<size_t>(i)]) & 255];
            if (s.count < s.room()) s.points[static_cast<size_t>(s.count++)] = list.points[i];
        }
        for (unsigned long v = 0; v < 256; v++) {
            point_list &s = w.sp[v];
            if (s.count == 0) continue;
            set_fg(gc, v);
            if (s.count == 1)
                XDrawPoint(display, d, gc, s.points[0].x, s.points[0].y);
            else
                XDrawPoints(display, d, gc, reinterpret_cast<XPoint *>(s.points.data()), s.count,
                            CoordModeOrigin);
            s.count = 0;
        }
        set_fg(gc, fg);
    } else {
        const unsigned long fg = restore_fg ? gc_foreground(gc) : 0;
        for (int i = 0; i < list.count; i++) {
            const point16 p = list.points[static_cast<size_t>(i)];
            const long v = static_cast<long>(pixel_under(pic, p));
            if (v != *last) set_fg(gc, static_cast<unsigned long>(v));
            *last = v;
            XDrawPoint(display, d, gc, p.x, p.y);
        }
        if (restore_fg) set_fg(gc, fg);
    }
    list.count = 0;
}

void restore_list(point_way &w, point_list &list, Drawable d, GC gc, const picture_ref &pic,
                  bool restore_fg) {
    long last = -1;
    restore_points(w, list, d, gc, pic, restore_fg, &last);
}

// Nothing to draw on (no display yet, no window, no context): the operation does nothing.
bool no_target(Drawable d, GC gc) { return !display || !d || !gc; }

void set_tiled(GC gc) { XSetFillStyle(display, gc, FillTiled); }
void set_solid(GC gc) { XSetFillStyle(display, gc, FillSolid); }

} // namespace

void forget_overlay_lists() { lists_generation++; }

// ---- thick shapes ---------------------------------------------------------------------------

void XLine(Display *dpy, Drawable d, GC gc, int x1, int y1, int x2, int y2, int width) {
    if (width <= 2) {
        thin_line(dpy, d, gc, x1, y1, x2, y2);
        return;
    }
    const thick_corners k = thick_line_corners(x1, y1, x2, y2, width);
    for (const auto &e : thick_edges)
        thin_line(dpy, d, gc, k.x[e[0]], k.y[e[0]], k.x[e[1]], k.y[e[1]]);
}

void XCircle(Display *dpy, Drawable d, GC gc, int cx, int cy, int radius, int width) {
    const double r = radius;
    if (width <= 2) {
        draw_arc_clipped(dpy, d, gc, cx - r, cy - r, 2 * r, 2 * r, 0, 23040);
        return;
    }
    const double h = (width - 1) * 0.5;
    if (2 * r - width >= 0) {
        const double size = 2 * r - width + 1;
        draw_arc_clipped(dpy, d, gc, cvt(cx - (r - h)), cvt(cy - (r - h)), size, size, 0, 23040);
    }
    if (2 * r + width >= 2) {
        const double size = 2 * r + width - 1;
        draw_arc_clipped(dpy, d, gc, cvt(cx - (r + h)), cvt(cy - (r + h)), size, size, 0, 23040);
    }
}

void XCross(Display *dpy, Drawable d, GC gc, int x, int y, int size, int width) {
    const int a = size / 2;
    if (width <= 2) {
        thin_line(dpy, d, gc, x - a, y, x + a, y);
        thin_line(dpy, d, gc, x, y - a, x, y + a);
        return;
    }
    const int o = static_cast<int>(width * 0.5);
    const int L = x - a, R = x + a, T = y - a, B = y + a;
    const int s[12][4] = {{L, y - o, x - o, y - o}, {L, y + o, x - o, y + o}, {L, y - o, L, y + o},
                          {R, y - o, x + o, y - o}, {R, y + o, x + o, y + o}, {R, y - o, R, y + o},
                          {x - o, T, x - o, y - o}, {x + o, T, x + o, y - o}, {x - o, T, x + o, T},
                          {x - o, B, x - o, y + o}, {x + o, B, x + o, y + o}, {x - o, B, x + o, B}};
    XSegment segs[12];
    int n = 0;
    for (const auto &e : s) {
        double x1 = e[0], y1 = e[1], x2 = e[2], y2 = e[3];
        if (!clip_segment(x1, y1, x2, y2)) continue;
        segs[n++] = {to_short(x1), to_short(y1), to_short(x2), to_short(y2)};
    }
    if (n) XDrawSegments(dpy, d, gc, segs, n);
}

namespace {
// The pixmap way of a line: drawn in black (its width remembered in prev_lw), or erased by
// drawing it again with the remembered width from the tile.
void tiled_line(Drawable d, GC gc, int x1, int y1, int x2, int y2, int width, int draw,
                int &prev_lw) {
    if (draw) {
        set_fg(gc, blackpixel);
        XLine(display, d, gc, x1, y1, x2, y2, width);
        prev_lw = width;
    } else {
        set_tiled(gc);
        XLine(display, d, gc, x1, y1, x2, y2, prev_lw);
        set_solid(gc);
    }
}
} // namespace

// ---- clipped arcs and polylines -------------------------------------------------------------

void draw_arc_clipped(Display *dpy, Drawable d, GC gc, double x, double y, double w, double h,
                      int angle1, int angle2) {
    if (!(w >= 0 && h >= 0)) return;
    // The drawable's size: an arc reaching well beyond it (a ring at high zoom) would make the
    // server rasterise all of it, and its box may not fit X's 16-bit fields.
    Window root;
    int gx, gy;
    unsigned dw = 0, dh = 0, border, depth;
    if (!XGetGeometry(dpy, d, &root, &gx, &gy, &dw, &dh, &border, &depth)) return;
    constexpr double margin = 64;
    const double L = -margin, T = -margin, R = dw + margin, B = dh + margin;
    if (x >= L && y >= T && x + w <= R && y + h <= B) {
        XDrawArc(dpy, d, gc, static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(w),
                 static_cast<unsigned>(h), angle1, angle2);
        return;
    }
    // Chords along the arc, off it by at most a quarter pixel (length sqrt(2 r)), sent as
    // polylines (so the dashes run on) for the stretches near the drawable only. X's arc angles are
    // those of the ellipse's parameter: the point at angle t is (cx + w/2 cos t, cy - h/2 sin t).
    const double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
    if (cx + rx < L || cx - rx > R || cy + ry < T || cy - ry > B) return;
    const double t0 = angle1 / 64.0 * M_PI / 180, span = angle2 / 64.0 * M_PI / 180;
    const double r = std::max({rx, ry, 1.0});
    const int chords = saturate_to_int32(std::fabs(span) * std::sqrt(r / 2), 16, 1e6);
    std::vector<XPoint> run;
    auto flush = [&] {
        if (run.size() >= 2)
            XDrawLines(dpy, d, gc, run.data(), static_cast<int>(run.size()), CoordModeOrigin);
        run.clear();
    };
    double px = cx + rx * std::cos(t0), py = cy - ry * std::sin(t0);
    auto near = [&](double ax, double ay, double bx, double by) {
        return std::max(ax, bx) >= L && std::min(ax, bx) <= R && std::max(ay, by) >= T &&
               std::min(ay, by) <= B;
    };
    for (int i = 1; i <= chords; i++) {
        const double t = t0 + span * i / chords;
        const double nx = cx + rx * std::cos(t), ny = cy - ry * std::sin(t);
        if (near(px, py, nx, ny)) {
            if (run.empty()) run.push_back({to_short(px), to_short(py)});
            run.push_back({to_short(nx), to_short(ny)});
        } else {
            flush();
        }
        px = nx;
        py = ny;
    }
    flush();
}

void draw_polyline_clipped(Display *dpy, Drawable d, GC gc, const ring_point *p, int n) {
    if (n < 2) return;
    bool fits = true;
    for (int i = 0; i < n && fits; i++)
        fits = p[i].x >= CLIP_MIN && p[i].x <= CLIP_MAX && p[i].y >= CLIP_MIN && p[i].y <= CLIP_MAX;
    if (!fits) {
        for (int i = 0; i + 1 < n; i++)
            thin_line(dpy, d, gc, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y);
        return;
    }
    std::vector<XPoint> xp(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        xp[static_cast<size_t>(i)] = {static_cast<short>(p[i].x), static_cast<short>(p[i].y)};
    XDrawLines(dpy, d, gc, xp.data(), n, CoordModeOrigin);
}

// ---- Image window ---------------------------------------------------------------------------

void drawline_image(Drawable d, GC gc, int x1, int y1, int x2, int y2, int width, int draw, int,
                    int picture_w, int picture_h, int mode) {
    if (no_target(d, gc)) return;
    image_line_memory &m = image_line;
    if (size_changed(m.way)) {
        m.x1 = m.y1 = m.x2 = m.y2 = 0;
        return;
    }
    if (mode == 4) {
        if (m.scale_factor != 0 && m.scale_factor != scale_factor) {
            const double r = scale_factor / m.scale_factor;
            m.x1 = image_xpos + rescaled(m.x1 - m.image_xpos, r);
            m.y1 = image_ypos + rescaled(m.y1 - m.image_ypos, r);
            m.x2 = image_xpos + rescaled(m.x2 - m.image_xpos, r);
            m.y2 = image_ypos + rescaled(m.y2 - m.image_ypos, r);
        }
        x1 = m.x1;
        y1 = m.y1;
        x2 = m.x2;
        y2 = m.y2;
    } else {
        m.x1 = x1;
        m.y1 = y1;
        m.x2 = x2;
        m.y2 = y2;
    }
    m.scale_factor = scale_factor;
    m.image_xpos = image_xpos;
    m.image_ypos = image_ypos;

    if (use_i_pixmap) {
        tiled_line(d, gc, x1, y1, x2, y2, width, draw, m.lw);
        return;
    }
    if (!make_lists(m.way, static_cast<long>(screen_diagonal() + 1.5), "Line")) return;
    if (!draw) {
        const display_vector &buf = picture_buffer();
        restore_list(m.way, m.way.old_points, d, gc, picture_of(buf.data(), picture_w, picture_h),
                     true);
        return;
    }
    m.way.old_points.count = 0;
    if (width <= 2) {
        m.way.old_points.add_line(x1, y1, x2, y2);
        draw_dashed(d, gc, m.way.old_points.points.data(), m.way.old_points.count, blackpixel);
        return;
    }
    const thick_corners k = thick_line_corners(x1, y1, x2, y2, width);
    for (const auto &e : thick_edges) {
        const int from = m.way.old_points.count;
        m.way.old_points.add_line(k.x[e[0]], k.y[e[0]], k.x[e[1]], k.y[e[1]]);
        draw_dashed(d, gc, m.way.old_points.points.data() + from, m.way.old_points.count - from,
                    blackpixel);
    }
}

void drawcircle_image(Drawable d, GC gc, int cx, int cy, int radius, int width, int mode, int draw,
                      unsigned char *picture, int picture_w, int picture_h) {
    if (no_target(d, gc)) return;
    image_circle_memory &m = image_circle;
    if (size_changed(m.way)) return;
    if (mode == 4) {
        if (m.scale_factor != 0 && m.scale_factor != scale_factor) {
            const double r = scale_factor / m.scale_factor;
            m.cx = image_xpos + rescaled(m.cx - m.image_xpos, r);
            m.cy = image_ypos + rescaled(m.cy - m.image_ypos, r);
            m.radius = saturate_to_int32(m.radius * r, -SCREEN_LIMIT, SCREEN_LIMIT);
        }
        cx = m.cx;
        cy = m.cy;
        radius = m.radius;
    } else if (mode == 3) {
        m.cx = m.cy = 0;
        return;
    }
    m.scale_factor = scale_factor;
    m.image_xpos = image_xpos;
    m.image_ypos = image_ypos;
    m.radius = radius;
    const int lw = std::max(width, 1);

    if (use_i_pixmap) {
        if (draw) {
            set_fg(gc, blackpixel);
            XCircle(display, d, gc, cx, cy, radius, lw);
            set_fg(gc, blackpixel);
            m.cx = cx;
            m.cy = cy;
            m.lw = lw;
        } else {
            set_tiled(gc);
            XCircle(display, d, gc, m.cx, m.cy, m.radius, m.lw);
            set_solid(gc);
        }
        return;
    }
    const long room = static_cast<long>(2 * M_PI * screen_diagonal() + 1.5);
    if (!make_lists(m.way, room, "Circle")) return;
    if (!draw) {
        const picture_ref pic = picture_of(picture, picture_w, picture_h);
        if (bytes_per_pixel <= 1) {
            restore_list(m.way, m.way.old_points, d, gc, pic, true);
            restore_list(m.way, m.way.old_points2, d, gc, pic, true);
        } else {
            long last = -1;
            restore_points(m.way, m.way.old_points, d, gc, pic, false, &last);
            restore_points(m.way, m.way.old_points2, d, gc, pic, false, &last);
        }
        return;
    }
    m.cx = cx;
    m.cy = cy;
    m.lw = lw;
    auto edge = [&](point_list &l, int r) {
        l.count = 0;
        l.add_circle(cx, cy, r);
        global_xcen = cx;
        global_ycen = cy;
        qsort_fast(l.points.data(), static_cast<size_t>(l.count), sizeof(point16), pointsort);
        draw_dashed(d, gc, l.points.data(), l.count, blackpixel);
    };
    edge(m.way.old_points, radius + width / 2);
    if (width >= 2)
        edge(m.way.old_points2, radius - width / 2);
    else
        m.way.old_points2.count = 0;
}

void drawbox(Drawable d, GC gc, int cx, int cy, int box_w, int box_h, int draw, int, int picture_w,
             int picture_h) {
    if (no_target(d, gc)) return;
    image_box_memory &m = image_box;
    if (size_changed(m.way)) return;
    const int L = cx - box_w / 2, R = cx + box_w / 2, T = cy - box_h / 2, B = cy + box_h / 2;
    if (use_i_pixmap) {
        if (draw) {
            set_fg(gc, redpixel);
            XDrawRectangle(display, d, gc, to_short(L), to_short(T),
                           static_cast<unsigned>(std::clamp(box_w, 0, 32767)),
                           static_cast<unsigned>(std::clamp(box_h, 0, 32767)));
            set_fg(gc, blackpixel);
        } else {
            set_tiled(gc);
            XDrawRectangle(display, d, gc, to_short(L), to_short(T),
                           static_cast<unsigned>(std::clamp(box_w, 0, 32767)),
                           static_cast<unsigned>(std::clamp(box_h, 0, 32767)));
            set_solid(gc);
        }
        return;
    }
    const long room = 2L * ryzo_screen_width + 2L * ryzo_screen_height;
    if (!make_lists(m.way, room, "Box")) return;
    if (!draw) {
        const display_vector &buf = picture_buffer();
        restore_list(m.way, m.way.old_points, d, gc, picture_of(buf.data(), picture_w, picture_h),
                     true);
        return;
    }
    set_fg(gc, redpixel);
    m.way.old_points.count = 0;
    m.way.old_points.add_line(L, T, R, T);
    m.way.old_points.add_line(R, T, R, B);
    m.way.old_points.add_line(R, B, L, B);
    m.way.old_points.add_line(L, B, L, T);
    draw_dashed(d, gc, m.way.old_points.points.data(), m.way.old_points.count, redpixel);
    set_fg(gc, blackpixel);
}

void drawcross_i(Drawable d, GC gc, int x, int y, int draw) {
    if (no_target(d, gc)) return;
    image_cross_memory &m = image_cross;
    const int F = static_cast<int>(std::rint(std::min(scale_factor, 2.0) * 25)) | 1;
    const int a = F / 2;
    if (!make_lists(m.way, static_cast<long>(2 * screen_diagonal() + 1.5), "Cross_i")) return;
    auto clear_strips = [&](int cx, int cy) {
        if (!use_i_pixmap || !image_dA_window) return;
        const int cx0 = std::clamp(cx - F / 2, -32768, 32767), cy0 = std::clamp(cy, -32768, 32767);
        XClearArea(display, image_dA_window, cx0, cy0, static_cast<unsigned>(F), 1, False);
        XClearArea(display, image_dA_window, std::clamp(cx, -32768, 32767),
                   std::clamp(cy - F / 2, -32768, 32767), 1, static_cast<unsigned>(F), False);
    };
    if (!draw) {
        const int pw = static_cast<int>(std::rint(image_width * scale_factor));
        const int ph = static_cast<int>(std::rint(image_height * scale_factor));
        const display_vector &buf = picture_buffer();
        const picture_ref pic = picture_of(buf.data(), pw, ph);
        if (bytes_per_pixel <= 1) {
            restore_list(m.way, m.way.old_points, d, gc, pic, true);
        } else {
            long last = -1;
            restore_points(m.way, m.way.old_points, d, gc, pic, false, &last);
        }
        clear_strips(m.cx, m.cy);
        return;
    }
    const int g = static_cast<int>(scale_factor * 0.5 + 0.5);
    const int cx = x + g, cy = y + g;
    point_list &l = m.way.old_points;
    l.count = 0;
    l.add_line(cx - a, cy, cx + a, cy);
    const int arm = l.count;
    l.add_line(cx, cy - a, cx, cy + a);
    if (scale_factor >= 1) {
        draw_dashed(d, gc, l.points.data(), arm, redpixel);
        draw_dashed(d, gc, l.points.data() + arm, l.count - arm, redpixel);
    } else {
        set_fg(gc, redpixel);
        XDrawPoints(display, d, gc, reinterpret_cast<XPoint *>(l.points.data()), l.count,
                    CoordModeOrigin);
    }
    set_fg(gc, blackpixel);
    clear_strips(cx, cy);
    m.cx = cx;
    m.cy = cy;
}

// ---- Magnify window -------------------------------------------------------------------------

namespace {
constexpr int VALUES_DISPLAY = 2; // magnify_display of the Values mode
} // namespace

void drawline_magnify(Drawable d, GC gc, int x1, int y1, int x2, int y2, int width, int draw, int,
                      int, int, int mode) {
    if (no_target(d, gc)) return;
    magnify_line_memory &m = magnify_line;
    if (magnify_display == VALUES_DISPLAY) return;
    double wx1 = x1, wy1 = y1, wx2 = x2, wy2 = y2;
    if (mode == 4) {
        mm_xy_to_xy(&wx1, &wy1, m.image_x1 + 0.5, m.image_y1 + 0.5);
        mm_xy_to_xy(&wx2, &wy2, m.image_x2 + 0.5, m.image_y2 + 0.5);
        x1 = saturate_to_int32(std::rint(wx1), -SCREEN_LIMIT, SCREEN_LIMIT);
        y1 = saturate_to_int32(std::rint(wy1), -SCREEN_LIMIT, SCREEN_LIMIT);
        x2 = saturate_to_int32(std::rint(wx2), -SCREEN_LIMIT, SCREEN_LIMIT);
        y2 = saturate_to_int32(std::rint(wy2), -SCREEN_LIMIT, SCREEN_LIMIT);
    }
    m_xy_to_xy(&m.image_x1, &m.image_y1, wx1, wy1);
    m_xy_to_xy(&m.image_x2, &m.image_y2, wx2, wy2);
    tiled_line(d, gc, x1, y1, x2, y2, width, draw, m.lw);
}

void drawcircle_magnify(Drawable d, GC gc, int cx, int cy, int radius, int width, int mode,
                        int draw, int, int, int) {
    if (no_target(d, gc)) return;
    magnify_circle_memory &m = magnify_circle;
    if (magnify_display == VALUES_DISPLAY) return;
    if (mode == 3) {
        m.radius = 0;
        return;
    }
    if (mode == 4) {
        double wx, wy;
        mm_xy_to_xy(&wx, &wy, m.image_x + 0.5, m.image_y + 0.5);
        cx = saturate_to_int32(std::rint(wx), -SCREEN_LIMIT, SCREEN_LIMIT);
        cy = saturate_to_int32(std::rint(wy), -SCREEN_LIMIT, SCREEN_LIMIT);
        const double ratio =
            m.magnification ? std::fabs(static_cast<double>(magnification) / m.magnification) : 1.0;
        radius = saturate_to_int32(std::rint(ratio * m.radius), -SCREEN_LIMIT, SCREEN_LIMIT);
    }
    m.radius = radius;
    m.magnification = magnification;
    m_xy_to_xy(&m.image_x, &m.image_y, cx, cy);
    const int lw = width == 1 ? 1 : width * magnification;
    if (draw) {
        set_fg(gc, blackpixel);
        XCircle(display, d, gc, cx, cy, radius, lw);
    } else {
        set_tiled(gc);
        XCircle(display, d, gc, cx, cy, radius, lw);
        set_solid(gc);
    }
}

void drawcross_m(Drawable d, GC gc, int x, int y, int draw) {
    if (no_target(d, gc)) return;
    magnify_cross_memory &m = magnify_cross;
    if (x < -32000 || x > 32000 || y < -32000 || y > 32000) return;
    const int u = magnify_display == VALUES_DISPLAY ? ndigits * magnify_font_width : magnification;
    if (draw) {
        set_fg(gc, redpixel);
        XCross(display, d, gc, x, y, 25 * u, u);
        set_fg(gc, blackpixel);
        m.x = x;
        m.y = y;
    } else {
        set_tiled(gc);
        XCross(display, d, gc, m.x, m.y, 25 * u, u);
        set_solid(gc);
    }
}
