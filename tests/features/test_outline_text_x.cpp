// Outlined text on a private Xvfb: the glyph tables built from the "fixed" font (footprint =
// glyph + border, the border exactly the background pixels next to the glyph, the Angstrom
// ring's entry), a second build freeing the first, and drawing then erasing text on a tiled
// pixmap at depth 24 and 8.
#include "tests/x_display.hpp"

#include "features/features_x.hpp"

#include <memory>
#include <random>

namespace {

struct bits {
    int w = 0, h = 0;
    std::vector<int> v;
    int at(int x, int y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : v[static_cast<size_t>(y) * w + x];
    }
};

bits read_bitmap(Pixmap p) {
    Window root;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    bits b;
    if (!p || !XGetGeometry(display, p, &root, &x, &y, &w, &h, &border, &depth)) return b;
    XImage *im = XGetImage(display, p, 0, 0, w, h, 1, XYPixmap);
    b.w = static_cast<int>(w);
    b.h = static_cast<int>(h);
    for (unsigned yy = 0; yy < h; yy++)
        for (unsigned xx = 0; xx < w; xx++)
            b.v.push_back(XGetPixel(im, static_cast<int>(xx), static_cast<int>(yy)) ? 1 : 0);
    XDestroyImage(im);
    return b;
}

// The server's "fixed" font, freed when the test ends (before its session closes the display).
struct font_closer {
    void operator()(XFontStruct *f) const { XFreeFont(display, f); }
};
using font_holder = std::unique_ptr<XFontStruct, font_closer>;
font_holder fixed_font() { return font_holder(XLoadQueryFont(display, "fixed")); }

struct OutlineText24 : testing::Test {
    viewer_session session;
};
struct OutlineText8 : testing::Test {
    viewer_session session{pseudocolor_8()};
};

outline_glyph_table table = {};

TEST_F(OutlineText24, GlyphBorderAndFootprint) {
    ASSERT_SESSION(session);
    const font_holder font = fixed_font();
    ASSERT_NE(font, nullptr);
    ASSERT_LT(font->max_bounds.width + 2, 20); // a narrow cell: the four edge neighbours count
    const char *alphabet = "A0123456789-:MmPixelsI.,[]";
    Init_OutLinePixmap(display, DefaultRootWindow(display), alphabet, table, font.get());
    for (const outline_glyph &e : table) { // every entry, empty ones too, has the table's cell
        EXPECT_EQ(e.cell_width, table[0].cell_width);
        EXPECT_EQ(e.cell_height, table[0].cell_height);
    }
    for (const char *c = alphabet; *c; c++) {
        SCOPED_TRACE(*c);
        const outline_glyph &e = table[static_cast<unsigned char>(*c)];
        const bits g = read_bitmap(e.glyph), o = read_bitmap(e.outline),
                   f = read_bitmap(e.footprint);
        ASSERT_EQ(g.w, e.cell_width);
        ASSERT_EQ(g.h, e.cell_height);
        int glyph_pixels = 0;
        for (int y = 0; y < g.h; y++)
            for (int x = 0; x < g.w; x++) {
                glyph_pixels += g.at(x, y);
                const bool next_to_glyph =
                    g.at(x - 1, y) || g.at(x + 1, y) || g.at(x, y - 1) || g.at(x, y + 1);
                EXPECT_EQ(o.at(x, y), !g.at(x, y) && next_to_glyph) << x << "," << y;
                EXPECT_EQ(f.at(x, y), g.at(x, y) || o.at(x, y)) << x << "," << y;
            }
        EXPECT_GT(glyph_pixels, 0);
        // The glyph is the font's own: the same pixels XDrawString paints, somewhere in the cell.
        EXPECT_EQ(glyph_pixels, [&] {
            Pixmap p = XCreatePixmap(display, DefaultRootWindow(display), 40, 40, 1);
            GC gc = XCreateGC(display, p, 0, nullptr);
            XSetForeground(display, gc, 0);
            XFillRectangle(display, p, gc, 0, 0, 40, 40);
            XSetForeground(display, gc, 1);
            XSetFont(display, gc, font->fid);
            XDrawString(display, p, gc, 10, 25, c, 1);
            const bits r = read_bitmap(p);
            XFreeGC(display, gc);
            XFreePixmap(display, p);
            int n = 0;
            for (int v : r.v)
                n += v;
            return n;
        }());
    }
    EXPECT_EQ(table[int('n')].glyph, 0u); // not in the alphabet
    // Entry 126: the ring's dot, rim and both together, rows top first.
    const int dot[8] = {0x00, 0x00, 0x38, 0x38, 0x38, 0x00, 0x00, 0x00};
    const int rim[8] = {0x00, 0x38, 0x44, 0x44, 0x44, 0x38, 0x00, 0x00};
    const bits g = read_bitmap(table[126].glyph), o = read_bitmap(table[126].outline),
               f = read_bitmap(table[126].footprint);
    ASSERT_EQ(g.w, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(g.at(x, y), (dot[y] >> x) & 1);
            EXPECT_EQ(o.at(x, y), (rim[y] >> x) & 1);
            EXPECT_EQ(f.at(x, y), ((dot[y] | rim[y]) >> x) & 1);
        }
    // A second build frees the first build's pixmaps.
    const Pixmap old = table[int('1')].glyph;
    Init_OutLinePixmap(display, DefaultRootWindow(display), alphabet, table, font.get());
    XSync(display, False);
    Window root;
    int x, y;
    unsigned w, h, b, d;
    EXPECT_EQ(XGetGeometry(display, old, &root, &x, &y, &w, &h, &b, &d), 0);
}

// Each glyph is exactly what XDrawString paints into a cell of its own, at the cell's origin:
// x = 1 - lbearing of the first character (1 when that is not negative), y = ascent + 1 over
// the whole alphabet, and W / 40 more each way for cells of 40 pixels and wider, whose size
// grows by twice W / 40. Fonts of both cell kinds, one slanted (its ink leaves the cell).
TEST_F(OutlineText24, GlyphsAreTheFontsPixelsAtTheCellOrigin) {
    ASSERT_SESSION(session);
    const char *alphabet = "A0123456789-:MmPixelsI.,[]";
    int fonts_tried = 0;
    for (const char *name : {"fixed", "-adobe-times-medium-i-normal--34-*-*-*-p-*-iso8859-1",
                             "-adobe-courier-bold-r-normal--72-*-*-*-m-*-iso8859-1"}) {
        SCOPED_TRACE(name);
        XFontStruct *font = XLoadQueryFont(display, name);
        if (!font) continue; // a server without scalable fonts tries "fixed" alone
        fonts_tried++;
        int direction, ascent, descent;
        XCharStruct first{}, all{};
        XTextExtents(font, alphabet, 1, &direction, &ascent, &descent, &first);
        XTextExtents(font, alphabet, static_cast<int>(strlen(alphabet)), &direction, &ascent,
                     &descent, &all);
        const int M = std::max(first.width - std::min<int>(first.lbearing, 0),
                               first.rbearing - first.lbearing);
        int W = M + 2, H = all.ascent + all.descent + 2;
        int x0 = first.lbearing < 0 ? 1 - first.lbearing : 1, y0 = all.ascent + 1;
        if (W >= 40) {
            W += 2 * (W / 40);
            H += 2 * ((M + 2) / 40);
            x0 += W / 40;
            y0 += W / 40;
        }
        outline_glyph_table t = {};
        Init_OutLinePixmap(display, DefaultRootWindow(display), alphabet, t, font);
        for (const char *c = alphabet; *c; c++) {
            SCOPED_TRACE(*c);
            const bits g = read_bitmap(t[static_cast<unsigned char>(*c)].glyph);
            ASSERT_EQ(g.w, W);
            ASSERT_EQ(g.h, H);
            Pixmap p = XCreatePixmap(display, DefaultRootWindow(display), static_cast<unsigned>(W),
                                     static_cast<unsigned>(H), 1);
            GC gc = XCreateGC(display, p, 0, nullptr);
            XSetForeground(display, gc, 0);
            XFillRectangle(display, p, gc, 0, 0, static_cast<unsigned>(W),
                           static_cast<unsigned>(H));
            XSetForeground(display, gc, 1);
            XSetFont(display, gc, font->fid);
            XDrawString(display, p, gc, x0, y0, c, 1);
            const bits r = read_bitmap(p);
            XFreeGC(display, gc);
            XFreePixmap(display, p);
            EXPECT_EQ(g.v, r.v);
        }
        for (outline_glyph &e : t)
            for (Pixmap q : {e.glyph, e.outline, e.footprint})
                if (q) XFreePixmap(display, q);
        XFreeFont(display, font);
    }
    EXPECT_GE(fonts_tried, 1);
}

// Text drawn at (x, y) on a picture of random pixels, then erased with the picture as tile.
void draw_and_erase() {
    const font_holder font = fixed_font();
    ASSERT_NE(font, nullptr);
    ncolors = 16;
    for (int i = 0; i < ncolors; i++)
        colors[i].pixel = bytes_per_pixel == 1 ? static_cast<unsigned long>(i + 20)
                                               : 0x010101UL * static_cast<unsigned long>(i * 16);
    Init_OutLinePixmap(display, DefaultRootWindow(display), "A0123456789-:MmPixelsI.,[]", table,
                       font.get());
    const int W = 160, H = 60;
    const Window root = DefaultRootWindow(display);
    Pixmap target = XCreatePixmap(display, root, W, H, static_cast<unsigned>(mydepth));
    Pixmap tile = XCreatePixmap(display, root, W, H, static_cast<unsigned>(mydepth));
    GC gc = XCreateGC(display, target, 0, nullptr);
    std::mt19937 rng(5);
    for (int y = 0; y < H; y += 2)
        for (int x = 0; x < W; x += 2) {
            XSetForeground(display, gc, rng() & (bytes_per_pixel == 1 ? 0xff : 0xffffff));
            XFillRectangle(display, target, gc, x, y, 2, 2);
        }
    XCopyArea(display, target, tile, gc, 0, 0, W, H, 0, 0);
    XSetTile(display, gc, tile);
    window_picture before, drawn, after;
    ASSERT_EQ(read_window_picture(target, 0, 0, W, H, before), 1);
    const char *text = "Pixel: 12,3 1.5^A n";
    TextOutline(display, target, gc, 4, 20, text, static_cast<int>(strlen(text)), table, font.get(),
                1);
    ASSERT_EQ(read_window_picture(target, 0, 0, W, H, drawn), 1);
    // The "1" is the second character after "Pixel: ": bright where its glyph is, dark on its
    // border. Every character advances by max(width, rbearing - lbearing) + 1.
    int direction, ascent, descent;
    XCharStruct a{};
    XTextExtents(font.get(), "A", 1, &direction, &ascent, &descent, &a);
    const int advance = std::max<int>(a.width, a.rbearing - a.lbearing) + 1;
    const bits g = read_bitmap(table[int('1')].glyph), o = read_bitmap(table[int('1')].outline);
    const int x1 = 4 + 7 * advance;
    for (int y = 0; y < g.h; y++)
        for (int x = 0; x < g.w; x++) {
            const uint32_t v = picture_pixel(drawn, x1 + x, 20 + y);
            if (g.at(x, y)) {
                EXPECT_EQ(v, colors[ncolors - 1].pixel) << x << "," << y;
            }
            if (o.at(x, y)) {
                EXPECT_EQ(v, colors[0].pixel) << x << "," << y;
            }
        }
    // The ring over "A" (15 characters and half an advance on): its dot's centre is bright.
    const int xa = 4 + 15 * advance + advance / 2;
    const int ring_x = xa + (a.rbearing + a.lbearing) / 2 - 3, ring_y = 20 - 7;
    EXPECT_EQ(picture_pixel(drawn, ring_x + 4, ring_y + 3), colors[ncolors - 1].pixel);
    EXPECT_EQ(picture_pixel(drawn, ring_x + 4, ring_y + 1), colors[0].pixel);

    XSetFillStyle(display, gc, FillTiled);
    TextOutline(display, target, gc, 4, 20, text, static_cast<int>(strlen(text)), table, font.get(),
                0);
    XSetFillStyle(display, gc, FillSolid);
    ASSERT_EQ(read_window_picture(target, 0, 0, W, H, after), 1);
    int changed_by_draw = 0, left_over = 0;
    for (size_t i = 0; i < before.pixels.size(); i++) {
        changed_by_draw += before.pixels[i] != drawn.pixels[i];
        left_over += before.pixels[i] != after.pixels[i];
    }
    EXPECT_GT(changed_by_draw, 100);
    EXPECT_EQ(left_over, 0);
    // A length of 0 leaves even the GC alone.
    XSetForeground(display, gc, 12345 & (bytes_per_pixel == 1 ? 0xff : 0xffffff));
    TextOutline(display, target, gc, 4, 20, text, 0, table, font.get(), 1);
    XGCValues v{};
    XGetGCValues(display, gc, GCForeground, &v);
    EXPECT_EQ(v.foreground, 12345ul & (bytes_per_pixel == 1 ? 0xff : 0xffffff));
    XFreeGC(display, gc);
    XFreePixmap(display, target);
    XFreePixmap(display, tile);
}

TEST_F(OutlineText24, DrawThenEraseRestoresEveryPixel) {
    ASSERT_SESSION(session);
    draw_and_erase();
}

TEST_F(OutlineText8, DrawThenEraseRestoresEveryPixel) {
    ASSERT_SESSION(session);
    draw_and_erase();
}

} // namespace
