// Numbers in the Magnify window: the Values mode's table (bold at or above the contrast maximum),
// the values written over large enlarged pixels (at once, or by a one-second timer once the
// pointer rests), and the font loader with substitutes for the old value-font names.
#include "views/views_x.hpp"
#include "windows/windows.hpp"

#include <algorithm>
#include <cstring>

namespace {

// The current image's values when its buffer holds the whole image, else none (w = h = 0).
const int32_t *image_values(int *w, int *h) {
    // The cast comes before the multiplication so that the pixel count is computed in size_t and
    // not in int. A buffer shorter than the stated dimensions counts as no image.
    if (image_width > 0 && image_height > 0 &&
        mar.idata.size() >= static_cast<size_t>(image_width) * image_height) {
        *w = image_width;
        *h = image_height;
        // Points into the buffer of mar.idata, so it must not be kept across a resize of that
        // vector.
        return mar.idata.data();
    }
    *w = *h = 0;
    return nullptr;
}

// With no image every cell reads 0, which lets the drawing loops run without a separate case.
int32_t image_value(const int32_t *v, int w, int h, int x, int y) {
    return v ? value_at(v, w, h, x, y) : 0;
}

// Widths of "0" and heights of the four fonts over large pixels (very small, small, medium,
// large), measured on the first use.
struct value_font {
    XFontStruct *font = nullptr;
    int width = 0, height = 0;
};
value_font value_fonts[4];
// Set once and not cleared here: a font pointer changed after the first measurement has no effect
// on value_fonts.
bool fonts_measured = false;

void measure_fonts() {
    XFontStruct *fonts[4] = {dmv_font_verysmall, dmv_font_small, dmv_font_medium, dmv_font_large};
    for (int i = 0; i < 4; i++) {
        // A missing font is replaced by mag_xfs. If that is null too, the entry keeps a null font,
        // which draw_mag_values checks before drawing.
        XFontStruct *f = fonts[i] ? fonts[i] : mag_xfs;
        value_fonts[i].font = f;
        if (!f) continue;
        int direction = 0, ascent = 0, descent = 0;
        XCharStruct overall = {};
        XTextExtents(f, "0", 1, &direction, &ascent, &descent, &overall);
        // The two larger fonts, drawn with TextOutline, get two extra pixels per character in the
        // width used for fitting and centring.
        value_fonts[i].width = overall.width + (i >= 2 ? 2 : 0);
        value_fonts[i].height = f->ascent + f->descent;
    }
    fonts_measured = true;
}

// Starting, stopping and firing the timer share this one condition.
bool timer_applies() { return magnification >= 32 && magnify_display == MAGNIFY_PIXELS; }

} // namespace

// Draws the table in three dependent steps: the digit count fixes the cell size, the cell size
// fixes the grid, and the grid fixes which image pixels are shown. The resulting geometry is then
// stored in the shared magnification variables.
void magnify_values(int stride, int window_w, int window_h, double x, double y) {
    // The centre is stored before the early return, so it is up to date even when there is nothing
    // to draw on.
    mag_xpos = magnify_centre(x, image_xpos, scale_factor);
    mag_ypos = magnify_centre(y, image_ypos, scale_factor);
    if (!magnify_dA_drawable || !magnify_dA_gc) return;
    int w = 0, h = 0;
    const int32_t *v = image_values(&w, &h);
    // A stride different from the image width means the buffer does not match the caller's image,
    // so the table shows zeros. No cell is then visited by values_ndigits, and its starting limits
    // alone give 11: ten characters for -100000000, plus one.
    if (v && stride != w) v = nullptr, w = h = 0;
    ndigits = values_ndigits(v ? v : nullptr, w, h, mag_xpos, mag_ypos, window_w, window_h,
                             magnify_font_width);
    const values_grid g =
        values_layout(window_w, window_h, ndigits, magnify_font_width, magnify_font_height);
    v_mag_width = g.columns;
    v_mag_height = g.rows;
    offset_x = g.offset_x;
    offset_y = g.offset_y;

    XSetForeground(display, magnify_dA_gc, whitepixel);
    XFillRectangle(display, magnify_dA_drawable, magnify_dA_gc, 0, 0,
                   static_cast<unsigned>(std::max(window_w, 0)),
                   static_cast<unsigned>(std::max(window_h, 0)));
    XSetForeground(display, magnify_dA_gc, blackpixel);
    char text[32];
    // Puts the centre pixel in the middle cell: with 9 columns and centre 50, the columns run from
    // 46 to 54.
    const int x0 = mag_xpos - g.columns / 2, y0 = mag_ypos - g.rows / 2;
    for (int i = 0; i < g.rows; i++)
        for (int j = 0; j < g.columns; j++) {
            const int32_t value = image_value(v, w, h, x0 + j, y0 + i);
            // Pads on the left to ndigits characters, which right-aligns the numbers within their
            // cells.
            const int n = snprintf(text, sizeof text, "%*d", ndigits, value);
            const int tx = g.offset_x + j * g.cell, ty = g.offset_y + i * g.cell;
            // Both fonts are required because the graphics context must go back to mag_xfs after a
            // bold number; otherwise the following cells would be bold too.
            if (value >= hist_end && mag_xfs_bold && mag_xfs) {
                XSetFont(display, magnify_dA_gc, mag_xfs_bold->fid);
                XDrawString(display, magnify_dA_drawable, magnify_dA_gc, tx, ty, text, n);
                XSetFont(display, magnify_dA_gc, mag_xfs->fid);
            } else {
                XDrawString(display, magnify_dA_drawable, magnify_dA_gc, tx, ty, text, n);
            }
        }
    // In this mode the cell size in window pixels is stored as the magnification, and x0, y0 are
    // the image pixel of the top left cell.
    values_magnification = g.cell;
    magnification_width = g.columns;
    magnification_height = g.rows;
    magnification_x = x0;
    magnification_y = y0;
    if (magnify_dA_window) XClearWindow(display, magnify_dA_window);
    (void)alloc_magnification_idata(static_cast<int64_t>(g.columns) * g.rows);
}

