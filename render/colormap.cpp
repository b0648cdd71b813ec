// Colour maps: the Gray, Heat and Rainbow ramps of the colour table, shaped by the contrast
// curve alpha and the gamma, optionally reversed; and the two small functions of the
// colour-bar drag. Index 0 is the contrast minimum, index n - 1 the maximum.
#include "render/render.hpp"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace {

// Builds the colour table and holds two interpolation helpers that share no state with it.
// init_colors and init_colors_truecolor both end in fill_ramp, which calls the chosen map's ramp
// for each index, applies the contrast curve where the map asks for it, fixes the end colours,
// reverses the table if wanted, copies the channels to c_red, c_green and c_blue, and for
// truecolor composes the pixels last. That order matters, since each step works on the channels
// the previous one left. The ramps bring computed values into 16 bits by cutting the fraction and
// clamping, so callers that want rounding add 0.5 first.
inline unsigned short channel(double v) {
    return (unsigned short)std::clamp(std::trunc(v), 0.0, 65535.0);
}

// Position of index i on the ramp, 0..1; a one-colour ramp sits at 0.
inline double ramp_position(int i, int n) { return n > 1 ? (double)i / (n - 1) : 0.0; }

// A Rainbow curve: the spline through its knots, coefficients computed on first use.
struct rainbow_curve {
    // Knot positions on the 0..1 ramp and the channel levels there, where 1 stands for 65535.
    float x[3], y[3];
    float b[3] = {}, c[3] = {}, d[3] = {};
    bool ready = false;
    unsigned short at(double u) {
        if (!ready) {
            spline(3, x, y, b, c, d);
            ready = true;
        }
        // A spline can swing past its knot levels, and channel cuts such values back to the 16-bit
        // range.
        return channel(seval(3, x, y, b, c, d, u) * 65535 + 0.5);
    }
};

// Knots of the Rainbow curves, kept for the run with their coefficients.
rainbow_curve red_curve{{0.3f, 0.75f, 1.0f}, {0.0f, 0.9f, 1.0f}};
rainbow_curve green_curve{{0.0f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.0f}};
rainbow_curve blue_curve1{{0.0f, 0.05f, 0.15f}, {0.0f, 0.8f, 1.0f}};
// Starts at 0.15 with level 1, where blue_curve1 ends, so blue has no jump at the change of curve.
rainbow_curve blue_curve2{{0.15f, 0.4f, 0.8f}, {1.0f, 0.95f, 0.0f}};

unsigned short rainbow_red(double x) { return x <= 0.3 ? 0 : red_curve.at(x); }
unsigned short rainbow_green(double x) { return x <= 0 || x >= 1 ? 0 : green_curve.at(x); }
unsigned short rainbow_blue(double x) {
    // Blue is 0 outside its knots, so neither spline is evaluated beyond them.
    if (x <= 0 || x >= 0.8) return 0;
    return x <= 0.15 ? blue_curve1.at(x) : blue_curve2.at(x);
}

// Heat in integer steps of n / 3 colours; fewer than 3 colours have no steps, and their ramp
// is left to the fixed black and white ends.
void heat_channels(int i, int n, color_cell &cell) {
    const int third = n / 3, two_thirds = 2 * n / 3;
    if (third == 0) {
        cell.red = cell.green = cell.blue = 65535;
        return;
    }
    // Red, green and blue rise one after the other. With n = 256 the steps start at 0, 85 and 170,
    // and index 10 has red 10 * 65535 / 85 = 7710.
    cell.red = i <= third ? channel((double)(i * 65535 / third)) : 65535;
    cell.green = i < third        ? 0
                 : i < two_thirds ? channel((double)((i - third) * 65535 / third))
                                  : 65535;
    cell.blue = i < two_thirds ? 0 : channel((double)((i - two_thirds) * 65535 / third));
}

