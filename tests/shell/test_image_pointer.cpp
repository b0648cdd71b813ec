// The Image window's pointer handlers and keys in-process on a private Xvfb, driven with
// synthetic events: rubber band and its report by plot type, the click that picks instead of
// plotting, the three-point angle, panning limits, wheel zoom of the Magnify window, unknown
// buttons, the beam centre under Shift + middle button, the key list, the typed pixel entry,
// contrast from the visible histogram, and the arrow keys.
#include "tests/shell/smv_image.hpp"
#include "tests/x_display.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>

namespace {

std::string scratch_dir() { return test_scratch_dir("ryzo_pointer_"); }

// An unsigned 16-bit SMV file; value(x, y) gives the pixels.
template <typename F> std::string write_smv(const std::string &dir, int w, int h, F value) {
    return write_smv_image(dir + "/image.img", w, h, value, "DISTANCE=100.0;\nWAVELENGTH=1.0;\n");
}

XEvent button(int type, unsigned b, int x, int y, unsigned state = 0) {
    XEvent e{};
    e.type = type;
    e.xbutton.display = display;
    e.xbutton.window = image_dA_window;
    e.xbutton.button = b;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.state = state;
    return e;
}

void press(unsigned b, int x, int y, unsigned state = 0) {
    XEvent e = button(ButtonPress, b, x, y, state);
    i_button_press_func(image_drawingArea, nullptr, &e, nullptr);
}

void release(unsigned b, int x, int y, unsigned state = 0) {
    XEvent e = button(ButtonRelease, b, x, y, state);
    i_button_release_func(image_drawingArea, nullptr, &e, nullptr);
}

XEvent motion(int x, int y, unsigned state) {
    XEvent e{};
    e.type = MotionNotify;
    e.xmotion.display = display;
    e.xmotion.window = image_dA_window;
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.state = state;
    return e;
}

// A key as the server's keymap gives it (Shift added where the symbol needs it).
void key(KeySym ks, unsigned state = 0, Widget w = nullptr) {
    XEvent e{};
    e.type = KeyPress;
    e.xkey.display = display;
    e.xkey.window = image_dA_window;
    e.xkey.keycode = XKeysymToKeycode(display, ks);
    ASSERT_NE(e.xkey.keycode, 0) << "no key for keysym " << ks;
    if (XkbKeycodeToKeysym(display, (KeyCode)e.xkey.keycode, 0, 0) != ks) state |= ShiftMask;
    e.xkey.state = state;
    i_keypress_func(w ? w : image_drawingArea, nullptr, &e, nullptr);
}

void type(const char *text) {
    for (const char *c = text; *c; c++) {
        if (*c == ',')
            key(XK_comma);
        else if (*c == ' ')
            key(XK_space);
        else
            key(XK_0 + (*c - '0'));
    }
}

struct ImagePointer : testing::Test {
    viewer_session session;
    std::string dir = scratch_dir();
    // The viewer with a w x h image shown at the given scale (0: fitted to the window).
    template <typename F> void show(int w, int h, double scale, F value) {
        build_windows();
        init_ryzo();
        session.settle();
        if (scale > 0) {
            autoscale = 0;
            scale_factor = scale;
        }
        ASSERT_EQ(load_image_file(write_smv(dir, w, h, value).c_str(), &mar), 1);
        session.settle();
        ASSERT_EQ(image_up, 1);
    }
    void show(int w, int h, double scale) {
        show(w, h, scale, [](int x, int y) { return (x + 3 * y) % 1000; });
    }
};

// The image pixel under a window point, worked out here: (x - (xpos + s/2)) / s, rounded.
int pixel_x(int wx) {
    return (int)std::nearbyint((wx - (image_xpos + 0.5 * scale_factor)) / scale_factor);
}
int pixel_y(int wy) {
    return (int)std::nearbyint((wy - (image_ypos + 0.5 * scale_factor)) / scale_factor);
}

TEST_F(ImagePointer, RubberBandCircleReportsCentreAndRadiusInImagePixels) {
    ASSERT_SESSION(session);
    show(1000, 1000, 0.5);
    ASSERT_FLOAT_EQ((float)scale_factor, 0.5f);
    // By centre (1) and radial (3) the centre stays at the press; by edge (0) it follows the
    // pointer. 40 window pixels at scale 0.5 are 80 image pixels.
    const int x0 = image_xpos + 200, y0 = image_ypos + 210;
    const struct { int mode, centre_x; } cases[] = {{1, x0}, {3, x0}, {0, x0 + 40}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        rb_mode = c.mode;
        linewindowstatus = 0;
        press(Button1, x0, y0);
        XEvent m = motion(x0 + 20, y0, Button1Mask);
        i_button1_motion_func(image_drawingArea, nullptr, &m, nullptr);
        m = motion(x0 + 40, y0, Button1Mask);
        i_button1_motion_func(image_drawingArea, nullptr, &m, nullptr);
        EXPECT_EQ(circle_radius, 40);
        testing::internal::CaptureStderr();
        release(Button1, x0 + 40, y0, Button1Mask);
        const std::string err = testing::internal::GetCapturedStderr();
        char expected[128];
        snprintf(expected, sizeof expected, "Center: %d %d Radius: 80.0\n", pixel_x(c.centre_x),
                 pixel_y(y0));
        EXPECT_EQ(err, expected);
        EXPECT_EQ(linewindowstatus, 2);
        EXPECT_TRUE(XtIsManaged(lineWindow));
    }
}

TEST_F(ImagePointer, ShortLineIsAClickLongerOnePlots) {
    ASSERT_SESSION(session);
    show(200, 200, 1.0);
    rb_mode = 4;
    for (int length : {5, 6}) {
        SCOPED_TRACE(length);
        lower_window(lineWindow);
        session.settle();
        linewindowstatus = 0;
        press(Button1, 100, 100);
        XEvent m = motion(100 + length, 100, Button1Mask);
        i_button1_motion_func(image_drawingArea, nullptr, &m, nullptr);
        release(Button1, 100 + length, 100, Button1Mask);
        EXPECT_EQ(rb_line_x2, 100 + length);
        // A click leaves the Line window alone; a line plots into it.
        EXPECT_EQ(linewindowstatus, length < 6 ? 0 : 2);
        EXPECT_EQ((bool)XtIsManaged(lineWindow), length >= 6);
    }
    // A mode the band does not know.
    rb_mode = 2;
    testing::internal::CaptureStderr();
    press(Button1, 10, 10);
    XEvent m = motion(20, 10, Button1Mask);
    i_button1_motion_func(image_drawingArea, nullptr, &m, nullptr);
    release(Button1, 20, 10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: rb_mode=2\nError: value= 2\nBad rb_mode: 2\n");
}

TEST_F(ImagePointer, ThreePointMeasurement) {
    ASSERT_SESSION(session);
    show(1000, 1000, 1.0);
    pixelsize = 0.1;
    distance = 100;
    beam_x_mm = 10;
    beam_y_mm = 10;
    // Stored y counts upwards: 899 in a 1000-row image is 100.
    const struct {
        double p[3][2];
        const char *result;
    } cases[] = {
        {{{100, 100}, {100, 300}, {300, 300}}, "Angle = 90.000000\n"},
        {{{0, 0}, {3, 3}, {6, 6}}, "Angle = 180.000000\n"},
        {{{10, 10}, {10, 40}, {10, 70}}, "Angle = 180.000000\n"},
        // Rounding puts this straight angle's cosine just below -1.
        {{{0, 0}, {3, 7}, {12, 28}}, "Angle = 180.000000\n"},
        // One pixel three times: against the beam centre (10 mm, 10 mm) at 100 mm.
        {{{50, 899}, {50, 899}, {50, 899}},
         "Horizontal Rotation = 2.862\nVertical Rotation   = 0.000\n"},
        // Two near points: the third against their mean (50.5), in any order.
        {{{50, 899}, {51, 899}, {150, 899}},
         "Horizontal Rotation = 5.682\nVertical Rotation   = 0.000\n"},
        {{{150, 899}, {50, 899}, {51, 899}},
         "Horizontal Rotation = 5.682\nVertical Rotation   = 0.000\n"},
        {{{50, 899}, {150, 899}, {51, 899}},
         "Horizontal Rotation = 5.682\nVertical Rotation   = 0.000\n"},
        {{{50, 899}, {51, 899}, {0, 899}},
         "Horizontal Rotation = -2.891\nVertical Rotation   = 0.000\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        for (const auto &p : c.p)
            add_point(p[0], p[1]);
        const std::string err = testing::internal::GetCapturedStderr();
        char points[256];
        snprintf(points, sizeof points,
                 "Point #1 (%1.2f,%1.2f)\nPoint #2 (%1.2f,%1.2f)\n"
                 "Point #3 (%1.2f,%1.2f)\n",
                 c.p[0][0], c.p[0][1], c.p[1][0], c.p[1][1], c.p[2][0], c.p[2][1]);
        EXPECT_EQ(err, std::string(points) + c.result);
    }
    // Through the pointer: Shift + button 1 collects and takes no release.
    testing::internal::CaptureStderr();
    const int ox = image_xpos, oy = image_ypos;
    press(Button1, ox + 100, oy + 100, ShiftMask);
    EXPECT_EQ(i_button_pressed, 0);
    press(Button1, ox + 100, oy + 300, ShiftMask);
    press(Button1, ox + 300, oy + 300, ShiftMask);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Angle = 90.000000\n"), std::string::npos) << err;
}

TEST_F(ImagePointer, PanKeepsTenPixelsInside) {
    ASSERT_SESSION(session);
    show(1000, 1000, 0); // fitted: every redraw centres the picture again
    const int window_w = imageWindow_width;
    press(Button2, 100, 100);
    // Right as far as the drawing area's left edge 10 pixels inside the window's right edge.
    const int allowed = window_w - 10 - pixmap_xpos;
    XEvent m = motion(100 + allowed, 100, Button2Mask);
    i_button2_motion_func(image_drawingArea, nullptr, &m, nullptr);
    EXPECT_EQ(i_button2_drag, 1);
    EXPECT_EQ(pixmap_xpos, window_w - 10);
    m = motion(101, 100, Button2Mask); // one more, relative to the moved window: refused
    i_button2_motion_func(image_drawingArea, nullptr, &m, nullptr);
    EXPECT_EQ(pixmap_xpos, window_w - 10);
    session.settle();
    Window root;
    int x = 0, y = 0;
    unsigned w, h, border, depth;
    ASSERT_TRUE(XGetGeometry(display, image_dA_window, &root, &x, &y, &w, &h, &border, &depth));
    EXPECT_EQ(x, window_w - 10);
    // Left until 10 pixels of the area stay: buttons 1 and 3 together pan as well.
    const int left = 10 - pixmap_width - pixmap_xpos;
    m = motion(100 + left - 1, 100, Button1Mask | Button3Mask);
    i_button1_motion_func(image_drawingArea, nullptr, &m, nullptr);
    EXPECT_EQ(pixmap_xpos, window_w - 10);
    m = motion(100 + left, 100, Button1Mask | Button3Mask);
    i_button1_motion_func(image_drawingArea, nullptr, &m, nullptr);
    EXPECT_EQ(pixmap_xpos, 10 - pixmap_width);
    release(Button2, 100, 100, Button2Mask);
    EXPECT_EQ(i_button2_drag, 0);
    // A later re-centring of the picture moves the area back.
    redraw_image();
    session.settle();
    ASSERT_TRUE(XGetGeometry(display, image_dA_window, &root, &x, &y, &w, &h, &border, &depth));
    EXPECT_EQ(x, pixmap_xpos);
}

TEST_F(ImagePointer, WheelZoomStaysWithinOneTo128) {
    ASSERT_SESSION(session);
    show(200, 200, 1.0);
    auto set = [](Widget w) { return XmToggleButtonGetState(w) == True; };
    magnification = 64;
    press(4, 50, 50);
    release(4, 50, 50);
    EXPECT_EQ(magnification, 128);
    EXPECT_TRUE(set(toggleButton_Magnification_128));
    EXPECT_FALSE(set(toggleButton_Magnification_8));
    press(6, 50, 50); // the horizontal wheel zooms too, and stops at 128
    EXPECT_EQ(magnification, 128);
    magnification = 2;
    press(5, 50, 50);
    EXPECT_EQ(magnification, 1);
    EXPECT_TRUE(set(toggleButton_Magnification_1));
    EXPECT_FALSE(set(toggleButton_Magnification_128));
    press(7, 50, 50);
    EXPECT_EQ(magnification, 1);
    press(4, 50, 50, ControlMask); // Control held: nothing
    EXPECT_EQ(magnification, 1);
    magnify_display = 2; // the Values mode has no magnification
    press(4, 50, 50);
    EXPECT_EQ(magnification, 1);
    magnify_display = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(change_magnification(3), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unknown magnification: 3\n");
    EXPECT_EQ(magnification, 3);
    EXPECT_TRUE(set(toggleButton_Magnification_1)); // the radio stays as it was
}

TEST_F(ImagePointer, UnknownButtonsAndLeavingTheWindow) {
    ASSERT_SESSION(session);
    show(200, 200, 1.0);
    testing::internal::CaptureStderr();
    press(8, 10, 10);
    release(8, 10, 10);
    release(8, 10, 10); // no press pending: only the drag flag is cleared
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Pressed Unknown button.\nRelease Unknown button\n");
    type("12 3");
    EXPECT_STREQ(moveto_string, "12 3");
    i_leave_win_func(image_drawingArea, nullptr, nullptr, nullptr);
    EXPECT_STREQ(moveto_string, "");
}

TEST_F(ImagePointer, ShiftMiddleButtonSetsTheBeamCentre) {
    ASSERT_SESSION(session);
    show(1000, 1000, 0.5);
    beam_center_mode = 1;
    press(Button2, image_xpos + 40, image_ypos + 60, ShiftMask);
    EXPECT_EQ(beam_x_pixels, pixel_x(image_xpos + 40));
    EXPECT_EQ(beam_y_pixels, pixel_y(image_ypos + 60));
    std::string text;
    ASSERT_EQ(field_get_text(beam_x_textField, text), 1);
    EXPECT_EQ(text, std::to_string(pixel_x(image_xpos + 40)));
    // In millimetres: (x + 0.5) * 0.1 across, from the bottom up.
    beam_center_mode = 0;
    press(Button2, image_xpos + 40, image_ypos + 60, ShiftMask);
    char mm[32];
    snprintf(mm, sizeof mm, "%1.2f", (pixel_x(image_xpos + 40) + 0.5) * 0.1);
    ASSERT_EQ(field_get_text(beam_x_textField, text), 1);
    EXPECT_EQ(text, mm);
    snprintf(mm, sizeof mm, "%1.2f", (1000 - 1 - pixel_y(image_ypos + 60) + 0.5) * 0.1);
    ASSERT_EQ(field_get_text(beam_y_textField, text), 1);
    EXPECT_EQ(text, mm);
}

TEST_F(ImagePointer, ThirdButtonAnchorAndIcon) {
    ASSERT_SESSION(session);
    show(1000, 1000, 0.5);
    // Button 3 brings up the Magnify window; with Shift the Control window instead; with
    // button 1 held neither.
    lower_window(magnifyWindow);
    lower_window(controlWindow);
    press(Button3, 100, 100, Button1Mask);
    EXPECT_FALSE(XtIsManaged(magnifyWindow));
    EXPECT_FALSE(XtIsManaged(controlWindow));
    press(Button3, 100, 100, ShiftMask);
    EXPECT_TRUE(XtIsManaged(controlWindow));
    EXPECT_FALSE(XtIsManaged(magnifyWindow));
    press(Button3, 100, 100);
    EXPECT_TRUE(XtIsManaged(magnifyWindow));
    // Anchor1 rings: button 1 sets the fractional image point, (x - xpos) / s - 0.5.
    show_rings = 2;
    rb_line_x1 = 5;
    press(Button1, image_xpos + 41, image_ypos + 10);
    EXPECT_DOUBLE_EQ(Anchor1_xpos, 81.5);
    EXPECT_DOUBLE_EQ(Anchor1_ypos, 19.5);
    EXPECT_EQ(rb_line_x1, 5); // the rubber band is left alone
    show_rings = 0;
    XEvent e{};
    e.type = UnmapNotify;
    i_ss_notify(topLevelShell, nullptr, &e, nullptr);
    EXPECT_EQ(imageWindow_iconic, 1);
    e.type = MapNotify;
    i_ss_notify(topLevelShell, nullptr, &e, nullptr);
    EXPECT_EQ(imageWindow_iconic, 0);
}

// ---- keys --------------------------------------------------------------------------------

const char *const image_help = "\n"
                               "f - Raise File Load Window\n"
                               "h - Adjust histogram contrast (Image Window)\n"
                               "m - Adjust histogram contrast (Magnify Window)\n"
                               "p - Toggle prediction display on / off\n"
                               "r - Reset orientation of 3-D display \n"
                               "x|y|z - Orient 3-D display along x|y|z\n"
                               "        <SHIFT> + x|y|z key reverses the orientation.\n"
                               "Arrow Keys - Adjust the cursor\n"
                               "N1 N2 <CR> - Center Magnify Window on pixel N1,N2\n"
                               "<SHIFT> + Middle Mouse button - Set the beam center\n"
                               "<SHIFT> + Right Mouse button - Raise the Control Window\n";
const char *const magnify_help = "\n"
                                 "f - Raise File Load Window\n"
                                 "h - Adjust histogram contrast\n"
                                 "m - Adjust histogram contrast (Magnify Window)\n"
                                 "p - Toggle prediction display on / off\n"
                                 "r - Reset orientation of 3-D display \n"
                                 "x|y|z - Orient 3-D display along x|y|z\n"
                                 "X|Y|Z - Orient 3-D display along -x|-y|-z\n"
                                 "Arrow Keys - Adjust the cursor\n"
                                 "N1 N2 <CR> - Center Magnify Window on pixel N1,N2\n"
                                 "<SHIFT> + Middle Mouse button - Set the beam center\n"
                                 "<SHIFT> + Right Mouse button - Raise the Control Window\n";
const char *const gl_help = "\nFor 3-D with OpenGL:\n"
                            "l - Toggle lighting on / off\n"
                            "s - Toggle smoothing on / off\n"
                            "w - Toggle wire mesh / surface\n";

TEST_F(ImagePointer, QuestionMarkListsTheKeys) {
    ASSERT_SESSION(session);
    show(100, 100, 1.0);
    for (int gl : {0, 1}) {
        use_gl = gl;
        const std::string tail = gl ? gl_help : "";
        testing::internal::CaptureStderr();
        key(XK_question);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), image_help + tail);
        testing::internal::CaptureStderr();
        key(XK_question, 0, magnify_drawingArea);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), magnify_help + tail);
    }
    use_gl = 0;
}