// Writes numbers over enlarged pixels already in the drawable, around the centre last stored in
// mag_xpos and mag_ypos. One font serves the whole region, so it is chosen before any number is
// drawn.
void draw_mag_values() {
    if (!magnify_dA_drawable || !magnify_dA_gc) return;
    XSetForeground(display, magnify_dA_gc, blackpixel);
    XSetBackground(display, magnify_dA_gc, whitepixel);
    if (!fonts_measured) measure_fonts();
    const int m = std::max(magnification, 1);
    const int ww = magnifyWindow_width, wh = magnifyWindow_height;
    const int columns = magnify_cells(ww, m), rows = magnify_cells(wh, m);
    const int x0 = mag_xpos - columns / 2, y0 = mag_ypos - rows / 2;
    int w = 0, h = 0;
    const int32_t *v = image_values(&w, &h);
    // The largest value sets the text length for the font choice. Cells beyond the image take part
    // as 0.
    int32_t largest = -10000;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < columns; j++)
            largest = std::max(largest, image_value(v, w, h, x0 + j, y0 + i));
    char text[32];
    const int length = snprintf(text, sizeof text, "%d", largest);
    const int widths[4] = {value_fonts[0].width, value_fonts[1].width, value_fonts[2].width,
                           value_fonts[3].width};
    // A font fits if the text plus one pixel is narrower than a cell: four digits of width 10 need
    // m above 41. Choice 0 is the fallback even when its text is too wide.
    const int choice = values_font_choice(m, length, widths);
    const value_font &f = value_fonts[choice];
    if (!f.font) return;
    const bool outlined = choice >= 2;
    outline_glyph_table &table = choice == 3 ? dmv_pixmap_large : dmv_pixmap_medium;
    if (!outlined) {
        XSetFont(display, magnify_dA_gc, f.font->fid);
        XSetForeground(display, magnify_dA_gc,
                       fixed_colour_pixel(color_map_or_gray(colorflag).magnify_text));
    }
    // The odd cell count can cover more than the window, which makes the origin negative: a
    // 200-pixel window at m = 32 has 7 columns, 224 pixels, and starts at -12.
    const int gx = ww / 2 - (columns * m) / 2, gy = wh / 2 - (rows * m) / 2;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < columns; j++) {
            const int n = snprintf(text, sizeof text, "%d", image_value(v, w, h, x0 + j, y0 + i));
            const int cx = gx + j * m, cy = gy + i * m;
            if (outlined) {
                const int tx = cx + (m - f.width * n) / 2, ty = cy + (m - f.height) / 2;
                // Outlined numbers that would begin left of or above the drawable are left out
                // whole; plain ones are clipped by X.
                if (tx < 0 || ty < 0) continue;
                TextOutline(display, magnify_dA_drawable, magnify_dA_gc, tx, ty, text, n, table,
                            f.font, 1);
            } else {
                // XDrawString takes the baseline, not the top of the text: with m = 32 and height
                // 12 it lies 21 pixels below the top of the cell.
                XDrawString(display, magnify_dA_drawable, magnify_dA_gc, cx + (m - f.width * n) / 2,
                            cy + (m + f.height - 2) / 2, text, n);
            }
        }
    // The graphics context is shared, so the colour and font set for plain numbers are put back
    // for later drawing.
    if (!outlined) {
        XSetForeground(display, magnify_dA_gc, blackpixel);
        if (mag_text_xfs) XSetFont(display, magnify_dA_gc, mag_text_xfs->fid);
    }
}

