// The Properties window: the Line tool's settings (thickness, interpolation, over-sampling,
// plot mode and plot type) in the upper frame, and the image display's (overload and
// underload thresholds, number of colours, rings, slab combination, value scale) in the lower.
#include "core/core.hpp"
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

// Plot Type icons, 32 x 32 X bitmaps (rows of four bytes, lowest bit leftmost).
constexpr unsigned char line_icon_bits[] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x80, 0x0f, 0x00, 0x00, 0xf8, 0x07, 0x00, 0x00, 0xf0, 0x07,
    0x00, 0x00, 0xe0, 0x03, 0x00, 0x00, 0xe0, 0x03, 0x00, 0x00, 0xf0, 0x01, 0x00, 0x00, 0x38, 0x01,
    0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x0e, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x80, 0x03, 0x00,
    0x00, 0xc0, 0x01, 0x00, 0x00, 0xe0, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00,
    0x00, 0x1c, 0x00, 0x00, 0x00, 0x0e, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x80, 0x03, 0x00, 0x00,
    0xc0, 0x01, 0x00, 0x00, 0xe0, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00,
    0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
constexpr unsigned char circle_center_icon_bits[] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0, 0x07, 0x00,
    0x00, 0xfc, 0x3f, 0x00, 0x00, 0x1e, 0x78, 0x00, 0x80, 0x03, 0xc0, 0x01, 0xc0, 0x01, 0x80, 0x03,
    0xc0, 0x1f, 0x00, 0x03, 0xe0, 0x0f, 0x00, 0x06, 0x30, 0x0f, 0x00, 0x0c, 0x30, 0x1f, 0x00, 0x0c,
    0x30, 0x39, 0x00, 0x0c, 0x18, 0x70, 0x00, 0x18, 0x18, 0xe0, 0x03, 0x18, 0x18, 0xc0, 0x07, 0x18,
    0x18, 0xc0, 0x07, 0x18, 0x18, 0xc0, 0x07, 0x18, 0x18, 0x80, 0x03, 0x18, 0x30, 0x00, 0x00, 0x0c,
    0x30, 0x00, 0x00, 0x0c, 0x30, 0x00, 0x00, 0x0c, 0x60, 0x00, 0x00, 0x06, 0xc0, 0x00, 0x00, 0x03,
    0xc0, 0x01, 0x80, 0x03, 0x80, 0x03, 0xc0, 0x01, 0x00, 0x1e, 0x78, 0x00, 0x00, 0xfc, 0x3f, 0x00,
    0x00, 0xe0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
constexpr unsigned char circle_edge_icon_bits[] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0, 0x07, 0x00,
    0x00, 0xfc, 0x3f, 0x00, 0x00, 0x1e, 0x78, 0x00, 0x80, 0x03, 0xc0, 0x01, 0xc0, 0x01, 0x80, 0x03,
    0xc0, 0x00, 0x00, 0x03, 0x60, 0x00, 0x00, 0x06, 0x30, 0x00, 0x00, 0x0c, 0x30, 0x00, 0x00, 0x0c,
    0x30, 0x00, 0x00, 0x0c, 0x18, 0x04, 0x00, 0x18, 0x18, 0x1c, 0x00, 0x18, 0x18, 0x7c, 0x00, 0x18,
    0xf8, 0xff, 0x01, 0x18, 0xf8, 0x7f, 0x00, 0x18, 0x18, 0x04, 0x00, 0x18, 0x30, 0x00, 0x00, 0x0c,
    0x30, 0x00, 0x00, 0x0c, 0x30, 0x00, 0x00, 0x0c, 0x60, 0x00, 0x00, 0x06, 0xc0, 0x00, 0x00, 0x03,
    0xc0, 0x01, 0x80, 0x03, 0x80, 0x03, 0xc0, 0x01, 0x00, 0x1e, 0x78, 0x00, 0x00, 0xfc, 0x3f, 0x00,
    0x00, 0xe0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
