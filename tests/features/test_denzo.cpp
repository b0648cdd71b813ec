// DENZO ".x" files (written by python with exact columns): header forms, the position
// conversion per format, the spot raster, the trailer's geometry, and the raster outline.
#include "spot_fixture.hpp"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// A python program writing run.x: the header lines, reflections (h, k, l, x, y) with the
// position from column 50 on, then `tail` as given.
std::string denzo_program(const std::string &reflections, const std::string &tail,
                          bool header = false, const std::string &six = "1 2 3 4 5 6") {
    return "refl = [" + reflections + "]\n" + "lines = []\n" +
           (header ? "lines += ['HEADER one', 'second header line']\n"
                   : "lines += ['first line']\n") +
           "lines += ['" + six + "', '1 2 3 4 5 6', '1 2 3 4 5 6']\n" + "lines += ['after']\n" +
           (header ? "lines += ['after two']\n" : "") +
           "for h, k, l, x, y in refl:\n"
           "    head = '%4d%4d%4d' % (h, k, l)\n"
           "    lines.append(head.ljust(49, ' ') + '%8.1f%8.1f 0.5' % (x, y))\n"
           "lines += " +
           tail +
           "\n"
           "open('run.x', 'w').write('\\n'.join(lines) + '\\n')\n";
}

const std::string trailer =
    "['end of list', ' wavelength 0.9793', 'distance 250.5', 'x beam 94.0 y beam 95.5',"
    " 'spot elliptical 0.6 0.4 0.0', 'background elliptical 0.8 0.6 0.0']";

TEST_F(spot_files, denzo_positions_follow_the_format_and_rotation) {
    // The prediction at x 100, y 200 on a 1000 x 800 image; kept: the format sets marpck.
    const struct {
        int format, rotation, flip;
        float x, y;
        bool kept;
    } cases[] = {
        {FMT_SMV, 0, 0, 199.5f, 99.5f, true},
        {FMT_CBF, 0, 0, 199.5f, 99.5f, true},
        {FMT_MINICBF, 0, 0, 199.5f, 99.5f, true},
        {FMT_EDF, 0, 0, 199.5f, 99.5f, true},
        {FMT_MARCCD, 0, 0, 199.5f, 99.5f, false},
        {FMT_TIFF, 0, 0, 99.5f, 800 - 200.5f, false},
        {FMT_MAR, 0, 0, 99.5f, 800 - 200.5f, false},
        {FMT_HDF5, 0, 0, 99.5f, 800 - 200.5f, false},
        {FMT_USHORT, 0, 0, 99.5f, 800 - 200.5f, false},
        {FMT_RAXIS4, 0, 0, 199.5f, 800 - 100.5f, false},
        {FMT_RAXIS2, 0, 0, 199.5f, 800 - 100.5f, false},
        {FMT_SMV, 90, 0, 1000 - 100.5f, 199.5f, true},
        {FMT_TIFF, 180, 0, 1000 - 100.5f, 199.5f, false},
        {FMT_TIFF, 0, 1, 99.5f, 199.5f, false},
        {FMT_TIFF, 0, 2, 1000 - 100.5f, 800 - 200.5f, false},
    };
    python(denzo_program("(1, -2, 3, 100, 200)", trailer));
    for (const auto &c : cases) {
        data_format = c.format;
        rotation_angle = c.rotation;
        flip_axis = c.flip;
        marpck = 0;
        CaptureStderr();
        EXPECT_EQ(load_prediction_file("run.x"), 1);
        GetCapturedStderr();
        ASSERT_EQ(reflection.count, 1);
        EXPECT_FLOAT_EQ(at(0).x, c.x) << c.format << " " << c.rotation << " " << c.flip;
        EXPECT_FLOAT_EQ(at(0).y, c.y) << c.format << " " << c.rotation << " " << c.flip;
        EXPECT_EQ(marpck, c.kept ? 1 : 0) << c.format;
    }
    EXPECT_EQ(at(0).h, 1);
    EXPECT_EQ(at(0).k, -2);
    EXPECT_EQ(at(0).l, 3);
    EXPECT_EQ(prediction_format, 3);
    EXPECT_EQ(predictions_loaded, 1);
}

