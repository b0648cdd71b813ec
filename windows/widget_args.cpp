// The argument list of one widget while a window builder fills it: the visual arguments first,
// then the widget's own resources; colours and captions converted by name, the caption font or
// caption bitmap by mode, and the creation step that hands the list to myfontfix. Also the class
// values every window shares, the dialog shells and the Form attachments.
#include "windows/windows.hpp"

#include <Xm/DialogS.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstdio>

// Builds Xt argument lists entry by entry and turns them into widgets. A list starts with what
// setupvisual adds, then the class functions and setters append to the same args array and advance
// n, and create or attach_to hands the result to the toolkit. A later entry for a resource wins,
// so class values go in before any setting meant to replace them. The free functions below follow
// that path for labels, shells, top windows, pop-up menus and Form constraints, each with a
// short-lived list of its own.
widget_args::widget_args(Widget ref) : ref_(ref) { setupvisual(&n, args); }

// The args entries hold these same string pointers, so the list must outlive the create or
// attach_to call that reads them.
widget_args::~widget_args() {
    for (int i = 0; i < nstrings_; i++)
        XmStringFree(strings_[i]);
}

void widget_args::set(const char *name, XtArgVal value) {
    if (n >= max_args) { // a builder bug, not a run-time condition: say so and drop the entry
        say("ryzo: too many widget arguments (%s)\n", name);
        return;
    }
    args[n].name = const_cast<String>(name);
    args[n].value = value;
    n++;
}

void widget_args::set_pointer(const char *name, const void *value) {
    set(name, reinterpret_cast<XtArgVal>(value));
}

void widget_args::colour(const char *name, const char *colour_name) {
    Boolean ok = False;
    // The returned pointer is itself the pixel value, not the address of one, so it goes into the
    // list without being dereferenced.
    XtPointer pixel = my_CONVERT(ref_, colour_name, XmRPixel, 0, &ok);
    if (ok) // a failed conversion leaves the resource at the toolkit's default, unreported
        set(name, reinterpret_cast<XtArgVal>(pixel));
}

// When the conversion fails no labelString is added, and a Motif label then shows its widget name
// instead.
void widget_args::caption(const char *text) {
    Boolean ok = False;
    auto s = static_cast<XmString>(my_CONVERT(ref_, text, XmRXmString, 0, &ok));
    if (!ok) return;
    if (nstrings_ < max_strings) strings_[nstrings_++] = s;
    set(XmNlabelString, reinterpret_cast<XtArgVal>(s));
}

void widget_args::caption_font(bool greyable) {
    if (uselabelPixmap == 1) {
        set(XmNlabelType, XmPIXMAP);
        // myfontfix turns this into labelInsensitivePixmap when the caption has a greyed
        // bitmap; otherwise Xt ignores an argument that names no resource.
        if (greyable) set("RYZO_SPACE", 0);
    } else {
        font(0);
    }
}

void widget_args::font(int slot) {
    set(XmNfontList, reinterpret_cast<XtArgVal>(ryzo_fontList[slot]));
}

// Only unset, the smallest int, means "not given"; zero and negative values are passed on.
// geometry(10, 20) adds just x and y, while geometry(0, 0, 145, 50) adds all four.
void widget_args::geometry(int x, int y, int width, int height) {
    if (x != unset) set(XmNx, x);
    if (y != unset) set(XmNy, y);
    if (width != unset) set(XmNwidth, width);
    if (height != unset) set(XmNheight, height);
}

// Widening through intptr_t keeps the sign and fills the pointer-sized argument.
void widget_args::user_data(int value) {
    set(XmNuserData, static_cast<XtArgVal>(static_cast<intptr_t>(value)));
}

void widget_args::position(int default_x, int default_y) {
    window_position_args(&n, args, default_x, default_y);
}

Widget widget_args::create(widget_constructor make, Widget parent, const char *name, bool manage) {
    // Must run before make, since it rewrites entries in place. It gets n by value and cannot
    // lengthen the list, which is why caption_font puts in a placeholder entry for the greyed
    // bitmap.
    myfontfix(args, n);
    Widget w = make(parent, const_cast<String>(name), args, static_cast<Cardinal>(n));
    if (manage) XtManageChild(w);
    if (uselabelPixmap == 2) save_xbm(w);
    return w;
}

void widget_args::attach_to(Widget w) { XtSetValues(w, args, static_cast<Cardinal>(n)); }

// ---- class values shared by every window ----

void label_class(widget_args &a) {
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.set(XmNmarginHeight, 4);
    // Keeps the size the builder gave when the label's text or picture changes.
    a.set(XmNrecomputeSize, False);
}

void push_button_class(widget_args &a) {
    a.colour(XmNbackground, "Peach Puff");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
}

void toggle_class(widget_args &a, int indicator_size) {
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
    a.colour(XmNselectColor, "#729fff");
    a.set(XmNhighlightThickness, 0);
    a.set(XmNindicatorSize, indicator_size);
}

void text_field_class(widget_args &a) {
    a.colour(XmNbackground, "White");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "Gray65");
    a.colour(XmNbottomShadowColor, "Black");
    // Fields show typed text, not captions, so they take a font in every caption mode instead of
    // going through caption_font.
    a.font(2);
    a.set(XmNhighlightThickness, 0);
    a.set(XmNmarginHeight, 4);
    a.set(XmNmarginWidth, 2);
    a.set(XmNshadowThickness, 1);
    a.set_pointer(XmNvalue, "");
}

