// The Line window's profiles: along a rubber-band line (with the lattice spacing of the spots
// it crosses), round a circle and radially from a centre, each plotted with a value axis and a
// distance, angle or q axis, and the read-out of the plotted point under the pointer.
#include "views/views_x.hpp"
#include "windows/windows.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Values read off a plot (read-outs, labels, profile ends, sample steps) are held to
// +-PLOT_LIMIT, as far inside int as sums and differences of two need.
constexpr double PLOT_LIMIT = 2e9;

// What a profile plot keeps between calls; the replot and zoom codes and the read-out use it.
struct plot_state {
    double line_scale = 1, prev_line_scale = 1; // vertical zoom and its base
    double fmin = 100000;                       // bottom of the value axis
    double xscalej = 0;                         // x-axis units per plot pixel
    double yscalej = 0;                         // plot pixels per value unit
    int max_text_width = 0;                     // left margin of the plot
    int draw_height = 0;                        // lineWindow_height - ascent - 2
    int prev_npts = 0;                          // samples of the last profile; 0: none
    int prev_textlen = 0;                       // read-out characters last drawn
};

plot_state line_plot, circle_plot, radius_plot;
double prev_x1 = 0, prev_y1 = 0, prev_x2 = 0, prev_y2 = 0; // the last line
float prev_dist = 0;                                       // its length, image pixels
double circle_x = 0, circle_y = 0, circle_r = 0;           // the last circle
double radius_x = 0, radius_y = 0, radius_r = 0;           // the last radial profile

// Batches of the plotted polyline, grown once and reused.
std::vector<XPoint> plot_points;

// The given coordinates are a shape, none of the profile codes.
constexpr int SHAPE_GIVEN = 0;

// The profile code all given coordinates equal after rounding, or SHAPE_GIVEN.
int sentinel_of(std::initializer_list<double> values) {
    for (const int s : {PROFILE_ZOOM_BASE, PROFILE_RESAMPLE, PROFILE_REPLOT}) {
        bool all = true;
        for (const double v : values)
            all = all && std::nearbyint(v) == s;
        if (all) return s;
    }
    return SHAPE_GIVEN;
}

// The vertical zoom of a drag in the Line window (rows where it started and is now).
void apply_zoom(plot_state &st) {
    st.line_scale = st.prev_line_scale;
    if (linewindowypos1 == NOT_SET) return;
    if (linewindowypos2 > 0)
        st.line_scale = st.prev_line_scale * linewindowypos2 / linewindowypos1;
    else
        st.line_scale = st.prev_line_scale / (linewindowypos1 - linewindowypos2 + 1);
}

// Both profile buffers hold at least n floats (with room to spare); -1 after the message.
int grow_profile(plot_state &st, int64_t n, int64_t q_n) {
    try {
        if (n < 1 || n > (int64_t)1 << 28 || q_n > (int64_t)1 << 28) throw std::bad_alloc();
        if (st.prev_npts == 0 || n > (int64_t)line_struct.data.size())
            line_struct.data.resize(std::max<size_t>(line_struct.data.size(), n + 4096));
        if (q_n > (int64_t)q2_line.size() || n > (int64_t)q2_line.size())
            q2_line.resize(std::max<size_t>(q2_line.size(), std::max(n, q_n) + 4096));
    } catch (const std::exception &) {
        st.prev_npts = 0;
        say("Error: memory allocation error\n");
        return -1;
    }
    return 1;
}

// The read-out text at (m + 25, 25), painting over a longer one drawn before.
void draw_readout(plot_state &st) {
    const int len = (int)strlen(buf);
    const int x = st.max_text_width + 25;
    if (st.prev_textlen > len) {
        char blank[sizeof buf];
        std::fill(blank, blank + st.prev_textlen, ' ');
        XDrawImageString(display, line_dA_drawable, line_dA_gc, x, 25, blank, st.prev_textlen);
    }
    XDrawImageString(display, line_dA_drawable, line_dA_gc, x, 25, buf, len);
    st.prev_textlen = len;
}

