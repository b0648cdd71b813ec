// Resolution rings with their labels and the beam-centre cross over the Image window's picture
// (and the cross on the Magnify window). Where rings go is worked out in features/rings.cpp;
// this side draws it into image_dA_drawable, double-dashed black and white.
#include "features/features_x.hpp"
#include "shell/shell.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The label font and its glyph table: the ring font when one was loaded, else the read-out's.
XFontStruct *label_font() { return ring_text_xfs ? ring_text_xfs : mag_text_xfs; }
// Picks by the same test as label_font, because draw_label hands both to TextOutline and the glyph
// table has to belong to the font.
outline_glyph_table &label_table() { return ring_text_xfs ? ringpixmap : olpixmap; }

// The label character cell: the width of "0" and the font's ascent plus descent.
struct char_size {
    // A height of 0 stands for "not measured yet"; the drawing functions test h before they use a
    // kept size.
    int w = 0, h = 0;
};
char_size measure_label_font() {
    XFontStruct *f = label_font();
    if (!f) return {};
    return {XTextWidth(f, "0", 1), f->ascent + f->descent};
}

// With a ring font the rings get a width and dash length that follow the picture's size.
void set_ring_style() {
    // Without a ring font the GC keeps the line style it has, and restore_ring_style skips its
    // work on the same test.
    if (!ring_text_xfs) return;
    // A 3072 pixel wide picture at scale 1 gives 3.5, cut to width 3, and a dash length of 30. At
    // scale 0.25 the width is raised to 2 and the length is 5.
    const int lw = std::clamp(static_cast<int>(image_width * scale_factor / 1024 + 0.5), 2, 6);
    const double length = lw * 10 * scale_factor;
    // One entry of an X dash list holds at most 255.
    const int dash = length <= 4 ? 5 : static_cast<int>(std::min(length, 255.0));
    // LineDoubleDash paints the gaps in the GC's background colour, so the callers' black
    // foreground and white background give rings that show on dark and light pixels alike.
    XSetLineAttributes(display, image_dA_gc, static_cast<unsigned>(lw), LineDoubleDash,
                       CapProjecting, JoinMiter);
    const char dashes[2] = {static_cast<char>(dash), static_cast<char>(dash)};
    XSetDashes(display, image_dA_gc, 0, dashes, 2);
}

// The beam-centre cross is drawn with the same GC, so width 1 and dashes of 5 are put back after
// the last ring.
void restore_ring_style() {
    if (!ring_text_xfs) return;
    XSetLineAttributes(display, image_dA_gc, 1, LineDoubleDash, CapProjecting, JoinMiter);
    const char dashes[2] = {5, 5};
    XSetDashes(display, image_dA_gc, 0, dashes, 2);
}

void draw_label(const ring_place &p) {
    // A place without a label has both coordinates at NOT_SET; one coordinate alone at that value
    // still gets its label.
    if (rings_only || (p.label_x == NOT_SET && p.label_y == NOT_SET)) return;
    TextOutline(display, image_dA_drawable, image_dA_gc, p.label_x, p.label_y, p.label,
                static_cast<int>(strlen(p.label)), label_table(), label_font(), 1);
    // The next ring in the callers' loops relies on black over white, so both colours are set
    // again after the text.
    XSetForeground(display, image_dA_gc, blackpixel);
    XSetBackground(display, image_dA_gc, whitepixel);
}

bool can_draw() { return display && image_dA_drawable && image_dA_gc && image_up; }

} // namespace

// Draws the ring in the box x, y, w, h. When visible_arcs returns 0 the caller's angles are used
// as given; otherwise they are ignored and only the spans it put in arcs are drawn, which may be
// none.
void my_XDrawArc(Display *dpy, Drawable d, GC gc, int x, int y, int w, int h, int angle1,
                 int angle2, double resolution) {
    std::vector<arc_span> arcs;
    // The width and height fields of an XArc are unsigned 16-bit, so larger sizes are capped here.
    const double cw = std::min(w, 65535), ch = std::min(h, 65535);
    if (visible_arcs(x, y, cw, ch, resolution, arcs) == 0) {
        draw_arc_clipped(dpy, d, gc, x, y, cw, ch, angle1, angle2);
        return;
    }
    if (arcs.empty()) return;
    // XArc positions are signed 16-bit. A box within these limits can go out as one request; one
    // with x = -100 and width 20000 ends at 19900, past 16383, and goes span by span through
    // draw_arc_clipped.
    if (x >= -16384 && y >= -16384 && x + cw <= 16383 && y + ch <= 16383) {
        std::vector<XArc> xa;
        for (const arc_span &a : arcs)
            xa.push_back({static_cast<short>(x), static_cast<short>(y),
                          static_cast<unsigned short>(cw), static_cast<unsigned short>(ch),
                          static_cast<short>(a.start64), static_cast<short>(a.extent64)});
        XDrawArcs(dpy, d, gc, xa.data(), static_cast<int>(xa.size()));
        return;
    }
    for (const arc_span &a : arcs)
        draw_arc_clipped(dpy, d, gc, x, y, cw, ch, a.start64, a.extent64);
}

