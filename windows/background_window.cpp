// The Background window: which background (calculated locally or radially, or read from a
// file), what to do with it (display, subtract, divide) and to which data (as loaded or as
// displayed). The Form uses no attachments; every child keeps its x and y.
#include "shell/shell.hpp"
#include "windows/windows.hpp"

#include <Xm/BulletinB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

namespace {

// A group frame; the frames differ in which of these few resources they set.
enum frame_extra { frame_plain = 0, frame_sensitive = 1, frame_no_margins = 2 };

Widget make_frame(Widget parent, const char *name, int x, int y, int width, int height,
                  Boolean traversal, int extra) {
    widget_args a(parent);
    a.geometry(x, y, width, height);
    group_frame_class(a);
    a.set(XmNborderWidth, 0);
    a.colour(XmNborderColor, "Black");
    if (extra & frame_sensitive) a.set(XmNsensitive, True);
    a.set(XmNtraversalOn, traversal);
    if (extra & frame_no_margins) {
        a.set(XmNmarginWidth, 0);
        a.set(XmNmarginHeight, 0);
    }
    return a.create(XmCreateBulletinBoard, parent, name);
}

// Directory and File of the background image; Motif's own bottom shadow, unlike other fields.
Widget make_path_field(Widget parent, const char *name, int y) {
    widget_args a(parent);
    a.geometry(91, y, 290, 23);
    a.colour(XmNbackground, "White");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "Gray65");
    a.font(2);
    a.set(XmNhighlightThickness, 0);
    a.set(XmNmarginHeight, 4);
    a.set(XmNmarginWidth, 2);
    a.set(XmNshadowThickness, 1);
    a.set_pointer(XmNvalue, "");
    Widget w = a.create(XmCreateTextField, parent, name);
    XtAddCallback(w, XmNactivateCallback, cr_activateCallback, nullptr);
    return w;
}

Widget make_radio_box(Widget parent, const char *name, int x, int y, int width, int height,
                      Boolean resize_width) {
    widget_args a(parent);
    a.geometry(x, y, width, height);
    radio_box_class(a);
    a.set(XmNisHomogeneous, False);
    a.set(XmNborderWidth, 0);
    a.set(XmNtraversalOn, False);
    a.set(XmNresizeWidth, resize_width);
    a.set(XmNresizeHeight, False);
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 0);
    a.set(XmNspacing, 5);
    a.set(XmNradioBehavior, True);
    return a.create(XmCreateRadioBox, parent, name);
}

// One choice of a radio box. recompute < 0 leaves recomputeSize at Motif's default; height 0
// leaves the height to the box; user_data < 0 sets none.
Widget make_choice(Widget box, const char *name, int width, int height, const char *text,
                   int user_data, Boolean set, int recompute, int greyable) {
    widget_args a(box);
    toggle_class(a, 14);
    a.set(XmNwidth, width);
    if (height > 0) a.set(XmNheight, height);
    a.caption(text);
    if (user_data >= 0) a.set(XmNuserData, user_data);
    a.set(XmNmarginHeight, 4);
    a.set(XmNmarginLeft, 17);
    a.set(XmNset, set);
    if (recompute >= 0) a.set(XmNrecomputeSize, recompute ? True : False);
    a.caption_font(greyable);
    return a.create(XmCreateToggleButton, box, name);
}

Widget make_button(Widget parent, const char *name, int x, int y, int width, int height,
                   const char *text, int user_data, int no_traversal) {
    widget_args a(parent);
    a.geometry(x, y, width, height);
    push_button_class(a);
    a.caption(text);
    if (user_data >= 0) a.set(XmNuserData, user_data);
    if (no_traversal) a.set(XmNtraversalOn, False);
    a.caption_font(0);
    return a.create(XmCreatePushButton, parent, name);
}

} // namespace

