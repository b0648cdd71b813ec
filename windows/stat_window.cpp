// The Statistics window: box size, centre of mass, minimum, maximum, average and standard
// deviation of a box around a point, filled by the statistics view.
#include "shell/shell.hpp"
#include "windows/windows.hpp"

#include <Xm/BulletinB.h>
#include <Xm/DialogS.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>

// Builds the Statistics dialog, with stat_field and stat_label as factories and CreatestatWindow
// laying their widgets out at fixed coordinates. The fields are kept in variables declared
// elsewhere so that other code can write results into them. Only the two box size fields accept
// typing, and no activate callback is attached to them here, so a new size simply stays in the
// field until other code reads it.
static Widget stat_field(Widget parent, const char *name, int x, int y, int width, int editable) {
    widget_args a(parent);
    a.geometry(x, y, width, 23);
    text_field_class(a);
    // Read-only stops typing but not text set by the program, and such text still passes through
    // the numeric check below.
    a.set(XmNeditable, editable ? True : False);
    Widget w = a.create(XmCreateTextField, parent, name);
    XtAddCallback(w, XmNmodifyVerifyCallback, RyzoVerifyNumericCB, nullptr);
    return w;
}

static Widget stat_label(Widget parent, const char *name, int x, int y, int width,
                         const char *caption, unsigned char alignment) {
    widget_args a(parent);
    a.geometry(x, y, width, 22);
    label_class(a);
    a.set(XmNalignment, alignment);
    a.caption(caption);
    a.caption_font();
    return a.create(XmCreateLabel, parent, name);
}

Widget CreatestatWindow(Widget parent) {
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    XtInitializeWidgetClass(xmDialogShellWidgetClass);
    XtInitializeWidgetClass(xmBulletinBoardWidgetClass);
    XtInitializeWidgetClass(xmTextFieldWidgetClass);
    XtInitializeWidgetClass(xmLabelWidgetClass);
    XtInitializeWidgetClass(xmPushButtonWidgetClass);

    Widget shell = create_dialog_shell(parent, "ryzoStat", "Ryzo Statistics", 781, 339, 323, 286);
    statWindow = create_top_window(XmCreateBulletinBoard, shell, "statWindow", 850, 472, 323, 286);
    Widget bb = statWindow;

    // These align text within a label, not the label itself. Right-aligned captions span 10 to
    // 130, ending 5 pixels before the fields at 135.
    constexpr unsigned char left = XmALIGNMENT_BEGINNING, right = XmALIGNMENT_END;
    // Centre of mass is a grid: x at 135 and y at 200, with pixels in row 80 and mm in row 115.
    cmass_y_mm = stat_field(bb, "cmass_y_mm", 200, 115, 58, 0);
    cmass_y_pixels = stat_field(bb, "cmass_y_pixels", 200, 80, 58, 0);
    stat_label(bb, "label49", 260, 115, 50, "mm", left);
    stat_label(bb, "label48", 260, 80, 50, "Pixels", left);
    cmass_x_mm = stat_field(bb, "cmass_x_mm", 135, 115, 58, 0);
    cmass_x_pixels = stat_field(bb, "cmass_x_pixels", 135, 80, 58, 0);
    stat_sdev = stat_field(bb, "stat_sdev", 135, 250, 88, 0);
    stat_avg = stat_field(bb, "stat_avg", 135, 220, 88, 0);
    stat_label(bb, "label46", 10, 250, 120, "Std. Deviation:", right);
    stat_label(bb, "label44", 10, 30, 120, "Box Size:", right);
    cmass_box_x = stat_field(bb, "cmass_box_x", 135, 30, 38, 1);
    cmass_box_y = stat_field(bb, "cmass_box_y", 200, 30, 38, 1);
    stat_label(bb, "label45", 260, 30, 50, "Pixels", left);
    stat_label(bb, "label43", 178, 30, 15, "X", right);
    stat_label(bb, "label40", 10, 80, 120, "Center of Mass:", right);

    widget_args c(bb);
    // Starts at 253, clear of the deviation field on the same rows, which ends at 135 + 88 = 223.
    c.geometry(253, 238, 55, 34);
    push_button_class(c);
    c.set(XmNtraversalOn, False);
    c.caption("Close");
    c.caption_font();
    Widget close = c.create(XmCreatePushButton, bb, "pushButton31");
    XtAddCallback(close, XmNactivateCallback, statWindowClose, nullptr);

    stat_label(bb, "label42", 10, 220, 120, "Average:", right);
    stat_label(bb, "label47", 10, 160, 120, "Min:", right);
    stat_min = stat_field(bb, "stat_min", 135, 160, 88, 0);
    stat_label(bb, "label50", 10, 190, 120, "Max:", right);
    stat_max = stat_field(bb, "stat_max", 135, 190, 88, 0);
    return statWindow;
}