void group_frame_class(widget_args &a) {
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray65");
    a.set(XmNshadowThickness, 2);
    a.set(XmNshadowType, XmSHADOW_ETCHED_IN);
    // The frame may grow to fit its children but does not shrink when they do.
    a.set(XmNresizePolicy, XmRESIZE_GROW);
}

void radio_box_class(widget_args &a) {
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNborderColor, "Black");
}

void arrow_class(widget_args &a) {
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "Gray65");
    a.colour(XmNbottomShadowColor, "Black");
    a.set(XmNhighlightThickness, 0);
}

void read_only_text_class(widget_args &a) {
    a.colour(XmNbackground, "White");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
    a.set(XmNhighlightThickness, 0);
    a.set(XmNeditMode, XmMULTI_LINE_EDIT);
    a.set(XmNeditable, False);
    a.set(XmNwordWrap, True);
}

Widget create_caption_label(Widget parent, const char *name, int x, int y, int width, int height,
                            const char *text, unsigned char alignment, Boolean recompute,
                            bool greyable) {
    widget_args a(parent);
    a.geometry(x, y, width, height);
    label_class(a);
    a.caption(text);
    a.set(XmNalignment, alignment);
    // Comes after label_class so that it overrides the False set there.
    a.set(XmNrecomputeSize, recompute);
    a.caption_font(greyable);
    return a.create(XmCreateLabel, parent, name);
}

Widget create_dialog_shell(Widget parent, const char *name, const char *title, int x, int y,
                           int width, int height) {
    widget_args a(parent);
    a.set_pointer(XmNtitle, title);
    a.geometry(x, y, width, height);
    // Created directly, not through create: a shell has no caption to convert and is not managed.
    // Motif pops it up when its child is managed.
    return XtCreatePopupShell(name, xmDialogShellWidgetClass, parent, a.args,
                              static_cast<Cardinal>(a.n));
}

Widget create_top_window(widget_constructor make, Widget shell, const char *name, int default_x,
                         int default_y, int width, int height) {
    widget_args a(shell);
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    // By default a BulletinBoard unmanages itself when a button inside it is activated, which
    // would close the window on the first click.
    a.set(XmNautoUnmanage, False);
    // Without this Motif would centre the dialog over its parent and ignore the x and y added
    // below.
    a.set(XmNdefaultPosition, False);
    a.set(XmNresizePolicy, XmRESIZE_GROW);
    a.set(XmNnoResize, False);
    // With a 1920-pixel screen, zero deltas and defaults of 500 and 50, this adds x = 1420 and y =
    // 50.
    a.position(default_x, default_y);
    a.set(XmNwidth, width);
    a.set(XmNheight, height);
    // Left unmanaged because managing the child of a dialog shell puts the window on the screen.
    return a.create(make, shell, name, false);
}

void add_callback(Widget w, const char *reason, XtCallbackProc proc) {
    XtAddCallback(w, reason, proc, nullptr);
}

void create_popup_menu(Widget over, popup_choice first, popup_choice second,
                       XtCallbackProc callback) {
    widget_args p(over);
    p.geometry(0, 0, 145, 50);
    p.colour(XmNbackground, "Papaya Whip");
    p.colour(XmNforeground, "Black");
    Widget menu = p.create(XmCreatePopupMenu, over, "popupMenu", false);
    const char *names[2] = {"pushButton10", "pushButton11"};
    const popup_choice choices[2] = {first, second};
    for (int i = 0; i < 2; i++) {
        // A fresh list for each item, so nothing carries over from the first to the second.
        widget_args a(menu);
        a.caption(choices[i].caption);
        push_button_class(a);
        a.set(XmNmarginHeight, 2);
        // Both items share one callback, which tells them apart by this value.
        a.user_data(choices[i].user_data);
        a.caption_font();
        Widget w = a.create(XmCreatePushButton, menu, names[i]);
        add_callback(w, XmNactivateCallback, callback);
    }
    XtAddEventHandler(over, ButtonPressMask, False, MENU_POST, menu);
}

void attach_to_form(Widget w, const FormSides &sides) {
    widget_args a(w);
    const char *attach[4] = {XmNtopAttachment, XmNbottomAttachment, XmNleftAttachment,
                             XmNrightAttachment};
    const char *offset[4] = {XmNtopOffset, XmNbottomOffset, XmNleftOffset, XmNrightOffset};
    const char *widget[4] = {XmNtopWidget, XmNbottomWidget, XmNleftWidget, XmNrightWidget};
    // The three name tables and sides.side share one order, so index i means the same side in all
    // of them. A left side of {XmATTACH_WIDGET, 5, w} adds leftAttachment, leftWidget w and
    // leftOffset 5; a default side adds nothing.
    for (int i = 0; i < 4; i++) {
        const FormSide &s = sides.side[i];
        if (s.attachment != FormSide::untouched) a.set(attach[i], s.attachment);
        if (s.to) a.set(widget[i], reinterpret_cast<XtArgVal>(s.to));
        if (s.offset != widget_args::unset) a.set(offset[i], s.offset);
    }
    // One call lets the Form see each attachment together with its widget and offset, rather than
    // laying out from a half-set group.
    a.attach_to(w);
}