// Heat of read-only visuals: the same steps in real arithmetic, rounded.
void heat_channels_real(int i, int n, color_cell &cell) {
    const int third = n / 3, two_thirds = 2 * n / 3;
    // The steps still change at whole indices, but the slope uses the exact third: for n = 100,
    // index 33 has red 64880 here and 65535 in heat_channels.
    const double b = n / 3.0;
    if (third == 0) {
        cell.red = cell.green = cell.blue = 65535;
        return;
    }
    cell.red = i <= third ? channel(i * 65535 / b + 0.5) : 65535;
    cell.green = i < third        ? 0
                 : i < two_thirds ? channel((i - third) * 65535 / b + 0.5)
                                  : 65535;
    cell.blue = i < two_thirds ? 0 : channel((i - two_thirds) * 65535 / b + 0.5);
}

unsigned short contrast_curve(unsigned short v, float c, float g) {
    const float f = v / 65535.0f;
    // Below 1, c is the point where the channel saturates: with c = 0.5 and g = 1 a quarter level
    // becomes about half, and levels from one half up become 65535.
    if (c < 1) return f < c ? channel(std::pow((double)(f / c), (double)g) * 65535 + 0.5) : 65535;
    const float step = 65535 / c;
    // From 1 up, c lifts the dark end and keeps full level full: with c = 2 and g = 1, level 0
    // becomes 32768.
    return channel((std::pow((double)f, (double)g) + c - 1) * step + 0.5);
}

} // namespace

// ---- the ramps of the maps' rows -------------------------------------------------------------

void gray_ramp(int i, int n, float a, float g, bool, color_cell &cell) {
    // Gray runs from white at index 0 down to dark at the top index, and applies alpha and gamma
    // itself.
    const float f = (float)ramp_position(i, n);
    unsigned short v;
    if (a < 1) {
        // Indices at or past the fraction a are black. Testing f < a first also keeps an alpha of
        // 0 from being divided by.
        v = f < a ? channel(std::pow((double)(1 - f / a), (double)g) * 65535 + 0.5) : 0;
    } else {
        const float step = 65535 / a;
        v = channel((std::pow((double)(1 - f), (double)g) + a - 1) * step + 0.5);
    }
    cell.red = cell.green = cell.blue = v;
}

// Alpha and gamma are ignored here; they can act on the result only through the contrast curve in
// fill_ramp.
void heat_ramp(int i, int n, float, float, bool real_steps, color_cell &cell) {
    if (real_steps)
        heat_channels_real(i, n, cell);
    else
        heat_channels(i, n, cell);
}

void rainbow_ramp(int i, int n, float, float, bool, color_cell &cell) {
    const double x = ramp_position(i, n);
    cell.red = rainbow_red(x);
    cell.green = rainbow_green(x);
    cell.blue = rainbow_blue(x);
}

namespace {

// The ramp of both visual kinds; truecolor: real-valued Heat and composed pixels.
void fill_ramp(color_cell *cells, int n, const unsigned long *cell_pixels, int flag,
               double curve_alpha, double gamma, bool truecolor) {
    // A negative count becomes 0 and leaves the tables untouched.
    n = std::clamp(n, 0, MAX_COLORS);
    const float a = (float)curve_alpha, g = (float)gamma;
    const color_map_entry *m = color_map_by_code(flag);
    for (int i = 0; i < n; i++) {
        color_cell &cell = cells[i];
        cell.pixel = cell_pixels ? cell_pixels[i] : (unsigned long)i;
        cell.flags = 7;
        // An unknown map code leaves the cell's channels as they came in, yet they are still
        // reversed and copied below.
        if (!m) continue;
        m->ramp(i, n, a, g, truecolor, cell);
        if (m->contrast_curve) {
            // An alpha of 1.3 gives c = 1, which with gamma 1 leaves the channels unchanged.
            const float c = a / 1.3f;
            cell.red = contrast_curve(cell.red, c, g);
            cell.green = contrast_curve(cell.green, c, g);
            cell.blue = contrast_curve(cell.blue, c, g);
        }
    }
    if (m && n >= 1) {
        auto set = [](color_cell &c, const rgb16 &v) {
            c.red = v.red;
            c.green = v.green;
            c.blue = v.blue;
        };
        set(cells[n - 1], m->top);
        // With a single colour both ends are the same cell, and black replaces the top colour.
        if (m->black_bottom) set(cells[0], rgb16{0, 0, 0});
    }
    // Only the channels change places; each pixel stays with its index. The fixed end colours are
    // reversed too.
    if (invert_colors && n >= 2) {
        for (int k = 0; k < n / 2; k++) {
            color_cell &p = cells[k], &q = cells[n - 1 - k];
            std::swap(p.red, q.red);
            std::swap(p.green, q.green);
            std::swap(p.blue, q.blue);
        }
    }
    for (int i = 0; i < n; i++) {
        c_red[i] = cells[i].red;
        c_green[i] = cells[i].green;
        c_blue[i] = cells[i].blue;
    }
    if (truecolor)
        for (int i = 0; i < n; i++) {
            cells[i].flags = 7;
            // The hook gets the final channels. Without a hook, the pixel remains the plain index.
            if (compose_pixel_hook) compose_pixel_hook(&cells[i]);
        }
}

} // namespace

