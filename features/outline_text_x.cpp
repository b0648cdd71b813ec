// Outlined text over pictures: each character of a small alphabet is rendered once into three
// 1-bit pixmaps (glyph, dark border, and their union to erase with), so drawing a character is
// two clipped fills and erasing it one.
#include "features/features_x.hpp"
#include "shell/shell.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Entry 126 (no alphabet uses it): the small Angstrom ring, 8 x 8, rows top first, least
// significant bit leftmost.
constexpr int RING_ENTRY = 126;
constexpr unsigned char ring_glyph[8] = {0x00, 0x00, 0x38, 0x38, 0x38, 0x00, 0x00, 0x00};
constexpr unsigned char ring_outline[8] = {0x00, 0x38, 0x44, 0x44, 0x44, 0x38, 0x00, 0x00};
constexpr unsigned char ring_footprint[8] = {0x00, 0x38, 0x7c, 0x7c, 0x7c, 0x38, 0x00, 0x00};

void free_entry(Display *dpy, outline_glyph &e) {
    for (Pixmap *p : {&e.glyph, &e.outline, &e.footprint}) {
        if (*p) XFreePixmap(dpy, *p);
        *p = 0;
    }
}

// A cell-sized bit image, one byte a pixel while it is worked on.
struct cell_bits {
    int w = 0, h = 0;
    std::vector<unsigned char> v;
    cell_bits(int width, int height)
        : w(width), h(height), v(static_cast<size_t>(width) * height, 0) {}
    unsigned char &at(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
    unsigned char get(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
    // X bitmap layout: rows padded to whole bytes, least significant bit leftmost.
    std::vector<char> packed() const {
        const int stride = (w + 7) / 8;
        std::vector<char> out(static_cast<size_t>(stride) * h, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (get(x, y))
                    out[static_cast<size_t>(y) * stride + x / 8] |= static_cast<char>(1 << (x % 8));
        return out;
    }
};

Pixmap bitmap_of(Display *dpy, Drawable d, const cell_bits &b) {
    const std::vector<char> data = b.packed();
    return XCreateBitmapFromData(dpy, d, data.data(), static_cast<unsigned>(b.w),
                                 static_cast<unsigned>(b.h));
}

// Border O and footprint F of glyph G: O holds the background pixels next to the glyph (edge
// neighbours for cells under 20 pixels wide, all eight from 20, and a border r + 1 pixels
// thick, r = W / 40, from 40), F = G | O.
void border_of(const cell_bits &g, cell_bits &o, cell_bits &f) {
    const int W = g.w, H = g.h;
    auto set_near = [&](int x, int y, bool diagonals) {
        const int xm = std::max(x - 1, 0), xp = std::min(x + 1, W - 1);
        const int ym = std::max(y - 1, 0), yp = std::min(y + 1, H - 1);
        if (g.get(x, yp) || g.get(x, ym) || g.get(xp, y) || g.get(xm, y)) return true;
        return diagonals && (g.get(xm, ym) || g.get(xm, yp) || g.get(xp, ym) || g.get(xp, yp));
    };
    if (W < 40) {
        const bool diagonals = W >= 20;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (!g.get(x, y) && set_near(x, y, diagonals)) o.at(x, y) = 1;
    } else {
        const int r = W / 40;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (g.get(x, y) || !set_near(x, y, true)) continue;
                for (int yy = std::max(y - r, 0); yy <= std::min(y + r, H - 1); yy++)
                    for (int xx = std::max(x - r, 0); xx <= std::min(x + r, W - 1); xx++)
                        if (!g.get(xx, yy)) o.at(xx, yy) = 1;
            }
    }
    for (size_t i = 0; i < f.v.size(); i++)
        f.v[i] = g.v[i] | o.v[i];
}

} // namespace

void Init_OutLinePixmap(Display *dpy, Drawable d, const char *characters,
                        outline_glyph_table &table, XFontStruct *font) {
    if (!dpy || !characters || !characters[0] || !font) return;
    int direction = 0, ascent = 0, descent = 0;
    XCharStruct first{}, all{};
    XTextExtents(font, characters, 1, &direction, &ascent, &descent, &first);
    const int lb = first.lbearing, rb = first.rbearing, w = first.width;
    const int M = std::max(w - std::min(lb, 0), rb - lb);
    int x0 = lb < 0 ? 1 - lb : 1;
    XTextExtents(font, characters, static_cast<int>(strlen(characters)), &direction, &ascent,
                 &descent, &all);
    int W = M + 2, H = all.ascent + all.descent + 2, y0 = all.ascent + 1;
    if (M >= 38) { // large fonts get room for the thicker border
        const int q = W / 40;
        W += 2 * q;
        H += 2 * q;
        const int q2 = W / 40;
        y0 += q2;
        x0 += q2;
    }
    Pixmap scratch_gc_pixmap =
        XCreatePixmap(dpy, d, static_cast<unsigned>(W), static_cast<unsigned>(H), 1);
    GC gc = XCreateGC(dpy, scratch_gc_pixmap, 0, nullptr);
    XFreePixmap(dpy, scratch_gc_pixmap);
    XSetForeground(dpy, gc, 1);
    XSetBackground(dpy, gc, 0);
    XSetFont(dpy, gc, font->fid);
    for (auto &e : table) {
        e.cell_width = W;
        e.cell_height = H;
        free_entry(dpy, e);
    }
    for (const char *c = characters; *c; c++) {
        if (static_cast<unsigned char>(*c) >= 128) {
            say("OOPS n_pm=%d ( %c )\n", static_cast<int>(static_cast<signed char>(*c)), *c);
            end_run(255);
        }
    }
    // The characters are drawn into one scratch bitmap, a cell-high band each and clipped to
    // it, and read back together: one round trip for a batch instead of one a character.
    const int count = static_cast<int>(strlen(characters));
    const int per_batch = std::max(1, std::min(count, 32767 / H));
    for (int start = 0; start < count; start += per_batch) {
        const int n = std::min(per_batch, count - start);
        const unsigned band_height = static_cast<unsigned>(H) * static_cast<unsigned>(n);
        Pixmap scratch = XCreatePixmap(dpy, d, static_cast<unsigned>(W), band_height, 1);
        XSetForeground(dpy, gc, 0);
        XFillRectangle(dpy, scratch, gc, 0, 0, static_cast<unsigned>(W), band_height);
        XSetForeground(dpy, gc, 1);
        for (int i = 0; i < n; i++) {
            XRectangle band = {0, static_cast<short>(i * H), static_cast<unsigned short>(W),
                               static_cast<unsigned short>(H)};
            XSetClipRectangles(dpy, gc, 0, 0, &band, 1, Unsorted);
            XDrawString(dpy, scratch, gc, x0, y0 + i * H, characters + start + i, 1);
        }
        XSetClipMask(dpy, gc, None);
        XImage *im =
            XGetImage(dpy, scratch, 0, 0, static_cast<unsigned>(W), band_height, 1, XYPixmap);
        XFreePixmap(dpy, scratch);
        for (int i = 0; i < n; i++) {
            outline_glyph &e = table[static_cast<unsigned char>(characters[start + i])];
            if (e.glyph) continue; // a character the alphabet holds twice
            cell_bits g(W, H), o(W, H), f(W, H);
            if (im)
                for (int y = 0; y < H; y++)
                    for (int x = 0; x < W; x++)
                        g.at(x, y) = XGetPixel(im, x, i * H + y) ? 1 : 0;
            border_of(g, o, f);
            e.glyph = bitmap_of(dpy, d, g);
            e.outline = bitmap_of(dpy, d, o);
            e.footprint = bitmap_of(dpy, d, f);
        }
        if (im) XDestroyImage(im);
    }
    outline_glyph &ring = table[RING_ENTRY];
    free_entry(dpy, ring);
    auto ring_map = [&](const unsigned char *rows) {
        return XCreateBitmapFromData(dpy, d, reinterpret_cast<const char *>(rows), 8, 8);
    };
    ring.glyph = ring_map(ring_glyph);
    ring.outline = ring_map(ring_outline);
    ring.footprint = ring_map(ring_footprint);
    XFreeGC(dpy, gc);
}

namespace {

// Metrics of the font TextOutline drew with last (a cache: recomputed when the font changes).
struct text_metrics {
    XFontStruct *font = nullptr;
    int advance = 0;
    int ring_dx = 0, ring_dy = 0;   // the "." of a ring font over "A"
    int small_dx = 0, small_dy = 0; // entry 126 over "A"
};

text_metrics measure(XFontStruct *font) {
    text_metrics m;
    m.font = font;
    int direction = 0, ascent = 0, descent = 0;
    XCharStruct a{}, dot{};
    XTextExtents(font, "A", 1, &direction, &ascent, &descent, &a);
    XTextExtents(font, ".", 1, &direction, &ascent, &descent, &dot);
    m.advance = std::max<int>(a.width, a.rbearing - a.lbearing) + 1;
    m.ring_dx =
        a.lbearing - dot.lbearing + ((a.rbearing - a.lbearing) - (dot.rbearing - dot.lbearing)) / 2;
    m.ring_dy = -6 - a.ascent;
    m.small_dx = (a.rbearing + a.lbearing) / 2 - 3;
    m.small_dy = -7;
    return m;
}

// One clipped fill of a rectangle through mask at (x, y); no mask fills the whole rectangle.
void masked_fill(Display *dpy, Drawable d, GC gc, Pixmap mask, int x, int y, int w, int h) {
    if (x < -16384 || x > 16383 || y < -16384 || y > 16383) return; // beyond X's 16-bit fields
    XSetClipMask(dpy, gc, mask);
    XSetClipOrigin(dpy, gc, x, y);
    XFillRectangle(dpy, d, gc, x, y, static_cast<unsigned>(std::max(w, 0)),
                   static_cast<unsigned>(std::max(h, 0)));
}

} // namespace

void TextOutline(Display *dpy, Drawable d, GC gc, int x, int y, const char *text, int length,
                 outline_glyph_table &table, XFontStruct *font, int draw) {
    static text_metrics m; // the font drawn with last
    if (length <= 0 || !text || !font || !dpy || !d || !gc) return;
    if (m.font != font) m = measure(font);
    const int cw = table[0].cell_width, ch = table[0].cell_height;
    const unsigned long border = colors[0].pixel;
    const unsigned long bright = colors[std::max(ncolors - 1, 0)].pixel;
    // Where the ring over "A" goes and which entry draws it.
    const bool ring_font = ring_text_xfs != nullptr;
    const outline_glyph &ring =
        ring_font ? table[static_cast<unsigned char>('.')] : table[RING_ENTRY];
    const int e = cw < 40 ? 0 : -(2 * (cw / 40) + 1);
    const int ring_x = ring_font ? m.ring_dx : m.small_dx;
    const int ring_y = ring_font ? 2 + e + m.ring_dy : m.small_dy;
    const int ring_w = ring_font ? cw : 8, ring_h = ring_font ? ch : 8;

    int pen = x;
    for (int i = 0; i < length && text[i]; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '^') {
            pen += m.advance / 2;
            continue;
        }
        if (c == ' ') {
            pen += m.advance;
            continue;
        }
        const outline_glyph &g = table[c];
        if (draw) {
            if (g.outline) {
                XSetForeground(dpy, gc, border);
                masked_fill(dpy, d, gc, g.outline, pen, y, cw, ch);
                XSetForeground(dpy, gc, bright);
                masked_fill(dpy, d, gc, g.glyph, pen, y, cw, ch);
                if (c == 'A' && ring.outline) {
                    XSetForeground(dpy, gc, border);
                    masked_fill(dpy, d, gc, ring.outline, pen + ring_x, y + ring_y, ring_w, ring_h);
                    XSetForeground(dpy, gc, bright);
                    masked_fill(dpy, d, gc, ring.glyph, pen + ring_x, y + ring_y, ring_w, ring_h);
                }
            }
        } else {
            masked_fill(dpy, d, gc, g.footprint, pen, y, cw, ch);
            if (c == 'A')
                masked_fill(dpy, d, gc, ring.footprint, pen + ring_x, y + ring_y, ring_w, ring_h);
        }
        pen += m.advance;
    }
    XSetClipMask(dpy, gc, None);
    if (image_dA_gc) XSetForeground(dpy, image_dA_gc, blackpixel);
}