constexpr unsigned char q_icon_bits[] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0, 0x00, 0x00, 0x00, 0x7f, 0x00, 0xf8, 0x01, 0x3e,
    0x00, 0x07, 0x0e, 0x3c, 0x80, 0x00, 0x10, 0x1a, 0x60, 0x00, 0x60, 0x11, 0x10, 0x00, 0x80, 0x00,
    0x10, 0xf0, 0xc0, 0x00, 0x08, 0xf8, 0x01, 0x01, 0x04, 0x0c, 0x03, 0x02, 0x04, 0x06, 0x06, 0x02,
    0x04, 0x06, 0x06, 0x02, 0x02, 0x03, 0x0c, 0x04, 0x02, 0x03, 0x0c, 0x04, 0x02, 0x03, 0x0c, 0x04,
    0x02, 0x03, 0x0c, 0x04, 0x02, 0x03, 0x0c, 0x04, 0x02, 0x06, 0x06, 0x04, 0x04, 0x06, 0x07, 0x02,
    0x04, 0x8c, 0x03, 0x02, 0x04, 0xf8, 0x07, 0x02, 0x08, 0xf0, 0x0e, 0x01, 0x10, 0x00, 0x9c, 0x00,
    0x10, 0x00, 0xb8, 0x00, 0x60, 0x00, 0x70, 0x00, 0x80, 0x00, 0x30, 0x00, 0x00, 0x07, 0x0e, 0x00,
    0x00, 0xf8, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Passed to Xlib as both width and height. The call takes no array length, so an icon table must
// hold 32 rows of 32 / 8 = 4 bytes, 128 in all; raising this number without longer tables would
// read past their end.
constexpr int ICON_SIZE = 32;
constexpr int TRUECOLOR_CLASS = 4; // X visual class TrueColor

// Made when the window is built and kept for the life of the program (the toggles show them).
Pixmap icon_pixmap(Widget conv, const unsigned char *bits) {
    // The two colours are the foreground and background that icon_toggle gives its buttons, so the
    // empty part of an icon blends into the button face. Change them in both places together.
    Display *dpy = XtDisplay(conv);
    Boolean ok = False;
    auto fg = reinterpret_cast<unsigned long>(my_CONVERT(conv, "Black", XmRPixel, 0, &ok));
    auto bg = reinterpret_cast<unsigned long>(my_CONVERT(conv, "Papaya Whip", XmRPixel, 0, &ok));
    // The root window serves here to name the screen; nothing is drawn on it. The depth has to
    // match that of the window the icon is shown in, because X refuses to copy between drawables
    // of different depths. The const_cast is there because Xlib's prototype takes a plain char
    // pointer, though it just reads the bits.
    return XCreatePixmapFromBitmapData(dpy, RootWindow(dpy, DefaultScreen(dpy)),
                                       reinterpret_cast<char *>(const_cast<unsigned char *>(bits)),
                                       ICON_SIZE, ICON_SIZE, fg, bg,
                                       static_cast<unsigned>(mydepth));
}

Widget caption_label(Widget parent, const char *name, int x, int y, int width, const char *caption,
                     unsigned char alignment = XmALIGNMENT_END) {
    // The height is fixed at 22, and captions are right-aligned unless the caller says otherwise,
    // so they end in one column beside the controls. Both x and width pairs used for rows give the
    // same right edge, 14 + 120 = 134 and 5 + 129 = 134, which leaves 7 pixels before the controls
    // at 141.
    widget_args a(parent);
    label_class(a);
    a.geometry(x, y, width, 22);
    a.caption(caption);
    a.set(XmNalignment, alignment);
    a.caption_font();
    return a.create(XmCreateLabel, parent, name);
}

Widget frame(Widget parent, const char *name, int x, int y, int width, int height) {
    // The board returned is the parent for a whole group, and positions inside it count from its
    // own corner: with the upper frame at (10, 28), the field placed at (141, 18) appears at (151,
    // 46) in the window. Moving a frame therefore moves its contents without touching their
    // numbers.
    widget_args a(parent);
    group_frame_class(a);
    a.geometry(x, y, width, height);
    a.set(XmNborderWidth, 0);
    a.colour(XmNborderColor, "Black");
    a.set(XmNmarginWidth, 0);
    return a.create(XmCreateBulletinBoard, parent, name);
}