TEST_F(ImagePointer, TypedPixelCentresTheMagnifyWindow) {
    ASSERT_SESSION(session);
    show(300, 400, 0);
    const struct {
        const char *typed;
        bool raised;
    } cases[] = {{"100,200", true}, {"100 5000", false}, {"299 399", true},
                 {"300 0", false},  {"100", false},      {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        lower_window(magnifyWindow);
        session.settle();
        type(c.typed);
        key(XK_Return);
        EXPECT_STREQ(moveto_string, "");
        EXPECT_EQ((bool)XtIsManaged(magnifyWindow), c.raised);
    }
    // Control-U empties the entry; past 255 characters nothing more is taken.
    type("12");
    key(XK_u, ControlMask);
    EXPECT_STREQ(moveto_string, "");
    for (int i = 0; i < 300; i++)
        key(XK_7);
    EXPECT_EQ(strlen(moveto_string), 255u);
    lower_window(magnifyWindow);
    key(XK_Return); // a saturated number is outside any image
    EXPECT_FALSE(XtIsManaged(magnifyWindow));
}

TEST_F(ImagePointer, HistogramContrastOfAFlatImage) {
    ASSERT_SESSION(session);
    show(64, 64, 1.0, [](int, int) { return 500; });
    auto field = [](Widget w) {
        std::string t;
        field_get_text(w, t);
        return t;
    };
    key(XK_h);
    EXPECT_EQ(hist_begin, 499);
    EXPECT_EQ(hist_end, 501);
    EXPECT_EQ(field(cmin_textField), "499");
    EXPECT_EQ(field(cmax_textField), "501");
    // m with an empty Magnify region takes the visible part as well.
    magnification_width = magnification_height = 0;
    hist_begin = hist_end = 0;
    key(XK_m);
    EXPECT_EQ(hist_end, 501);
    // A large maximum shows both fields in exponent form, the minimum too.
    std::fill(mar.idata.begin(), mar.idata.end(), 123456);
    key(XK_h);
    EXPECT_EQ(hist_end, 123457);
    EXPECT_EQ(field(cmax_textField), "1.2e+05");
    EXPECT_EQ(field(cmin_textField), "1.2e+05");
    // The Magnify region: a 3 x 3 region whose values are all 7.
    mar.idata[10 * 64 + 20] = 7;
    for (int y = 9; y <= 11; y++)
        for (int x = 19; x <= 21; x++)
            mar.idata[(size_t)y * 64 + x] = 7;
    magnification_x = 19;
    magnification_y = 9;
    magnification_width = magnification_height = 3;
    key(XK_m);
    EXPECT_EQ(hist_begin, 6);
    EXPECT_EQ(hist_end, 8);
    EXPECT_EQ(field(cmax_textField), "8");
    EXPECT_EQ(magnification_idata.size(), 9u);
    key(XK_h, 0, magnify_drawingArea); // h in the Magnify window equals m
    EXPECT_EQ(hist_end, 8);
}

TEST_F(ImagePointer, HistogramKeysOfTheMagnifyWindowTakeTheMagnifyRule) {
    ASSERT_SESSION(session);
    show(300, 300, 1.0);
    magnification_width = magnification_height = 0; // no region yet: the visible image
    key(XK_m);
    const int m_begin = hist_begin, m_end = hist_end;
    key(XK_h);
    const int image_end = hist_end;
    key(XK_h, 0, magnify_drawingArea);
    EXPECT_EQ(hist_begin, m_begin);
    EXPECT_EQ(hist_end, m_end);
    EXPECT_NE(image_end, m_end); // the Image window's h keeps its own fraction
}

TEST_F(ImagePointer, ArrowsMoveThePointerOrTheCircle) {
    ASSERT_SESSION(session);
    show(200, 200, 1.0);
    const Window root = DefaultRootWindow(display);
    auto pointer = [&]() {
        Window r, child;
        int rx = 0, ry = 0, wx, wy;
        unsigned mask;
        XQueryPointer(display, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
        return std::pair<int, int>(rx, ry);
    };
    rb_mode = 4;
    XWarpPointer(display, None, root, 0, 0, 0, 0, 500, 500);
    XSync(display, False);
    key(XK_Left);
    XSync(display, False);
    EXPECT_EQ(pointer(), std::make_pair(499, 500));
    key(XK_Down);
    key(XK_Down);
    XSync(display, False);
    EXPECT_EQ(pointer(), std::make_pair(499, 502));
    key(XK_Right);
    key(XK_Up);
    XSync(display, False);
    EXPECT_EQ(pointer(), std::make_pair(500, 501));
    EXPECT_EQ(circle_x1, 0);
    // A circle mode moves the circle one window pixel and reports it.
    rb_mode = 1;
    circle_x1 = image_xpos + 50;
    circle_y1 = image_ypos + 60;
    circle_radius = 10;
    testing::internal::CaptureStderr();
    key(XK_Right);
    char expected[64];
    snprintf(expected, sizeof expected, "Center: %d %d Radius: 10.0\n", pixel_x(image_xpos + 51),
             pixel_y(image_ypos + 60));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(circle_x1, image_xpos + 51);
    XSync(display, False);
    EXPECT_EQ(pointer(), std::make_pair(501, 501));
}

// Where the window shows the text exactly as the server draws it with XDrawImageString in the
// read-out font (black on a white box); {-1, -1} when nowhere.
std::pair<int, int> find_drawn_text(const char *text) {
    XFontStruct *f = mag_text_xfs;
    const int n = (int)strlen(text);
    const int tw = XTextWidth(f, text, n), th = f->ascent + f->descent;
    Pixmap p =
        XCreatePixmap(display, image_dA_window, (unsigned)tw, (unsigned)th, (unsigned)mydepth);
    GC gc = XCreateGC(display, p, 0, nullptr);
    XSetFont(display, gc, f->fid);
    XSetForeground(display, gc, blackpixel);
    XSetBackground(display, gc, whitepixel);
    XDrawImageString(display, p, gc, 0, f->ascent, text, n);
    XImage *want = XGetImage(display, p, 0, 0, (unsigned)tw, (unsigned)th, AllPlanes, ZPixmap);
    Window root;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border, depth;
    XGetGeometry(display, image_dA_window, &root, &x, &y, &w, &h, &border, &depth);
    XImage *got = XGetImage(display, image_dA_window, 0, 0, w, h, AllPlanes, ZPixmap);
    std::pair<int, int> at{-1, -1};
    for (int oy = 0; got && want && oy + th <= (int)h && at.first < 0; oy++)
        for (int ox = 0; ox + tw <= (int)w && at.first < 0; ox++) {
            bool same = true;
            for (int ty = 0; ty < th && same; ty++)
                for (int tx = 0; tx < tw && same; tx++)
                    same = XGetPixel(got, ox + tx, oy + ty) == XGetPixel(want, tx, ty);
            if (same) at = {ox, oy};
        }
    if (got) XDestroyImage(got);
    if (want) XDestroyImage(want);
    XFreeGC(display, gc);
    XFreePixmap(display, p);
    return at;
}

// The read-out in its plain style (-itext): the three lines, composed here from the pixel
// under the pointer, are drawn in the window, top to bottom, at the left.
TEST_F(ImagePointer, ReadOutLinesAsDrawnOnScreen) {
    ASSERT_SESSION(session);
    show(200, 200, 2.0);
    global_use_i_pixmap = 0;
    pixelsize = 0.12; // millimetres that print without a tie to round
    const int ix = 40, iy = 60;
    const int wx = image_xpos + 2 * ix + 1, wy = image_ypos + 2 * iy + 1;
    ASSERT_EQ(pixel_x(wx), ix);
    ASSERT_EQ(pixel_y(wy), iy);
    XEvent e = motion(wx, wy, 0);
    i_motion_func(image_drawingArea, nullptr, &e, nullptr);
    session.settle();
    // The centre is the image's middle (the header has none); 100 mm, 0.12 mm pixels, 1 A.
    const double r_mm = std::hypot(ix - 100.0, iy - 100.0) * 0.12;
    const double d = 1.0 / (2 * std::sin(std::atan(r_mm / 100) / 2));
    const double isigma = isigma2(mar.idata.data(), 200, 200, ix, iy);
    char line1[128], line2[128], line3[128];
    snprintf(line1, sizeof line1, "I: %d [%1.1f], %1.2f A", (ix + 3 * iy) % 1000,
             (double)(float)isigma, (double)(float)d);
    // Millimetres from the lower-left corner of the picture, pixel centres.
    snprintf(line2, sizeof line2, "   Mm: %1.1f,%1.1f", (ix + 0.5) * 0.12, (200 - iy - 0.5) * 0.12);
    snprintf(line3, sizeof line3, "Pixel: %d,%d", ix, iy);
    const auto at1 = find_drawn_text(line1), at2 = find_drawn_text(line2),
               at3 = find_drawn_text(line3);
    EXPECT_GE(at1.first, 0) << "not on screen: \"" << line1 << "\"";
    EXPECT_GE(at2.first, 0) << "not on screen: \"" << line2 << "\"";
    EXPECT_GE(at3.first, 0) << "not on screen: \"" << line3 << "\"";
    EXPECT_LT(at1.second, at2.second);
    EXPECT_LT(at2.second, at3.second);
    // Taken away: none of the lines stays.
    img_value(0, 0, 0, 0.0, -1.0);
    session.settle();
    EXPECT_EQ(find_drawn_text(line3).first, -1);
    global_use_i_pixmap = 1;
}

TEST_F(ImagePointer, PredictionKeyFlipsTheToggleOnly) {
    ASSERT_SESSION(session);
    show(100, 100, 1.0);
    ASSERT_NE(showPredtoggleButton, nullptr);
    const Boolean before = XmToggleButtonGetState(showPredtoggleButton);
    key(XK_p);
    EXPECT_NE(XmToggleButtonGetState(showPredtoggleButton), before);
    key(XK_P);
    EXPECT_EQ(XmToggleButtonGetState(showPredtoggleButton), before);
}

} // namespace
