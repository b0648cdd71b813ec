// Pointer handlers of the Line window and its re-layout. On a histogram, button 1 and 3 put the
// contrast minimum and maximum at the bin under the pointer and the release applies them; plain
// motion moves the histogram's pointer bin. On a profile, button 1 reads the value under the
// pointer. Button 2 dragged vertically zooms the plot's y scale.
#include "shell/shell.hpp"

#include <X11/IntrinsicP.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdlib>

namespace {

void debug_line(const char *line) {
    if (!debug) return;
    say("%s", line);
}

bool showing_profile() { return linewindowstatus >= 2; }

void bad_rb_mode() { say("Bad rb_mode: %d\n", rb_mode); }

// The value read-out of the profile shown at Line-window point (x, y).
void profile_readout(int x, int y) {
    switch (rb_mode) {
    case 4:
        draw_line(linewidth, linesample, 3, x, y, 0, 0);
        break;
    case 0:
    case 1:
        draw_circle(linesample, 3, x, y, 0);
        break;
    case 3:
        draw_radius(linesample, 3, x, y, 0);
        break;
    default:
        bad_rb_mode();
    }
}

// The stored profile with a code: PROFILE_REPLOT plots it again, PROFILE_ZOOM_BASE makes the
// zoom the base.
void profile_again(profile_code code) {
    switch (rb_mode) {
    case 4:
        draw_line(linewidth, linesample, plotmode[0], code, code, code, code);
        break;
    case 0:
    case 1:
        draw_circle(linesample, plotmode[0], code, code, code);
        break;
    case 3:
        draw_radius(linesample, plotmode[0], code, code, code);
        break;
    default:
        bad_rb_mode();
    }
}

void set_pointer_bin(int x) {
    Histogram_Globals.pointer_bin = histogram_bin_at(x);
    Histogram_Globals.pointer_active = 1;
}

} // namespace

int histogram_bin_at(int x) {
    const double w = Histogram_Globals.bin_width;
    if (w == 0 || !std::isfinite(w)) return 0;
    const double bin = (x - Histogram_Globals.left_margin - 1) / w + 0.5;
    return std::isfinite(bin) && std::fabs(bin) < 1e9 ? static_cast<int>(bin) : 0;
}

void l_button_press_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    const XButtonEvent &b = event->xbutton;
    switch (b.button) {
    case 2:
        linewindowypos1 = b.y;
        Histogram_Globals.pointer_follow = 0;
        break;
    case 1:
        if (showing_profile()) {
            profile_readout(b.x, b.y);
        } else {
            Histogram_Globals.pointer_follow = 0;
            draw_histogram(hist_data, HIST_STORED_BINS, b.x, HIST_NO_LIMIT, HIST_REDRAW);
        }
        break;
    case 3:
        if (!showing_profile()) {
            Histogram_Globals.pointer_follow = 0;
            draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, b.x, HIST_REDRAW);
        }
        break;
    case 4:
    case 5:
        Histogram_Globals.pointer_follow = 0;
        break;
    default:
        Histogram_Globals.pointer_follow = 0;
        say("Unknown button.\n");
    }
}

void l_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event || showing_profile() || !Histogram_Globals.pointer_follow) return;
    set_pointer_bin(event->xmotion.x);
    draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_POINTER);
}

void l_button1_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    const XMotionEvent &m = event->xmotion;
    if (showing_profile()) {
        profile_readout(m.x, m.y);
        return;
    }
    set_pointer_bin(m.x);
    draw_histogram(hist_data, HIST_STORED_BINS, m.x, HIST_NO_LIMIT, HIST_POINTER);
}

void l_button3_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event || showing_profile()) return;
    set_pointer_bin(event->xmotion.x);
    draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, event->xmotion.x, HIST_POINTER);
}

void l_button2_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event || linewindowypos1 == NOT_SET) return;
    linewindowypos2 = event->xmotion.y;
    if (showing_profile())
        profile_again(PROFILE_REPLOT);
    else
        draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_REDRAW);
}

void l_button_release_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    const unsigned button = event->xbutton.button;
    if (showing_profile()) {
        if (button == 1) {
            profile_again(PROFILE_REPLOT);
        } else {
            linewindowypos1 = NOT_SET;
            profile_again(PROFILE_ZOOM_BASE);
        }
        return;
    }
    linewindowypos1 = NOT_SET;
    if (button == 2)
        draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_ZOOM_BASE);
    Histogram_Globals.pointer_follow = 1;
    if (button == 2 || button == 4 || button == 5) return;
    if (button != 1 && button != 3) {
        say("Unknown button...\n");
        return;
    }
    // The limits the press put at the clicked bins go to the picture; they are not fixed.
    if (!image_up) return;
    redraw_image();
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    show_contrast_fields();
}

void lineWindow_resizeCallback(Widget, XtPointer, XEvent *event, Boolean *) {
    debug_line("Called lineWindow_resizeCallback\n");
    if (!event || event->type != ConfigureNotify || !lineWindow) return;
    Dimension w = 0, h = 0;
    XtVaGetValues(lineWindow, XmNwidth, &w, XmNheight, &h, nullptr);
    lineWindow_width = w;
    lineWindow_height = h;
    if (line_drawingArea && w > 0 && h > 0) XtResizeWidget(line_drawingArea, w, h, 0);
    if (!image_up) return;
    if (showing_profile())
        profile_again(PROFILE_REPLOT);
    else
        draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_REDRAW);
}

// Keys while the Line window shows a histogram: Left and Right step the pointer bin, Up and
// Down move the pointer one pixel; the pointer is put on the bin and the bins around it drawn.
void l_keypress_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event || (linewindowstatus != 0 && linewindowstatus != 1)) return;
    XKeyEvent &k = event->xkey;
    char c = 0;
    KeySym keysym = NoSymbol;
    XLookupString(&k, &c, 1, &keysym, nullptr);
    histogram_plot_state &h = Histogram_Globals;
    if (!h.pointer_active) {
        h.pointer_bin = histogram_bin_at(k.x);
        h.pointer_active = 1;
    }
    int step_y = 0;
    switch (keysym) {
    case XK_Left:
        h.pointer_bin--;
        break;
    case XK_Right:
        h.pointer_bin++;
        break;
    case XK_Up:
        step_y = -1;
        break;
    case XK_Down:
        step_y = 1;
        break;
    default:
        if (debug) {
            say("Bad Switch: %d\n", static_cast<int>(keysym));
        }
        debug_line("Called l_keypress_win_func.\n");
        return;
    }
    const double w = h.bin_width;
    const int x = static_cast<int>(std::rint(h.pointer_bin * w)) + h.left_margin;
    h.pointer_follow = 0;
    if (k.x != x + 1 || step_y != 0)
        XWarpPointer(k.display, None, None, 0, 0, 0, 0, x - k.x + 1, step_y);
    if (w != 0 && std::isfinite(w)) {
        h.redraw_first = static_cast<int>((x - h.left_margin - 2) / w - 1);
        h.redraw_last = static_cast<int>((x - h.left_margin + 2) / w + 1);
    }
    draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_POINTER);
    h.redraw_first = 0;
    h.redraw_last = 0;
    h.pointer_follow = 1;
    debug_line("Called l_keypress_win_func.\n");
}
