// R-AXIS and MarCCD readers against files written from the documented layouts (numpy and
// struct), in both byte orders.
#include "reader_fixtures.hpp"

using namespace reader_test;

namespace {

class RaxisReader : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { dir = fixtures("make_raxis"); }
    void SetUp() override {
        if (dir.empty()) FAIL() << "R-AXIS fixtures could not be written";
        reset_settings();
        data_format = FMT_RAXIS4;
    }
    int read(const std::string &name) {
        input_stream s;
        std::string path = dir + name + ".osc";
        if (open_held(path.c_str(), s) < 0) return -2;
        ::testing::internal::CaptureStderr();
        int rc = read_raxis(path.c_str(), s, mar, 0);
        err = ::testing::internal::GetCapturedStderr();
        return rc;
    }
    static std::string dir;
    std::string err;
};
std::string RaxisReader::dir;

TEST_F(RaxisReader, FlipsRowsAndExpandsHighValues) {
    for (const char *name : {"be", "be_padded", "le"}) {
        SCOPED_TRACE(name);
        reset_settings();
        data_format = FMT_RAXIS4;
        ASSERT_EQ(read(name), 1) << err;
        EXPECT_TRUE(same_image(load_expected(dir + name), mar));
        EXPECT_FLOAT_EQ(mar.lambda, 1.5418f);
        EXPECT_FLOAT_EQ(mar.distance, 180.0f);
        EXPECT_FLOAT_EQ(mar.p_x, 0.1f);
        EXPECT_DOUBLE_EQ(beam_x_pixels, 10.5);
        EXPECT_DOUBLE_EQ(beam_y_pixels, 20.25);
    }
    // R-AXIS II expands by 8: 65535 becomes 262136 (bottom row of the image, second pixel).
    reset_settings();
    data_format = FMT_RAXIS2;
    ASSERT_EQ(read("be"), 1);
    EXPECT_EQ(mar.idata[4 * 600 + 1], 262136);
    EXPECT_EQ(mar.idata[4 * 600 + 0], 0);
}

TEST_F(RaxisReader, FixedBeamCentreStaysAndListingIsAligned) {
    beam_center_set = 1, beam_x_pixels = 3, beam_y_pixels = 4;
    ASSERT_EQ(read("be"), 1);
    EXPECT_DOUBLE_EQ(beam_x_pixels, 3.0);
    EXPECT_DOUBLE_EQ(beam_y_pixels, 4.0);
    header_info_tmp = "path\n\n";
    make_raxis_header();
    EXPECT_NE(header_info_tmp.find("          device R-AXIS4             \n"), std::string::npos)
        << header_info_tmp;
    EXPECT_NE(header_info_tmp.find("         pix_num 600 5\n"), std::string::npos)
        << header_info_tmp;
    EXPECT_NE(header_info_tmp.find("            wave 1.542 \n"), std::string::npos)
        << header_info_tmp;
}

TEST_F(RaxisReader, RefusesBadFiles) {
    EXPECT_EQ(read("bad_short"), -1);
    EXPECT_NE(err.find("Read  error on"), std::string::npos) << err;
    reset_settings();
    EXPECT_EQ(read("bad_size"), -1);
    EXPECT_NE(err.find("error: bad raxis image size"), std::string::npos) << err;
}

class MarccdReader : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { dir = fixtures("make_marccd"); }
    void SetUp() override {
        if (dir.empty()) FAIL() << "MarCCD fixtures could not be written";
        reset_settings();
        fastsmv = 0;
    }
    int read(const std::string &name) {
        input_stream s;
        std::string path = dir + name + ".mccd";
        if (open_held(path.c_str(), s) < 0) return -2;
        ::testing::internal::CaptureStderr();
        int rc = read_marccd(path.c_str(), s, mar, 0);
        err = ::testing::internal::GetCapturedStderr();
        return rc;
    }
    static std::string dir;
    std::string err;
};
std::string MarccdReader::dir;

TEST_F(MarccdReader, ReadsBothByteOrdersWithAndWithoutTheStatisticsPass) {
    for (const char *name : {"le", "be"}) {
        SCOPED_TRACE(name);
        reset_settings();
        fastsmv = 0;
        ASSERT_EQ(read(name), 1) << err;
        expected_image e = load_expected(dir + name);
        EXPECT_TRUE(same_image(e, mar));
        EXPECT_EQ(fastsmv, 1);
        EXPECT_EQ(image_imax, *std::max_element(e.values.begin(), e.values.end()));
        reset_settings();
        fastsmv = 0;
        verbose = 1;
        ASSERT_EQ(read(name), 1) << err;
        EXPECT_TRUE(same_image(e, mar));
        EXPECT_EQ(fastsmv, 0);
    }
    EXPECT_FLOAT_EQ(mar.distance, 150.0f);
    EXPECT_FLOAT_EQ(mar.p_x, 0.079f);
    EXPECT_FLOAT_EQ(mar.lambda, 1.0f);
    EXPECT_DOUBLE_EQ(beam_x_pixels, 0.9);
    EXPECT_DOUBLE_EQ(beam_y_pixels, 3.5);
}

TEST_F(MarccdReader, ZeroDistanceBecomes100AndListing) {
    distance_set = 1, distance = 0;
    ASSERT_EQ(read("le"), 1);
    EXPECT_FLOAT_EQ(mar.distance, 100.0f);
    header_info_tmp = "path\n\n";
    make_marccd_header(marccd_header);
    EXPECT_NE(header_info_tmp.find("            total_pixels_x     11\n"), std::string::npos)
        << header_info_tmp;
    EXPECT_NE(header_info_tmp.find("                  distance    150\n"), std::string::npos)
        << header_info_tmp;
    EXPECT_NE(header_info_tmp.find("                   rasterx  0.079\n"), std::string::npos)
        << header_info_tmp;
}

TEST_F(MarccdReader, TruncatedPixelsFail) {
    EXPECT_EQ(read("bad_short"), -1);
    EXPECT_NE(err.find("Read  error on"), std::string::npos) << err;
}

} // namespace
