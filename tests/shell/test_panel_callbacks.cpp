// Callbacks of the Properties, Background, Save, Info, Predictions and Help windows,
// in-process on a private Xvfb with the real widgets; null-argument calls as the socket and the
// keys make them.
#include "tests/shell/smv_image.hpp"
#include "tests/x_display.hpp"

#include "features/features.hpp"

#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/ToggleB.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <set>

namespace {

Widget child(Widget window, const char *name) {
    const std::string path = std::string("*") + name;
    return XtNameToWidget(window, path.c_str());
}

std::string text_of(Widget field) {
    std::string s;
    field_get_text(field, s);
    return s;
}

// Presses a toggle as the pointer does: arm (state before), then the state flips.
void press(Widget toggle, XtCallbackProc arm) {
    arm(toggle, nullptr, nullptr);
    XmToggleButtonSetState(toggle, XmToggleButtonGetState(toggle) ? False : True, True);
}

std::string scratch_dir() { return test_scratch_dir("ryzo_panels_"); }

// Unsigned 16-bit SMV whose value at (x, y) is 1 + (x + 7 y) % 2000.
std::string write_smv(const std::string &dir, const char *name, int w, int h) {
    return write_smv_image(dir + "/" + name, w, h,
                           [](int x, int y) { return 1 + (x + 7 * y) % 2000; });
}

int shell_status(const std::string &cmd) { return system(cmd.c_str()); }

struct Viewer : testing::Test {
    viewer_session session;
    std::string dir = scratch_dir();
    void start() {
        build_windows();
        init_ryzo();
        session.settle();
        load_image_file_once = 0; // the next load is the first: it fills the Load window
    }
};

} // namespace

// ---- Predictions window ----

TEST(PredictionArrows, StepTables) {
    struct peaks_case {
        int from;
        long direction;
        int expect;
    };
    // Steps of about 10 %, to the next multiple of 10; single steps up to 10.
    for (auto c : std::vector<peaks_case>{{300, 0, 330},
                                          {300, 1, 280}, // 300 / 1.1 = 272.7 -> 280
                                          {10, 0, 11},
                                          {10, 1, 9},
                                          {11, 1, 10},
                                          {1, 1, 1},
                                          {20, 1, 10},
                                          {12, 0, 20},
                                          {300, 7, 300}})
        EXPECT_EQ(next_max_spots(c.from, c.from, c.direction), c.expect)
            << c.from << " " << c.direction;
    struct sigma_case {
        double from;
        long direction;
        double expect;
    };
    for (auto c : std::vector<sigma_case>{{5, 0, 6},
                                          {5, 1, 4},
                                          {10, 0, 12},
                                          {10, 1, 8},
                                          {900, 0, 1000},
                                          {1000, 0, 1000},
                                          {1, 1, 1},
                                          {2.5, 1, 1.5},
                                          {6, 1, 5}})
        EXPECT_DOUBLE_EQ(next_min_sigma((int)c.from, c.from, c.direction), c.expect)
            << c.from << " " << c.direction;
    // Out-of-range fields do not overflow.
    EXPECT_GT(next_max_spots(2147483647, 2147483647, 0), 0);
    EXPECT_GE(next_min_sigma(0, 1e300, 1), 1.0);
}

