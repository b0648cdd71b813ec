// Callbacks of the Predictions window: Show Predictions (also the socket's on/off and the key
// p), the picking modes, the spot read-out's units, the peak-search parameters' arrows, Find
// Peaks and Close.
#include "shell/shell.hpp"

#include "features/features.hpp"

#include <Xm/ToggleB.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Reads the number kept in the widget's user data; the pointer is the number itself, not an
// address. A null widget yields 0, which the arrow callbacks take as up, HKLUnitsCallback as
// millimetres, and spotaction_armCb refuses.
long user_data(Widget w) {
    XtPointer data = nullptr;
    if (w) XtVaGetValues(w, XmNuserData, &data, nullptr);
    return reinterpret_cast<long>(data);
}

// Shows the loaded spots as switching the toggle on does; 0 when none are loaded.
int predictions_on() {
    // With no spots the flag is still set, but nothing is drawn; the 0 lets PredsOnOff leave
    // before it redraws the Magnify window.
    if (reflection.count < 1) {
        show_predictions = 1;
        return 0;
    }
    if (show_predictions == 1) {
        put_picture_again(); // draws the spots
    } else {
        show_predictions = 1;
        display_predictions(-1);
    }
    return 1;
}

} // namespace

// Steps the spot limit: direction 0 goes up, 1 goes down, and another value returns n within the
// clamp. n is what the field shows, old the limit stored before.
int next_max_spots(int old, int n, long direction) {
    // Far beyond any useful count, so that the steps below cannot overflow.
    n = std::clamp(n, -100000000, 100000000);
    old = std::clamp(old, -100000000, 100000000);
    if (direction == 0) {
        if (n <= 10) return n + 1;
        // Adds a tenth and rounds up to a multiple of ten: 50 gives 55, then 60. The test against
        // old makes the limit rise in any case.
        int m = (saturate_to_int32(n * 1.1) + 9) / 10 * 10;
        if (m <= old) m = old + 10;
        return m;
    }
    if (direction == 1) {
        if (n <= 10) return std::max(n - 1, 1);
        // Rounding up can undo a small step down: 50 / 1.1 is about 45, which rounds back to 50.
        // As that is not below old (50), the result becomes 40. From above 10 the limit never
        // drops under 10; smaller steps are left to the branch above.
        int m = (saturate_to_int32(n / 1.1) + 9) / 10 * 10;
        if (m >= old) m = old - 10;
        return std::max(m, 10);
    }
    return n;
}

// Steps the sigma threshold by a factor of 1.2 to whole numbers, with old as the whole-number form
// of the stored value. Upward steps stop at 1000, and the result is at least 1 whatever the
// direction.
double next_min_sigma(int old, double s, long direction) {
    double v = s;
    if (direction == 0) {
        int t = std::clamp(saturate_to_int32(s * 1.2 + 0.5), -100000000, 100000000);
        // Near the bottom the factor may not reach the next whole number: from 1 with old 1, the
        // step still gives 2.
        if (t <= old) t = old + 1;
        v = std::min(t, 1000);
    } else if (direction == 1) {
        // Small values go down by exactly 1 and keep their fraction, so 3.5 becomes 2.5; from 6
        // the division branch gives 5.
        if (s <= 5) {
            v = s - 1;
        } else {
            int t = std::clamp(saturate_to_int32(s / 1.2 + 0.5), -100000000, 100000000);
            if (t >= old) t = old - 1;
            v = t;
        }
    }
    return std::max(v, 1.0);
}

// The step starts from the field, so a number typed there counts even before it was stored; the
// result goes to both the variable and the field.
void MorePeaksCallback(Widget w, XtPointer, XtPointer) {
    const int old = DPSMaxSpots;
    DPSMaxSpots = next_max_spots(old, TextFieldGetInt(textField_dps_nspots), user_data(w));
    TextFieldSetInt(textField_dps_nspots, DPSMaxSpots);
}

void MoreSigmaCallback(Widget w, XtPointer, XtPointer) {
    const int old = std::clamp(saturate_to_int32(DPSMinSigma), -100000000, 100000000);
    DPSMinSigma = next_min_sigma(old, TextFieldGetFloat(textField_dps_isigma), user_data(w));
    TextFieldSetFloat(textField_dps_isigma, DPSMinSigma);
}

