// SMV header keys, the reader's geometry rules and the SMV writer.
#include "int_text_cases.hpp"
#include "loading_fixture.hpp"
#include "render/render.hpp"

#include <cmath>
#include <cstring>

namespace {

std::string header_text() { return std::string(smv_header); }

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(SmvHeader, FreshHeaderIsByteExact) {
    image_width = image_height = 1024;
    make_smv_header();
    const std::string text = "{\nHEADER_BYTES=  512;\nCOMMENT=Written by ryzo;\nDIM=2;\n"
                             "SIZE1=1024;\nSIZE2=1024;\nTYPE=unsigned_short;\n"
                             "BYTE_ORDER=little_endian;\n}\f\n";
    ASSERT_EQ(text.size(), 128u);
    EXPECT_EQ(header_text(), text + std::string(384, '\n'));
}

TEST(SmvHeader, PutGetPad) {
    image_width = image_height = 1024;
    make_smv_header();
    puthd("BEAM_CENTER_X", "102.40", smv_header);
    std::string h = header_text();
    EXPECT_NE(h.find("BYTE_ORDER=little_endian;\nBEAM_CENTER_X=102.40;\n}\f\n"), std::string::npos);
    EXPECT_EQ(h.substr(15, 5), "  512"); // below 513 characters the length stays
    size_t end = h.find_first_not_of(' ', h.find("}\f\n") + 3); // blanks to a multiple of 4
    EXPECT_EQ(end % 4, 0u);

    char out[256];
    puthd("SIZE1", "2048", smv_header);
    gethd("SIZE1", out, smv_header);
    EXPECT_STREQ(out, "2048"); // the later line wins
    gethd("size1", out, smv_header);
    EXPECT_STREQ(out, ""); // keys are case-sensitive
    drophd("SIZE1", smv_header);
    gethd("SIZE1", out, smv_header);
    EXPECT_STREQ(out, "");

    // A header of 600 characters pads to 1024.
    snprintf(smv_header, SMV_HEADER_SIZE, "{\nHEADER_BYTES=  512;\nCOMMENT=%s;\n}",
             std::string(600 - 33, 'x').c_str());
    ASSERT_EQ(strlen(smv_header), 600u);
    EXPECT_EQ(padhd(smv_header, 512), 1024);
    EXPECT_EQ(std::string(smv_header + 15, 5), " 1024");
}

TEST(SmvHeader, HeaderBytesElsewhereIsMovedToItsPlace) {
    // Another writer's layout: updating the length must not overwrite a key.
    snprintf(smv_header, SMV_HEADER_SIZE, "{\nDIM=2;\nSIZE1=4;\nHEADER_BYTES=512;\n}\f\n");
    EXPECT_EQ(padhd(smv_header, 512), 512);
    char out[256];
    gethd("SIZE1", out, smv_header);
    EXPECT_STREQ(out, "4");
    gethd("DIM", out, smv_header);
    EXPECT_STREQ(out, "2");
    EXPECT_EQ(std::string(smv_header, 21), "{\nHEADER_BYTES=  512;");
}

TEST(SmvHeader, LineSplitters) {
    char key[256], value[256];
    EXPECT_EQ(parse_line("  SIZE1 = 2048 ;", key, value), 0);
    EXPECT_STREQ(key, "SIZE1");
    EXPECT_STREQ(value, "2048");
    EXPECT_EQ(parse_line_pck("PIXEL    0.15 0.15  ", key, value), 0);
    EXPECT_STREQ(key, "PIXEL");
    EXPECT_STREQ(value, "0.15 0.15");
    EXPECT_EQ(parse_line(nullptr, key, value), -1);
}

using SmvReader = LoadingTest;

TEST_F(SmvReader, BeamCentreInMillimetres) {
    std::string path = write("b.img", smv("SIZE1=1;\nSIZE2=2048;\nPIXEL_SIZE=0.125;\n"
                                          "BEAM_CENTER_X=100.0;\nBEAM_CENTER_Y=100.0;\n") +
                                          std::string(4096, '\0'));
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(beam_x_pixels, 800);  // 799.5 goes to the even neighbour
    EXPECT_EQ(beam_y_pixels, 1247); // 2047 - 800
    // Without a pixel size the centre is the image centre.
    path =
        write("c.img", smv("SIZE1=4;\nSIZE2=2;\nBEAM_CENTER_X=100.0;\n") + std::string(16, '\0'));
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(beam_x_pixels, 2);
    EXPECT_EQ(beam_y_pixels, 1);
    // A size check before any pixel is read: a group frame of another height is refused.
    path = write("d.img", smv("SIZE1=4;\nSIZE2=3;\n") + std::string(24, '\0'));
    tmp_mar.idata.assign(8, 0);
    EXPECT_EQ(load_data_real(path.c_str(), tmp_mar), -1);
}

TEST_F(SmvReader, KeyTableBeyondTheCommonKeys) {
    const struct {
        const char *lines;
        double want;
        double (*got)();
    } cases[] = {
        {"SATURATED_VALUE=30000.7;\n", 30000, [] { return double(ovf_value); }},
        {"CCD_IMAGE_SATURATION=1234;\n", 1234, [] { return double(ovf_value); }},
        {"SOURCE_WAVELENGTH=1 0.9795;\n", 0.9795, [] { return double(mar.lambda); }},
        {"SOURCE_WAVELENGTH=0.8;\n", 0.8, [] { return double(mar.lambda); }},
        {"SCAN_WAVELENGTH=1.1;\n", 1.1, [] { return double(mar.lambda); }},
        {"OSC_START=10;\nOSC_RANGE=0.5;\n", 10, [] { return double(mar.phi_start); }},
        {"OSC_START=10;\nOSC_RANGE=0.5;\n", 10.5, [] { return double(mar.phi_end); }},
        {"TWO_THETA=12.5;\n", 12.5, [] { return twotheta; }},
        {"TWOTHETA=-7;\n", -7, [] { return twotheta; }},
        {"NOIR1_BLUICE_DISTANCE=321;\n", 321, [] { return double(mar.distance); }},
        {"DETECTOR_GONIO_VALUES=0 0.005 0 0 0 222;\n", 222, [] { return double(mar.distance); }},
        {"DETECTOR_GONIO_VALUES=0 0.005 0 0 0 222;\n", 0, [] { return twotheta; }},
        // The crystal's goniometer is not the detector's: the default distance stays.
        {"CRYSTAL_GONIO_VALUES=0 5 0 0 0 222;\n", 100, [] { return double(mar.distance); }},
        {"DISTANCE=100;\nDETECTOR_GONIO_VALUES=0 0 0 0 0 222;\n", 100,
         [] { return double(mar.distance); }},
        // _SPATIAL_DISTORTION_INFO: the pixel centre and the pixel size; RX_ the centre only.
        {"CCD_SPATIAL_DISTORTION_INFO=12 7 0.1 0.1;\n", 0.1, [] { return pixelsize; }},
        {"CCD_SPATIAL_DISTORTION_INFO=12 7 0.1 0.1;\n", 12, [] { return beam_x_pixels; }},
        {"PIXEL_SIZE=0.1;\nRX_SPATIAL_BEAM_POSITION=12 7;\n", 7, [] { return beam_y_pixels; }},
    };
    for (const auto &c : cases) {
        ovf_value = 65000;
        twotheta = 99;
        pixelsize = 0;
        std::string path =
            write("k.img", smv(std::string("SIZE1=30;\nSIZE2=40;\n") + c.lines) +
                               std::string(2400, '\0'));
        ASSERT_EQ(load_data(path.c_str(), mar), 1) << c.lines;
        EXPECT_NEAR(c.got(), c.want, 1e-5) << c.lines;
    }
    // Fixed settings win over the header.
    ovf_value_set = 1;
    ovf_value = 65000;
    twotheta_set = 1;
    twotheta = 3;
    std::string path = write("f.img", smv("SIZE1=2;\nSIZE2=2;\nSATURATED_VALUE=100;\n"
                                          "TWO_THETA=12.5;\n") +
                                          std::string(8, '\0'));
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(ovf_value, 65000);
    EXPECT_EQ(twotheta, 3);
}

TEST_F(SmvReader, TypesAndStatistics) {
    std::vector<uint32_t> big = {0x80000000u, 7, 0xFFFFFFFFu, 65536};
    std::string path =
        write("u.img", smv("SIZE1=2;\nSIZE2=2;\nTYPE=unsigned_integer;\n") + raw(big));
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(std::vector<int32_t>(mar.idata.begin(), mar.idata.begin() + 4),
              (std::vector<int32_t>{INT32_MIN, 7, -1, 65536}));
    EXPECT_EQ(fastsmv, 0);

    std::vector<uint16_t> u16 = {0, 65535, 7, 3};
    path = write("s.img", smv("SIZE1=2;\nSIZE2=2;\n") + raw(u16));
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(fastsmv, 1); // statistics taken while widening
    EXPECT_EQ(image_imin, 0);
    EXPECT_EQ(image_imax, 65535);
    EXPECT_EQ(ihist_data[7], 1);
    verbose = 1; // the fused pass is skipped
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(fastsmv, 0);
    EXPECT_EQ(mar.idata[1], 65535);
}

TEST_F(SmvReader, FixedTwoThetaIsNotNegatedAgain) {
    standalone = 0; // the swung-detector step runs only interactively
    std::string path = write("t.img", smv("SIZE1=2;\nSIZE2=2;\nDISTANCE=100;\n"
                                          "DETECTOR_GONIO_VALUES=0 30 0 0 0 100;\n") +
                                          std::string(8, '\0'));
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_DOUBLE_EQ(twotheta, -30);
    EXPECT_EQ(twotheta_vertical, 0);
    EXPECT_NEAR(mar.distance, 100 * std::sin((90 + 30) * M_PI / 180), 1e-4);

    twotheta_set = 1;
    twotheta = 30;
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(load_data(path.c_str(), mar), 1);
        EXPECT_DOUBLE_EQ(twotheta, 30);
        EXPECT_FLOAT_EQ(mar.distance, 100);
    }
}

