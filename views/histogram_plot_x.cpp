// The Line window's value histogram of the image or of the Magnify region: counts per bin with
// a count axis and a value axis, the contrast limits as dashed lines (moved by clicks), and a
// red cross with the value and count under the pointer.
#include "views/views_x.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Values read off the plot (labels, the count axis, point counts) are held to +-PLOT_LIMIT, as
// far inside int as sums and differences of two need.
constexpr double PLOT_LIMIT = 2e9;

// What the last plot was; replots (npoints -1), pointer moves and clicks draw over it.
int prev_npoints = 0, prev_start = 0, prev_end = 0; // bins considered, first and end bin
int prev_imax = 0;                                  // top of the count axis
double hist_scale = 1, prev_hist_scale = 1;         // vertical zoom and its base
int prev_max_text_width = 0;                        // left margin
int prev_x1 = 0, prev_x2 = 0;                       // x of the contrast lines
int cross_x = -1, cross_y = -1;                     // the red cross; -1: none
char prev_txtbuf[128] = {};                         // the read-out last drawn

std::vector<XPoint> hist_points; // polyline batches, grown once and reused
std::vector<uint8_t> dot_seen;   // window pixels a dots plot has drawn

constexpr int LAST_BIN = HIST_BINS - 1; // 65536; bins above it are not in the table

void draw_line_at(int x1, int y1, int x2, int y2) {
    XDrawLine(display, line_dA_drawable, line_dA_gc, x1, y1, x2, y2);
}

// A plus reaching 3 pixels from (x, y) in the given colour; the foreground is black after.
void pointer_cross(int x, int y, Pixel colour) {
    XSetForeground(display, line_dA_gc, colour);
    XSetLineAttributes(display, line_dA_gc, 1, LineSolid, CapButt, JoinMiter);
    draw_line_at(x - 3, y, x + 3, y);
    draw_line_at(x, y - 3, x, y + 3);
    XSetForeground(display, line_dA_gc, blackpixel);
}

void flush_points() {
    if (hist_points.size() > 1)
        XDrawLines(display, line_dA_drawable, line_dA_gc, hist_points.data(),
                   (int)hist_points.size(), CoordModeOrigin);
}

void push_point(XPoint p, size_t batch) {
    if (!hist_points.empty() && hist_points.back().x == p.x && hist_points.back().y == p.y) return;
    hist_points.push_back(p);
    if (hist_points.size() >= batch) {
        flush_points();
        hist_points.assign(1, p);
    }
}

// The points of one plot column not yet sent: a run of points at the same x draws the same
// pixels as its first point, its lowest and highest, and its last, so only those four go.
struct column_run {
    bool active = false;
    short x = 0, first = 0, low = 0, high = 0, last = 0;
} column;

void end_column(size_t batch) {
    if (!column.active) return;
    for (short y : {column.first, column.low, column.high, column.last})
        push_point(XPoint{column.x, y}, batch);
    column.active = false;
}

// A point of the polyline (coordinates below 0 drawn at 0), sent in batches of `batch` points,
// each going on from the last point of the one before.
void add_point(int x, int y, size_t batch) {
    const short px = clamp_to_x_coord(std::max(x, 0)), py = clamp_to_x_coord(std::max(y, 0));
    if (column.active && column.x == px) {
        column.low = std::min(column.low, py);
        column.high = std::max(column.high, py);
        column.last = py;
        return;
    }
    end_column(batch);
    column = {true, px, py, py, py, py};
}

// Value axis labels under the plot, from the value of bin start to that of bin end.
void hscale_hist(int w, int h, int m, int start, int end) {
    const int step = hscale_hist_step(start, end, hist_factor, hist_offset);
    if (step < 1) return;
    XSetFont(display, line_dA_gc, line_xfs->fid);
    const double lo = std::rint(start / hist_factor - hist_offset);
    const double hi = std::rint(end / hist_factor - hist_offset);
    const double range = hi - lo;
    const bool exponent = hi > 100000 || hi < -100000;
    int drawn = 0;
    for (double v = lo; v <= hi && drawn < 1000; v += step, drawn++) {
        const int x = range == 0
                          ? m + 1
                          : clamp_to_x_coord(std::rint((v - lo) * (w - m - 3) / range + m + 1));
        char label[64];
        const int len = exponent
                            ? snprintf(label, sizeof label, "%1.1e", v)
                            : snprintf(label, sizeof label, "%d",
                                       saturate_to_int32(std::trunc(v), -PLOT_LIMIT, PLOT_LIMIT));
        XDrawString(display, line_dA_drawable, line_dA_gc, x - XTextWidth(line_xfs, label, len) / 2,
                    h - 2, label, len);
        draw_line_at(x, 1, x, line_xfs->ascent + 1);
    }
}

void draw_readout_text(const char *text) {
    const int len = (int)strlen(text);
    XDrawImageString(display, line_dA_drawable, line_dA_gc,
                     lineWindow_width - XTextWidth(line_xfs, text, len) - 25, 25, text, len);
}