void find_ellipse(double resolution) {
    // Each traced line is drawn on its own, so separate pieces of a ring are not joined across the
    // gap between them.
    for (std::vector<ring_point> &line : trace_ring(resolution))
        draw_polyline_clipped(display, image_dA_drawable, image_dA_gc, line.data(),
                              static_cast<int>(line.size()));
}

void draw_rings_old() {
    static char_size cs; // measured once per run
    if (!can_draw()) return;
    // Without a font the height stays 0 and the measurement is tried again at the next draw.
    if (!cs.h) cs = measure_label_font();
    XSetForeground(display, image_dA_gc, blackpixel);
    XSetBackground(display, image_dA_gc, whitepixel);
    beam_center_read_fields();
    const std::vector<ring_place> places = flat_ring_places(cs.w, cs.h);
    set_ring_style();
    for (const ring_place &p : places) {
        // XCircle gets a centre and radius, so the box is converted: x = 100 with w = 50 gives
        // centre 125 and radius 25.
        XCircle(display, image_dA_drawable, image_dA_gc, p.x + p.w / 2, p.y + p.h / 2, p.w / 2, 1);
        draw_label(p);
    }
    restore_ring_style();
}

// Entry point for both geometries: an untilted detector goes to draw_rings_old, others get tilted
// places, each drawn as a traced line or an arc. At 90 degrees of tilt or more, either way,
// nothing is drawn.
void draw_rings() {
    static char_size cs; // measured once per run
    if (!can_draw() || twotheta <= -90 || twotheta >= 90) return;
    // In this mode the first shell follows the anchor point and is overwritten at each draw. At
    // the beam centre the scattering angle is zero and the resolution has no finite value, so 9999
    // takes its place, as it does for a zero distance.
    if (show_rings == 2 && nrshells >= 1)
        res_shells[0] =
            distance == 0 || (Anchor1_xpos == beam_x_pixels && Anchor1_ypos == beam_y_pixels)
                ? 9999
                : xy_to_resolution(Anchor1_xpos - beam_x_pixels, Anchor1_ypos - beam_y_pixels);
    if (twotheta == 0 && !pilatus12m) {
        // draw_rings_old sets and restores the line style itself, so this branch comes before
        // set_ring_style.
        draw_rings_old();
        return;
    }
    set_ring_style();
    XSetForeground(display, image_dA_gc, blackpixel);
    XSetBackground(display, image_dA_gc, whitepixel);
    if (!cs.h) cs = measure_label_font();
    beam_center_read_fields();
    for (const ring_place &p : tilted_ring_places(cs.w, cs.h)) {
        // A traced ring is followed from its resolution alone; the others use the box. X counts
        // angles in 64ths of a degree, so 360 * 64 is a full turn.
        if (p.kind == RING_TRACED)
            find_ellipse(p.d);
        else
            my_XDrawArc(display, image_dA_drawable, image_dA_gc, p.x, p.y, p.w, p.h, 0, 360 * 64,
                        p.d);
        draw_label(p);
    }
    restore_ring_style();
}

// ---- beam-centre cross ------------------------------------------------------------------------

void draw_beam_center(int mode) {
    static int last_x = 0, last_y = 0; // where the Image cross was drawn last
    // The position is stored before the checks, so this happens even without a display.
    store_beam_position(beam_x_pixels, beam_y_pixels);
    if (!display || !std::isfinite(beam_x_pixels) || !std::isfinite(beam_y_pixels)) return;
    int X = 0, Y = 0;
    // The finite check above and this clamp keep the conversion to int defined for far-off
    // centres.
    i_xy_to_xy(static_cast<int>(std::clamp(std::rint(beam_x_pixels), -1e8, 1e8)),
               static_cast<int>(std::clamp(std::rint(beam_y_pixels), -1e8, 1e8)), &X, &Y);
    if (mode == 1 && image_dA_drawable && image_dA_gc) {
        // The comparison is in window positions, so a pan or zoom that shifts the cross counts as
        // a move even when the beam centre is unchanged.
        if (X != last_x || Y != last_y) drawcross_i(image_dA_drawable, image_dA_gc, 0, 0, 0);
        drawcross_i(image_dA_drawable, image_dA_gc, X, Y, 1);
        last_x = X;
        last_y = Y;
    }
    // From here on mode plays no part: the Magnify cross is handled for every mode while that
    // window is managed.
    if (!magnifyWindow || !XtIsManaged(magnifyWindow) || !magnify_dA_window) return;
    double mx, my;
    if (magnify_display == 2) {
        mmv_xy_to_xy(&mx, &my, beam_x_pixels, beam_y_pixels);
    } else if (magnify_display == 3) {
        mm_xy_to_xy(&mx, &my, beam_x_pixels + 0.5, beam_y_pixels + 0.5);
        mx -= 1;
        my -= 1;
    } else {
        return;
    }
    const double cx = std::rint(mx), cy = std::rint(my);
    drawcross_m(magnify_dA_window, magnify_dA_gc, 0, 0, 0);
    // Window coordinates in X are 16-bit; a centre beyond this range gets no new cross instead of
    // one wrapped back into view.
    if (std::fabs(cx) <= 32000 && std::fabs(cy) <= 32000)
        drawcross_m(magnify_dA_window, magnify_dA_gc, static_cast<int>(cx), static_cast<int>(cy),
                    1);
}