// Value under Line-window row y of the last plot.
int readout_value(const plot_state &st, int y) {
    return saturate_to_int32(std::rint((st.draw_height - y - 2) / st.yscalej + st.fmin),
                             -PLOT_LIMIT, PLOT_LIMIT);
}

// The sample index under x in Q mode: (x - m - from) of (W - m - from) across the plot.
int readout_index(const plot_state &st, int x, int from) {
    const int64_t span = lineWindow_width - st.max_text_width - from;
    if (span <= 0) return st.prev_npts - 1;
    const int64_t i = (int64_t)(x - st.max_text_width - from) * st.prev_npts / span;
    return (int)std::clamp<int64_t>(i, 0, st.prev_npts - 1);
}

// Q mode reads q of the sample under the pointer; otherwise the x axis in its own unit.
void readout(plot_state &st, double px, double py, int q_from) {
    if (!line_window_ready() || st.prev_npts < 1 || st.yscalej == 0) return;
    const int x = clamp_to_x_coord(std::nearbyint(px)), y = clamp_to_x_coord(std::nearbyint(py));
    const int value = readout_value(st, y);
    const int i = readout_index(st, x, q_from);
    if (q_mode && i < (int)q2_line.size())
        snprintf(buf, sizeof buf, "X: %1.3f Y: %d", q2_line[i], value);
    else
        snprintf(buf, sizeof buf, "X: %d Y: %d",
                 saturate_to_int32(std::rint((x - st.max_text_width - 1) * st.xscalej), -PLOT_LIMIT,
                                   PLOT_LIMIT),
                 value);
    draw_readout(st);
}

// The opening every plot call shares: a read-out (type 3) at (px, py), or a call whose
// code only keeps the scale (PROFILE_ZOOM_BASE), ends there (false); otherwise the zoom is
// applied.
bool plot_opening(plot_state &st, int type, double px, double py, int q_from, int code) {
    if (type == 3) {
        readout(st, px, py, q_from);
        return false;
    }
    if (code == PROFILE_ZOOM_BASE) {
        st.prev_line_scale = st.line_scale;
        return false;
    }
    apply_zoom(st);
    return true;
}

void flush_points(int mode) {
    if (plot_points.size() > 1)
        XDrawLines(display, line_dA_drawable, line_dA_gc, plot_points.data(),
                   (int)plot_points.size(), mode);
}

// Adds a point to the polyline, sending a batch of 4096 and starting the next at its end.
void add_point(int x, int y) {
    const XPoint p{clamp_to_x_coord(x), clamp_to_x_coord(y)};
    if (!plot_points.empty() && plot_points.back().x == p.x && plot_points.back().y == p.y) return;
    plot_points.push_back(p);
    if (plot_points.size() == 4096) {
        flush_points(CoordModeOrigin);
        plot_points.assign(1, p);
    }
}

// The samples in the plot style: 0 line, 1 dots, 2 pixel steps; points above the area at 0.
void plot_samples(const plot_state &st, const float *s, int n, int style, double xstep) {
    const int m = st.max_text_width, H = lineWindow_height;
    auto px = [&](int i) { return m + 1 + clamp_to_x_coord(std::rint(i * xstep)); };
    auto py = [&](int i) {
        return std::min(
            st.draw_height - 1 - clamp_to_x_coord(std::rint((s[i] - st.fmin) * st.yscalej)), H);
    };
    plot_points.clear();
    if (style == 1) {
        for (int i = 0; i < n; i++)
            draw_cross(line_dA_drawable, line_dA_gc, px(i), py(i));
    } else if (style == 0 && n >= 2) {
        // A segment with both ends above the area is left out; the line goes on from there.
        int x0 = px(0), y0 = py(0);
        for (int i = 1; i < n; i++) {
            const int x1 = px(i), y1 = py(i);
            if (y0 >= 0 || y1 >= 0) {
                if (plot_points.empty() || plot_points.back().x != x0 ||
                    plot_points.back().y != std::max(y0, 0)) {
                    flush_points(CoordModeOrigin);
                    plot_points.clear();
                    add_point(x0, std::max(y0, 0));
                }
                add_point(x1, std::max(y1, 0));
            }
            x0 = x1;
            y0 = y1;
        }
    } else if (style == 2) {
        int x_end = m + 1, level = n > 0 ? py(0) : 0;
        for (int i = 0; i < n; i++) {
            const int y = py(i), x_next = clamp_to_x_coord(std::rint(px(i) + xstep / 2));
            if (y >= 0 || level >= 0) {
                if (plot_points.empty() || plot_points.back().x != x_end ||
                    plot_points.back().y != std::max(level, 0)) {
                    flush_points(CoordModeOrigin);
                    plot_points.clear();
                    add_point(x_end, std::max(level, 0));
                }
                add_point(x_end, std::max(y, 0));
                add_point(x_next, std::max(y, 0));
            }
            x_end = x_next;
            level = y;
        }
    }
    flush_points(CoordModeOrigin);
    plot_points.clear();
}

