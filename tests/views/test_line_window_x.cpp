// The Line window's plots in-process on a private Xvfb: profile counts and stored lines, the
// radial axis through the read-out, the shared buffers after a long line, the Q read-out on a
// tiny window, the histogram's clicks and pointer, and the Thickness field.
#include "tests/shell/smv_image.hpp"
#include "tests/x_display.hpp"
#include "views/views_x.hpp"

#include <Xm/TextF.h>

#include <cmath>
#include <string>

namespace {

// The Line window as an xwd file at the path the environment variable names, if any: for
// looking at the plot by eye.
void save_shot(const char *variable) {
    XSync(display, False);
    if (const char *shot = getenv(variable)) {
        const std::string cmd = "xwd -silent -id " + std::to_string(line_dA_drawable) +
                                " -display " + DisplayString(display) + " > " + shot;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
}

struct LineWindow : testing::Test {
    viewer_session session;
    void SetUp() override {
        build_windows();
        init_ryzo();
        XtManageChild(lineWindow);
        session.settle();
        const std::string dir = test_scratch_dir("ryzo_line_window_");
        load_image_file_once = 1;
        ASSERT_EQ(load_image_file(write_smv_image(dir + "/l_0001.img", 200, 150,
                                                  [](int x, int y) { return 10 + x + 7 * y; })
                                      .c_str(),
                                  &mar),
                  1);
        session.settle();
        q_mode = 0;
        linewidth = 1;
        linesample = 1;
        lineinterp = 1;
        rb_mode = 4;
        linewindowstatus = 2;
    }
    static double value(double x, double y) { return 10 + x + 7 * y; }
};

TEST_F(LineWindow, LineSamplesAndStoredLine) {
    ASSERT_TRUE(line_window_ready());
    draw_line(1, 2, 0, 10, 10, 13, 14);
    EXPECT_EQ(line_struct.n, 11);
    EXPECT_NEAR(line_struct.data[10], value(13, 14), 1e-3);
    EXPECT_NEAR(line_struct.data[5], value(11.5, 12), 1e-3);
    EXPECT_EQ(line_struct.x2, 13);
    EXPECT_EQ(line_struct.interp, 2);
    // A line of 2.9 pixels is ignored: a new sampling still follows the 5-pixel line.
    draw_line(1, 1, 0, 50, 50, 52.9, 50);
    EXPECT_EQ(line_struct.n, 11);
    draw_line(1, 1, 0, -1000, -1000, -1000, -1000);
    EXPECT_EQ(line_struct.n, 6);
    EXPECT_NEAR(line_struct.data[5], value(13, 14), 1e-3);
    // The stored samples are plotted again untouched by -2000.
    line_struct.data[2] = 12345;
    draw_line(1, 1, 0, -2000, -2000, -2000, -2000);
    EXPECT_EQ(line_struct.data[2], 12345);
}

TEST_F(LineWindow, RadialProfileAxisAndCentre) {
    pixelsize = 0.1;
    rb_mode = 3;
    draw_radius(2, 0, 80, 60.5, 10);
    EXPECT_EQ(line_struct.n, 22);
    EXPECT_EQ(line_struct.x2, 10);
    EXPECT_NEAR(line_struct.data[0], value(80, 60.5), 1e-3); // width 1: the centre's value
    // The right edge of the plot reads the radial extent: 11 pixels of 100 micrometres.
    draw_radius(2, 3, lineWindow_width - 1, 20, 0);
    EXPECT_EQ(std::string(buf).substr(0, 8), "X: 1100 ") << buf;
    // A circle: 63 samples of radius 10, the axis 0 to 360 degrees.
    draw_circle(1, 0, 80, 60, 10);
    EXPECT_EQ(line_struct.n, 63);
    draw_circle(1, 3, lineWindow_width - 1, 20, 0);
    EXPECT_EQ(std::string(buf).substr(0, 7), "X: 360 ") << buf;
    linewidth = 4;
    draw_circle(2, 0, 80, 60, 10);
    EXPECT_EQ(line_struct.n, 152);
    EXPECT_EQ(line_struct.x2, 8);
}

TEST_F(LineWindow, RadialProfileBandsFollowTheThickness) {
    // The image's farthest corner lies 125 pixels from (100, 75): the ring of radius 128 is
    // beyond it at Thickness 1, and at Thickness 9 its band reaches in to radius 124.
    rb_mode = 3;
    draw_radius(1, 0, 100, 75, 130);
    ASSERT_EQ(line_struct.n, 131);
    EXPECT_EQ(line_struct.data[128], 0);
    linewidth = 9;
    draw_radius(1, 0, 100, 75, 130);
    EXPECT_GT(line_struct.data[128], 0);
}

TEST_F(LineWindow, RadialAfterLongLineStaysInItsBuffers) {
    // The line leaves room for 249 + 4096 samples; the radial profile that follows has fewer
    // samples than that (801), but its outer rings have more (5027) and each ring once wrote
    // its q values into the same buffer: nothing may go past it (checked by ASan).
    draw_line(1, 1, 0, 0, 0, 199, 149);
    ASSERT_EQ(line_struct.n, 249);
    draw_radius(1, 0, 100, 75, 800);
    EXPECT_EQ(line_struct.n, 801);
    EXPECT_GE(line_struct.data.size(), 802u);
    EXPECT_GE(q2_line.size(), 801u);
    EXPECT_NEAR(line_struct.data[10], value(100, 75), 0.5); // a ring of the plane: its centre
    EXPECT_EQ(line_struct.data[300], 0);                    // beyond the image: nothing
    EXPECT_NEAR(q2_line[800], xy_to_q(100, 75 + 800.0 * 800 / 800), 1e-6);
}

TEST_F(LineWindow, QReadoutOnTinyWindow) {
    q_mode = 1;
    draw_line(1, 1, 0, 10, 10, 150, 10);
    for (int w : {lineWindow_width, 40, 3, 1}) {
        lineWindow_width = w;
        // The pointer at the right edge and beyond: the last sample's q, never past it.
        draw_line(1, 1, 3, w + 500, 20, 0, 0);
        char want[64];
        snprintf(want, sizeof want, "X: %1.3f ", q2_line[line_struct.n - 1]);
        EXPECT_EQ(std::string(buf).substr(0, strlen(want)), want) << w;
    }
}

TEST_F(LineWindow, HistogramClicksAndPointer) {
    hist_begin = 20;
    hist_end = 200;
    show_ihistogram_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(linewindowstatus, 0);
    EXPECT_EQ(hist_data, ihist_data);
    const histogram_plot_state &g = Histogram_Globals;
    ASSERT_GT(g.bin_width, 0);
    // 16-bit image with hist_end 200: bins 0 to 300 across the plot.
    EXPECT_NEAR(g.bin_width, (lineWindow_width - g.left_margin - 2) / 300.0, 1e-4);
    const int x100 = g.left_margin + 1 + (int)std::lrint(100 * g.bin_width);
    draw_histogram(hist_data, HIST_STORED_BINS, x100, HIST_NO_LIMIT, HIST_REDRAW); // button 1
    EXPECT_EQ(hist_begin, 100);
    const int x250 = g.left_margin + 1 + (int)std::lrint(250 * g.bin_width);
    draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, x250, HIST_REDRAW); // button 3
    EXPECT_EQ(hist_end, 250);
    // Left of the plot: the first bin.
    draw_histogram(hist_data, HIST_STORED_BINS, 2, HIST_NO_LIMIT, HIST_REDRAW);
    EXPECT_EQ(hist_begin, 0);
    // The pointer read-out: value and count of the bin; a bin before the table counts 0.
    Histogram_Globals.pointer_bin = 150;
    draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_POINTER);
    // The dashed contrast line of hist_end is drawn in the plot.
    XImage *img = XGetImage(display, line_dA_drawable, x250, 0, 1, lineWindow_height - 20,
                            AllPlanes, ZPixmap);
    ASSERT_TRUE(img);
    int black = 0;
    for (int y = 0; y < lineWindow_height - 20; y++)
        black += XGetPixel(img, 0, y) == blackpixel;
    XDestroyImage(img);
    EXPECT_GT(black, (lineWindow_height - 20) / 3);
    Histogram_Globals.pointer_bin = -5000;
    draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_POINTER);
    Histogram_Globals.pointer_bin = 150;
    draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_POINTER);
    save_shot("RYZO_HIST_SHOT");
}

