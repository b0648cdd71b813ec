// Argument lists of the window builders: each list starts with the visual arguments, then takes
// the widget's own resources in order, colours and captions converted by name, and ends with
// the caption font (a font list, or the bitmap label type that myfontfix completes).
#include "windows/windows.hpp"

#include <Xm/DialogS.h>
#include <Xm/Xm.h>

// conv is the widget that later colour and caption conversions go through. The visual arguments go
// in first, so every later add lands behind them.
build_args::build_args(Widget conv_widget) : conv(conv_widget) { setupvisual(&n, args); }

// Only the pointer is stored for strings, so the resource name and any pointed-to value must stay
// valid until the widget is created.
void build_args::add(const char *resource, XtArgVal value) {
    if (n >= MAX_ARGS) return; // every list of the builders is far shorter
    XtSetArg(args[n], const_cast<String>(resource), value);
    n++;
}

// A name that fails to convert adds no entry, so the widget keeps its own default colour.
void build_args::colour(const char *resource, const char *name) {
    Boolean ok = False;
    XtPointer pixel = my_CONVERT(conv, name, XmRPixel, 0, &ok);
    if (ok) add(resource, reinterpret_cast<XtArgVal>(pixel));
}

void build_args::caption(const char *text) {
    Boolean ok = False;
    XtPointer str = my_CONVERT(conv, text, XmRXmString, 0, &ok);
    if (ok) add(XmNlabelString, reinterpret_cast<XtArgVal>(str));
}

// Mode 1 draws captions as bitmaps: the label type goes in here, and myfontfix later swaps the
// XmNlabelString entry for the pixmap.
void build_args::caption_font() {
    if (uselabelPixmap == 1)
        add(XmNlabelType, XmPIXMAP);
    else
        font(0);
}

// slot indexes ryzo_fontList unchecked; this file uses 0 for captions and 2 for text fields.
void build_args::font(int slot) {
    add(XmNfontList, reinterpret_cast<XtArgVal>(ryzo_fontList[slot]));
}

// Default x counts back from the right screen edge: width 1920, offsets 0 and defaults 700, 340
// give x 1220, y 340. Nothing is added when no_default_win_pos is set. Two slots must be free, as
// the entries bypass add.
void build_args::position(int default_x, int default_y) {
    window_position_args(&n, args, default_x, default_y);
}

Widget build_args::create(Widget (*constructor)(Widget, String, ArgList, Cardinal), Widget parent,
                          const char *name, bool manage) {
    // Must run before the constructor, because it rewrites entries of args in place.
    myfontfix(args, n);
    Widget w = constructor(parent, const_cast<String>(name), args, static_cast<Cardinal>(n));
    if (manage) XtManageChild(w);
    if (uselabelPixmap == 2) save_xbm(w);
    return w;
}

// The shell is not managed here; Motif pops a dialog shell up when its child is managed. Without
// has_position, x and y are left out.
Widget create_dialog_shell(Widget parent, const char *name, const char *title, int x, int y,
                           int width, int height, bool has_position) {
    build_args a(parent);
    a.add(XmNtitle, reinterpret_cast<XtArgVal>(title));
    if (has_position) {
        a.add(XmNx, x);
        a.add(XmNy, y);
    }
    a.add(XmNwidth, width);
    a.add(XmNheight, height);
    return XtCreatePopupShell(name, xmDialogShellWidgetClass, parent, a.args,
                              static_cast<Cardinal>(a.n));
}

// ---- class values shared by every builder ---------------------------------------------------

void label_class(build_args &a) {
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.add(XmNmarginHeight, 4);
    // Keeps the given size when the caption changes later.
    a.add(XmNrecomputeSize, False);
}

void push_button_class(build_args &a) {
    // Caption bitmaps are drawn on Peach Puff or Papaya Whip to match their widgets, so a new
    // colour here needs the same change in caption_pixmap.
    a.colour(XmNbackground, "Peach Puff");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
}

void toggle_class(build_args &a, int indicator_size) {
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
    a.colour(XmNselectColor, "#729fff");
    a.add(XmNhighlightThickness, 0);
    a.add(XmNindicatorSize, indicator_size);
}

void text_field_class(build_args &a) {
    a.colour(XmNbackground, "White");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "Gray65");
    a.colour(XmNbottomShadowColor, "Black");
    // myfontfix leaves this font alone in bitmap mode, since a text field's list has no
    // XmNlabelString.
    a.font(2);
    a.add(XmNhighlightThickness, 0);
    a.add(XmNmarginHeight, 4);
    a.add(XmNmarginWidth, 2);
    a.add(XmNshadowThickness, 1);
    a.add(XmNvalue, reinterpret_cast<XtArgVal>(""));
}

void radio_box_class(build_args &a) {
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNborderColor, "Black");
}

void group_frame_class(build_args &a) {
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray65");
    a.add(XmNshadowThickness, 2);
    a.add(XmNshadowType, XmSHADOW_ETCHED_IN);
    // A builder wanting another policy must add it after this call, since Xt lets the later
    // duplicate win.
    a.add(XmNresizePolicy, XmRESIZE_GROW);
}

void arrow_class(build_args &a) {
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "Gray65");
    a.colour(XmNbottomShadowColor, "Black");
    a.add(XmNhighlightThickness, 0);
}

void geometry(build_args &a, int x, int y, int width, int height) {
    a.add(XmNx, x);
    a.add(XmNy, y);
    a.add(XmNwidth, width);
    a.add(XmNheight, height);
}