TEST_F(SmvReader, SwungDetectorShiftUsesTheFramesOwnPixelSize) {
    standalone = 0; // the swung-detector step runs only interactively
    std::string path = write("s.img", smv("SIZE1=4;\nSIZE2=4;\nPIXEL_SIZE=0.1;\n"
                                          "BEAM_CENTER_X=60.02;\n"
                                          "DETECTOR_GONIO_VALUES=0 20 0 0 0 100;\n") +
                                          std::string(32, '\0'));
    // 600.2 - 0.5 rounds to 600; two-theta turns to -20 degrees, the distance to
    // 100 sin(110) = 100 cos(20) mm, and the shift is tan(-20) x 100 cos(20) = -100 sin(20) mm.
    const double want = 600 - 100 * std::sin(20 * M_PI / 180) / 0.1;
    // The pixel-size setting before the load: unset, this frame's, another detector's.
    for (double setting : {0.0, 0.1, 0.172}) {
        pixelsize = setting;
        twotheta = 0;
        ASSERT_EQ(load_data(path.c_str(), mar), 1);
        EXPECT_NEAR(beam_x_pixels, want, 1e-3) << "pixel-size setting " << setting;
    }
}

TEST_F(SmvReader, SizesAreRefusedBeforeTheBeamCentreUsesThem) {
    // The height counts the centre's rows: at the end of the int range it must be refused
    // before (the sanitizer build fails on an overflow).
    for (const char *sizes : {"SIZE1=4;\nSIZE2=-2147483648;\n", "SIZE1=-2147483648;\nSIZE2=4;\n",
                              "SIZE1=4;\nSIZE2=0;\n", "SIZE1=4;\nSIZE2=99999999999;\n"}) {
        std::string path = write("o.img", smv(std::string(sizes) + "PIXEL_SIZE=0.1;\n"
                                                                   "BEAM_CENTER_X=1;\n"
                                                                   "BEAM_CENTER_Y=1;\n") +
                                              std::string(64, '\0'));
        EXPECT_EQ(load_data(path.c_str(), mar), -1) << sizes;
    }
}

