// Pointer handlers of the colour bar, the Line and the Magnify windows and the Magnify
// re-layout, driven in-process with synthetic events on a private Xvfb.
#include "tests/shell/smv_image.hpp"
#include "tests/x_display.hpp"

#include <sys/stat.h>

#include <cmath>
#include <fstream>

namespace {

std::string scratch_dir() { return test_scratch_dir("ryzo_pointers_"); }

// An unsigned 16-bit SMV file whose value at (x, y) is (x + 3 y) % 1000.
std::string write_smv(const std::string &dir, int w, int h) {
    return write_smv_image(dir + "/p_0001.img", w, h,
                           [](int x, int y) { return (x + 3 * y) % 1000; });
}

XEvent button(int type, unsigned b, int x, int y, unsigned state = 0) {
    XEvent e = {};
    e.xbutton.type = type;
    e.xbutton.button = b;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.state = state;
    return e;
}
XEvent press(unsigned b, int x, int y, unsigned state = 0) {
    return button(ButtonPress, b, x, y, state);
}
XEvent release(unsigned b, int x, int y, unsigned state = 0) {
    return button(ButtonRelease, b, x, y, state);
}
XEvent motion(int x, int y, unsigned state) {
    XEvent e = {};
    e.xmotion.type = MotionNotify;
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.state = state;
    return e;
}

using handler = void (*)(Widget, XtPointer, XEvent *, Boolean *);
void send(handler h, XEvent e) {
    Boolean cont = True;
    h(nullptr, nullptr, &e, &cont);
}

// Channel c of the ramp (as it was) linearly interpolated at the fractional index s.
double ramp_at(const std::vector<double> &c, double s) {
    const int k = std::min((int)s, (int)c.size() - 2);
    return c[k] + (s - k) * (c[k + 1] - c[k]);
}

struct Pointers : testing::Test {
    viewer_session session;
    explicit Pointers(const viewer_session_options &o = {}) : session(o) {}
    void start(bool with_image = true) {
        build_windows();
        init_ryzo();
        session.settle();
        if (with_image) {
            const std::string dir = scratch_dir();
            load_image_file_once = 1;
            ASSERT_EQ(load_image_file(write_smv(dir, 120, 100).c_str(), &mar), 1);
            session.settle();
        }
    }
};

struct PointersPseudoColor : Pointers {
    PointersPseudoColor() : Pointers(pseudocolor_8()) {}
};

} // namespace

// A middle-button drag from bar row 120 to row 60: index p (under row 60) takes the colour that
// index q (under row 120) had, the two ends never change, and the release commits the map.
TEST_F(Pointers, ColourBarStretchMovesTheColourAndKeepsTheEnds) {
    ASSERT_SESSION(session);
    start();
    const int n = ncolors, h = colorWindow_height;
    ASSERT_EQ(n, 1024); // TrueColor
    ASSERT_EQ(h, 187);
    std::vector<double> red(c_red, c_red + n), green(c_green, c_green + n);
    const color_cell first = colors[0], last = colors[n - 1];

    send(c_button_press_func, press(2, 40, 120));
    send(c_button2_motion_func, motion(40, 60, Button2Mask));
    const double k = (n - 1.0) / (h - 1), p = (n - 1) - 60 * k, q = (n - 1) - 120 * k;
    // Below p the map is the straight line from 0 to q: index i shows the old colour at q i / p.
    for (int i : {1, 100, 300, (int)p}) {
        const double s = q * i / p;
        EXPECT_NEAR(colors[i].red, ramp_at(red, s), 0.51) << i;
        EXPECT_NEAR(colors[i].green, ramp_at(green, s), 0.51) << i;
        const unsigned long rgb = ((unsigned long)(colors[i].red >> 8) << 16) |
                                  ((unsigned long)(colors[i].green >> 8) << 8) |
                                  (colors[i].blue >> 8);
        EXPECT_EQ(colors[i].pixel, rgb) << i;
    }
    // Above p the line from q to n - 1.
    const int i = 900;
    const double s = (n - 1) - ((n - 1) - q) * ((n - 1) - i) / ((n - 1) - p);
    EXPECT_NEAR(colors[i].red, ramp_at(red, s), 0.51);
    for (const auto &[now, was] : {std::pair{colors[0], first}, std::pair{colors[n - 1], last}}) {
        EXPECT_EQ(now.red, was.red);
        EXPECT_EQ(now.green, was.green);
        EXPECT_EQ(now.blue, was.blue);
        EXPECT_EQ(now.pixel, was.pixel);
    }
    EXPECT_EQ(color_indices[300], 300); // not committed before the release
    send(c_button_release_func, release(2, 40, 60));
    EXPECT_NEAR(color_indices[300], q * 300 / p, 1e-9);
    EXPECT_EQ(color_indices[0], 0);
    EXPECT_EQ(color_indices[n - 1], n - 1);
}

