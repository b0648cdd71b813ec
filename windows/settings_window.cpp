// The Settings window: detector distance, pixel size, wavelength, two-theta and beam centre,
// each with a Fix toggle that keeps the user's value against image headers, and the Small
// Spots, Weak Data and Fix Contrast switches. The fields are filled by the start-up wiring.
#include "shell/shell.hpp"
#include "windows/windows.hpp"

#include <Xm/ArrowB.h>
#include <Xm/BulletinB.h>
#include <Xm/DialogS.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

namespace {

// Builds the Settings dialog from small factories that each fill a widget_args, create one Motif
// widget and attach its callbacks. CreatesettingWindow prepares converters and widget classes,
// then makes the shell, the window inside it and the controls at fixed coordinates, leaving the
// two framed groups to build_twotheta_frame and build_beam_frame. Fields, toggles and the
// orientation box go into variables declared outside these functions so that other code can reach
// them, while labels, arrows and frames are not kept. No setting is read or stored here; user
// input leaves through the callbacks.
Widget settings_label(Widget parent, const char *name, int x, int y, int width, int height,
                      const char *caption, unsigned char alignment) {
    widget_args a(parent);
    label_class(a);
    a.geometry(x, y, width, height);
    a.caption(caption);
    a.set(XmNalignment, alignment);
    a.caption_font();
    return a.create(XmCreateLabel, parent, name);
}

// A stand-alone check box; the Fix toggles have an empty caption and taller margins.
Widget check_box(Widget parent, const char *name, int x, int y, int width, const char *caption,
                 int margin_top, int margin_bottom, XtCallbackProc arm) {
    widget_args a(parent);
    toggle_class(a, 16);
    a.geometry(x, y, width, 24);
    a.caption(caption);
    a.set(XmNalignment, XmALIGNMENT_BEGINNING);
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 2);
    a.set(XmNmarginLeft, 24);
    // The margins decide how much height is left for the caption. Of 24 rows, a Fix toggle gives
    // up 2 + 2 for the margin height and 9 + 10 here, leaving 1 for its empty caption; a captioned
    // switch with 3 + 4 keeps 13, before shadow and highlight.
    a.set(XmNmarginTop, margin_top);
    a.set(XmNmarginBottom, margin_bottom);
    a.set(XmNindicatorType, XmN_OF_MANY);
    a.set(XmNindicatorOn, True);
    a.set(XmNfillOnSelect, True);
    a.set(XmNspacing, 0);
    a.set(XmNset, False);
    a.caption_font();
    Widget w = a.create(XmCreateToggleButton, parent, name);
    // With the mouse, arm fires on the press, before the release completes the toggle. A callback
    // that reads XmNset at that moment still sees the old state, and dragging off the button
    // before releasing runs the callback without changing the toggle.
    XtAddCallback(w, XmNarmCallback, arm, nullptr);
    return w;
}

Widget fix_toggle(Widget parent, const char *name, int x, int y, XtCallbackProc arm) {
    return check_box(parent, name, x, y, 20, "", 9, 10, arm);
}

// Activate fires on Enter, so a typed value reaches its callback only then; leaving the field
// triggers nothing attached here. Motif calls the modify-verify callback before each change of the
// text, including text set by the program, so values filled in by code pass through the numeric
// check as well.
Widget numeric_field(Widget parent, const char *name, int x, int y, XtCallbackProc activate) {
    widget_args a(parent);
    text_field_class(a);
    a.geometry(x, y, 68, 23);
    Widget w = a.create(XmCreateTextField, parent, name);
    XtAddCallback(w, XmNactivateCallback, activate, nullptr);
    XtAddCallback(w, XmNmodifyVerifyCallback, RyzoVerifyNumericCB, nullptr);
    return w;
}

// The two choices of a units or orientation box, stacked in creation order.
Widget radio_box(Widget parent, const char *name, int x, int y) {
    widget_args a(parent);
    radio_box_class(a);
    // The size is fixed because both resize resources are off below. Of the 45 rows, the spacing
    // of 3 leaves at most 42, or 21 for each of two choices; a third choice would need a taller
    // box.
    a.geometry(x, y, 68, 45);
    a.set(XmNisHomogeneous, False);
    a.set(XmNborderWidth, 0);
    a.set(XmNresizeWidth, False);
    a.set(XmNresizeHeight, False);
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 0);
    a.set(XmNspacing, 3);
    return a.create(XmCreateRadioBox, parent, name);
}

// Takes no x or y because the row-column parent places its children. Both choices of a box share
// one callback, so user_data is what tells them apart: 0 or 1 must be distinct within the box and
// agree with what the callback expects. Pass set as true for exactly one choice per box, since
// radio behaviour applies to later clicks and does not sort out conflicting initial values.
Widget radio_toggle(Widget box, const char *name, const char *caption, int user_data, bool set,
                    XtCallbackProc arm) {
    widget_args a(box);
    toggle_class(a, 14);
    a.set(XmNwidth, 68);
    a.caption(caption);
    a.set(XmNuserData, user_data);
    a.set(XmNset, set ? True : False);
    a.set(XmNmarginHeight, 2);
    a.caption_font();
    Widget w = a.create(XmCreateToggleButton, box, name);
    XtAddCallback(w, XmNarmCallback, arm, nullptr);
    return w;
}

