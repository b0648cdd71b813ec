// Header values shown where the user edits them, in-process on a private Xvfb: two-theta in
// the Settings window (field and Horiz./Vert.), the saturation in the Properties overload
// field, from SMV, mini-CBF and EDF frames; the leave-window commits then keep them, a Return
// in the overload field fixes the value shown. Also the Load window raised by the first
// directory a viewer is asked to read, and the later ones only said.
#include "tests/shell/smv_image.hpp"
#include "tests/x_display.hpp"

#include <Xm/ToggleB.h>

namespace {

struct HeaderFields : testing::Test {
    viewer_session session;
    std::string dir = test_scratch_dir("ryzo_fields_");
    void start() {
        build_windows();
        init_ryzo();
        session.settle();
    }
    // A 64 x 48 SMV frame with the given extra header keys, loaded through the display road.
    int load_smv(const char *name, const std::string &keys) {
        const std::string path = write_smv_image(
            dir + "/" + name, 64, 48, [](int x, int y) { return (x * 7 + y * 13) % 900; }, keys);
        return load_image_file(path.c_str(), &mar);
    }
    void leave_settings() { s_leave_win_func(settingWindow, nullptr, nullptr, nullptr); }
    void leave_properties() { p_leave_win_func(propertyWindow, nullptr, nullptr, nullptr); }
};

} // namespace

TEST_F(HeaderFields, SmvTwoThetaShownAndKeptWhenLeavingSettings) {
    ASSERT_SESSION(session);
    start();
    const struct {
        const char *name, *keys, *shown;
        double twotheta;
        int vertical;
    } cases[] = {
        // A plain TWOTHETA key: the field shows it; the axis stays vertical.
        {"tt20.img", "TWOTHETA=20;\n", "20.00", 20, 1},
        // A frame without one: 0 again.
        {"flat.img", "", "0.00", 0, 1},
        // Goniostat values with a non-zero two-theta: a swung detector, the axis horizontal
        // and the angle negated.
        {"swung.img", "DISTANCE=100;\nDETECTOR_GONIO_VALUES=0 15 0 0 0 100;\n", "-15.00", -15, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load_smv(c.name, c.keys), 1);
        session.settle();
        EXPECT_EQ(field(theta_textField), c.shown);
        EXPECT_EQ(XmToggleButtonGetState(twotheta_vert_toggleButton) ? 1 : 0, c.vertical);
        EXPECT_EQ(XmToggleButtonGetState(twotheta_horiz_toggleButton) ? 1 : 0, 1 - c.vertical);
        // The pointer leaving the window commits the fields: the header's values stay.
        leave_settings();
        EXPECT_DOUBLE_EQ(twotheta, c.twotheta);
        EXPECT_EQ(twotheta_vertical, c.vertical);
    }
    // A two-theta fixed by the user stays against the header.
    XmToggleButtonSetState(fixsettingstoggleButton5, True, False);
    twotheta_set = 1;
    field_set_text(theta_textField, "5.00");
    leave_settings();
    ASSERT_EQ(load_smv("tt20b.img", "TWOTHETA=20;\n"), 1);
    EXPECT_EQ(field(theta_textField), "5.00");
    leave_settings();
    EXPECT_DOUBLE_EQ(twotheta, 5);
    twotheta_set = 0;
}

TEST_F(HeaderFields, SaturationFixedByTypingOrReturnNotByLeaving) {
    ASSERT_SESSION(session);
    start();
    leave_properties(); // the first commit, as when the pointer first crosses the window
    ASSERT_EQ(load_smv("sat1000.img", "CCD_IMAGE_SATURATION=1000;\n"), 1);
    EXPECT_EQ(field(ovf_textField), "1000");
    leave_properties();
    EXPECT_EQ(ovf_value, 1000);
    // Shown by the reader, not typed by the user: the next header still counts.
    EXPECT_EQ(ovf_value_set, 0);
    ASSERT_EQ(load_smv("sat2000.img", "CCD_IMAGE_SATURATION=2000;\n"), 1);
    EXPECT_EQ(field(ovf_textField), "2000");
    leave_properties();
    EXPECT_EQ(ovf_value, 2000);
    // A value the user types is fixed against later headers.
    field_set_text(ovf_textField, "1500");
    leave_properties();
    EXPECT_EQ(ovf_value_set, 1);
    ASSERT_EQ(load_smv("sat1000b.img", "CCD_IMAGE_SATURATION=1000;\n"), 1);
    EXPECT_EQ(field(ovf_textField), "1500");
    leave_properties();
    EXPECT_EQ(ovf_value, 1500);
    // Return on a header's value, unchanged: the user's now, kept against the next header.
    ovf_value_set = 0;
    ASSERT_EQ(load_smv("sat3000.img", "CCD_IMAGE_SATURATION=3000;\n"), 1);
    leave_properties();
    EXPECT_EQ(ovf_value_set, 0);
    XmAnyCallbackStruct activate = {XmCR_ACTIVATE, nullptr};
    ovf_activateCallback(ovf_textField, nullptr, &activate);
    EXPECT_EQ(ovf_value_set, 1);
    ASSERT_EQ(load_smv("sat1000c.img", "CCD_IMAGE_SATURATION=1000;\n"), 1);
    EXPECT_EQ(field(ovf_textField), "3000");
    leave_properties();
    EXPECT_EQ(ovf_value, 3000);
    ovf_value_set = 0;
}