// A vertical drag scales the count axis; its release makes that scale the base of the next
// drag (HIST_ZOOM_BASE), so a second drag not moved yet keeps it. The red pointer cross shows
// the scale: twice the axis puts it nearer the bottom.
TEST_F(LineWindow, HistogramDragZoomBecomesTheBase) {
    hist_begin = 20;
    hist_end = 200;
    show_ihistogram_cb(nullptr, nullptr, nullptr);
    Histogram_Globals.pointer_bin = 150;
    auto cross_row = [] {
        draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_REDRAW);
        draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_POINTER);
        XImage *img = XGetImage(display, line_dA_drawable, 0, 0, lineWindow_width,
                                lineWindow_height, AllPlanes, ZPixmap);
        long sum = 0, n = 0;
        for (int y = 0; img && y < lineWindow_height; y++)
            for (int x = 0; x < lineWindow_width; x++)
                if (XGetPixel(img, x, y) == redpixel) sum += y, n++;
        if (img) XDestroyImage(img);
        return n ? (double)sum / n : -1.0;
    };
    linewindowypos1 = linewindowypos2 = NOT_SET;
    const double plain = cross_row();
    ASSERT_GT(plain, 0);
    linewindowypos1 = 50, linewindowypos2 = 100; // dragged down: twice the count axis
    const double zoomed = cross_row();
    EXPECT_GT(zoomed, plain);
    linewindowypos1 = NOT_SET; // released
    draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_ZOOM_BASE);
    linewindowypos1 = linewindowypos2 = 50; // the next drag, not moved yet
    EXPECT_EQ(cross_row(), zoomed);
    linewindowypos1 = linewindowypos2 = NOT_SET;
}