// Each wheel step stretches by 10 rows and is committed at its release, so steps accumulate;
// a press and release without motion changes nothing.
TEST_F(Pointers, ColourBarWheelStepsAccumulate) {
    ASSERT_SESSION(session);
    start();
    const int n = ncolors;
    send(c_button_press_func, press(2, 40, 90));
    send(c_button_release_func, release(2, 40, 90));
    for (int i = 0; i < n; i++)
        ASSERT_EQ(color_indices[i], i);
    send(c_button_press_func, press(4, 40, 93));
    send(c_button_release_func, release(4, 40, 93));
    const double once = color_indices[500];
    EXPECT_NE(once, 500);
    send(c_button_press_func, press(4, 40, 93));
    send(c_button_release_func, release(4, 40, 93));
    EXPECT_NE(color_indices[500], once);
    EXPECT_EQ(color_indices[0], 0);
    EXPECT_EQ(color_indices[n - 1], n - 1);
    testing::internal::CaptureStderr();
    send(c_button_press_func, press(8, 40, 93));
    send(c_button_release_func, release(8, 40, 93));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown button.\nUnknown button...\n");
}

// A bar of one row never divides by zero; fewer than three colours are stored unchanged.
TEST_F(Pointers, ColourBarOneRowAndTwoColours) {
    ASSERT_SESSION(session);
    start(false);
    colorWindow_height = 1;
    send(c_button_press_func, press(2, 0, 0));
    send(c_button2_motion_func, motion(0, 0, Button2Mask));
    send(c_button2_motion_func, motion(0, 5, Button2Mask));
    for (int i = 0; i < ncolors; i++)
        ASSERT_TRUE(std::isfinite(new_color_indices[i])) << i;
    ncolors = 2;
    const color_cell a = colors[0], b = colors[1];
    send(c_button2_motion_func, motion(0, 3, Button2Mask));
    EXPECT_EQ(colors[0].pixel, a.pixel);
    EXPECT_EQ(colors[1].pixel, b.pixel);
    EXPECT_EQ(colors[1].red, b.red);
}

// A session on a deeper visual after an 8-bit one in the same process draws into display
// buffers of its own depth, not into those the 8-bit session left.
TEST(PointerSessions, ADeeperVisualAfterAnEightBitOneHasBuffersOfItsDepth) {
    for (const viewer_session_options &o : {pseudocolor_8(), viewer_session_options{}}) {
        viewer_session session(o);
        ASSERT_SESSION(session);
        build_windows();
        init_ryzo();
        session.settle();
        load_image_file_once = 1;
        ASSERT_EQ(load_image_file(write_smv(scratch_dir(), 120, 100).c_str(), &mar), 1);
        EXPECT_GE(mar.cdata.size(), size_t(121 * 101) * size_t(bytes_per_pixel)) << o.depth;
    }
}

// On writable cells the stretch is stored into the colour map: the server's cells change.
TEST_F(PointersPseudoColor, ColourBarStretchStoresTheCells) {
    ASSERT_SESSION(session);
    start();
    ASSERT_EQ(readonly_visual, 0);
    const int n = ncolors;
    ASSERT_GE(n, 16);
    const int i = n / 4;
    XColor before = {};
    before.pixel = pixels[i];
    XQueryColor(display, mycolormap, &before);
    send(c_button_press_func, press(2, 40, 150));
    send(c_button2_motion_func, motion(40, 30, Button2Mask));
    XColor after = {};
    after.pixel = pixels[i];
    XQueryColor(display, mycolormap, &after);
    EXPECT_EQ(after.red >> 8, colors[i].red >> 8);
    EXPECT_NE(after.red >> 8, before.red >> 8);
}

// The histogram: releasing button 1 or 3 applies the limits and fills both contrast fields
// ("%d", or "%1.1e" from 100001 on); the pointer stops following while a button is down.
TEST_F(Pointers, HistogramReleaseFillsTheContrastFields) {
    ASSERT_SESSION(session);
    start();
    linewindowstatus = 0;
    const struct {
        int begin, end;
        const char *min, *max;
    } cases[] = {{12, 345, "12", "345"},
                 {-5, 100000, "-5", "100000"},
                 {20, 123456, "2.0e+01", "1.2e+05"},
                 {-123456, -200000, "-1.2e+05", "-2.0e+05"}};
    for (const auto &c : cases) {
        send(l_button_press_func, press(1, 50, 40));
        EXPECT_EQ(Histogram_Globals.pointer_follow, 0);
        hist_begin = c.begin; // where the plot puts the clicked bin
        hist_end = c.end;
        send(l_button_release_func, release(1, 50, 40));
        EXPECT_EQ(Histogram_Globals.pointer_follow, 1);
        EXPECT_EQ(field_text(cmin_textField), c.min);
        EXPECT_EQ(field_text(cmax_textField), c.max);
    }
    // The histogram's pointer bin from the plot's scale: (x - margin - 1) / width, rounded.
    Histogram_Globals.bin_width = 2;
    Histogram_Globals.left_margin = 30;
    send(l_motion_func, motion(41, 10, 0));
    EXPECT_EQ(Histogram_Globals.pointer_bin, 5);
    EXPECT_EQ(Histogram_Globals.pointer_active, 1);
    Histogram_Globals.bin_width = 0;
    EXPECT_EQ(histogram_bin_at(41), 0);
}