// Beam-centre arrows repeat while held: the press starts the timer, the release stops it.
void beam_arrow(Widget parent, const char *name, int x, int y, int direction, int user_data,
                XtCallbackProc cb) {
    widget_args a(parent);
    arrow_class(a);
    a.geometry(x, y, 22, 22);
    // A negative direction means leave the resource alone. Zero cannot serve as that marker
    // because it is a real direction value in Motif.
    if (direction >= 0) a.set(XmNarrowDirection, direction);
    a.set(XmNuserData, user_data);
    Widget w = a.create(XmCreateArrowButton, parent, name);
    // One function serves both events, so it has to tell press from release by the reason in its
    // call data. Keep the two registrations paired when changing either.
    XtAddCallback(w, XmNarmCallback, cb, nullptr);
    XtAddCallback(w, XmNdisarmCallback, cb, nullptr);
}

Widget group_frame(Widget parent, const char *name, int x, int y, int width, int height) {
    widget_args a(parent);
    group_frame_class(a);
    a.geometry(x, y, width, height);
    return a.create(XmCreateBulletinBoard, parent, name);
}

// Coordinates here count from the frame's corner, not the window's. The frame sits at x 20, so the
// toggle at 280 lands at 300, in the same column as the Fix toggles placed directly in the window.
// Moving the frame sideways means adjusting this offset.
void build_twotheta_frame(Widget frame) {
    fixsettingstoggleButton5 =
        fix_toggle(frame, "fixsettingstoggleButton5", 280, 25, FixTwothetaSettingsCallback);
    settings_label(frame, "label62", 113, 27, 49, 20, "( deg )", XmALIGNMENT_BEGINNING);
    theta_textField = numeric_field(frame, "theta_textField", 35, 27, twotheta_activateCallback);
    twotheta_radioBox = radio_box(frame, "twotheta_radioBox", 194, 15);
    twotheta_horiz_toggleButton = radio_toggle(twotheta_radioBox, "twotheta_horiz_toggleButton",
                                               "Horiz.", 0, true, TwoThetaOrientationCallback);
    twotheta_vert_toggleButton = radio_toggle(twotheta_radioBox, "twotheta_vert_toggleButton",
                                              "Vert.", 1, false, TwoThetaOrientationCallback);
}

void build_beam_frame(Widget frame) {
    fixsettingstoggleButton4 =
        fix_toggle(frame, "fixsettingstoggleButton4", 280, 40, FixBeamSettingsCallback);
    // The units box keeps a name from an older layout; no code looks it up.
    Widget units = radio_box(frame, "magnify_radioBox2", 194, 30);
    toggle_beam_center_mm =
        radio_toggle(units, "toggle_beam_center_mm", "mm", 0, false, BeamCenterUnitsCallback);
    toggle_beam_center_pixels = radio_toggle(units, "toggle_beam_center_pixels", "pixels", 1, true,
                                             BeamCenterUnitsCallback);
    beam_x_textField = numeric_field(frame, "beam_x_textField", 35, 25, beam_x_activateCallback);
    beam_y_textField = numeric_field(frame, "beam_y_textField", 35, 57, beam_y_activateCallback);
    // A cross between the fields and the units box; userData is the direction's sign for the
    // callback: 0 right or up, 1 left or down. The up arrow takes the default direction.
    beam_arrow(frame, "arrowButton4", 135, 62, XmARROW_DOWN, 1, Beam_Y_Arrow_Cb);
    // Each arrow is 22 pixels square and centred 21 pixels from the point (146, 52). This one
    // spans 156 to 178, so its centre is at 167; the left one spans 114 to 136, centre 125. The
    // cross thus fits between the fields, which end at 103, and the units box at 194.
    beam_arrow(frame, "arrowButton3", 156, 41, XmARROW_RIGHT, 0, Beam_X_Arrow_Cb);
    beam_arrow(frame, "arrowButton5", 135, 20, -1, 0, Beam_Y_Arrow_Cb);
    beam_arrow(frame, "arrowButton2", 114, 41, XmARROW_LEFT, 1, Beam_X_Arrow_Cb);
    settings_label(frame, "label12", 10, 57, 20, 22, "Y:", XmALIGNMENT_END);
    settings_label(frame, "label10", 10, 25, 20, 22, "X:", XmALIGNMENT_END);
}

} // namespace