TEST_F(LineWindow, ThicknessFieldAtLeastOne) {
    XmTextFieldSetString(lw_textField, const_cast<char *>("3"));
    lw_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(linewidth, 3);
    XmTextFieldSetString(lw_textField, const_cast<char *>("0"));
    lw_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(linewidth, 1);
    // The same width again after another one is applied again.
    XmTextFieldSetString(lw_textField, const_cast<char *>("3"));
    lw_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(linewidth, 3);
}

// Return applies the typed width whenever it differs from the width in force, also when the
// arrows changed that since the last Return; unchanged, it draws nothing again.
TEST_F(LineWindow, ThicknessFieldAgreesWithTheArrows) {
    Widget down = XtNameToWidget(propertyWindow, "*arrowButton1"); // user data 1
    ASSERT_NE(down, nullptr);
    draw_line(1, 1, 0, 20, 20, 120, 90);
    XmTextFieldSetString(lw_textField, const_cast<char *>("3"));
    lw_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(line_struct.width, 3);
    lw_Arrow_Cb(down, nullptr, nullptr);
    EXPECT_EQ(linewidth, 2);
    EXPECT_EQ(line_struct.width, 2);
    XmTextFieldSetString(lw_textField, const_cast<char *>("3"));
    lw_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(linewidth, 3);
    EXPECT_EQ(line_struct.width, 3);
    line_struct.data[0] = 12345; // a new sampling would replace it
    lw_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(line_struct.data[0], 12345);
}

// What the status field showed at each change of the busy state.
std::vector<std::pair<int, std::string>> busy_seen;
void busy_spy(Widget field, int busy) {
    busy_state(field, busy);
    std::string shown;
    (void)field_get_text(ryzoworking_text, shown);
    busy_seen.emplace_back(busy, shown);
}