TEST_F(spot_files, denzo_raster_is_mirrored_printed_and_ends_the_list) {
    // Rows " 123" and " 456": digits from the second character; a short third row gives 0s.
    python(denzo_program("(1, 2, 3, 10, 20), (4, 5, 6, 11, 21)",
                         "['999 3 3', ' 123', ' 456', ' 7', ' wavelength 1.5']"));
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(load_prediction_file("run.x"), 2);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), "321\n654\n007\n\n");
    EXPECT_NE(err.find("Read 2 reflections\n"), std::string::npos);
    EXPECT_EQ(reflection.raster_width, 3);
    EXPECT_EQ(reflection.raster_height, 3);
    EXPECT_EQ(reflection.spot_raster, (std::vector<int32_t>{3, 2, 1, 6, 5, 4, 0, 0, 7}));
    EXPECT_DOUBLE_EQ(wavelength, 1.5);
}

TEST_F(spot_files, denzo_trailer_sets_geometry) {
    wavelength = 1;
    distance = 100;
    python(denzo_program("(1, 2, 3, 10, 20)", trailer));
    CaptureStderr();
    EXPECT_EQ(load_prediction_file("run.x"), 1);
    GetCapturedStderr();
    EXPECT_DOUBLE_EQ(wavelength, 0.9793f);
    EXPECT_DOUBLE_EQ(distance, 250.5f);
    EXPECT_DOUBLE_EQ(beam_x_mm, 94.0);
    EXPECT_DOUBLE_EQ(beam_y_mm, 95.5);
    // Upper-left origin, fast direction vertical: x mm runs down the rows.
    EXPECT_EQ(scan_origin_mm, 1);
    EXPECT_EQ(fast_scan_mm, 0);
    EXPECT_NEAR(beam_x_pixels, 95.5 / 0.1 - 0.5, 1e-6);
    EXPECT_NEAR(beam_y_pixels, 94.0 / 0.1 - 0.5, 1e-6);
    EXPECT_FLOAT_EQ(reflection.spot_ellipse[0], 0.6f);
    EXPECT_FLOAT_EQ(reflection.background_ellipse[1], 0.6f);
    // The end-of-list line ("end of list" has no position) is not trailer; 0 and 1000 are no
    // wavelength.
    python(denzo_program("(1, 2, 3, 10, 20)", "['wavelength 0', 'wavelength 1000']"));
    CaptureStderr();
    EXPECT_EQ(load_prediction_file("run.x"), 1);
    GetCapturedStderr();
    EXPECT_DOUBLE_EQ(wavelength, 0.9793f);
    // Values above 0 that are still no wavelength or distance (below the smallest a header may
    // give, or a distance of 10 m) leave the settings alone.
    const struct {
        const char *lines;
        double wavelength;
    } kept[] = {{"['end of list', 'wavelength 0.0005', 'distance 0.0005']", 1},
                {"['end of list', 'wavelength 0.9', 'distance 10000']", 0.9f}};
    for (const auto &c : kept) {
        wavelength = 1;
        distance = 100;
        python(denzo_program("(1, 2, 3, 10, 20)", c.lines));
        CaptureStderr();
        EXPECT_EQ(load_prediction_file("run.x"), 1);
        GetCapturedStderr();
        EXPECT_DOUBLE_EQ(wavelength, c.wavelength) << c.lines;
        EXPECT_EQ(distance, 100) << c.lines;
    }
}

TEST_F(spot_files, bad_denzo_files_are_refused) {
    const struct {
        const char *what;
        std::string program;
    } cases[] = {
        {"seven numbers", denzo_program("(1, 2, 3, 10, 20)", trailer, false, "1 2 3 4 5 6 7")},
        {"five numbers", denzo_program("(1, 2, 3, 10, 20)", trailer, false, "1 2 3 4 5")},
        {"ends after a reflection", denzo_program("(1, 2, 3, 10, 20)", "[]")},
        {"raster of no width", denzo_program("(1, 2, 3, 10, 20)", "['999 0 3', ' 1']")},
        {"raster too big", denzo_program("(1, 2, 3, 10, 20)", "['999 100000 100000', ' 1']")},
        {"header missing its second line", "open('run.x','w').write('HEADER\\n')\n"},
    };
    for (const auto &c : cases) {
        python(c.program);
        CaptureStdout();
        CaptureStderr();
        EXPECT_EQ(load_prediction_file("run.x"), -1) << c.what;
        GetCapturedStdout();
        EXPECT_NE(GetCapturedStderr().find("bad prediction file: run.x\n"), std::string::npos)
            << c.what;
        EXPECT_EQ(predictions_loaded, 0) << c.what;
    }
}

