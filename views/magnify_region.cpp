// Where the Magnify region lies and how big it is: cells per window side, the centre pixel, the
// box on the Image window, the enlargement's column table, the Values grid and its digits, the
// font over large pixels, and the grow-only region buffers.
#include "views/views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

int magnify_cells(int window_px, int magnification) {
    if (magnification < 1) magnification = 1;
    return ((window_px + magnification - 1) / magnification) | 1;
}

int magnify_centre(double exact, int image_pos, double scale) {
    return static_cast<int>(std::nearbyint((exact - image_pos) / scale));
}

magnify_region pixels_region(int cx, int cy, int window_w, int window_h, int magnification) {
    magnify_region r;
    r.width = magnify_cells(window_w, magnification);
    r.height = magnify_cells(window_h, magnification);
    r.x = cx - r.width / 2;
    r.y = cy - r.height / 2;
    return r;
}

int magnify_box_side(int cells, double scale) {
    const int side =
        static_cast<int>(std::nearbyint(static_cast<float>(cells) * static_cast<float>(scale)));
    return side <= 7 ? 8 : side;
}

// The table grows with the window (no fixed bound on the window's width).
void magnify_column_table(int region_w, int window_w, int m, std::vector<int> &table) {
    if (m < 1) m = 1;
    if (static_cast<int>(table.size()) < window_w) table.resize(static_cast<size_t>(window_w));
    const int start = m * region_w / 2 - window_w / 2;
    for (int c = 0; c < window_w; c++)
        table[static_cast<size_t>(c)] = std::clamp((start + c) / m, 0, std::max(region_w - 1, 0));
}

int magnify_region_row(int region_h, int window_h, int m, int r) {
    if (m < 1) m = 1;
    return std::clamp((m * region_h / 2 - window_h / 2 + r) / m, 0, std::max(region_h - 1, 0));
}

namespace {

int text_length(int64_t v) {
    char t[32];
    return std::snprintf(t, sizeof t, "%lld", static_cast<long long>(v));
}

// A Values grid of cells `cell` window pixels wide: visit(value) for the image pixel of each
// cell, the middle cell's pixel (cx, cy); cells beyond the image are passed over.
template <class Visit>
void visit_cells(const int32_t *values, int w, int h, int cx, int cy, int window_w, int window_h,
                 int cell, Visit visit) {
    const int columns = window_w / cell, rows = window_h / cell;
    for (int i = 0; i < rows; i++) {
        const int y = cy - rows / 2 + i;
        if (y < 0 || y >= h) continue;
        for (int j = 0; j < columns; j++) {
            const int x = cx - columns / 2 + j;
            if (x < 0 || x >= w) continue;
            visit(values[static_cast<int64_t>(y) * w + x]);
        }
    }
}

} // namespace

int values_ndigits(const int32_t *values, int w, int h, int cx, int cy, int window_w, int window_h,
                   int font_width) {
    if (font_width < 1) font_width = 1;
    // First estimate with a provisional cell of 4 characters.
    int64_t largest = -100000000, smallest = 100000000;
    visit_cells(values, w, h, cx, cy, window_w, window_h, 4 * font_width, [&](int32_t v) {
        largest = std::max<int64_t>(largest, v);
        smallest = std::min<int64_t>(smallest, v);
    });
    int digits = std::max(text_length(largest), text_length(smallest)) + 1;
    // Checked with the real cell: its area may hold a longer value.
    int64_t top = 0;
    visit_cells(values, w, h, cx, cy, window_w, window_h, digits * font_width,
                [&](int32_t v) { top = std::max<int64_t>(top, v); });
    if (text_length(top) >= digits) digits = text_length(top) + 1;
    return digits;
}

values_grid values_layout(int window_w, int window_h, int ndigits, int font_width,
                          int font_height) {
    values_grid g;
    g.cell = std::max(ndigits * font_width, 1);
    g.columns = window_w / g.cell;
    g.rows = window_h / g.cell;
    g.offset_x = (window_w - font_width - g.columns * g.cell) / 2;
    g.offset_y = (font_height + window_h + g.cell - g.rows * g.cell) / 2 - 1;
    return g;
}

int values_font_choice(int m, int length, const int widths[4]) {
    if (m > 32 && length * widths[3] + 1 < m) return 3;
    if (m > 32 && length * widths[2] + 1 < m) return 2;
    if (length * widths[1] + 1 < m) return 1;
    return 0;
}

namespace {

template <class T> int grow(std::vector<T> &buffer, int64_t count, const char *what) {
    if (count <= static_cast<int64_t>(buffer.size())) return 1;
    if (debug) {
        if (std::strcmp(what, "idata") == 0)
            say("Alloc: %lld bytes for idata size=%lld prev_size=%lld\n",
                static_cast<long long>(count * 4), static_cast<long long>(count),
                static_cast<long long>(buffer.size()));
        else
            say("Alloc: %lld bytes for cdata\n", static_cast<long long>(count));
    }
    std::vector<T>().swap(buffer); // the old values are not kept: no copy, no peak of both
    return grow_values(buffer, count);
}

} // namespace

int alloc_magnification_idata(int64_t count) { return grow(magnification_idata, count, "idata"); }
int alloc_magnification_cdata(int64_t bytes) { return grow(magnification_cdata, bytes, "cdata"); }