TEST(PredictionArrows, ArrowsStepTheFields) {
    viewer_session session;
    ASSERT_SESSION(session);
    ASSERT_NE(CreatepredWindow(global_parent), nullptr);
    Widget spots_up = child(predWindow, "arrowButton8"),
           spots_down = child(predWindow, "arrowButton9");
    Widget sigma_up = child(predWindow, "arrowButton6"),
           sigma_down = child(predWindow, "arrowButton7");
    Widget space_up = child(predWindow, "arrowButton10"),
           space_down = child(predWindow, "arrowButton11");
    ASSERT_TRUE(spots_up && spots_down && sigma_up && sigma_down && space_up && space_down);

    field_set_text(textField_dps_nspots, "300");
    DPSMaxSpots = 300;
    MorePeaksCallback(spots_up, nullptr, nullptr);
    EXPECT_EQ(text_of(textField_dps_nspots), "330");
    EXPECT_EQ(DPSMaxSpots, 330);
    field_set_text(textField_dps_nspots, "300");
    DPSMaxSpots = 300;
    MorePeaksCallback(spots_down, nullptr, nullptr);
    EXPECT_EQ(text_of(textField_dps_nspots), "280");

    field_set_text(textField_dps_isigma, "10");
    DPSMinSigma = 10;
    MoreSigmaCallback(sigma_up, nullptr, nullptr);
    EXPECT_EQ(text_of(textField_dps_isigma), "12.00");
    MoreSigmaCallback(sigma_down, nullptr, nullptr);
    EXPECT_EQ(text_of(textField_dps_isigma), "10.00");
    field_set_text(textField_dps_isigma, "900");
    MoreSigmaCallback(sigma_up, nullptr, nullptr);
    EXPECT_EQ(text_of(textField_dps_isigma), "1000.00");
    MoreSigmaCallback(sigma_up, nullptr, nullptr);
    EXPECT_EQ(text_of(textField_dps_isigma), "1000.00");

    field_set_text(textField_dps_minspacing, "1");
    MinSpacingCallback(space_down, nullptr, nullptr);
    EXPECT_EQ(text_of(textField_dps_minspacing), "0");
    MinSpacingCallback(space_down, nullptr, nullptr); // stays at 0
    EXPECT_EQ(text_of(textField_dps_minspacing), "0");
    MinSpacingCallback(space_up, nullptr, nullptr);
    EXPECT_EQ(DPSSpotSpacing, 1);
}

