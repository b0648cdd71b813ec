// Callbacks of the Properties window: resolution rings, slab combination, linear or log scale,
// the overload and underload thresholds with their "Show Pixels" toggles, the number of
// colours, and Close. Radio toggles report on arm, before their state changes; called with a
// null widget (socket, keys) they act on the toggle that is set now.
#include "shell/shell.hpp"

#include <Xm/ToggleB.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The toggles of the radio box of that name inside window; none without either.
std::vector<Widget> radio_toggles(Widget window, const char *radio_box) {
    std::vector<Widget> toggles;
    Widget box = window ? XtNameToWidget(window, (std::string("*") + radio_box).c_str()) : nullptr;
    if (!box) return toggles;
    WidgetList children = nullptr;
    Cardinal n = 0;
    XtVaGetValues(box, XmNchildren, &children, XmNnumChildren, &n, nullptr);
    for (Cardinal i = 0; i < n; i++)
        if (XmIsToggleButton(children[i])) toggles.push_back(children[i]);
    return toggles;
}

long user_data(Widget w) {
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    return reinterpret_cast<long>(data);
}

} // namespace

long arm_choice(Widget w, Widget window, const char *radio_box) {
    Widget toggle = w;
    if (!toggle && radio_box)
        for (Widget t : radio_toggles(window, radio_box))
            if (!toggle && XmToggleButtonGetState(t)) toggle = t;
    return toggle ? user_data(toggle) : -1;
}

void show_rings_choice() {
    for (Widget t : radio_toggles(propertyWindow, "rings_radioBox"))
        set_toggle(t, user_data(t) == show_rings);
}

int arm_new_state(Widget w, Widget fallback) {
    Widget toggle = w ? w : fallback;
    return toggle && XmToggleButtonGetState(toggle) ? 0 : 1;
}

int field_truncated(Widget field) { return saturate_to_int32(TextFieldGetFloat(field)); }

void close_window(Widget top) {
    if (top) XtUnmanageChild(top);
}

void put_picture_again() {
    redisplay(mar.cdata.data(), image_dA_window, image_dA_drawable, image_dA_gc, -1, -1, mydepth,
              pixmap_width, pixmap_height);
}

void choose_rings(long u) {
    // The ring list in force before Anchor1 mode, given back when it ends.
    static int prev_nrshells = 0, prev_rings_set = 0;
    static double prev_res_shell0 = 0;
    const int s = show_rings;
    if (s == 2 && u != 2) {
        nrshells = prev_nrshells;
        rings_set = prev_rings_set;
        res_shells[0] = prev_res_shell0;
    } else if (s != 2 && u == 2) {
        prev_nrshells = nrshells;
        prev_rings_set = rings_set;
        prev_res_shell0 = res_shells[0];
    }
    if (u == 0) {
        show_rings = 0;
        put_picture_again();
    } else if (u == 1) {
        show_rings = 1;
        if (s == 0) {
            draw_rings();
            if (use_i_pixmap && image_dA_window && display)
                XClearArea(display, image_dA_window, 0, 0, 0, 0, False);
        } else {
            put_picture_again();
        }
    } else if (u == 2) {
        show_rings = 0;
        put_picture_again();
        rings_set = 1;
        nrshells = 1;
        show_rings = 2;
    }
}

void RingsCallback(Widget w, XtPointer, XtPointer) {
    choose_rings(arm_choice(w, propertyWindow, "rings_radioBox"));
}

void SlabCombineCallback(Widget w, XtPointer, XtPointer) {
    const long u = arm_choice(w, propertyWindow, "slab_radioBox");
    if (u < 0 || u == sum_slabs) return;
    sum_slabs = static_cast<int>(u);
    if (image_up) (void)fcapply_action();
}

void LogScaleCallback(Widget w, XtPointer, XtPointer) {
    const long u = arm_choice(w, propertyWindow, "logscale_radioBox");
    int scale = logscale;
    if (u == 0) scale = 1;
    if (u == 1) scale = 0;
    if (scale == logscale) return;
    logscale = scale;
    if (image_up) (void)fcapply_action();
}

// The threshold last committed or shown from a header; NOT_SET until the first commit (made when
// the pointer first leaves the window), which does not fix the threshold against file headers.
static int prev_ovf_value = NOT_SET;
static int prev_unf_value = NOT_SET; // the underload threshold last committed

void forget_field_commits() { prev_ovf_value = prev_unf_value = NOT_SET; }

void ovf_field_shown(int value) {
    TextFieldSetInt(ovf_textField, value);
    // A header's value is not the user's: the pointer leaving the window while it is shown must
    // not fix it against later headers (a Return in the field does).
    prev_ovf_value = value;
}

// Return in the field (call data given) commits the shown value as the user's, also when it is
// the value a header showed; the pointer leaving the window (no call data) fixes only a change.
void ovf_activateCallback(Widget, XtPointer, XtPointer call) {
    if (!ovf_textField) return;
    ovf_value = field_truncated(ovf_textField);
    if (call) ovf_value_set = 1;
    if (ovf_value == prev_ovf_value) return;
    if (prev_ovf_value != NOT_SET) ovf_value_set = 1;
    prev_ovf_value = ovf_value;
    if (image_up && showovftoggleButton && XmToggleButtonGetState(showovftoggleButton))
        redraw_image();
}

void unf_activateCallback(Widget, XtPointer, XtPointer) {
    if (!unf_textField) return;
    unf_value = field_truncated(unf_textField);
    if (prev_unf_value == NOT_SET) {
        prev_unf_value = unf_value;
        return;
    }
    if (unf_value == prev_unf_value) return;
    prev_unf_value = unf_value;
    if (image_up && showunftoggleButton && XmToggleButtonGetState(showunftoggleButton))
        redraw_image();
}

void ShowOvfCallback(Widget w, XtPointer, XtPointer) {
    show_ovf = arm_new_state(w, showovftoggleButton);
    if (ovf_textField) ovf_value = field_truncated(ovf_textField);
    if (image_up) redraw_image();
}

void ShowUnfCallback(Widget w, XtPointer, XtPointer) {
    show_unf = arm_new_state(w, showunftoggleButton);
    if (unf_textField) unf_value = field_truncated(unf_textField);
    if (image_up) redraw_image();
}

void propertyWindowClose(Widget, XtPointer, XtPointer) { close_window(propertyWindow); }
