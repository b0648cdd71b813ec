// The Statistics window: box size, centre of mass, minimum, maximum, average and standard
// deviation of a box around a point, filled by the statistics view.
#include "shell/shell.hpp"

#include <Xm/BulletinB.h>
#include <Xm/DialogS.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>

// Appends a colour resource when its name converts.
static void color_arg(Widget w, Arg *args, int *n, String resource, const char *color) {
    Boolean ok = False;
    XtPointer v = my_CONVERT(w, color, XmRPixel, 0, &ok);
    if (ok) {
        XtSetArg(args[*n], resource, v);
        ++*n;
    }
}

static void caption_args(Widget w, Arg *args, int *n, const char *caption) {
    Boolean ok = False;
    XtPointer s = my_CONVERT(w, caption, XmRXmString, 0, &ok);
    if (ok) {
        XtSetArg(args[*n], XmNlabelString, s);
        ++*n;
    }
    if (uselabelPixmap == 1) {
        XtSetArg(args[*n], XmNlabelType, XmPIXMAP);
    } else {
        XtSetArg(args[*n], XmNfontList, ryzo_fontList[0]);
    }
    ++*n;
}

static void geometry_args(Arg *args, int *n, int x, int y, int w, int h) {
    XtSetArg(args[*n], XmNx, x);
    ++*n;
    XtSetArg(args[*n], XmNy, y);
    ++*n;
    XtSetArg(args[*n], XmNwidth, w);
    ++*n;
    XtSetArg(args[*n], XmNheight, h);
    ++*n;
}

static Widget stat_field(Widget parent, const char *name, int x, int y, int width, int editable) {
    Arg args[30];
    int n = 0;
    setupvisual(&n, args);
    geometry_args(args, &n, x, y, width, 23);
    color_arg(parent, args, &n, XmNbackground, "White");
    color_arg(parent, args, &n, XmNforeground, "Black");
    color_arg(parent, args, &n, XmNtopShadowColor, "Gray65");
    color_arg(parent, args, &n, XmNbottomShadowColor, "Black");
    XtSetArg(args[n], XmNshadowThickness, 1);
    n++;
    XtSetArg(args[n], XmNhighlightThickness, 0);
    n++;
    XtSetArg(args[n], XmNmarginHeight, 4);
    n++;
    XtSetArg(args[n], XmNmarginWidth, 2);
    n++;
    XtSetArg(args[n], XmNfontList, ryzo_fontList[2]);
    n++;
    XtSetArg(args[n], XmNvalue, "");
    n++;
    XtSetArg(args[n], XmNeditable, editable ? True : False);
    n++;
    myfontfix(args, n);
    Widget w = XmCreateTextField(parent, const_cast<char *>(name), args, static_cast<Cardinal>(n));
    XtManageChild(w);
    if (uselabelPixmap == 2) save_xbm(w);
    XtAddCallback(w, XmNmodifyVerifyCallback, RyzoVerifyNumericCB, nullptr);
    return w;
}

static Widget stat_label(Widget parent, const char *name, int x, int y, int width,
                         const char *caption, unsigned char alignment) {
    Arg args[30];
    int n = 0;
    setupvisual(&n, args);
    geometry_args(args, &n, x, y, width, 22);
    color_arg(parent, args, &n, XmNbackground, "Papaya Whip");
    color_arg(parent, args, &n, XmNforeground, "Black");
    XtSetArg(args[n], XmNrecomputeSize, False);
    n++;
    XtSetArg(args[n], XmNmarginHeight, 4);
    n++;
    XtSetArg(args[n], XmNalignment, alignment);
    n++;
    caption_args(parent, args, &n, caption);
    myfontfix(args, n);
    Widget l = XmCreateLabel(parent, const_cast<char *>(name), args, static_cast<Cardinal>(n));
    XtManageChild(l);
    if (uselabelPixmap == 2) save_xbm(l);
    return l;
}

Widget CreatestatWindow(Widget parent) {
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    XtInitializeWidgetClass(xmDialogShellWidgetClass);
    XtInitializeWidgetClass(xmBulletinBoardWidgetClass);
    XtInitializeWidgetClass(xmTextFieldWidgetClass);
    XtInitializeWidgetClass(xmLabelWidgetClass);
    XtInitializeWidgetClass(xmPushButtonWidgetClass);

    Arg args[30];
    int n = 0;
    setupvisual(&n, args);
    XtSetArg(args[n], XmNtitle, "Ryzo Statistics");
    n++;
    geometry_args(args, &n, 781, 339, 323, 286);
    Widget shell = XtCreatePopupShell("ryzoStat", xmDialogShellWidgetClass, parent, args,
                                      static_cast<Cardinal>(n));

    n = 0;
    setupvisual(&n, args);
    color_arg(shell, args, &n, XmNbackground, "Papaya Whip");
    color_arg(shell, args, &n, XmNforeground, "Black");
    XtSetArg(args[n], XmNautoUnmanage, False);
    n++;
    XtSetArg(args[n], XmNdefaultPosition, False);
    n++;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_GROW);
    n++;
    XtSetArg(args[n], XmNnoResize, False);
    n++;
    window_position_args(&n, args, 850, 472);
    XtSetArg(args[n], XmNwidth, 323);
    n++;
    XtSetArg(args[n], XmNheight, 286);
    n++;
    myfontfix(args, n);
    statWindow = XmCreateBulletinBoard(shell, const_cast<char *>("statWindow"), args,
                                       static_cast<Cardinal>(n));
    if (uselabelPixmap == 2) save_xbm(statWindow);
    Widget bb = statWindow;

    constexpr unsigned char left = XmALIGNMENT_BEGINNING, right = XmALIGNMENT_END;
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

    n = 0;
    setupvisual(&n, args);
    geometry_args(args, &n, 253, 238, 55, 34);
    color_arg(bb, args, &n, XmNbackground, "Peach Puff");
    color_arg(bb, args, &n, XmNforeground, "Black");
    color_arg(bb, args, &n, XmNtopShadowColor, "White");
    color_arg(bb, args, &n, XmNbottomShadowColor, "Gray40");
    XtSetArg(args[n], XmNtraversalOn, False);
    n++;
    caption_args(bb, args, &n, "Close");
    myfontfix(args, n);
    Widget close =
        XmCreatePushButton(bb, const_cast<char *>("pushButton31"), args, static_cast<Cardinal>(n));
    XtManageChild(close);
    if (uselabelPixmap == 2) save_xbm(close);
    XtAddCallback(close, XmNactivateCallback, statWindowClose, nullptr);

    stat_label(bb, "label42", 10, 220, 120, "Average:", right);
    stat_label(bb, "label47", 10, 160, 120, "Min:", right);
    stat_min = stat_field(bb, "stat_min", 135, 160, 88, 0);
    stat_label(bb, "label50", 10, 190, 120, "Max:", right);
    stat_max = stat_field(bb, "stat_max", 135, 190, 88, 0);
    return statWindow;
}
