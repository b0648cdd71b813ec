// Keys of the Image and Magnify windows: a typed "N1 N2" pixel to centre the Magnify window
// on, contrast from the histogram of what is visible or of the Magnify region, predictions on
// and off, 3-D presets and OpenGL switches, and arrows that nudge the pointer or the circle.
#include "shell/shell.hpp"

#include <X11/keysym.h>
#include <Xm/Scale.h>
#include <Xm/ToggleB.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

void erase_read_out() { img_value(0, 0, 0, 0.0, -1.0); }

// Collects the characters of the pixel entry; Return centres the Magnify window there.
void moveto_key(char c) {
    // A comma becomes a blank because strtol skips leading white space but stops at a comma, so
    // "120,45" and "120 45" read alike.
    if (c == ',') c = ' ';
    if ((c >= '0' && c <= '9') || c == ' ' || c == '\t') {
        const size_t n = strlen(moveto_string);
        // The entry holds 255 characters and its terminator; further ones are refused.
        if (n + 1 < sizeof moveto_string) {
            moveto_string[n] = c;
            moveto_string[n + 1] = '\0';
        }
    } else if (c == '\r') {
        // Two decimal numbers, each -1 when missing; strtol so that a long run of digits
        // saturates instead of overflowing.
        long n1 = -1, n2 = -1;
        const char *p = moveto_string;
        char *end = nullptr;
        // When no digits are found strtol leaves end equal to p, which marks a missing number.
        // "120 45" gives 120 and 45, while "120" alone leaves n2 at -1 and so fails the range test
        // below.
        const long a = strtol(p, &end, 10);
        if (end != p) {
            n1 = a;
            p = end;
            const long b = strtol(p, &end, 10);
            if (end != p) n2 = b;
        }
        // The test is made on the long values, before the casts to int, so a saturated number is
        // turned down instead of being cut to some valid-looking pixel.
        if (n1 >= 0 && n1 < image_width && n2 >= 0 && n2 < image_height) {
            int wx = 0, wy = 0;
            i_xy_to_xy((int)n1, (int)n2, &wx, &wy);
            raise_window(magnifyWindow);
            draw_magnify(wx, wy, 0, 0, 1);
        }
        // The entry is emptied even when the pixel was refused, so the next one starts afresh.
        // Characters with no branch here leave it alone: a letter typed between digits does not
        // lose them.
        moveto_string[0] = '\0';
    } else if (c == 21) { // Control-U
        moveto_string[0] = '\0';
    }
}

// Contrast from a histogram: of the Magnify region (magnify_region, when it is not empty) or of
// the part of the image visible in the Image window; fraction -1 takes the Magnify rule.
void histogram_contrast(bool magnify_region, double fraction) {
    if (!image_up || mar.idata.empty()) return;
    const int region_w = magnification_width, region_h = magnification_height;
    // The product is taken in 64 bits so that it cannot overflow an int. An empty region falls
    // through to the visible part of the image, still with the caller's fraction.
    if (magnify_region && (int64_t)region_w * region_h >= 1) {
        magnification_idata.resize((size_t)region_w * region_h);
        icut(mar.idata.data(), image_width, image_height, magnification_idata.data(), region_w,
             region_h, magnification_x, magnification_y);
        // The corners are inclusive, hence the -1 on width and height.
        ihist2(magnification_idata.data(), region_w, region_h, 0, 0, region_w - 1, region_h - 1,
               ihist2_data, 65536);
        mhist_offset = hist_offset;
        mhist_factor = hist_factor;
    } else {
        // A window position x lies at image pixel x / s - ox. With a scale of 2, positions summing
        // to -100 and a window 401 wide, ox is -50, so x0 is 50 and x1 is 400 / 2 + 50 = 250.
        const double s = scale_factor;
        const double ox = (image_xpos + pixmap_xpos) / s, oy = (image_ypos + pixmap_ypos) / s;
        const int x0 = (int)std::rint(-ox), x1 = (int)std::rint((imageWindow_width - 1) / s - ox);
        const int y0 = (int)std::rint(-oy), y1 = (int)std::rint((imageWindow_height - 1) / s - oy);
        ihist2(mar.idata.data(), image_width, image_height, x0, y0, x1, y1, ihist2_data, 65536);
    }
    // Equal extremes leave no spread to pick limits from, so the limits go one to either side: 500
    // gives 499 and 501, never a range of zero width.
    if (magnify_imin == magnify_imax) {
        hist_end = magnify_imax + 1;
        hist_begin = magnify_imin - 1;
    } else {
        hist_end = get_hist_end(ihist2_data, 65536, fraction);
        hist_begin = get_hist_begin(ihist2_data, 65536);
    }
    if (hist_begin > hist_end) std::swap(hist_begin, hist_end);
    // The upper limit alone picks the format, so both fields are written the same way: 100000
    // still goes out as an integer, 100001 does not.
    if (std::abs(hist_end) < 100001) {
        TextFieldSetInt(cmax_textField, hist_end);
        TextFieldSetInt(cmin_textField, hist_begin);
    } else {
        TextFieldSetFloate(cmax_textField, hist_end);
        TextFieldSetFloate(cmin_textField, hist_begin);
    }
    busylabel(ryzoworking_text, 1);
    // XmScaleSetValue does not run the slider's callbacks, so the drag callback is called by hand,
    // after the fields and the slider have been set.
    if (contrast_slider) XmScaleSetValue(contrast_slider, 50);
    contrast_dragCallback(nullptr, nullptr, nullptr);
    if (debug) say("%s", "Calling redraw_image\n");
    redraw_image();
    // A Line window that shows a profile (status 2 or 3) keeps its plot.
    if (linewindowstatus < 2)
        draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_REDRAW);
    erase_read_out();
    busylabel(ryzoworking_text, 0);
}

