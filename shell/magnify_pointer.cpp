// Pointer handlers of the Magnify window. In the Values and Pixels modes the mouse works as in
// the Image window on the enlarged region (rubber bands and profiles, spot picking, panning the
// region, statistics, Shift + middle for the beam centre, the wheel zooming about the pointer);
// in the 3-D mode button 1 turns the surface, button 2 shifts it and button 3 scales it.
#include "shell/shell.hpp"

#include <cmath>

namespace {

// Values of magnify_display. The press, release and button 2 and 3 motion handlers treat every
// value other than surface_mode as a flat mode, while the rubber bands and the pixel readout also
// require pixels_mode.
constexpr int values_mode = 2, pixels_mode = 3, surface_mode = 4;

// Image coordinates (fractional pixels) under a Magnify-window point.
void image_point(int x, int y, double *ix, double *iy) {
    m_xy_to_xy(ix, iy, static_cast<double>(x), static_cast<double>(y));
}

// Puts the pointer in ball.mouse_now as a fraction of the window measured from its middle: x = 100
// in a window 400 wide gives -0.25. Which axis is negated depends on use_gl. Call it before
// Ball_BeginDrag, Ball_Update or Ball_EndDrag, so that they work with the current pointer.
void set_ball_mouse(int x, int y) {
    const double a =
        magnifyWindow_width > 0 ? static_cast<double>(x) / magnifyWindow_width - 0.5 : -0.5;
    const double b =
        magnifyWindow_height > 0 ? static_cast<double>(y) / magnifyWindow_height - 0.5 : -0.5;
    ball.mouse_now[0] = use_gl ? -a : a;
    ball.mouse_now[1] = use_gl ? b : -b;
}

bool region_empty() { return magnification_width * magnification_height < 1; }

// A width of 1 stays one screen pixel; larger widths are in image pixels and grow with the region,
// so 3 at magnification 8 is drawn 24 wide.
int rubber_line_width() { return linewidth == 1 ? 1 : linewidth * magnification; }

// Passes no geometry. The press and motion handlers call it before they change the m_circle
// values, and draw_circle_now then draws from the new ones.
void erase_circle() {
    drawcircle_magnify(magnify_dA_window, magnify_dA_gc, 0, 0, 0, linewidth, 4, 0, 0, 0, 0);
}
void draw_circle_now() {
    drawcircle_magnify(magnify_dA_window, magnify_dA_gc, m_circle_x1, m_circle_y1, m_circle_radius,
                       linewidth, 5, 1, 0, 0, 0);
}
void erase_line() {
    drawline_magnify(magnify_dA_window, magnify_dA_gc, 0, 0, 0, 0, rubber_line_width(), 0, 0, 0, 0,
                     4);
}
void draw_line_now() {
    drawline_magnify(magnify_dA_window, magnify_dA_gc, m_rb_line_x1, m_rb_line_y1, m_rb_line_x2,
                     m_rb_line_y2, rubber_line_width(), 1, 0, 0, 0, 5);
}

// Wheel: magnification doubled or halved about the pointer. Flat modes re-centre so that the
// image point under the pointer stays there; the 3-D mode redraws in place.
void wheel_zoom(const XButtonEvent &b, bool zoom_in, bool flat) {
    if (i_button2_drag || (b.state & ControlMask)) return;
    // The new magnification must be in force before the centre is worked out below, because
    // m_xy_to_xy is used there with the new scale. A refused change leaves the picture alone.
    if (!change_magnification(zoom_in ? magnification * 2 : magnification / 2)) return;
    if (!flat) {
        draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
        return;
    }
    // Finds the new centre as a window point at the new scale, with the region still centred on
    // its old place. For a width of 400 and the pointer at 100, zooming in takes 100 and zooming
    // out takes (1200 - 200) / 4 = 250. In both cases the image point under the pointer ends 100
    // left of the new centre, where it was.
    double px = 0, py = 0;
    if (zoom_in)
        m_xy_to_xy(&px, &py, b.x, b.y);
    else
        m_xy_to_xy(&px, &py, (3.0 * magnifyWindow_width - 2.0 * b.x) / 4,
                   (3.0 * magnifyWindow_height - 2.0 * b.y) / 4);
    // The centre goes to draw_magnify scaled by scale_factor and offset by the image position:
    // 100.4 at scale 0.5 with an offset of 10 becomes 60.
    const int wx = static_cast<int>(std::rint(px * scale_factor)) + image_xpos;
    const int wy = static_cast<int>(std::rint(py * scale_factor)) + image_ypos;
    draw_magnify(wx, wy, 0, 0, 1);
}

void press_flat(const XButtonEvent &b) {
    // Marks that the press arrived in a flat mode; m_button_release_func ignores a flat release
    // without it.
    m_button_pressed = 1;
    double ix = 0, iy = 0;
    image_point(b.x, b.y, &ix, &iy);
    switch (b.button) {
    case 1:
        if (magnify_display == values_mode) break;
        // With show_rings at 2 a click places the anchor and redraws the rings instead of starting
        // a rubber band, and m_button1_motion_func ignores the drag.
        if (show_rings == 2) {
            Anchor1_xpos = ix;
            Anchor1_ypos = iy;
            put_picture_again();
            draw_rings();
            if (use_i_pixmap && image_dA_window) XClearWindow(display, image_dA_window);
            img_value(-1);
        } else if (b.state & ShiftMask) {
            add_point(ix, iy);
        } else if (rb_mode == 0 || rb_mode == 1 || rb_mode == 3) {
            erase_circle();
            drawcircle_magnify(magnify_dA_window, magnify_dA_gc, 0, 0, 0, linewidth, 3, 0, 0, 0, 0);
            // Both points start at the press and the radius at 0, so a release without motion
            // counts as a click. Point 1 is the centre that gets drawn; point 2 keeps the press
            // position for rb_mode 0.
            m_circle_x1 = m_circle_x2 = b.x;
            m_circle_y1 = m_circle_y2 = b.y;
            m_circle_radius = 0;
        } else if (rb_mode == 4) {
            erase_line();
            m_rb_line_x1 = m_rb_line_x2 = b.x;
            m_rb_line_y1 = m_rb_line_y2 = b.y;
        } else {
            say("Error: rb_mode=%d\n", rb_mode);
        }
        break;
    case 2:
        // Shift moves the beam centre, but the pan start below is stored either way, since a drag
        // may follow.
        if (b.state & ShiftMask) {
            beam_x_pixels = ix;
            beam_y_pixels = iy;
            show_beam_fields();
            put_picture_again();
        }
        m_button2_x = b.x;
        m_button2_y = b.y;
        break;
    case 3:
        if (b.state & ShiftMask) raise_window(controlWindow);
        show_stats(static_cast<int>(ix + 0.5), static_cast<int>(iy + 0.5),
                   (b.state & ShiftMask) ? 1 : 0);
        break;
    case 4:
    case 6:
        wheel_zoom(b, true, true);
        break;
    case 5:
    case 7:
        wheel_zoom(b, false, true);
        break;
    default:
        message("Pressed Unknown button....\n");
    }
}

void press_surface(const XButtonEvent &b) {
    switch (b.button) {
    case 1:
        set_ball_mouse(b.x, b.y);
        Ball_BeginDrag(&ball);
        break;
    case 2:
        m_button2_x = b.x;
        m_button2_y = b.y;
        break;
    case 3:
        m_button3_y = b.y;
        if (b.state & ShiftMask) raise_window(controlWindow);
        break;
    case 4:
    case 6:
        wheel_zoom(b, true, false);
        break;
    case 5:
    case 7:
        wheel_zoom(b, false, false);
        break;
    default:
        message("Pressed Unknown button...\n");
    }
}

// Button 1 released in a flat mode: the profile of the rubber band, or a click picks a spot.
void release_rubber_band() {
    // Kept at 1 or more because it divides the radius below.
    const int m = magnification > 0 ? magnification : 1;
    if (rb_mode == 0 || rb_mode == 1 || rb_mode == 3) {
        double cx = 0, cy = 0;
        image_point(m_circle_x1, m_circle_y1, &cx, &cy);
        // The threshold is in window pixels, so a slight shake of the hand still counts as a click
        // at any magnification.
        if (m_circle_radius > 4) {
            raise_window(lineWindow);
            // Integer arithmetic that rounds the radius to the nearest whole image pixel: 21
            // window pixels at magnification 8 give (4 + 21) / 8 = 3.
            const double r = (m / 2 + m_circle_radius) / m;
            if (rb_mode == 3)
                draw_radius(linesample, plotmode[0], cx, cy, r);
            else
                draw_circle(linesample, plotmode[0], cx, cy, r);
            // Panning refreshes the histogram only while this status is 1, so a profile just drawn
            // is not replaced by the next pan.
            linewindowstatus = 3;
        } else {
            (void)find_reflection(static_cast<int>(cx), static_cast<int>(cy));
        }
        say("Center: %1.1f %1.1f Radius: %d\n", cx, cy, m_circle_radius / m);
    } else if (rb_mode == 4) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        image_point(m_rb_line_x1, m_rb_line_y1, &x1, &y1);
        image_point(m_rb_line_x2, m_rb_line_y2, &x2, &y2);
        const double length =
            std::rint(std::hypot(m_rb_line_x2 - m_rb_line_x1, m_rb_line_y2 - m_rb_line_y1));
        // The length is already rounded: 5.4 becomes 5 and picks a spot, 5.6 becomes 6 and draws
        // the profile.
        if (length > 5) {
            raise_window(lineWindow);
            draw_line(linewidth, linesample, plotmode[0], x1, y1, x2, y2);
            linewindowstatus = 3;
        } else {
            (void)find_reflection(static_cast<int>(x1), static_cast<int>(y1));
        }
    } else {
        say("Bad rb_mode: %d\n", rb_mode);
    }
}

} // namespace