// Resources of one radio box beyond position, size and the shared ones; -1 leaves a
// resource unset.
struct box_layout {
    // These four have no "unset" value: radio_box passes them on every time, and one left out of
    // the braces becomes 0. Designated initialisers must also follow the order of declaration, so
    // a new member's place matters to the callers.
    int border_width, margin_width, margin_height, spacing;
    // Held as int rather than Boolean so that three states fit: -1 for unset, 0 for False and 1
    // for True. packing holds a Motif constant in the same way.
    int resize_width = -1, resize_height = -1, adjust_last = -1, is_aligned = -1,
        adjust_margin = -1, packing = -1, is_homogeneous = -1;
};

Widget radio_box(Widget parent, const char *name, int x, int y, int width, int height,
                 const box_layout &l) {
    // The box is horizontal, so its toggles run from left to right in the order they are created;
    // reordering the text_toggle calls for a box reorders the choices on screen.
    widget_args a(parent);
    radio_box_class(a);
    a.geometry(x, y, width, height);
    a.set(XmNorientation, XmHORIZONTAL);
    a.set(XmNborderWidth, l.border_width);
    a.set(XmNmarginWidth, l.margin_width);
    a.set(XmNmarginHeight, l.margin_height);
    a.set(XmNspacing, l.spacing);
    // The test is for 0 or more, not for non-zero, because False is 0 and is a real setting. The
    // interpolation box gives resize_width = False, so XmNresizeWidth is set to False; the plot
    // mode box leaves it at -1, and this line adds nothing for it.
    if (l.resize_width >= 0) a.set(XmNresizeWidth, l.resize_width);
    if (l.resize_height >= 0) a.set(XmNresizeHeight, l.resize_height);
    if (l.adjust_last >= 0) a.set(XmNadjustLast, l.adjust_last);
    if (l.is_aligned >= 0) a.set(XmNisAligned, l.is_aligned);
    if (l.adjust_margin >= 0) a.set(XmNadjustMargin, l.adjust_margin);
    if (l.packing >= 0) a.set(XmNpacking, l.packing);
    if (l.is_homogeneous >= 0) a.set(XmNisHomogeneous, l.is_homogeneous);
    return a.create(XmCreateRadioBox, parent, name);
}

// Callers fill this by position, so a member added or moved in the middle would silently shift the
// values after it. For example {"toggleButton1", "None", 0, true, 88, 17, 15, 3, true} means
// userData 0, initially set, 88 by 17 pixels, margins 15 and 3, and recompute_size on.
struct text_toggle_spec {
    const char *name;
    const char *caption; // literal, trailing blanks included
    // Stored on the widget as XmNuserData. The toggles of a box share one callback with null
    // client data, so this number is what tells the choices apart.
    int user_data;
    // The callers mark exactly one toggle in a box. Keep it so when adding a choice, since two set
    // at creation would contradict the one-of-many rule of a radio box.
    bool set;
    int width, height;
    int margin_left, margin_right; // -1: not set
    bool recompute_size = false;
};

// A captioned toggle of a radio box; the box places it. "manage" is false only for Spline.
Widget text_toggle(Widget box, const text_toggle_spec &t, XtCallbackProc arm, bool manage = true) {
    widget_args a(box);
    toggle_class(a, 14);
    a.caption(t.caption);
    a.set(XmNalignment, XmALIGNMENT_BEGINNING);
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 0);
    a.set(XmNspacing, 2);
    a.set(XmNwidth, t.width);
    a.set(XmNheight, t.height);
    if (t.recompute_size) a.set(XmNrecomputeSize, True);
    if (t.margin_left >= 0) a.set(XmNmarginLeft, t.margin_left);
    if (t.margin_right >= 0) a.set(XmNmarginRight, t.margin_right);
    a.set(XmNuserData, t.user_data);
    a.set(XmNset, t.set ? True : False);
    a.caption_font();
    Widget w = a.create(XmCreateToggleButton, box, t.name, manage);
    // The arm callback runs when the toggle is pressed, and with the mouse that is before the
    // release that changes its state. A handler should therefore go by the toggle's userData
    // rather than expect XmNset to be up to date. Pressing the choice already in force also arms
    // it, so the handler can run with no change of value.
    XtAddCallback(w, XmNarmCallback, arm, nullptr);
    return w;
}