TEST_F(spot_files, denzo_header_form_needs_its_extra_lines) {
    python(denzo_program("(1, 2, 3, 10, 20)", trailer, true));
    CaptureStderr();
    EXPECT_EQ(load_prediction_file("run.x"), 1);
    GetCapturedStderr();
    EXPECT_EQ(at(0).h, 1);
}

TEST_F(spot_files, outline_of_raster_cells) {
    segment16 seg[OUTLINE_SEGMENTS];
    // One cell: its four edges, clockwise from the upper-left corner, closing segment last.
    const int32_t one[9] = {0, 0, 0, 0, 2, 0, 0, 0, 0};
    ASSERT_EQ(outline_raster2(one, 3, 3, seg, 2), 4);
    const int16_t expected[4][4] = {{1, 1, 2, 1}, {2, 1, 2, 2}, {2, 2, 1, 2}, {1, 2, 1, 1}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(seg[i].x1, expected[i][0]) << i;
        EXPECT_EQ(seg[i].y1, expected[i][1]) << i;
        EXPECT_EQ(seg[i].x2, expected[i][2]) << i;
        EXPECT_EQ(seg[i].y2, expected[i][3]) << i;
    }
    // The guard ring (value 0) around it: the filled rows make it the whole 3 x 3 square.
    EXPECT_EQ(outline_raster2(one, 3, 3, seg, 0), 12);
    EXPECT_EQ(outline_raster2(one, 3, 3, seg, 5), 0);
    EXPECT_EQ(outline_raster2(nullptr, 3, 3, seg, 2), 0);
    // An L of three cells: its eight unit edges.
    const int32_t ell[4] = {2, 0, 2, 2};
    EXPECT_EQ(outline_raster2(ell, 2, 2, seg, 2), 8);
    // A long thin raster: the trace stops at 1001 segments and one closing segment follows.
    std::vector<int32_t> row(700, 2);
    EXPECT_EQ(outline_raster2(row.data(), 700, 1, seg, 2), OUTLINE_SEGMENTS);
    EXPECT_EQ(seg[OUTLINE_SEGMENTS - 1].x2, 0);
    EXPECT_EQ(seg[OUTLINE_SEGMENTS - 1].y2, 0);
}

TEST_F(spot_files, denzo_beam_centre_that_is_no_number_or_far_off_is_refused) {
    // The centre in use stays, with a message naming the file and the centre read; the rest of
    // the trailer is taken.
    const struct {
        const char *beam, *said;
    } cases[] = {{"x beam nan y beam 51.2", "nan 51.2"},
                 {"x beam 1e30 y beam 51.2", "1e+30 51.2"},
                 {"x beam 25.6 y beam -inf", "25.6 -inf"}};
    for (const auto &c : cases) {
        beam_x_pixels = 256;
        beam_y_pixels = 128;
        beam_x_mm = 12.8;
        beam_y_mm = 25.6;
        distance = 100;
        python(denzo_program("(1, 2, 3, 10, 20)", std::string("['end', 'distance 250.5', '") +
                                                      c.beam + "']"));
        CaptureStderr();
        EXPECT_EQ(load_prediction_file("run.x"), 1);
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find(std::string("run.x: beam centre ") + c.said), std::string::npos)
            << err;
        EXPECT_EQ(beam_x_pixels, 256) << c.beam;
        EXPECT_EQ(beam_y_pixels, 128) << c.beam;
        EXPECT_EQ(beam_x_mm, 12.8) << c.beam;
        EXPECT_EQ(beam_y_mm, 25.6) << c.beam;
        EXPECT_DOUBLE_EQ(distance, 250.5f) << c.beam;
    }
}

TEST_F(spot_files, denzo_reflections_beyond_the_cap_are_read_past) {
    // The first spot_cap reflections are kept; the raster and trailer after the rest are read.
    spot_cap = 2;
    wavelength = 1;
    python(denzo_program("(1, 1, 1, 10, 20), (2, 2, 2, 11, 21), (3, 3, 3, 12, 22)",
                         "['999 1 1', ' 2', 'end', ' wavelength 0.9793']"));
    CaptureStderr();
    EXPECT_EQ(load_prediction_file("run.x"), 2);
    const std::string err = GetCapturedStderr();
    spot_cap = MAX_SPOTS;
    EXPECT_NE(err.find("ryzo: a spot list holds at most 2 spots; the rest are not read\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(at(0).h, 1);
    EXPECT_EQ(at(1).h, 2);
    EXPECT_EQ(reflection.raster_width, 1);
    EXPECT_DOUBLE_EQ(wavelength, 0.9793f);
}

} // namespace
