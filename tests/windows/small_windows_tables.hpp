// Reference tables of the Background, Save, Info and Predictions windows as their builders
// leave them (before the windows are realized): one row per widget, written from the windows'
// layout descriptions, plus the widgets Motif itself adds (scroll bars, a paned window's sash).
#pragma once

// Each test helper keeps its names apart: test files of several helpers link into one binary.
namespace small_window_tables {

// Any value: what the layout leaves to Motif (sizes of toggles placed by a radio box, the top
// widget's position, which its dialog shell governs until the window is shown).
inline constexpr int any = -1000;

// One expected widget, filled in by position, so the field order is part of the tables' format.
// Several neighbours share a type: swapping managed with set, or value with label, would still
// compile and would quietly change what every row says. A new field belongs at the end, or all the
// rows must be edited with it. In each table the first row is the shell, the second is the top
// widget, and a parent's row comes before the rows of its children.
struct widget_row {
    // Widget names joined by dots, starting at the shell's child, so a name cannot itself contain
    // a dot. The last name alone is not a key: info_rows has a VertScrollBar under
    // infoWindow.ScrolledinfoWindow and another under infoWindow.rowcol.infolistSW, and the full
    // path is what tells them apart. Renaming a container means changing the path of everything
    // below it.
    const char *path; // below the dialog shell; "" is the shell itself
    // The class actually created, which may differ from the role a name suggests. A radio box is
    // an XmRowColumn, because Motif has no separate class for it, and the separator in the paned
    // window is a gadget, which draws in its parent's window and has none of its own. The top
    // widget is an XmForm in three of the tables and an XmBulletinBoard in pred_rows.
    const char *widget_class;
    // Pixels, with x and y measured from the parent and not from the window: bgfile_textField at
    // 91, 50 inside a board at 10, 180 lies at 101, 230 in the form, borders aside. Moving a board
    // therefore leaves its children's rows as they are. The four numbers are independent, so a row
    // may fix some and leave others open, as toggle_show_bg does with a width of 80 and a height
    // of any. A width or height cannot be negative in X, so any never collides with a real size.
    int x, y, width, height;
    // 1 if the parent lays the widget out and shows it. The shell and the top widget are 0 in all
    // four tables: managing the child of a Motif dialog shell is what pops the dialog up, so a
    // window that is built but not yet shown has an unmanaged top widget. The other zeros are in
    // info_rows, on the list, the sash and the separator.
    int managed;
    // 1 is on and 0 is off, so -1 keeps "not a toggle" distinct from "off". Within a radio box
    // exactly one row has 1, and a change of default must alter two rows to keep that true.
    // Toggles outside a radio box are independent: in pred_rows, fastpeaksearchtoggleButton and
    // avoidzeropixeltoggleButton both start on while ignoreIcetoggleButton starts off.
    int set;           // toggle state, -1 for widgets that are not toggles
    // An empty string and nullptr mean different things here: "" is a text field that exists and
    // starts empty, which is how all the text fields in these tables begin. The XmText named
    // infotext has nullptr, since the column covers XmTextField alone. Test for nullptr before
    // comparing as a string, because passing a null pointer to strcmp or to a std::string
    // constructor is undefined.
    const char *value; // text-field value, nullptr for widgets that are not text fields
    // Compared with the name, this is the text on screen, and the two can disagree:
    // toggle_bg_Global reads "Radial". Leading blanks belong to the caption, as in " Image" or "
    // File", and must survive any tidying of the table. An empty string is a toggle whose caption
    // is blank, such as ignoreIcetoggleButton, whose wording stands in the separate label61; arrow
    // buttons have nullptr.
    const char *label; // caption, nullptr for widgets without one
    // Tells apart widgets that share one callback, as these are registered without client data:
    // bgsub_Callback serves "Original" with 0 and "Displayed" with 1. The number has meaning only
    // beside its callback, since three arrow buttons in pred_rows all carry 1. A 0 is ambiguous by
    // itself, being both the first choice of such a group and the value of a widget that has no
    // number.
    long user_data;    // 0: none
    // Entries are separated by one blank, and an empty string means that none of these four lists
    // has a callback. Two callbacks for the same reason make two entries that repeat the reason,
    // as on the Info window's Close button, where "(other)" stands in place of a name and "(with
    // client data)" marks the exception to the rule below. For a toggle, arm is the press of the
    // button, which Motif reports before the release that changes its state.
    const char *callbacks; // "reason:callback" in the order activate, arm, modifyVerify,
                           // defaultAction; all registered with no client data
};

// clang-format off
inline const widget_row background_rows[] = {
    {"", "XmDialogShell", 750, 427, 416, 527, 0, -1, nullptr, nullptr, 0, ""},
    {"backgroundWindow", "XmForm", any, any, 416, 527, 0, -1, nullptr, nullptr, 0, ""},
    {"backgroundWindow.bgfile_label", "XmLabel", 152, 169, 110, 22, 1, -1, nullptr, "Background File", 0, ""},
    {"backgroundWindow.bgfile_bulletinBoard", "XmBulletinBoard", 10, 180, 395, 89, 1, -1, nullptr, nullptr, 0, ""},
    {"backgroundWindow.bgfile_bulletinBoard.bgfile_textField", "XmTextField", 91, 50, 290, 23, 1, -1, "", nullptr, 0, "activate:cr_activateCallback"},
    {"backgroundWindow.bgfile_bulletinBoard.label32", "XmLabel", 10, 50, 72, 20, 1, -1, nullptr, "File:", 0, ""},
    {"backgroundWindow.bgfile_bulletinBoard.bgdir_textField", "XmTextField", 91, 15, 290, 23, 1, -1, "", nullptr, 0, "activate:cr_activateCallback"},
    {"backgroundWindow.bgfile_bulletinBoard.label31", "XmLabel", 10, 15, 72, 22, 1, -1, nullptr, "Directory:", 0, ""},
    {"backgroundWindow.bgmode_label", "XmLabel", 125, 284, 165, 22, 1, -1, nullptr, "Background Calculation", 0, ""},
    {"backgroundWindow.bgmode_bulletinBoard", "XmBulletinBoard", 10, 295, 395, 89, 1, -1, nullptr, nullptr, 0, ""},
    {"backgroundWindow.bgmode_bulletinBoard.label37", "XmLabel", 84, 53, 254, 22, 1, -1, nullptr, "(Symmetry about Beam Center)", 0, ""},
    {"backgroundWindow.bgmode_bulletinBoard.label36", "XmLabel", 84, 23, 212, 22, 1, -1, nullptr, "(Moving Average)", 0, ""},
    {"backgroundWindow.bgmode_bulletinBoard.background_radioBox2", "XmRowColumn", 10, 21, 64, 56, 1, -1, nullptr, nullptr, 0, ""},
    {"backgroundWindow.bgmode_bulletinBoard.background_radioBox2.toggle_bg_Local", "XmToggleButton", any, any, 64, 25, 1, 1, nullptr, "Local", 0, ""},
    {"backgroundWindow.bgmode_bulletinBoard.background_radioBox2.toggle_bg_Global", "XmToggleButton", any, any, 64, 25, 1, 0, nullptr, "Radial", 0, ""},
    {"backgroundWindow.label22", "XmLabel", 58, 25, 86, 20, 1, -1, nullptr, "Background", 0, ""},
    {"backgroundWindow.sub_label", "XmLabel", 298, 25, 55, 20, 1, -1, nullptr, "Source", 0, ""},
    {"backgroundWindow.bulletinBoard7", "XmBulletinBoard", 10, 35, 190, 119, 1, -1, nullptr, nullptr, 0, ""},
    {"backgroundWindow.bulletinBoard7.label35", "XmLabel", 164, 81, 17, 22, 1, -1, nullptr, "%", 0, ""},
    {"backgroundWindow.bulletinBoard7.background_radioBox1", "XmRowColumn", 8, 19, 80, 86, 1, -1, nullptr, nullptr, 0, ""},
    {"backgroundWindow.bulletinBoard7.background_radioBox1.toggle_show_bg", "XmToggleButton", any, any, 80, any, 1, 0, nullptr, "Display", 1, "arm:ShowBackgroundCallback"},
    {"backgroundWindow.bulletinBoard7.background_radioBox1.toggle_div_spots", "XmToggleButton", any, any, 80, 25, 1, 0, nullptr, "Divide", 0, "arm:DivSpotsCallback"},
    {"backgroundWindow.bulletinBoard7.background_radioBox1.toggle_show_spots", "XmToggleButton", any, any, 80, 25, 1, 1, nullptr, "Subtract", 0, "arm:ShowSpotsCallback"},
    {"backgroundWindow.bulletinBoard7.bgfract_textField", "XmTextField", 91, 80, 70, 23, 1, -1, "", nullptr, 0, "activate:cr_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"backgroundWindow.sub_bulletinBoard", "XmBulletinBoard", 243, 35, 162, 89, 1, -1, nullptr, nullptr, 0, ""},
    {"backgroundWindow.sub_bulletinBoard.background_radioBox", "XmRowColumn", 10, 19, 120, 56, 1, -1, nullptr, nullptr, 0, ""},
    {"backgroundWindow.sub_bulletinBoard.background_radioBox.toggle_bg_File", "XmToggleButton", any, any, 120, 25, 1, 0, nullptr, " File", 1, "arm:SubFileCallback"},
    {"backgroundWindow.sub_bulletinBoard.background_radioBox.toggle_bg_Auto", "XmToggleButton", any, any, 120, 25, 1, 1, nullptr, " Calculate", 0, "arm:SubAutomaticCallback"},
    {"backgroundWindow.pushButton20", "XmPushButton", 40, 457, 55, 34, 1, -1, nullptr, "Close", 0, "activate:backgroundWindowClose"},
    {"backgroundWindow.label24", "XmLabel", 346, 489, 45, 26, 1, -1, nullptr, "Image", 0, ""},
    {"backgroundWindow.label28", "XmLabel", 256, 398, 60, 23, 1, -1, nullptr, "Apply to", 0, ""},
    {"backgroundWindow.bulletinBoard3", "XmBulletinBoard", 243, 410, 162, 94, 1, -1, nullptr, nullptr, 0, ""},
    {"backgroundWindow.bulletinBoard3.pushButton17", "XmPushButton", 33, 51, 85, 27, 1, -1, nullptr, "Displayed", 1, "activate:bgsub_Callback"},
    {"backgroundWindow.bulletinBoard3.pushButton16", "XmPushButton", 32, 16, 85, 27, 1, -1, nullptr, "Original", 0, "activate:bgsub_Callback"},
};

// The shell and the form keep different heights, 330 and 350, because these are the values before
// realization; evening them out would change the expectation. The "Window" and "Format" labels sit
// across the top edge of their boards like frame titles: each spans y 127 to 149 and the boards
// begin at 138, so a label and its board have to move together. The user data runs 0 to 2 over the
// windows and 0 to 4 over the formats, and the defaults are " Image" and " Jpeg".
inline const widget_row save_rows[] = {
    {"", "XmDialogShell", 112, 145, 369, 330, 0, -1, nullptr, nullptr, 0, ""},
    {"saveWindow", "XmForm", any, any, 369, 350, 0, -1, nullptr, nullptr, 0, ""},
    {"saveWindow.pushButton21", "XmPushButton", 230, 301, 55, 34, 1, -1, nullptr, "Close", 0, "activate:saveWindowClose"},
    {"saveWindow.label27", "XmLabel", 81, 127, 56, 22, 1, -1, nullptr, "Window", 0, ""},
    {"saveWindow.label29", "XmLabel", 234, 127, 49, 22, 1, -1, nullptr, "Format", 0, ""},
    {"saveWindow.bulletinBoard4", "XmBulletinBoard", 52, 138, 115, 145, 1, -1, nullptr, nullptr, 0, ""},
    {"saveWindow.bulletinBoard4.savewindow_radioBox", "XmRowColumn", 10, 17, 81, 71, 1, -1, nullptr, nullptr, 0, ""},
    {"saveWindow.bulletinBoard4.savewindow_radioBox.toggle_saveimage", "XmToggleButton", any, any, 81, 21, 1, 1, nullptr, " Image", 0, "arm:savewindow_armCb"},
    {"saveWindow.bulletinBoard4.savewindow_radioBox.toggle_savemagnify", "XmToggleButton", any, any, 81, any, 1, 0, nullptr, " Magnify", 1, "arm:savewindow_armCb"},
    {"saveWindow.bulletinBoard4.savewindow_radioBox.toggle_saveline", "XmToggleButton", any, any, 81, any, 1, 0, nullptr, " Line", 2, "arm:savewindow_armCb"},
    {"saveWindow.bulletinBoard5", "XmBulletinBoard", 202, 138, 116, 145, 1, -1, nullptr, nullptr, 0, ""},
    {"saveWindow.bulletinBoard5.saveformat_radioBox", "XmRowColumn", 10, 17, 94, 121, 1, -1, nullptr, nullptr, 0, ""},
    {"saveWindow.bulletinBoard5.saveformat_radioBox.toggle_saveascii", "XmToggleButton", any, any, 94, 21, 1, 0, nullptr, " Ascii", 0, "arm:saveformat_armCb"},
    {"saveWindow.bulletinBoard5.saveformat_radioBox.toggle_savebinary", "XmToggleButton", any, any, 94, any, 1, 0, nullptr, " Binary", 1, "arm:saveformat_armCb"},
    {"saveWindow.bulletinBoard5.saveformat_radioBox.toggle_saveps", "XmToggleButton", any, any, 94, any, 1, 0, nullptr, " Postscript", 2, "arm:saveformat_armCb"},
    {"saveWindow.bulletinBoard5.saveformat_radioBox.toggle_savetiff", "XmToggleButton", any, any, 94, any, 1, 0, nullptr, " Tiff", 3, "arm:saveformat_armCb"},
    {"saveWindow.bulletinBoard5.saveformat_radioBox.toggle_savejpeg", "XmToggleButton", any, any, 94, any, 1, 1, nullptr, " Jpeg", 4, "arm:saveformat_armCb"},
    {"saveWindow.label26", "XmLabel", 10, 80, 72, 22, 1, -1, nullptr, "File:", 0, ""},
    {"saveWindow.label25", "XmLabel", 10, 40, 72, 22, 1, -1, nullptr, "Directory:", 0, ""},
    {"saveWindow.savedir_textField", "XmTextField", 88, 40, 270, 23, 1, -1, "", nullptr, 0, "activate:cr_activateCallback"},
    {"saveWindow.pushButton18", "XmPushButton", 80, 301, 55, 34, 1, -1, nullptr, "Apply", 0, "activate:savefile_Callback"},
    {"saveWindow.savefile_textField", "XmTextField", 88, 80, 270, 23, 1, -1, "", nullptr, 0, "activate:cr_activateCallback"},
};

// Nearly everything inside the two scrolled windows is Motif's to place, hence the many rows of
// any. The list is the exception: it has the same 20, 20, 180, 223 as infolistSW around it, and it
// is unmanaged although that parent is managed. The scroll bars are listed in a different order
// under the two scrolled windows, so look them up by path and not by position. The text area ends
// at y 10 + 265 = 275, just above the Close button at 281.
inline const widget_row info_rows[] = {
    {"", "XmDialogShell", 0, 0, 367, 322, 0, -1, nullptr, nullptr, 0, ""},
    {"infoWindow", "XmForm", any, any, 367, 322, 0, -1, nullptr, nullptr, 0, ""},
    // The Info Form keeps Motif's autoUnmanage, so Motif's own unmanaging callback comes first.
    {"infoWindow.pushButton28", "XmPushButton", 150, 281, 55, 34, 1, -1, nullptr, "Close", 0, "activate:(other)(with client data) activate:infoWindowClose"},
    {"infoWindow.ScrolledinfoWindow", "XmScrolledWindow", 10, 10, 347, 265, 1, -1, nullptr, nullptr, 0, ""},
    {"infoWindow.ScrolledinfoWindow.HorScrollBar", "XmScrollBar", any, any, any, any, 1, -1, nullptr, nullptr, 0, ""},
    {"infoWindow.ScrolledinfoWindow.VertScrollBar", "XmScrollBar", any, any, any, any, 1, -1, nullptr, nullptr, 0, ""},
    {"infoWindow.ScrolledinfoWindow.infotext", "XmText", any, any, any, any, 1, -1, nullptr, nullptr, 0, ""},
    {"infoWindow.rowcol", "XmPanedWindow", 11, 11, 209, 237, 1, -1, nullptr, nullptr, 0, ""},
    {"infoWindow.rowcol.infolistSW", "XmScrolledWindow", 20, 20, 180, 223, 1, -1, nullptr, nullptr, 0, ""},
    {"infoWindow.rowcol.infolistSW.VertScrollBar", "XmScrollBar", any, any, any, any, 1, -1, nullptr, nullptr, 0, ""},
    {"infoWindow.rowcol.infolistSW.HorScrollBar", "XmScrollBar", any, any, any, any, 1, -1, nullptr, nullptr, 0, ""},
    {"infoWindow.rowcol.infolistSW.infolist", "XmList", 20, 20, 180, 223, 0, -1, nullptr, nullptr, 0, "defaultAction:infolist_Callback"},
    {"infoWindow.rowcol.Sash", "XmSash", any, any, any, any, 0, -1, nullptr, nullptr, 0, ""},
    {"infoWindow.rowcol.Separator", "XmSeparatorGadget", any, any, any, any, 0, -1, nullptr, nullptr, 0, ""},
};

// As in save_rows, the shell is shorter than its child, 646 against 676. The arrow buttons come in
// pairs beside a text field, with 0 on the left at x 200 and 1 on the right at x 226, both naming
// the same callback; the pairs at y 18, 48 and 78 match the fields at those heights. The
// peak-picking toggles are numbered 1 for adding, 2 for removing and 3 for spot info, so the
// default choice is 3 and not the lowest number.
inline const widget_row pred_rows[] = {
    {"", "XmDialogShell", 73, 64, 323, 646, 0, -1, nullptr, nullptr, 0, ""},
    {"predWindow", "XmBulletinBoard", any, any, 323, 676, 0, -1, nullptr, nullptr, 0, ""},
    {"predWindow.label57", "XmLabel", 129, 460, 65, 22, 1, -1, nullptr, "Spot Info", 0, ""},
    {"predWindow.label56", "XmLabel", 91, 310, 140, 22, 1, -1, nullptr, "Manual Peak Picking", 0, ""},
    {"predWindow.label55", "XmLabel", 80, 30, 162, 22, 1, -1, nullptr, "Automatic Peak Search", 0, ""},
    {"predWindow.bulletinBoard10", "XmBulletinBoard", 30, 40, 264, 260, 1, -1, nullptr, nullptr, 0, ""},
    {"predWindow.bulletinBoard10.arrowButton11", "XmArrowButton", 226, 78, 22, 22, 1, -1, nullptr, nullptr, 1, "activate:MinSpacingCallback"},
    {"predWindow.bulletinBoard10.arrowButton10", "XmArrowButton", 200, 78, 22, 22, 1, -1, nullptr, nullptr, 0, "activate:MinSpacingCallback"},
    {"predWindow.bulletinBoard10.textField_dps_minspacing", "XmTextField", 140, 78, 50, 23, 1, -1, "", nullptr, 0, "activate:hkl_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"predWindow.bulletinBoard10.ignoreIcetoggleButton", "XmToggleButton", 140, 110, 50, 20, 1, 0, nullptr, "", 0, ""},
    {"predWindow.bulletinBoard10.fastpeaksearchtoggleButton", "XmToggleButton", 140, 140, 50, 20, 1, 1, nullptr, "", 0, ""},
    {"predWindow.bulletinBoard10.label62", "XmLabel", 10, 140, 125, 22, 1, -1, nullptr, "Fast Peak Search:", 0, ""},
    {"predWindow.bulletinBoard10.avoidzeropixeltoggleButton", "XmToggleButton", 140, 170, 50, 20, 1, 1, nullptr, "", 0, ""},
    {"predWindow.bulletinBoard10.label63", "XmLabel", 10, 170, 125, 22, 1, -1, nullptr, "Avoid Zero Pixels:", 0, ""},
    {"predWindow.bulletinBoard10.label61", "XmLabel", 10, 110, 125, 22, 1, -1, nullptr, "Ignore Ice Rings:", 0, ""},
    {"predWindow.bulletinBoard10.label60", "XmLabel", 10, 80, 125, 22, 1, -1, nullptr, "Min. Spot Spacing:", 0, ""},
    {"predWindow.bulletinBoard10.label59", "XmLabel", 10, 50, 125, 22, 1, -1, nullptr, "Min. I/Sigma:", 0, ""},
    {"predWindow.bulletinBoard10.label58", "XmLabel", 10, 20, 125, 22, 1, -1, nullptr, "Max. # of Spots:", 0, ""},
    {"predWindow.bulletinBoard10.pushButton34", "XmPushButton", 80, 210, 100, 34, 1, -1, nullptr, "Find Peaks", 0, "activate:PeakSearchCallback"},
    {"predWindow.bulletinBoard10.arrowButton7", "XmArrowButton", 226, 48, 22, 22, 1, -1, nullptr, nullptr, 1, "activate:MoreSigmaCallback"},
    {"predWindow.bulletinBoard10.arrowButton6", "XmArrowButton", 200, 48, 22, 22, 1, -1, nullptr, nullptr, 0, "activate:MoreSigmaCallback"},
    {"predWindow.bulletinBoard10.arrowButton9", "XmArrowButton", 226, 18, 22, 22, 1, -1, nullptr, nullptr, 1, "activate:MorePeaksCallback"},
    {"predWindow.bulletinBoard10.arrowButton8", "XmArrowButton", 200, 18, 22, 22, 1, -1, nullptr, nullptr, 0, "activate:MorePeaksCallback"},
    {"predWindow.bulletinBoard10.textField_dps_isigma", "XmTextField", 140, 48, 50, 23, 1, -1, "", nullptr, 0, "activate:hkl_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"predWindow.bulletinBoard10.textField_dps_nspots", "XmTextField", 140, 18, 50, 23, 1, -1, "", nullptr, 0, "activate:hkl_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"predWindow.bulletinBoard9", "XmBulletinBoard", 30, 320, 264, 130, 1, -1, nullptr, nullptr, 0, ""},
    {"predWindow.bulletinBoard9.savewindow_radioBox2", "XmRowColumn", 20, 24, 123, 82, 1, -1, nullptr, nullptr, 0, ""},
    {"predWindow.bulletinBoard9.savewindow_radioBox2.toggle_savemagnify1", "XmToggleButton", any, any, 123, any, 1, 0, nullptr, " Add Peaks", 1, "arm:spotaction_armCb"},
    {"predWindow.bulletinBoard9.savewindow_radioBox2.toggle_saveimage1", "XmToggleButton", any, any, 123, 21, 1, 1, nullptr, " Spot Info", 3, "arm:spotaction_armCb"},
    {"predWindow.bulletinBoard9.savewindow_radioBox2.toggle_saveline1", "XmToggleButton", any, any, 123, any, 1, 0, nullptr, " Remove Peaks", 2, "arm:spotaction_armCb"},
    {"predWindow.spotInfo_bulletinBoard", "XmBulletinBoard", 30, 470, 260, 130, 1, -1, nullptr, nullptr, 0, ""},
    {"predWindow.spotInfo_bulletinBoard.l_textField", "XmTextField", 195, 17, 35, 23, 1, -1, "", nullptr, 0, "activate:hkl_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"predWindow.spotInfo_bulletinBoard.label54", "XmLabel", 165, 17, 20, 22, 1, -1, nullptr, "L:", 0, ""},
    {"predWindow.spotInfo_bulletinBoard.k_textField", "XmTextField", 123, 17, 35, 23, 1, -1, "", nullptr, 0, "activate:hkl_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"predWindow.spotInfo_bulletinBoard.label53", "XmLabel", 93, 17, 20, 22, 1, -1, nullptr, "K:", 0, ""},
    {"predWindow.spotInfo_bulletinBoard.h_textField", "XmTextField", 50, 17, 35, 23, 1, -1, "", nullptr, 0, "activate:hkl_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"predWindow.spotInfo_bulletinBoard.label41", "XmLabel", 20, 17, 20, 22, 1, -1, nullptr, "H:", 0, ""},
    {"predWindow.spotInfo_bulletinBoard.hkl_radioBox1", "XmRowColumn", 150, 63, 68, 45, 1, -1, nullptr, nullptr, 0, ""},
    {"predWindow.spotInfo_bulletinBoard.hkl_radioBox1.toggleButton27", "XmToggleButton", any, any, 68, any, 1, 1, nullptr, "mm", 0, "arm:HKLUnitsCallback"},
    {"predWindow.spotInfo_bulletinBoard.hkl_radioBox1.toggleButton28", "XmToggleButton", any, any, 68, any, 1, 0, nullptr, "pixels", 1, "arm:HKLUnitsCallback"},
    {"predWindow.spotInfo_bulletinBoard.hkl_x_textField", "XmTextField", 50, 60, 70, 23, 1, -1, "", nullptr, 0, "activate:hkl_x_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"predWindow.spotInfo_bulletinBoard.hkl_y_textField", "XmTextField", 50, 90, 70, 23, 1, -1, "", nullptr, 0, "activate:hkl_y_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {"predWindow.spotInfo_bulletinBoard.label51", "XmLabel", 20, 90, 20, 22, 1, -1, nullptr, "Y:", 0, ""},
    {"predWindow.spotInfo_bulletinBoard.label52", "XmLabel", 20, 60, 20, 22, 1, -1, nullptr, "X:", 0, ""},
    {"predWindow.showPredtoggleButton", "XmToggleButton", 30, 630, 150, 20, 1, 0, nullptr, "Show Predictions", 0, "arm:PredsCallback"},
    {"predWindow.pushButton29", "XmPushButton", 230, 620, 55, 34, 1, -1, nullptr, "Close", 0, "activate:predWindowClose"},
};
// clang-format on

} // namespace small_window_tables
using namespace small_window_tables;