// A Plot Type choice shown as its icon in every caption mode, with no indicator and no font.
void icon_toggle(Widget box, const char *name, Pixmap icon, int user_data, bool set) {
    widget_args a(box);
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
    a.set(XmNhighlightThickness, 0);
    a.set(XmNindicatorSize, 14);
    a.set(XmNalignment, XmALIGNMENT_BEGINNING);
    a.set(XmNmarginHeight, 0);
    a.set(XmNlabelType, XmPIXMAP);
    // Only the selected picture is given. Motif uses XmNselectPixmap for XmNlabelPixmap as well
    // when that one is unspecified, so the same icon shows in both states.
    a.set(XmNselectPixmap, static_cast<XtArgVal>(icon));
    // With no indicator and one picture for both states, the shadow is what shows the choice: it
    // looks pressed in when the toggle is set and raised when it is not. The shadow thickness of 2
    // below is thus needed, not decoration.
    a.set(XmNindicatorOn, False);
    a.set(XmNshadowThickness, 2);
    a.set(XmNuserData, user_data);
    a.set(XmNset, set ? True : False);
    Widget w = a.create(XmCreateToggleButton, box, name);
    XtAddCallback(w, XmNarmCallback, LineModeCallback, nullptr);
}

Widget numeric_field(Widget parent, const char *name, int x, int y, int width, const char *value,
                     XtCallbackProc activate) {
    widget_args a(parent);
    text_field_class(a);
    a.set(XmNx, x);
    a.set(XmNy, y);
    a.set(XmNwidth, width);
    a.set(XmNheight, 23);
    // The starting text goes in at creation, before the callbacks are added below, so it does not
    // pass through RyzoVerifyNumericCB. Text set later by XmTextFieldSetString does go through the
    // modify-verify callbacks, as typing does.
    a.set(XmNvalue, reinterpret_cast<XtArgVal>(value));
    Widget w = a.create(XmCreateTextField, parent, name);
    XtAddCallback(w, XmNactivateCallback, activate, nullptr);
    XtAddCallback(w, XmNmodifyVerifyCallback, RyzoVerifyNumericCB, nullptr);
    return w;
}

void thickness_arrow(Widget parent, const char *name, int x, int direction, int user_data) {
    // Both arrows share lw_Arrow_Cb, which gets null client data, so userData tells them apart: 0
    // for up, 1 for down. A direction of -1 leaves the resource alone; XmARROW_UP is itself 0,
    // which is why the test below accepts 0. They line up with the thickness field: it ends at 141
    // + 29 = 170, and the arrows cover 178 to 200 and 204 to 226.
    widget_args a(parent);
    arrow_class(a);
    a.geometry(x, 18, 22, 22);
    if (direction >= 0) a.set(XmNarrowDirection, direction);
    a.set(XmNuserData, user_data);
    Widget w = a.create(XmCreateArrowButton, parent, name);
    XtAddCallback(w, XmNactivateCallback, lw_Arrow_Cb, nullptr);
}

Widget show_pixels_toggle(Widget parent, const char *name, int y, const char *caption,
                          XtCallbackProc arm) {
    // A toggle on its own, outside any radio box, so it switches on and off independently, and it
    // starts on. It doubles as the caption of the threshold field on its row: it ends at 16 + 117
    // = 133, just left of the field at 141. The left margin of 24 keeps room for the indicator.
    widget_args a(parent);
    toggle_class(a, 16);
    a.geometry(16, y, 117, 24);
    a.caption(caption);
    a.set(XmNalignment, XmALIGNMENT_END);
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 2);
    a.set(XmNmarginLeft, 24);
    a.set(XmNmarginTop, 3);
    a.set(XmNmarginBottom, 4);
    a.set(XmNspacing, 0);
    a.set(XmNset, True);
    a.caption_font();
    Widget w = a.create(XmCreateToggleButton, parent, name);
    XtAddCallback(w, XmNarmCallback, arm, nullptr);
    return w;
}

