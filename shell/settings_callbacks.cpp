// Callbacks of the Settings window: the geometry fields, the beam-centre fields with their
// units and the arrows that step the centre by one image pixel (repeating while held), the
// Fix toggles, Fix Contrast (also from the colour bar's pop-up), Small Spots, Weak Data; and
// the check that keeps the numeric fields of every window numeric.
#include "shell/shell.hpp"

#include <Xm/ArrowB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Rings depend on the geometry: only they need the picture put again.
void redraw_with_rings() {
    if (image_up && show_rings) put_picture_again();
}

// After the beam centre moved: the rings follow it, else only the cross moves.
void show_beam_centre() {
    if (image_up && show_rings)
        put_picture_again();
    else
        draw_beam_center(1);
}

int round_to_int(double v) { return saturate_to_int32(std::nearbyint(v)); }

void set_contrast_font(int fixed) {
    XmFontList f = ryzo_fontList[fixed ? 0 : 2];
    if (!f) return;
    for (Widget w : {cmin_textField, cmax_textField})
        if (w) XtVaSetValues(w, XmNfontList, f, nullptr);
}

XtAppContext timer_context() {
    return imageWindow ? XtWidgetToApplicationContext(imageWindow) : app_context;
}

void stop_arrow_timer() {
    if (arrow_timer_id) XtRemoveTimeOut(arrow_timer_id);
    arrow_timer_id = 0;
}

// Steps of a held arrow: the first after 250 ms, then every 50 ms.
void arm_arrow_timer(unsigned long delay_ms, XtTimerCallbackProc proc, int step) {
    arrow_timer_id = XtAppAddTimeOut(timer_context(), delay_ms, proc,
                                     reinterpret_cast<XtPointer>(static_cast<intptr_t>(step)));
}

int step_of(XtPointer client) { return static_cast<int>(reinterpret_cast<intptr_t>(client)); }

void move_beam_x(XtPointer client, XtIntervalId *) {
    arrow_timer_id = 0; // this one has fired
    beam_xpos_modify(step_of(client));
    show_beam_centre();
    arm_arrow_timer(50, move_beam_x, step_of(client));
}

void move_beam_y(XtPointer client, XtIntervalId *) {
    arrow_timer_id = 0;
    beam_ypos_modify(step_of(client));
    show_beam_centre();
    arm_arrow_timer(50, move_beam_y, step_of(client));
}

// One arrow: arm moves the centre once and starts the repeat, disarm stops it.
void beam_arrow(Widget w, XtPointer call, int step_for_0, XtTimerCallbackProc repeat,
                void (*modify)(int)) {
    if (!call) return;
    const int reason = static_cast<XmArrowButtonCallbackStruct *>(call)->reason;
    if (reason == XmCR_ARM) {
        const int which = widget_user_data(w);
        const int step = which == 0 ? step_for_0 : which == 1 ? -step_for_0 : 0;
        stop_arrow_timer(); // never two repeats at once
        modify(step);
        show_beam_centre();
        arm_arrow_timer(250, repeat, step);
    } else if (reason == XmCR_DISARM) {
        stop_arrow_timer();
    }
}

// The whole text of a text field or text widget; empty without one.
std::string field_contents(Widget w) {
    std::string s;
    field_get_text(w, s);
    return s;
}

} // namespace

int numeric_char_allowed(char c, long position, const char *contents) {
    if (c >= '0' && c <= '9') return 1;
    const bool has_point = contents && strchr(contents, '.');
    const bool has_e = contents && strchr(contents, 'e');
    if (c == '.') return has_point ? 0 : 1;
    if (c == 'e') return has_e ? 0 : 1;
    if (position == 0 && (c == '+' || c == '-')) return 1;
    return 0;
}

// The beam centre moved by step internal pixels along one axis (0 x, 1 y) from what the fields
// show. In pixel mode only that axis's field is written, rounded, and the millimetres stay; in
// mm mode both fields show the millimetres again.
void beam_pos_modify(int axis, int step) {
    if (beam_center_mode == 1) {
        double x, y, px, py;
        const int fx = TextFieldGetInt(beam_x_textField), fy = TextFieldGetInt(beam_y_textField);
        px_to_ryzo(&x, &y, fx, fy);
        (axis == 0 ? x : y) += step;
        ryzo_to_px(&px, &py, x, y);
        TextFieldSetInt(axis == 0 ? beam_x_textField : beam_y_textField,
                        round_to_int(axis == 0 ? px : py));
        px_to_ryzo(&beam_x_pixels, &beam_y_pixels, px, py);
    } else {
        beam_x_mm = TextFieldGetFloat(beam_x_textField);
        beam_y_mm = TextFieldGetFloat(beam_y_textField);
        mm_to_ryzo(&beam_x_pixels, &beam_y_pixels, beam_x_mm, beam_y_mm);
        (axis == 0 ? beam_x_pixels : beam_y_pixels) += step;
        ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
        TextFieldSetFloat3(beam_x_textField, beam_x_mm);
        TextFieldSetFloat3(beam_y_textField, beam_y_mm);
    }
}