Widget CreatebackgroundWindow(Widget parent) {
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    Widget shell =
        create_dialog_shell(parent, "ryzoBackground", "Ryzo Background", 750, 427, 416, 527);
    backgroundWindow =
        create_top_window(XmCreateForm, shell, "backgroundWindow", 700, 340, 416, 527);
    Widget form = backgroundWindow;

    // "Background File" group: greyed while the source is Calculate
    bgfile_label = create_caption_label(form, "bgfile_label", 152, 169, 110, 22, "Background File",
                                        XmALIGNMENT_CENTER, False, true);
    bgfile_bulletinBoard =
        make_frame(form, "bgfile_bulletinBoard", 10, 180, 395, 89, True, frame_sensitive);
    bgfile_textField = make_path_field(bgfile_bulletinBoard, "bgfile_textField", 50);
    create_caption_label(bgfile_bulletinBoard, "label32", 10, 50, 72, 20, "File:", XmALIGNMENT_END,
                         True, true);
    bgdir_textField = make_path_field(bgfile_bulletinBoard, "bgdir_textField", 15);
    create_caption_label(bgfile_bulletinBoard, "label31", 10, 15, 72, 22,
                         "Directory:", XmALIGNMENT_END, True, true);

    // "Background Calculation" group: Local (moving average) or Radial (beam-centre symmetry)
    bgmode_label = create_caption_label(form, "bgmode_label", 125, 284, 165, 22,
                                        "Background Calculation", XmALIGNMENT_CENTER, True, true);
    {
        widget_args a(form);
        a.geometry(10, 295, 395, 89);
        group_frame_class(a);
        a.set(XmNborderWidth, 0);
        a.colour(XmNborderColor, "Black");
        a.set(XmNtraversalOn, False);
        a.set(XmNresizePolicy, XmRESIZE_NONE);
        bgmode_bulletinBoard = a.create(XmCreateBulletinBoard, form, "bgmode_bulletinBoard");
    }
    create_caption_label(bgmode_bulletinBoard, "label37", 84, 53, 254, 22,
                         "(Symmetry about Beam Center)", XmALIGNMENT_BEGINNING, False, true);
    create_caption_label(bgmode_bulletinBoard, "label36", 84, 23, 212, 22, "(Moving Average)",
                         XmALIGNMENT_BEGINNING, False, true);
    Widget calc_box =
        make_radio_box(bgmode_bulletinBoard, "background_radioBox2", 10, 21, 64, 56, False);
    // No callbacks: only read when the background is applied ("Local" set: moving average).
    toggle_bg_Local = make_choice(calc_box, "toggle_bg_Local", 64, 25, "Local", -1, True, 0, 1);
    toggle_bg_Global = make_choice(calc_box, "toggle_bg_Global", 64, 25, "Radial", -1, False, 0, 1);

    // Operation: Display, Divide, Subtract, with the percentage
    create_caption_label(form, "label22", 58, 25, 86, 20, "Background", XmALIGNMENT_CENTER, False);
    sub_label = create_caption_label(form, "sub_label", 298, 25, 55, 20, "Source",
                                     XmALIGNMENT_CENTER, False, true);
    Widget op_frame = make_frame(form, "bulletinBoard7", 10, 35, 190, 119, True, frame_no_margins);
    create_caption_label(op_frame, "label35", 164, 81, 17, 22, "%", XmALIGNMENT_BEGINNING, True);
    Widget op_box;
    {
        widget_args a(op_frame);
        a.geometry(8, 19, 80, 86);
        radio_box_class(a);
        a.set(XmNisHomogeneous, False);
        a.set(XmNborderWidth, 0);
        a.set(XmNtraversalOn, False);
        a.set(XmNresizeWidth, False);
        a.set(XmNresizeHeight, False);
        a.set(XmNmarginWidth, 0);
        a.set(XmNmarginHeight, 0);
        a.set(XmNspacing, 5);
        op_box = a.create(XmCreateRadioBox, op_frame, "background_radioBox1");
    }
    // The operation toggles' userData is not read by their callbacks (one callback each).
    toggle_show_bg = make_choice(op_box, "toggle_show_bg", 80, 0, "Display", 1, False, 0, 0);
    XtAddCallback(toggle_show_bg, XmNarmCallback, ShowBackgroundCallback, nullptr);
    toggle_div_spots = make_choice(op_box, "toggle_div_spots", 80, 25, "Divide", 0, False, -1, 0);
    XtAddCallback(toggle_div_spots, XmNarmCallback, DivSpotsCallback, nullptr);
    toggle_show_spots =
        make_choice(op_box, "toggle_show_spots", 80, 25, "Subtract", 0, True, -1, 0);
    XtAddCallback(toggle_show_spots, XmNarmCallback, ShowSpotsCallback, nullptr);
    {
        widget_args a(op_frame);
        a.geometry(91, 80, 70, 23);
        text_field_class(a);
        bgfract_textField = a.create(XmCreateTextField, op_frame, "bgfract_textField");
        XtAddCallback(bgfract_textField, XmNactivateCallback, cr_activateCallback, nullptr);
        XtAddCallback(bgfract_textField, XmNmodifyVerifyCallback, RyzoVerifyNumericCB, nullptr);
    }

    // "Source" group: a file, or calculated from the image
    sub_bulletinBoard =
        make_frame(form, "sub_bulletinBoard", 243, 35, 162, 89, False, frame_no_margins);
    Widget source_box =
        make_radio_box(sub_bulletinBoard, "background_radioBox", 10, 19, 120, 56, True);
    toggle_bg_File = make_choice(source_box, "toggle_bg_File", 120, 25, " File", 1, False, -1, 1);
    XtAddCallback(toggle_bg_File, XmNarmCallback, SubFileCallback, nullptr);
    toggle_bg_Auto =
        make_choice(source_box, "toggle_bg_Auto", 120, 25, " Calculate", 0, True, 1, 1);
    XtAddCallback(toggle_bg_Auto, XmNarmCallback, SubAutomaticCallback, nullptr);

    Widget close = make_button(form, "pushButton20", 40, 457, 55, 34, "Close", -1, 1);
    XtAddCallback(close, XmNactivateCallback, backgroundWindowClose, nullptr);

    // "Apply to" [Original | Displayed] "Image": the buttons read as the middle of a phrase.
    create_caption_label(form, "label24", 346, 489, 45, 26, "Image", XmALIGNMENT_CENTER, False);
    create_caption_label(form, "label28", 256, 398, 60, 23, "Apply to", XmALIGNMENT_CENTER, False);
    Widget apply_frame = make_frame(form, "bulletinBoard3", 243, 410, 162, 94, False, frame_plain);
    // userData: 1 the data as displayed now, 0 the image as loaded
    Widget displayed = make_button(apply_frame, "pushButton17", 33, 51, 85, 27, "Displayed", 1, 0);
    XtAddCallback(displayed, XmNactivateCallback, bgsub_Callback, nullptr);
    Widget original = make_button(apply_frame, "pushButton16", 32, 16, 85, 27, "Original", 0, 0);
    XtAddCallback(original, XmNactivateCallback, bgsub_Callback, nullptr);
    return backgroundWindow;
}