void build_line_frame(Widget f) {
    // The rows are placed by coordinates, so the order of the calls here is not the order on
    // screen. From the top they are thickness (y 18), interpolation (53), over-sampling (88), plot
    // mode (123) and plot type (158), 35 pixels apart. The Plot Type caption sits at 166 to be
    // level with its taller box: 166 + 22 / 2 and 158 + 38 / 2 are both 177.
    Widget interp = radio_box(f, "interp_radioBox", 141, 53, 129, 21,
                              {.border_width = 1,
                               .margin_width = 4,
                               .margin_height = 2,
                               .spacing = 6,
                               .resize_width = False,
                               .adjust_last = False,
                               .is_aligned = False,
                               .adjust_margin = False,
                               .packing = XmPACK_TIGHT,
                               .is_homogeneous = False});
    text_toggle(interp, {"toggleButton1", "None", 0, true, 88, 17, 15, 3, true},
                LineInterpCallback);
    text_toggle(interp, {"toggleButton24", "Linear", 1, false, 62, 17, 15, 3}, LineInterpCallback);
    // Spline interpolation is built but deliberately never managed, so it is never offered.
    text_toggle(interp, {"toggleButton25", "Spline", 2, false, 62, 17, 15, 3}, LineInterpCallback,
                false);
    caption_label(f, "label30", 14, 53, 120, "Interpolation:");
    caption_label(f, "label7", 14, 123, 120, "Plot Mode:");
    Widget plotmode = radio_box(f, "plotmode_radioBox", 141, 123, 173, 21,
                                {.border_width = 1,
                                 .margin_width = 4,
                                 .margin_height = 2,
                                 .spacing = 6,
                                 .adjust_margin = True,
                                 .is_homogeneous = True});
    caption_label(f, "label8", 14, 166, 120, "Plot Type:");

    const Pixmap line_icon = icon_pixmap(f, line_icon_bits);
    const Pixmap centre_icon = icon_pixmap(f, circle_center_icon_bits);
    const Pixmap edge_icon = icon_pixmap(f, circle_edge_icon_bits);
    const Pixmap q_icon = icon_pixmap(f, q_icon_bits);

    Widget linemode = radio_box(f, "linemode_radioBox", 141, 158, 169, 38,
                                {.border_width = 0,
                                 .margin_width = 0,
                                 .margin_height = 0,
                                 .spacing = 3,
                                 .resize_width = False,
                                 .resize_height = False,
                                 .is_homogeneous = False});
    // These are toggles despite their names; userData is the rubber-band mode of the callback.
    icon_toggle(linemode, "pushButton1", line_icon, 4, true);
    // The numbers do not follow the order on screen, and 2 is not used in this box. They are codes
    // for LineModeCallback, so moving an icon must not renumber it.
    icon_toggle(linemode, "pushButton", centre_icon, 1, false);
    icon_toggle(linemode, "pushButton3", edge_icon, 0, false);
    icon_toggle(linemode, "pushButton4", q_icon, 3, false);

    text_toggle(plotmode, {"toggleButton17", "Dots", 0, false, 51, 17, 15, 3}, PlotmodeCallback);
    text_toggle(plotmode, {"toggleButton18", "Line", 1, false, 51, 17, 15, 3}, PlotmodeCallback);
    text_toggle(plotmode, {"toggleButton21", "Pixel", 2, true, 51, 17, 15, 3}, PlotmodeCallback);

    Widget sampling = radio_box(f, "sampling_radioBox", 141, 88, 146, 21,
                                {.border_width = 1,
                                 .margin_width = 4,
                                 .margin_height = 2,
                                 .spacing = 6,
                                 .adjust_margin = True,
                                 .is_homogeneous = False});
    // Here userData is the sampling factor itself (1, 2, 4, 8), not an index as in the plot mode
    // box, so another factor would carry its own value.
    text_toggle(sampling, {"toggleButton13", "1 ", 1, true, 30, 17, 15, 3}, LineSampleCallback);
    text_toggle(sampling, {"toggleButton14", "2 ", 2, false, 30, 17, 15, 3}, LineSampleCallback);
    text_toggle(sampling, {"toggleButton15", "4 ", 4, false, 30, 17, 15, 3}, LineSampleCallback);
    text_toggle(sampling, {"toggleButton16", "8 ", 8, false, 30, 17, 15, 3}, LineSampleCallback);
    caption_label(f, "label6", 14, 88, 120, "Over Sampling:");

    thickness_arrow(f, "arrowButton1", 204, XmARROW_DOWN, 1); // narrows the line
    thickness_arrow(f, "arrowButton", 178, -1, 0);            // default direction: up, widens
    lw_textField = numeric_field(f, "lw_textField", 141, 18, 29, "1", lw_activateCallback);
    caption_label(f, "label4", 14, 18, 120, "Thickness:");
}

