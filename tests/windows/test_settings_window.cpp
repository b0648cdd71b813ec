// The Settings window as built: its widget tree against the layout written out by hand, in
// both caption modes, and its place on the screen.
#include "tests/windows/widget_table.hpp"

namespace {

// Builds the Settings window once per caption mode and compares it, from the dialog shell down,
// with a single constant table. Unlike a window whose first choices follow the options, this one
// is expected to start the same in both runs: Horiz. and pixels set, the other toggles clear and
// the text fields empty. The two tests differ only in the mode they hand to expect_settings_tree,
// which starts the session, builds the window, checks the tree and then counts the radio boxes.
// The rows can be const because nothing has to be filled in between runs.
constexpr int NO = 0, YES = 1;

// clang-format off
const widget_row settings_rows[] = {
    {"", "XmDialogShell", 162, 154, 361, 422, NO, ANY, nullptr, 0},
    // A dialog's top widget reads back its shell's position; its own is checked on screen.
    {"settingWindow", "XmBulletinBoard", ANY, ANY, 361, 422, NO, ANY, nullptr, 0},
    {"settingWindow.label65", "XmLabel", 150, 137, 60, 22, YES, ANY, "2-Theta", 0},
    {"settingWindow.bulletinBoard6", "XmBulletinBoard", 20, 147, 320, 76, YES, ANY, nullptr, 0},
    {"settingWindow.bulletinBoard6.fixsettingstoggleButton5", "XmToggleButton", 280, 25, 20, 24, YES, 0, "", 0, nullptr, "arm:FixTwothetaSettingsCallback"},
    {"settingWindow.bulletinBoard6.label62", "XmLabel", 113, 27, 49, 20, YES, ANY, "( deg )", 0},
    {"settingWindow.bulletinBoard6.theta_textField", "XmTextField", 35, 27, 68, 23, YES, ANY, nullptr, 0, "", "activate:twotheta_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    // The boxes place and size their toggles: with caption bitmaps each takes its picture's
    // width, whatever width it asked for.
    {"settingWindow.bulletinBoard6.twotheta_radioBox", "XmRowColumn", 194, 15, 68, 45, YES, ANY, nullptr, 0},
    {"settingWindow.bulletinBoard6.twotheta_radioBox.twotheta_horiz_toggleButton", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 1, "Horiz.", 0, nullptr, "arm:TwoThetaOrientationCallback"},
    {"settingWindow.bulletinBoard6.twotheta_radioBox.twotheta_vert_toggleButton", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, "Vert.", 1, nullptr, "arm:TwoThetaOrientationCallback"},
    {"settingWindow.label63", "XmLabel", 289, 16, 30, 22, YES, ANY, "Fix", 0},
    {"settingWindow.fixsettingstoggleButton3", "XmToggleButton", 300, 100, 20, 24, YES, 0, "", 0, nullptr, "arm:FixWavelengthSettingsCallback"},
    {"settingWindow.fixsettingstoggleButton2", "XmToggleButton", 300, 70, 20, 24, YES, 0, "", 0, nullptr, "arm:FixPixelSizeSettingsCallback"},
    {"settingWindow.fixsettingstoggleButton1", "XmToggleButton", 300, 40, 20, 24, YES, 0, "", 0, nullptr, "arm:FixDistanceSettingsCallback"},
    {"settingWindow.smallspotstoggleButton", "XmToggleButton", 39, 360, 120, 24, YES, 0, "Small Spots", 0, nullptr, "arm:SmallSpotsCallback"},
    {"settingWindow.weakdatatoggleButton", "XmToggleButton", 159, 360, 120, 24, YES, 0, "Weak Data", 0, nullptr, "arm:WeakDataCallback"},
    {"settingWindow.fixsettingstoggleButton", "XmToggleButton", 39, 385, 120, 24, YES, 0, "Fix Contrast", 0, nullptr, "arm:FixSettingsCallback"},
    {"settingWindow.pushButton19", "XmPushButton", 285, 376, 55, 34, YES, ANY, "Close", 0, nullptr, "activate:settingWindowClose"},
    {"settingWindow.label17", "XmLabel", 235, 95, 8, 10, YES, ANY, ".", 0},
    {"settingWindow.label14", "XmLabel", 223, 40, 49, 20, YES, ANY, "( mm )", 0},
    {"settingWindow.label15", "XmLabel", 223, 70, 49, 20, YES, ANY, "( mm )", 0},
    {"settingWindow.label16", "XmLabel", 223, 100, 49, 20, YES, ANY, "( A )", 0},
    {"settingWindow.pixelsize_textField", "XmTextField", 150, 70, 68, 23, YES, ANY, nullptr, 0, "", "activate:pixelsize_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"settingWindow.label8", "XmLabel", 10, 70, 130, 22, YES, ANY, "Pixel Size:", 0},
    {"settingWindow.label13", "XmLabel", 135, 238, 90, 22, YES, ANY, "Beam Center", 0},
    {"settingWindow.bulletinBoard", "XmBulletinBoard", 20, 248, 320, 100, YES, ANY, nullptr, 0},
    {"settingWindow.bulletinBoard.fixsettingstoggleButton4", "XmToggleButton", 280, 40, 20, 24, YES, 0, "", 0, nullptr, "arm:FixBeamSettingsCallback"},
    {"settingWindow.bulletinBoard.magnify_radioBox2", "XmRowColumn", 194, 30, 68, 45, YES, ANY, nullptr, 0},
    {"settingWindow.bulletinBoard.magnify_radioBox2.toggle_beam_center_mm", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, "mm", 0, nullptr, "arm:BeamCenterUnitsCallback"},
    {"settingWindow.bulletinBoard.magnify_radioBox2.toggle_beam_center_pixels", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 1, "pixels", 1, nullptr, "arm:BeamCenterUnitsCallback"},
    {"settingWindow.bulletinBoard.beam_x_textField", "XmTextField", 35, 25, 68, 23, YES, ANY, nullptr, 0, "", "activate:beam_x_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"settingWindow.bulletinBoard.beam_y_textField", "XmTextField", 35, 57, 68, 23, YES, ANY, nullptr, 0, "", "activate:beam_y_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"settingWindow.bulletinBoard.arrowButton4", "XmArrowButton", 135, 62, 22, 22, YES, ANY, nullptr, 1, nullptr, "arm:Beam_Y_Arrow_Cb disarm:Beam_Y_Arrow_Cb"},
    {"settingWindow.bulletinBoard.arrowButton3", "XmArrowButton", 156, 41, 22, 22, YES, ANY, nullptr, 0, nullptr, "arm:Beam_X_Arrow_Cb disarm:Beam_X_Arrow_Cb"},
    {"settingWindow.bulletinBoard.arrowButton5", "XmArrowButton", 135, 20, 22, 22, YES, ANY, nullptr, 0, nullptr, "arm:Beam_Y_Arrow_Cb disarm:Beam_Y_Arrow_Cb"},
    {"settingWindow.bulletinBoard.arrowButton2", "XmArrowButton", 114, 41, 22, 22, YES, ANY, nullptr, 1, nullptr, "arm:Beam_X_Arrow_Cb disarm:Beam_X_Arrow_Cb"},
    {"settingWindow.bulletinBoard.label12", "XmLabel", 10, 57, 20, 22, YES, ANY, "Y:", 0},
    {"settingWindow.bulletinBoard.label10", "XmLabel", 10, 25, 20, 22, YES, ANY, "X:", 0},
    {"settingWindow.wavelength_textField", "XmTextField", 150, 100, 68, 23, YES, ANY, nullptr, 0, "", "activate:wavelength_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"settingWindow.label9", "XmLabel", 10, 100, 130, 22, YES, ANY, "Wavelength:", 0},
    {"settingWindow.distance_textField", "XmTextField", 150, 40, 68, 23, YES, ANY, nullptr, 0, "", "activate:distance_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"settingWindow.label11", "XmLabel", 10, 40, 130, 22, YES, ANY, "Distance:", 0},
};
// clang-format on

void expect_settings_tree(int caption_mode) {
    // The mode goes in when the session starts, before any widget exists, and the same value is
    // passed to expect_tree below. The session is local, so each call gets its own and it outlives
    // the checks made on its widgets.
    viewer_session session(session_options(caption_mode));
    // Must precede the builder, which is given the session's global_parent. A fatal failure
    // returns from this helper, which is why it is void.
    ASSERT_SESSION(session);
    // The window is built but not managed here, which agrees with the NO in the first two rows of
    // the table.
    Widget top = CreatesettingWindow(global_parent);
    // Checks that the returned widget and the global settingWindow are one and the same before
    // anything is read from its parent.
    ASSERT_EQ(top, settingWindow);
    // The parent is the shell, matched by the row with the empty path; passing top itself would
    // leave that row without its widget. Positions of inner widgets count from their own parent:
    // label62 at x 113 is measured inside bulletinBoard6, which itself lies at x 20 in the window.
    // The row count comes from the array, so a row can be added without touching this call.
    expect_tree(XtParent(top), settings_rows, std::size(settings_rows), caption_mode);
    // The two boxes are twotheta_radioBox and magnify_radioBox2. The single toggles, such as Small
    // Spots or the Fix column, belong to neither and may all be clear at once, as the table
    // expects. A new radio box needs this count raised along with its rows.
    EXPECT_EQ(expect_one_set_per_radio_box(top), 2);
}

} // namespace

// Mode 0 draws the captions as text, so this run is the one that shows the strings in the table as
// labels.
TEST(SettingsWindow, TreeWithTextCaptions) { expect_settings_tree(0); }
// Mode 1 uses pictures for captions. The table is the same, so a geometry given as a number must
// hold in both modes, and a size that depends on the caption has to be ANY, as for the toggles
// inside the radio boxes.
TEST(SettingsWindow, TreeWithCaptionBitmaps) { expect_settings_tree(1); }