Widget CreatesettingWindow(Widget parent) {
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    // Runs each class's initialisation now instead of at its first widget. Xt skips a class that
    // is already initialised, so repeating these calls in CreatestatWindow does no harm.
    XtInitializeWidgetClass(xmDialogShellWidgetClass);
    XtInitializeWidgetClass(xmBulletinBoardWidgetClass);
    XtInitializeWidgetClass(xmLabelWidgetClass);
    XtInitializeWidgetClass(xmToggleButtonWidgetClass);
    XtInitializeWidgetClass(xmPushButtonWidgetClass);
    XtInitializeWidgetClass(xmTextFieldWidgetClass);
    XtInitializeWidgetClass(xmRowColumnWidgetClass);
    XtInitializeWidgetClass(xmArrowButtonWidgetClass);

    Widget shell = create_dialog_shell(parent, "ryzoSetting", "Ryzo Settings", 162, 154, 361, 422);

    settingWindow =
        create_top_window(XmCreateBulletinBoard, shell, "settingWindow", 740, 260, 361, 422);
    Widget w = settingWindow;

    // The title covers rows 137 to 159 and the frame starts at 147, so they overlap. When children
    // are realized together, Xt stacks earlier ones on top, so the title must be created before
    // its frame or the frame would cover it. The Beam Center title follows the same order.
    settings_label(w, "label65", 150, 137, 60, 22, "2-Theta", XmALIGNMENT_END);
    build_twotheta_frame(group_frame(w, "bulletinBoard6", 20, 147, 320, 76));
    settings_label(w, "label63", 289, 16, 30, 22, "Fix", XmALIGNMENT_END);
    // Suffixes run down the window: 1 is distance at y 40, 2 pixel size at 70 and 3 wavelength at
    // 100, each level with its field.
    fixsettingstoggleButton3 =
        fix_toggle(w, "fixsettingstoggleButton3", 300, 100, FixWavelengthSettingsCallback);
    fixsettingstoggleButton2 =
        fix_toggle(w, "fixsettingstoggleButton2", 300, 70, FixPixelSizeSettingsCallback);
    fixsettingstoggleButton1 =
        fix_toggle(w, "fixsettingstoggleButton1", 300, 40, FixDistanceSettingsCallback);
    smallspotstoggleButton = check_box(w, "smallspotstoggleButton", 39, 360, 120, "Small Spots", 3,
                                       4, SmallSpotsCallback);
    weakdatatoggleButton =
        check_box(w, "weakdatatoggleButton", 159, 360, 120, "Weak Data", 3, 4, WeakDataCallback);
    // Fix Contrast carries no userData; its callback needs none.
    fixsettingstoggleButton = check_box(w, "fixsettingstoggleButton", 39, 385, 120, "Fix Contrast",
                                        3, 4, FixSettingsCallback);

    widget_args close(w);
    push_button_class(close);
    // The right edge, 285 + 55 = 340, lines up with that of both frames, 20 + 320.
    close.geometry(285, 376, 55, 34);
    close.caption("Close");
    // Keeps the button out of keyboard traversal, so clicking it does not take the focus from a
    // text field.
    close.set(XmNtraversalOn, False);
    close.caption_font();
    Widget close_button = close.create(XmCreatePushButton, w, "pushButton19");
    XtAddCallback(close_button, XmNactivateCallback, settingWindowClose, nullptr);

    // The dot sits over the "A" of the wavelength unit so that the two read as the Angstrom sign.
    settings_label(w, "label17", 235, 95, 8, 10, ".", XmALIGNMENT_BEGINNING);
    settings_label(w, "label14", 223, 40, 49, 20, "( mm )", XmALIGNMENT_BEGINNING);
    settings_label(w, "label15", 223, 70, 49, 20, "( mm )", XmALIGNMENT_BEGINNING);
    // Shares rows 100 to 105 with the dot, so it must stay after the dot in creation order to lie
    // beneath it.
    settings_label(w, "label16", 223, 100, 49, 20, "( A )", XmALIGNMENT_BEGINNING);
    pixelsize_textField =
        numeric_field(w, "pixelsize_textField", 150, 70, pixelsize_activateCallback);
    settings_label(w, "label8", 10, 70, 130, 22, "Pixel Size:", XmALIGNMENT_END);
    settings_label(w, "label13", 135, 238, 90, 22, "Beam Center", XmALIGNMENT_CENTER);
    build_beam_frame(group_frame(w, "bulletinBoard", 20, 248, 320, 100));
    wavelength_textField =
        numeric_field(w, "wavelength_textField", 150, 100, wavelength_activateCallback);
    settings_label(w, "label9", 10, 100, 130, 22, "Wavelength:", XmALIGNMENT_END);
    distance_textField = numeric_field(w, "distance_textField", 150, 40, distance_activateCallback);
    settings_label(w, "label11", 10, 40, 130, 22, "Distance:", XmALIGNMENT_END);
    // Callers receive the window inside the shell, the same widget as settingWindow, not the
    // dialog shell.
    return settingWindow;
}
