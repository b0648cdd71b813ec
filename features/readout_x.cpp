// The pixel read-out on the Image window: outlined text over the picture, changing only the
// characters that differ from the last read-out, or plain black-on-white text with -itext.
// Both go on the window itself, so the picture in the backing pixmap stays clean.
#include "features/features_x.hpp"
#include "shell/shell.hpp"

#include <cstring>

namespace {

// Both erasing and the search for changed characters start from this copy, so it must change in
// step with the window.
readout_lines shown;     // what is on the window now (positions READOUT_NOWHERE: nothing)
readout_metrics metrics; // measured once an image is up
bool measured = false;

bool outlined_style() { return global_use_i_pixmap == 1 && use_i_pixmap == 1; }

void measure() {
    XFontStruct *f = mag_text_xfs;
    metrics.ascent = f->ascent;
    metrics.descent = f->descent;
    auto width = [f](const char *t) { return XTextWidth(f, t, static_cast<int>(strlen(t))); };
    // The widths come from fixed sample strings, so they stay the same whatever values are shown.
    metrics.w1 = width("I: 999999 [999], 100.00 A");
    metrics.w2 = width("   Mm: 3000.0 3000.0");
    metrics.w3 = width("Pixel: 20000 20000");
    measured = true;
}

// The caller sets the fill style first: tiled with draw 0 to erase, solid with draw 1 to draw.
void outline(int x, int y, const char *text, int draw) {
    TextOutline(display, image_dA_window, image_dA_gc, x, y, text, static_cast<int>(strlen(text)),
                olpixmap, mag_text_xfs, draw);
}

void remove_read_out() {
    GC gc = image_dA_gc;
    if (outlined_style()) {
        XSetFillStyle(display, gc, FillTiled);
        for (int i = 0; i < 3; i++)
            if (shown.x[i] != READOUT_NOWHERE) outline(shown.x[i], shown.y[i], shown.text[i], 0);
        XSetFillStyle(display, gc, FillSolid);
        shown = readout_lines{};
        return;
    }
    if (shown.x[0] == READOUT_NOWHERE) return;
    const int h = metrics.ascent + metrics.descent;
    // The height is cut to whole pixels: with ascent 12 and descent 3, h is 15 and the second
    // rectangle is 37 high, from 37.5.
    XRectangle r[2] = {{static_cast<short>(shown.x[0]), static_cast<short>(shown.y[0]),
                        static_cast<unsigned short>(metrics.w1), static_cast<unsigned short>(h)},
                       {static_cast<short>(shown.x[1]), static_cast<short>(shown.y[1]),
                        static_cast<unsigned short>(metrics.w2),
                        static_cast<unsigned short>(2.5 * h)}};
    // The fill and the redisplay below span the whole picture; this clip confines them to the two
    // rectangles. It has to be lifted afterwards, or later drawing with the same GC would be cut
    // off too.
    XSetClipRectangles(display, gc, 0, 0, r, 2, Unsorted);
    XSetForeground(display, gc, colors[0].pixel);
    XFillRectangle(display, image_dA_drawable, gc, 0, 0, static_cast<unsigned>(pixmap_width),
                   static_cast<unsigned>(pixmap_height));
    XSetForeground(display, gc, blackpixel);
    redisplay(mar.cdata.data(), image_dA_window, image_dA_drawable, gc, -1, -1, mydepth,
              pixmap_width, pixmap_height);
    XSetClipMask(display, gc, None);
}

void draw_read_out(const readout_lines &now) {
    GC gc = image_dA_gc;
    XSetFont(display, gc, mag_text_xfs->fid);
    XSetForeground(display, gc, blackpixel);
    if (outlined_style()) {
        char erase[3][128], draw[3][128];
        for (int i = 0; i < 3; i++) {
            // Differences between two texts only make sense when both start at the same place.
            if (shown.x[i] == now.x[i] && shown.y[i] == now.y[i]) {
                readout_changes(shown.text[i], now.text[i], erase[i], draw[i], 128);
            } else { // moved (a resize): all of the old away, all of the new drawn
                snprintf(erase[i], 128, "%s", shown.x[i] == READOUT_NOWHERE ? "" : shown.text[i]);
                snprintf(draw[i], 128, "%s", now.text[i]);
            }
        }
        XSetFillStyle(display, gc, FillTiled);
        // All three lines are erased before any is drawn, so that erasing one cannot damage new
        // text it overlaps.
        for (int i = 0; i < 3; i++)
            if (shown.x[i] != READOUT_NOWHERE) outline(shown.x[i], shown.y[i], erase[i], 0);
        XSetFillStyle(display, gc, FillSolid);
        XSetForeground(display, gc, blackpixel);
        XSetBackground(display, gc, whitepixel);
        for (int i = 0; i < 3; i++)
            outline(now.x[i], now.y[i], draw[i], 1);
    } else {
        XSetBackground(display, gc, whitepixel);
        for (int i = 0; i < 3; i++) {
            const size_t no = strlen(shown.text[i]), nn = strlen(now.text[i]);
            // Image strings paint their own background, so new text covers old text except where
            // the old ran longer. Going from "Pixel: 120 45" to "Pixel: 9 4", no is 13 and nn is
            // 10: the old text is redrawn at its old place with its last 3 characters blanked.
            if (nn < no && shown.x[i] != READOUT_NOWHERE) {
                char tail[128];
                snprintf(tail, sizeof tail, "%s", shown.text[i]);
                memset(tail + nn, ' ', no - nn);
                XDrawImageString(display, image_dA_window, gc, shown.x[i],
                                 shown.y[i] + metrics.ascent, tail, static_cast<int>(no));
            }
            // The kept y is the top of the line, while X wants the baseline, hence the added
            // ascent.
            XDrawImageString(display, image_dA_window, gc, now.x[i], now.y[i] + metrics.ascent,
                             now.text[i], static_cast<int>(nn));
        }
    }
    // Only now may the old state go, since both branches above read it.
    shown = now;
    if (mag_xfs) XSetFont(display, gc, mag_xfs->fid);
}

} // namespace

void img_value(int x, int y, int value, double isigma, double resolution) {
    // This must come before measure(), which dereferences the font.
    if (!image_up || !display || !image_dA_window || !image_dA_gc || !mag_text_xfs) return;
    if (!measured) measure();
    // A negative resolution is the request to remove the read-out; zero still draws.
    if (resolution < 0) {
        remove_read_out();
        return;
    }
    readout_lines now;
    readout_texts(now, x, y, value, isigma, resolution, outlined_style());
    readout_places(now, metrics, pixmap_xpos, pixmap_ypos, pixmap_width, pixmap_height,
                   imageWindow_height);
    draw_read_out(now);
}

void img_value(double resolution) {
    if (!image_up || !display || !image_dA_window || !image_dA_gc || !mag_text_xfs) return;
    if (resolution < 0) {
        // The zeros are never used, because the negative resolution returns before the texts are
        // made.
        img_value(0, 0, 0, 0.0, resolution);
        return;
    }
    // The kept read-out drawn again (after the picture under it was repainted).
    const readout_lines again = shown;
    // Clearing the record makes every line count as new. Otherwise the outlined style would
    // compare the text with itself and find nothing to draw. draw_read_out then restores the
    // record.
    shown = readout_lines{};
    if (again.x[0] != READOUT_NOWHERE) draw_read_out(again);
}