void build_image_frame(Widget f) {
    // Both thresholds start from text written here, whereas the rings, slab and scale boxes
    // further down take their first choice from globals. Those globals, and myclass, are read once
    // while the frame is built, so they must hold their starting values by then; a later change to
    // them does not move the toggles by itself.
    ovf_textField = numeric_field(f, "ovf_textField", 141, 18, 99, "65535", ovf_activateCallback);
    showovftoggleButton =
        show_pixels_toggle(f, "showovftoggleButton", 18, "Show Pixels >", ShowOvfCallback);
    unf_textField = numeric_field(f, "unf_textField", 141, 53, 99, "65535", unf_activateCallback);
    showunftoggleButton =
        show_pixels_toggle(f, "showunftoggleButton", 53, "Show Pixels <", ShowUnfCallback);

    caption_label(f, "label5", 5, 123, 129, "Number of Colors:");
    Widget ncolors = radio_box(f, "ncolors_radioBox", 141, 123, 189, 21,
                               {.border_width = 1,
                                .margin_width = 4,
                                .margin_height = 2,
                                .spacing = 3,
                                .resize_width = False,
                                .adjust_last = True,
                                .adjust_margin = True,
                                .is_homogeneous = True});
    // A TrueColor visual starts with as many colours as can be had, any other with 64.
    const bool truecolor = myclass == TRUECOLOR_CLASS;
    text_toggle(ncolors, {"toggleButton8", "16", 16, false, 42, 17, 15, -1}, NcolorsCallback);
    text_toggle(ncolors, {"toggleButton9", "32", 32, false, 42, 17, 15, -1}, NcolorsCallback);
    text_toggle(ncolors, {"toggleButton10", "64", 64, !truecolor, 42, 17, 15, -1}, NcolorsCallback);
    // 0 stands for "as many as possible" rather than a count, unlike the 16, 32 and 64 beside it.
    // This toggle and the 64 one test opposite conditions, so exactly one of them starts set.
    text_toggle(ncolors, {"toggleButton12", "Max", 0, truecolor, 42, 17, 15, -1}, NcolorsCallback);

    caption_label(f, "label20", 14, 88, 120, "Resolution Rings:");
    Widget rings = radio_box(f, "rings_radioBox", 141, 88, 189, 21,
                             {.border_width = 1,
                              .margin_width = 4,
                              .margin_height = 4,
                              .spacing = 3,
                              .adjust_margin = True,
                              .packing = XmPACK_TIGHT,
                              .is_homogeneous = False});
    // On and Off test opposite conditions, so one of the two is set whatever show_rings holds, and
    // Anchor1 starts clear.
    text_toggle(rings, {"toggleButton22", "On  ", 1, show_rings == 1, 43, 17, 14, 0},
                RingsCallback);
    text_toggle(rings, {"toggleButton23", "Off", 0, show_rings != 1, 43, 18, 15, 4}, RingsCallback);
    text_toggle(rings, {"toggleButton31", "Anchor1", 2, false, 103, 17, 15, -1}, RingsCallback);

    caption_label(f, "label23", 5, 158, 129, "Slab Combine:");
    Widget slab = radio_box(f, "slab_radioBox", 141, 158, 97, 21,
                            {.border_width = 1,
                             .margin_width = 4,
                             .margin_height = 2,
                             .spacing = 3,
                             .adjust_margin = True,
                             .is_homogeneous = False});
    // userData agrees with the global here: Sum carries 1 and starts set when sum_slabs is
    // non-zero, Avg carries 0 and starts set when it is zero.
    text_toggle(slab, {"toggleButton32", "Sum ", 1, sum_slabs != 0, 43, 17, 15, -1},
                SlabCombineCallback);
    text_toggle(slab, {"toggleButton33", "Avg ", 0, sum_slabs == 0, 43, 17, 15, -1},
                SlabCombineCallback);

    caption_label(f, "label24", 5, 193, 129, "Scale:");
    Widget scale = radio_box(f, "logscale_radioBox", 141, 193, 97, 21,
                             {.border_width = 1,
                              .margin_width = 4,
                              .margin_height = 2,
                              .spacing = 3,
                              .adjust_margin = True,
                              .is_homogeneous = False});
    // In this box userData runs opposite to the global: logscale 0 selects Linear, which carries
    // 1, and a non-zero logscale selects Log, which carries 0. Do not copy userData into logscale
    // on the pattern of the slab box.
    text_toggle(scale, {"toggleButton34", "Linear ", 1, logscale == 0, 43, 17, 15, -1},
                LogScaleCallback);
    text_toggle(scale, {"toggleButton35", "Log", 0, logscale != 0, 43, 17, 15, -1},
                LogScaleCallback);
}

} // namespace