// Range, clear, value axis; returns the range with the margin stored in st.
profile_range plot_frame(plot_state &st, const float *s, int n, bool single) {
    const profile_range r = find_profile_range(s, n, st.line_scale, logscale, single);
    st.line_scale = r.scale;
    st.fmin = single ? (float)r.fmin : r.fmin;
    XClearWindow(display, line_dA_drawable);
    st.max_text_width = vscale(line_dA_drawable, line_dA_gc, line_xfs, lineWindow_width,
                               lineWindow_height, logscale, st.fmin, r.ytop);
    return r;
}

// The data of a plot whose frame and x axis are drawn; returns the plot pixels per sample.
double plot_data(plot_state &st, const profile_range &r, const float *s, int n, int style) {
    const int W = lineWindow_width, H = lineWindow_height, m = st.max_text_width;
    const int ascent = line_xfs->ascent;
    st.draw_height = H - ascent - 2;
    const double xstep = n > 1 ? (double)(W - m - 2) / (n - 1) : W - m - 2;
    st.yscalej = r.ytop == st.fmin ? 1 : (H - ascent - 4) / (r.ytop - st.fmin);
    plot_samples(st, s, n, style, xstep);
    return xstep;
}

// Q axis: labels of q_line[1..4] at fifths of the plot.
void hscale_line_q(int w, int h, int m) {
    XSetFont(display, line_dA_gc, line_xfs->fid);
    for (int k = 1; k <= 4; k++) {
        const int x = m + 1 + clamp_to_x_coord(std::rint(k * (w - m - 3) / 5.0));
        char label[32];
        const int len = snprintf(label, sizeof label, "%.3f", q_line[k]);
        XDrawString(display, line_dA_drawable, line_dA_gc, x - XTextWidth(line_xfs, label, len) / 2,
                    h - 4, label, len);
        XDrawLine(display, line_dA_drawable, line_dA_gc, x, 1, x, line_xfs->ascent + 1);
    }
}

// Distance (or angle) axis from 0 to total.
void hscale_line(int w, int h, int m, double total) {
    const int step = hscale_line_step(total);
    if (step < 1) return;
    const float t = (float)total;
    XSetFont(display, line_dA_gc, line_xfs->fid);
    for (int64_t n = 0; n <= t && n <= (int64_t)step * 1000; n += step) {
        const int x = m + 1 + clamp_to_x_coord(std::rint(n * (double)(w - m - 3) / t));
        char label[32];
        const int len = snprintf(label, sizeof label, "%d", (int)n);
        XDrawString(display, line_dA_drawable, line_dA_gc, x - XTextWidth(line_xfs, label, len) / 2,
                    h - 4, label, len);
        XDrawLine(display, line_dA_drawable, line_dA_gc, x, 1, x, line_xfs->ascent + 1);
    }
}

void draw_text_at(int x, int y, const char *text) {
    XDrawString(display, line_dA_drawable, line_dA_gc, x, y, text, (int)strlen(text));
}

