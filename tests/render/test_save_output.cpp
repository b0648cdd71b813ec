// Save window writers: the run-length and ASCII85 encoders, the PostScript page (geometry,
// text rules, rendered back by Ghostscript), the window-picture TIFF and JPEG forms, the
// ASCII texts (read back by numpy), and the checks made before a file is opened.
#include "render/render.hpp"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The process id in the name keeps two test processes that share a temp directory apart. The same
// name gives the same path within one process, so a test can reopen its file by asking again, and
// has to unlink it itself.
std::string scratch(const char *name) {
    return std::string(testing::TempDir()) + "ryzo_save_" + std::to_string(getpid()) + "_" + name;
}

// Reads in binary so that line ends and control characters are compared exactly as written. A file
// that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The shell's command -v accepts a bare name, looked up on PATH, or a full path, so "gs" and
// "/usr/bin/python3" both work. Exit status 0 means found.
bool have(const char *tool) {
    return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A visual and a table: 1 byte per pixel PseudoColor, or 16-bit TrueColor with its masks (the
// masks make_rgb's other test uses too: it derives its shifts once per process).
void pseudo_colour() {
    // The writers read the visual from these globals, so a test sets them before it builds a
    // picture. They stay set afterwards; a test that depends on the form has to call one of the
    // two helpers itself.
    bytes_per_pixel = 1;
    readonly_visual = 0;
    myclass = 3;
}
void true_colour() {
    bytes_per_pixel = 2;
    readonly_visual = 1;
    myclass = 4;
    // Five bits of red, six of green and five of blue. A field with all its bits set has to come
    // back as 255 in the tests below, not as 31 or 63 shifted up.
    red_mask = 0xf800;
    green_mask = 0x7e0;
    blue_mask = 0x1f;
}

// Four vertical bands of pixels 1..4; on PseudoColor the table makes them red, green, blue,
// white; on TrueColor the pixels themselves are those colours.
window_picture bands(int w, int h, bool truecolor) {
    // Full red, green, blue and white under the masks of true_colour().
    const uint32_t rgb[4] = {0xf800, 0x07e0, 0x001f, 0xffff};
    window_picture pic;
    pic.width = w;
    pic.height = h;
    pic.pixels.resize((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Integer division gives 0 to 3, since x is below w. With w = 100 the bands are 25
            // pixels wide, so x = 60 is in band 2; with w = 1 there is only band 0.
            const int band = x * 4 / w;
            // Table pixels start at 1, so entry 0 stays black and a writer that is off by one
            // entry gives a wrong colour.
            pic.pixels[(size_t)y * w + x] = truecolor ? rgb[band] : (uint32_t)(band + 1);
        }
    return pic;
}

std::vector<color_cell> band_table() {
    // The table has its full size, as the writers may look up entries beyond the four used here;
    // those are zero, which is black.
    std::vector<color_cell> t(PIXEL_RGB_ENTRIES);
    // Fields are pixel, red, green, blue, then flags and padding. Channels are 16 bits wide, so
    // 65535 is full strength and comes out as 255 in 8-bit output.
    t[1] = {1, 65535, 0, 0, 7, 0};
    t[2] = {2, 0, 65535, 0, 7, 0};
    t[3] = {3, 0, 0, 65535, 7, 0};
    t[4] = {4, 65535, 65535, 65535, 7, 0};
    return t;
}

// In the run-length form a length byte L up to 127 is followed by L + 1 literal bytes, one from
// 129 up by a single byte repeated 257 - L times, and 128 ends the data. The encoder's return
// value leaves out that end byte, which is why the comparisons look one byte further than the
// count.
TEST(PostScriptEncoders, RunLengthAndAscii85) {
    const unsigned char in[] = {10, 20, 30, 30, 40};
    unsigned char out[16];
    ASSERT_EQ(runlenencode(out, in, 5), 7);
    // 1 announces two literals (10, 20), 255 repeats 30 twice (257 - 255), 0 announces one literal
    // (40), and 128 ends the data.
    EXPECT_EQ(std::vector<int>(out, out + 8), (std::vector<int>{1, 10, 20, 255, 30, 0, 40, 128}));
    // Empty input counts as 0 bytes, yet the end mark is still written at out[0].
    EXPECT_EQ(runlenencode(out, in, 0), 0);
    EXPECT_EQ(out[0], 128);
    // 300 equal bytes: repeats of 128, 128 and 44.
    std::vector<unsigned char> same(300, 7), rle(602);
    // 257 - 129 = 128 twice and 257 - 213 = 44 add up to 300. Three pairs make the 6 bytes
    // counted.
    ASSERT_EQ(runlenencode(rle.data(), same.data(), 300), 6);
    EXPECT_EQ(std::vector<int>(rle.begin(), rle.begin() + 7),
              (std::vector<int>{129, 7, 129, 7, 213, 7, 128}));
    // A literal stops at 127 bytes; a final one may take 128.
    std::vector<unsigned char> ramp(128);
    for (int i = 0; i < 128; i++)
        ramp[i] = (unsigned char)i;
    // One length byte and 128 literals make 129.
    ASSERT_EQ(runlenencode(rle.data(), ramp.data(), 128), 129);
    EXPECT_EQ(rle[0], 127);
    ramp.push_back(0); // 129 bytes: 127 literal, then the last two as a final literal
    // Length byte 126 covers 127 literals and the 1 at index 128 covers two more: 1 + 127 + 1 + 2
    // = 131. The last two bytes are 127 and 0, which differ, so they cannot form a repeat.
    ASSERT_EQ(runlenencode(rle.data(), ramp.data(), 129), 131);
    EXPECT_EQ(rle[0], 126);
    EXPECT_EQ(rle[128], 1);

    unsigned char text[32];
    const unsigned char zeros[4] = {0, 0, 0, 0}, five[4] = {0, 0, 0, 5};
    // The encoder runs while the string's arguments are evaluated, so the text is complete before
    // the string copies it. The returned length includes the closing ~>. Four zero bytes shorten
    // to a single z.
    EXPECT_EQ(std::string((char *)text, ascii85encode(text, zeros, 4)), "z~>");
    // Five base-85 digits are written as characters from '!' (33) up: the value 5 has digits 0 0 0
    // 0 5, giving four '!' and 33 + 5 = '&'.
    EXPECT_EQ(std::string((char *)text, ascii85encode(text, five, 4)), "!!!!&~>");
    const unsigned char man[4] = {'M', 'a', 'n', ' '};
    // The bytes form the big-endian number 1298230816, whose base-85 digits are 24 73 80 78 61. A
    // swapped byte order would give other characters.
    EXPECT_EQ(std::string((char *)text, ascii85encode(text, man, 4)), "9jqo^~>");
    // A final partial group is written in full, never as z.
    EXPECT_EQ(std::string((char *)text, ascii85encode(text, zeros, 2)), "!!!!!~>");
}

// The picture is fitted to a Letter page and centred, and a wide one is turned. The square one
// takes 8 inches, leaving (8.5 - 8) / 2 = 0.25 and (11 - 8) / 2 = 1.5 inch. The 2000 x 1000 one
// takes 10.5 inches up the page and 5.25 across, leaving 1.625 and 0.25 inch. The bounding box is
// the same in points: 1.625 * 72 = 117 and 117 + 5.25 * 72 = 495.
TEST(PostScript, PageGeometryUprightAndTurned) {
    pseudo_colour();
    ps_level = 2;
    std::vector<color_cell> table = band_table();
    struct {
        int w, h;
        const char *matrix, *translate, *scale, *bbox;
    } cases[] = {
        {1000, 1000, "[1000 0 0 -1000 0 1000]", "0.250000 inch 1.500000 inch translate",
         "8.000000 inch 8.000000 inch scale", "%%BoundingBox: 18 108 594 684"},
        {2000, 1000, "[0 2000 1000 0 0 0]", "1.625000 inch 0.250000 inch translate",
         "10.500000 inch 5.250000 inch scale", "%%BoundingBox: 117 18 495 774"},
    };
    for (auto &c : cases) {
        window_picture pic = bands(c.w, c.h, false);
        const std::string path = scratch("geometry.ps");
        FILE *fp = fopen(path.c_str(), "w");
        ASSERT_EQ(psout(pic, table.data(), fp, "/data/x.img"), 0);
        // The file has to be closed before slurp() reads it, or buffered output would be missing.
        fclose(fp);
        const std::string ps = slurp(path);
        EXPECT_NE(ps.find(c.matrix), std::string::npos) << c.w;
        EXPECT_NE(ps.find(c.translate), std::string::npos) << c.w;
        EXPECT_NE(ps.find(c.scale), std::string::npos) << c.w;
        // The box is expected in the trailer, directly before the end mark, so the search string
        // joins the three lines.
        EXPECT_NE(ps.find(std::string("%%Trailer\n") + c.bbox + "\n%%EOF\n"), std::string::npos);
        unlink(path.c_str());
    }
}

// A line break in a file name would end the %%Title comment and let the rest run as PostScript;
// here that would be a showpage. Each of the three control characters becomes one '?'.
TEST(PostScript, TitleControlCharactersAndWidthLimit) {
    pseudo_colour();
    std::vector<color_cell> table = band_table();
    const std::string path = scratch("title.ps");
    FILE *fp = fopen(path.c_str(), "w");
    window_picture pic = bands(8, 2, false);
    ASSERT_EQ(psout(pic, table.data(), fp, "/a\nshowpage\r/b\x1b.img"), 0);
    fclose(fp);
    EXPECT_NE(slurp(path).find("%%Title: /a?showpage?/b?.img\n%%Pages: 1\n"), std::string::npos);
    // 8192 is the widest picture accepted. One pixel more is refused before a byte is written, so
    // the file that fopen emptied stays empty.
    for (int w : {8192, 8193}) {
        fp = fopen(path.c_str(), "w");
        window_picture wide = bands(w, 1, false);
        EXPECT_EQ(psout(wide, table.data(), fp, "t"), w == 8192 ? 0 : -1);
        fclose(fp);
        EXPECT_EQ(slurp(path).empty(), w == 8193);
    }
    unlink(path.c_str());
}

TEST(PostScript, LevelOneDataLines) {
    std::vector<color_cell> table = band_table();
    // Psout reads the level from this global. It is put back to 2 at the end, as the other tests
    // expect.
    ps_level = 1;
    // Index form: a row of 300 equal pixels is two runs, ff and 2b.
    pseudo_colour();
    window_picture flat;
    flat.width = 300;
    flat.height = 1;
    flat.pixels.assign(300, 3);
    const std::string path = scratch("level1.ps");
    FILE *fp = fopen(path.c_str(), "w");
    ASSERT_EQ(psout(flat, table.data(), fp, "t"), 0);
    fclose(fp);
    // A run here is a count byte, one less than the length, and then the pixel: ff is 256 pixels
    // and 2b is 44, together 300. The hex data runs straight into showpage without a line break.
    EXPECT_NE(slurp(path).find("\ndrawcolorimage\nff032b03showpage grestore\n"), std::string::npos);
    // RGB form: 30 pixels give lines of 13, 14 and 3 pixels.
    true_colour();
    window_picture pic = bands(30, 1, true);
    fp = fopen(path.c_str(), "w");
    ASSERT_EQ(psout(pic, table.data(), fp, "t"), 0);
    fclose(fp);
    const std::string ps = slurp(path);
    // The data starts after the 13 characters of the search string. The two leading blanks and the
    // line end are part of it, so that another mention of colorimage does not match.
    const size_t start = ps.find("  colorimage\n") + 13, end = ps.find("showpage grestore");
    std::istringstream data(ps.substr(start, end - start));
    std::vector<size_t> lengths;
    for (std::string line; std::getline(data, line);)
        lengths.push_back(line.size() / 6);
    EXPECT_EQ(lengths, (std::vector<size_t>{13, 14, 3}));
    ps_level = 2;
    unlink(path.c_str());
}

// The level-2 forms as text: the head after the comments, the colour space, the dictionary.
TEST(PostScript, LevelTwoHeadsAndImageDictionaries) {
    // The RGB form sends hex data and decodes three channels from 0 to 1. The indexed form sends
    // run-length data in ASCII85 and decodes to 0 to 255, the table's indices. Both headers are
    // compared as one unbroken text, so a line added, dropped or moved fails.
    std::vector<color_cell> table = band_table();
    ps_level = 2;
    // The leading % keeps these lines switched off in the page; they have to stay comments, as the
    // black fill would otherwise cover the page.
    const std::string gamma =
        "% [ { 1.0 exp } /exec load currenttransfer /exec load ] cvx settransfer % modify gamma\n"
        "% sclippath 0 0 0 setrgbcolor fill % Black background\n\n";
    const std::string dictionary_start = "<<\n     /ImageType 1\n     /Width width /Height height\n"
                                         "     /BitsPerComponent 8\n"
                                         "     /MultipleDataSources false\n";
    const struct {
        bool truecolor;
        std::string head, dictionary;
    } cases[] = {
        {true,
         "/inch {72 mul} def\n/width 1 def\n/height 2 def\n\n" + gamma +
             "/DeviceRGB setcolorspace \n",
         dictionary_start + "     /Decode [0 1 0 1 0 1]\n     /ImageMatrix   [1 0 0 -2 0 2]\n"
                            "     /DataSource currentfile /ASCIIHexDecode filter\n>>\nimage\n"},
        {false,
         "/inch {72 mul} def\n/ncolors 256 def\n/width 1 def\n/height 2 def\n\n" + gamma +
             "[/Indexed /DeviceRGB ncolors 1 sub\n<",
         dictionary_start +
             "     /Decode [0 ncolors 1 sub]\n     /ImageMatrix   [1 0 0 -2 0 2]\n"
             "     /DataSource currentfile /ASCII85Decode filter /RunLengthDecode filter\n"
             ">>\nimage\n"},
    };
    for (const auto &c : cases) {
        c.truecolor ? true_colour() : pseudo_colour();
        // One pixel by two rows makes width and height differ, so a swap of the two shows in the
        // header and in the matrix [1 0 0 -2 0 2].
        window_picture pic = bands(1, 2, c.truecolor);
        const std::string path = scratch("level2.ps");
        FILE *fp = fopen(path.c_str(), "w");
        ASSERT_EQ(psout(pic, table.data(), fp, "t"), 0);
        fclose(fp);
        const std::string ps = slurp(path);
        EXPECT_NE(ps.find(c.head), std::string::npos) << c.truecolor << "\n" << ps;
        // The dictionary has to follow the scale line after one empty line; the search string
        // checks this order as well as the text.
        EXPECT_NE(ps.find(" inch scale\n\n" + c.dictionary), std::string::npos) << c.truecolor;
        unlink(path.c_str());
    }
}

// Ghostscript renders the page; the four bands come back in their colours in every form.
TEST(PostScript, RendersBackToThePictureColours) {
    ASSERT_TRUE(have("gs")) << "Ghostscript not installed";
    std::vector<color_cell> table = band_table();
    for (int level : {1, 2})
        for (bool truecolor : {false, true}) {
            ps_level = level;
            truecolor ? true_colour() : pseudo_colour();
            window_picture pic = bands(40, 60, truecolor);
            const std::string ps = scratch("render.ps"), ppm = scratch("render.ppm");
            FILE *fp = fopen(ps.c_str(), "w");
            ASSERT_EQ(psout(pic, table.data(), fp, "bands"), 0);
            fclose(fp);
            // At 36 dpi the page stays small while a band is still 63 pixels wide. FIXEDMEDIA
            // holds the page at Letter size, on which the positions below depend.
            const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r36 "
                                    "-sPAPERSIZE=letter -dFIXEDMEDIA "
                                    "-sOutputFile=" +
                                    ppm + " " + ps + " >/dev/null 2>&1";
            ASSERT_EQ(system(cmd.c_str()), 0);
            // Letter page at 36 dpi: 306 x 396. The upright picture is 7 by 10.5 inches, from
            // 0.75 inch (x 27): bands of 63 pixels; its middle 5.5 inches from the bottom.
            std::ifstream f(ppm, std::ios::binary);
            std::string magic, comment;
            int w = 0, h = 0, maxval = 0;
            // A PPM header may hold comment lines after the magic number. They are skipped before
            // the sizes are read, or the number parsing would fail on '#'.
            f >> magic >> std::ws;
            while (f.peek() == '#')
                std::getline(f, comment);
            f >> w >> h >> maxval;
            // Exactly one whitespace byte separates the header from the samples. Leaving it would
            // shift the colours by one byte, and skipping more could eat image data.
            f.get();
            std::vector<unsigned char> img((size_t)w * h * 3);
            f.read((char *)img.data(), (std::streamsize)img.size());
            ASSERT_EQ(w, 306);
            // PPM rows run from the top, so the height from the bottom is subtracted: 396 - 198 =
            // 198.
            const int y = h - (int)(5.5 * 36);
            const unsigned char expect[4][3] = {
                {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            for (int band = 0; band < 4; band++) {
                // The picture's left edge plus half a band, then whole bands: x = 58, 121, 184 and
                // 247. Sampling the centres keeps edge rounding out of the test.
                const int x = 27 + 31 + band * 63;
                const unsigned char *p = &img[((size_t)y * w + x) * 3];
                for (int c = 0; c < 3; c++)
                    EXPECT_NEAR(p[c], expect[band][c], 2)
                        << "level " << level << " truecolor " << truecolor << " band " << band;
            }
            // Beside the picture the page stays white (the black fill is a comment).
            EXPECT_EQ(img[((size_t)y * w + 10) * 3], 255);
            unlink(ps.c_str());
            unlink(ppm.c_str());
        }
    ps_level = 2;
}

// An 8-bit visual is stored as indices with a colour map, a TrueColor one as four samples per
// pixel with 255 as the fourth. Strips hold as many whole rows as fit in 8192 bytes: 8192 / 100 =
// 81 and 8192 / 400 = 20.
TEST(WindowPictureTiff, PaletteAndRgbForms) {
    std::vector<color_cell> table = band_table();
    const std::string path = scratch("window.tif");
    for (bool truecolor : {false, true}) {
        truecolor ? true_colour() : pseudo_colour();
        window_picture pic = bands(100, 3, truecolor);
        ASSERT_EQ(tiffout(pic, table.data(), path.c_str()), 1);
        TIFF *t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint16_t spp = 0, photometric = 0;
        uint32_t rps = 0;
        TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps);
        // 400 bytes hold a row of the wider form, 100 pixels of four samples; the palette form
        // fills the first 100.
        std::vector<unsigned char> row(400);
        ASSERT_EQ(TIFFReadScanline(t, row.data(), 1, 0), 1);
        if (truecolor) {
            EXPECT_EQ(spp, 4);
            EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
            EXPECT_EQ(rps, 20u); // 8192 / 400
            const int px[3] = {10, 30, 60};
            const unsigned char want[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(std::vector<unsigned char>(&row[px[i] * 4], &row[px[i] * 4] + 4),
                          std::vector<unsigned char>(want[i], want[i] + 4));
        } else {
            EXPECT_EQ(spp, 1);
            EXPECT_EQ(photometric, PHOTOMETRIC_PALETTE);
            EXPECT_EQ(rps, 81u);
            // The three pointers refer to memory owned by the TIFF handle, so they are read before
            // TIFFClose.
            uint16_t *r, *g, *b;
            ASSERT_EQ(TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b), 1);
            EXPECT_EQ(row[10], 1);
            EXPECT_EQ(row[99], 4);
            // The colour map keeps the full 16-bit values, with no reduction to 255.
            EXPECT_EQ(r[1], 65535);
            EXPECT_EQ(g[2], 65535);
            EXPECT_EQ(b[3], 65535);
        }
        TIFFClose(t);
    }
    // 2 bytes per pixel with read/write cells: RGB through the table, filler 0.
    bytes_per_pixel = 2;
    // Here the two-byte pixels are indices and not colours, so the masks must not be used. Pixel
    // 60 is in band 2, holds index 3 and comes out blue.
    readonly_visual = 0;
    myclass = 3;
    window_picture pic = bands(100, 1, false);
    ASSERT_EQ(tiffout(pic, table.data(), path.c_str()), 1);
    TIFF *t = TIFFOpen(path.c_str(), "r");
    std::vector<unsigned char> row(400);
    ASSERT_EQ(TIFFReadScanline(t, row.data(), 0, 0), 1);
    EXPECT_EQ(std::vector<unsigned char>(&row[60 * 4], &row[60 * 4] + 4),
              (std::vector<unsigned char>{0, 0, 255, 0}));
    TIFFClose(t);
    unlink(path.c_str());
}

TEST(WindowPictureJpeg, RowsThroughTheTable) {
    std::vector<color_cell> table = band_table();
    // High quality keeps the colour error small enough for the tolerance of 12 below.
    jpeg_quality = 95;
    const std::string path = scratch("window.jpg");
    for (bool truecolor : {false, true}) {
        truecolor ? true_colour() : pseudo_colour();
        window_picture pic = bands(64, 16, truecolor);
        ASSERT_EQ(write_jpeg_data(pic, table.data(), path.c_str()), 1);
        FILE *f = fopen(path.c_str(), "rb");
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        // The error handler has to be set before the decompressor is created, since creating it
        // can already report an error.
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_stdio_src(&d, f);
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        EXPECT_EQ(d.output_width, 64u);
        EXPECT_EQ(d.output_height, 16u);
        std::vector<unsigned char> row(64 * 3);
        // Nine rows are read into the same buffer, which ends up holding row 8, the middle of the
        // 16.
        while (d.output_scanline < 9) {
            JSAMPROW r[1] = {row.data()};
            jpeg_read_scanlines(&d, r, 1);
        }
        const int want[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        for (int band = 0; band < 4; band++)
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(row[(band * 16 + 8) * 3 + c], want[band][c], 12) << band;
        // The decoder stops after 9 of 16 rows. jpeg_finish_decompress would report an error here,
        // so the run is aborted instead.
        jpeg_abort_decompress(&d);
        jpeg_destroy_decompress(&d);
        fclose(f);
    }
    jpeg_quality = 75;
    unlink(path.c_str());
}

// Format 1 goes with window 0 but not with 1 or 2, while 2 and 3 show formats those windows do
// take. The last four rows lie outside the range of windows or of formats.
TEST(SaveChecks, WindowAndFormatBeforeOpening) {
    struct {
        int window, format, ok;
    } cases[] = {{0, 0, 1}, {0, 1, 1}, {0, 4, 1},  {1, 1, 0}, {2, 1, 0}, {1, 2, 1},
                 {2, 3, 1}, {3, 0, 0}, {-1, 0, 0}, {0, 5, 0}, {1, -1, 0}};
    for (auto c : cases)
        EXPECT_EQ(save_choice_ok(c.window, c.format), c.ok) << c.window << " " << c.format;
}

TEST(SaveChecks, OutputPathFromTheFields) {
    std::string p;
    // Trailing blanks and the slash before them are dropped, so the joined path has a single
    // slash.
    ASSERT_EQ(build_save_path("/tmp/out/  ", "a.tif", p), 1);
    EXPECT_EQ(p, "/tmp/out/a.tif");
    ASSERT_EQ(build_save_path("/tmp/out", "a.tif", p), 1);
    EXPECT_EQ(p, "/tmp/out/a.tif");
    // An empty directory gives the bare name, not "/a.tif", which would point at the root.
    ASSERT_EQ(build_save_path("", "a.tif", p), 1);
    EXPECT_EQ(p, "a.tif");
    EXPECT_EQ(build_save_path("/tmp", "", p), -1);
    // 1000 + 1 + 30 = 1031 characters is refused and not cut short, as a cut name could be another
    // file. 1000 + 1 + 22 = 1023 still fits.
    EXPECT_EQ(build_save_path(std::string(1000, 'd').c_str(), std::string(30, 'f').c_str(), p), -1);
    ASSERT_EQ(build_save_path(std::string(1000, 'd').c_str(), std::string(22, 'f').c_str(), p), 1);
    EXPECT_EQ(p.size(), 1023u);
}

TEST(SaveChecks, AnExistingFileOrLinkIsNeverOpened) {
    const std::string path = scratch("existing.txt"), link = scratch("link.txt");
    {
        // The inner block closes the stream, so the text is on disk before the open is tried.
        std::ofstream f(path);
        f << "keep me";
    }
    EXPECT_EQ(open_new_output(path), nullptr);
    EXPECT_EQ(slurp(path), "keep me");
    // Symlink fails if the name exists, so a link left by an earlier run is removed first.
    unlink(link.c_str());
    // The link points at nothing. An ordinary open for writing would follow it and create the
    // target, so testing for an existing target would not be enough.
    ASSERT_EQ(symlink(scratch("nowhere.txt").c_str(), link.c_str()), 0);
    EXPECT_EQ(open_new_output(link), nullptr);
    struct stat st;
    EXPECT_NE(stat(scratch("nowhere.txt").c_str(), &st), 0); // the link's target was not made
    unlink(path.c_str());
    // With the file gone the same path opens, which shows that it was the existing file that
    // caused the refusal.
    FILE *fp = open_new_output(path);
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    unlink(path.c_str());
    unlink(link.c_str());
}

// Rows of the image become lines of text, so 5 x 3 pixels read back with shape (3, 5).
TEST(AsciiOutput, ImageReadsBackWithNumpy) {
    ASSERT_TRUE(have("/usr/bin/python3")) << "python3 not installed";
    image_record rec;
    rec.total_pixels_x = 5;
    rec.total_pixels_y = 3;
    // The values include negatives, ones above 16 bits and the smallest 32-bit integer. That last
    // one is written as a difference because 2147483648 does not fit an int.
    rec.idata = {-2, -1, 0, 1, 65535, 70000, 7, 8, 9, 10, 11, 12, 13, 14, -2147483647 - 1};
    const std::string path = scratch("image.asc");
    FILE *fp = fopen(path.c_str(), "w");
    ASSERT_EQ(write_ascii_data(path.c_str(), fp, rec), 1);
    fclose(fp);
    // The first 24 characters cover the first line, with the blank before its line end, and the
    // start of the second.
    EXPECT_EQ(slurp(path).substr(0, 24), "-2 -1 0 1 65535 \n70000 7");
    const std::string cmd = "/usr/bin/python3 -c \"import numpy; a = numpy.loadtxt('" + path +
                            "', dtype=numpy.int64); print(a.shape, a[2, 4], a.sum())\"";
    FILE *p = popen(cmd.c_str(), "r");
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    // The 14 other values add up to 135617, and 135617 - 2147483648 = -2147348031.
    EXPECT_STREQ(line, "(3, 5) -2147483648 -2147348031\n");
    unlink(path.c_str());
}

TEST(AsciiOutput, ProfileAndHistogramTexts) {
    const std::string path = scratch("line.asc");
    line_profile prof;
    prof.n = 2;
    prof.x1 = 3, prof.y1 = 4, prof.x2 = 10, prof.y2 = 12;
    prof.width = 3;
    prof.interp = 2;
    // Both values are exact in binary, so the six printed decimals have no rounding in them.
    prof.data = {1.5f, 2.25f};
    struct {
        int mode;
        // The circle and Q plot forms take the centre from x1 and y1 and the radius from x2; y2 is
        // not printed.
        const char *head;
    } cases[] = {{4, "# Line from image: f.img\n# Start: 3 4\n# End: 10 12\n"},
                 {1, "# Circle from image: f.img\n# Center: 3 4\n# Radius: 10\n"},
                 {3, "# Q plot from image: f.img\n# Center: 3 4\n# Radius: 10\n"}};
    for (auto &c : cases) {
        FILE *fp = fopen(path.c_str(), "w");
        ASSERT_EQ(write_ascii_profile(fp, c.mode, "f.img", prof), 1);
        fclose(fp);
        EXPECT_EQ(slurp(path), std::string(c.head) + "# Linewidth: 3\n# Interpolation: 2\n# \n"
                                                     "0 1.500000\n1 2.250000\n");
    }
    FILE *fp = fopen(path.c_str(), "w");
    // Mode 2 has no text form: the call returns -1 and leaves the file empty, without even a
    // header.
    EXPECT_EQ(write_ascii_profile(fp, 2, "f.img", prof), -1);
    fclose(fp);
    EXPECT_EQ(slurp(path), "");

    // The writer is given no length, so the array has the full 65537 bins.
    std::vector<int> hist(65537, 0);
    hist[0] = 1000; // every value in bin 0
    fp = fopen(path.c_str(), "w");
    ASSERT_EQ(write_ascii_histogram(fp, "f.img", hist.data(), 0, 1), 1);
    fclose(fp);
    EXPECT_EQ(slurp(path), "# Histogram from image: f.img\n# \n0 1000\n");
    // Bins end at the last non-zero one before the first -1; values mapped back.
    hist[1] = 5, hist[2] = 0, hist[3] = 7, hist[4] = 0, hist[5] = -1, hist[6] = 9;
    fp = fopen(path.c_str(), "w");
    ASSERT_EQ(write_ascii_histogram(fp, "f.img", hist.data(), 10, 0.5), 1);
    fclose(fp);
    // A bin maps back as bin / 0.5 - 10: bin 0 gives -10 and bin 3 gives 6 - 10 = -4.
    EXPECT_EQ(slurp(path), "# Histogram from image: f.img\n# \n-10 1000\n-8 5\n-6 0\n-4 7\n");
    unlink(path.c_str());
}

} // namespace
