// NumPy reader against numpy.save files: every element type, orders, 3-D, byte order.
#include "reader_fixtures.hpp"

using namespace reader_test;

namespace {

class NumpyReader : public reader_case {
  protected:
    static void SetUpTestSuite() { dir = fixtures("make_numpy"); }
    void SetUp() override {
        if (dir.empty()) FAIL() << "numpy fixtures could not be written";
        reset_settings();
    }
    // A return of -2 means that the file did not open, which keeps it apart from a refusal by the
    // reader.
    int read(const char *name) {
        input_stream s;
        std::string path = dir + name + ".npy";
        if (open_with_head(path.c_str(), s) < 0) return -2;
        return read_numpy_file(path.c_str(), mar, s);
    }
    static std::string dir;
};
std::string NumpyReader::dir;

TEST_F(NumpyReader, ReadsEveryTypeCodeOrderAndShape) {
    for (const char *name :
         {"f8", "f4", "i8", "i4", "i2", "i1", "u8", "u4", "u2", "u1", "i8_wrap", "fortran",
          "fortran_3d", "fortran_3d_blocks", "three_d", "huge_c", "be_i2", "big_u2"}) {
        SCOPED_TRACE(name);
        reset_settings();
        ASSERT_EQ(read(name), 1);
        // One comparison serves all the element types and orders, because the expected image holds
        // the final 32-bit pixels in row order whatever the layout in the file.
        EXPECT_TRUE(same_image(load_expected(dir + name), mar));
    }
    // Big-endian 4-byte elements need the half-word swap from the user.
    reset_settings();
    swap_words = 1;
    ASSERT_EQ(read("be_i4"), 1);
    EXPECT_TRUE(same_image(load_expected(dir + "be_i4"), mar));
}

TEST_F(NumpyReader, HeaderTextIsTheSummaryWithoutThePath) {
    ASSERT_EQ(read("u2"), 1);
    // The summary has to be the start of the text, so the path line that was there before is
    // replaced, not followed by it.
    EXPECT_EQ(header_info_tmp.rfind("NUMPY 1.0\n", 0), 0u) << header_info_tmp;
    EXPECT_EQ(header_info_tmp.find("path"), std::string::npos);
    EXPECT_NE(header_info_tmp.find("descr"), std::string::npos);
}

TEST_F(NumpyReader, ScalesWholeValuesOnce) {
    // The value is 2^32 + 5. Scaling gives 8589934612, far above INT32_MAX, so the pixel is held
    // at the limit; wrapping to 32 bits would leave a harmless-looking 20.
    fscale = 2, ioffset = 10;
    ASSERT_EQ(read("i8_wrap"), 1);
    // 4294967301 x 2 + 10 does not fit: the conversion saturates instead of wrapping.
    EXPECT_EQ(mar.idata[0], INT32_MAX);
    reset_settings();
    fscale = 2, ioffset = 10;
    ASSERT_EQ(read("u1"), 1);
    expected_image e = load_expected(dir + "u1");
    // The scale is applied before the offset: a value of 3 becomes 3 * 2 + 10 = 16. The TIFF
    // reader works the other way round and would give 26.
    for (size_t i = 0; i < e.values.size(); i++)
        ASSERT_EQ(mar.idata[i], e.values[i] * 2 + 10);
}

TEST_F(NumpyReader, RefusesBadFiles) {
    // The path line stays in the header text on failure.
    expect_refusals([this](const char *name) { return read(name); },
                    {
                        {"bad_1d", "is 100 x 0 pixels."},
                        {"bad_fortran_1d", "is 300 x 0 pixels."},
                        {"bad_type", "Warning: Unknown type: c8"},
                        {"bad_nodescr", "Warning: Can't find descr"},
                        {"bad_longheader", "header too long"},
                        {"bad_short", "Read error on"},
                    },
                    [] { EXPECT_EQ(header_info_tmp, "path\n\n"); });
}

} // namespace
