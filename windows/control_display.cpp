// The Control window's display controls: scale, colour map and Invert, the colour bar with its
// Fix/Auto pop-up, the contrast slider and limit fields, the Magnify mode and magnification.
// All sit at fixed places on the Form; the toggles report on arm, before their state changes.
#include <Xm/BulletinB.h>
#include <Xm/DrawingA.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "windows/windows.hpp"

#include "core/core.hpp"
#include "shell/shell.hpp"

namespace {

constexpr int unset = widget_args::unset;

void caption_label(Widget form, const char *name, const char *caption, int x, int y, int width,
                   int height, bool fixed_size) {
    widget_args a(form);
    a.caption(caption);
    a.geometry(x, y, width, height);
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.set(XmNalignment, XmALIGNMENT_CENTER);
    a.set(XmNmarginHeight, 4);
    if (fixed_size) a.set(XmNrecomputeSize, False);
    a.caption_font();
    a.create(XmCreateLabel, form, name);
}

struct BoxLayout {
    int x, y, width, height;
    int orientation; // unset: vertical, the toolkit's default for a radio box
    bool homogeneous;
    int margin_width, margin_height, spacing;
};

// The radio box itself; the caller adds what differs per box to a.
Widget radio_box(Widget form, const char *name, const BoxLayout &l, widget_args &a) {
    a.geometry(l.x, l.y, l.width, l.height);
    a.set(XmNborderWidth, 1);
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNborderColor, "Black");
    a.set(XmNresizeWidth, False);
    a.set(XmNresizeHeight, False);
    if (l.orientation != unset) a.set(XmNorientation, l.orientation);
    a.set(XmNisHomogeneous, l.homogeneous);
    a.set(XmNmarginWidth, l.margin_width);
    a.set(XmNmarginHeight, l.margin_height);
    a.set(XmNspacing, l.spacing);
    return a.create(XmCreateRadioBox, form, name);
}

void radio_toggle_common(widget_args &a, const char *caption, int user_data, bool set) {
    a.caption(caption);
    a.set(XmNhighlightThickness, 0);
    a.set(XmNindicatorSize, 14);
    a.colour(XmNselectColor, "#729fff");
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
    a.user_data(user_data);
    if (set) a.set(XmNset, True);
}

Widget finish_toggle(Widget box, const char *name, widget_args &a, XtCallbackProc callback) {
    Widget w = a.create(XmCreateToggleButton, box, name);
    add_callback(w, XmNarmCallback, callback);
    return w;
}

// A toggle of the Scale, Colormap or Magnify-mode box: width only, the box places it.
Widget radio_toggle(Widget box, const char *name, const char *caption, int user_data, bool set,
                    int width, int height, XtCallbackProc callback, void (*extra)(widget_args &)) {
    widget_args a(box);
    radio_toggle_common(a, caption, user_data, set);
    a.geometry(unset, unset, width, height);
    extra(a);
    a.caption_font();
    return finish_toggle(box, name, a, callback);
}

void limit_field_common(widget_args &a, int x, int y) {
    a.geometry(x, y, 76, 23);
    a.colour(XmNbackground, "White");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "Gray65");
    a.colour(XmNbottomShadowColor, "Black");
    a.set(XmNshadowThickness, 1);
    a.set(XmNhighlightThickness, 0);
    a.set(XmNmarginHeight, 4);
    a.set(XmNmarginWidth, 2);
    a.font(2);
}

// No modify-verify callback here: any text may be typed into the contrast limits.
Widget limit_field(Widget form, const char *name, int x, int y, bool set_empty,
                   XtCallbackProc callback) {
    widget_args a(form);
    limit_field_common(a, x, y);
    if (set_empty) a.set(XmNvalue, reinterpret_cast<XtArgVal>(""));
    Widget w = a.create(XmCreateTextField, form, name);
    add_callback(w, XmNactivateCallback, callback);
    return w;
}

// One toggle per colour map. The box is 80 high for the three maps the window was drawn for;
// each map more adds a toggle's pitch (19 high, 3 apart).
void build_colour_box(Widget form) {
    widget_args a(form);
    const int height = 80 + (COLOR_MAP_COUNT - 3) * 22;
    Widget box =
        radio_box(form, "magnify_radioBox1", {11, 86, 85, height, unset, false, 0, 10, 3}, a);
    auto colour_extra = [](widget_args &t) {
        t.set(XmNmarginHeight, 1);
        t.set(XmNindicatorOn, True);
    };
    // No toggle is set when colorflag names no map.
    for (int k = 0; k < COLOR_MAP_COUNT; k++) {
        const color_map_entry &m = color_maps[k];
        color_map_toggles[k] = radio_toggle(box, m.toggle_name, m.name, m.code, colorflag == m.code,
                                            81, unset, ColorCallback, colour_extra);
    }
}