// The line's length and, when the spots along it give an accepted spacing, the lattice length
// and a double arrow one spacing long beside the profile maximum.
void draw_lattice(const float *s, int n, int sample, int max_index, double xstep, float length) {
    const int W = lineWindow_width, H = lineWindow_height, m = line_plot.max_text_width;
    float along = 0;
    const double d = find_spacing(s, n, sample, line_struct.x1, line_struct.y1, line_struct.x2,
                                  line_struct.y2, &along);
    const bool accepted =
        d <= 400 && std::rint(along * xstep * sample) >= 9 && length <= image_width / 2.5;
    XSetFont(display, line_dA_gc, line_xfs->fid);
    char label[64];
    snprintf(label, sizeof label, accepted ? " Length: %1.1f mm" : "Length: %1.1f mm",
             length * pixelsize);
    const int x = W - XTextWidth(line_xfs, label, (int)strlen(label)) - 25;
    draw_text_at(x, 50, label);
    if (!accepted) return;
    snprintf(label, sizeof label, "Lattice: %1.1f A",
             wavelength / std::sin(d * pixelsize / distance));
    draw_text_at(x, 86, label);
    const double spacing = (double)along * sample;
    const int L = clamp_to_x_coord(std::rint(along * xstep * sample));
    const int cx = m + 1 + clamp_to_x_coord(std::rint(max_index * xstep)), cy = H / 2;
    const int k = saturate_to_int32(std::rint(spacing), -PLOT_LIMIT, PLOT_LIMIT);
    bool right;
    if (max_index - spacing < 0)
        right = true;
    else if (max_index + spacing >= n)
        right = false;
    else
        right = max_index + k < n && max_index - k >= 0 && s[max_index + k] > s[max_index - k];
    const int dir = right ? 1 : -1, tip = cx + dir * L;
    XSegment arrow[5] = {
        {clamp_to_x_coord(cx), clamp_to_x_coord(cy), clamp_to_x_coord(tip), clamp_to_x_coord(cy)},
        {clamp_to_x_coord(cx), clamp_to_x_coord(cy), clamp_to_x_coord(cx + dir * 5),
         clamp_to_x_coord(cy - 5)},
        {clamp_to_x_coord(cx), clamp_to_x_coord(cy), clamp_to_x_coord(cx + dir * 5),
         clamp_to_x_coord(cy + 5)},
        {clamp_to_x_coord(tip), clamp_to_x_coord(cy), clamp_to_x_coord(tip - dir * 5),
         clamp_to_x_coord(cy - 5)},
        {clamp_to_x_coord(tip), clamp_to_x_coord(cy), clamp_to_x_coord(tip - dir * 5),
         clamp_to_x_coord(cy + 5)}};
    XDrawSegments(display, line_dA_drawable, line_dA_gc, arrow, 5);
}

// The line plot of the n stored samples from (x1, y1) to (x2, y2).
void plot_line(int n, int sample, int style, double x1, double y1, double x2, double y2,
               float length) {
    if (!line_window_ready() || n < 1) return;
    n = std::min(n, (int)line_struct.data.size());
    const float *s = line_struct.data.data();
    const profile_range r = plot_frame(line_plot, s, n, true);
    const int W = lineWindow_width, H = lineWindow_height, m = line_plot.max_text_width;
    const double total = pixelsize * length * 1000;
    line_plot.xscalej = total / std::max(W - m - 2, 1);
    for (int k = 0; k <= 5; k++)
        q_line[k] = (float)xy_to_q(x1 + k / 5.0 * (x2 - x1), y1 + k / 5.0 * (y2 - y1));
    if (q_mode)
        hscale_line_q(W, H, m);
    else
        hscale_line(W, H, m, total);
    const double xstep = plot_data(line_plot, r, s, n, style);
    if (!q_mode) draw_lattice(s, n, sample, r.max_index, xstep, length);
}

