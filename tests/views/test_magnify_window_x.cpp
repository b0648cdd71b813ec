// The Magnify and Statistics windows in-process on a private Xvfb: the enlarged pixels read
// back from the Magnify pixmap, the Values cells, the value timer, the X11 mesh, and the
// Statistics fields.
#include "tests/shell/smv_image.hpp"
#include "tests/x_display.hpp"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <vector>

namespace {

// The pixel value of the drawable at (x, y).
unsigned long pixel_at(Drawable d, int x, int y) {
    XImage *im = XGetImage(display, d, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!im) return ~0ul;
    const unsigned long p = XGetPixel(im, 0, 0);
    XDestroyImage(im);
    return p;
}

// The full-size display pixel of image pixel (x, y).
unsigned long image_pixel(int x, int y) {
    uint32_t p = 0;
    std::memcpy(&p, mar.cdata.data() + (static_cast<size_t>(y) * image_width + x) * 4, 4);
    return p;
}

struct MagnifyWindow : testing::Test {
    viewer_session session;
    explicit MagnifyWindow(const viewer_session_options &o = {}) : session(o) {}
    // A w x h image of value(x, y), shown, and the Magnify window up.
    template <typename F> void start(int w, int h, F value) {
        ASSERT_TRUE(session.ready());
        build_windows();
        init_ryzo();
        session.settle();
        const std::string dir = test_scratch_dir("ryzo_magnify_");
        load_image_file_once = 1;
        ASSERT_EQ(load_image_file(write_smv_image(dir + "/m_0001.img", w, h, value).c_str(), &mar),
                  1);
        raise_window(magnifyWindow);
        session.settle();
        magnifyWindow_resizeCallback(nullptr, nullptr, nullptr, nullptr);
        session.settle();
    }
    // The Image-window point of image pixel (x, y).
    static void window_point(int x, int y, int *wx, int *wy) { i_xy_to_xy(x, y, wx, wy); }
};

} // namespace

TEST_F(MagnifyWindow, PixelsModeCentresThePointedPixel) {
    start(120, 100, [](int x, int y) { return (x == 60 && y == 50) ? 1000 : (x + 3 * y) % 500; });
    // The board is built 320 x 320 with a 324-pixel-wide drawing area; when start-up narrows
    // the area to 320 the board (resize policy "any") takes its children's extent plus its
    // shadow thickness, 1: it is 321 x 321 from then on. 41 cells either way.
    ASSERT_EQ(magnifyWindow_width, 321);
    ASSERT_EQ(magnifyWindow_height, 321);
    ASSERT_EQ(magnify_display, MAGNIFY_PIXELS);
    int wx = 0, wy = 0;
    window_point(60, 50, &wx, &wy);
    draw_magnify(wx, wy, 0, 0, 1);
    session.settle();
    EXPECT_EQ(magnification_width, 41);
    EXPECT_EQ(magnification_x, 40);
    EXPECT_EQ(magnification_y, 30);
    EXPECT_EQ(mag_xpos, 60);
    // The centre pixel's block covers window pixels 156..163 in both directions.
    const unsigned long bright = image_pixel(60, 50);
    EXPECT_NE(bright, image_pixel(59, 50));
    for (int c : {156, 160, 163})
        EXPECT_EQ(pixel_at(magnify_dA_pixmap, c, 160), bright) << c;
    EXPECT_EQ(pixel_at(magnify_dA_pixmap, 155, 160), image_pixel(59, 50));
    EXPECT_EQ(pixel_at(magnify_dA_pixmap, 164, 160), image_pixel(61, 50));
    // The box on the Image window: 41 cells at the present zoom.
    EXPECT_EQ(box_dx,
              std::max(8, static_cast<int>(std::rint(41 * static_cast<float>(scale_factor)))));

    // Moving the region by a middle-button drag: base + (dx, dy) image pixels.
    draw_magnify(-3000, -3000, 5, -2, 0);
    EXPECT_EQ(mag_xpos, 65);
    EXPECT_EQ(mag_ypos, 48);
    draw_magnify(-4000, -4000, 0, 0, 1);
    draw_magnify(-3000, -3000, 1, 0, 0);
    EXPECT_EQ(mag_xpos, 66);

    // Near the border the outside shows colour cell 0.
    window_point(0, 0, &wx, &wy);
    draw_magnify(wx, wy, 0, 0, 1);
    session.settle();
    EXPECT_EQ(pixel_at(magnify_dA_pixmap, 10, 10), colors[0].pixel);
    EXPECT_EQ(pixel_at(magnify_dA_pixmap, 160, 160), image_pixel(0, 0));
}