// Xt timeouts fire once, so each rest of the pointer needs a new start. A pending timer must be
// stopped first, since its id is overwritten here and could no longer be removed.
void start_magnify_timer() {
    if (!timer_applies() || !imageWindow) return;
    magnify_timer_id = XtAppAddTimeOut(XtWidgetToApplicationContext(imageWindow), 1000,
                                       magnify_timer_func, nullptr);
}

// After a change of mode or magnification a pending timer is not removed here; when it fires,
// magnify_timer_func checks the condition again and draws nothing if it still fails.
void stop_magnify_timer() {
    if (!timer_applies() || !magnify_timer_id) return;
    XtRemoveTimeOut(magnify_timer_id);
    magnify_timer_id = 0;
}

void magnify_timer_func(XtPointer, XtIntervalId *) {
    // The timeout has already expired, so the id is cleared first, even on the early return;
    // stop_magnify_timer then cannot remove a stale one.
    magnify_timer_id = 0;
    if (!timer_applies()) return;
    draw_mag_values();
    if (magnify_dA_window) XClearWindow(display, magnify_dA_window);
    if (image_up) draw_beam_center(1);
}

// ---- the font loader ----------------------------------------------------------------------

namespace {

struct font_pair {
    const char *name, *substitute;
};
constexpr font_pair font_substitutes[] = {
    {"-*-lucidatypewriter-medium-r-*-*-*-80-75-75-*-*-iso8859-1",
     "-urw-urw bookman l-medium-r-*-*-*-80-75-75-*-*-iso8859-1"},
    {"-*-lucidatypewriter-medium-r-*-*-*-100-75-75-*-*-iso8859-1",
     "-urw-urw bookman l-medium-r-*-*-*-100-75-75-*-*-iso8859-1"},
    {"-*-lucidatypewriter-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-urw-urw bookman l-bold-r-*-*-*-120-75-75-*-*-iso8859-1"},
    {"-*-lucidatypewriter-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "-urw-urw bookman l-bold-r-*-*-*-140-75-75-*-*-iso8859-1"},
    {"-*-lucidatypewriter-bold-r-*-*-*-180-75-75-m-*-iso8859-1",
     "-urw-urw bookman l-bold-r-*-*-*-180-75-75-*-*-iso8859-1"},
};

} // namespace

// Compares the whole name, so a pattern that differs in a single field finds no substitute. Null
// gives null, and the result is a string literal that must not be freed.
const char *font_substitute(const char *name) {
    for (const font_pair &p : font_substitutes)
        if (name && std::strcmp(name, p.name) == 0) return p.substitute;
    return nullptr;
}

// Tries the named font, its substitute and then "fixed"; an empty or null name starts with a
// Courier pattern instead. It does not return null: if all loads fail the run ends, and end_run
// must not come back, as no return follows it.
XFontStruct *init_magnify_font(const char *name) {
    if (!name || !name[0]) {
        const char *fallback = "*courier-medium-r-*-10-*";
        if (XFontStruct *f = XLoadQueryFont(display, fallback)) return f;
        say("ryzo: unable To open font \"%s\", trying \"fixed\"...\n", fallback);
        if (XFontStruct *f = XLoadQueryFont(display, "fixed")) return f;
        say("ryzo: cannot to open font \"%s\".\n", "fixed");
        end_run(255);
    }
    if (XFontStruct *f = XLoadQueryFont(display, name)) return f;
    // Has no newline because one of the "Trying" messages below completes the line.
    say("ryzo: Unable to open font: \"%s\" ", name);
    if (const char *substitute = font_substitute(name))
        if (XFontStruct *f = XLoadQueryFont(display, substitute)) {
            say("Trying: \"%s\"...\n", substitute);
            return f;
        }
    say("Trying: \"%s\"...\n", "fixed");
    if (XFontStruct *f = XLoadQueryFont(display, "fixed")) return f;
    say("ryzo: Cannot to open font \"%s\".\n", "fixed");
    end_run(255);
}