// Circle (angle axis) or radial (distance axis, total micrometres) plot of line_struct.
void plot_round(plot_state &st, int n, int style, double total, const double (&q_at)[6][2]) {
    if (!line_window_ready() || n < 1) return;
    n = std::min(n, (int)line_struct.data.size());
    const float *s = line_struct.data.data();
    const profile_range r = plot_frame(st, s, n, false);
    const int W = lineWindow_width, H = lineWindow_height, m = st.max_text_width;
    st.xscalej = total / std::max(W - m - 2, 1);
    for (int k = 0; k <= 5; k++)
        q_line[k] = (float)xy_to_q(q_at[k][0], q_at[k][1]);
    if (q_mode)
        hscale_line_q(W, H, m);
    else
        hscale_line(W, H, m, total);
    (void)plot_data(st, r, s, n, style);
}

const int32_t *image_values() {
    return (int64_t)mar.idata.size() >= (int64_t)image_width * image_height && image_width > 0 &&
                   image_height > 0
               ? mar.idata.data()
               : nullptr;
}

void circle_q_points(double cx, double cy, double r, double (&q_at)[6][2]) {
    for (int k = 0; k <= 5; k++) {
        q_at[k][0] = cx + r * std::cos(2 * M_PI * k / 5);
        q_at[k][1] = cy - r * std::sin(2 * M_PI * k / 5);
    }
}

void radius_q_points(double cx, double cy, double rmax, double (&q_at)[6][2]) {
    for (int k = 0; k <= 5; k++) {
        q_at[k][0] = cx;
        q_at[k][1] = cy + k / 5.0 * rmax;
    }
}

// A profile whose sampling would cost more than PROFILE_MAX_WORK is not drawn: the Line window
// is cleared and the message says why. Returns false then.
bool profile_affordable(plot_state &st, double work) {
    if (profile_within_cap(work)) return true;
    st.prev_npts = 0;
    line_struct.n = 0;
    if (line_window_ready()) XClearWindow(display, line_dA_drawable);
    char message[256];
    snprintf(message, sizeof message,
             "Profile not drawn: about %.0f million samples (Thickness %d, Over Sampling %d); "
             "a thinner band, less over-sampling or a smaller shape draws it",
             std::min(work, 1e15) / 1e6, linewidth, linesample);
    text(message);
    return false;
}

// "Working..." and the busy cursors while a costly profile is sampled and plotted.
struct profile_busy {
    bool shown;
    explicit profile_busy(double work) : shown(work >= PROFILE_BUSY_WORK) {
        if (shown) busylabel(ryzoworking_text, 1);
    }
    ~profile_busy() {
        if (shown) busylabel(ryzoworking_text, 0);
    }
    profile_busy(const profile_busy &) = delete;
    profile_busy &operator=(const profile_busy &) = delete;
};

} // namespace

bool line_window_ready() { return display && line_dA_drawable && line_dA_gc && line_xfs; }

void draw_cross(Drawable d, GC gc, int x, int y) {
    XPoint p[5] = {{clamp_to_x_coord(x), clamp_to_x_coord(y)},
                   {clamp_to_x_coord(x), clamp_to_x_coord(y + 1)},
                   {clamp_to_x_coord(x), clamp_to_x_coord(y - 1)},
                   {clamp_to_x_coord(x + 1), clamp_to_x_coord(y)},
                   {clamp_to_x_coord(x - 1), clamp_to_x_coord(y)}};
    XDrawPoints(display, d, gc, p, 5, CoordModeOrigin);
}

int vscale(Drawable d, GC gc, XFontStruct *font, int w, int h, int, double ymin, double ymax) {
    double base = 0, step = 1;
    vscale_ticks(ymin, ymax, &base, &step);
    const bool exponent = ymax > 100000 || ymax < -100000;
    char label[64];
    auto format = [&](double v) {
        return exponent ? snprintf(label, sizeof label, "%1.1e", v)
                        : snprintf(label, sizeof label, "%d",
                                   saturate_to_int32(std::rint(v), -PLOT_LIMIT, PLOT_LIMIT));
    };
    XSetFont(display, gc, font->fid);
    const int A = h - font->ascent - 3;
    int width = -1;
    int drawn = 0;
    for (double v = base; v <= ymax && drawn < 1000; v += step, drawn++) {
        const int y = A - clamp_to_x_coord(std::rint((v - ymin) * A / (ymax - ymin)));
        XDrawLine(display, d, gc, w - 2, y, w - 2 - font->ascent, y);
        const int len = format(v);
        XDrawString(display, d, gc, 1, y + font->ascent / 2, label, len);
        width = XTextWidth(font, label, len);
    }
    if (width < 0) {
        const int len = format(std::rint(ymax / step) * step);
        width = XTextWidth(font, label, len);
    }
    return width;
}