// A vertical drag with button 2 records its positions and ends at the release.
TEST_F(Pointers, LineWindowVerticalDrag) {
    ASSERT_SESSION(session);
    start();
    linewindowstatus = 2;
    rb_mode = 4;
    send(l_button_press_func, press(2, 50, 80));
    EXPECT_EQ(linewindowypos1, 80);
    send(l_button2_motion_func, motion(50, 120, Button2Mask));
    EXPECT_EQ(linewindowypos2, 120);
    send(l_button_release_func, release(2, 50, 120));
    EXPECT_EQ(linewindowypos1, NOT_SET);
    rb_mode = 7;
    testing::internal::CaptureStderr();
    send(l_button_press_func, press(1, 5, 5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad rb_mode: 7\n");
}

XEvent key(KeySym sym, int x) {
    XEvent e = {};
    e.xkey.type = KeyPress;
    e.xkey.display = display;
    e.xkey.keycode = XKeysymToKeycode(display, sym);
    e.xkey.x = x;
    return e;
}

std::pair<int, int> pointer_at() {
    Window root, child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

// Keys on the Line window's histogram: Left and Right step the pointer bin and the pointer is
// put one pixel right of the bin's x; Up and Down move it a pixel; on a profile keys do nothing.
// Bins 2 pixels wide after a 10-pixel margin: x 30 is bin (30 - 10 - 1) / 2 + 0.5 = 10.
TEST_F(Pointers, LineWindowKeysStepThePointerBin) {
    ASSERT_SESSION(session);
    start();
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 300, 300);
    XSync(display, False);
    linewindowstatus = 0;
    Histogram_Globals = {};
    Histogram_Globals.bin_width = 2;
    Histogram_Globals.left_margin = 10;
    struct step {
        KeySym sym;
        int event_x, bin, pointer_x, pointer_y;
    } steps[] = {
        {XK_Right, 30, 11, 303, 300}, // x = 22 + 10 = 32: moved by 32 - 30 + 1
        {XK_Up, 33, 11, 303, 299},    // already at x + 1: only the pixel up
        {XK_Left, 33, 10, 301, 299},  // x = 30: moved by 30 - 33 + 1
        {XK_Down, 31, 10, 301, 300},
        {XK_a, 31, 10, 301, 300}, // other keys change nothing
    };
    for (const step &s : steps) {
        SCOPED_TRACE(XKeysymToString(s.sym));
        send(l_keypress_func, key(s.sym, s.event_x));
        XSync(display, False);
        EXPECT_EQ(Histogram_Globals.pointer_bin, s.bin);
        EXPECT_EQ(pointer_at(), std::make_pair(s.pointer_x, s.pointer_y));
        EXPECT_EQ(Histogram_Globals.pointer_follow, 1);
        EXPECT_EQ(Histogram_Globals.redraw_first, 0);
    }
    linewindowstatus = 2; // a profile
    send(l_keypress_func, key(XK_Right, 31));
    XSync(display, False);
    EXPECT_EQ(Histogram_Globals.pointer_bin, 10);
    EXPECT_EQ(pointer_at(), std::make_pair(301, 300));
}

// The Magnify pixel buffer grows with the window and never shrinks; a size it cannot have
// leaves the old buffer and its recorded size.
TEST_F(Pointers, MagnifyResizeGrowsTheBuffer) {
    ASSERT_SESSION(session);
    start();
    raise_window(magnifyWindow);
    session.settle();
    const auto resize_to = [&](int w, int h) {
        XtResizeWidget(magnifyWindow, (Dimension)w, (Dimension)h, 0);
        session.settle();
        XEvent e = {};
        e.type = ConfigureNotify;
        send(magnifyWindow_resizeCallback, e);
        session.settle();
    };
    resize_to(500, 420);
    EXPECT_EQ(magnifyWindow_width, 500);
    EXPECT_EQ(magnifyWindow_height, 420);
    EXPECT_EQ(mag_cdata.size(), 500u * 420 * bytes_per_pixel);
    Window root;
    int x, y;
    unsigned pw = 0, ph = 0, border, depth;
    ASSERT_TRUE(XGetGeometry(display, magnify_dA_pixmap, &root, &x, &y, &pw, &ph, &border, &depth));
    EXPECT_EQ(pw, 500u);
    EXPECT_EQ(ph, 420u);
    Dimension dw = 0, dh = 0;
    XtVaGetValues(magnify_drawingArea, XmNwidth, &dw, XmNheight, &dh, nullptr);
    EXPECT_EQ(dw, 500);
    EXPECT_EQ(dh, 420);
    resize_to(200, 150);
    EXPECT_EQ(magnifyWindow_width, 200);
    EXPECT_EQ(mag_cdata.size(), 500u * 420 * bytes_per_pixel); // kept
    const unsigned char *data = mag_cdata.data();
    EXPECT_EQ(grow_mag_cdata(40000, 10), -1);
    EXPECT_EQ(mag_cdata.data(), data);
    EXPECT_EQ(mag_cdata_width, 500);
    EXPECT_EQ(mag_cdata_height, 420);
}

// Releasing button 1 in the Pixels mode: a circle of radius 4 Magnify pixels is a click, of 5
// a profile; at magnification 8 a radius of 44 reports 5 image pixels. A line of 5 pixels is a
// click, of 6 a profile.
TEST_F(Pointers, MagnifyRubberBandClickOrProfile) {
    ASSERT_SESSION(session);
    start();
    magnify_display = 3;
    magnification = 8;
    const auto circle = [&](int radius) {
        linewindowstatus = 0;
        send(m_button_press_func, press(1, 100, 100));
        send(m_button1_motion_func, motion(100 + radius, 100, Button1Mask));
        testing::internal::CaptureStderr();
        send(m_button_release_func, release(1, 100 + radius, 100));
        return testing::internal::GetCapturedStderr();
    };
    rb_mode = 1;
    std::string out = circle(4);
    EXPECT_EQ(linewindowstatus, 0);
    EXPECT_NE(out.find(" Radius: 0\n"), std::string::npos) << out;
    circle(5);
    EXPECT_EQ(linewindowstatus, 3);
    out = circle(44);
    EXPECT_EQ(m_circle_radius, 44);
    EXPECT_NE(out.find(" Radius: 5\n"), std::string::npos) << out;
    rb_mode = 4;
    const auto line = [&](int length) {
        linewindowstatus = 0;
        send(m_button_press_func, press(1, 50, 60));
        send(m_button1_motion_func, motion(50, 60 + length, Button1Mask));
        send(m_button_release_func, release(1, 50, 60 + length));
    };
    line(5);
    EXPECT_EQ(linewindowstatus, 0);
    line(6);
    EXPECT_EQ(linewindowstatus, 3);
    // Values mode: button 1 does nothing.
    magnify_display = 2;
    linewindowstatus = 0;
    line(30);
    EXPECT_EQ(linewindowstatus, 0);
}

// Shift + middle in the Magnify window puts the beam centre under the pointer and shows it in
// the Settings window's unit; a middle drag pans by whole image pixels.
TEST_F(Pointers, MagnifyShiftMiddleMovesTheBeamCentre) {
    ASSERT_SESSION(session);
    start();
    magnify_display = 3;
    magnification = 8;
    mag_xpos = 60;
    mag_ypos = 50;
    double ix = 0, iy = 0;
    m_xy_to_xy(&ix, &iy, 37, 81);
    beam_center_mode = 1;
    send(m_button_press_func, press(2, 37, 81, ShiftMask));
    send(m_button_release_func, release(2, 37, 81, ShiftMask));
    EXPECT_DOUBLE_EQ(beam_x_pixels, ix);
    EXPECT_DOUBLE_EQ(beam_y_pixels, iy);
    double px = 0, py = 0;
    ryzo_to_px(&px, &py, ix, iy);
    EXPECT_EQ(field_text(beam_x_textField), std::to_string((int)std::lround(px)));
    beam_center_mode = 0;
    send(m_button_press_func, press(2, 37, 81, ShiftMask));
    double xmm = 0, ymm = 0;
    ryzo_to_mm(&xmm, &ymm, ix, iy);
    char text[32];
    snprintf(text, sizeof text, "%1.2f", xmm);
    EXPECT_EQ(field_text(beam_x_textField), text);
    send(m_button2_motion_func, motion(20, 81, Button2Mask));
    EXPECT_EQ(i_button2_drag, 1);
    send(m_button_release_func, release(2, 20, 81));
    EXPECT_EQ(i_button2_drag, 0);
}