TEST_F(LineWindow, CostlyPlotsShowBusyAndAbsurdBandsAreBounded) {
    busy_hook = busy_spy;
    busy_seen.clear();
    // A radial profile at over-sampling 8 and each Thickness click on it: "Working..." while
    // sampling, cleared after the plot.
    const std::vector<std::pair<int, std::string>> on_off = {{1, "Working..."}, {0, ""}};
    rb_mode = 3;
    linesample = 8;
    draw_radius(8, 0, 100, 75, 120);
    EXPECT_EQ(busy_seen, on_off);
    busy_seen.clear();
    XmTextFieldSetString(lw_textField, const_cast<char *>("1"));
    lw_Arrow_Cb(nullptr, nullptr, nullptr); // user data 0: the up arrow
    EXPECT_EQ(linewidth, 2);
    EXPECT_EQ(line_struct.width, 2);
    EXPECT_EQ(line_struct.n, 121 * 8);
    EXPECT_EQ(busy_seen, on_off);
    // A quick plot stays quiet.
    busy_seen.clear();
    rb_mode = 4;
    draw_line(1, 1, 0, 10, 10, 50, 50);
    EXPECT_TRUE(busy_seen.empty());
    // A band of 100000 across the image: the offsets beyond it count without being read. Along
    // row 20, offsets -50000 ... 50000 reach rows 0 ... 149 of 10 + x + 7y.
    draw_line(100000, 1, 0, 10, 20, 190, 20);
    ASSERT_EQ(line_struct.n, 181);
    EXPECT_FLOAT_EQ(line_struct.data[0], (150 * (10 + 10) + 7 * 149 * 150 / 2) / 100001.0f);
    EXPECT_FLOAT_EQ(line_struct.data[180], (150 * (10 + 190) + 7 * 149 * 150 / 2) / 100001.0f);
    // A radial profile whose rings would need about 10^11 samples is refused at once: nothing is
    // plotted and the stored profile is empty.
    busy_seen.clear();
    rb_mode = 3;
    linewidth = 100000;
    draw_radius(8, 0, 100, 75, 120);
    EXPECT_EQ(line_struct.n, 0);
    EXPECT_TRUE(busy_seen.empty());
    // Typed or clicked, the band stops at its bound.
    XmTextFieldSetString(lw_textField, const_cast<char *>("2000000000"));
    lw_Arrow_Cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(linewidth, LINEWIDTH_MAX);
    busy_hook = busy_state;
    linewidth = 1;
    linesample = 1;
}

} // namespace

namespace {

using handler_fn = void (*)(Widget, XtPointer, XEvent *, Boolean *);

void button_event(handler_fn h, int type, int x, int y, unsigned state) {
    XEvent e = {};
    if (type == MotionNotify) {
        e.xmotion.type = MotionNotify;
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.state = state;
    } else {
        e.xbutton.type = type;
        e.xbutton.button = Button1;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.state = state;
    }
    Boolean cont = True;
    h(image_drawingArea, nullptr, &e, &cont);
}

} // namespace

// A button-1 drag across the Image window plots the profile along it; the Save window's Line
// output holds the plotted values, which numpy reads back and checks against the pixels of the
// same file along the same line.
TEST_F(LineWindow, DragPlotsAndSaveWritesTheProfile) {
    const std::string dir = test_scratch_dir("ryzo_line_drag_");
    const std::string img = write_smv_image(dir + "/spots_0001.img", 200, 200, [](int x, int y) {
        const double d1 = std::hypot(x - 60, y - 100), d2 = std::hypot(x - 110, y - 104);
        return 100 + x / 2 + (int)(900 * std::exp(-d1 * d1 / 8) + 500 * std::exp(-d2 * d2 / 8));
    });
    autoscale = 0;
    scale_factor = 1;
    ASSERT_EQ(load_image_file(img.c_str(), &mar), 1);
    session.settle();
    lineinterp = 0;
    linewindowstatus = 0;
    rb_mode = 4;
    plotmode[0] = 2;
    const int x0 = image_xpos + 30, y0 = image_ypos + 95, x1 = image_xpos + 170,
              y1 = image_ypos + 108;
    button_event(i_button_press_func, ButtonPress, x0, y0, 0);
    button_event(i_button1_motion_func, MotionNotify, (x0 + x1) / 2, (y0 + y1) / 2, Button1Mask);
    button_event(i_button1_motion_func, MotionNotify, x1, y1, Button1Mask);
    button_event(i_button_release_func, ButtonRelease, x1, y1, Button1Mask);
    session.settle();
    ASSERT_EQ(linewindowstatus, 2);
    ASSERT_TRUE(XtIsManaged(lineWindow));
    // Expose redraws the stored profile; a screenshot shows what the user sees.
    lineWindow_exposeCallback(nullptr, nullptr, nullptr);
    XSync(display, False);
    save_shot("RYZO_LINE_SHOT");

    save_window = 2;
    save_format = 0;
    field_set_text(savedir_textField, dir.c_str());
    field_set_text(savefile_textField, "profile.asc");
    unlink((dir + "/profile.asc").c_str());
    savefile_Callback(nullptr, nullptr, nullptr);
    char script[2048];
    snprintf(script, sizeof script,
             "/usr/bin/python3 -c \"import numpy as np\n"
             "raw = open('%s', 'rb').read()\n"
             "im = np.frombuffer(raw[512:], '<u2').reshape(200, 200).astype(float)\n"
             "x1, y1, x2, y2 = %d, %d, %d, %d\n"
             "n = int(np.hypot(x2 - x1, y2 - y1) + 1)\n"
             "t = np.arange(n) / (n - 1)\n"
             "xs, ys = np.rint(x1 + t * (x2 - x1)), np.rint(y1 + t * (y2 - y1))\n"
             "want = im[ys.astype(int), xs.astype(int)]\n"
             "got = np.loadtxt('%s/profile.asc', comments='#')\n"
             "print(len(got), n, np.abs(got[:, 1] - want).max(), int(got[:, 0][-1]))\"",
             img.c_str(), line_struct.x1, line_struct.y1, line_struct.x2, line_struct.y2,
             dir.c_str());
    const std::string out = command_output(script);
    int rows = 0, n = 0, last = 0;
    double diff = -1;
    ASSERT_EQ(sscanf(out.c_str(), "%d %d %lf %d", &rows, &n, &diff, &last), 4) << out;
    EXPECT_EQ(rows, n);
    EXPECT_EQ(rows, 141);
    EXPECT_EQ(last, n - 1);
    EXPECT_LT(diff, 1e-3);
}