void draw_line(int width, int sample, int type, double x1, double y1, double x2, double y2) {
    plot_state &st = line_plot;
    const int code = sentinel_of({x1, y1, x2, y2});
    if (!plot_opening(st, type, x1, y1, 2, code)) return;
    if (code == PROFILE_REPLOT) {
        line_struct.n = st.prev_npts;
        if (prev_dist < 3) return;
        plot_line(st.prev_npts, line_struct.interp, type, prev_x1, prev_y1, prev_x2, prev_y2,
                  prev_dist);
        return;
    }
    if (code == PROFILE_RESAMPLE) {
        x1 = prev_x1, y1 = prev_y1, x2 = prev_x2, y2 = prev_y2;
    } else {
        st.prev_line_scale = st.line_scale = 1;
    }
    const float length = (float)std::hypot(x1 - x2, y1 - y2);
    if (!(length >= 3)) return;
    prev_x1 = x1, prev_y1 = y1, prev_x2 = x2, prev_y2 = y2;
    if (sample < 1) return say("Error sample = %d\n", sample);
    if (width < 1) return say("Error linewidth = %d\n", width);
    const int64_t npoints = sample * ((int64_t)std::trunc(length + 1) - 1) + 1;
    const double work =
        line_profile_work(image_width, image_height, lineinterp, width, sample, npoints);
    if (!profile_affordable(st, work)) return;
    const profile_busy busy(work);
    prev_dist = length;
    line_struct.n = (int)std::min<int64_t>(npoints, INT32_MAX);
    if (grow_profile(st, npoints, npoints) < 0) return;
    st.prev_npts = (int)npoints;
    const interpolator f = pick_interpolator(lineinterp);
    line_struct.x1 = saturate_to_int32(std::nearbyint(x1), -PLOT_LIMIT, PLOT_LIMIT);
    line_struct.y1 = saturate_to_int32(std::nearbyint(y1), -PLOT_LIMIT, PLOT_LIMIT);
    line_struct.x2 = saturate_to_int32(std::nearbyint(x2), -PLOT_LIMIT, PLOT_LIMIT);
    line_struct.y2 = saturate_to_int32(std::nearbyint(y2), -PLOT_LIMIT, PLOT_LIMIT);
    line_struct.width = width;
    line_struct.interp = sample;
    if (const int32_t *v = image_values())
        sample_line(v, image_width, image_height, f, width, sample, x1, y1, x2, y2, (int)npoints,
                    line_struct.data.data(), q2_line.data());
    else
        std::fill_n(line_struct.data.begin(), npoints, 0.0f);
    plot_line((int)npoints, sample, type, x1, y1, x2, y2, length);
}