// Pixels in the display's byte order: each 16-bit half of 2-byte pixels, all of 4-byte pixels.
TEST(DisplayOrderPixel, SwapsByPixelSize) {
    const struct {
        int swap, bpp;
        uint32_t in, out;
    } cases[] = {{0, 4, 0x11223344u, 0x11223344u},
                 {0, 2, 0xabcdu, 0xabcdu},
                 {1, 1, 0xabu, 0xabu},
                 {1, 2, 0xabcdu, 0xcdabu},
                 {1, 2, 0x12345678u, 0x34127856u},
                 {1, 3, 0x112233u, 0x112233u},
                 {1, 4, 0x11223344u, 0x44332211u}};
    const int swap0 = swap_pixel_bytes, bpp0 = bytes_per_pixel;
    for (const auto &c : cases) {
        swap_pixel_bytes = c.swap;
        bytes_per_pixel = c.bpp;
        EXPECT_EQ(display_order_pixel(c.in), c.out) << c.swap << " " << c.bpp << " " << c.in;
    }
    swap_pixel_bytes = swap0;
    bytes_per_pixel = bpp0;
}

// A server of the other byte order gets colour cell 0 outside the image in its own order.
TEST_F(MagnifyWindow, OutsideTheImageInTheServersByteOrder) {
    start(120, 100, [](int x, int y) { return (x + 3 * y) % 500; });
    ASSERT_EQ(bytes_per_pixel, 4);
    int wx = 0, wy = 0;
    window_point(0, 0, &wx, &wy);
    // The region cut from the full-size display pixels (a read-only visual away from full size
    // would recolour it from the values instead).
    const int readonly0 = readonly_visual;
    readonly_visual = 0;
    swap_pixel_bytes = 1;
    draw_magnify(wx, wy, 0, 0, 1);
    swap_pixel_bytes = 0;
    readonly_visual = readonly0;
    uint32_t outside = 0; // region pixel (0, 0) lies above and left of the image
    std::memcpy(&outside, magnification_cdata.data(), 4);
    EXPECT_EQ(outside, __builtin_bswap32(static_cast<uint32_t>(colors[0].pixel)));
}

TEST_F(MagnifyWindow, ValuesModeAndTimer) {
    start(120, 100, [](int x, int y) { return (x + 3 * y) % 500; });
    magnify_display = MAGNIFY_VALUES;
    int wx = 0, wy = 0;
    window_point(60, 50, &wx, &wy);
    draw_magnify(wx, wy, 0, 0, 1);
    session.settle();
    EXPECT_EQ(ndigits, 4); // three digits plus one
    EXPECT_EQ(values_magnification, 4 * magnify_font_width);
    EXPECT_EQ(magnification_width, 320 / values_magnification);
    EXPECT_EQ(magnification_x, 60 - magnification_width / 2);

    // The value timer runs only at magnification 32 or more in the Pixels mode.
    magnify_display = MAGNIFY_PIXELS;
    magnification = 8;
    start_magnify_timer();
    EXPECT_EQ(magnify_timer_id, 0u);
    magnification = 64;
    start_magnify_timer();
    EXPECT_NE(magnify_timer_id, 0u);
    stop_magnify_timer();
    EXPECT_EQ(magnify_timer_id, 0u);
    // A timer that fires after the mode changed draws nothing and forgets its id.
    start_magnify_timer();
    magnify_display = MAGNIFY_VALUES;
    magnify_timer_func(nullptr, nullptr);
    EXPECT_EQ(magnify_timer_id, 0u);
}