void MinSpacingCallback(Widget w, XtPointer, XtPointer) {
    int spacing = TextFieldGetInt(textField_dps_minspacing);
    const long direction = user_data(w);
    // INT_MAX stays as it is, since adding 1 would overflow a signed int.
    if (direction == 0 && spacing < INT_MAX) spacing++;
    if (direction == 1) spacing--;
    DPSSpotSpacing = std::max(spacing, 0);
    TextFieldSetInt(textField_dps_minspacing, DPSSpotSpacing);
}

void PeakSearchCallback(Widget, XtPointer, XtPointer) { ryzo_peak_search(); }

void hkl_activateCallback(Widget, XtPointer, XtPointer) {}
void hkl_x_activateCallback(Widget, XtPointer, XtPointer) {}
void hkl_y_activateCallback(Widget, XtPointer, XtPointer) {}

void spotaction_armCb(Widget w, XtPointer, XtPointer) {
    static const char *const says[] = {"Add Spots...\n", "Remove Spots...\n",
                                       "Print Spot Info...\n"};
    const long u = user_data(w);
    // Checked before u - 1 indexes the three messages; on bad data the picking mode stays as it
    // was.
    if (u < 1 || u > 3) {
        say("spotaction_armCb: Bad data\n");
        return;
    }
    say("%s", says[u - 1]);
    hkl_spot_mode = static_cast<int>(u);
}

// Converts the two shown coordinates when the unit changes. The tests on hkl_pixel_mode keep a
// second choice of the same unit from converting numbers that are already in it.
void HKLUnitsCallback(Widget w, XtPointer, XtPointer) {
    const long u = user_data(w);
    if (u == 1 && hkl_pixel_mode != 1) {
        double x = 0, y = 0;
        mm_to_ryzo(&x, &y, TextFieldGetFloat(hkl_x_textField), TextFieldGetFloat(hkl_y_textField));
        // The clamp keeps the rounded coordinate within int before the cast.
        TextFieldSetInt(hkl_x_textField, (int)std::lrint(std::clamp(x, -1e9, 1e9)));
        TextFieldSetInt(hkl_y_textField, (int)std::lrint(std::clamp(y, -1e9, 1e9)));
        hkl_pixel_mode = 1;
    } else if (u == 0 && hkl_pixel_mode != 0) {
        double x = 0, y = 0;
        ryzo_to_mm(&x, &y, TextFieldGetInt(hkl_x_textField), TextFieldGetInt(hkl_y_textField));
        char text[64];
        // Two decimals are kept, so switching to pixels and back need not restore the exact text.
        snprintf(text, sizeof text, "%1.2f", x);
        if (field_set_hook && hkl_x_textField) field_set_hook(hkl_x_textField, text);
        snprintf(text, sizeof text, "%1.2f", y);
        if (field_set_hook && hkl_y_textField) field_set_hook(hkl_y_textField, text);
        hkl_pixel_mode = 0;
    }
}

void PredsCallback(Widget w, XtPointer, XtPointer) {
    // The toggle reports before its state changes, so arm_new_state gives 0 when it is still set,
    // meaning that it is being switched off.
    if (arm_new_state(w, showPredtoggleButton) == 0) {
        show_predictions = 0;
        put_picture_again();
    } else if (reflection.count < 1) {
        // With nothing loaded the file dialog is raised instead, and the Magnify window is not
        // redrawn.
        raise_window(fc_dialog);
        show_predictions = 1;
        return;
    } else {
        (void)predictions_on();
    }
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
}

// Any value but 1 switches the spots off. Unlike PredsCallback it has to set the toggle itself,
// and it raises no dialog when no spots are loaded.
void PredsOnOff(int on) {
    if (on == 1) {
        // The last False suppresses the toggle's value-changed callback, so the change is not
        // reported back as a user's choice.
        if (showPredtoggleButton) XmToggleButtonSetState(showPredtoggleButton, True, False);
        if (predictions_on() == 0) return;
    } else {
        show_predictions = 0;
        put_picture_again();
        if (showPredtoggleButton) XmToggleButtonSetState(showPredtoggleButton, False, False);
    }
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
}

// The window is unmanaged, not destroyed, so its widgets can be shown again.
void predWindowClose(Widget, XtPointer, XtPointer) { close_window(predWindow); }