void draw_circle(int sample, int type, double cx, double cy, double r) {
    plot_state &st = circle_plot;
    const int code = sentinel_of({cx, cy});
    if (!plot_opening(st, type, cx, cy, 1, code)) return;
    double q_at[6][2];
    if (code == PROFILE_REPLOT) {
        if (circle_r == 0) return;
        line_struct.n = st.prev_npts;
        circle_q_points(circle_x, circle_y, circle_r, q_at);
        plot_round(st, st.prev_npts, type, 360, q_at);
        return;
    }
    if (code == PROFILE_RESAMPLE)
        cx = circle_x, cy = circle_y, r = circle_r;
    else
        st.prev_line_scale = st.line_scale = 1;
    circle_x = cx, circle_y = cy, circle_r = r;
    if (r == 0 || !std::isfinite(r)) return;
    if (sample < 1) return say("Error sample = %d\n", sample);
    const int h = linewidth / 2;
    const int64_t n = (int64_t)sample * (int64_t)std::trunc(2 * M_PI * std::fabs(r + h) + 1);
    const double work =
        circle_profile_work(image_width, image_height, lineinterp, sample, cx, cy, r - h, r + h);
    if (!profile_affordable(st, work)) return;
    const profile_busy busy(work);
    if (grow_profile(st, n, n) < 0) return;
    st.prev_npts = (int)n;
    const int32_t *v = image_values();
    int npoints = 0;
    if (v) {
        npoints = circle(v, image_width, image_height, pick_interpolator(lineinterp),
                         line_struct.data.data(), q2_line.data(), sample, cx, cy, r - h, r + h);
    }
    line_struct.n = npoints;
    line_struct.x1 = saturate_to_int32(std::nearbyint(cx), -PLOT_LIMIT, PLOT_LIMIT);
    line_struct.y1 = saturate_to_int32(std::nearbyint(cy), -PLOT_LIMIT, PLOT_LIMIT);
    line_struct.x2 = saturate_to_int32(std::nearbyint(r - h), -PLOT_LIMIT, PLOT_LIMIT);
    line_struct.y2 = 0;
    line_struct.width = linewidth;
    line_struct.interp = sample;
    circle_q_points(cx, cy, r, q_at);
    plot_round(st, npoints, type, 360, q_at);
}

void draw_radius(int sample, int type, double cx, double cy, double rmax) {
    plot_state &st = radius_plot;
    const int code = sentinel_of({cx, cy});
    if (!plot_opening(st, type, cx, cy, 2, code)) return;
    double q_at[6][2];
    if (code == PROFILE_REPLOT) {
        if (radius_r == 0 || sample < 1) return;
        line_struct.n = st.prev_npts;
        radius_q_points(radius_x, radius_y, radius_r, q_at);
        const double total = (double)(st.prev_npts / sample) * pixelsize * 1000;
        plot_round(st, st.prev_npts, type, total, q_at);
        return;
    }
    if (code == PROFILE_RESAMPLE)
        cx = radius_x, cy = radius_y, rmax = radius_r;
    else
        st.prev_line_scale = st.line_scale = 1;
    radius_x = cx, radius_y = cy, radius_r = rmax;
    if (rmax == 0 || !std::isfinite(rmax)) return;
    if (sample < 1) return say("Warning: sample = %d\n", sample);
    const int64_t R = (int64_t)std::trunc(std::min(rmax, 1e9) + 1);
    const int64_t n = R * sample;
    if (n < 1) return;
    // radius() writes R x sample + 1 averages; q2_line gets one q per plotted sample.
    if (R > (int64_t)1 << 24) return;
    const double work = radial_profile_work(image_width, image_height, lineinterp, (int)R, sample,
                                            linewidth, cx, cy);
    if (!profile_affordable(st, work)) return;
    const profile_busy busy(work);
    if (grow_profile(st, n + 1, n) < 0) return;
    st.prev_npts = (int)n;
    if (const int32_t *v = image_values())
        radius(v, image_width, image_height, pick_interpolator(lineinterp), linewidth, (int)R,
               sample, line_struct.data.data(), cx, cy);
    else
        std::fill_n(line_struct.data.begin(), n + 1, 0.0f);
    for (int64_t i = 0; i < n; i++)
        q2_line[i] = (float)xy_to_q(cx, cy + i * rmax / std::max<int64_t>(n - 1, 1));
    line_struct.n = (int)n;
    line_struct.x1 = saturate_to_int32(std::nearbyint(cx), -PLOT_LIMIT, PLOT_LIMIT);
    line_struct.y1 = saturate_to_int32(std::nearbyint(cy), -PLOT_LIMIT, PLOT_LIMIT);
    line_struct.x2 = saturate_to_int32(std::nearbyint(rmax), -PLOT_LIMIT, PLOT_LIMIT);
    line_struct.y2 = 0;
    line_struct.width = linewidth;
    line_struct.interp = sample;
    radius_q_points(cx, cy, rmax, q_at);
    plot_round(st, (int)n, type, (double)R * pixelsize * 1000, q_at);
}