// The small numbers over the enlarged pixels (magnification 32 allows no larger font) are red
// with the Gray map and black with Heat and Rainbow: the pixels they change take that colour.
TEST_F(MagnifyWindow, SmallNumbersTakeTheirMapsColour) {
    start(120, 100, [](int x, int y) { return 100 + (x + 3 * y) % 400; });
    magnify_display = MAGNIFY_PIXELS;
    magnification = 32;
    int wx = 0, wy = 0;
    window_point(60, 50, &wx, &wy);
    const int w = magnifyWindow_width, h = magnifyWindow_height;
    auto grab = [&] {
        XImage *im = XGetImage(display, magnify_dA_drawable, 0, 0, w, h, AllPlanes, ZPixmap);
        std::vector<unsigned long> p;
        for (int y = 0; im && y < h; y++)
            for (int x = 0; x < w; x++)
                p.push_back(XGetPixel(im, x, y));
        if (im) XDestroyImage(im);
        return p;
    };
    const struct {
        int map;
        const char *name;
    } maps[] = {{1, "Gray"}, {0, "Heat"}, {2, "Rainbow"}};
    for (const auto &c : maps) {
        colorflag = c.map;
        draw_magnify(wx, wy, 0, 0, 0); // the pixels without their numbers
        session.settle();
        const std::vector<unsigned long> before = grab();
        draw_mag_values();
        session.settle();
        const std::vector<unsigned long> after = grab();
        ASSERT_EQ(before.size(), after.size());
        std::set<unsigned long> text;
        for (size_t i = 0; i < after.size(); i++)
            if (after[i] != before[i]) text.insert(after[i]);
        const unsigned long want = c.map == 1 ? redpixel : blackpixel;
        EXPECT_EQ(text, std::set<unsigned long>{want}) << c.name;
    }
    colorflag = 1;
}

TEST_F(MagnifyWindow, MeshIsWhiteOnBlackOrInverted) {
    start(120, 100,
          [](int x, int y) { return (x - 60) * (x - 60) + (y - 50) * (y - 50) < 20 ? 900 : 100; });
    magnify_display = MAGNIFY_SURFACE;
    init_arcball();
    int wx = 0, wy = 0;
    window_point(60, 50, &wx, &wy);
    draw_magnify(wx, wy, 0, 0, 1);
    session.settle();
    auto count = [](unsigned long p) {
        XImage *im = XGetImage(display, magnify_dA_pixmap, 0, 0, 320, 320, AllPlanes, ZPixmap);
        int n = 0;
        for (int y = 0; y < 320; y++)
            for (int x = 0; x < 320; x++)
                n += XGetPixel(im, x, y) == p;
        XDestroyImage(im);
        return n;
    };
    const int white = count(whitepixel), black = count(blackpixel);
    EXPECT_GT(white, 2000);  // the lines
    EXPECT_GT(black, white); // on black
    EXPECT_EQ(white + black, 320 * 320);
    invert_colors = 1;
    rotate_mesh();
    session.settle();
    EXPECT_EQ(count(blackpixel), white);
    invert_colors = 0;

    // The region is placed as in the Pixels mode, 41 x 41 around the pixel, its values cut.
    window_point(62, 40, &wx, &wy);
    draw_magnify(wx, wy, 0, 0, 1);
    EXPECT_EQ(mag_xpos, 62);
    EXPECT_EQ(mag_ypos, 40);
    EXPECT_EQ(magnification_x, 42);
    EXPECT_EQ(magnification_y, 20);
    EXPECT_EQ(magnification_width, 41);
    EXPECT_EQ(magnification_height, 41);
    EXPECT_EQ(magnification_idata[(50 - 20) * 41 + (60 - 42)], 900);
    EXPECT_EQ(magnification_idata[0], 100);
}