TEST(PredictionWindow, ModesUnitsAndShowWithoutSpots) {
    viewer_session session;
    ASSERT_SESSION(session);
    build_windows();
    session.settle();
    // Picking modes by userData, with the line each writes.
    testing::internal::CaptureStderr();
    for (long mode : {1L, 2L, 3L, 9L}) {
        Arg arg;
        XtSetArg(arg, XmNuserData, (XtPointer)mode);
        Widget t = XmCreateToggleButton(predWindow, const_cast<char *>("probe"), &arg, 1);
        spotaction_armCb(t, nullptr, nullptr);
        if (mode <= 3) {
            EXPECT_EQ(hkl_spot_mode, mode);
        }
        XtDestroyWidget(t);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Add Spots...\nRemove Spots...\nPrint Spot Info...\nspotaction_armCb: Bad data\n");
    EXPECT_EQ(hkl_spot_mode, 3);

    // Units: 1.05 mm with pixels of 0.1 mm is internal pixel 10 (pixel centres at 0.05 mm).
    pixelsize = 0.1;
    image_width = image_height = 100;
    hkl_pixel_mode = 0;
    field_set_text(hkl_x_textField, "1.05");
    field_set_text(hkl_y_textField, "9.95");
    Arg arg;
    XtSetArg(arg, XmNuserData, (XtPointer)1);
    Widget to_pixels = XmCreateToggleButton(predWindow, const_cast<char *>("px"), &arg, 1);
    HKLUnitsCallback(to_pixels, nullptr, nullptr);
    EXPECT_EQ(hkl_pixel_mode, 1);
    EXPECT_EQ(text_of(hkl_x_textField), "10");
    EXPECT_EQ(text_of(hkl_y_textField), "0");
    HKLUnitsCallback(to_pixels, nullptr, nullptr); // already pixels: unchanged
    EXPECT_EQ(text_of(hkl_x_textField), "10");
    HKLUnitsCallback(nullptr, nullptr, nullptr); // userData 0: back to mm
    EXPECT_EQ(hkl_pixel_mode, 0);
    EXPECT_EQ(text_of(hkl_x_textField), "1.05");
    EXPECT_EQ(text_of(hkl_y_textField), "9.95");

    // Show Predictions with nothing loaded raises the Load window and notes the wish.
    reflection.count = 0;
    show_predictions = 0;
    XtUnmanageChild(fc_dialog);
    press(showPredtoggleButton, PredsCallback);
    EXPECT_EQ(show_predictions, 1);
    EXPECT_TRUE(XtIsManaged(fc_dialog));
    // Switching off through the key's null call acts on the toggle's present state (on).
    PredsCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(show_predictions, 0);
    PredsOnOff(1);
    EXPECT_TRUE(XmToggleButtonGetState(showPredtoggleButton));
    EXPECT_EQ(show_predictions, 1);
    PredsOnOff(0);
    EXPECT_FALSE(XmToggleButtonGetState(showPredtoggleButton));
    EXPECT_EQ(show_predictions, 0);
    predWindowClose(nullptr, nullptr, nullptr);
    EXPECT_FALSE(XtIsManaged(predWindow));
}

// ---- Info window ----

TEST(InfoWindow, ListingLinesBoldAndCut) {
    viewer_session session;
    ASSERT_SESSION(session);
    ASSERT_NE(CreateinfoWindow(global_parent), nullptr);
    const std::string longline = "x = " + std::string(1200, 'a');
    hdf5header = "entry/\nentry/data = 2048 x 2048, int32\nentry/count = 2048\n" + longline +
                 "\nentry/cube = 3 x 4 x 5, float\nno newline at the end";
    data_format = FMT_HDF5;
    show_header_cb(nullptr, nullptr, nullptr);
    session.settle();
    EXPECT_TRUE(XtIsManaged(infoWindow));
    EXPECT_TRUE(XtIsManaged(infolist));
    EXPECT_FALSE(XtIsManaged(infotext));
    int n = 0;
    XmStringTable items = nullptr;
    XtVaGetValues(infolist, XmNitemCount, &n, XmNitems, &items, nullptr);
    ASSERT_EQ(n, 5);
    const bool bold_expected[] = {false, true, false, false, true};
    for (int i = 0; i < n; i++) {
        char *text = nullptr;
        const bool bold =
            XmStringGetLtoR(items[i], const_cast<char *>("MY_BOLD_FONT"), &text) == True;
        XtFree(text);
        EXPECT_EQ(bold, bold_expected[i]) << i;
        const bool medium = XmStringGetLtoR(items[i], const_cast<char *>("MY_FONT"), &text) == True;
        XtFree(text);
        EXPECT_NE(bold, medium) << i;
    }
    char *text = nullptr;
    ASSERT_TRUE(XmStringGetLtoR(items[3], const_cast<char *>("MY_FONT"), &text));
    EXPECT_EQ(std::string(text), longline.substr(0, 1000) + "...");
    XtFree(text);
    // The list is left alone while a double-click reloads.
    hdf5header = "other = 5 x 5, int\n";
    skip_redraw_hdf5_header = 1;
    show_hdf5_header();
    XtVaGetValues(infolist, XmNitemCount, &n, nullptr);
    EXPECT_EQ(n, 5);
    skip_redraw_hdf5_header = 0;

    // Other formats: the header text, shown from its start.
    data_format = FMT_SMV;
    header_info = "HEADER_BYTES = 512\nDIM = 2\n";
    show_header_cb(nullptr, nullptr, nullptr);
    EXPECT_TRUE(XtIsManaged(infotext));
    EXPECT_EQ(text_of(infotext), header_info);
    // The loader's refresh leaves a closed window closed.
    infoWindowClose(nullptr, nullptr, nullptr);
    EXPECT_FALSE(XtIsManaged(infoWindow));
    info_text_hook("tiff directory", 0);
    EXPECT_FALSE(XtIsManaged(infoWindow));
    info_text_hook("tiff directory", 1);
    EXPECT_TRUE(XtIsManaged(infoWindow));
    EXPECT_EQ(text_of(infotext), "tiff directory");
}

TEST_F(Viewer, InfoDoubleClickLoadsThatDataSet) {
    ASSERT_SESSION(session);
    const std::string path = dir + "/two.h5";
    ASSERT_EQ(
        shell_status("/usr/bin/python3 -c \"import h5py, numpy; f = h5py.File('" + path +
                     "', 'w'); f['entry/data/data'] = numpy.full((30, 20), 7, 'i4'); "
                     "f['other/image'] = numpy.arange(600, dtype='i4').reshape(30, 20) + 100; "
                     "f.close()\""),
        0);
    start();
    ASSERT_EQ(load_image_file(path.c_str(), &mar), 1);
    session.settle();
    EXPECT_EQ(mar.idata[5], 7);
    show_header_cb(nullptr, nullptr, nullptr);
    session.settle();
    int n = 0;
    XmStringTable items = nullptr;
    XtVaGetValues(infolist, XmNitemCount, &n, XmNitems, &items, nullptr);
    int position = 0;
    for (int i = 0; i < n && !position; i++) {
        char *text = nullptr;
        if (XmStringGetLtoR(items[i], const_cast<char *>("MY_BOLD_FONT"), &text) &&
            std::string(text).rfind("/other/image = 30 x 20", 0) == 0)
            position = i + 1;
        XtFree(text);
    }
    ASSERT_GT(position, 0) << hdf5header;
    XmListCallbackStruct cbs = {};
    cbs.reason = XmCR_DEFAULT_ACTION;
    cbs.item = items[position - 1];
    cbs.item_position = position;
    infolist_Callback(infolist, nullptr, &cbs);
    session.settle();
    EXPECT_EQ(image_width, 20);
    EXPECT_EQ(image_height, 30);
    EXPECT_EQ(mar.idata[0], 100);
    EXPECT_EQ(mar.idata[599], 699);
    // The listing stayed as it was during the pick.
    int after = 0;
    XtVaGetValues(infolist, XmNitemCount, &after, nullptr);
    EXPECT_EQ(after, n);
}

// While the Info window is shown, each image shown puts its header there; a closed Info window
// stays closed through later loads.
TEST_F(Viewer, InfoWindowFollowsEachImage) {
    ASSERT_SESSION(session);
    const std::string a = write_smv(dir, "info_a.img", 40, 30);
    const std::string b = write_smv(dir, "info_b.img", 50, 20);
    start();
    ASSERT_EQ(load_image_file(a.c_str(), &mar), 1);
    show_header_cb(nullptr, nullptr, nullptr);
    session.settle();
    ASSERT_TRUE(XtIsManaged(infoWindow));
    EXPECT_NE(text_of(infotext).find("SIZE1=40;"), std::string::npos) << text_of(infotext);
    ASSERT_EQ(load_image_file(b.c_str(), &mar), 1);
    EXPECT_TRUE(XtIsManaged(infoWindow));
    EXPECT_NE(text_of(infotext).find("SIZE1=50;"), std::string::npos) << text_of(infotext);
    EXPECT_EQ(text_of(infotext).find("SIZE1=40;"), std::string::npos);
    infoWindowClose(nullptr, nullptr, nullptr);
    ASSERT_EQ(load_image_file(a.c_str(), &mar), 1);
    EXPECT_FALSE(XtIsManaged(infoWindow));
}

// An HDF5 file whose data set cannot be shown raises the Info window with the file's listing,
// for the user to pick another; a file that is no readable HDF5 file at all leaves a closed
// Info window closed.
TEST_F(Viewer, Hdf5FailuresAndTheInfoWindow) {
    ASSERT_SESSION(session);
    const std::string line = dir + "/line.h5", broken = dir + "/broken.h5";
    ASSERT_EQ(shell_status("/usr/bin/python3 -c \"import h5py, numpy; f = h5py.File('" + line +
                           "', 'w'); f['entry/data/data'] = numpy.arange(10, dtype='i4'); "
                           "f.close()\""),
              0);
    ASSERT_EQ(shell_status("head -c 700 " + line + " > " + broken), 0);
    start();
    infoWindowClose(nullptr, nullptr, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_image_file(broken.c_str(), &mar), -1);
    session.settle();
    EXPECT_FALSE(XtIsManaged(infoWindow));
    EXPECT_EQ(load_image_file(line.c_str(), &mar), -1);
    session.settle();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(XtIsManaged(infoWindow));
    EXPECT_TRUE(XtIsManaged(infolist));
    int n = 0;
    XtVaGetValues(infolist, XmNitemCount, &n, nullptr);
    EXPECT_GT(n, 0);
    EXPECT_NE(hdf5header.find("/entry/data/data"), std::string::npos) << hdf5header;
}

// The socket's raise_window and lower_window act on the window their argument names.
TEST_F(Viewer, SocketRaisesAndLowersNamedWindows) {
    ASSERT_SESSION(session);
    start();
    const struct {
        const char *word;
        Widget *window;
    } cases[] = {{"Load", &fc_dialog}, {"magnifyXYZ", &magnifyWindow}, {"LINE", &lineWindow}};
    for (const auto &c : cases) {
        parse_input(("raise_window " + std::string(c.word) + "\n").c_str());
        session.settle();
        EXPECT_TRUE(XtIsManaged(*c.window)) << c.word;
        parse_input(("lower_window " + std::string(c.word) + "\n").c_str());
        session.settle();
        EXPECT_FALSE(XtIsManaged(*c.window)) << c.word;
    }
}

// ---- Properties window ----

TEST_F(Viewer, NumberOfColoursAndLogScaleChangeThePicture) {
    ASSERT_SESSION(session);
    start();
    const std::string path = write_smv(dir, "ramp_0001.img", 200, 200);
    ASSERT_EQ(load_image_file(path.c_str(), &mar), 1);
    session.settle();
    auto distinct = [] {
        std::set<uint32_t> seen;
        const uint32_t *p = reinterpret_cast<const uint32_t *>(mar.cdata.data());
        for (size_t i = 0; i < (size_t)image_width * image_height; i++)
            seen.insert(p[i] & 0xffffff);
        return seen.size();
    };
    EXPECT_GT(distinct(), 100u); // 1024 colours on TrueColor

    Widget sixteen = child(propertyWindow, "toggleButton8");
    ASSERT_TRUE(sixteen);
    press(sixteen, NcolorsCallback);
    EXPECT_EQ(ncolors, 16);
    EXPECT_LE(distinct(), 16u + 2); // the ramp, with overload and underload colours
    // The same choice again does nothing; the socket's null call reads the set toggle.
    NcolorsCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(ncolors, 16);

    // Log: the file is read again and each value v becomes rint(5561.56 ln(2 v)).
    Widget log = child(propertyWindow, "toggleButton35"),
           linear = child(propertyWindow, "toggleButton34");
    ASSERT_TRUE(log && linear);
    const int32_t before = mar.idata[3 * 200 + 5]; // 1 + (5 + 21) = 27
    ASSERT_EQ(before, 27);
    press(log, LogScaleCallback);
    EXPECT_EQ(logscale, 1);
    EXPECT_EQ(mar.idata[3 * 200 + 5], (int32_t)std::rint(5561.56 * std::log(2.0 * 27)));
    press(linear, LogScaleCallback);
    EXPECT_EQ(logscale, 0);
    EXPECT_EQ(mar.idata[3 * 200 + 5], 27);

    // Slab combination: the null call takes the set toggle (Sum), which changes nothing.
    SlabCombineCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(sum_slabs, 1);
    press(child(propertyWindow, "toggleButton33"), SlabCombineCallback);
    EXPECT_EQ(sum_slabs, 0);
    propertyWindowClose(nullptr, nullptr, nullptr);
    EXPECT_FALSE(XtIsManaged(propertyWindow));
}

TEST_F(Viewer, OverloadRedrawsOncePerChangeAndAnchorRestoresRings) {
    ASSERT_SESSION(session);
    start();
    const std::string path = write_smv(dir, "ovf_0001.img", 50, 50);
    ASSERT_EQ(load_image_file(path.c_str(), &mar), 1);
    session.settle();
    auto redraws = [](auto action) {
        debug = 1;
        testing::internal::CaptureStderr();
        action();
        debug = 0;
        const std::string err = testing::internal::GetCapturedStderr();
        int n = 0;
        for (size_t p = 0; (p = err.find("Called redraw_image.", p)) != std::string::npos; p++)
            n++;
        return n;
    };
    ovf_value_set = 0;
    field_set_text(ovf_textField, "1500");
    // The first commit (pointer leaving the window) does not fix the threshold.
    EXPECT_EQ(redraws([] { ovf_activateCallback(nullptr, nullptr, nullptr); }), 1);
    EXPECT_EQ(ovf_value, 1500);
    EXPECT_EQ(ovf_value_set, 0);
    field_set_text(ovf_textField, "300.7");
    EXPECT_EQ(redraws([] { ovf_activateCallback(nullptr, nullptr, nullptr); }), 1);
    EXPECT_EQ(ovf_value, 300);
    EXPECT_EQ(ovf_value_set, 1);
    EXPECT_EQ(redraws([] { ovf_activateCallback(nullptr, nullptr, nullptr); }), 0);
    // (49, 49) holds 1 + 49 + 7 x 49 = 393: an overload at 300, in the overload colour.
    const uint32_t *p = reinterpret_cast<const uint32_t *>(mar.cdata.data());
    EXPECT_EQ(p[49 * 50 + 49] & 0xffffff, ovf_pixel & 0xffffff);
    // "Show Pixels >" off (the null call acts on the toggle, which is on): the ramp's colour.
    ASSERT_TRUE(XmToggleButtonGetState(showovftoggleButton));
    ShowOvfCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(show_ovf, 0);
    EXPECT_NE(p[49 * 50 + 49] & 0xffffff, ovf_pixel & 0xffffff);

    // Anchor1 keeps one ring; leaving it gives the earlier list back.
    nrshells = 3;
    rings_set = 0;
    res_shells[0] = 4.0;
    show_rings = 1;
    XmToggleButtonSetState(child(propertyWindow, "toggleButton22"), True, True);
    press(child(propertyWindow, "toggleButton31"), RingsCallback);
    EXPECT_EQ(show_rings, 2);
    EXPECT_EQ(nrshells, 1);
    EXPECT_EQ(rings_set, 1);
    res_shells[0] = 2.2; // the anchored ring
    press(child(propertyWindow, "toggleButton23"), RingsCallback);
    EXPECT_EQ(show_rings, 0);
    EXPECT_EQ(nrshells, 3);
    EXPECT_EQ(rings_set, 0);
    EXPECT_DOUBLE_EQ(res_shells[0], 4.0);
    // The null call acts on the set toggle (Off).
    show_rings = 1;
    RingsCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(show_rings, 0);
}

// ---- Save, Background, Help ----

TEST(SmallPanels, SaveBackgroundAndHelp) {
    viewer_session session;
    ASSERT_SESSION(session);
    build_windows();
    session.settle();

    // Magnify while Binary is chosen: Ascii instead, with its extension; Binary unusable.
    save_format = 1;
    XmToggleButtonSetState(toggle_savebinary, True, True);
    field_set_text(savefile_textField, "frame_0001.img");
    press(child(saveWindow, "toggle_savemagnify"), savewindow_armCb);
    EXPECT_EQ(save_window, 1);
    EXPECT_EQ(save_format, 0);
    EXPECT_EQ(text_of(savefile_textField), "frame_0001.asc");
    EXPECT_TRUE(XmToggleButtonGetState(toggle_saveascii));
    EXPECT_FALSE(XmToggleButtonGetState(toggle_savebinary));
    EXPECT_FALSE(XtIsSensitive(toggle_savebinary));
    press(toggle_savejpeg, saveformat_armCb);
    EXPECT_EQ(save_format, 4);
    EXPECT_EQ(text_of(savefile_textField), "frame_0001.jpg");
    press(child(saveWindow, "toggle_saveimage"), savewindow_armCb);
    EXPECT_EQ(save_window, 0);
    EXPECT_TRUE(XtIsSensitive(toggle_savebinary));

    // Background: Display makes the source Calculate and the file group unusable.
    XmToggleButtonSetState(toggle_bg_File, True, True);
    press(toggle_show_bg, ShowBackgroundCallback);
    EXPECT_TRUE(XmToggleButtonGetState(toggle_bg_Auto));
    EXPECT_FALSE(XmToggleButtonGetState(toggle_bg_File));
    EXPECT_FALSE(XtIsSensitive(bgfile_bulletinBoard));
    EXPECT_FALSE(XtIsSensitive(sub_bulletinBoard));
    EXPECT_TRUE(XtIsSensitive(bgmode_bulletinBoard));
    XmToggleButtonSetState(toggle_bg_File, True, False);
    ShowSpotsCallback(nullptr, nullptr, nullptr);
    EXPECT_TRUE(XtIsSensitive(bgfile_bulletinBoard));
    EXPECT_TRUE(XtIsSensitive(sub_bulletinBoard));
    SubAutomaticCallback(nullptr, nullptr, nullptr);
    EXPECT_FALSE(XtIsSensitive(bgfile_bulletinBoard));
    EXPECT_TRUE(XtIsSensitive(bgmode_bulletinBoard));
    SubFileCallback(nullptr, nullptr, nullptr);
    EXPECT_TRUE(XtIsSensitive(bgfile_bulletinBoard));
    EXPECT_FALSE(XtIsSensitive(bgmode_bulletinBoard));
    field_set_text(fcdir_textField, "/data/run1/");
    snprintf(image_filename, sizeof image_filename, "/data/run1/lyso_0007.cbf");
    edit_background_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(text_of(bgdir_textField), "/data/run1/");
    EXPECT_EQ(text_of(bgfile_textField), "lyso_0007.cbf");
    EXPECT_TRUE(XtIsManaged(backgroundWindow));

    // Help: one page at a time; bad data shows none but raises the dialog.
    Arg arg;
    XtSetArg(arg, XmNuserData, (XtPointer)3);
    Widget item = XmCreatePushButton(controlWindow, const_cast<char *>("probe"), &arg, 1);
    openhelpCB(item, nullptr, nullptr);
    EXPECT_TRUE(XtIsManaged(line_Help_Window));
    EXPECT_FALSE(XtIsManaged(ryzo_Help_Window));
    EXPECT_TRUE(XtIsManaged(ryzo_helpDialog));
    XtSetArg(arg, XmNuserData, (XtPointer)13);
    XtSetValues(item, &arg, 1);
    testing::internal::CaptureStderr();
    openhelpCB(item, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad user data.\n");
    EXPECT_FALSE(XtIsManaged(line_Help_Window));
    closehelpCB(nullptr, nullptr, nullptr);
    EXPECT_FALSE(XtIsManaged(ryzo_helpDialog));
}

TEST(LineOptions, SettingsFromTheToggles) {
    viewer_session session;
    ASSERT_SESSION(session);
    ASSERT_NE(CreatepropertyWindow(global_parent), nullptr);
    linewindowstatus = 0; // a histogram: nothing to sample again
    press(child(propertyWindow, "toggleButton15"), LineSampleCallback);
    EXPECT_EQ(linesample, 4);
    LineSampleCallback(nullptr, nullptr, nullptr); // the set toggle: 4 again
    EXPECT_EQ(linesample, 4);
    press(child(propertyWindow, "toggleButton24"), LineInterpCallback);
    EXPECT_EQ(lineinterp, 1);
    // Dots is plot style 1, Line style 0.
    press(child(propertyWindow, "toggleButton17"), PlotmodeCallback);
    EXPECT_EQ(plotmode[0], 1);
    press(child(propertyWindow, "toggleButton18"), PlotmodeCallback);
    EXPECT_EQ(plotmode[0], 0);
    Arg arg;
    XtSetArg(arg, XmNuserData, (XtPointer)5);
    Widget bad = XmCreateToggleButton(propertyWindow, const_cast<char *>("probe"), &arg, 1);
    testing::internal::CaptureStderr();
    LineSampleCallback(bad, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad line sample value: 5\n");
    EXPECT_EQ(linesample, 4);

    // Thickness: down at 1 stays 1; up from 1 gives 2.
    Widget down = child(propertyWindow, "arrowButton1"), up = child(propertyWindow, "arrowButton");
    ASSERT_TRUE(down && up);
    field_set_text(lw_textField, "1");
    lw_Arrow_Cb(down, nullptr, nullptr);
    EXPECT_EQ(linewidth, 1);
    EXPECT_EQ(text_of(lw_textField), "1");
    lw_Arrow_Cb(up, nullptr, nullptr);
    EXPECT_EQ(linewidth, 2);
    EXPECT_EQ(text_of(lw_textField), "2");

    // Plot type: circle by centre, then the radius; the null call keeps the set toggle's mode.
    press(child(propertyWindow, "pushButton"), LineModeCallback);
    EXPECT_EQ(rb_mode, 1);
    press(child(propertyWindow, "pushButton4"), LineModeCallback);
    EXPECT_EQ(rb_mode, 3);
    LineModeCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(rb_mode, 3);
    press(child(propertyWindow, "pushButton1"), LineModeCallback);
    EXPECT_EQ(rb_mode, 4);
}