// The Magnify window's circle moved by one step, with its centre and radius reported.
void magnify_circle_step(int dx, int dy) {
    // The circle is taken away (draw flag 0) while the centre still holds its old place, then
    // drawn (flag 1) at the new one; moving the centre first would leave the old circle's position
    // unknown here.
    drawcircle_magnify(magnify_dA_window, magnify_dA_gc, m_circle_x1, m_circle_y1, m_circle_radius,
                       linewidth, 4, 0, 0, 0, 0);
    m_circle_x1 += dx;
    m_circle_y1 += dy;
    // In this mode the second point travels with the centre, so the offset between the two stays
    // the same; in the other modes it stays put.
    if (rb_mode == 0) {
        m_circle_x2 += dx;
        m_circle_y2 += dy;
    }
    drawcircle_magnify(magnify_dA_window, magnify_dA_gc, m_circle_x1, m_circle_y1, m_circle_radius,
                       linewidth, 5, 1, 0, 0, 0);
    // With no source or destination window, XWarpPointer moves the pointer relative to where it
    // is, so it keeps step with the circle.
    XWarpPointer(display, None, None, 0, 0, 0, 0, dx, dy);
    double cx = 0, cy = 0;
    m_xy_to_xy(&cx, &cy, m_circle_x1, m_circle_y1);
    say("Center: %1.1f %1.1f Radius: %1.1f\n", cx, cy, (double)(m_circle_radius / magnification));
}

// One-pixel steps: the pointer in line mode, the rubber-band circle in the circle modes.
void arrow_key(bool in_magnify, int dx, int dy) {
    if (rb_mode == 4 || rb_mode == 2) {
        XWarpPointer(display, None, None, 0, 0, 0, 0, dx, dy);
        return;
    }
    if (in_magnify) {
        magnify_circle_step(dx, dy);
        return;
    }
    // Band width and picture size are scaled to Image window pixels, and the picture buffer has to
    // match that size: the unscaled one at scale 1, the scaled one otherwise.
    const int w = (int)std::rint(linewidth * scale_factor);
    const int pw = (int)std::rint(image_width * scale_factor);
    const int ph = (int)std::rint(image_height * scale_factor);
    unsigned char *picture = scale_factor == 1.0 ? mar.cdata.data() : mar.cdata_scaled.data();
    drawcircle_image(image_dA_window, image_dA_gc, circle_x1, circle_y1, circle_radius, w, 4, 0,
                     picture, pw, ph);
    circle_x1 += dx;
    circle_y1 += dy;
    if (rb_mode == 0) {
        circle_x2 += dx;
        circle_y2 += dy;
    }
    drawcircle_image(image_dA_window, image_dA_gc, circle_x1, circle_y1, circle_radius, w, 5, 1,
                     picture, pw, ph);
    XWarpPointer(display, None, None, 0, 0, 0, 0, dx, dy);
    int cx = 0, cy = 0;
    xy_to_xy(circle_x1, circle_y1, &cx, &cy);
    // The radius is rounded to whole image pixels here, unlike in the Magnify window: 45 at scale
    // 2 is 22.5 and prints as 22.0, since rint takes halves to the even number.
    say("Center: %d %d Radius: %1.1f\n", cx, cy, std::rint(circle_radius / scale_factor));
}

// Runs the preset first and clears the mesh shift, so that the redraw, at the last Magnify
// position, shows the new orientation without an earlier offset.
void view_preset(void (*preset)()) {
    if (!image_up) return;
    preset();
    mesh_delta_x = mesh_delta_y = 0;
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
}

