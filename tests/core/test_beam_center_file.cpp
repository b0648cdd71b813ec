// The per-directory beam-centre file: rounding, size matching, the command-line centre, and a
// planted symbolic link that must not be written through.
#include "loading_fixture.hpp"

#include <cmath>
#include <sys/stat.h>

namespace {
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
} // namespace

using BeamCentreFile = LoadingTest;

TEST_F(BeamCentreFile, StoreAndSettle) {
    ryzo_beam_center = 1;
    init_beam_pos = 0;
    snprintf(image_filename, sizeof image_filename, "%s/frame_001.img", dir.c_str());
    image_width = image_height = 20;
    store_beam_position(10.5, 11.5);
    const std::string file = dir + "/.ryzo_beam_center";
    EXPECT_EQ(slurp(file), "10 12 20 20"); // ties to even, no newline

    double x = -1, y = -1;
    get_beam_position(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 12);
    image_width = image_height = 1024; // another size: no header centre means unknown
    x = 300, y = 400;
    get_beam_position(&x, &y);
    EXPECT_EQ(x, -1);
    init_beam_pos = 1; // the header's centre stays
    x = 300, y = 400;
    get_beam_position(&x, &y);
    EXPECT_EQ(x, 300);

    argv_beam_x_pixels = 500; // a command-line centre applies once
    argv_beam_y_pixels = 600;
    get_beam_position(&x, &y);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 600);
    EXPECT_EQ(argv_beam_x_pixels, NOT_GIVEN);
    init_beam_pos = 0;
}

// The line names the image size it belongs to: the same centre drawn on an image of another
// size in the folder is written again, with that size.
TEST_F(BeamCentreFile, SameCentreOnAnImageOfAnotherSizeIsWrittenAgain) {
    ryzo_beam_center = 1;
    snprintf(image_filename, sizeof image_filename, "%s/small.img", dir.c_str());
    image_width = image_height = 20;
    store_beam_position(10, 12);
    const std::string file = dir + "/.ryzo_beam_center";
    EXPECT_EQ(slurp(file), "10 12 20 20");
    snprintf(image_filename, sizeof image_filename, "%s/large.img", dir.c_str());
    image_width = 30;
    image_height = 40;
    store_beam_position(10, 12);
    EXPECT_EQ(slurp(file), "10 12 30 40");
}

TEST_F(BeamCentreFile, LinkIsNotFollowed) {
    ryzo_beam_center = 1;
    snprintf(image_filename, sizeof image_filename, "%s/x.img", dir.c_str());
    const std::string target = dir + "/victim";
    write("victim", "precious");
    ASSERT_EQ(symlink(target.c_str(), (dir + "/.ryzo_beam_center").c_str()), 0);
    image_width = image_height = 8;
    store_beam_position(3, 4);
    EXPECT_EQ(slurp(target), "precious");
    ryzo_beam_center = 0; // NO_RYZO_BEAM_CENTER: nothing is read or written
    unlink((dir + "/.ryzo_beam_center").c_str());
    store_beam_position(5, 6);
    struct stat st;
    EXPECT_NE(lstat((dir + "/.ryzo_beam_center").c_str(), &st), 0);
    ryzo_beam_center = 1;
}

TEST_F(BeamCentreFile, CentreThatIsNoNumberOrFarOffIsNeitherStoredNorTaken) {
    ryzo_beam_center = 1;
    init_beam_pos = 0;
    snprintf(image_filename, sizeof image_filename, "%s/frame_001.img", dir.c_str());
    image_width = image_height = 256;
    const std::string file = dir + "/.ryzo_beam_center";
    // Never written from a centre that is not a number or lies far off any detector.
    for (double bad : {std::nan(""), 1e30, -2e9, 2.5e6}) {
        store_beam_position(128, bad);
        store_beam_position(bad, 128);
        struct stat st;
        EXPECT_NE(lstat(file.c_str(), &st), 0) << bad;
    }
    // One read back with such values is ignored with a message naming the file and values.
    const struct {
        const char *text, *said;
    } cases[] = {{"512 -2147483648 256 256", "-2.14748e+09"},
                 {"nan 51 256 256", "nan 51"},
                 {"5000000 7 256 256", "5e+06 7"}};
    for (const auto &c : cases) {
        write(".ryzo_beam_center", c.text);
        double x = 300, y = 400; // plausible: stays
        testing::internal::CaptureStderr();
        get_beam_position(&x, &y);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(x, 300) << c.text;
        EXPECT_EQ(y, 400) << c.text;
        EXPECT_NE(err.find(file), std::string::npos) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        x = y = -1; // unknown stays unknown: the image centre follows
        testing::internal::CaptureStderr();
        get_beam_position(&x, &y);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(x, -1) << c.text;
    }
    // The bound itself is taken.
    write(".ryzo_beam_center", "-1000000 1000000 256 256");
    double x = -1, y = -1;
    get_beam_position(&x, &y);
    EXPECT_EQ(x, -1000000);
    EXPECT_EQ(y, 1000000);
}