Widget CreatepropertyWindow(Widget parent) {
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    // Xt would otherwise initialise a class when its first widget is made. Doing it up front runs
    // the class set-up, where Motif registers resource converters, before any resource value for
    // these widgets is prepared.
    XtInitializeWidgetClass(xmDialogShellWidgetClass);
    XtInitializeWidgetClass(xmBulletinBoardWidgetClass);
    XtInitializeWidgetClass(xmPushButtonWidgetClass);
    XtInitializeWidgetClass(xmLabelWidgetClass);
    XtInitializeWidgetClass(xmRowColumnWidgetClass);
    XtInitializeWidgetClass(xmToggleButtonWidgetClass);
    XtInitializeWidgetClass(xmArrowButtonWidgetClass);
    XtInitializeWidgetClass(xmTextFieldWidgetClass);

    Widget shell =
        create_dialog_shell(parent, "ryzoProperty", "Ryzo Properties", 798, 147, 376, 589);

    // The board has the same size as its shell, 376 by 589, so a change of size has to be made in
    // both calls. The global is set before the contents are built, and it is this board, not the
    // shell, that the function returns.
    propertyWindow =
        create_top_window(XmCreateBulletinBoard, shell, "propertyWindow", 720, 300, 376, 589);
    Widget w = propertyWindow;

    widget_args close(w);
    push_button_class(close);
    close.geometry(160, 535, 55, 34);
    close.caption("Close");
    // Keeps the button out of keyboard traversal, so Tab moves among the settings without stopping
    // on Close.
    close.set(XmNtraversalOn, False);
    close.caption_font();
    Widget close_button = close.create(XmCreatePushButton, w, "pushButton22");
    XtAddCallback(close_button, XmNactivateCallback, propertyWindowClose, nullptr);

    // Each frame title sits 11 pixels above its frame, so the etched edge runs through it.
    caption_label(w, "label21", 164, 261, 42, "Image", XmALIGNMENT_CENTER);
    // The titles are made before the frames on purpose. They overlap them (this one covers rows 17
    // to 39, its frame starts at 28), and Xt realizes children from last to first, so the earlier
    // child ends up on top. Made after the frames, the titles would be partly hidden.
    caption_label(w, "label19", 168, 17, 34, "Line", XmALIGNMENT_CENTER);
    Widget line_frame = frame(w, "bulletinBoard1", 10, 28, 355, 219);
    build_line_frame(line_frame);
    Widget image_frame = frame(w, "bulletinBoard2", 10, 272, 355, 238);
    build_image_frame(image_frame);
    return propertyWindow;
}
