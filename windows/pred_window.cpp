// The Predictions window: the automatic peak search (three parameters, three switches, Find
// Peaks), the click mode of manual peak picking, the spot read-out (H, K, L, X, Y) and the
// Show Predictions switch. The peak search reads the fields and switches when it runs.
#include "shell/shell.hpp"
#include "windows/windows.hpp"

#include <Xm/ArrowB.h>
#include <Xm/BulletinB.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

namespace {

// Frame titles are centred and start 10 pixels above their frame, so the etched edge runs
// through them; row captions are right-aligned (centred in the read-out frame).
Widget make_caption(Widget parent, const char *name, int x, int y, int width, int height,
                    const char *text, unsigned char alignment) {
    return create_caption_label(parent, name, x, y, width, height, text, alignment, False);
}

Widget make_frame(Widget parent, const char *name, int x, int y, int width, int height,
                  int border) {
    widget_args a(parent);
    a.geometry(x, y, width, height);
    group_frame_class(a);
    if (border) {
        a.set(XmNborderWidth, 0);
        a.colour(XmNborderColor, "Black");
    }
    return a.create(XmCreateBulletinBoard, parent, name);
}

Widget make_number_field(Widget parent, const char *name, int x, int y, int width,
                         XtCallbackProc on_return) {
    widget_args a(parent);
    a.geometry(x, y, width, 23);
    text_field_class(a);
    Widget w = a.create(XmCreateTextField, parent, name);
    XtAddCallback(w, XmNactivateCallback, on_return, nullptr);
    XtAddCallback(w, XmNmodifyVerifyCallback, RyzoVerifyNumericCB, nullptr);
    return w;
}

// The up arrow of a pair (userData 0) keeps Motif's default direction; the down arrow has 1.
void make_step_arrow(Widget parent, const char *name, int x, int y, int down, XtCallbackProc step) {
    widget_args a(parent);
    a.geometry(x, y, 22, 22);
    arrow_class(a);
    if (down) a.set(XmNarrowDirection, XmARROW_DOWN);
    a.set(XmNuserData, down);
    Widget w = a.create(XmCreateArrowButton, parent, name);
    XtAddCallback(w, XmNactivateCallback, step, nullptr);
}

// A stand-alone check box. The peak-search switches have empty captions (their names stand in
// the labels to their left), so in caption mode they show only the indicator.
Widget make_switch(Widget parent, const char *name, int x, int y, int width, const char *text,
                   Boolean set) {
    widget_args a(parent);
    a.geometry(x, y, width, 20);
    toggle_class(a, 16);
    a.caption(text);
    a.set(XmNset, set);
    a.set(XmNalignment, XmALIGNMENT_BEGINNING);
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 2);
    a.set(XmNmarginLeft, 24);
    a.set(XmNmarginTop, 3);
    a.set(XmNmarginBottom, 4);
    a.set(XmNindicatorSize, 16);
    a.set(XmNspacing, 0);
    a.caption_font(0);
    return a.create(XmCreateToggleButton, parent, name);
}

Widget make_button(Widget parent, const char *name, int x, int y, int width, int height,
                   const char *text, XtCallbackProc activate) {
    widget_args a(parent);
    a.geometry(x, y, width, height);
    push_button_class(a);
    a.caption(text);
    a.set(XmNtraversalOn, False);
    a.caption_font(0);
    Widget w = a.create(XmCreatePushButton, parent, name);
    XtAddCallback(w, XmNactivateCallback, activate, nullptr);
    return w;
}

Widget make_radio_box(Widget parent, const char *name, int x, int y, int width, int height,
                      int picking) {
    widget_args a(parent);
    a.geometry(x, y, width, height);
    radio_box_class(a);
    a.set(XmNisHomogeneous, False);
    a.set(XmNborderWidth, 0);
    a.colour(XmNborderColor, "Black");
    if (picking) a.set(XmNtraversalOn, False);
    a.set(XmNresizeWidth, picking ? True : False);
    a.set(XmNresizeHeight, False);
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 0);
    a.set(XmNspacing, picking ? 8 : 3);
    if (picking) a.set(XmNradioBehavior, True);
    return a.create(XmCreateRadioBox, parent, name);
}