// Whole-number header values are read as clamped_int reads them; DIM says what it read.
TEST_F(SmvReader, WholeNumbersHeldToTheIntRange) {
    for (const auto &c : int_text_cases) {
        std::string path =
            write("n.img", smv("DIM=" + std::string(c.text) + ";\nSIZE1=1;\nSIZE2=1;\n") +
                               std::string(2, '\0'));
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_data(path.c_str(), mar), 1) << c.text;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "Warning: DIM=" + std::to_string(c.value) + ", assuming DIM=2\n")
            << "\"" << c.text << "\"";
    }
}

TEST_F(SmvReader, BigEndianRecordsTheSwap) {
    std::string path = write("be.img", smv("SIZE1=2;\nSIZE2=1;\nBYTE_ORDER=big_endian;\n") +
                                           std::string("\x01\x02\xff\xfe", 4));
    ASSERT_EQ(load_data(path.c_str(), mar), 1);
    EXPECT_EQ(mar.idata[0], 0x0102);
    EXPECT_EQ(mar.idata[1], 0xfffe);
    char out[256];
    gethd("BYTE_ORDER", out, smv_header);
    EXPECT_STREQ(out, "little_endian");
}

using SmvWriter = LoadingTest;

TEST_F(SmvWriter, ValuesTypesAndRepeatedSaves) {
    image_filename[0] = 0; // no beam-centre file
    mar.total_pixels_x = image_width = 5;
    mar.total_pixels_y = image_height = 1;
    ASSERT_EQ(alloc_idata(5), 1);
    const int32_t values[5] = {-5, 0, 65534, 65535, 70000};
    std::copy(values, values + 5, mar.idata.begin());
    make_smv_header();
    puthd("TYPE", "signed_short", smv_header);
    smvpck = 0;
    smv32bits = 0;
    distance = 100;
    beam_x_pixels = beam_y_pixels = -1;
    std::string out = dir + "/o.img";
    ASSERT_EQ(write_smv_data(out.c_str(), fopen(out.c_str(), "wb"), mar), 1);
    std::string file = slurp(out);
    ASSERT_EQ(file.size(), 512u + 10);
    std::vector<uint16_t> got(5);
    memcpy(got.data(), file.data() + 512, 10);
    EXPECT_EQ(got, (std::vector<uint16_t>{0, 0, 65534, 65535, 65535}));
    char v[256];
    gethd("TYPE", v, smv_header);
    EXPECT_STREQ(v, "unsigned_short"); // the header says what was written
    gethd("DISTANCE", v, smv_header);
    EXPECT_STREQ(v, "100.000"); // absent counts as 0

    // Saving again changes nothing that did not move by more than 0.001; the header does not
    // grow.
    distance = 100.0005;
    size_t before = header_text().find('}');
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(write_smv_data(out.c_str(), fopen(out.c_str(), "wb"), mar), 1);
    EXPECT_EQ(header_text().find('}'), before);
    distance = 100.002;
    ASSERT_EQ(write_smv_data(out.c_str(), fopen(out.c_str(), "wb"), mar), 1);
    gethd("DISTANCE", v, smv_header);
    EXPECT_STREQ(v, "100.002");

    // -smv32bits keeps the pixel codes and says long_integer.
    smv32bits = 1;
    mar.idata[0] = -2;
    ASSERT_EQ(write_smv_data(out.c_str(), fopen(out.c_str(), "wb"), mar), 1);
    smv32bits = 0;
    file = slurp(out);
    int32_t first;
    memcpy(&first, file.data() + 512, 4);
    EXPECT_EQ(first, -2);
    gethd("TYPE", v, smv_header);
    EXPECT_STREQ(v, "long_integer");
}
