// The Background window's Apply in-process on a private Xvfb: background files subtracted from
// the kept copy or from the values shown, a file of another size refused, computed backgrounds
// through the real buttons, and the Image window's picture following the values.
#include "tests/shell/smv_image.hpp"
#include "tests/x_display.hpp"

#include "features/features.hpp"

#include <Xm/Text.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cmath>

namespace {

Widget child(Widget window, const char *name) {
    const std::string path = std::string("*") + name;
    return XtNameToWidget(window, path.c_str());
}

int value_at(int x, int y) { return 100 + (x + 7 * y) % 500; }

std::vector<int32_t> image_values() {
    const size_t n = size_t(mar.total_pixels_x) * size_t(mar.total_pixels_y);
    return std::vector<int32_t>(mar.idata.begin(), mar.idata.begin() + long(n));
}

std::string message_log() {
    char *s = XmTextGetString(textwindow);
    std::string out = s ? s : "";
    XtFree(s);
    return out;
}

void choose(std::initializer_list<Widget> on, std::initializer_list<Widget> off) {
    for (Widget w : on)
        XmToggleButtonSetState(w, True, False);
    for (Widget w : off)
        XmToggleButtonSetState(w, False, False);
}

struct BackgroundApply : testing::Test {
    viewer_session session;
    std::string dir = test_scratch_dir("ryzo_bgsub_");
    Widget original = nullptr, displayed = nullptr;
    void start(int w, int h) {
        build_windows();
        init_ryzo();
        session.settle();
        original = child(backgroundWindow, "pushButton16");
        displayed = child(backgroundWindow, "pushButton17");
        ASSERT_TRUE(original && displayed);
        load_image_file_once = 1;
        const std::string path = write_smv_image(dir + "/frame_0001.img", w, h, value_at);
        ASSERT_EQ(load_image_file(path.c_str(), &mar), 1);
        session.settle();
    }
    // Subtract a file: the "%" field, the directory and file fields.
    void file_source(const char *file, const char *percent) {
        choose({toggle_bg_File, toggle_show_spots},
               {toggle_bg_Auto, toggle_div_spots, toggle_show_bg});
        field_set_text(bgdir_textField, dir.c_str());
        field_set_text(bgfile_textField, file);
        field_set_text(bgfract_textField, percent);
    }
};

} // namespace

TEST_F(BackgroundApply, FileSubtractedFromTheKeptCopyOrFromWhatIsShown) {
    ASSERT_SESSION(session);
    const int w = 40, h = 30;
    bgsub_Callback(original, nullptr, nullptr); // nothing shown yet: nothing happens
    EXPECT_TRUE(mar.raw_idata.empty());
    start(w, h);
    write_smv_image(dir + "/bg.img", w, h, [](int x, int) { return 10 + x; });
    const std::vector<int32_t> before = image_values();
    std::vector<int32_t> once(before.size()), twice(before.size());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            once[size_t(y) * w + x] = value_at(x, y) - (10 + x);
            twice[size_t(y) * w + x] = value_at(x, y) - 2 * (10 + x);
        }
    file_source("bg.img", "100.0");
    const auto picture_before = mar.cdata;
    bgsub_Callback(original, nullptr, nullptr);
    EXPECT_EQ(image_values(), once);
    EXPECT_NE(mar.cdata, picture_before); // the Image window's picture follows
    EXPECT_EQ(mar.raw_idata, before);
    EXPECT_TRUE(mar2.idata.empty());
    bgsub_Callback(displayed, nullptr, nullptr); // operations accumulate on what is shown
    EXPECT_EQ(image_values(), twice);
    bgsub_Callback(original, nullptr, nullptr); // and start again from the kept copy
    EXPECT_EQ(image_values(), once);
    field_set_text(bgfract_textField, "0");
    bgsub_Callback(original, nullptr, nullptr); // 0 % gives the kept copy back
    EXPECT_EQ(image_values(), before);
    EXPECT_EQ(inside_bgsub_Callback, 0);
}