void m_button_press_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    if (magnify_display == surface_mode)
        press_surface(event->xbutton);
    else
        press_flat(event->xbutton);
}

void m_button_release_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    const XButtonEvent &b = event->xbutton;
    // Cleared before any early return, since wheel_zoom refuses to work while this flag is set.
    i_button2_drag = 0;
    if (magnify_display == surface_mode) {
        set_ball_mouse(b.x, b.y);
        Ball_EndDrag(&ball);
        return;
    }
    if (!m_button_pressed) return;
    m_button_pressed = 0;
    // Button 3 and the wheel do all their work on the press or during motion.
    if (b.button >= 3 && b.button <= 7) return;
    if (b.button == 2) {
        // The panned place is the base of the next pan.
        draw_magnify(MAGNIFY_PAN_BASE, MAGNIFY_PAN_BASE, 0, 0, 1);
        return;
    }
    if (b.button == 1) {
        // Shift + button 1 added a point on the press, so its release must not also pick a spot or
        // draw a profile.
        if (magnify_display != values_mode && !(b.state & ShiftMask)) release_rubber_band();
        return;
    }
    say("Released Unknown button: %d\n", b.button);
}

void m_button1_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    const XMotionEvent &m = event->xmotion;
    if (magnify_display == values_mode || show_rings == 2 || (m.state & ShiftMask)) return;
    if (magnify_display == surface_mode) {
        if (region_empty()) return;
        set_ball_mouse(m.x, m.y);
        Ball_Update(&ball);
        double matrix[16] = {};
        Ball_Value(&ball, matrix);
        // Copies the upper left 3 x 3 part of the 4 x 4 matrix, dropping the fourth row and
        // column; row 1, column 2 goes from element 6 to element 5.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                viewmat[3 * r + c] = matrix[4 * r + c];
        rotate_mesh();
        return;
    }
    if (magnify_display != pixels_mode) return;
    switch (rb_mode) {
    case 0:
        erase_circle();
        // In rb_mode 0 the centre follows the pointer and the circle keeps passing through the
        // press point. In modes 1 and 3 the centre stays at the press and the edge follows the
        // pointer.
        m_circle_radius = static_cast<int>(std::hypot(m.x - m_circle_x2, m.y - m_circle_y2) + 0.5);
        m_circle_x1 = m.x;
        m_circle_y1 = m.y;
        draw_circle_now();
        break;
    case 1:
    case 3:
        erase_circle();
        m_circle_radius = static_cast<int>(std::hypot(m.x - m_circle_x1, m.y - m_circle_y1) + 0.5);
        draw_circle_now();
        break;
    case 4:
        // Erase first, then move the end point and draw; the start point stays at the press.
        erase_line();
        m_rb_line_x2 = m.x;
        m_rb_line_y2 = m.y;
        draw_line_now();
        break;
    default:
        break;
    }
}