void beam_xpos_modify(int step) { beam_pos_modify(0, step); }
void beam_ypos_modify(int step) { beam_pos_modify(1, step); }

// ---- geometry fields ------------------------------------------------------------------------

double geometry_field(Widget field, geometry_setting setting, const char *label, double current) {
    const double given = TextFieldGetFloat(field);
    if (given == current) return current; // unchanged: an empty field before the first image too
    double v = 0;
    if (geometry_setting_value(setting, given, &v) < 0) {
        const std::string typed = field_text(field);
        say_setting_refused(setting, label, typed.empty() ? "(empty)" : typed.c_str(), 1);
        TextFieldSetFloatN(field, 6, current);
        return current;
    }
    if (v != given) TextFieldSetFloatN(field, 6, v); // micrometres shown as mm
    return v;
}

void twotheta_activateCallback(Widget, XtPointer, XtPointer) {
    twotheta = geometry_field(theta_textField, SETTING_TWOTHETA, "2-Theta", twotheta);
    redraw_with_rings();
}

void wavelength_activateCallback(Widget, XtPointer, XtPointer) {
    wavelength = geometry_field(wavelength_textField, SETTING_WAVELENGTH, "Wavelength", wavelength);
    redraw_with_rings();
}

void distance_activateCallback(Widget, XtPointer, XtPointer) {
    distance = geometry_field(distance_textField, SETTING_DISTANCE, "Distance", distance);
    redraw_with_rings();
}

void pixelsize_activateCallback(Widget, XtPointer, XtPointer) {
    pixelsize = geometry_field(pixelsize_textField, SETTING_PIXEL_SIZE, "Pixel Size", pixelsize);
}

void TwoThetaOrientationCallback(Widget w, XtPointer, XtPointer) {
    const int which = w ? widget_user_data(w) : twotheta_vertical;
    if (which == 0 || which == 1) twotheta_vertical = which;
    redraw_with_rings();
}

// ---- beam centre ----------------------------------------------------------------------------

void show_beam_fields() {
    if (beam_center_mode == 1) {
        double px = 0, py = 0;
        ryzo_to_px(&px, &py, beam_x_pixels, beam_y_pixels);
        TextFieldSetInt(beam_x_textField, static_cast<int>(std::lround(px)));
        TextFieldSetInt(beam_y_textField, static_cast<int>(std::lround(py)));
    } else {
        ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
        TextFieldSetFloat3(beam_x_textField, beam_x_mm);
        TextFieldSetFloat3(beam_y_textField, beam_y_mm);
    }
}

void beam_center_read_fields() {
    if (!beam_x_textField || !beam_y_textField) return;
    double fx = 0, fy = 0, x = 0, y = 0;
    if (beam_center_mode == 1) {
        fx = TextFieldGetInt(beam_x_textField);
        fy = TextFieldGetInt(beam_y_textField);
        px_to_ryzo(&x, &y, fx, fy);
    } else {
        fx = TextFieldGetFloat(beam_x_textField);
        fy = TextFieldGetFloat(beam_y_textField);
        mm_to_ryzo(&x, &y, fx, fy);
    }
    if (!beam_centre_usable(x, y)) {
        // Kept out as a header's centre that far off is; the fields show the centre in force
        // again, so that the next read (every ring drawing makes one) does not repeat this.
        say_unusable_centre("Beam Center", fx, fy, 1);
        show_beam_fields();
        return;
    }
    beam_x_pixels = x;
    beam_y_pixels = y;
    if (beam_center_mode == 1) {
        ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
    } else {
        beam_x_mm = fx;
        beam_y_mm = fy;
    }
}

void beam_center_from_fields() {
    beam_center_read_fields();
    show_beam_centre();
}

void beam_x_activateCallback(Widget, XtPointer, XtPointer) { beam_center_from_fields(); }
void beam_y_activateCallback(Widget, XtPointer, XtPointer) { beam_center_from_fields(); }

