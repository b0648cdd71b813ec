// The Properties window's Line-window settings: band width (Thickness field and arrows),
// over-sampling, interpolation, plot style and the rubber band's shape. Each stores its setting
// and, while the Line window shows a profile, samples and plots it again along the same shape.
// Also the Line window's expose and its redraw after a new image.
#include "shell/shell.hpp"

#include <algorithm>
#include <cmath>

namespace {

bool shows_profile() { return linewindowstatus == 2 || linewindowstatus == 3; }

// The profile again along the current shape (PROFILE_RESAMPLE: sampled anew).
void replot(profile_code s) {
    if (rb_mode == 0 || rb_mode == 1)
        draw_circle(linesample, plotmode[0], s, s, s);
    else if (rb_mode == 3)
        draw_radius(linesample, plotmode[0], s, s, s);
    else if (rb_mode == 4)
        draw_line(linewidth, linesample, plotmode[0], s, s, s, s);
    else
        say("Bad rb_mode: %d\n", rb_mode);
}

// Draws (draw 1) or takes away (0) the rubber-band shape that made the profile, the last one
// drawn, with the given band width.
void profile_shape(int draw, int width) {
    const bool circle = rb_mode == 0 || rb_mode == 1 || rb_mode == 3;
    if (linewindowstatus == 2) {
        const int pw = (int)std::lrint(image_width * scale_factor);
        const int ph = (int)std::lrint(image_height * scale_factor);
        const int w = (int)std::lrint(width * scale_factor);
        if (circle) {
            unsigned char *picture = scale_factor == 1 ? mar.cdata.data() : mar.cdata_scaled.data();
            drawcircle_image(image_dA_window, image_dA_gc, 0, 0, 0, draw ? w : 1, 4, draw, picture,
                             pw, ph);
        } else if (rb_mode == 4) {
            drawline_image(image_dA_window, image_dA_gc, 0, 0, 0, 0, w, draw, 0, pw, ph, 4);
        } else if (!draw) {
            say("Error: rb_mode=%d\n", rb_mode);
        }
    } else if (linewindowstatus == 3) {
        if (circle)
            drawcircle_magnify(magnify_dA_window, magnify_dA_gc, 0, 0, 0, width, 4, draw, 0, 0, 0);
        else if (rb_mode == 4)
            drawline_magnify(magnify_dA_window, magnify_dA_gc, 0, 0, 0, 0,
                             width == 1 ? 1 : width * magnification, draw, 0, 0, 0, 4);
        else
            say("Error: rb_mode = %d\n", rb_mode);
    }
}

long user_data(Widget w, const char *radio_box) { return arm_choice(w, propertyWindow, radio_box); }

} // namespace

void lw_activateCallback(Widget, XtPointer, XtPointer) {
    // The Line-window content last seen here: activating again without a change of width or
    // content (the pointer leaving the Properties window) does nothing. The width is compared
    // with the one in force, which the arrows change too.
    static int prev_linewindowstatus = -1;
    const int w =
        std::max(std::clamp(TextFieldGetInt(lw_textField), -LINEWIDTH_MAX, LINEWIDTH_MAX), 1);
    if (w == linewidth && linewindowstatus == prev_linewindowstatus) return;
    prev_linewindowstatus = linewindowstatus;
    profile_shape(0, linewidth);
    linewidth = w;
    profile_shape(1, linewidth);
    if (shows_profile()) replot(PROFILE_RESAMPLE);
}

void lineWindow_exposeCallback(Widget, XtPointer, XtPointer) {
    if (shows_profile())
        replot(PROFILE_REPLOT);
    else
        draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_REDRAW);
}

void lineWindowRedraw() {
    profile_shape(1, linewidth);
    if (shows_profile()) replot(PROFILE_RESAMPLE);
}

void lw_Arrow_Cb(Widget w, XtPointer, XtPointer) {
    XtPointer data = nullptr;
    if (w) XtVaGetValues(w, XmNuserData, &data, nullptr);
    const long direction = reinterpret_cast<long>(data);
    linewidth = std::clamp(TextFieldGetInt(lw_textField), -LINEWIDTH_MAX, LINEWIDTH_MAX);
    profile_shape(0, linewidth);
    if (direction == 1) linewidth = std::max(linewidth - 1, 1);
    if (direction == 0) linewidth = std::min(linewidth + 1, LINEWIDTH_MAX);
    TextFieldSetInt(lw_textField, linewidth);
    profile_shape(1, linewidth);
    if (shows_profile()) replot(PROFILE_RESAMPLE);
}

void LineSampleCallback(Widget w, XtPointer, XtPointer) {
    const long u = user_data(w, "sampling_radioBox");
    if (u == 1 || u == 2 || u == 4 || u == 8)
        linesample = static_cast<int>(u);
    else
        say("error: bad line sample value: %d\n", static_cast<int>(u));
    if (shows_profile()) replot(PROFILE_RESAMPLE);
}

void LineInterpCallback(Widget w, XtPointer, XtPointer) {
    const long u = user_data(w, "interp_radioBox");
    if (u >= 0 && u <= 2)
        lineinterp = static_cast<int>(u);
    else
        say("error: bad line interp value: %d\n", static_cast<int>(u));
    if (shows_profile()) replot(PROFILE_RESAMPLE);
}

void PlotmodeCallback(Widget w, XtPointer, XtPointer) {
    // Dots are style 1 and the line style 0: the toggles' order is not the styles' order.
    static const int style_of[] = {1, 0, 2};
    const long u = user_data(w, "plotmode_radioBox");
    if (u >= 0 && u <= 2)
        plotmode[0] = style_of[u];
    else
        say("error: bad plotmode value: %d\n", static_cast<int>(u));
    if (shows_profile())
        replot(PROFILE_RESAMPLE);
    else
        draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_REDRAW);
}

void LineModeCallback(Widget w, XtPointer, XtPointer) {
    static int prev_rb_mode = 4; // the shape the rubber band drew last
    const long u = user_data(w, "linemode_radioBox");
    if (u == 0 || u == 1 || u == 3) {
        rb_mode = static_cast<int>(u);
        if (prev_rb_mode == 4) {
            const int pw = (int)std::lrint(image_width * scale_factor);
            const int ph = (int)std::lrint(image_height * scale_factor);
            drawline_image(image_dA_window, image_dA_gc, 0, 0, 0, 0,
                           (int)std::lrint(linewidth * scale_factor), 0, 0, pw, ph, 4);
            drawline_magnify(magnify_dA_window, magnify_dA_gc, 0, 0, 0, 0,
                             linewidth == 1 ? 1 : linewidth * magnification, 0, 0, 0, 0, 4);
        }
    } else if (u == 4) {
        rb_mode = 4;
        if (prev_rb_mode != 4) {
            const int pw = (int)std::lrint(image_width * scale_factor);
            const int ph = (int)std::lrint(image_height * scale_factor);
            unsigned char *picture = scale_factor == 1 ? mar.cdata.data() : mar.cdata_scaled.data();
            drawcircle_image(image_dA_window, image_dA_gc, 0, 0, 0, 1, 4, 0, picture, pw, ph);
            drawcircle_image(image_dA_window, image_dA_gc, 0, 0, 0, 1, 3, 0, picture, pw, ph);
            drawcircle_magnify(magnify_dA_window, magnify_dA_gc, 0, 0, 0, linewidth, 4, 0, 0, 0, 0);
        }
    }
    prev_rb_mode = rb_mode;
}
