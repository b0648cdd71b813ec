// The steps of showing an image before its picture: status lines, gap level, the log scale,
// the overload count and the pixel-mask size check.
#include "render/render.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A sigma of 0 selects the MaxI form and another value the Sigma form; NaN differs from 0, so it
// is printed as nan. An average below 100 has one decimal, and from 100 up it is cut to a whole
// number, 1234.9 to 1234. The spot count is left out when there are none, and both nouns follow
// their number.
TEST(ShowValues, StatusLineTable) {
    const float nan = std::nanf("");
    struct {
        double mean;
        float sigma;
        int imax, overloads, groups;
        const char *line;
    } cases[] = {
        {99.9, 0, 70000, 3, 1, "MaxI: 70000, AvgI: 99.9\n3 Overflows (1 Spot)"},
        {99.9, 0, 500, 0, 0, "MaxI: 500, AvgI: 99.9\n0 Overflows"},
        {12.25, 3.5f, 500, 1, 1, "AvgI: 12.2, Sigma: 3.5\n1 Overflow (1 Spot)"},
        {12.0, nan, 500, 0, 0, "AvgI: 12.0, Sigma: nan\n0 Overflows"},
        {100.0, 0, 65535, 4, 2, "MaxI: 65535, AvgI: 100\n4 Overflows (2 Spots)"},
        {1234.9, 0, 9, 0, 0, "MaxI: 9, AvgI: 1234\n0 Overflows"},
        {1234.9, 20.04f, 9, 2, 2, "AvgI: 1234, Sigma: 20.0\n2 Overflows (2 Spots)"},
    };
    for (auto &c : cases)
        EXPECT_EQ(overload_status_line(c.mean, c.sigma, c.imax, c.overloads, c.groups), c.line);
}

// The first row gives level 0: SMV data within 0 to 65535. The rows after it show what moves the
// level to -1: a negative minimum, a maximum above 65535, or another format. In the last row the
// level set by the user, 7, wins although the minimum is negative.
TEST(ShowValues, GapLevel) {
    struct {
        int imin, imax, format, ovf, zero_set, want;
    } cases[] = {
        {0, 65535, FMT_SMV, 65000, 0, 0},  {-1, 100, FMT_SMV, 65000, 0, -1},
        {0, 65536, FMT_SMV, 65000, 0, -1}, {0, 10, FMT_HDF5, 65000, 0, -1},
        {0, 10, FMT_CBF, 1048575, 0, -1},  {-5, 10, FMT_SMV, 65000, 1, 7},
    };
    for (auto c : cases) {
        image_imin = c.imin;
        image_imax = c.imax;
        data_format = c.format;
        ovf_value = c.ovf;
        ryzo_zero_set = c.zero_set;
        ryzo_zero = 7;
        EXPECT_EQ(gap_level(), c.want) << c.imin << " " << c.imax;
    }
    // These globals are shared with other tests, so they go back to their defaults.
    ryzo_zero_set = 0;
    ryzo_zero = 0;
    ovf_value = 65000;
    data_format = FMT_UNKNOWN;
}

struct ShowImageValues : testing::Test {
    void SetUp() override {
        mar.total_pixels_x = 4;
        mar.total_pixels_y = 2;
        // Two rows of four: the first ends with 1024, the second starts with 1025.
        mar.idata = {0, 1, -1, 1024, 1025, 65535, -2, 5};
        fastsmv = 0;
        // With no range set, showing the image has to work one out.
        hist_begin = hist_end = NOT_SET;
    }
    // Runs after a failed assertion too, so a log scale or mask does not leak into the next test.
    void TearDown() override {
        logscale = 0;
        use_pixel_mask = 0;
        pixel_mask_ucdata.clear();
        ovf_value = 65000;
        image_up = 0;
    }
};

