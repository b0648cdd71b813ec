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
    draw_histogram(hist_data, -1, x100, -1, -1000); // button 1
    EXPECT_EQ(hist_begin, 100);
    const int x250 = g.left_margin + 1 + (int)std::lrint(250 * g.bin_width);
    draw_histogram(hist_data, -1, -1, x250, -1000); // button 3
    EXPECT_EQ(hist_end, 250);
    draw_histogram(hist_data, -1, 2, -1, -1000); // left of the plot: the first bin
    EXPECT_EQ(hist_begin, 0);
    // The pointer read-out: value and count of the bin; a bin before the table counts 0.
    Histogram_Globals.pointer_bin = 150;
    draw_histogram(hist_data, -1, -1, -1, 1000);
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
    draw_histogram(hist_data, -1, -1, -1, 1000);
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

} // namespace