void build_colour_bar(Widget form) {
    widget_args a(form);
    a.geometry(110, 86, 80, 187);
    a.set(XmNborderWidth, 1);
    a.colour(XmNbackground, "White");
    a.colour(XmNborderColor, "Black");
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 0);
    a.set(XmNresizePolicy, XmRESIZE_NONE);
    color_drawingArea = a.create(XmCreateDrawingArea, form, "color_drawingArea");
    add_callback(color_drawingArea, XmNexposeCallback, color_exposeCallback);
    // Its pop-up menu comes with the menu bar's (build_colour_bar_menu).
}

void build_contrast_slider(Widget form) {
    widget_args a(form);
    a.geometry(215, 115, 15, 131);
    a.set(XmNorientation, XmVERTICAL);
    a.set(XmNprocessingDirection, XmMAX_ON_TOP);
    a.set(XmNshowValue, False);
    a.set(XmNscaleWidth, 19);
    a.set(XmNshadowThickness, 2);
    a.set(XmNborderWidth, 0);
    a.colour(XmNbackground, "Peach Puff");
    a.colour(XmNborderColor, "Black");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
    a.colour(XmNhighlightColor, "Papaya Whip");
    // Range and value stay the toolkit's (0 to 100); start-up sets the value.
    contrast_slider = a.create(XmCreateScale, form, "contrast_slider");
    // Only dragging changes the contrast; valueChanged merely reads the value.
    add_callback(contrast_slider, XmNvalueChangedCallback, contrast_vcCallback);
    add_callback(contrast_slider, XmNdragCallback, contrast_dragCallback);
}

void build_magnification_box(Widget form) {
    widget_args a(form);
    a.set(XmNadjustMargin, False);
    magnification_radioBox = radio_box(form, "magnification_radioBox",
                                       {11, 295, 264, 30, XmHORIZONTAL, true, 2, 0, 0}, a);

    // userData is what MagnificationCallback maps to a factor (5 -> 1, 6 -> 2, 0 -> 4, ...,
    // 7 -> 128). The irregular margins and the blank after the single digits are as drawn.
    struct Factor {
        Widget *global;
        const char *name, *caption;
        int user_data, margin_left;
        bool set;
    };
    const Factor factors[8] = {
        {&toggleButton_Magnification_1, "toggleButton_Magnification_1", "1 ", 5, 13, false},
        {&toggleButton_Magnification_2, "toggleButton_Magnification_2", "2 ", 6, 13, false},
        {&toggleButton_Magnification_4, "toggleButton_Magnification_4", "4 ", 0, 13, false},
        {&toggleButton_Magnification_8, "toggleButton_Magnification_8", "8 ", 1, 14, true},
        {&toggleButton_Magnification_16, "toggleButton_Magnification_16", "16", 2, 14, false},
        {&toggleButton_Magnification_32, "toggleButton_Magnification_32", "32", 3, 14, false},
        {&toggleButton_Magnification_64, "toggleButton_Magnification_64", "64", 4, 14, false},
        // A single blank: no caption bitmap exists for it, so it shows no number in either
        // mode, and it gets no greyed bitmap.
        {&toggleButton_Magnification_128, "toggleButton_Magnification_128", " ", 7, 13, false},
    };
    for (const Factor &f : factors) {
        const bool is_32 = f.user_data == 3, is_128 = f.user_data == 7;
        widget_args t(magnification_radioBox);
        radio_toggle_common(t, f.caption, f.user_data, f.set);
        t.geometry(unset, unset, 32, 19);
        t.set(XmNalignment, XmALIGNMENT_BEGINNING);
        t.set(XmNmarginHeight, 0);
        t.set(XmNmarginLeft, f.margin_left);
        if (is_32) {
            t.set(XmNmarginWidth, 1); // and no spacing of its own, unlike the others
        } else {
            t.set(XmNmarginWidth, 0);
            t.set(XmNspacing, 0);
        }
        // Keep the 32 x 19 given: the box packs its entries at their preferred size, and the
        // wider "32" (default spacing, margin 1) would push the factor-128 toggle out of sight.
        t.set(XmNrecomputeSize, False);
        t.caption_font(!is_128); // greyed captions while the box is insensitive (Values mode)
        *f.global = finish_toggle(magnification_radioBox, f.name, t, MagnificationCallback);
    }
}

