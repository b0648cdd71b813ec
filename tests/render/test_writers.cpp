// TIFF and JPEG writers: tags and pixels read back through libtiff, failure paths that
// report and return, and make_rgb's channel arithmetic.
#include "render/render.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <string>

namespace {

// Builds a path in gtest's temporary directory. The process id in the name keeps test processes
// running at the same time from overwriting each other's files, and the callers unlink the file
// themselves.
std::string scratch(const char *name) {
    return std::string(testing::TempDir()) + "ryzo_render_" + std::to_string(getpid()) + "_" + name;
}

TEST(TiffWriter, PaletteTagsStripsAndPixels) {
    // Red rises and green falls with the index, so a swapped or reversed colour map shows: entry 5
    // has red 1280, entry 200 has green 65335. The largest red, 255 * 256 = 65280, still fits 16
    // bits.
    for (int i = 0; i < 256; i++)
        colors[i] = {
            (unsigned long)i, (unsigned short)(i * 256), (unsigned short)(65535 - i), 7, 7, 0};
    for (int width : {100, 10000}) {
        const int height = 3;
        std::vector<unsigned char> px((size_t)width * height);
        // The period 251 divides neither width, so the three rows start at different values: 0,
        // 100, 200 at width 100 and 0, 211, 171 at width 10000. Rows written in the wrong order
        // would fail the comparison below.
        for (size_t i = 0; i < px.size(); i++)
            px[i] = (unsigned char)(i % 251);
        const std::string path = scratch("palette.tif");
        ASSERT_EQ(tiffout_standalone(px.data(), width, height, path.c_str()), 1);
        TIFF *t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint32_t w = 0, h = 0, rps = 0;
        uint16_t photometric = 0, bits = 0, *r, *g, *b;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
        // The three pointers refer to arrays libtiff owns, so they are read before TIFFClose. The
        // assertion stops the test while they are still unset if the tag is missing.
        ASSERT_EQ(TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b), 1);
        EXPECT_EQ(w, (uint32_t)width);
        EXPECT_EQ(h, 3u);
        // Strips hold about 8192 bytes: 8192 / 100 gives 81 rows, more than the image has, so one
        // strip. 8192 / 10000 gives 0, and a strip needs at least 1 row.
        EXPECT_EQ(rps, width == 100 ? 81u : 1u);
        EXPECT_EQ(photometric, PHOTOMETRIC_PALETTE);
        EXPECT_EQ(bits, 8);
        EXPECT_EQ(r[5], 5 * 256);
        EXPECT_EQ(g[200], 65535 - 200);
        std::vector<unsigned char> row(width);
        for (uint32_t y = 0; y < h; y++) {
            ASSERT_EQ(TIFFReadScanline(t, row.data(), y, 0), 1);
            EXPECT_TRUE(std::equal(row.begin(), row.end(), px.begin() + (size_t)y * width));
        }
        TIFFClose(t);
        unlink(path.c_str());
    }
}

TEST(TiffWriter, ThirtyTwoBitValuesKeepCodesAndLargeValues) {
    // 65535 and 70000 would not survive a signed 16-bit sample. The minimum is written as a
    // subtraction because 2147483648 does not fit an int, and negating it would narrow inside the
    // braces.
    std::vector<int32_t> v{-1, -2, 0, 65535, 70000, 2147483647, -2147483647 - 1, 12};
    const std::string path = scratch("values.tif");
    ASSERT_EQ(tiffout_standalone32(v.data(), 4, 2, path.c_str()), 1);
    TIFF *t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint16_t fmt = 0, bits = 0;
    TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &fmt);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(fmt, SAMPLEFORMAT_INT);
    EXPECT_EQ(bits, 32);
    std::vector<int32_t> back(8);
    for (uint32_t y = 0; y < 2; y++)
        ASSERT_EQ(TIFFReadScanline(t, back.data() + 4 * y, y, 0), 1);
    EXPECT_EQ(back, v);
    TIFFClose(t);
    unlink(path.c_str());
}

