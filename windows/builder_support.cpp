// What every window builder calls: the caption converters, the pop-up menu handler, the
// default position of a top widget and the scroll-bar colours.
#include "windows/windows.hpp"

#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>

#include <cstring>
#include <string>
#include <vector>

// Hands a converted value back the way Xt's new-style converters do: into the caller's buffer
// when it gave one big enough, else into a static of the converter.
template <typename T> static Boolean done_conversion(XrmValue *to, const T &value, T &store) {
    if (to->addr) {
        if (to->size < sizeof(T)) {
            to->size = sizeof(T);
            return False;
        }
        memcpy(to->addr, &value, sizeof(T));
    } else {
        store = value;
        to->addr = reinterpret_cast<XPointer>(&store);
    }
    to->size = sizeof(T);
    return True;
}

// Caption text to compound string; a newline starts a new line.
static Boolean cvt_string_to_xmstring(Display *, XrmValue *, Cardinal *, XrmValue *from,
                                      XrmValue *to, XtPointer *) {
    static XmString store; // Xt's result slot for callers that pass no buffer
    const char *text = reinterpret_cast<const char *>(from->addr);
    XmString s = XmStringCreateLtoR(const_cast<char *>(text ? text : ""),
                                    const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    if (!s) return False;
    return done_conversion(to, s, store);
}

// Comma-separated items to a table of compound strings ("\," keeps a comma in an item).
static Boolean cvt_string_to_xmstringtable(Display *, XrmValue *, Cardinal *, XrmValue *from,
                                           XrmValue *to, XtPointer *) {
    static XmStringTable store; // as above
    const char *text = reinterpret_cast<const char *>(from->addr);
    if (!text) text = "";
    std::vector<std::string> items(1);
    for (const char *p = text; *p; p++) {
        if (p[0] == '\\' && p[1] == ',') {
            items.back() += ',';
            p++;
        } else if (*p == ',') {
            items.emplace_back();
        } else {
            items.back() += *p;
        }
    }
    // The table lives as long as the widgets that hold it: the whole run.
    auto table = reinterpret_cast<XmStringTable>(XtMalloc(sizeof(XmString) * (items.size() + 1)));
    for (size_t i = 0; i < items.size(); i++)
        table[i] = XmStringCreateLtoR(const_cast<char *>(items[i].c_str()),
                                      const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    table[items.size()] = nullptr;
    return done_conversion(to, table, store);
}

void RegisterBxConverters(XtAppContext app) {
    XtAppSetTypeConverter(app, XmRString, XmRXmString, cvt_string_to_xmstring, nullptr, 0,
                          XtCacheNone, nullptr);
    XtAppSetTypeConverter(app, XmRString, XmRXmStringTable, cvt_string_to_xmstringtable, nullptr, 0,
                          XtCacheNone, nullptr);
}

void MENU_POST(Widget, XtPointer menu, XEvent *event, Boolean *) {
    auto popup = static_cast<Widget>(menu);
    if (!popup || !event || event->type != ButtonPress) return;
    int which = 3;
    XtVaGetValues(popup, XmNwhichButton, &which, nullptr);
    if (static_cast<int>(event->xbutton.button) != which) return;
    XmMenuPosition(popup, &event->xbutton);
    XtManageChild(popup);
}

void window_position_args(int *n, Arg *args, int default_x, int default_y) {
    if (no_default_win_pos) return;
    // In the argument's width: an offset may lie anywhere in the int range.
    XtSetArg(args[*n], XmNx, XtArgVal(ryzo_screen_width) + win_pos_delta_x - default_x);
    ++*n;
    XtSetArg(args[*n], XmNy, XtArgVal(win_pos_delta_y) + default_y);
    ++*n;
}

int fixcolor(Widget scrolled_window) {
    if (!scrolled_window) return 0;
    WidgetList children = nullptr;
    Cardinal nchildren = 0;
    XtVaGetValues(scrolled_window, XmNnumChildren, &nchildren, XmNchildren, &children, nullptr);
    for (Cardinal i = 0; i < nchildren; i++) {
        if (!XtIsSubclass(children[i], xmScrollBarWidgetClass)) continue;
        Arg args[10];
        int n = 0;
        Boolean ok = False;
        XtSetArg(args[n], XmNwidth, 17);
        n++;
        XtSetArg(args[n], XmNheight, 17);
        n++;
        XtSetArg(args[n], XmNborderWidth, 0);
        n++;
        XtSetArg(args[n], XmNshadowThickness, 2);
        n++;
        XtPointer v = my_CONVERT(children[i], "Peach Puff", XmRPixel, 0, &ok);
        if (ok) {
            XtSetArg(args[n], XmNbackground, v);
            n++;
        }
        v = my_CONVERT(children[i], "White", XmRPixel, 0, &ok);
        if (ok) {
            XtSetArg(args[n], XmNtopShadowColor, v);
            n++;
        }
        v = my_CONVERT(children[i], "Gray40", XmRPixel, 0, &ok);
        if (ok) {
            XtSetArg(args[n], XmNbottomShadowColor, v);
            n++;
        }
        v = my_CONVERT(children[i], "Peach Puff", XmRPixel, 0, &ok);
        if (ok) {
            XtSetArg(args[n], XmNtroughColor, v);
            n++;
        }
        XtSetValues(children[i], args, static_cast<Cardinal>(n));
    }
    return 0;
}