void m_button2_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    const XMotionEvent &m = event->xmotion;
    i_button2_drag = 1;
    if (magnify_display == surface_mode) {
        if (region_empty()) return;
        // The shift is accumulated, so the start point moves on with every event; otherwise
        // earlier motion would be added again.
        mesh_delta_x += m_button2_x - m.x;
        mesh_delta_y += m_button2_y - m.y;
        m_button2_x = m.x;
        m_button2_y = m.y;
        // With Shift held the shift is still accumulated, but the mesh is not redrawn here.
        if (!(m.state & ShiftMask)) rotate_mesh();
        return;
    }
    // Restarted on each motion event, so the timer runs from the latest one.
    stop_magnify_timer();
    start_magnify_timer();
    int c = magnify_display == values_mode ? values_magnification : magnification;
    if (c <= 0) c = 1;
    // Unlike the 3-D mode, the start point is left alone, so this is the whole pan since the press
    // in image pixels. A drag from 120 to 96 at magnification 8 gives 3. The release then makes
    // the panned place the new base.
    const int dx = static_cast<int>(std::rint(static_cast<double>(m_button2_x - m.x) / c));
    const int dy = static_cast<int>(std::rint(static_cast<double>(m_button2_y - m.y) / c));
    draw_magnify(MAGNIFY_PANNED, MAGNIFY_PANNED, dx, dy, 0);
    if (linewindowstatus == 1) magnification_histogram();
}