TEST(Writers, FailuresAreReportedAndReturn) {
    unsigned char px[4] = {0, 1, 2, 3};
    int32_t v[4] = {0, 1, 2, 3};
    testing::internal::CaptureStderr();
    EXPECT_EQ(tiffout_standalone(px, 2, 2, "/nonexistent-dir/x.tif"), -1);
    EXPECT_EQ(tiffout_standalone32(v, 2, 2, "/nonexistent-dir/x.tif"), -1);
    EXPECT_EQ(write_jpeg_data_standalone(px, 2, 2, "/nonexistent-dir/x.jpg"), -1);
    // /dev/full opens normally but refuses the data with a no-space error, so this reaches the
    // failure after the open, unlike the missing directory above.
    EXPECT_EQ(write_jpeg_data_standalone(px, 2, 2, "/dev/full"), -1);
    EXPECT_EQ(write_jpeg_data_standalone(px, 0, 2, "/tmp/never.jpg"), -1);
    // The library refuses sides above 65500 through the error manager, which returns.
    const std::string path = scratch("wide.jpg");
    std::vector<unsigned char> wide(70000, 1);
    EXPECT_EQ(write_jpeg_data_standalone(wide.data(), 70000, 1, path.c_str()), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error: can not open file: /nonexistent-dir/x.tif\n"), std::string::npos);
    EXPECT_NE(err.find("Error: can't open /nonexistent-dir/x.jpg for writing.\n"),
              std::string::npos);
    EXPECT_EQ(write_jpeg_data_standalone(px, 4, 1, path.c_str()), 1); // one scanline
    unlink(path.c_str());
}

TEST(MakeRgb, SixteenBitMasks) {
    red_mask = 0xf800;
    green_mask = 0x7e0;
    blue_mask = 0x1f;
    unsigned char rgb[4];
    // All bits set: five bits give 31 << 3 = 248 and six give 63 << 2 = 252, so white stays below
    // 255. With the third argument 1, below, the same pixel reaches 255 in each channel.
    make_rgb(0xffff, rgb, 0, 0);
    EXPECT_EQ(rgb[0], 248);
    EXPECT_EQ(rgb[1], 252);
    EXPECT_EQ(rgb[2], 248);
    EXPECT_EQ(rgb[3], 255);
    make_rgb(0xffff, rgb, 1, 0);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 255);
}

} // namespace

namespace {

TEST(PixelRgbTable, ColoursByPixelAndByChannel) {
    std::vector<color_cell> table(PIXEL_RGB_ENTRIES);
    // One byte per pixel with writable cells: entries by pixel value, later colours win, a
    // pixel no colour has (a spot colour) stays black.
    bytes_per_pixel = 1;
    red_mask = green_mask = blue_mask = 0;
    ncolors = 3;
    for (int i = 0; i < 3; i++)
        colors[i] = {(unsigned long)(10 + i), 1000, 2000, 3000, 7, 0};
    // Ramp entry 1 has pixel 10 + 1 = 11 as well. Red 1000 at table[11] therefore shows that the
    // ramp colour replaced the constant one.
    const_colors[4].pixel = 11; // yellow shares a pixel with ramp entry 1, which wins
    const_colors[2].pixel = 200;
    setup_ps_colors(table.data());
    EXPECT_EQ(table[11].red, 1000);
    EXPECT_EQ(table[200].red, 65535);
    EXPECT_EQ(table[200].green, 0);
    // The channels are unsigned, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(table[201].red + table[201].green + table[201].blue, 0);

    // TrueColor masks: entry c holds per channel the colour whose channel value is c.
    std::vector<color_cell> tc(PIXEL_RGB_ENTRIES);
    bytes_per_pixel = 4;
    red_mask = 0xff0000;
    green_mask = 0xff00;
    blue_mask = 0xff;
    // The pixel splits into 0x12, 0x34 and 0x56 under the three masks, so one colour fills three
    // different entries, one channel in each.
    colors[0] = {0x123456, 100, 200, 300, 7, 0};
    ncolors = 1;
    setup_ps_colors(tc.data());
    EXPECT_EQ(tc[0x12].red, 100);
    EXPECT_EQ(tc[0x34].green, 200);
    EXPECT_EQ(tc[0x56].blue, 300);
    // These globals outlive the test, so later tests in the same process get one byte per pixel,
    // no masks and 64 colours.
    bytes_per_pixel = 1;
    red_mask = green_mask = blue_mask = 0;
    ncolors = 64;
}

} // namespace
