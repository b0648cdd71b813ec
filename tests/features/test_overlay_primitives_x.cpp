// The overlay primitives on a private Xvfb at depth 24 and 8: every shape's erase puts back
// exactly the pixels its draw changed, both by re-tiling from a backing pixmap and by restoring
// the picture's pixels from the display buffer; the point lists never run past their fixed
// room; the thick line and cross outlines; the beam cross's dashes and lengths by zoom; the
// redraw of the remembered line after a zoom change; and the first call after an image of
// another size.
#include "tests/x_display.hpp"

#include "features/features_x.hpp"

#include <cmath>
#include <random>
#include <set>

namespace {

// A picture of image_width x image_height random display pixels at (image_xpos, image_ypos) of a
// pixmap of colour 0, as display_image leaves it; its copy is the GC's tile.
struct scene {
    int w = 220, h = 170;
    Pixmap target = 0, tile = 0;
    GC gc = nullptr;

    explicit scene(int seed = 1) {
        image_width = 120;
        image_height = 90;
        image_xpos = 30;
        image_ypos = 25;
        scale_factor = 1.0;
        std::mt19937 rng(static_cast<unsigned>(seed));
        const size_t n = static_cast<size_t>(image_width) * image_height;
        mar.cdata.resize(n * static_cast<size_t>(bytes_per_pixel));
        const unsigned long mask = bytes_per_pixel == 1 ? 0xff : 0xffffff;
        for (size_t i = 0; i < n; i++) {
            const uint32_t v = static_cast<uint32_t>(rng() & mask);
            memcpy(&mar.cdata[i * static_cast<size_t>(bytes_per_pixel)], &v,
                   static_cast<size_t>(bytes_per_pixel));
        }
        colors[0].pixel = bytes_per_pixel == 1 ? 3 : 0x102030;
        const Window root = DefaultRootWindow(display);
        target = XCreatePixmap(display, root, static_cast<unsigned>(w), static_cast<unsigned>(h),
                               static_cast<unsigned>(mydepth));
        tile = XCreatePixmap(display, root, static_cast<unsigned>(w), static_cast<unsigned>(h),
                             static_cast<unsigned>(mydepth));
        gc = init_gc_image(display, target);
        XSetForeground(display, gc, colors[0].pixel);
        XFillRectangle(display, target, gc, 0, 0, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
        XImage *im = XCreateImage(display, myvisual, static_cast<unsigned>(mydepth), ZPixmap, 0,
                                  nullptr, static_cast<unsigned>(image_width),
                                  static_cast<unsigned>(image_height), bytes_per_pixel * 8, 0);
        im->data =
            static_cast<char *>(calloc(static_cast<size_t>(im->bytes_per_line), image_height));
        for (int y = 0; y < image_height; y++)
            for (int x = 0; x < image_width; x++) {
                uint32_t v = 0;
                memcpy(&v, &mar.cdata[(static_cast<size_t>(y) * image_width + x) * bytes_per_pixel],
                       static_cast<size_t>(bytes_per_pixel));
                XPutPixel(im, x, y, v);
            }
        XPutImage(display, target, gc, im, 0, 0, image_xpos, image_ypos,
                  static_cast<unsigned>(image_width), static_cast<unsigned>(image_height));
        XDestroyImage(im);
        XCopyArea(display, target, tile, gc, 0, 0, static_cast<unsigned>(w),
                  static_cast<unsigned>(h), 0, 0);
        XSetTile(display, gc, tile);
        XSetForeground(display, gc, blackpixel);
    }
    ~scene() {
        XFreeGC(display, gc);
        XFreePixmap(display, target);
        XFreePixmap(display, tile);
    }
    std::vector<uint32_t> grab() const {
        window_picture pic;
        EXPECT_EQ(read_window_picture(target, 0, 0, w, h, pic), 1);
        return pic.pixels;
    }
    int pw() const { return image_width; }
    int ph() const { return image_height; }
};

int changed(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        n += a[i] != b[i];
    return n;
}

// One shape: how to draw it (draw 1) and take it away (draw 0).
struct shape_case {
    const char *name;
    void (*run)(const scene &s, int draw);
    bool magnify; // a Magnify-window shape: re-tiling only
};

const shape_case shapes[] = {
    {"thin line",
     [](const scene &s, int draw) {
         drawline_image(s.target, s.gc, 40, 30, 190, 120, 1, draw, 0, s.pw(), s.ph(), draw ? 5 : 4);
     },
     false},
    {"thick line",
     [](const scene &s, int draw) {
         drawline_image(s.target, s.gc, 35, 140, 180, 40, 7, draw, 0, s.pw(), s.ph(), draw ? 5 : 4);
     },
     false},
    {"thin circle",
     [](const scene &s, int draw) {
         drawcircle_image(s.target, s.gc, 90, 70, 30, 1, draw ? 5 : 4, draw, mar.cdata.data(),
                          s.pw(), s.ph());
     },
     false},
    {"thick circle across the picture's edge",
     [](const scene &s, int draw) {
         drawcircle_image(s.target, s.gc, 140, 100, 45, 3, draw ? 5 : 4, draw, mar.cdata.data(),
                          s.pw(), s.ph());
     },
     false},
    {"box",
     [](const scene &s, int draw) {
         drawbox(s.target, s.gc, 100, 80, 41, 31, draw, 0, s.pw(), s.ph());
     },
     false},
    {"beam cross", [](const scene &s, int draw) { drawcross_i(s.target, s.gc, 60, 50, draw); },
     false},
    {"magnify line",
     [](const scene &s, int draw) {
         drawline_magnify(s.target, s.gc, 20, 20, 150, 110, draw ? 5 : 1, draw, 0, 0, 0, 5);
     },
     true},
    {"magnify circle",
     [](const scene &s, int draw) {
         drawcircle_magnify(s.target, s.gc, 100, 80, 40, 1, 5, draw, 0, 0, 0);
     },
     true},
    {"magnify cross", [](const scene &s, int draw) { drawcross_m(s.target, s.gc, 110, 60, draw); },
     true},
};

// Draws and erases every shape the pixmap way and (Image-window shapes) the point way.
void check_every_erase() {
    magnify_display = 3;
    magnification = 2;
    image_dA_window = 0; // the cross has no window to refresh
    for (int pixmap_way = 1; pixmap_way >= 0; pixmap_way--)
        for (const shape_case &c : shapes) {
            if (c.magnify && !pixmap_way) continue;
            SCOPED_TRACE(std::string(c.name) + (pixmap_way ? " (pixmap)" : " (points)"));
            use_i_pixmap = pixmap_way;
            scene s(static_cast<int>(&c - shapes) + 7 * pixmap_way);
            const std::vector<uint32_t> before = s.grab();
            c.run(s, 1);
            const std::vector<uint32_t> drawn = s.grab();
            EXPECT_GT(changed(before, drawn), 20);
            c.run(s, 0);
            EXPECT_EQ(changed(before, s.grab()), 0);
        }
}

struct OverlayDepth24 : testing::Test {
    viewer_session session;
};
struct OverlayDepth8 : testing::Test {
    viewer_session session{pseudocolor_8()};
};

TEST_F(OverlayDepth24, EveryEraseRestoresWhatItsDrawChanged) {
    ASSERT_SESSION(session);
    ASSERT_EQ(bytes_per_pixel, 4);
    check_every_erase();
}

TEST_F(OverlayDepth8, EveryEraseRestoresWhatItsDrawChanged) {
    ASSERT_SESSION(session);
    ASSERT_EQ(bytes_per_pixel, 1);
    check_every_erase();
}

// On a screen of 10 x 10 pixels the lists hold 15 (line), 29 (cross), 90 (circle, two lists for
// a thick one) and 40 (box) points: shapes far larger keep within them, and their erase still
// takes back all they drew.
TEST_F(OverlayDepth24, PointListsNeverRunPastTheirRoom) {
    ASSERT_SESSION(session);
    ryzo_screen_width = ryzo_screen_height = 10;
    use_i_pixmap = 0;
    image_dA_window = 0;
    for (const shape_case &c : shapes) {
        if (c.magnify) continue;
        SCOPED_TRACE(c.name);
        scene s;
        const std::vector<uint32_t> before = s.grab();
        c.run(s, 1);
        const int n = changed(before, s.grab());
        EXPECT_GT(n, 0);
        EXPECT_LE(n, 180);
        c.run(s, 0);
        EXPECT_EQ(changed(before, s.grab()), 0);
    }
}

// Pixels of a pixmap (white background) that are not white.
std::set<std::pair<int, int>> marked(Pixmap p, int w, int h) {
    window_picture pic;
    EXPECT_EQ(read_window_picture(p, 0, 0, w, h, pic), 1);
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++)
            if (picture_pixel(pic, x, y) != whitepixel) out.insert({x, y});
    return out;
}

struct blank {
    Pixmap p;
    GC gc;
    blank(int w, int h) {
        p = XCreatePixmap(display, DefaultRootWindow(display), static_cast<unsigned>(w),
                          static_cast<unsigned>(h), static_cast<unsigned>(mydepth));
        gc = XCreateGC(display, p, 0, nullptr);
        XSetForeground(display, gc, whitepixel);
        XFillRectangle(display, p, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XSetForeground(display, gc, blackpixel);
    }
    ~blank() {
        XFreeGC(display, gc);
        XFreePixmap(display, p);
    }
};

TEST_F(OverlayDepth24, ThickLineAndCrossAreOutlines) {
    ASSERT_SESSION(session);
    {
        blank b(40, 40);
        XLine(display, b.p, b.gc, 10, 10, 10, 20, 3);
        std::set<std::pair<int, int>> expect;
        for (int y = 10; y <= 20; y++)
            expect.insert({9, y}), expect.insert({11, y});
        for (int x = 9; x <= 11; x++)
            expect.insert({x, 10}), expect.insert({x, 20});
        EXPECT_EQ(marked(b.p, 40, 40), expect);
    }
    {
        // A plus of arms 3 and half-thickness 1 around (20, 20): its pixels that touch the
        // outside, diagonally included.
        blank b(40, 40);
        XCross(display, b.p, b.gc, 20, 20, 7, 3);
        auto inside = [](int dx, int dy) {
            return (std::abs(dx) <= 3 && std::abs(dy) <= 1) ||
                   (std::abs(dx) <= 1 && std::abs(dy) <= 3);
        };
        std::set<std::pair<int, int>> expect;
        for (int dy = -3; dy <= 3; dy++)
            for (int dx = -3; dx <= 3; dx++) {
                if (!inside(dx, dy)) continue;
                bool edge = false;
                for (int ey = -1; ey <= 1; ey++)
                    for (int ex = -1; ex <= 1; ex++)
                        edge |= !inside(dx + ex, dy + ey);
                if (edge) expect.insert({20 + dx, 20 + dy});
            }
        EXPECT_EQ(marked(b.p, 40, 40), expect);
    }
    {
        blank b(40, 40); // thin: two lines of 2 * (7 / 2) + 1 pixels
        XCross(display, b.p, b.gc, 20, 20, 7, 1);
        EXPECT_EQ(marked(b.p, 40, 40).size(), 13u);
    }
}

// The beam cross at several zooms: pixels along each arm, read from the centre outwards.
TEST_F(OverlayDepth24, BeamCrossLengthsAndDashesFollowTheZoom) {
    ASSERT_SESSION(session);
    image_dA_window = 0;
    use_i_pixmap = 1;
    struct {
        double scale;
        int length;
        bool dashed;
        int offset; // centre = given point + offset
    } cases[] = {{0.5, 13, false, 0},
                 {1, 25, true, 1},
                 {1.5, 39, true, 1},
                 {2, 51, true, 1},
                 {4, 51, true, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scale);
        scale_factor = c.scale;
        blank b(120, 120);
        drawcross_i(b.p, b.gc, 50, 60, 1);
        window_picture pic;
        ASSERT_EQ(read_window_picture(b.p, 0, 0, 120, 120, pic), 1);
        const int cx = 50 + c.offset, cy = 60 + c.offset;
        const int a = c.length / 2;
        std::string row, column;
        for (int d = -a - 1; d <= a + 1; d++) {
            auto code = [&](uint32_t v) {
                return v == redpixel ? 'r' : v == whitepixel ? '.' : '?';
            };
            row += code(picture_pixel(pic, cx + d, cy));
            column += code(picture_pixel(pic, cx, cy + d));
        }
        // Expected: runs of five red and five white from the left (top) end, or all red.
        std::string expect = ".";
        for (int i = 0; i < c.length; i++)
            expect += c.dashed && (i / 5) % 2 ? '.' : 'r';
        expect += ".";
        EXPECT_EQ(row, expect);
        // The vertical arm's run starts again at its top; the centre pixel is the horizontal's.
        std::string expect_col = expect;
        expect_col[static_cast<size_t>(a + 1)] = row[static_cast<size_t>(a + 1)];
        EXPECT_EQ(column, expect_col);
        drawcross_i(b.p, b.gc, 0, 0, 0); // leave the lists empty for the next zoom
    }
    scale_factor = 1;
}

// The remembered line redrawn (mode 4) after the zoom went from 1 to 0.5: its ends move to half
// their distance from the picture's corner.
TEST_F(OverlayDepth24, RememberedLineFollowsTheZoom) {
    ASSERT_SESSION(session);
    use_i_pixmap = 1;
    image_xpos = 10;
    image_ypos = 20;
    scale_factor = 1;
    {
        blank b(300, 300);
        drawline_image(b.p, b.gc, 110, 120, 210, 120, 1, 1, 0, 0, 0, 5);
    }
    scale_factor = 0.5;
    blank b(300, 300);
    XSetLineAttributes(display, b.gc, 0, LineSolid, CapButt, JoinMiter);
    drawline_image(b.p, b.gc, 0, 0, 0, 0, 1, 1, 0, 0, 0, 4);
    const auto m = marked(b.p, 300, 300);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(*m.begin(), std::make_pair(60, 70));
    EXPECT_EQ(*m.rbegin(), std::make_pair(110, 70));
    EXPECT_EQ(m.size(), 51u);
    scale_factor = 1;
}

// Without a pixmap, the first line, circle or box call after an image of another pixel count
// only takes note of it; the next draws.
TEST_F(OverlayDepth24, FirstCallAfterAnotherImageSizeDrawsNothing) {
    ASSERT_SESSION(session);
    use_i_pixmap = 0;
    scene s;
    const std::vector<uint32_t> before = s.grab();
    // One shape of each operation (the beam cross makes no such check).
    const std::set<std::string> names = {"thin line", "thin circle", "box"};
    for (const shape_case &c : shapes) { // make the lists at this size
        if (!names.count(c.name)) continue;
        c.run(s, 1);
        c.run(s, 0);
    }
    image_height = 91; // rows beyond the buffer restore colour 0, as around the picture
    for (const shape_case &c : shapes) {
        if (!names.count(c.name)) continue;
        SCOPED_TRACE(c.name);
        c.run(s, 1);
        EXPECT_EQ(changed(before, s.grab()), 0);
        c.run(s, 1);
        EXPECT_GT(changed(before, s.grab()), 0);
        c.run(s, 0);
        EXPECT_EQ(changed(before, s.grab()), 0);
    }
}

} // namespace
