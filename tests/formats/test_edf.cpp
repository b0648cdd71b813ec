// EDF reader against fabio-written files (every DataType) and hand-made headers.
#include "reader_fixtures.hpp"

using namespace reader_test;

namespace {

// Reads EDF fixtures by base name into the global record mar and checks the pixels and the
// geometry settings that result. The fixtures are made once for the suite, and dir is joined to a
// name with no separator added, so it has to end in one itself. Settings are globals that a read
// also changes, so they are reset before each test and again between differing reads within one.
class EdfReader : public reader_case {
  protected:
    static void SetUpTestSuite() { dir = fixtures("make_edf"); }
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with an
        // empty dir.
        if (dir.empty()) FAIL() << "fabio fixtures could not be written";
        reset_settings();
    }
    int read(const char *name) {
        input_stream s;
        std::string path = dir + name + ".edf";
        // The reader carries on from the stream opened here, so the opening comes first; if it
        // fails, -2 is returned and the reader is not called.
        if (open_with_head(path.c_str(), s) < 0) return -2;
        return read_edf_file(path.c_str(), mar, s);
    }
    static std::string dir;
};
std::string EdfReader::dir;

TEST_F(EdfReader, ReadsEveryElementTypeAsTheIndependentWriterStoredIt) {
    for (const char *name : {"u16", "s16", "u8", "s32", "u32", "f32_plain", "f32_scaled",
                             "f64_scaled", "u16_high_first", "three_blocks"}) {
        SCOPED_TRACE(name);
        // Without this, what one file's header set would still be in force for the next.
        reset_settings();
        ASSERT_EQ(read(name), 1);
        EXPECT_TRUE(same_image(load_expected(dir + name), mar));
        EXPECT_EQ(data_format, FMT_EDF);
    }
    // Big-endian floats need -swaw as well as the file's own 16-bit swap.
    reset_settings();
    swap_words = 1;
    ASSERT_EQ(read("f32_high_first"), 1);
    EXPECT_TRUE(same_image(load_expected(dir + "f32_high_first"), mar));
}

TEST_F(EdfReader, TakesGeometryInMetresUnlessFixed) {
    ASSERT_EQ(read("u16"), 1);
    EXPECT_FLOAT_EQ(mar.distance, 250.0f);
    EXPECT_FLOAT_EQ(mar.lambda, 1.0f);
    EXPECT_FLOAT_EQ(mar.p_x, 0.172f);
    EXPECT_DOUBLE_EQ(beam_x_pixels, 5.5);
    EXPECT_DOUBLE_EQ(beam_y_pixels, 3.25);
    EXPECT_EQ(init_beam_pos, 1);
    // The header text holds the items, without the brace lines or the blank padding.
    EXPECT_NE(header_info_tmp.find("Dim_1 = 12 ;\n"), std::string::npos);
    EXPECT_EQ(header_info_tmp.back(), '\n');
    EXPECT_EQ(header_info_tmp.find('}'), std::string::npos);
    EXPECT_EQ(header_info_tmp.find('{'), std::string::npos);

    reset_settings();
    // The header's 250 mm must give way to the fixed 80, and the fixed centre must stay at (1, 2)
    // although a flip is asked for.
    distance_set = 1, distance = 80;
    beam_center_set = 1, beam_x_pixels = 1, beam_y_pixels = 2;
    flip_beam_center = 3;
    ASSERT_EQ(read("u16"), 1);
    EXPECT_FLOAT_EQ(mar.distance, 80.0f);
    EXPECT_DOUBLE_EQ(beam_x_pixels, 1.0);
    EXPECT_DOUBLE_EQ(beam_y_pixels, 2.0);

    reset_settings();
    swap_beam_center = 1;
    // The header's (5.5, 3.25) is exchanged to (3.25, 5.5), then y becomes 7 - 5.5 = 1.5. Flipping
    // first would give (3.75, 5.5) instead.
    flip_beam_center = 1; // y = height - y, after the exchange
    ASSERT_EQ(read("u16"), 1);
    EXPECT_DOUBLE_EQ(beam_x_pixels, 3.25);
    EXPECT_DOUBLE_EQ(beam_y_pixels, 7 - 5.5);

    // No centre in the header: both coordinates become -1.
    reset_settings();
    ASSERT_EQ(read("s16"), 1);
    EXPECT_DOUBLE_EQ(beam_x_pixels, -1.0);
    EXPECT_DOUBLE_EQ(beam_y_pixels, -1.0);
}

TEST_F(EdfReader, ScalesOnceWithIscaleAndOffset) {
    // A stored 100 must come out as 210; scaling it twice would give 430.
    fscale = 2, ioffset = 10;
    ASSERT_EQ(read("s16"), 1);
    expected_image e = load_expected(dir + "s16");
    for (size_t i = 0; i < e.values.size(); i++)
        ASSERT_EQ(mar.idata[i], e.values[i] * 2 + 10);
    // Floats are scaled by the user's factor instead of the automatic one.
    reset_settings();
    fscale = 1000;
    ASSERT_EQ(read("f32_scaled"), 1);
    // This is an upper bound only: 1000 passes, 1001 fails.
    for (int32_t v : std::vector<int32_t>(mar.idata.begin(), mar.idata.begin() + 84))
        EXPECT_LE(v, 1000);
}

TEST_F(EdfReader, RefusesBadFilesWithTheirMessage) {
    expect_refusals([this](const char *name) { return read(name); },
                    {
                        {"bad_signed64", "Can't read 8 byte data with RYZO_TYPE of 4 bytes."},
                        {"bad_unclosed", "error reading header of"},
                        {"bad_short", ""},
                        {"bad_size", "is 0 x 7 pixels."},
                    });
}

} // namespace

namespace {

TEST_F(EdfReader, RealPilatusFileAsFabioReadsIt) {
    const std::string path = real_file("pilatus300k.edf");
    REQUIRE_REAL_FILE(path);
    expected_image e = load_expected(dir + "real_pilatus300k");
    ASSERT_FALSE(e.values.empty()) << "fabio wrote no reading of " << path;
    // The file is opened here directly because read() would put dir before the path and add the
    // extension again.
    input_stream s;
    ASSERT_EQ(open_with_head(path.c_str(), s), 1);
    ASSERT_EQ(read_edf_file(path.c_str(), mar, s), 1);
    EXPECT_TRUE(same_image(e, mar));
    EXPECT_EQ(beam_x_pixels, -1); // no centre in this header
}

} // namespace
