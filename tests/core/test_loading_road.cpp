// X-free steps of the viewer's loading road: window titles, the Save field's next name, the
// pixel size and beam centre of a new image, and the autoload status file.
#include "core/core.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace {

// The title is built from globals, so each step sets them before the call. current_slab counts
// from 0 and the title from 1: slab 2 of 10 shows as 3/10, and with a thickness of 2 as the span
// 3-4.
TEST(LoadingRoad, WindowTitles) {
    ngroups_read = 0;
    total_slabs = 1;
    EXPECT_EQ(image_window_title("/p/a.img"), "Ryzo - /p/a.img");
    total_slabs = 10;
    current_slab = 2;
    slab_thickness = 1;
    EXPECT_EQ(image_window_title("/p/f.h5"), "Ryzo - /p/f.h5 (3/10)");
    slab_thickness = 2;
    EXPECT_EQ(image_window_title("/p/f.h5"), "Ryzo - /p/f.h5 ( [3-4]/10)");
    total_slabs = 1;
    ngroups_read = 4;
    EXPECT_EQ(image_window_title("/p/a.img"), "Ryzo - /p/a.img (4)");
    // These globals outlive the test, so they go back to their plain values for the tests that
    // follow in the same process.
    ngroups_read = 0;
    current_slab = 0;
    slab_thickness = 1;
}

// The field follows only when its name up to the first point is that of the image before, or is
// "file". That part is replaced by the new image's and the rest kept: "a_0000.x.ps" becomes
// "a_0001.x.ps".
TEST(LoadingRoad, SaveFieldFollowsTheImage) {
    struct {
        // A null want marks a field the user named otherwise, for which the call returns 0.
        const char *field, *now, *before, *want;
    } cases[] = {
        {"a_0000.tif", "/d/a_0001.img", "/d/a_0000.img", "a_0001.tif"},
        {"file.jpg", "/d/a_0001.img", "/d/a_0000.img", "a_0001.jpg"},
        {"other.tif", "/d/a_0001.img", "/d/a_0000.img", nullptr},
        {"a_0000", "/d/a_0001.img.gz", "/d/a_0000.img", "a_0001"},
        {"a_0000.x.ps", "/d/a_0001.img", "a_0000.img", "a_0001.x.ps"},
    };
    for (auto &c : cases) {
        std::string out = "unchanged";
        EXPECT_EQ(next_save_name(c.field, c.now, c.before, out), c.want ? 1 : 0) << c.field;
        if (c.want) {
            EXPECT_EQ(out, c.want);
        }
    }
}

// The first usable value wins: the first argument, then the second, then a default that depends on
// data_format. Large values are taken as micrometres, so 172 gives 0.172.
TEST(LoadingRoad, PixelSize) {
    pixelsize_set = 0;
    data_format = FMT_SMV;
    EXPECT_DOUBLE_EQ(settled_pixel_size(172, 0), 0.172);
    EXPECT_DOUBLE_EQ(settled_pixel_size(0.1, 0.2), 0.1);
    EXPECT_DOUBLE_EQ(settled_pixel_size(0, 0.2), 0.2);
    EXPECT_DOUBLE_EQ(settled_pixel_size(0, 0), 0.0707);
    EXPECT_DOUBLE_EQ(settled_pixel_size(-1, 1001), 1.001);   // the field in micrometres too
    EXPECT_DOUBLE_EQ(settled_pixel_size(-1, 10001), 0.0707); // no pixel size: 10.001 mm
    EXPECT_DOUBLE_EQ(settled_pixel_size(0, 0.0009), 0.0707);
    data_format = FMT_MAR;
    EXPECT_DOUBLE_EQ(settled_pixel_size(0, 0), 0.15);
    // With pixelsize_set on, the global pixelsize overrides the arguments: 75 gives 0.075 although
    // 0.1 is passed.
    pixelsize_set = 1;
    pixelsize = 75; // a fixed value in microns too
    EXPECT_DOUBLE_EQ(settled_pixel_size(0.1, 0), 0.075);
    pixelsize_set = 0;
    pixelsize = 0;
    data_format = FMT_UNKNOWN;
}

// Pixels count from 0, so a mirrored coordinate is size - 1 - value. At 90 degrees (10, 20)
// becomes x = 100 - 1 - 20 = 79 and y = 10. A centre of -1, -1 becomes the middle of the image
// whatever the turn or flip.
TEST(LoadingRoad, BeamCentreTurnsAndTheUnknownCentre) {
    struct {
        int angle, flip;
        double x, y, wx, wy;
    } cases[] = {
        {0, 0, 10, 20, 10, 20},   {90, 0, 10, 20, 79, 10},  {-90, 0, 10, 20, 20, 39},
        {180, 0, 10, 20, 89, 29}, {0, 1, 10, 20, 10, 29},   {0, 2, 10, 20, 89, 20},
        {90, 0, -1, -1, 50, 25},  {180, 3, -1, -1, 50, 25}, {0, 0, -1, -1, 50, 25},
    };
    for (auto c : cases) {
        rotation_angle = c.angle;
        flip_axis = c.flip;
        double x = c.x, y = c.y;
        orient_beam_center(&x, &y, 100, 50); // 100 x 50 after the turn
        EXPECT_EQ(x, c.wx) << c.angle << " " << c.flip;
        EXPECT_EQ(y, c.wy) << c.angle << " " << c.flip;
    }
    double x = -1, y = -1;
    orient_beam_center(&x, &y, 101, 51); // integer halves
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 25);
    rotation_angle = flip_axis = 0;
}

TEST(LoadingRoad, StatusFileFirstLine) {
    // The process id keeps test runs going on at the same time from sharing the file.
    const std::string path = testing::TempDir() + "ryzo_status_" + std::to_string(getpid());
    struct {
        const char *content;
        int count;
        const char *image;
    } cases[] = {
        {"12 /abs/a.img\n13 /abs/b.img\n", 12, "/abs/a.img"},
        {"  7\t /abs/with space.img \t\n", 7, "/abs/with space.img"},
        {"12\n", 12, ""},
        {"", 0, ""},
        {"x /abs/a.img\n", 0, ""},
    };
    for (auto &c : cases) {
        // The temporary stream closes at the end of the statement, so the text is on file before
        // it is read.
        std::ofstream(path) << c.content;
        int count = -5;
        // Stale values show that both outputs are reset: an empty file must give 0 and an empty
        // name, yet still return 1.
        std::string image = "stale";
        ASSERT_EQ(read_status_file(path.c_str(), &count, image), 1);
        EXPECT_EQ(count, c.count) << c.content;
        EXPECT_EQ(image, c.image) << c.content;
    }
    // Only the first 255 characters of the line count.
    std::ofstream(path) << "3 /" << std::string(400, 'a') << "\n";
    int count = 0;
    std::string image;
    ASSERT_EQ(read_status_file(path.c_str(), &count, image), 1);
    // 255 characters less the "3 " in front leave 253, the slash and 252 letters.
    EXPECT_EQ(image.size(), 253u);
    unlink(path.c_str());
    EXPECT_EQ(read_status_file(path.c_str(), &count, image), -1);
}

} // namespace