void init_colors(color_cell *cells, int n, const unsigned long *cell_pixels, int flag,
                 double curve_alpha, double gamma) {
    // Read-only visuals take this path, and cell_pixels is then not used.
    if (readonly_visual) {
        init_colors_truecolor(cells, n, flag, curve_alpha, gamma);
        return;
    }
    if (debug) {
        say("In init_colors ncolors=%d\n", n);
    }
    fill_ramp(cells, n, cell_pixels, flag, curve_alpha, gamma, false);
}

void init_colors_truecolor(color_cell *cells, int n, int flag, double curve_alpha,
                           double gamma) {
    if (debug) {
        say("In init_colors_truecolor ncolors=%d alpha=%f colorflag=%d\n", n, curve_alpha, flag);
    }
    fill_ramp(cells, n, nullptr, flag, curve_alpha, gamma, true);
}

// Returns null for a code without a row, so callers must check; the pointer leads into color_maps
// itself and is not theirs to free.
const color_map_entry *color_map_by_code(int code) {
    const int k = color_map_row(code);
    return k < 0 ? nullptr : &color_maps[k];
}

const color_map_entry &color_map_or_gray(int code) {
    const color_map_entry *m = color_map_by_code(code);
    // The fallback row is not checked, so COLOR_MAP_GRAY must stay in color_maps.
    return m ? *m : color_maps[color_map_row(COLOR_MAP_GRAY)];
}

// Case is ignored and "grey" is accepted for gray; an unknown word gives null.
const color_map_entry *color_map_named(const char *word) {
    if (strcasecmp(word, "grey") == 0) return color_map_by_code(COLOR_MAP_GRAY);
    for (const color_map_entry &m : color_maps)
        if (strcasecmp(word, m.name) == 0) return &m;
    return nullptr;
}

// Maps x in two straight pieces so that from lands on to while 0 and n - 1 stay put. With n = 256,
// from 100 and to 150, x = 50 gives 75 and x = 200 gives about 217.7.
double stretch(int n, double from, double to, double x) {
    const double top = n - 1;
    if (from >= x) return from != 0 ? to * x / from : to;
    // Here x lies beyond from, and with from at the top the upper piece has no length to divide
    // by.
    if (top == from) return top;
    return top - (top - to) * (top - x) / (top - from);
}

double interp_index(const double *table, int n, double x) {
    // Clamping at n - 1 keeps table[k + 1] inside the table, which must hold at least one entry.
    // Position 2.25 gives 0.75 of entry 2 plus 0.25 of entry 3.
    if (x >= n - 1) return table[n - 1];
    if (x <= 0) return table[0];
    const int k = (int)x;
    const double t = x - k;
    return (1 - t) * table[k] + t * table[k + 1];
}