TEST_F(ShowImageValues, LogScaleStatisticsAndOverloads) {
    logscale = 1;
    ovf_value = 42405; // 1024 -> 42405 and above count
    testing::internal::CaptureStderr();
    show_image_values(mar, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The results fit (log2(|v|) + 1) * 3855 with the sign kept and 0 left at 0: 1024 gives 11 *
    // 3855 = 42405, and -2 gives -7710.
    EXPECT_EQ(mar.idata, (pixel_vector{0, 3855, -3855, 42405, 42410, 65535, -7710, 12806}));
    EXPECT_EQ(image_imin, -7710);
    EXPECT_EQ(image_imax, 65535);
    EXPECT_EQ(ryzo_zero, -1);
    // 42405 at (3, 0) stands alone; 42410 and 65535 at (0, 1) and (1, 1) touch.
    EXPECT_EQ(mar.overflow_pixels, 3);
    // 42405 and 42410 are neighbours in memory but lie at opposite ends of two rows, so the search
    // must not join them.
    EXPECT_EQ(n_ov_spots, 2);
    // The average covers all eight values, negatives included: 155446 / 8 = 19430.75, cut to
    // 19430.
    EXPECT_NE(err.find("MaxI: 65535, AvgI: 19430\n3 Overflows (2 Spots)"), std::string::npos)
        << err;
    EXPECT_EQ(image_up, 1);
    EXPECT_NE(hist_end, NOT_SET);
}

TEST_F(ShowImageValues, MaskOfAnotherSizeIsReportedAndSkipped) {
    use_pixel_mask = 1;
    pixel_mask_nx = 4;
    pixel_mask_ny = 3;
    pixel_mask_ucdata.assign(12, 1);
    testing::internal::CaptureStderr();
    show_image_values(mar, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Warning: Image size: 4 x 2, Mask size: 4 x 3\n"
                       "Warning: Not applying pixel mask.\n"),
              std::string::npos);
    // The rejected mask is 1 everywhere, so applying it would have turned this 0 into -1.
    EXPECT_EQ(mar.idata[0], 0);
    pixel_mask_ny = 2;
    pixel_mask_ucdata = {0, 1, 2, 0, 0, 0, 0, 0};
    testing::internal::CaptureStderr();
    show_image_values(mar, 0);
    testing::internal::GetCapturedStderr();
    // With matching sizes, mask 1 sets a pixel to -1 and mask 2 to -2, whatever it held before.
    EXPECT_EQ(mar.idata[1], -1);
    EXPECT_EQ(mar.idata[2], -2);
    EXPECT_EQ(image_imin, -2);
}

// The reader's figures stand for the first picture only, and for the values as read: a pixel
// mask, the log scale or any change after that picture are seen by the statistics.
TEST_F(ShowImageValues, ReaderFiguresStandOnlyForTheValuesTheyDescribe) {
    const pixel_vector read{0, 1, -1, 1024, 1025, 60000, -2, 5};
    // The figures are begun, filled and then published with the address and count of the values
    // they describe.
    auto publish = [&] {
        mar.idata = read;
        figures_begin(reader_figures);
        figures_add(reader_figures, mar.idata.data(), (int)mar.idata.size());
        figures_publish(reader_figures, mar.idata.data(), (int64_t)mar.idata.size());
    };
    auto show = [] {
        testing::internal::CaptureStderr();
        show_image_values(mar, 0);
        return testing::internal::GetCapturedStderr();
    };
    ovf_value = 60000;
    publish();
    std::string err = show();
    EXPECT_EQ(image_imin, -2);
    EXPECT_EQ(image_imax, 60000);
    EXPECT_EQ(hist_offset, 2.0);
    // The offset 2 moves the minimum -2 to bin 0, so 60000 is counted in bin 60002.
    EXPECT_EQ(ihist_data[60002], 1);
    EXPECT_NE(err.find("MaxI: 60000, AvgI: 7756\n1 Overflow (1 Spot)"), std::string::npos) << err;
    // The next picture of changed values (as background subtraction leaves them).
    mar.idata[5] = 7;
    show();
    EXPECT_EQ(image_imax, 1025);
    // The count from the earlier picture has to be cleared, not just left out of the maximum.
    EXPECT_EQ(ihist_data[60002], 0);
    // A mask applied after the read.
    publish();
    use_pixel_mask = 1;
    pixel_mask_nx = 4;
    pixel_mask_ny = 2;
    pixel_mask_ucdata = {0, 0, 0, 0, 0, 1, 0, 0};
    show();
    EXPECT_EQ(image_imax, 1025);
    EXPECT_EQ(ihist_data[60002], 0);
    use_pixel_mask = 0;
    // The log scale.
    publish();
    logscale = 1;
    show();
    EXPECT_EQ(image_imin, -7710);
    // The published figures are dropped once a picture has been shown.
    EXPECT_EQ(reader_figures.values, nullptr);
}

} // namespace
