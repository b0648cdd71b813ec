// Pointer handlers of the Control window's colour bar: the middle button (or the wheel)
// stretches the colour ramp so that the colour under the press point moves to the pointer;
// the release makes the stretch the base of the next one. The end colours never change.
#include "shell/shell.hpp"

#include <algorithm>
#include <cmath>

namespace {

unsigned short rounded_channel(double v) {
    return static_cast<unsigned short>(std::clamp(std::rint(v), 0.0, 65535.0));
}

void debug_line(const char *line) {
    if (!debug) return;
    say("%s", line);
}

} // namespace

void stretch_colorbar(int y) {
    const int n = std::clamp(ncolors, 0, MAX_COLORS);
    if (n >= 3) {
        // Colour indices per bar row, the highest index at the top; a bar of one row (or none)
        // counts as two rows.
        const double k = static_cast<double>(n - 1) / std::max(colorWindow_height - 1, 1);
        const double p = std::clamp((n - 1) - y * k, 1.0, static_cast<double>(n - 1));
        const double q = std::clamp((n - 1) - color_move_y * k, 1.0, static_cast<double>(n - 1));
        for (int i = 1; i < n - 1; i++) {
            const double s = stretch(n, p, q, i);
            const double index = interp_index(color_indices, n, s);
            new_color_indices[i] = index;
            color_cell &cell = colors[i];
            cell.red = rounded_channel(interp_index(c_red, n, index));
            cell.green = rounded_channel(interp_index(c_green, n, index));
            cell.blue = rounded_channel(interp_index(c_blue, n, index));
            cell.flags = DoRed | DoGreen | DoBlue;
            if (readonly_visual && !my_XAllocColor(display, mycolormap, &cell)) {
                say("Could not allocate color %d\n", 256 * i);
                cell.pixel = 65535;
            }
        }
    }
    if (readonly_visual) {
        redraw_image();
    } else {
        debug_line("XStoreColors21\n");
        store_colors(mycolormap, colors, n);
    }
}

void c_button1_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}

void c_button2_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    stretch_colorbar(event->xmotion.y);
}

void c_button3_motion_func(Widget, XtPointer, XEvent *, Boolean *) {
    debug_line("Called c_button3_motion_func\n");
}

void c_button_press_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    const XButtonEvent &b = event->xbutton;
    if (b.button >= 6) {
        say("Unknown button.\n");
        return;
    }
    if (b.button != 2 && b.button != 4 && b.button != 5) return;
    color_move_y = b.y;
    // A press and release without motion commits the map as it is.
    std::copy_n(color_indices, MAX_COLORS, new_color_indices);
    if (b.button == 4) stretch_colorbar(b.y - 10);
    if (b.button == 5) stretch_colorbar(b.y + 10);
}

void c_button_release_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    const unsigned button = event->xbutton.button;
    if (button == 1 || button == 3) return;
    if (button != 2 && button != 4 && button != 5) {
        say("Unknown button...\n");
        return;
    }
    const int n = std::clamp(ncolors, 0, MAX_COLORS);
    std::copy_n(new_color_indices, n, color_indices);
    if (n >= 1) {
        color_indices[0] = 0;
        color_indices[n - 1] = n - 1;
    }
}