void BeamCenterUnitsCallback(Widget w, XtPointer, XtPointer) {
    if (!w) return;
    const int which = widget_user_data(w);
    if (which == 1 && beam_center_mode != 1) {
        beam_x_mm = TextFieldGetFloat(beam_x_textField);
        beam_y_mm = TextFieldGetFloat(beam_y_textField);
        mm_to_ryzo(&beam_x_pixels, &beam_y_pixels, beam_x_mm, beam_y_mm);
        double px, py;
        ryzo_to_px(&px, &py, beam_x_pixels, beam_y_pixels);
        TextFieldSetInt(beam_x_textField, round_to_int(px));
        TextFieldSetInt(beam_y_textField, round_to_int(py));
        beam_center_mode = 1;
    } else if (which == 0 && beam_center_mode != 0) {
        px_to_ryzo(&beam_x_pixels, &beam_y_pixels, TextFieldGetInt(beam_x_textField),
                   TextFieldGetInt(beam_y_textField));
        ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
        TextFieldSetFloat3(beam_x_textField, beam_x_mm);
        TextFieldSetFloat3(beam_y_textField, beam_y_mm);
        beam_center_mode = 0;
    }
}

void Beam_X_Arrow_Cb(Widget w, XtPointer, XtPointer call) {
    beam_arrow(w, call, 1, move_beam_x, beam_xpos_modify); // right +1, left -1
}

void Beam_Y_Arrow_Cb(Widget w, XtPointer, XtPointer call) {
    beam_arrow(w, call, -1, move_beam_y, beam_ypos_modify); // up -1, down +1
}

// ---- Fix toggles, Small Spots, Weak Data --------------------------------------------------

void FixDistanceSettingsCallback(Widget w, XtPointer, XtPointer) {
    distance_set = toggle_new_state(w, fixsettingstoggleButton1);
}

void FixPixelSizeSettingsCallback(Widget w, XtPointer, XtPointer) {
    pixelsize_set = toggle_new_state(w, fixsettingstoggleButton2);
}

void FixWavelengthSettingsCallback(Widget w, XtPointer, XtPointer) {
    wavelength_set = toggle_new_state(w, fixsettingstoggleButton3);
}

void FixBeamSettingsCallback(Widget w, XtPointer, XtPointer) {
    beam_center_set = toggle_new_state(w, fixsettingstoggleButton4);
}

void FixTwothetaSettingsCallback(Widget w, XtPointer, XtPointer) {
    twotheta_set = toggle_new_state(w, fixsettingstoggleButton5);
}

void FixSettingsCallback(Widget w, XtPointer, XtPointer) {
    const int which = widget_user_data(w);
    if (which == 1 || which == 2) { // the colour bar's pop-up: Fix Contrast, Auto
        contrast_set = which == 1;
        if (fixsettingstoggleButton)
            XmToggleButtonSetState(fixsettingstoggleButton, contrast_set ? True : False, False);
    } else {
        contrast_set = toggle_new_state(w, fixsettingstoggleButton);
    }
    set_contrast_font(contrast_set);
}

// The smoothing Small Spots returns to, taken at its first use (a Small Spots level given as a
// fixed setting returns to the default 50); -1 until then.
static int small_spots_return = -1;

void forget_small_spots_return() { small_spots_return = -1; }

void SmallSpotsCallback(Widget w, XtPointer, XtPointer) {
    if (small_spots_return < 0)
        small_spots_return = smooth_image == 100 && smooth_image_set ? 50 : smooth_image;
    smooth_image_set = 1;
    smooth_image = toggle_new_state(w, smallspotstoggleButton) ? 100 : small_spots_return;
    if (image_up) redraw_image();
}

void WeakDataCallback(Widget w, XtPointer, XtPointer) {
    smooth_image_set = 1;
    weak_data_set = 1;
    padsmooth = toggle_new_state(w, weakdatatoggleButton);
    if (image_up) redraw_image();
}

void settingWindowClose(Widget, XtPointer, XtPointer) { lower_window(settingWindow); }

// ---- numeric fields -------------------------------------------------------------------------

void RyzoVerifyNumericCB(Widget w, XtPointer, XtPointer call) {
    auto *cbs = static_cast<XmTextVerifyCallbackStruct *>(call);
    if (!cbs || !cbs->text || cbs->text->length != 1 || !cbs->text->ptr) return;
    const std::string contents = field_contents(w);
    if (!numeric_char_allowed(cbs->text->ptr[0], cbs->startPos, contents.c_str()))
        cbs->doit = False;
}