// A toggle of a radio box, placed by the box: a picking mode (123 wide, no traversal, left
// margin 17) or a unit (68 wide). tall: height 21 and recomputeSize True.
enum choice_kind { mode_toggle, unit_toggle };

void make_choice(Widget box, const char *name, choice_kind kind, const char *text, int user_data,
                 Boolean set, int tall, XtCallbackProc arm) {
    widget_args a(box);
    toggle_class(a, 14);
    a.caption(text);
    a.set(XmNuserData, user_data);
    a.set(XmNset, set);
    if (kind == mode_toggle) a.set(XmNtraversalOn, False);
    a.set(XmNmarginHeight, 2);
    if (kind == mode_toggle) a.set(XmNmarginLeft, 17);
    a.set(XmNwidth, kind == mode_toggle ? 123 : 68);
    if (tall) {
        a.set(XmNheight, 21);
        a.set(XmNrecomputeSize, True);
    }
    a.caption_font(0);
    Widget w = a.create(XmCreateToggleButton, box, name);
    XtAddCallback(w, XmNarmCallback, arm, nullptr);
}

} // namespace

Widget CreatepredWindow(Widget parent) {
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    Widget shell = create_dialog_shell(parent, "ryzoPred", "Ryzo Predictions", 73, 64, 323, 646);
    // The shell is given 646 rows; the window inside it is 676 tall.
    predWindow = create_top_window(XmCreateBulletinBoard, shell, "predWindow", 786, 265, 323, 676);
    Widget board = predWindow;

    make_caption(board, "label57", 129, 460, 65, 22, "Spot Info", XmALIGNMENT_CENTER);
    make_caption(board, "label56", 91, 310, 140, 22, "Manual Peak Picking", XmALIGNMENT_CENTER);
    make_caption(board, "label55", 80, 30, 162, 22, "Automatic Peak Search", XmALIGNMENT_CENTER);
    Widget search = make_frame(board, "bulletinBoard10", 30, 40, 264, 260, 1);

    // Peak search, top to bottom: Max. # of Spots (y 18), Min. I/Sigma (48), Min. Spot
    // Spacing (78), each with a field and an up/down pair; three switches; Find Peaks.
    make_step_arrow(search, "arrowButton11", 226, 78, 1, MinSpacingCallback);
    make_step_arrow(search, "arrowButton10", 200, 78, 0, MinSpacingCallback);
    textField_dps_minspacing =
        make_number_field(search, "textField_dps_minspacing", 140, 78, 50, hkl_activateCallback);
    // The switches have no callbacks: the peak search reads them when it runs.
    ignoreIcetoggleButton = make_switch(search, "ignoreIcetoggleButton", 140, 110, 50, "", False);
    fastpeaksearchtoggleButton =
        make_switch(search, "fastpeaksearchtoggleButton", 140, 140, 50, "", True);
    make_caption(search, "label62", 10, 140, 125, 22, "Fast Peak Search:", XmALIGNMENT_END);
    // The widget's name lacks the "s" of its global; both names are kept as they are known.
    avoidzeropixelstoggleButton =
        make_switch(search, "avoidzeropixeltoggleButton", 140, 170, 50, "", True);
    make_caption(search, "label63", 10, 170, 125, 22, "Avoid Zero Pixels:", XmALIGNMENT_END);
    make_caption(search, "label61", 10, 110, 125, 22, "Ignore Ice Rings:", XmALIGNMENT_END);
    make_caption(search, "label60", 10, 80, 125, 22, "Min. Spot Spacing:", XmALIGNMENT_END);
    make_caption(search, "label59", 10, 50, 125, 22, "Min. I/Sigma:", XmALIGNMENT_END);
    make_caption(search, "label58", 10, 20, 125, 22, "Max. # of Spots:", XmALIGNMENT_END);
    make_button(search, "pushButton34", 80, 210, 100, 34, "Find Peaks", PeakSearchCallback);
    make_step_arrow(search, "arrowButton7", 226, 48, 1, MoreSigmaCallback);
    make_step_arrow(search, "arrowButton6", 200, 48, 0, MoreSigmaCallback);
    make_step_arrow(search, "arrowButton9", 226, 18, 1, MorePeaksCallback);
    make_step_arrow(search, "arrowButton8", 200, 18, 0, MorePeaksCallback);
    textField_dps_isigma =
        make_number_field(search, "textField_dps_isigma", 140, 48, 50, hkl_activateCallback);
    textField_dps_nspots =
        make_number_field(search, "textField_dps_nspots", 140, 18, 50, hkl_activateCallback);

    // Manual picking: what a click on the image does while spots are shown (userData 1 add,
    // 3 show the nearest spot, 2 remove); the box's name is as it has always been.
    Widget picking = make_frame(board, "bulletinBoard9", 30, 320, 264, 130, 1);
    Widget modes = make_radio_box(picking, "savewindow_radioBox2", 20, 24, 123, 82, 1);
    make_choice(modes, "toggle_savemagnify1", mode_toggle, " Add Peaks", 1, False, 0,
                spotaction_armCb);
    make_choice(modes, "toggle_saveimage1", mode_toggle, " Spot Info", 3, True, 1,
                spotaction_armCb);
    make_choice(modes, "toggle_saveline1", mode_toggle, " Remove Peaks", 2, False, 0,
                spotaction_armCb);

    // Spot read-out, written by the click handler
    spotInfo_bulletinBoard = make_frame(board, "spotInfo_bulletinBoard", 30, 470, 260, 130, 0);
    Widget info = spotInfo_bulletinBoard;
    l_textField = make_number_field(info, "l_textField", 195, 17, 35, hkl_activateCallback);
    make_caption(info, "label54", 165, 17, 20, 22, "L:", XmALIGNMENT_CENTER);
    k_textField = make_number_field(info, "k_textField", 123, 17, 35, hkl_activateCallback);
    make_caption(info, "label53", 93, 17, 20, 22, "K:", XmALIGNMENT_CENTER);
    h_textField = make_number_field(info, "h_textField", 50, 17, 35, hkl_activateCallback);
    make_caption(info, "label41", 20, 17, 20, 22, "H:", XmALIGNMENT_CENTER);
    // X and Y in millimetres (userData 0) or pixels (1)
    Widget units = make_radio_box(info, "hkl_radioBox1", 150, 63, 68, 45, 0);
    make_choice(units, "toggleButton27", unit_toggle, "mm", 0, True, 0, HKLUnitsCallback);
    make_choice(units, "toggleButton28", unit_toggle, "pixels", 1, False, 0, HKLUnitsCallback);
    hkl_x_textField =
        make_number_field(info, "hkl_x_textField", 50, 60, 70, hkl_x_activateCallback);
    hkl_y_textField =
        make_number_field(info, "hkl_y_textField", 50, 90, 70, hkl_y_activateCallback);
    make_caption(info, "label51", 20, 90, 20, 22, "Y:", XmALIGNMENT_CENTER);
    make_caption(info, "label52", 20, 60, 20, 22, "X:", XmALIGNMENT_CENTER);

    showPredtoggleButton =
        make_switch(board, "showPredtoggleButton", 30, 630, 150, "Show Predictions", False);
    XtAddCallback(showPredtoggleButton, XmNarmCallback, PredsCallback, nullptr);
    make_button(board, "pushButton29", 230, 620, 55, 34, "Close", predWindowClose);
    return predWindow;
}