TEST_F(MagnifyWindow, StatisticsBoxAndFields) {
    start(300, 300, [](int x, int y) {
        if (y != 200) return 10;
        return x == 95 || x == 105 ? 1000 : x == 94 || x == 106 ? 3000 : 10;
    });
    raise_window(statWindow);
    session.settle();
    auto field = [](Widget w) {
        std::string t;
        field_get_text(w, t);
        return t;
    };
    // 11 x 11 at (100, 200): columns 95..105, the 3000s beside them left out.
    TextFieldSetInt(cmass_box_x, 11);
    TextFieldSetInt(cmass_box_y, 11);
    show_stats(100, 200, 0);
    EXPECT_EQ(field(stat_max), "1000");
    EXPECT_EQ(field(stat_min), "10");
    EXPECT_EQ(field(stat_avg), "26.36"); // (119 x 10 + 2 x 1000) / 121
    // 10 x 10: columns x - 5 .. x + 4.
    TextFieldSetInt(cmass_box_x, 10);
    TextFieldSetInt(cmass_box_y, 10);
    show_stats(101, 200, 0);
    EXPECT_EQ(field(stat_max), "1000"); // 96..105: the 3000 at 106 is out
    show_stats(99, 200, 0);
    EXPECT_EQ(field(stat_max), "3000"); // 94..103
    // Large maxima switch to the exponent form above 1e9.
    mar.idata[200 * 300 + 100] = 2000000000;
    show_stats(100, -1000, 0); // -1000: the last y
    EXPECT_EQ(field(stat_max), "2e+09");
    mar.idata[200 * 300 + 100] = 999999999;
    show_stats(-1000, -1000, 0);
    EXPECT_EQ(field(stat_max), "999999999");
    // Box Size 0: the Magnify region.
    TextFieldSetInt(cmass_box_x, 0);
    int wx = 0, wy = 0;
    i_xy_to_xy(150, 100, &wx, &wy);
    draw_magnify(wx, wy, 0, 0, 1); // also refreshes the shown Statistics window
    EXPECT_EQ(field(stat_max), "10");
    // A box far beyond any detector is brought back to 100000, which covers the whole image.
    TextFieldSetInt(cmass_box_x, 2147483647);
    TextFieldSetInt(cmass_box_y, 100001);
    show_stats(100, 200, 0);
    EXPECT_EQ(field(cmass_box_x), "100000");
    EXPECT_EQ(field(cmass_box_y), "100000");
    EXPECT_EQ(field(stat_max), "999999999");
    EXPECT_EQ(field(stat_min), "10");
    TextFieldSetInt(cmass_box_x, 11);
    TextFieldSetInt(cmass_box_y, 11);
}

namespace {

// The whole Magnify pixmap, pixel by pixel.
std::vector<unsigned long> magnify_pixels_now() {
    XSync(display, False);
    const int w = magnifyWindow_width, h = magnifyWindow_height;
    std::vector<unsigned long> out;
    XImage *im = XGetImage(display, magnify_dA_pixmap, 0, 0, unsigned(w), unsigned(h), AllPlanes,
                           ZPixmap);
    if (!im) return out;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            out.push_back(XGetPixel(im, x, y));
    XDestroyImage(im);
    return out;
}

long vm_hwm_kib() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

} // namespace

TEST_F(MagnifyWindow, SocketBoxWiderThanXFieldsShowsOnlyItsOwnEdges) {
    start(200, 200, [](int, int) { return 50; });
    magnification = 64;
    int wx = 0, wy = 0;
    window_point(100, 100, &wx, &wy);
    draw_magnify(wx, wy, 0, 0, 1);
    session.settle();
    const unsigned long green = 0x00ff00; // no grey of the picture
    spottype[0] = {green, 0};
    reflection = spot_list{};
    reflection.raster_width = reflection.raster_height = 1538; // 98432 window pixels
    prediction_format = 6;
    reflection.entries.resize(1);
    reflection.count = 1;
    auto green_columns = [&]() {
        const std::vector<unsigned long> pic = magnify_pixels_now();
        std::vector<int> columns(size_t(magnifyWindow_width), 0);
        for (size_t i = 0; i < pic.size(); i++)
            columns[i % size_t(magnifyWindow_width)] += pic[i] == green;
        return columns;
    };
    // A box far to the left whose right edge lies far to the right: the view is inside it, no
    // edge of it shows (cut to X's 16 bits, its right edge fell at x = 128).
    reflection.entries[0].x = -72;
    reflection.entries[0].y = 100;
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    display_spots_magnify();
    for (int n : green_columns())
        ASSERT_EQ(n, 0);
    // A box whose left edge lies in the view shows that edge, down the whole window.
    reflection.entries[0].x = 866;
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    display_spots_magnify();
    const std::vector<int> columns = green_columns();
    EXPECT_EQ(*std::max_element(columns.begin(), columns.end()), magnifyWindow_height);
    EXPECT_LE(std::count_if(columns.begin(), columns.end(), [](int n) { return n > 0; }), 3);
    reflection = spot_list{};
    spottype[0] = {};
    prediction_format = 0;
    magnification = 8;
}