void build_magnify_mode_box(Widget form) {
    widget_args a(form);
    a.set(XmNradioBehavior, True);
    a.set(XmNradioAlwaysOne, True);
    Widget box = radio_box(form, "magnify_radioBox", {11, 210, 85, 78, unset, false, 0, 10, 3}, a);
    auto mode_extra = [](widget_args &t) {
        t.set(XmNmarginHeight, 1);
        t.set(XmNindicatorType, XmONE_OF_MANY);
    };
    radio_toggle(box, "toggle_pixels1", "3-D", 2, false, 72, unset, MagnifyCallback, mode_extra);
    toggle_pixels = radio_toggle(box, "toggle_pixels", "Pixels", 1, true, 72, unset,
                                 MagnifyCallback, mode_extra);
    toggle_values = radio_toggle(box, "toggle_values", "Values", 0, false, 72, unset,
                                 MagnifyCallback, mode_extra);
}

} // namespace

void build_colour_bar_menu() {
    if (!color_drawingArea) return;
    // The trailing blanks select the Peach Puff caption bitmaps of these two words.
    create_popup_menu(color_drawingArea, {"Fix Contrast ", 1}, {"Auto ", 2}, FixSettingsCallback);
}

void build_control_captions_and_invert(Widget form) {
    caption_label(form, "magnification_label", "Magnification", 102, 284, 95, 20, false);
    caption_label(form, "scale_label1", "Colormap", 17, 75, 65, 20, true);

    widget_args b(form);
    b.geometry(11, 166, 85, 22);
    b.set(XmNborderWidth, 1);
    b.colour(XmNbackground, "Papaya Whip");
    b.colour(XmNborderColor, "Black");
    b.set(XmNshadowThickness, 0);
    b.set(XmNshadowType, XmSHADOW_ETCHED_IN);
    b.colour(XmNtopShadowColor, "White");
    b.colour(XmNbottomShadowColor, "Gray65");
    b.set(XmNmarginWidth, 0);
    b.set(XmNmarginHeight, 0);
    b.set(XmNresizePolicy, XmRESIZE_GROW);
    Widget frame = b.create(XmCreateBulletinBoard, form, "bulletinBoard8");

    widget_args a(frame);
    a.caption("Invert");
    a.geometry(unset, 3, 62, 17);
    if (invert_colors != 0) a.set(XmNset, True);
    a.set(XmNindicatorOn, True);
    a.set(XmNhighlightThickness, 0);
    a.set(XmNmarginHeight, 0);
    a.set(XmNalignment, XmALIGNMENT_BEGINNING);
    a.set(XmNindicatorSize, 14);
    a.colour(XmNselectColor, "#729fff");
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
    a.caption_font();
    toggle_invert = a.create(XmCreateToggleButton, frame, "toggle_invert");
    add_callback(toggle_invert, XmNarmCallback, InvertCallback);
    add_callback(toggle_invert, XmNdisarmCallback, InvertdaCallback);
}

void build_control_contrast_and_magnify(Widget form) {
    // The minimum field, unlike the maximum, is given no value: both start empty.
    cmin_textField = limit_field(form, "cmin_textField", 200, 253, false, cmin_activateCallback);
    build_colour_box(form);
    cmax_textField = limit_field(form, "cmax_textField", 200, 86, true, cmax_activateCallback);
    build_colour_bar(form);
    build_contrast_slider(form);
    build_magnification_box(form);
    caption_label(form, "label", "Magnify", 21, 199, 57, 20, false);
    build_magnify_mode_box(form);
}

void build_control_scale(Widget form) {
    caption_label(form, "scale_label", "Scale", 128, 28, 39, 20, true);
    widget_args a(form);
    Widget box =
        radio_box(form, "scale_radioBox", {11, 39, 265, 31, XmHORIZONTAL, true, 10, 5, 5}, a);
    auto scale_extra = [](widget_args &t) {
        t.set(XmNalignment, XmALIGNMENT_BEGINNING);
        t.set(XmNmarginHeight, 2);
    };
    // userData: 2 quarter, 1 half, 0 full size, 3 fit to the Image window.
    radio_toggle(box, "pushButton0", "25%", 2, false, 81, unset, ScaleCallback, scale_extra);
    radio_toggle(box, "pushButton1", "50%", 1, false, 81, unset, ScaleCallback, scale_extra);
    radio_toggle(box, "pushButton", "100%", 0, false, 81, unset, ScaleCallback, scale_extra);
    radio_toggle(box, "pushButton3", "Auto", 3, true, 81, 21, ScaleCallback, scale_extra);
}