TEST_F(LineWindow, MagnifyHistogramOfAnImageAtTheLowestValue) {
    // Every value -2147483648: the histogram's end lies near -2e9 and its doubled point count
    // must be formed without overflow (the sanitizer build stops on one).
    const std::string dir = test_scratch_dir("ryzo_line_window_min_");
    const std::string path = dir + "/all_min.npy";
    const std::string cmd = "/usr/bin/python3 -c \"import numpy as np; np.save('" + path +
                            "', np.full((16, 16), -2147483648, np.int32))\"";
    ASSERT_EQ(system(cmd.c_str()), 0);
    ASSERT_EQ(load_image_file(path.c_str(), &mar), 1);
    session.settle();
    magnification_x = magnification_y = 4;
    magnification_width = magnification_height = 5;
    show_mhistogram_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(linewindowstatus, 1);
    EXPECT_EQ(hist_data, mhist_data);
    magnification_width = magnification_height = 0;
}

TEST_F(LineWindow, DragZoomRescalesEveryPlotUntilReleased) {
    // A vertical drag in the Line window (rows where it started and is now) zooms the plot
    // that is redrawn; a redraw without a drag goes back to the plot's own scale. The read-out
    // shows it: the same row reads another value while the zoom is on.
    struct kind {
        const char *name;
        void (*draw)(int type, double x, double y);
    };
    const kind kinds[] = {
        {"line",
         [](int type, double x, double y) {
             if (type == 3) return draw_line(1, 1, 3, x, y, 0, 0);
             draw_line(1, 1, type, x, y, x == -2000 ? x : 150, y == -2000 ? y : 100);
         }},
        {"circle",
         [](int type, double x, double y) { draw_circle(1, type, x, y, x == -2000 ? x : 30); }},
        // Rings about a centre near the corner, partly off the image: a profile that varies
        // (the rings of a plane about a centre inside it all average the centre's value).
        {"radius",
         [](int type, double x, double y) {
             if (type == 0 && x != -2000) return draw_radius(1, 0, 20, 20, 100);
             draw_radius(1, type, x, y, x == -2000 ? x : 0);
         }},
    };
    for (const kind &k : kinds) {
        linewindowypos1 = linewindowypos2 = NOT_SET;
        k.draw(0, 90, 70);
        const int row = 20;
        auto reading = [&] {
            k.draw(3, lineWindow_width / 2, row);
            return std::string(buf);
        };
        const std::string plain = reading();
        linewindowypos1 = 100, linewindowypos2 = 50;
        k.draw(0, -2000, -2000);
        const std::string zoomed = reading();
        EXPECT_NE(zoomed, plain) << k.name;
        linewindowypos1 = linewindowypos2 = NOT_SET;
        k.draw(0, -2000, -2000);
        EXPECT_EQ(reading(), plain) << k.name;
    }
}