// The flag is passed by reference, so one function serves all three switches; without an image it
// stays unchanged.
void gl_switch(int &flag) {
    if (!image_up) return;
    flag = !flag;
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
}

} // namespace

std::string key_help_text(int magnify) {
    std::string t = "\n";
    t += "f - Raise File Load Window\n";
    t += magnify ? "h - Adjust histogram contrast\n"
                 : "h - Adjust histogram contrast (Image Window)\n";
    t += "m - Adjust histogram contrast (Magnify Window)\n";
    t += "p - Toggle prediction display on / off\n";
    t += "r - Reset orientation of 3-D display \n";
    t += "x|y|z - Orient 3-D display along x|y|z\n";
    t += magnify ? "X|Y|Z - Orient 3-D display along -x|-y|-z\n"
                 : "        <SHIFT> + x|y|z key reverses the orientation.\n";
    t += "Arrow Keys - Adjust the cursor\n";
    t += "N1 N2 <CR> - Center Magnify Window on pixel N1,N2\n";
    t += "<SHIFT> + Middle Mouse button - Set the beam center\n";
    t += "<SHIFT> + Right Mouse button - Raise the Control Window\n";
    if (use_gl) {
        t += "\nFor 3-D with OpenGL:\n";
        t += "l - Toggle lighting on / off\n";
        t += "s - Toggle smoothing on / off\n";
        t += "w - Toggle wire mesh / surface\n";
    }
    return t;
}

void i_keypress_func(Widget w, XtPointer, XEvent *event, Boolean *) {
    if (!event || event->type != KeyPress) return;
    char c = 0;
    KeySym keysym = NoSymbol;
    // The buffer is a single byte without a terminator. Keys that yield no character, such as the
    // arrows, leave c at 0, which moveto_key ignores.
    if (XLookupString(&event->xkey, &c, 1, &keysym, nullptr) < 1) c = 0;
    if (debug) {
        say("Called i_keypress_win_func, keysym=%d (\"%c\")\n", (int)keysym, (int)keysym);
    }
    // The test for null keeps a missing widget from matching a Magnify area that is itself null.
    const bool in_magnify = w && w == magnify_drawingArea;
    // Each key goes to the pixel entry first and then to the switch. The two do not collide:
    // digits, blanks, comma, Return and Control-U have no case below.
    moveto_key(c);
    switch (keysym) {
    case XK_question: {
        // Line by line, as the key list has always been written.
        const std::string help = key_help_text(in_magnify ? 1 : 0);
        size_t pos = 0;
        while (pos < help.size()) {
            const size_t end = help.find('\n', pos);
            const size_t len = (end == std::string::npos ? help.size() : end + 1) - pos;
            fwrite(help.data() + pos, 1, len, stderr);
            pos += len;
        }
        fflush(stderr);
        break;
    }
    case XK_f:
        raise_window(fc_dialog);
        break;
    case XK_h:
        histogram_contrast(in_magnify, in_magnify ? -1 : 0.0008);
        break;
    case XK_m:
        // Works on the Magnify region from either window, whereas h follows the window that has
        // the key.
        histogram_contrast(true, -1);
        break;
    case XK_p:
    case XK_P:
        PredsCallback(nullptr, nullptr, nullptr);
        // The last argument, False, keeps the toggle from running its own callbacks, as
        // PredsCallback has already been called.
        if (showPredtoggleButton)
            XmToggleButtonSetState(showPredtoggleButton,
                                   XmToggleButtonGetState(showPredtoggleButton) ? False : True,
                                   False);
        erase_read_out();
        break;
    case XK_r:
        view_preset(init_arcball);
        break;
    case XK_x:
        view_preset(init_arcball_x);
        break;
    case XK_y:
        view_preset(init_arcball_y);
        break;
    case XK_z:
        view_preset(init_arcball_z);
        break;
    // Keysyms differ by case, so the shifted letter selects its own preset.
    case XK_X:
        view_preset(init_arcball_X);
        break;
    case XK_Y:
        view_preset(init_arcball_Y);
        break;
    case XK_Z:
        view_preset(init_arcball_Z);
        break;
    case XK_l:
        gl_switch(gl_lighting);
        break;
    case XK_s:
        gl_switch(gl_smoothlines);
        break;
    case XK_w:
        gl_switch(gl_lines);
        break;
    // Window y grows downwards, so Up is -1 and Down is 1.
    case XK_Left:
        arrow_key(in_magnify, -1, 0);
        break;
    case XK_Up:
        arrow_key(in_magnify, 0, -1);
        break;
    case XK_Right:
        arrow_key(in_magnify, 1, 0);
        break;
    case XK_Down:
        arrow_key(in_magnify, 0, 1);
        break;
    default:
        break;
    }
}
