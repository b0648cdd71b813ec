// MRC reader against mrcfile-written files: modes, byte-order stamps, sections, extended header.
#include "reader_fixtures.hpp"

#include <cmath>

using namespace reader_test;

namespace {

class MrcReader : public reader_case {
  protected:
    static void SetUpTestSuite() { dir = fixtures("make_mrc"); }
    void SetUp() override {
        if (dir.empty()) FAIL() << "mrcfile fixtures could not be written";
        reset_settings();
    }
    // Leaves stderr alone, so a test that checks a warning has to do its own capture around this
    // call.
    int read(const std::string &name) {
        input_stream s;
        std::string path = dir + name + ".mrc";
        if (open_with_head(path.c_str(), s) < 0) return -2;
        return read_mrc_file(path.c_str(), mar, s);
    }
    static std::string dir;
};
std::string MrcReader::dir;

TEST_F(MrcReader, ReadsEveryModeInBothByteOrders) {
    for (const char *name :
         {"mode0", "mode1", "mode2", "mode6", "mode1_be", "mode2_be", "extended"}) {
        SCOPED_TRACE(name);
        reset_settings();
        ASSERT_EQ(read(name), 1);
        EXPECT_TRUE(same_image(load_expected(dir + name), mar));
        // A file with one section must still set the count, since the slab checks depend on it.
        EXPECT_EQ(total_slabs, 1);
    }
}

TEST_F(MrcReader, SumsTheChosenSections) {
    ASSERT_EQ(read("stack"), 1);
    // After reset_settings the reader takes a single section, the first, though the file holds
    // four.
    EXPECT_EQ(total_slabs, 4);
    EXPECT_TRUE(same_image(load_expected(dir + "stack_0"), mar));

    reset_settings();
    // Sections count from 0 here, so slab 1 with thickness 2 adds the second and third sections,
    // stack_1 and stack_2.
    current_slab = 1, slab_thickness = 2, ioffset = 5;
    ASSERT_EQ(read("stack"), 1);
    expected_image a = load_expected(dir + "stack_1"), b = load_expected(dir + "stack_2");
    // Two sections with an offset of 5 each raise every pixel by 10. An offset added once to the
    // finished sum would give only 5.
    for (size_t i = 0; i < a.values.size(); i++)
        ASSERT_EQ(mar.idata[i], a.values[i] + b.values[i] + 10); // the offset once per section

    reset_settings();
    current_slab = 1, slab_thickness = 2;
    ASSERT_EQ(read("fstack"), 1);
    EXPECT_TRUE(same_image(load_expected(dir + "fstack_sum12"), mar));

    // Out of range: refused with the warning, and the listing is ready for the Info window.
    const struct {
        // Each case breaks one limit of the four-section stack: index 4 is past the last section,
        // 3; thickness 5 is more than 4 sections; and 3 + 2 = 5 runs beyond the end although both
        // values are allowed by themselves.
        int slab, thickness;
        const char *warning;
    } refusals[] = {
        {4, 1, "WARNING: Bad slab value. Range is 1 - 4\n"},
        {0, 5, "WARNING: Bad slab thickness. Range is 1 - 4\n"},
        {3, 2, "WARNING: current_slab + slab_thickness > total_slabs\n"},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.warning);
        reset_settings();
        // Emptied so that the text compared at the end of the loop cannot be left over from an
        // earlier case.
        header_info.clear();
        current_slab = r.slab, slab_thickness = r.thickness;
        ::testing::internal::CaptureStderr();
        // EXPECT rather than ASSERT: the test must go on to the next statement, which ends the
        // capture, even if the return value is wrong.
        EXPECT_EQ(read("stack"), -1);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(r.warning), std::string::npos);
        EXPECT_EQ(header_info, header_info_tmp);
    }
}