// The region's histogram into mhist_data and its plot of npoints(v, offset, factor) bins;
// nothing without an image.
void plot_magnify_histogram(int (*points)(int v)) {
    const int mw = magnification_width, mh = magnification_height;
    if ((int64_t)mar.idata.size() < (int64_t)image_width * image_height || image_width < 1 ||
        image_height < 1)
        return;
    const int64_t n = (int64_t)mw * mh;
    if (n > INT32_MAX) return;
    if ((int64_t)magnification_idata.size() < n) magnification_idata.resize(n);
    icut(mar.idata.data(), image_width, image_height, magnification_idata.data(), mw, mh,
         magnification_x, magnification_y);
    hist_data = mhist_data;
    if (ihist(magnification_idata.data(), (int)n, mhist_data) < 0) return;
    mhist_offset = hist_offset;
    mhist_factor = hist_factor;
    const int v = get_hist_end(mhist_data, 65536, 0.0008);
    draw_histogram(mhist_data, points(v), HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_REDRAW);
}

} // namespace

void draw_histogram(int *counts, int npoints, int min_x, int max_x, histogram_code code) {
    if (!line_window_ready() || !counts) return;
    const int W = lineWindow_width, H = lineWindow_height, ascent = line_xfs->ascent;
    const int base = H - ascent - 3; // y of a zero count
    int start = 0, end = 0;
    if (npoints != HIST_STORED_BINS) histogram_bin_range(&start, &end);
    if (code == HIST_ZOOM_BASE) {
        prev_hist_scale = hist_scale;
        return;
    }
    int top = 1;
    if (npoints == HIST_STORED_BINS) {
        npoints = prev_npoints, start = prev_start, end = prev_end;
        if (linewindowypos1 != NOT_SET)
            hist_scale = linewindowypos2 > 0
                             ? prev_hist_scale * linewindowypos2 / linewindowypos1
                             : prev_hist_scale / (linewindowypos1 - linewindowypos2 + 1);
        if (npoints < 2) return;
        top = saturate_to_int32(std::trunc(hist_scale * prev_imax), -PLOT_LIMIT, PLOT_LIMIT);
        if (top < 1) {
            top = 1;
            hist_scale = prev_imax < 1 ? 1 : 1.0 / prev_imax;
        }
    } else {
        prev_npoints = npoints, prev_start = start, prev_end = end;
        hist_scale = prev_hist_scale = 1;
        top = prev_imax = histogram_top(counts, npoints, hist_factor);
    }

    int m = prev_max_text_width;
    if (code == HIST_REDRAW && min_x == HIST_NO_LIMIT && max_x == HIST_NO_LIMIT) {
        XClearWindow(display, line_dA_drawable);
        m = vscale(line_dA_drawable, line_dA_gc, line_xfs, W, H, 0, 0, top);
        hscale_hist(W, H, m, start, end);
        cross_x = cross_y = -1;
    } else if (code != HIST_REDRAW && cross_x != -1) {
        pointer_cross(cross_x, cross_y, whitepixel);
        cross_x = cross_y = -1;
    }
    prev_max_text_width = m;

    // A stored range of no bins (a contrast window at zero) is drawn one bin wide.
    const double bw = npoints >= 2 && end > start ? (double)(W - m - 2) / (end - start) : W - m - 2;
    const double ys = (double)(H - ascent - 4) / top;
    Histogram_Globals.bin_width = (float)bw;
    Histogram_Globals.left_margin = m;
    auto x_of = [&](int64_t i) { return m + 1 + clamp_to_x_coord(std::rint((i - start) * bw)); };
    // A bin below the table (negative start) counts 0.
    auto count_of = [&](int64_t i) { return i < 0 || i > LAST_BIN ? 0 : counts[i]; };
    auto y_of = [&](int64_t i) { return base - clamp_to_x_coord(std::rint(count_of(i) * ys)); };

    // Contrast limits: a click moves one; both lines are drawn again, dashed.
    XSetForeground(display, line_dA_gc, whitepixel);
    if (min_x >= 0) {
        draw_line_at(prev_x1, 0, prev_x1, H - ascent - 2);
        hist_begin = histogram_click_value(min_x, m, start, bw);
    }
    if (max_x >= 0) {
        draw_line_at(prev_x2, 0, prev_x2, H - ascent - 2);
        hist_end = histogram_click_value(max_x, m, start, bw);
    }
    XSetForeground(display, line_dA_gc, blackpixel);
    prev_x1 = clamp_to_x_coord(
        std::rint(((hist_begin + hist_offset) * hist_factor - start) * bw + m + 1));
    prev_x2 =
        clamp_to_x_coord(std::rint(((hist_end + hist_offset) * hist_factor - start) * bw + m + 1));
    if (H - ascent >= 3) {
        const int dashes = (H - ascent - 2 + 15) / 16;
        for (int k = 0, y = H - ascent - 3; k < dashes; k++, y -= 16) {
            draw_line_at(prev_x1, y, prev_x1, std::max(y - 8, 0));
            draw_line_at(prev_x2, y, prev_x2, std::max(y - 8, 0));
        }
    }

    // Data over the bins max(start, 0) .. end - 1; the bins beyond the table are one point at
    // the right end of the plot, so the loop stops after the first of them.
    const int style = plotmode[0];
    const int64_t first = std::max(start, 0);
    const int64_t stop = std::min<int64_t>(end, LAST_BIN + 2);
    const int right_x = x_of(end - 1);
    auto point_of = [&](int64_t i, int *x, int *y) {
        if (i > LAST_BIN) {
            *x = right_x, *y = base;
        } else {
            *x = x_of(i);
            *y = start < 0 && i == 0 ? base : y_of(i);
        }
    };
    const int level0 = start < 0 ? base : y_of(0);
    hist_points.clear();
    if (style == 0) {
        histogram_plot_state &g = Histogram_Globals;
        int64_t from = first, to = stop;
        if (g.redraw_first != 0 && g.redraw_last != 0) {
            if (g.redraw_first <= 0) g.redraw_first = start;
            if (g.redraw_last > npoints) g.redraw_last = npoints;
            from = std::max<int64_t>(g.redraw_first, first);
            to = std::min<int64_t>(g.redraw_last, stop);
        } else {
            add_point(m + 1, level0, 4096);
        }
        for (int64_t i = from; i < to; i++) {
            int x, y;
            point_of(i, &x, &y);
            add_point(x, y, 4096);
        }
    } else if (style == 2) {
        int x_end = m + 1;
        add_point(x_end, level0, 4092);
        for (int64_t i = first; i < stop; i++) {
            int x, y;
            point_of(i, &x, &y);
            const int x_next = i > LAST_BIN ? x : clamp_to_x_coord(std::rint(x + bw / 2));
            add_point(x_end, y, 4092);
            add_point(x_next, y, 4092);
            x_end = x_next;
        }
    } else if (style == 1) {
        // The small pluses of all bins go in one request, each window pixel once.
        dot_seen.assign((size_t)std::max(W, 0) * std::max(H, 0), 0);
        int px = -1, py = -1;
        for (int64_t i = first; i < stop; i++) {
            const int x = std::max(x_of(i), 0), y = std::max(i > LAST_BIN ? base : y_of(i), 0);
            if (x == px && y == py) continue;
            for (const auto &d : {std::pair{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}}) {
                const int dx = x + d.first, dy = y + d.second;
                if (dx < 0 || dy < 0 || dx >= W || dy >= H) continue; // outside: not seen
                uint8_t &seen = dot_seen[(size_t)dy * W + dx];
                if (!seen)
                    hist_points.push_back(XPoint{clamp_to_x_coord(dx), clamp_to_x_coord(dy)});
                seen = 1;
            }
            px = x, py = y;
        }
        XDrawPoints(display, line_dA_drawable, line_dA_gc, hist_points.data(),
                    (int)hist_points.size(), CoordModeOrigin);
        hist_points.clear();
    }
    end_column(style == 2 ? 4092 : 4096);
    flush_points();
    hist_points.clear();

    if (code == HIST_REDRAW) return;
    // The pointer: a red cross on the curve and the value and count there.
    const int p = Histogram_Globals.pointer_bin;
    const int64_t b = (int64_t)p + start;
    const int c = count_of(b);
    const int y = p > LAST_BIN ? base : base - clamp_to_x_coord(std::rint(c * ys));
    const int dx = clamp_to_x_coord(std::rint(bw * p));
    const int x = m + 1 + dx;
    if (dx >= 0 && x < W - 2) {
        pointer_cross(x, y, redpixel);
        cross_x = x, cross_y = y;
        const double value = b / hist_factor - hist_offset;
        char text[128];
        if (value > 100000 || value < -100000)
            snprintf(text, sizeof text, "%1.1e, %d", value, c);
        else
            snprintf(text, sizeof text, "%d, %d",
                     saturate_to_int32(std::trunc(value), -PLOT_LIMIT, PLOT_LIMIT), c);
        const size_t old = strlen(prev_txtbuf);
        if (old > strlen(text)) {
            memset(prev_txtbuf, ' ', old);
            draw_readout_text(prev_txtbuf);
        }
        draw_readout_text(text);
        snprintf(prev_txtbuf, sizeof prev_txtbuf, "%s", text);
    } else {
        draw_readout_text("              ");
    }
}

void show_magnification_histogram() {
    if ((int64_t)magnification_width * magnification_height < 1) return;
    plot_magnify_histogram([](int v) {
        const double m = std::trunc((v + hist_offset) * hist_factor);
        return m <= 32768 ? saturate_to_int32(2 * m, -PLOT_LIMIT, PLOT_LIMIT) : 65536;
    });
}

void magnification_histogram() {
    if (linewindowstatus != 1 || (int64_t)magnification_width * magnification_height < 1) return;
    plot_magnify_histogram([](int v) {
        return saturate_to_int32(std::min(std::trunc(2 * (v + hist_offset) * hist_factor), 65536.0),
                                 -PLOT_LIMIT, PLOT_LIMIT);
    });
}
