// R-AXIS and MarCCD readers against files written from the documented layouts (numpy and
// struct), in both byte orders.
#include "reader_fixtures.hpp"

using namespace reader_test;

namespace {

class RaxisReader : public reader_case {
  protected:
    static void SetUpTestSuite() { dir = fixtures("make_raxis"); }
    void SetUp() override {
        if (dir.empty()) FAIL() << "R-AXIS fixtures could not be written";
        reset_settings();
        // The reader chooses the expansion of high values by data_format, so it has to be set
        // before a read. The tests that reset the settings and then check pixels set it again.
        data_format = FMT_RAXIS4;
    }
    // Only the reader runs under the capture, so err holds its messages alone. If the file does
    // not open, err keeps the text of the read before.
    int read(const std::string &name) {
        input_stream s;
        std::string path = dir + name + ".osc";
        if (open_with_head(path.c_str(), s) < 0) return -2;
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
    // The same file as above, read as the other format, so only the factor differs. 65535 without
    // its top bit is 32767, and 32767 * 8 = 262136.
    data_format = FMT_RAXIS2;
    ASSERT_EQ(read("be"), 1);
    // The image is 600 wide and 5 high, so index 4 * 600 starts the last row.
    EXPECT_EQ(mar.idata[4 * 600 + 1], 262136);
    EXPECT_EQ(mar.idata[4 * 600 + 0], 0);
}

TEST_F(RaxisReader, FixedBeamCentreStaysAndListingIsAligned) {
    // With beam_center_set the user's 3 and 4 must win over the 10.5 and 20.25 in the file's
    // header.
    beam_center_set = 1, beam_x_pixels = 3, beam_y_pixels = 4;
    ASSERT_EQ(read("be"), 1);
    EXPECT_DOUBLE_EQ(beam_x_pixels, 3.0);
    EXPECT_DOUBLE_EQ(beam_y_pixels, 4.0);
    header_info_tmp = "path\n\n";
    // Takes no argument and lists the header that the last read left behind, so a successful read
    // has to come first. Names are right-aligned to 16 columns.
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
    // Puts the settings back so that the second refusal does not depend on what the failed read
    // changed.
    reset_settings();
    EXPECT_EQ(read("bad_size"), -1);
    EXPECT_NE(err.find("error: bad raxis image size"), std::string::npos) << err;
}

class MarccdReader : public reader_case {
  protected:
    static void SetUpTestSuite() { dir = fixtures("make_marccd"); }
    void SetUp() override {
        if (dir.empty()) FAIL() << "MarCCD fixtures could not be written";
        reset_settings();
        // Cleared because the reader itself sets fastsmv, and a 1 from an earlier test would hide
        // whether this read did so.
        fastsmv = 0;
    }
    int read(const std::string &name) {
        input_stream s;
        std::string path = dir + name + ".mccd";
        if (open_with_head(path.c_str(), s) < 0) return -2;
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
        // Without verbose the read has already found the maximum, so image_imax can be checked
        // straight away, and fastsmv is set to 1.
        EXPECT_EQ(fastsmv, 1);
        EXPECT_EQ(image_imax, *std::max_element(e.values.begin(), e.values.end()));
        reset_settings();
        fastsmv = 0;
        // With verbose the pixels must be the same but fastsmv stays 0, so image_imax is not
        // checked on this path.
        verbose = 1;
        ASSERT_EQ(read(name), 1) << err;
        EXPECT_TRUE(same_image(e, mar));
        EXPECT_EQ(fastsmv, 0);
    }
    // These values belong to the last read of the loop, the big-endian file with verbose on. They
    // are right only if the header's numbers were swapped too.
    EXPECT_FLOAT_EQ(mar.distance, 150.0f);
    EXPECT_FLOAT_EQ(mar.p_x, 0.079f);
    EXPECT_FLOAT_EQ(mar.lambda, 1.0f);
    EXPECT_DOUBLE_EQ(beam_x_pixels, 0.9);
    EXPECT_DOUBLE_EQ(beam_y_pixels, 3.5);
}

// The user's byte order on a 16-bit plate: -swap reverses the two bytes of each value; -swaw
// and -swadw, which would exchange neighbouring pixels, are not applied.
TEST_F(MarccdReader, SwapReversesEachValueAndTheWiderSwapsAreNotApplied) {
    // The file's byte order is already undone in these values; the user's swap comes on top of it.
    const expected_image e = load_expected(dir + "be");
    expected_image reversed = e;
    // Exchanges the two low bytes and drops the rest, so 0x1234 becomes 0x3412. The result stays
    // within 0 to 65535, as 16-bit pixels are unsigned.
    for (int32_t &v : reversed.values)
        v = ((v & 0xff) << 8) | ((v >> 8) & 0xff);
    swap_bytes = 1;
    ASSERT_EQ(read("be"), 1) << err;
    EXPECT_TRUE(same_image(reversed, mar));
    reset_settings();
    swap_words = 1, swap_dwords = 1;
    ASSERT_EQ(read("be"), 1) << err;
    EXPECT_TRUE(same_image(e, mar));
}

TEST_F(MarccdReader, ZeroDistanceBecomes100AndListing) {
    // A distance of 0 fixed by the user is not kept: the reader puts 100 in its place and does not
    // fall back on the header's 150.
    distance_set = 1, distance = 0;
    ASSERT_EQ(read("le"), 1);
    EXPECT_FLOAT_EQ(mar.distance, 100.0f);
    header_info_tmp = "path\n\n";
    make_marccd_header(marccd_header);
    EXPECT_NE(header_info_tmp.find("            total_pixels_x     11\n"), std::string::npos)
        << header_info_tmp;
    // The listing shows the file's own 150, since it is made from marccd_header and not from the
    // distance in use.
    EXPECT_NE(header_info_tmp.find("                  distance    150\n"), std::string::npos)
        << header_info_tmp;
    EXPECT_NE(header_info_tmp.find("                   rasterx  0.079\n"), std::string::npos)
        << header_info_tmp;
}

// Every numeric word of the header, a distinct value at each, written in both byte orders: the
// foreign order lists the same header as the native one.
TEST_F(MarccdReader, ForeignOrderListsEveryWordAsTheNativeOrder) {
    // Byte offsets from the start of the file. The first two hold the width and height, which must
    // be 11 and 7 to fit the pixels written below; the others are free to hold any number.
    const int offsets[] = {1104, 1108, 1112, 1116, 1120, 1124, 1128, 1152, 1156, 1160, 1668,
                           1672, 1692, 1708, 1720, 1740, 1756, 1796, 1800, 1932};
    std::string listing[2];
    for (int big : {0, 1}) {
        // The 4096 bytes of header are followed by 11 x 7 pixels of two bytes, 4250 bytes in all.
        // The pixels stay 0, as only the listing matters here.
        std::vector<unsigned char> file(4096 + 11 * 7 * 2, 0);
        // Writes a word byte by byte, so the result does not depend on the machine's own order.
        // 1234 is 0x04D2: big-endian gives 00 00 04 D2, little-endian D2 04 00 00.
        auto put = [&](int off, uint32_t v) {
            for (int k = 0; k < 4; k++)
                file[off + k] = static_cast<unsigned char>(v >> (big ? 24 - 8 * k : 8 * k));
        };
        // memcpy with a fixed length, because both marks contain a zero byte that would end a
        // string copy early.
        memcpy(file.data(), big ? "MM\0*" : "II*\0", 4);
        put(1052, 1234);
        // Counts up only for words other than the two sizes, so 1112 gets 100000, 1116 gets 101000
        // and so on to 107000 at 1160, which is the value looked for in the listing at the end.
        // Distinct values make a mixed-up pair of words visible.
        int value = 100;
        for (int off : offsets)
            put(off, off == 1104 ? 11 : off == 1108 ? 7 : value++ * 1000);
        const std::string path = dir + (big ? "words_be.mccd" : "words_le.mccd");
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(file.data(), 1, file.size(), f), file.size());
        // Has to come before the reader opens the path, since fwrite may leave bytes in the
        // stream's buffer.
        fclose(f);
        input_stream s;
        ASSERT_GE(open_with_head(path.c_str(), s), 0);
        ASSERT_EQ(read_marccd(path.c_str(), s, mar, 0), 1);
        // Both rounds start from an empty text, so the two listings can be compared whole.
        header_info_tmp.clear();
        make_marccd_header(marccd_header);
        listing[big] = header_info_tmp;
    }
    EXPECT_EQ(listing[1], listing[0]);
    EXPECT_NE(listing[0].find("              no_overflows 107000\n"), std::string::npos)
        << listing[0];
}

// The header's beam centre through -swap_beam_center and -flip_beam, and the beam centre in mm:
// MarCCD finds it only with the header's centre, after the image's size is the current one;
// R-AXIS finds it in any case, before the size is the current one.
TEST_F(MarccdReader, BeamCentreOptionsAndMillimetres) {
    struct Case {
        int swap, flip;
        double x, y;
    };
    // The header: x 0.9, y 3.5 on an 11 x 7 image.
    const int origin = scan_origin_mm;
    // The swap comes first and the flip works on the swapped pair: bit 1 makes y = 7 - y and bit 2
    // makes x = 11 - x. For swap 1 and flip 3, (0.9, 3.5) becomes (3.5, 0.9) and then (7.5, 6.1).
    for (const Case &c : {Case{0, 0, 0.9, 3.5}, Case{1, 0, 3.5, 0.9}, Case{1, 1, 3.5, 6.1},
                          Case{0, 2, 10.1, 3.5}, Case{1, 3, 7.5, 6.1}}) {
        SCOPED_TRACE(::testing::Message() << c.swap << " " << c.flip);
        reset_settings();
        swap_beam_center = c.swap, flip_beam_center = c.flip;
        // The 1 x 1 size stands for an earlier image and shows which size the mirroring uses. For
        // x = 0.9 the new width gives 9.1 * 0.079 + 0.0395 = 0.7584, while the old one would give
        // -0.0316.
        scan_origin_mm = 4, image_width = 1, image_height = 1;
        ASSERT_EQ(read("le"), 1) << err;
        EXPECT_NEAR(beam_x_pixels, c.x, 1e-9);
        EXPECT_NEAR(beam_y_pixels, c.y, 1e-9);
        // Origin 4 (lower right) mirrors within the 11 x 7 image; 0.079 mm pixels.
        EXPECT_NEAR(beam_x_mm, (11 - 1 - beam_x_pixels) * 0.079 + 0.0395, 1e-6);
        EXPECT_NEAR(beam_y_mm, (7 - 1 - beam_y_pixels) * 0.079 + 0.0395, 1e-6);
    }
    reset_settings();
    // The -7 is a marker no calculation here would give. It must survive, because MarCCD leaves
    // the millimetres alone when the user has fixed the centre.
    beam_center_set = 1, beam_x_pixels = 3, beam_y_pixels = 4, beam_x_mm = -7;
    ASSERT_EQ(read("le"), 1) << err;
    EXPECT_EQ(beam_x_mm, -7);
    // Puts the saved origin back for the tests that follow.
    scan_origin_mm = origin;
}

TEST_F(RaxisReader, BeamCentreOptionsAndMillimetres) {
    // The header: x 10.5, y 20.25 on a 600 x 5 image; 0.1 mm pixels.
    const int origin = scan_origin_mm;
    // Swapping gives (20.25, 10.5), then both axes are flipped within 600 x 5, which leaves x =
    // 579.75 and y = -5.5. A centre outside the image is allowed and is not clamped.
    swap_beam_center = 1, flip_beam_center = 3;
    // Unlike for MarCCD, this older size does enter the result: x is (99 - 579.75) * 0.1 + 0.05 =
    // -48.025 mm and y is (49 + 5.5) * 0.1 + 0.05 = 5.5 mm.
    scan_origin_mm = 4, image_width = 100, image_height = 50;
    ASSERT_EQ(read("be"), 1) << err;
    EXPECT_DOUBLE_EQ(beam_x_pixels, 600 - 20.25);
    EXPECT_DOUBLE_EQ(beam_y_pixels, 5 - 10.5);
    // Mirrored within the previous image's 100 x 50.
    EXPECT_NEAR(beam_x_mm, (100 - 1 - beam_x_pixels) * 0.1 + 0.05, 1e-6);
    EXPECT_NEAR(beam_y_mm, (50 - 1 - beam_y_pixels) * 0.1 + 0.05, 1e-6);
    reset_settings();
    // Here the marker -7 must be replaced, as R-AXIS works out the millimetres for a fixed centre
    // too. Origin 1 does not mirror, so 3 gives 0.35 and 4 gives 0.45.
    beam_center_set = 1, beam_x_pixels = 3, beam_y_pixels = 4, beam_x_mm = -7;
    scan_origin_mm = 1;
    ASSERT_EQ(read("be"), 1) << err;
    EXPECT_NEAR(beam_x_mm, 3 * 0.1 + 0.05, 1e-6);
    EXPECT_NEAR(beam_y_mm, 4 * 0.1 + 0.05, 1e-6);
    scan_origin_mm = origin;
}

TEST_F(MarccdReader, TruncatedPixelsFail) {
    // -1 shows that the reader itself refused the file; a fixture that did not open would give -2.
    EXPECT_EQ(read("bad_short"), -1);
    EXPECT_NE(err.find("Read  error on"), std::string::npos) << err;
}

} // namespace