TEST_F(MrcReader, SingleSectionForcesSlabSettingsAndListsTheHeader) {
    // Both values would be out of range for a stack. With a single section the reader does not
    // refuse them but sets them to 0 and 1, and the changed globals are checked below.
    current_slab = 3, slab_thickness = 5;
    ASSERT_EQ(read("mode1"), 1);
    EXPECT_EQ(current_slab, 0);
    EXPECT_EQ(slab_thickness, 1);
    // rfind with position 0 matches only at the start, so this checks that the listing is the
    // first thing in the text.
    EXPECT_EQ(header_info_tmp.rfind("\n         NX    10\n         NY     6\n", 0), 0u)
        << header_info_tmp;
    EXPECT_EQ(header_info_tmp.find("path"), std::string::npos);
    EXPECT_NE(header_info_tmp.find("     MACHST  0x44 0x44 0 0\n"), std::string::npos)
        << header_info_tmp;
    // A big-endian header: numbers in native order, text fields as written.
    reset_settings();
    ASSERT_EQ(read("mode1_be"), 1);
    EXPECT_EQ(header_info_tmp.rfind("\n         NX    10\n         NY     6\n", 0), 0u)
        << header_info_tmp;
    // The stamp bytes and the MAP text must not be swapped along with the numbers, whereas NX and
    // NY above must read the same as in the little-endian file.
    EXPECT_NE(header_info_tmp.find("        MAP   MAP \n     MACHST  0x11 0x11 0 0\n"),
              std::string::npos)
        << header_info_tmp;
}

TEST_F(MrcReader, RoundsFloatsAndScaledIntegersToNearestEven) {
    // Halving whole numbers makes ties for the odd ones: 3 gives 1.5 and becomes 2, 5 gives 2.5
    // and also becomes 2. The expected value uses nearbyint, which in the default rounding mode
    // sends ties to the even neighbour.
    fscale = 0.5;
    ASSERT_EQ(read("mode1"), 1);
    expected_image e = load_expected(dir + "mode1");
    for (size_t i = 0; i < e.values.size(); i++)
        ASSERT_EQ(mar.idata[i], static_cast<int32_t>(std::nearbyint(e.values[i] * 0.5)));
    reset_settings();
    ASSERT_EQ(read("mode2"), 1);
    // These four values tell the rounding rules apart. Rounding halves up would give 3, 4, -2, 1,
    // and cutting off the fraction would give 2, 3, -2, 0.
    EXPECT_EQ(mar.idata[0], 2);  // 2.5
    EXPECT_EQ(mar.idata[1], 4);  // 3.5
    EXPECT_EQ(mar.idata[2], -2); // -2.5
    EXPECT_EQ(mar.idata[3], 0);  // 0.5
}

TEST_F(MrcReader, RefusesBadFiles) {
    // The lambda captures this because read() is a member that needs the fixture directory; each
    // name is paired with the text its refusal must contain.
    expect_refusals([this](const char *name) { return read(name); },
                    {
                        {"bad_mode3", "Can't display 16-bit complex integer data, MODE=3"},
                        {"bad_mode4", "Can't display 32-bit complex float data, MODE=4"},
                        {"bad_mode5", "Unknown MODE: 5"},
                        {"bad_short", "Read error on"},
                    });
}

} // namespace

namespace {

TEST_F(MrcReader, RealFilesAsMrcfileReadsThem) {
    for (const char *name : {"extended_header", "small_float"}) {
        SCOPED_TRACE(name);
        reset_settings();
        const std::string path = real_file(std::string(name) + ".mrc");
        REQUIRE_REAL_FILE(path);
        // The expected values come from the fixture directory under a real_ prefix, while the
        // image itself is read from where real_file() points.
        expected_image e = load_expected(dir + "real_" + name);
        ASSERT_FALSE(e.values.empty()) << "mrcfile wrote no reading of " << path;
        // Opened here instead of through read(), which would put the fixture directory in front of
        // the path. A fresh stream is used for each file.
        input_stream s;
        ASSERT_EQ(open_with_head(path.c_str(), s), 1);
        ASSERT_EQ(read_mrc_file(path.c_str(), mar, s), 1);
        EXPECT_TRUE(same_image(e, mar));
    }
}

} // namespace
