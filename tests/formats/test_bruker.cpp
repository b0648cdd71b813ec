// Bruker frame reader against fabio-written frames (formats 100 and 86) and the real PHOTON II
// frame, with hand-edited refusals.
#include "reader_fixtures.hpp"

#include <cmath>

using namespace reader_test;

namespace {

// Runs read_bruker_file on one frame per call. The decoded image stays in the global mar, with the
// beam centre and scale in globals too, while the reader's console text goes to out and err for
// the checks.
class BrukerReader : public reader_case {
  protected:
    // The frames are written once for the whole suite. An empty dir marks failure, and the fatal
    // FAIL in SetUp then keeps each test body from running.
    static void SetUpTestSuite() { dir = fixtures("make_bruker"); }
    void SetUp() override {
        if (dir.empty()) FAIL() << "fabio fixtures could not be written";
        reset_settings();
    }
    int read_path(const std::string &path) {
        input_stream s;
        // Returning before the captures start leaves none open. The -2 keeps a file that did not
        // open apart from the reader's own refusal, -1.
        if (open_with_head(path.c_str(), s) < 0) return -2;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int rc = read_bruker_file(path.c_str(), mar, s);
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        return rc;
    }
    // The name is appended directly, so dir has to end with a path separator.
    int read(const char *name) { return read_path(dir + name + ".sfrm"); }
    static std::string dir;
    std::string out, err;
};
std::string BrukerReader::dir;

TEST_F(BrukerReader, AppliesBothOverflowSchemes) {
    for (const char *name : {"v100", "v86"}) {
        SCOPED_TRACE(name);
        // SetUp runs once per test, not per frame, so the second read needs its own reset.
        reset_settings();
        ASSERT_EQ(read(name), 1) << err << out;
        EXPECT_TRUE(same_image(load_expected(dir + name), mar));
        EXPECT_EQ(data_format, FMT_EDF);                     // so the loader does not scale again
        // rfind from position 0 can match only at the very start, making this a prefix test.
        EXPECT_EQ(header_info_tmp.rfind("FORMAT :", 0), 0u); // the path line is dropped
    }
}

TEST_F(BrukerReader, GeometryFromTheHeaderInItsUnits) {
    ASSERT_EQ(read("v100"), 1);
    EXPECT_FLOAT_EQ(mar.distance, 118.0f); // DISTANC is in cm
    EXPECT_FLOAT_EQ(mar.lambda, 0.71073f);
    // About 0.1353, in the unit of mar.distance. The swing below is an arc length: 10 degrees at
    // 118 is 20.59, or 152.2 pixels, which puts beam_y near 163.47.
    const double pixel = 5.0 / 36.954918;
    EXPECT_FLOAT_EQ(mar.p_x, static_cast<float>(pixel));
    EXPECT_DOUBLE_EQ(beam_x_pixels, 7.5);
    // The centre moves by the detector swing: ANGLES' first value, 10 degrees.
    EXPECT_NEAR(beam_y_pixels, 11.25 + 10.0 / 360 * 6.283185306 * 118.0 / pixel, 1e-3);
    EXPECT_EQ(init_beam_pos, 1);
}

TEST_F(BrukerReader, ScalesEachPixelOnce) {
    // The expected values are unscaled, so a stored 100 must read 200; scaling twice would give
    // 400.
    fscale = 2;
    ASSERT_EQ(read("v100"), 1);
    expected_image e = load_expected(dir + "v100");
    for (size_t i = 0; i < e.values.size(); i++)
        ASSERT_EQ(mar.idata[i], static_cast<int32_t>(e.values[i] * 2.0));
}

TEST_F(BrukerReader, RefusesLyingHeaders) {
    const struct {
        const char *name;
        const char *message;
    } cases[] = {
        {"bad_hdrblks", "HDRBLKS 40 is out of range"},
        {"bad_npixelb", "NPIXELB 3 is not 1, 2 or 4"},
        {"bad_overflows", "more overflow entries than the 384 pixels"},
        {"bad_format", "read error2 on"},
        {"bad_short", "read error  on"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_settings();
        EXPECT_EQ(read(c.name), -1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST_F(BrukerReader, RealPhoton2FrameWithTables) {
    const std::string path = real_file("bruker_photon2_lab6.sfrm");
    REQUIRE_REAL_FILE(path);
    ASSERT_EQ(read_path(path), 1) << err << out;
    EXPECT_EQ(mar.total_pixels_x, 768);
    EXPECT_EQ(mar.total_pixels_y, 1024);
    // The same values as fabio gives (sum, extremes, one 16-bit overflow).
    int64_t sum = 0;
    // Starting each at the opposite extreme lets the first pixel replace both.
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int64_t i = 0; i < 768 * 1024; i++) {
        sum += mar.idata[i];
        lo = std::min(lo, mar.idata[i]);
        hi = std::max(hi, mar.idata[i]);
    }
    EXPECT_EQ(sum, 69045855);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 8683);
    EXPECT_FLOAT_EQ(mar.distance, 118.4934f);
}

} // namespace
