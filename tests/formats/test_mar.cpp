// Mar image-plate reader: fabio-written mar345 files with overflows, and old Mar files written
// from the documented layout in both byte orders (turned by -90 degrees unless -norotate).
#include "reader_fixtures.hpp"

using namespace reader_test;

namespace {

class MarReader : public reader_case {
  protected:
    // Runs once for the whole suite, so the tests share one set of files through the static dir.
    // An empty dir is the sign of failure that SetUp turns into a fatal failure, which keeps the
    // test body from running.
    static void SetUpTestSuite() { dir = fixtures("make_mar"); }
    void SetUp() override {
        if (dir.empty()) FAIL() << "fabio fixtures could not be written";
        reset_settings();
        // Cleared before each test so that the 1 expected after a mar345 read can only come from
        // that read.
        marpck = 0;
    }
    // Returns -2 when the file cannot be opened, so a missing fixture is not mistaken for the
    // reader's own -1. The capture starts after that early return, because a capture left open
    // would break the next one.
    int read(const std::string &file, int rotate) {
        input_stream s;
        std::string path = dir + file;
        if (open_with_head(path.c_str(), s) < 0) return -2;
        ::testing::internal::CaptureStderr();
        int rc = read_binary_data(path.c_str(), s, mar, rotate);
        err = ::testing::internal::GetCapturedStderr();
        return rc;
    }
    static std::string dir;
    std::string err;
};
std::string MarReader::dir;

// The file-order image turned as the reader turns it: (r, c) goes to (n - 1 - c, r).
expected_image turned(const expected_image &e) {
    // The copy keeps the size and gives a separate target, since turning in place would overwrite
    // values still to be read. The image must be square. With n = 3, (0, 0) goes to (2, 0) and (0,
    // 2) goes to (0, 0).
    expected_image t = e;
    const int n = e.width;
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++)
            t.values[(n - 1 - c) * n + r] = e.values[r * n + c];
    return t;
}

TEST_F(MarReader, Mar345PlacesEveryOverflowOnItsOwnPixel) {
    ASSERT_EQ(read("m345.mar2300", 1), 1) << err;
    EXPECT_TRUE(same_image(load_expected(dir + "m345"), mar)); // never turned
    EXPECT_EQ(marpck, 1);
    EXPECT_EQ(mar.overflow_pixels, 4);
    EXPECT_EQ(err.find("warning row"), std::string::npos) << err;
    // The text header: geometry, PIXEL in micrometres.
    EXPECT_FLOAT_EQ(mar.distance, 250.0f);
    EXPECT_FLOAT_EQ(mar.lambda, 0.9f);
    EXPECT_FLOAT_EQ(mar.p_x, 150.0f);
    // The header's 150 micrometres stay as they are in p_x, while pixelsize holds them divided by
    // 1000.
    EXPECT_DOUBLE_EQ(pixelsize, 0.15);
    EXPECT_DOUBLE_EQ(beam_x_pixels, 50.5);
    EXPECT_DOUBLE_EQ(beam_y_pixels, 49.5);
    EXPECT_NE(header_info_tmp.find("DISTANCE"), std::string::npos);

    reset_settings();
    ASSERT_EQ(read("m345_plain.mar2300", 1), 1) << err;
    EXPECT_TRUE(same_image(load_expected(dir + "m345_plain"), mar));
}

TEST_F(MarReader, OldMarInEitherByteOrderTurnedOrNot) {
    for (const char *name : {"old_le", "old_be", "old_wide"}) {
        SCOPED_TRACE(name);
        reset_settings();
        expected_image e = load_expected(dir + name);
        ASSERT_EQ(read(std::string(name) + ".image", 1), 1) << err;
        EXPECT_TRUE(same_image(turned(e), mar));
        EXPECT_EQ(err.find("warning row"), std::string::npos) << err; // last column placed
        EXPECT_FLOAT_EQ(mar.distance, 150.0f);
        EXPECT_FLOAT_EQ(mar.lambda, 1.5418f);
        reset_settings();
        // With rotate 0 the same file must come out in file order, so e is compared without
        // turned().
        ASSERT_EQ(read(std::string(name) + ".image", 0), 1) << err;
        EXPECT_TRUE(same_image(e, mar));
    }
}

TEST_F(MarReader, HeaderFieldsListedOnlyForAShortText) {
    ASSERT_EQ(read("old_le.image", 0), 1);
    // A short text gets the field list. The 101 characters used further down count as a header
    // text already present and must come back unchanged.
    header_info_tmp = "path\n\n";
    make_mar_header(mar);
    EXPECT_NE(header_info_tmp.find("            total_pixels_x     16\n"), std::string::npos)
        << header_info_tmp;
    // Names are right-aligned to 26 columns and the wavelength has three decimals, so 1.5418 is
    // listed as 1.542.
    EXPECT_NE(header_info_tmp.find("                    lambda  1.542\n"), std::string::npos)
        << header_info_tmp;
    EXPECT_NE(header_info_tmp.find("14-DEC-2026 10:00:00    \n"), std::string::npos);
    const std::string before(101, 'x');
    header_info_tmp = before;
    make_mar_header(mar);
    EXPECT_EQ(header_info_tmp, before);
}

TEST_F(MarReader, TruncatedPixelsFail) {
    EXPECT_EQ(read("bad_short.image", 1), -1);
    EXPECT_NE(err.find("Read  error on"), std::string::npos) << err;
}

} // namespace
