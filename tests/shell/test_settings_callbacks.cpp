// The Settings window's callbacks on a private Xvfb with the real window: the numeric-field
// check through real insertions, the beam arrows with their repeat timer run by the toolkit's
// own loop, the unit radio, the Fix toggles, Fix Contrast, Small Spots and Weak Data.
#include "tests/x_display.hpp"

#include <Xm/ArrowB.h>
#include <Xm/PushB.h>

#include <chrono>

namespace {

void arrow(Widget w, int reason, XtCallbackProc cb) {
    XmArrowButtonCallbackStruct cbs = {};
    cbs.reason = reason;
    cb(w, nullptr, &cbs);
}

struct SettingsCallbacks : testing::Test {
    viewer_session session;
    void start() {
        build_windows();
        init_ryzo();
        session.settle();
        image_width = 1024; // the mm frame counts rows from the bottom of the image
        image_height = 1024;
        pixelsize = 0.1;
    }
};

TEST(NumericCheck, OneCharacterRules) {
    const struct {
        char c;
        long pos;
        const char *contents;
        int ok;
    } cases[] = {{'7', 3, "1.5", 1}, {'-', 0, "12", 1}, {'+', 0, "", 1},    {'-', 1, "1", 0},
                 {'+', 2, "1e", 0},  {'e', 1, "1", 1},  {'e', 2, "1e5", 0}, {'.', 1, "1", 1},
                 {'.', 3, "1.5", 0}, {'.', 0, "", 1},   {'e', 0, "", 1},    {'E', 1, "1", 0},
                 {' ', 0, "", 0},    {'x', 2, "12", 0}, {',', 1, "1", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(numeric_char_allowed(c.c, c.pos, c.contents), c.ok)
            << "'" << c.c << "' at " << c.pos << " in \"" << c.contents << "\"";
}

TEST_F(SettingsCallbacks, NumericFieldsRefuseBadCharacters) {
    ASSERT_SESSION(session);
    start();
    Widget f = distance_textField;
    field_set_text(f, "");
    // Typed one character at a time: "1e5" goes in; a second e or '.', a late '-' do not.
    const struct {
        const char *c;
        int pos;
        const char *after;
    } steps[] = {{"1", 0, "1"},    {"e", 1, "1e"},    {"5", 2, "1e5"},
                 {"e", 3, "1e5"},  {".", 1, "1.e5"},  {".", 4, "1.e5"},
                 {"-", 2, "1.e5"}, {"-", 0, "-1.e5"}, {"x", 5, "-1.e5"}};
    for (const auto &s : steps) {
        XmTextFieldInsert(f, s.pos, const_cast<char *>(s.c));
        EXPECT_EQ(field(f), s.after) << s.c << " at " << s.pos;
    }
    // Longer insertions (pastes, programs writing the field) are not checked.
    XmTextFieldInsert(f, 5, const_cast<char *>("ee"));
    EXPECT_EQ(field(f), "-1.e5ee");
    // Every window's numeric fields carry the check; the contrast fields do not.
    for (Widget w :
         {theta_textField, beam_x_textField, lw_textField, ovf_textField, fcslab_textField,
          stride_textField, bgfract_textField, textField_dps_nspots, h_textField, cmass_box_x}) {
        field_set_text(w, "2");
        XmTextFieldInsert(w, 1, const_cast<char *>("-"));
        EXPECT_EQ(field(w), "2") << XtName(w);
    }
    field_set_text(cmax_textField, "2");
    XmTextFieldInsert(cmax_textField, 1, const_cast<char *>("-"));
    EXPECT_EQ(field(cmax_textField), "2-");
}

TEST_F(SettingsCallbacks, BeamArrowsStepAndRepeat) {
    ASSERT_SESSION(session);
    start();
    Widget right = XtNameToWidget(settingWindow, "*arrowButton3");
    Widget left = XtNameToWidget(settingWindow, "*arrowButton2");
    Widget up = XtNameToWidget(settingWindow, "*arrowButton5");
    Widget down = XtNameToWidget(settingWindow, "*arrowButton4");
    ASSERT_TRUE(right && left && up && down);
    beam_center_mode = 1;
    field_set_text(beam_x_textField, "500");
    field_set_text(beam_y_textField, "400");
    // A click: exactly one internal pixel.
    arrow(right, XmCR_ARM, Beam_X_Arrow_Cb);
    arrow(right, XmCR_DISARM, Beam_X_Arrow_Cb);
    run_past(400); // past the first repeat's time: none comes after a click
    EXPECT_EQ(field(beam_x_textField), "501");
    EXPECT_EQ(beam_x_pixels, 501);
    EXPECT_EQ(beam_y_pixels, 400);
    arrow(up, XmCR_ARM, Beam_Y_Arrow_Cb);
    arrow(up, XmCR_DISARM, Beam_Y_Arrow_Cb);
    EXPECT_EQ(field(beam_y_textField), "399");
    arrow(down, XmCR_ARM, Beam_Y_Arrow_Cb);
    arrow(down, XmCR_DISARM, Beam_Y_Arrow_Cb);
    EXPECT_EQ(beam_y_pixels, 400);

    // Held: one step at the press, the next 250 ms later, then one every 50 ms. A loaded
    // machine only delays the timer, so the test waits for each step, counts them exactly and
    // checks only the least time they can take: step k no sooner than 250 + 50 (k - 1) ms
    // after the press (each repeat is armed when the one before has fired).
    const auto pressed = std::chrono::steady_clock::now();
    arrow(left, XmCR_ARM, Beam_X_Arrow_Cb);
    EXPECT_EQ(beam_x_pixels, 500);
    ASSERT_NE(arrow_timer_id, 0u);
    for (int k = 1; k <= 4; k++) {
        ASSERT_TRUE(run_until([&] { return beam_x_pixels != 501 - k; })) << "step " << k;
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - pressed);
        // 1 ms for the toolkit's wall clock against this steady one
        EXPECT_GE(waited.count(), (250 + 50 * (k - 1) - 1) * 1000) << "step " << k;
        EXPECT_EQ(beam_x_pixels, 500 - k) << "step " << k; // one pixel per step
    }
    arrow(left, XmCR_DISARM, Beam_X_Arrow_Cb);
    EXPECT_EQ(arrow_timer_id, 0u);
    run_past(200); // four steps' time: none comes after the release
    EXPECT_EQ(beam_x_pixels, 496);
    EXPECT_EQ(field(beam_x_textField), "496");
}

TEST_F(SettingsCallbacks, ArrowStepInMillimetres) {
    ASSERT_SESSION(session);
    start();
    Widget right = XtNameToWidget(settingWindow, "*arrowButton3");
    Widget up = XtNameToWidget(settingWindow, "*arrowButton5");
    beam_center_mode = 0;
    field_set_text(beam_x_textField, "51.25");
    field_set_text(beam_y_textField, "72.35");
    arrow(right, XmCR_ARM, Beam_X_Arrow_Cb);
    arrow(right, XmCR_DISARM, Beam_X_Arrow_Cb);
    EXPECT_EQ(field(beam_x_textField), "51.35"); // one pixel of 0.1 mm
    EXPECT_EQ(field(beam_y_textField), "72.35");
    EXPECT_NEAR(beam_x_pixels, 513, 1e-6);
    EXPECT_NEAR(beam_y_pixels, 300, 1e-6);
    arrow(up, XmCR_ARM, Beam_Y_Arrow_Cb); // up the image: the mm origin is at the bottom
    arrow(up, XmCR_DISARM, Beam_Y_Arrow_Cb);
    EXPECT_EQ(field(beam_y_textField), "72.45");
    EXPECT_NEAR(beam_y_pixels, 299, 1e-6);
}

TEST_F(SettingsCallbacks, UnitsRoundTrip) {
    ASSERT_SESSION(session);
    start();
    beam_center_mode = 1;
    field_set_text(beam_x_textField, "512");
    field_set_text(beam_y_textField, "300");
    BeamCenterUnitsCallback(toggle_beam_center_mm, nullptr, nullptr);
    EXPECT_EQ(beam_center_mode, 0);
    // (512 + 0.5) x 0.1 across; (1024 - 1 - 300 + 0.5) x 0.1 up from the bottom row.
    EXPECT_EQ(field(beam_x_textField), "51.25");
    EXPECT_EQ(field(beam_y_textField), "72.35");
    BeamCenterUnitsCallback(toggle_beam_center_mm, nullptr, nullptr); // already mm: nothing
    EXPECT_EQ(field(beam_x_textField), "51.25");
    BeamCenterUnitsCallback(toggle_beam_center_pixels, nullptr, nullptr);
    EXPECT_EQ(beam_center_mode, 1);
    EXPECT_EQ(field(beam_x_textField), "512");
    EXPECT_EQ(field(beam_y_textField), "300");
    // Return in a beam field takes both fields.
    field_set_text(beam_x_textField, "100");
    field_set_text(beam_y_textField, "200");
    beam_y_activateCallback(beam_y_textField, nullptr, nullptr);
    EXPECT_EQ(beam_x_pixels, 100);
    EXPECT_EQ(beam_y_pixels, 200);
}

// A centre typed far beyond any detector is refused as a header's is: the message on standard
// error and in the log, the centre in force kept and shown again (so later reads stay quiet).
TEST_F(SettingsCallbacks, FarOffCentreRefused) {
    ASSERT_SESSION(session);
    start();
    const struct {
        int mode;
        const char *good_x, *good_y, *bad_x, *bad_y, *said;
    } cases[] = {
        {1, "512", "300", "1000000000", "400", "beam centre 1e+09 400 is"},
        {0, "51.25", "72.35", "-2e8", "72.35", "beam centre -2e+08 72.35 is"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        beam_center_mode = c.mode;
        field_set_text(beam_x_textField, c.good_x);
        field_set_text(beam_y_textField, c.good_y);
        beam_x_activateCallback(beam_x_textField, nullptr, nullptr);
        ASSERT_NEAR(beam_x_pixels, 512, 1e-6);
        ASSERT_NEAR(beam_y_pixels, 300, 1e-6);
        field_set_text(beam_x_textField, c.bad_x);
        field_set_text(beam_y_textField, c.bad_y);
        testing::internal::CaptureStderr();
        beam_y_activateCallback(beam_y_textField, nullptr, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string line =
            std::string("ryzo: Beam Center: ") + c.said + " not usable; ignored\n";
        EXPECT_EQ(err, line);
        const std::string log = field(textwindow);
        EXPECT_EQ(log.substr(log.size() - std::min(log.size(), line.size())), line);
        EXPECT_NEAR(beam_x_pixels, 512, 1e-6);
        EXPECT_NEAR(beam_y_pixels, 300, 1e-6);
        EXPECT_EQ(field(beam_x_textField), c.good_x);
        EXPECT_EQ(field(beam_y_textField), c.good_y);
        testing::internal::CaptureStderr();
        beam_center_read_fields();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(SettingsCallbacks, GeometryFieldsAndFixToggles) {
    ASSERT_SESSION(session);
    start();
    field_set_text(distance_textField, "250.5");
    distance_activateCallback(distance_textField, nullptr, nullptr);
    EXPECT_EQ(distance, 250.5);
    field_set_text(wavelength_textField, "0.9795");
    wavelength_activateCallback(wavelength_textField, nullptr, nullptr);
    EXPECT_EQ(wavelength, 0.9795);
    field_set_text(pixelsize_textField, "0.172");
    pixelsize_activateCallback(pixelsize_textField, nullptr, nullptr);
    EXPECT_EQ(pixelsize, 0.172);
    field_set_text(theta_textField, "-15");
    twotheta_activateCallback(theta_textField, nullptr, nullptr);
    EXPECT_EQ(twotheta, -15);
    TwoThetaOrientationCallback(twotheta_horiz_toggleButton, nullptr, nullptr);
    EXPECT_EQ(twotheta_vertical, 0);
    TwoThetaOrientationCallback(twotheta_vert_toggleButton, nullptr, nullptr);
    EXPECT_EQ(twotheta_vertical, 1);

    // Arm callbacks: the toggle's state before the press decides.
    const struct {
        XtCallbackProc cb;
        Widget toggle;
        int *flag;
    } fixes[] = {{FixDistanceSettingsCallback, fixsettingstoggleButton1, &distance_set},
                 {FixPixelSizeSettingsCallback, fixsettingstoggleButton2, &pixelsize_set},
                 {FixWavelengthSettingsCallback, fixsettingstoggleButton3, &wavelength_set},
                 {FixBeamSettingsCallback, fixsettingstoggleButton4, &beam_center_set},
                 {FixTwothetaSettingsCallback, fixsettingstoggleButton5, &twotheta_set}};
    for (const auto &f : fixes) {
        ASSERT_NE(f.toggle, nullptr);
        XmToggleButtonSetState(f.toggle, False, False);
        f.cb(f.toggle, nullptr, nullptr);
        EXPECT_EQ(*f.flag, 1) << XtName(f.toggle);
        XmToggleButtonSetState(f.toggle, True, False);
        f.cb(f.toggle, nullptr, nullptr);
        EXPECT_EQ(*f.flag, 0) << XtName(f.toggle);
    }
}

TEST_F(SettingsCallbacks, GeometryFieldsRefuseValuesOutsideTheirRanges) {
    ASSERT_SESSION(session);
    start();
    const struct {
        Widget field;
        XtCallbackProc activate;
        double *setting;
        const char *good, *shown, *bad, *said;
        double value;
    } cases[] = {
        {distance_textField, distance_activateCallback, &distance, "250.5", "250.500", "1e-310",
         "ryzo: Distance 1e-310 is outside its range: a distance is 0.001 to 100000 mm", 250.5},
        {distance_textField, distance_activateCallback, &distance, "100000", "100000", "100000.01",
         "ryzo: Distance 100000.01 is outside its range: a distance is 0.001 to 100000 mm", 100000},
        {wavelength_textField, wavelength_activateCallback, &wavelength, "0.001", "0.00100",
         "0.0009",
         "ryzo: Wavelength 0.0009 is outside its range: a wavelength is 0.001 to 1000 Angstrom",
         0.001},
        // Above 10 a pixel size is micrometres: the field then shows the millimetres.
        {pixelsize_textField, pixelsize_activateCallback, &pixelsize, "10000", "10.0000", "10000.5",
         "ryzo: Pixel Size 10000.5 is outside its range: a pixel size is 0.001 to 10 mm (a value "
         "above 10 is micrometres, up to 10000)",
         10},
        {pixelsize_textField, pixelsize_activateCallback, &pixelsize, "75", "0.07500", "0",
         "ryzo: Pixel Size 0 is outside its range: a pixel size is 0.001 to 10 mm (a value above "
         "10 is micrometres, up to 10000)",
         0.075},
        {theta_textField, twotheta_activateCallback, &twotheta, "-360", "-360.00000", "361",
         "ryzo: 2-Theta 361 is outside its range: a two-theta is -360 to 360 degrees", -360},
    };
    // Every field holds its setting, as after a load.
    for (const auto &c : cases) {
        field_set_text(c.field, "1");
        c.activate(c.field, nullptr, nullptr);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bad);
        field_set_text(c.field, c.good);
        c.activate(c.field, nullptr, nullptr);
        ASSERT_DOUBLE_EQ(*c.setting, c.value);
        EXPECT_EQ(field(c.field), std::string(c.value == atof(c.good) ? c.good : c.shown));
        // Refused by Return and by leaving the window alike: said once, in the log too; the
        // setting stays and the field shows it again, so the next commit says nothing.
        for (bool by_leaving : {false, true}) {
            field_set_text(c.field, c.bad);
            testing::internal::CaptureStderr();
            if (by_leaving)
                s_leave_win_func(nullptr, nullptr, nullptr, nullptr);
            else
                c.activate(c.field, nullptr, nullptr);
            const std::string err = testing::internal::GetCapturedStderr();
            const std::string line = std::string(c.said) + "\n";
            EXPECT_EQ(err, line);
            const std::string log = field(textwindow);
            EXPECT_EQ(log.substr(log.size() - std::min(log.size(), line.size())), line);
            EXPECT_DOUBLE_EQ(*c.setting, c.value);
            EXPECT_EQ(field(c.field), c.shown);
            testing::internal::CaptureStderr();
            s_leave_win_func(nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_DOUBLE_EQ(*c.setting, c.value);
        }
    }
}

TEST_F(SettingsCallbacks, FixContrastFromToggleAndPopup) {
    ASSERT_SESSION(session);
    start();
    ASSERT_TRUE(ryzo_fontStruct[0] && ryzo_fontStruct[2]);
    const Font bold = ryzo_fontStruct[0]->fid, medium = ryzo_fontStruct[2]->fid;
    // The pop-up entries carry userData 1 and 2; a plain widget with that data stands in.
    Widget fix = XtVaCreateWidget("fix", xmPushButtonWidgetClass, controlWindow, XmNuserData,
                                  (XtPointer)1, nullptr);
    Widget automatic = XtVaCreateWidget("auto", xmPushButtonWidgetClass, controlWindow, XmNuserData,
                                        (XtPointer)2, nullptr);
    FixSettingsCallback(fix, nullptr, nullptr);
    EXPECT_EQ(contrast_set, 1);
    EXPECT_TRUE(XmToggleButtonGetState(fixsettingstoggleButton));
    EXPECT_EQ(text_font(cmin_textField), bold);
    EXPECT_EQ(text_font(cmax_textField), bold);
    FixSettingsCallback(automatic, nullptr, nullptr);
    EXPECT_EQ(contrast_set, 0);
    EXPECT_FALSE(XmToggleButtonGetState(fixsettingstoggleButton));
    EXPECT_EQ(text_font(cmax_textField), medium);
    // The toggle itself (off before the press): fixed.
    FixSettingsCallback(fixsettingstoggleButton, nullptr, nullptr);
    EXPECT_EQ(contrast_set, 1);
    EXPECT_EQ(text_font(cmin_textField), bold);
}

TEST_F(SettingsCallbacks, SmallSpotsReturnsToTheEarlierSmoothing) {
    ASSERT_SESSION(session);
    start();
    smooth_image = 25;
    smooth_image_set = 0;
    XmToggleButtonSetState(smallspotstoggleButton, False, False);
    SmallSpotsCallback(smallspotstoggleButton, nullptr, nullptr);
    EXPECT_EQ(smooth_image, 100);
    EXPECT_EQ(smooth_image_set, 1);
    XmToggleButtonSetState(smallspotstoggleButton, True, False);
    SmallSpotsCallback(nullptr, nullptr, nullptr); // as the socket calls it
    EXPECT_EQ(smooth_image, 25);
    XmToggleButtonSetState(smallspotstoggleButton, False, False);
    smooth_image = 50; // the level before the first use stays the one to return to
    SmallSpotsCallback(nullptr, nullptr, nullptr);
    XmToggleButtonSetState(smallspotstoggleButton, True, False);
    SmallSpotsCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(smooth_image, 25);

    XmToggleButtonSetState(weakdatatoggleButton, False, False);
    weak_data_set = 0;
    WeakDataCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(padsmooth, 1);
    EXPECT_EQ(weak_data_set, 1);
    XmToggleButtonSetState(weakdatatoggleButton, True, False);
    WeakDataCallback(weakdatatoggleButton, nullptr, nullptr);
    EXPECT_EQ(padsmooth, 0);
}

TEST_F(SettingsCallbacks, SmallSpotsGivenAtStartReturnsToFifty) {
    ASSERT_SESSION(session);
    start();
    smooth_image = 100; // Small Spots as a fixed setting
    smooth_image_set = 1;
    XmToggleButtonSetState(smallspotstoggleButton, True, False);
    SmallSpotsCallback(smallspotstoggleButton, nullptr, nullptr);
    EXPECT_EQ(smooth_image, 50);
    settingWindowClose(nullptr, nullptr, nullptr);
    show_settings_cb(nullptr, nullptr, nullptr);
    EXPECT_TRUE(XtIsManaged(settingWindow));
    settingWindowClose(nullptr, nullptr, nullptr);
    EXPECT_FALSE(XtIsManaged(settingWindow));
}

} // namespace
