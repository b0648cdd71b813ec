// The Save window: which window's content (image, Magnify region, Line plot), in which format
// (ASCII, binary SMV, PostScript, TIFF, JPEG), and where (Directory and File). The path fields
// stretch with the window; everything else keeps its x and y.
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

Widget make_caption(Widget parent, const char *name, int x, int y, int width, int height,
                    const char *text, unsigned char alignment) {
    return create_caption_label(parent, name, x, y, width, height, text, alignment, True);
}

Widget make_button(Widget parent, const char *name, int x, int y, const char *text,
                   XtCallbackProc activate) {
    widget_args a(parent);
    a.geometry(x, y, 55, 34);
    push_button_class(a);
    a.caption(text);
    a.set(XmNtraversalOn, False);
    a.caption_font(0);
    Widget w = a.create(XmCreatePushButton, parent, name);
    XtAddCallback(w, XmNactivateCallback, activate, nullptr);
    return w;
}

Widget make_path_field(Widget parent, const char *name, int y) {
    widget_args a(parent);
    a.geometry(88, y, 270, 23);
    text_field_class(a);
    Widget w = a.create(XmCreateTextField, parent, name);
    XtAddCallback(w, XmNactivateCallback, cr_activateCallback, nullptr);
    return w;
}

// A titled frame holding one radio box; the title starts 11 pixels above the frame so the
// etched edge runs through it.
Widget make_choice_box(Widget form, const char *frame_name, int frame_x, int frame_width,
                       const char *box_name, int box_width, int box_height) {
    Widget frame;
    {
        widget_args a(form);
        a.geometry(frame_x, 138, frame_width, 145);
        group_frame_class(a);
        a.set(XmNborderWidth, 0);
        a.colour(XmNborderColor, "Black");
        frame = a.create(XmCreateBulletinBoard, form, frame_name);
    }
    widget_args a(frame);
    a.geometry(10, 17, box_width, box_height);
    radio_box_class(a);
    a.set(XmNisHomogeneous, False);
    a.set(XmNborderWidth, 0);
    a.colour(XmNborderColor, "Black");
    a.set(XmNtraversalOn, False);
    a.set(XmNresizeWidth, True);
    a.set(XmNresizeHeight, False);
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 0);
    a.set(XmNspacing, 3);
    a.set(XmNradioBehavior, True);
    return a.create(XmCreateRadioBox, frame, box_name);
}

// One choice, placed by its box; the first of each box is 21 high and recomputes its size.
Widget make_choice(Widget box, const char *name, int width, const char *text, int user_data,
                   Boolean set, int first, int greyable, XtCallbackProc arm) {
    widget_args a(box);
    toggle_class(a, 14);
    a.caption(text);
    a.set(XmNuserData, user_data);
    a.set(XmNset, set);
    a.set(XmNtraversalOn, False);
    a.set(XmNmarginHeight, 2);
    a.set(XmNmarginLeft, 17);
    a.set(XmNwidth, width);
    if (first) {
        a.set(XmNheight, 21);
        a.set(XmNrecomputeSize, True);
    }
    a.caption_font(greyable);
    Widget w = a.create(XmCreateToggleButton, box, name);
    XtAddCallback(w, XmNarmCallback, arm, nullptr);
    return w;
}

// The path fields reach from 88 pixels to 10 pixels short of the window's right edge. No top
// attachment is set: the fields keep their y (the top offset alone does nothing).
void stretch_field(Widget field, int top) {
    attach_to_form(field,
                   {{{FormSide::untouched, top}, {}, {XmATTACH_FORM, 88}, {XmATTACH_FORM, 10}}});
}

} // namespace

Widget CreatesaveWindow(Widget parent) {
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    Widget shell = create_dialog_shell(parent, "ryzoSave", "Ryzo Save", 112, 145, 369, 330);
    // The shell is given 330 rows; the window inside it is 350 tall.
    saveWindow = create_top_window(XmCreateForm, shell, "saveWindow", 806, 360, 369, 350);
    Widget form = saveWindow;

    make_button(form, "pushButton21", 230, 301, "Close", saveWindowClose);
    make_caption(form, "label27", 81, 127, 56, 22, "Window", XmALIGNMENT_CENTER);
    make_caption(form, "label29", 234, 127, 49, 22, "Format", XmALIGNMENT_CENTER);

    // Window: userData 0 image, 1 Magnify region, 2 Line plot (save_window); no globals
    Widget windows =
        make_choice_box(form, "bulletinBoard4", 52, 115, "savewindow_radioBox", 81, 71);
    make_choice(windows, "toggle_saveimage", 81, " Image", 0, True, 1, 0, savewindow_armCb);
    make_choice(windows, "toggle_savemagnify", 81, " Magnify", 1, False, 0, 0, savewindow_armCb);
    make_choice(windows, "toggle_saveline", 81, " Line", 2, False, 0, 0, savewindow_armCb);

    // Format: userData 0 ASCII, 1 SMV, 2 PostScript, 3 TIFF, 4 JPEG (save_format). Binary is
    // greyed out while a window other than the image is chosen.
    Widget formats =
        make_choice_box(form, "bulletinBoard5", 202, 116, "saveformat_radioBox", 94, 121);
    toggle_saveascii =
        make_choice(formats, "toggle_saveascii", 94, " Ascii", 0, False, 1, 0, saveformat_armCb);
    toggle_savebinary =
        make_choice(formats, "toggle_savebinary", 94, " Binary", 1, False, 0, 1, saveformat_armCb);
    toggle_saveps =
        make_choice(formats, "toggle_saveps", 94, " Postscript", 2, False, 0, 0, saveformat_armCb);
    toggle_savetiff =
        make_choice(formats, "toggle_savetiff", 94, " Tiff", 3, False, 0, 0, saveformat_armCb);
    toggle_savejpeg =
        make_choice(formats, "toggle_savejpeg", 94, " Jpeg", 4, True, 0, 0, saveformat_armCb);

    make_caption(form, "label26", 10, 80, 72, 22, "File:", XmALIGNMENT_END);
    make_caption(form, "label25", 10, 40, 72, 22, "Directory:", XmALIGNMENT_END);
    savedir_textField = make_path_field(form, "savedir_textField", 40);
    make_button(form, "pushButton18", 80, 301, "Apply", savefile_Callback);
    savefile_textField = make_path_field(form, "savefile_textField", 80);

    stretch_field(savedir_textField, 40);
    stretch_field(savefile_textField, 80);
    return saveWindow;
}