TEST_F(HeaderFields, MiniCbfAndEdfShowTheirHeaderValues) {
    ASSERT_SESSION(session);
    start();
    // Written by fabio: a Pilatus mini-CBF with a count cutoff and a detector two-theta, an
    // EDF with a TWOTHETA key.
    const std::string cbf = dir + "/pilatus.cbf", edf = dir + "/frame.edf";
    const std::string script =
        "import numpy as np, fabio\n"
        "from fabio.cbfimage import CbfImage\n"
        "from fabio.edfimage import EdfImage\n"
        "d = (np.arange(48 * 64, dtype=np.int32) % 500).reshape(48, 64)\n"
        "CbfImage(data=d, header={'_array_data.header_convention': 'PILATUS_1.2',\n"
        "  'Count_cutoff': '1000 counts', 'Detector_2theta': '12.5000 deg.',\n"
        "  'Pixel_size': '172e-6 m x 172e-6 m', 'Wavelength': '1.0 A',\n"
        "  'Detector_distance': '0.2 m'}).write('" +
        cbf +
        "')\n"
        "EdfImage(data=d.astype(np.uint16), header={'TWOTHETA': '7.25'}).write('" +
        edf + "')\n";
    const std::string py = dir + "/write.py";
    {
        std::ofstream f(py);
        f << script;
    }
    ASSERT_EQ(system(("/usr/bin/python3 " + py).c_str()), 0) << "the fixture writer failed";

    leave_properties();
    ASSERT_EQ(load_image_file(cbf.c_str(), &mar), 1);
    EXPECT_EQ(field(theta_textField), "12.50");
    EXPECT_EQ(field(ovf_textField), "1000");
    leave_settings();
    leave_properties();
    EXPECT_DOUBLE_EQ(twotheta, 12.5);
    EXPECT_EQ(ovf_value, 1000);
    EXPECT_EQ(ovf_value_set, 0);

    ASSERT_EQ(load_image_file(edf.c_str(), &mar), 1);
    EXPECT_EQ(field(theta_textField), "7.25");
    leave_settings();
    EXPECT_DOUBLE_EQ(twotheta, 7.25);
}

TEST_F(HeaderFields, FirstDirectoryRaisesTheLoadWindow) {
    ASSERT_SESSION(session);
    start();
    lower_window(fc_dialog);
    session.settle();
    ASSERT_FALSE(XtIsManaged(fc_dialog));
    EXPECT_EQ(load_data_real(dir.c_str(), mar), -1);
    EXPECT_TRUE(XtIsManaged(fc_dialog));
    // Later directories of the same run are said, and the window stays as it is.
    lower_window(fc_dialog);
    session.settle();
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_data_real(dir.c_str(), mar), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error: " + dir + " is a directory.\n"), std::string::npos) << err;
    EXPECT_FALSE(XtIsManaged(fc_dialog));
}

TEST_F(HeaderFields, SlabsFieldShowsTheFramesTheReaderCombined) {
    ASSERT_SESSION(session);
    start();
    // Written by h5py: one image stored as (16, 16, 1); five frames asked for, one combined.
    const std::string h5 = dir + "/frames.h5";
    const std::string py = dir + "/write_h5.py";
    {
        std::ofstream f(py);
        f << "import h5py, numpy as np\n"
             "with h5py.File('"
          << h5
          << "', 'w') as f:\n"
             "    f['data'] = np.arange(16 * 16, dtype=np.int32).reshape(16, 16, 1)\n";
    }
    ASSERT_EQ(system(("/usr/bin/python3 " + py).c_str()), 0) << "the fixture writer failed";
    slab_thickness = 5;
    field_set_text(slabs_textField, "5");
    ASSERT_EQ(load_image_file(h5.c_str(), &mar), 1);
    EXPECT_EQ(slab_thickness, 1);
    EXPECT_EQ(field(slabs_textField), "1");
    slab_thickness = 1;
}

// Before any image, with nothing fixed, the geometry fields are as the start left them (some
// empty): leaving the Settings window refuses nothing, and says nothing.
TEST_F(HeaderFields, LeavingSettingsBeforeAnyImageSaysNothing) {
    ASSERT_SESSION(session);
    start();
    testing::internal::CaptureStderr();
    leave_settings();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(field(textwindow).find("outside its range"), std::string::npos);
}

// Geometry fixed on the command line is shown whole before any image: leaving the Settings
// window then commits the very values, without a refusal ("0.00" is no wavelength).
TEST_F(HeaderFields, FixedGeometryKeptWhenLeavingSettingsBeforeAnyImage) {
    ASSERT_SESSION(session);
    distance = 0.0042, wavelength = 0.0011, pixelsize = 0.075;
    distance_set = wavelength_set = pixelsize_set = 1;
    start();
    testing::internal::CaptureStderr();
    leave_settings();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_DOUBLE_EQ(distance, 0.0042);
    EXPECT_DOUBLE_EQ(wavelength, 0.0011);
    EXPECT_DOUBLE_EQ(pixelsize, 0.075);
    distance_set = wavelength_set = pixelsize_set = 0;
}