TEST_F(BackgroundApply, FileOfAnotherSizeIsRefusedAndTheImageStays) {
    ASSERT_SESSION(session);
    const int w = 40, h = 30;
    start(w, h);
    const double beam_x = beam_x_pixels, dist = distance;
    // Same width, more rows, and a header of its own geometry.
    write_smv_image(
        dir + "/tall.img", w, h + 5, [](int, int) { return 7; },
        "DISTANCE=250.0;\nBEAM_CENTER_X=1.0;\n");
    file_source("tall.img", "100.0");
    const std::vector<int32_t> before = image_values();
    const auto picture_before = mar.cdata;
    bgsub_Callback(original, nullptr, nullptr);
    EXPECT_EQ(image_values(), before);
    EXPECT_EQ(mar.cdata, picture_before);
    EXPECT_NE(message_log().find("\nError:\n" + std::string(image_filename) + ": 40 x 30 pixels\n" +
                                 dir + "/tall.img: 40 x 35 pixels.\n"),
              std::string::npos)
        << message_log();
    // The background file's header does not become the current image's geometry.
    EXPECT_EQ(beam_x_pixels, beam_x);
    EXPECT_EQ(distance, dist);
    EXPECT_EQ(image_height, h);
    // A file that is not there: the image stays, the next Apply works.
    file_source("missing.img", "100.0");
    bgsub_Callback(original, nullptr, nullptr);
    EXPECT_EQ(image_values(), before);
}

TEST_F(BackgroundApply, ComputedBackgroundsThroughTheButtons) {
    ASSERT_SESSION(session);
    const int w = 64, h = 48;
    start(w, h);
    const std::vector<int32_t> before = image_values();
    field_set_text(bgfract_textField, "100.0");
    // Radial with the centre far off: refused in the log, the image stays.
    choose({toggle_bg_Auto, toggle_bg_Global, toggle_show_spots},
           {toggle_bg_File, toggle_bg_Local, toggle_div_spots, toggle_show_bg});
    beam_x_pixels = -9000;
    bgsub_Callback(original, nullptr, nullptr);
    EXPECT_NE(message_log().find("Radius Too Large: "), std::string::npos);
    EXPECT_EQ(image_values(), before);
    // Local, shown: the expected background is the kernels' own on the kept copy.
    choose({toggle_bg_Local, toggle_show_bg}, {toggle_bg_Global, toggle_show_spots});
    std::vector<int32_t> expect(before.size());
    ASSERT_EQ(bgsub_local(before.data(), w, h, expect.data(), 0, 1.0), 1);
    bgsub_Callback(original, nullptr, nullptr);
    EXPECT_EQ(image_values(), expect);
    EXPECT_EQ(show_spots, 0);
}

TEST_F(BackgroundApply, OriginalAppliedTwiceGivesTheSameImage) {
    ASSERT_SESSION(session);
    // A low sloped background (1 .. 9 counts, with zeros among the noise) and bright spots:
    // subtracting its local background leaves negative values, so the picture's gap level
    // becomes -1; a second Apply on the original must still search it with the original's
    // gap level (0), where the zeros are gaps.
    const int w = 128, h = 96;
    uint32_t seed = 5;
    std::vector<int> value(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 29) - 3; // -3 .. 4
            value[size_t(y) * w + x] = std::max(0, 1 + x / 16 + noise);
        }
    for (auto [sx, sy] : std::vector<std::pair<int, int>>{
             {20, 20}, {60, 30}, {100, 20}, {30, 70}, {80, 60}, {110, 80}, {50, 50}})
        for (int dy = -3; dy <= 3; dy++)
            for (int dx = -3; dx <= 3; dx++)
                value[size_t(sy + dy) * w + sx + dx] +=
                    int(900 * std::exp(-(dx * dx + dy * dy) / 3.0));
    build_windows();
    init_ryzo();
    session.settle();
    original = child(backgroundWindow, "pushButton16");
    ASSERT_TRUE(original);
    load_image_file_once = 1;
    const std::string path = write_smv_image(
        dir + "/sloped_0001.img", w, h, [&](int x, int y) { return value[size_t(y) * w + x]; });
    ASSERT_EQ(load_image_file(path.c_str(), &mar), 1);
    session.settle();
    ASSERT_EQ(ryzo_zero, 0);
    choose({toggle_bg_Auto, toggle_bg_Local, toggle_show_spots},
           {toggle_bg_File, toggle_bg_Global, toggle_div_spots, toggle_show_bg});
    field_set_text(bgfract_textField, "100.0");
    bgsub_Callback(original, nullptr, nullptr);
    const std::vector<int32_t> once = image_values();
    ASSERT_LT(*std::min_element(once.begin(), once.end()), 0);
    ASSERT_EQ(ryzo_zero, -1); // the picture of the result has its own gap level
    bgsub_Callback(original, nullptr, nullptr);
    EXPECT_EQ(image_values(), once);
    bgsub_Callback(original, nullptr, nullptr);
    EXPECT_EQ(image_values(), once);
}
