// TIFF reader against fabio- and ImageMagick-written files; the directory listing against
// libtiff's own printer (tiffinfo) for the lines both print.
#include "reader_fixtures.hpp"

#include <cstdio>

using namespace reader_test;

namespace {

class TiffReader : public reader_case {
  protected:
    static void SetUpTestSuite() { dir = fixtures("make_tiff"); }
    void SetUp() override {
        if (dir.empty()) FAIL() << "TIFF fixtures could not be written";
        reset_settings();
    }
    // The reader takes the path as well as the open stream, and must have let go of that stream on
    // success and on refusal alike, so the check on s.fp runs for each file that opens.
    int read(const char *name) {
        input_stream s;
        std::string path = dir + name + ".tif";
        if (open_with_head(path.c_str(), s) < 0) return -2;
        ::testing::internal::CaptureStderr(); // libtiff's warnings about fabio's tags
        int rc = read_tiff_file(path.c_str(), mar, s, header_info_tmp);
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.fp, nullptr); // the loader's stream is closed at once
        return rc;
    }
    static std::string dir;
    std::string err;
};
std::string TiffReader::dir;

TEST_F(TiffReader, ReadsEverySampleWidthAndCompression) {
    for (const char *name :
         {"u8", "u16", "s32", "f32", "u32_ones", "wide_ok", "lzw16", "tiled_u16", "tiled_f32"}) {
        SCOPED_TRACE(name);
        reset_settings();
        ASSERT_EQ(read(name), 1) << err;
        EXPECT_TRUE(same_image(load_expected(dir + name), mar));
        // The count must be 0 for all these files, wide samples included.
        EXPECT_EQ(mar.overflow_pixels, 0);
    }
}

TEST_F(TiffReader, AddsTheOffsetBeforeScaling) {
    // The fraction is cut off and not rounded: 1.5 becomes 1 and 2.9 becomes 2. The MRC reader
    // rounds to even instead.
    ioffset = 1;
    ASSERT_EQ(read("f32"), 1);
    EXPECT_EQ(mar.idata[0], 1); // 0.5 + 1
    EXPECT_EQ(mar.idata[1], 2); // 1.9 + 1
    reset_settings();
    fscale = 2, ioffset = 1;
    ASSERT_EQ(read("f32"), 1);
    // The cut comes last: (1.9 + 1) * 2 = 5.8 gives 5. Cutting before the scaling would give 4,
    // and so would scaling before the offset.
    EXPECT_EQ(mar.idata[0], 3);
    EXPECT_EQ(mar.idata[1], 5);
    reset_settings();
    fscale = 2, ioffset = 10;
    ASSERT_EQ(read("u16"), 1);
    expected_image e = load_expected(dir + "u16");
    for (size_t i = 0; i < e.values.size(); i++)
        ASSERT_EQ(mar.idata[i], (e.values[i] + 10) * 2);
}

TEST_F(TiffReader, RefusesWithTheListingInTheHeaderText) {
    ASSERT_EQ(read("bad_rgb"), -1);
    EXPECT_NE(err.find("Error: Samples/Pixel=3 (must be 1 to display with Ryzo)."),
              std::string::npos)
        << err;
    // The directory is listed before the file is refused, so the user can still see why. The path
    // line stays in front of it.
    EXPECT_EQ(header_info_tmp.rfind("path\n\nTIFF Directory at offset", 0), 0u);
    reset_settings();
    ASSERT_EQ(read("bad_wide"), -1);
    EXPECT_NE(err.find("Error: IMAGEWIDTH=16385, MAXROWSIZE=32768."), std::string::npos) << err;
    reset_settings();
    // Rows libtiff cannot deliver fail the read instead of leaving zeros.
    ASSERT_EQ(read("bad_cut_strips"), -1);
    EXPECT_NE(err.find(": read error  on " + dir + "bad_cut_strips.tif\n"), std::string::npos)
        << err;
    reset_settings();
    input_stream s;
    // The message for a file that cannot be opened goes to stdout, unlike the other refusals, so
    // both streams are captured; what arrives on stderr is dropped.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_tiff_file("/nonexistent/x.tif", mar, s, header_info_tmp), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can not open file.\n");
}

// tiffinfo's directory lines, without its file banner and the codec's own lines.
std::string tiffinfo_listing(const std::string &path) {
    // The quotes keep a path with spaces in one piece, and tiffinfo's warnings are discarded so
    // that only the listing is compared.
    std::string cmd = "tiffinfo '" + path + "' 2>/dev/null", out;
    FILE *p = popen(cmd.c_str(), "r");
    // An empty result stands for a failure to run the tool; the caller checks for it before
    // comparing.
    if (!p) return out;
    char line[4096];
    // A line longer than the buffer arrives in pieces, which are joined again in out. The filter
    // looks at the start of each piece.
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        if (l == "\n" || l.rfind("File ", 0) == 0 || l.rfind("=== TIFF", 0) == 0 ||
            l.rfind("  Predictor:", 0) == 0)
            continue;
        out += l;
    }
    pclose(p);
    return out;
}

TEST_F(TiffReader, ListingMatchesLibtiffsPrinter) {
    // bad_rgb is refused by the reader, yet its listing is complete by then, so the result of the
    // read is ignored and only the text is compared.
    for (const char *name : {"lzw16", "bad_rgb", "u8"}) {
        SCOPED_TRACE(name);
        reset_settings();
        // Emptied so that no path line stands before the listing, which must equal tiffinfo's
        // output from the first character to the last.
        header_info_tmp.clear();
        (void)read(name);
        std::string want = tiffinfo_listing(dir + name + ".tif");
        ASSERT_FALSE(want.empty()) << "tiffinfo printed nothing (is libtiff-tools installed?)";
        EXPECT_EQ(header_info_tmp, want);
    }
}

} // namespace
