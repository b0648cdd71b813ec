// The argument list every builder fills for one widget: the visual arguments first, then the
// widget's own resources; colours and captions converted by name, the caption font or caption
// bitmap by mode, and the creation step that hands the list to myfontfix.
#include <Xm/DialogS.h>
#include <Xm/Form.h>

#include "windows/windows.hpp"

#include <cstdint>

WidgetArgs::WidgetArgs(Widget reference) : ref(reference) { setupvisual(&n, list); }

void WidgetArgs::add(const char *name, XtArgVal value) {
    if (n >= capacity)
        return; // no list is this long; dropping an entry beats overrunning the array
    XtSetArg(list[n], const_cast<char *>(name), value);
    n++;
}

void WidgetArgs::add_converted(const char *name, const char *text, const char *type, int size) {
    Boolean ok = False;
    XtPointer value = my_CONVERT(ref, text, type, size, &ok);
    if (ok) // a failed conversion leaves the resource at the toolkit's default, unreported
        add(name, reinterpret_cast<XtArgVal>(value));
}

void WidgetArgs::colour(const char *name, const char *colour_name) {
    add_converted(name, colour_name, XmRPixel, 0);
}

void WidgetArgs::caption(const char *text) { add_converted(XmNlabelString, text, XmRXmString, 0); }

void WidgetArgs::caption_font(bool greyable) {
    if (uselabelPixmap == 1) {
        add(XmNlabelType, XmPIXMAP);
        // Names no resource, so Xt ignores it unless myfontfix turns it into the greyed bitmap.
        if (greyable) add("RYZO_SPACE", 0);
    } else {
        font(0);
    }
}

void WidgetArgs::font(int slot) {
    add(XmNfontList, reinterpret_cast<XtArgVal>(ryzo_fontList[slot]));
}

void WidgetArgs::geometry(int x, int y, int width, int height) {
    if (x != unset) add(XmNx, x);
    if (y != unset) add(XmNy, y);
    if (width != unset) add(XmNwidth, width);
    if (height != unset) add(XmNheight, height);
}

void WidgetArgs::user_data(int value) {
    add(XmNuserData, static_cast<XtArgVal>(static_cast<intptr_t>(value)));
}

void WidgetArgs::position(int default_x, int default_y) {
    window_position_args(&n, list, default_x, default_y);
}

Widget create_widget(WidgetCreator creator, Widget parent, const char *name, WidgetArgs &args,
                     bool manage) {
    myfontfix(args.list, args.n);
    Widget w = creator(parent, const_cast<char *>(name), args.list, static_cast<Cardinal>(args.n));
    if (manage) XtManageChild(w);
    if (uselabelPixmap == 2) save_xbm(w);
    return w;
}

Widget create_dialog_shell(Widget parent, const char *name, const char *title, int x, int y,
                           int width, int height) {
    WidgetArgs a(parent);
    a.add(XmNtitle, reinterpret_cast<XtArgVal>(title));
    a.geometry(x, y, width, height);
    return XtCreatePopupShell(name, xmDialogShellWidgetClass, parent, a.list,
                              static_cast<Cardinal>(a.n));
}

void add_callback(Widget w, const char *reason, XtCallbackProc proc) {
    XtAddCallback(w, reason, proc, nullptr);
}

void attach_to_form(Widget w, const FormSides &sides) {
    WidgetArgs a(w);
    const char *attach[4] = {XmNtopAttachment, XmNbottomAttachment, XmNleftAttachment,
                             XmNrightAttachment};
    const char *offset[4] = {XmNtopOffset, XmNbottomOffset, XmNleftOffset, XmNrightOffset};
    const char *widget[4] = {XmNtopWidget, XmNbottomWidget, XmNleftWidget, XmNrightWidget};
    for (int i = 0; i < 4; i++) {
        const FormSide &s = sides.side[i];
        if (s.attachment != FormSide::untouched) a.add(attach[i], s.attachment);
        if (s.to) a.add(widget[i], reinterpret_cast<XtArgVal>(s.to));
        if (s.offset != WidgetArgs::unset) a.add(offset[i], s.offset);
    }
    XtSetValues(w, a.list, static_cast<Cardinal>(a.n));
}