TEST_F(MagnifyWindow, RasterOutlineOfSpotsAtOnePlaceIsDrawnOnce) {
    start(200, 200, [](int, int) { return 50; });
    int wx = 0, wy = 0;
    window_point(100, 100, &wx, &wy);
    draw_magnify(wx, wy, 0, 0, 1);
    session.settle();
    // A 200 x 200 raster: a diamond of 2s in a field of 1s, inside a frame of 0s.
    reflection = spot_list{};
    reflection.raster_width = reflection.raster_height = 200;
    reflection.spot_raster.assign(200 * 200, 1);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 200; x++) {
            if (x < 3 || y < 3 || x > 196 || y > 196) reflection.spot_raster[y * 200 + x] = 0;
            if (std::abs(x - 100) + std::abs(y - 100) < 60) reflection.spot_raster[y * 200 + x] = 2;
        }
    prediction_format = 3;
    predictions_loaded = show_predictions = 1;
    auto picture_with = [&](int n) {
        reflection.entries.assign(size_t(n), spot_entry{});
        for (spot_entry &e : reflection.entries) {
            e.x = 103;
            e.y = 98;
        }
        reflection.count = n;
        draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
        return magnify_pixels_now();
    };
    const std::vector<unsigned long> one = picture_with(1);
    EXPECT_NE(std::count(one.begin(), one.end(), spot_pixel), 0); // the outline shows
    const long before = vm_hwm_kib();
    // The same picture from 100000 spots at that place, without holding their outlines.
    EXPECT_EQ(picture_with(100000), one);
    EXPECT_LT(vm_hwm_kib() - before, 100 * 1024);
    reflection = spot_list{};
    prediction_format = 0;
    predictions_loaded = show_predictions = 0;
}

TEST_F(MagnifyWindow, PredictionBoxIsInTheFullSpotColourAsWideAsTheMagnificationAsks) {
    // Without a raster a prediction's box is 7 x 7 image pixels; at magnification 8 its lines
    // are 2 window pixels wide, in the full-spot colour: across its middle, two runs of 2.
    start(200, 200, [](int, int) { return 50; });
    magnification = 8;
    int wx = 0, wy = 0;
    window_point(100, 100, &wx, &wy);
    draw_magnify(wx, wy, 0, 0, 1);
    session.settle();
    reflection = spot_list{};
    reflection.entries.assign(1, spot_entry{});
    reflection.entries[0].x = 100;
    reflection.entries[0].y = 100;
    reflection.count = 1;
    prediction_format = 1;
    predictions_loaded = show_predictions = 1;
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    const std::vector<unsigned long> pic = magnify_pixels_now();
    const size_t w = size_t(magnifyWindow_width);
    size_t top = pic.size(), bottom = 0;
    for (size_t i = 0; i < pic.size(); i++)
        if (pic[i] == spot_full) top = std::min(top, i / w), bottom = std::max(bottom, i / w);
    ASSERT_LT(top, bottom) << "no box in the full-spot colour";
    EXPECT_EQ(bottom - top + 1, 7u * 8 + 2); // the lines are centred on the box's outline
    std::vector<int> runs;
    const size_t middle = (top + bottom) / 2;
    for (size_t x = 0; x < w; x++) {
        const bool full = pic[middle * w + x] == spot_full;
        if (full && (x == 0 || pic[middle * w + x - 1] != spot_full)) runs.push_back(0);
        if (full) runs.back()++;
    }
    EXPECT_EQ(runs, (std::vector<int>{2, 2}));
    reflection = spot_list{};
    prediction_format = 0;
    predictions_loaded = show_predictions = 0;
}