void m_button3_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (debug) message("Called m_button3_motion_func\n");
    if (!event) return;
    const XMotionEvent &m = event->xmotion;
    if (magnify_display == surface_mode) {
        if (region_empty()) return;
        // Control changes the overall scale, otherwise only the z scale. Window y grows downwards,
        // so dragging up increases the value.
        if (m.state & ControlMask)
            mesh_delta_scale += m_button3_y - m.y;
        else
            mesh_delta_zscale += m_button3_y - m.y;
        m_button3_y = m.y;
        rotate_mesh();
        return;
    }
    double ix = 0, iy = 0;
    image_point(m.x, m.y, &ix, &iy);
    show_stats(static_cast<int>(ix + 0.5), static_cast<int>(iy + 0.5), 0);
}

void m_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event || !image_up || magnify_display != pixels_mode) return;
    const XMotionEvent &m = event->xmotion;
    // Button 2 is panning the region, so the readout is left alone.
    if (m.state & Button2Mask) return;
    double fx = 0, fy = 0;
    image_point(m.x, m.y, &fx, &fy);
    // floor rather than a plain cast, which truncates towards zero: -0.8 must become -1 and fail
    // the range test below, not turn into pixel 0.
    const int ix = static_cast<int>(std::floor(fx + 0.5)),
              iy = static_cast<int>(std::floor(fy + 0.5));
    double resolution = 0;
    // The resolution stays 0 when no distance is set or the pointer is exactly on the beam centre.
    if (distance != 0 && !(ix == beam_x_pixels && iy == beam_y_pixels))
        resolution = xy_to_resolution(ix - beam_x_pixels, iy - beam_y_pixels);
    int value = 0;
    double isigma = 0;
    const int w = image_width;
    // The size of the data is tested as well as the image dimensions, so a buffer shorter than
    // width times height is not read past its end. Outside the image the value and isigma are
    // shown as 0.
    if (ix >= 0 && iy >= 0 && ix < w && iy < image_height &&
        static_cast<size_t>(iy) * w + ix < mar.idata.size()) {
        value = mar.idata[static_cast<size_t>(iy) * w + ix];
        isigma = isigma3(mar.idata.data(), w, image_height, ix, iy, 1);
    }
    img_value(ix, iy, value, isigma, resolution);
}

void m_enter_win_func(Widget, XtPointer, XEvent *, Boolean *) {}

void m_leave_win_func(Widget, XtPointer, XEvent *, Boolean *) {
    if (magnify_display != surface_mode) img_value(-1);
}
