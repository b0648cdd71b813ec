// The display road in-process on a private Xvfb: a file loaded through load_image_file, its
// picture in the image pixmap, and the Save window's Apply writing TIFF, ASCII and PostScript
// into new files only (read back by tiffinfo and numpy).
#include "core/sanitized.hpp"
#include "tests/shell/smv_image.hpp"
#include "tests/x_display.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>


namespace {

std::string scratch_dir() { return test_scratch_dir("ryzo_road_"); }

// An unsigned 16-bit SMV file whose value at (x, y) is (x + 3 y) % 1000.
std::string write_smv(const std::string &dir, const char *name, int w, int h) {
    return write_smv_image(dir + "/" + name, w, h, [](int x, int y) { return (x + 3 * y) % 1000; });
}

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct DisplayRoad : testing::Test {
    viewer_session session;
    std::string dir = scratch_dir();
    void start() {
        build_windows();
        init_ryzo();
        session.settle();
    }
    void save(int window, int format, const char *name) {
        save_window = window;
        save_format = format;
        field_set_text(savedir_textField, dir.c_str());
        field_set_text(savefile_textField, name);
        savefile_Callback(nullptr, nullptr, nullptr);
    }
};

TEST_F(DisplayRoad, LoadComposesThePictureAndTitle) {
    ASSERT_SESSION(session);
    start();
    const std::string path = write_smv(dir, "a_0001.img", 100, 100);
    field_set_text(savefile_textField, "a_0000.tif");
    snprintf(image_filename, sizeof image_filename, "%s/a_0000.img", dir.c_str());
    load_image_file_once = 1; // not the first load: the File field follows the image
    ASSERT_EQ(load_image_file(path.c_str(), &mar), 1);
    session.settle();
    EXPECT_STREQ(image_filename, path.c_str());
    EXPECT_FLOAT_EQ((float)scale_factor, 6.0f);
    EXPECT_EQ(new_width, 600);
    EXPECT_EQ(image_up, 1);
    char *title = nullptr;
    XtVaGetValues(topLevelShell, XmNtitle, &title, nullptr);
    EXPECT_EQ(std::string(title), "Ryzo - " + path);
    std::string field;
    ASSERT_EQ(field_get_text(savefile_textField, field), 1);
    EXPECT_EQ(field, "a_0001.tif");
    // Unknown centre (the header has none): the image's middle.
    EXPECT_EQ(beam_x_pixels, 50);
    EXPECT_EQ(beam_y_pixels, 50);
    // What the server holds is the composed picture; a request beyond the drawable is clipped.
    window_picture pic;
    ASSERT_EQ(
        read_window_picture(image_dA_drawable, image_xpos, image_ypos, new_width, new_height, pic),
        1);
    ASSERT_EQ(pic.width, 600);
    const uint32_t *scaled = reinterpret_cast<const uint32_t *>(mar.cdata_scaled.data());
    EXPECT_EQ(pic.pixels[0] & 0xffffff, scaled[0] & 0xffffff);
    EXPECT_EQ(pic.pixels[599 * 600 + 599] & 0xffffff, scaled[599 * 600 + 599] & 0xffffff);
    const uint32_t *full = reinterpret_cast<const uint32_t *>(mar.cdata.data());
    EXPECT_EQ(pic.pixels[13 * 600 + 37] & 0xffffff, full[2 * 100 + 6] & 0xffffff); // (37/6, 13/6)
    ASSERT_EQ(read_window_picture(image_dA_drawable, -50, -50, 100000, 100000, pic), 1);
    EXPECT_EQ(pic.width, pixmap_width);
    EXPECT_EQ(pic.height, pixmap_height);
}

// A failed first load counts as the first: the next load leaves the Load window's File field
// as the first call set it. The picture on screen and the busy label stay as they were.
TEST_F(DisplayRoad, FailedLoadsEndTheFirstLoadAndKeepThePicture) {
    ASSERT_SESSION(session);
    start();
    const std::string good = write_smv(dir, "good.img", 60, 40);
    const std::string junk = dir + "/junk.img";
    std::ofstream(junk) << std::string(2000, 'x');
    const std::string too_long(2000, 'a');
    testing::internal::CaptureStderr();
    for (const std::string &bad : {too_long, junk}) {
        load_image_file_once = 0;
        field_set_text(fcfile_textField, "");
        EXPECT_EQ(load_image_file(bad.c_str(), &mar), -1) << bad.size();
        EXPECT_EQ(load_image_file_once, 1) << bad.size();
        EXPECT_EQ(field_text(ryzoworking_text), "");
    }
    EXPECT_EQ(field_text(fcfile_textField), "junk.img"); // the first call fills it, good or bad
    field_set_text(fcfile_textField, "kept");
    ASSERT_EQ(load_image_file(good.c_str(), &mar), 1);
    EXPECT_EQ(field_text(fcfile_textField), "kept");
    EXPECT_EQ(image_width, 60);
    EXPECT_EQ(load_image_file(junk.c_str(), &mar), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(image_filename, good.c_str());
    EXPECT_EQ(image_width, 60);
    EXPECT_EQ(field_text(ryzoworking_text), "");
}

// A read that succeeds and display buffers that cannot be had: the load fails after the busy
// label went up, and takes it down again. The buffers are sized for the window-fit scale, so a
// window 2^24 pixels a side asks for a scaled picture of hundreds of terabytes, more than any
// address space holds.
TEST_F(DisplayRoad, DisplayBuffersThatCannotBeHadEndTheBusyLabel) {
#if defined(RYZO_ADDRESS_SANITIZED)
    GTEST_SKIP() << "the sanitizer's allocator ends the process on an allocation it cannot make";
#endif
    ASSERT_SESSION(session);
    start();
    const std::string shown = write_smv(dir, "shown.img", 60, 40);
    const std::string next = write_smv(dir, "next.img", 60, 40);
    ASSERT_EQ(load_image_file(shown.c_str(), &mar), 1);
    imageWindow_width = imageWindow_height = 1 << 24;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_image_file(next.c_str(), &mar), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    // The read gave its size, then the buffers failed.
    const size_t read = err.find("60 x 40 pixels\n");
    EXPECT_NE(read, std::string::npos) << err;
    EXPECT_NE(err.find("ryzo: load_image_file: not enough memory...\n", read), std::string::npos)
        << err;
    EXPECT_EQ(field_text(ryzoworking_text), "");
    EXPECT_STREQ(image_filename, shown.c_str());
    char *title = nullptr;
    XtVaGetValues(topLevelShell, XmNtitle, &title, nullptr);
    EXPECT_EQ(std::string(title), "Ryzo - " + shown);
}

TEST_F(DisplayRoad, SavesIntoNewFilesOnly) {
    ASSERT_SESSION(session);
    start();
    autoscale = 0;
    scale_factor = 0.5;
    const std::string path = write_smv(dir, "big.img", 1000, 1001);
    ASSERT_EQ(load_image_file(path.c_str(), &mar), 1);
    session.settle();
    EXPECT_EQ(new_width, 500);
    EXPECT_EQ(new_height, 500); // 500.5 to the even 500
    // The drawing area is the pixmap's size, larger than the window, centred in it.
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    ASSERT_TRUE(XGetGeometry(display, image_dA_window, &root, &x, &y, &w, &h, &border, &depth));
    EXPECT_EQ(w, 1002u);
    EXPECT_EQ(h, 1003u);
    EXPECT_EQ(x, (600 - 1002) / 2 - 1);
    EXPECT_EQ(y, (600 - 1003) / 2 - 1);

    save(0, 3, "big.tif");
    const std::string info = command_output("tiffinfo " + dir + "/big.tif 2>/dev/null");
    EXPECT_NE(info.find("Image Width: 500 Image Length: 500"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 4"), std::string::npos) << info;

    save(0, 0, "big.asc");
    const std::string sums =
        command_output("/usr/bin/python3 -c \"import numpy; a = numpy.loadtxt('" + dir +
                       "/big.asc', dtype=int); y, x = numpy.mgrid[0:1001, 0:1000]; "
                       "print(a.shape, (a == (x + 3 * y) % 1000).all())\"");
    EXPECT_EQ(sums, "(1001, 1000) True\n");

    // An existing file is never opened: the TIFF saved above stays as it was.
    const std::string before = slurp(dir + "/big.tif");
    save(0, 4, "big.tif");
    EXPECT_EQ(slurp(dir + "/big.tif"), before);
    // Binary is for the Image only: refused before any file exists.
    save(1, 1, "region.img");
    struct stat st;
    EXPECT_NE(stat((dir + "/region.img").c_str(), &st), 0);

    // PostScript of the full-size picture: 1000 x 1001 upright.
    scale_factor = 1;
    redraw_image();
    save(0, 2, "big.ps");
    const std::string ps = slurp(dir + "/big.ps");
    EXPECT_NE(ps.find("%%Title: " + path + "\n"), std::string::npos);
    EXPECT_NE(ps.find("  [1000 0 0 -1001 0 1001]"), std::string::npos);
    autoscale = 1;
}

// A generate file's four classes, each in its own colour: full blue, partial yellow, overlap red,
// too wide in phi green (24-bit TrueColor, so the pixels are the colours' own RGB).
TEST_F(DisplayRoad, GenerateClassesEachInTheirColour) {
    ASSERT_SESSION(session);
    start();
    const std::string path =
        write_smv_image(dir + "/flat.img", 100, 100, [](int, int) { return 100; });
    ASSERT_EQ(load_image_file(path.c_str(), &mar), 1);
    session.settle();
    ASSERT_FLOAT_EQ((float)scale_factor, 6.0f);
    const spot_list saved = reflection;
    const int saved_format = prediction_format;
    reflection = spot_list{};
    reflection.raster_width = reflection.raster_height = 7;
    reflection.entries.resize(4);
    const float at[4][2] = {{20, 20}, {70, 20}, {20, 70}, {70, 70}};
    for (int i = 0; i < 4; i++) {
        reflection.entries[size_t(i)].x = at[i][0];
        reflection.entries[size_t(i)].y = at[i][1];
        reflection.entries[size_t(i)].type = i;
    }
    reflection.count = 4;
    prediction_format = 5;
    display_predictions_image(-1);
    session.settle();
    window_picture pic;
    ASSERT_EQ(
        read_window_picture(image_dA_drawable, image_xpos, image_ypos, new_width, new_height, pic),
        1);
    const uint32_t colour[4] = {0x0000ff, 0xffcc00, 0xff0000, 0x00ff00};
    for (int i = 0; i < 4; i++) {
        // Everything within 6 image pixels of the spot (its 7 x 7 box and some margin).
        int counts[4] = {};
        const int x0 = int(at[i][0] - 6) * 6, x1 = int(at[i][0] + 6) * 6;
        const int y0 = int(at[i][1] - 6) * 6, y1 = int(at[i][1] + 6) * 6;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                for (int c = 0; c < 4; c++)
                    counts[c] += (picture_pixel(pic, x, y) & 0xffffff) == colour[c];
        for (int c = 0; c < 4; c++) {
            if (c == i)
                EXPECT_GE(counts[c], 4 * 6 * 7) << "class " << i << ": its box is not drawn";
            else
                EXPECT_EQ(counts[c], 0) << "class " << i << " has pixels of class " << c;
        }
    }
    reflection = saved;
    prediction_format = saved_format;
}

} // namespace