namespace {

viewer_session_options with_gl() {
    viewer_session_options o;
    o.server_args = {"+extension", "GLX"};
    o.options = {"-gl"};
    return o;
}

struct MagnifyGL : MagnifyWindow {
    MagnifyGL() : MagnifyWindow(with_gl()) {}
    // The viewer keeps its context to the end of the run; the session closes the display, and
    // with it the driver. The context goes first, and the driver stays loaded: what it keeps in
    // its own globals until the end stays reachable there, as in a viewer's run.
    ~MagnifyGL() override {
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *) {
                const std::string name = info->dlpi_name ? info->dlpi_name : "";
                if (name.size() > 7 && name.compare(name.size() - 7, 7, "_dri.so") == 0)
                    dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                return 0;
            },
            nullptr);
        const GLXContext context = glXGetCurrentContext();
        if (!context || !display) return;
        glXMakeCurrent(display, None, nullptr);
        glXDestroyContext(display, context);
    }
};

// Pixels of the Magnify window (what OpenGL drew into it) other than the clear colour.
int surface_pixels() {
    XImage *im = XGetImage(display, magnify_dA_window, 0, 0, magnifyWindow_width,
                           magnifyWindow_height, AllPlanes, ZPixmap);
    if (!im) return -1;
    const unsigned long background = colors[0].pixel; // the clear colour
    int n = 0;
    for (int y = 0; y < magnifyWindow_height; y++)
        for (int x = 0; x < magnifyWindow_width; x++)
            n += XGetPixel(im, x, y) != background;
    XDestroyImage(im);
    return n;
}

void press_key(KeySym k) {
    XEvent e = {};
    e.xkey.type = KeyPress;
    e.xkey.display = display;
    e.xkey.window = magnify_dA_window;
    e.xkey.keycode = XKeysymToKeycode(display, k);
    Boolean cont = True;
    i_keypress_func(magnify_drawingArea, nullptr, &e, &cont);
}

} // namespace

TEST_F(MagnifyGL, SurfaceIsDrawnAndKeysRebuildIt) {
    debug = 1;
    testing::internal::CaptureStderr();
    start(120, 100, [](int x, int y) { return (x / 4 + y / 4) % 2 ? 900 : 100; });
    std::string err = testing::internal::GetCapturedStderr();
    debug = 0;
    ASSERT_EQ(use_gl, 1) << err;
    EXPECT_NE(err.find("GLX Version: "), std::string::npos);
    EXPECT_EQ(err.find("glXMakeCurrent"), std::string::npos);
    magnify_display = MAGNIFY_SURFACE;
    init_arcball();
    int wx = 0, wy = 0;
    window_point(60, 50, &wx, &wy);
    draw_magnify(wx, wy, 0, 0, 1);
    session.settle();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const int flat = surface_pixels();
    EXPECT_GT(flat, 20000); // a 41 x 41 checker of 8-pixel tiles, seen from above
    // Keys l, s, w switch lighting, smoothing and wire frame and build the surface again.
    debug = 1;
    testing::internal::CaptureStderr();
    press_key(XK_l);
    press_key(XK_s);
    press_key(XK_w);
    session.settle();
    err = testing::internal::GetCapturedStderr();
    debug = 0;
    EXPECT_NE(err.find("Lighting is ON...\n"), std::string::npos) << err;
    EXPECT_NE(err.find("GL_LINE_SMOOTH ON\n"), std::string::npos);
    EXPECT_NE(err.find("Called build_mesh nx=41 ny=41\n"), std::string::npos);
    EXPECT_EQ(gl_lines, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const int wire = surface_pixels();
    EXPECT_GT(wire, 500);
    EXPECT_LT(wire, flat); // lines cover less than tiles
    gl_lines = gl_lighting = gl_smoothlines = 0;
}
