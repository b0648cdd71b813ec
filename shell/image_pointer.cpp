// The Image window's pointer: rubber band by plot type with its profile on release, click to
// pick a spot, button-2 pan, Shift-pan of the beam centre, the Magnify window at button 3 and
// under Control, wheel zoom of the Magnify window, the read-out on every motion, and the
// three-point angle measurement.
#include "shell/shell.hpp"

#include <X11/IntrinsicP.h> // XtMoveWidget
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Turns button and motion events on the Image drawing area into rubber bands, pans, picks and
// read-outs. A press records where a gesture starts, motion redraws the band or moves the drawing
// area, and release converts the band from window to image pixels and hands it to the profile
// routines. The state in between lives in globals: circle_* and rb_line_* for the bands,
// i_button2_x and i_button2_y for the pan anchor, i_button_pressed for a gesture still open. The
// erase helpers read those same globals, so erasing must come before any change to them.
void erase_read_out() { img_value(0, 0, 0, 0.0, -1.0); }

// The displayed picture's size in window pixels and its display buffer at the present zoom.
int picture_w() { return (int)std::rint(image_width * scale_factor); }
int picture_h() { return (int)std::rint(image_height * scale_factor); }
// These pixels are passed together with picture_w() and picture_h(), so all three have to describe
// the same zoom. Only a factor of exactly 1.0 takes the unscaled buffer.
unsigned char *picture_pixels() {
    return scale_factor == 1.0 ? mar.cdata.data() : mar.cdata_scaled.data();
}

// Rubber-band widths in window pixels.
int band_width() { return (int)std::rint(linewidth * scale_factor); }

// Works on the centre and radius as they stand. Call it before moving either, or the old outline
// is no longer where this looks for it.
void erase_circle() {
    drawcircle_image(image_dA_window, image_dA_gc, circle_x1, circle_y1, circle_radius,
                     band_width(), 4, 0, picture_pixels(), picture_w(), picture_h());
}
void draw_band_circle() {
    drawcircle_image(image_dA_window, image_dA_gc, circle_x1, circle_y1, circle_radius,
                     band_width(), 5, 1, picture_pixels(), picture_w(), picture_h());
}
// The same rule as for the circle: both end points must still be those of the line last drawn.
void erase_line() {
    drawline_image(image_dA_window, image_dA_gc, rb_line_x1, rb_line_y1, rb_line_x2, rb_line_y2,
                   band_width(), 0, 0, picture_w(), picture_h(), 4);
}
void draw_band_line() {
    drawline_image(image_dA_window, image_dA_gc, rb_line_x1, rb_line_y1, rb_line_x2, rb_line_y2,
                   band_width(), 1, 0, picture_w(), picture_h(), 5);
}

// One pan step to pointer (x, y): the drawing area moves with the pointer while at least 10
// of its pixels stay inside the window on every side.
void pan_to(int x, int y) {
    // Set even when the step below is refused, so that the wheel stays inactive for the whole
    // drag.
    i_button2_drag = 1;
    // The anchor is not advanced after a step, because event coordinates are relative to the
    // drawing area, which moves too. With the anchor at 100 and the pointer at 110 the area shifts
    // by 10; the resting pointer then reads 100 again and the next step adds nothing.
    const int nx = pixmap_xpos + (x - i_button2_x), ny = pixmap_ypos + (y - i_button2_y);
    // An 800 pixel wide picture in a 500 pixel wide window may have nx from -790 to 490. A step
    // outside in one direction is dropped as a whole, not clamped.
    if (nx < 10 - pixmap_width || ny < 10 - pixmap_height || nx > imageWindow_width - 10 ||
        ny > imageWindow_height - 10)
        return;
    pixmap_xpos = nx;
    pixmap_ypos = ny;
    // Through the toolkit, so that the widget's idea of its place follows the window and a
    // later re-centring of the picture moves it back.
    if (image_drawingArea) XtMoveWidget(image_drawingArea, (Position)nx, (Position)ny);
}

// The Magnify window follows the pointer; its values appear once the pointer rests.
void magnify_follow(int x, int y) {
    // Stopping before starting begins the wait afresh with each motion.
    stop_magnify_timer();
    start_magnify_timer();
    draw_magnify(x, y, 0, 0, 0);
    if (linewindowstatus == 1) magnification_histogram();
}

void wheel(int state, int m) {
    if (i_button2_drag || (state & ControlMask)) return;
    // A notch beyond the limits changes nothing and so draws nothing: 128 * 2 is clamped back to
    // 128 and change_magnification() returns 0.
    if (change_magnification(m) == 1) draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
}

void beam_centre_to(int ix, int iy) {
    beam_x_pixels = ix;
    beam_y_pixels = iy;
    // The millimetre centre is derived from the pixel centre at once, so the two forms agree
    // whichever unit the fields show.
    ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
    if (beam_center_mode == 1) {
        double px = 0, py = 0;
        // The fields take the result of ryzo_to_px(), not the raw pixel pair, and show it rounded
        // to whole pixels.
        ryzo_to_px(&px, &py, beam_x_pixels, beam_y_pixels);
        TextFieldSetInt(beam_x_textField, (int)std::rint(px));
        TextFieldSetInt(beam_y_textField, (int)std::rint(py));
    } else {
        TextFieldSetFloat3(beam_x_textField, beam_x_mm);
        TextFieldSetFloat3(beam_y_textField, beam_y_mm);
    }
    redisplay(mar.cdata.data(), image_dA_window, image_dA_drawable, image_dA_gc, -1, -1, mydepth,
              pixmap_width, pixmap_height);
}

void button1_press(const XButtonEvent &e, int ix, int iy) {
    if (show_rings == 2) {
        xy_to_xy_d(e.x, e.y, &Anchor1_xpos, &Anchor1_ypos);
        redisplay(mar.cdata.data(), image_dA_window, image_dA_drawable, image_dA_gc, -1, -1,
                  mydepth, pixmap_width, pixmap_height);
        // The rings go on after the picture is redrawn, and the window is cleared to its
        // background only after both.
        draw_rings();
        if (use_i_pixmap == 1 && image_dA_window) XClearWindow(display, image_dA_window);
        i_button2_x = e.x;
        i_button2_y = e.y;
        erase_read_out();
        return;
    }
    // Button 1 sets the pan anchor as well, because holding buttons 1 and 3 together pans through
    // pan_to().
    i_button2_x = e.x;
    i_button2_y = e.y;
    erase_read_out();
    // The state of a press event holds the buttons that were down before it. Button 3 already held
    // means a pan begins here, so no band is started.
    if (e.state & Button3Mask) return;
    if (e.state & ShiftMask) {
        add_point(ix, iy);
        // Marks the gesture as finished, so that the release returns early and draws no profile.
        i_button_pressed = 0;
        return;
    }
    switch (rb_mode) {
    case 0:
    case 1:
    case 3:
        erase_circle();
        drawcircle_image(image_dA_window, image_dA_gc, 0, 0, 0, 1, 3, 0, picture_pixels(),
                         picture_w(), picture_h());
        circle_radius = 0;
        // The second pair keeps the press point. Mode 0 needs it, since there the first pair, the
        // centre, follows the pointer.
        circle_x1 = circle_x2 = e.x;
        circle_y1 = circle_y2 = e.y;
        break;
    case 4:
        erase_line();
        // Both ends start at the press point, so a click without motion has length 0 and counts as
        // a pick on release.
        rb_line_x1 = rb_line_x2 = e.x;
        rb_line_y1 = rb_line_y2 = e.y;
        break;
    default:
        say("Error: rb_mode=%d\n", rb_mode);
    }
}

void button1_release(const XButtonEvent &e) {
    const double s = scale_factor;
    switch (rb_mode) {
    case 0:
    case 1:
    case 3: {
        int cx = 0, cy = 0;
        xy_to_xy(circle_x1, circle_y1, &cx, &cy);
        // The radius is kept in window pixels: 30 of them at a zoom of 0.5 are 60 image pixels.
        const double r = std::rint(circle_radius / s);
        say("Center: %d %d Radius: %1.1f\n", cx, cy, r);
        raise_window(lineWindow);
        if (rb_mode == 3)
            draw_radius(linesample, plotmode[0], cx, cy, r);
        else
            draw_circle(linesample, plotmode[0], cx, cy, r);
        break;
    }
    case 4: {
        // The line ends where the button was released, which can differ from the last motion
        // event.
        rb_line_x2 = e.x;
        rb_line_y2 = e.y;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        xy_to_xy(rb_line_x1, rb_line_y1, &x1, &y1);
        xy_to_xy(rb_line_x2, rb_line_y2, &x2, &y2);
        const double length =
            std::rint(std::hypot(rb_line_x2 - rb_line_x1, rb_line_y2 - rb_line_y1));
        // The length is in window pixels, so the limit feels the same at every zoom. A drag of 3
        // by 4 has length 5 and picks a reflection at the press point. The return leaves
        // linewindowstatus alone, since no profile was drawn.
        if (length < 6) {
            (void)find_reflection(x1, y1);
            return;
        }
        raise_window(lineWindow);
        draw_line(linewidth, linesample, plotmode[0], x1, y1, x2, y2);
        break;
    }
    default:
        say("Bad rb_mode: %d\n", rb_mode);
        return;
    }
    // Any value but 1 stops the pointer handlers here from calling magnification_histogram(),
    // which would otherwise follow the new profile.
    linewindowstatus = 2;
}

} // namespace

void i_button_press_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    const XButtonEvent &e = event->xbutton;
    // Set before the dispatch, because button1_press() may clear it again for a Shift-click.
    i_button_pressed = 1;
    int ix = 0, iy = 0;
    xy_to_xy(e.x, e.y, &ix, &iy);
    switch (e.button) {
    case Button1:
        button1_press(e, ix, iy);
        break;
    case Button2:
        if (e.state & ShiftMask) beam_centre_to(ix, iy);
        i_button2_x = e.x;
        i_button2_y = e.y;
        erase_read_out();
        break;
    case Button3:
        i_button2_x = e.x;
        i_button2_y = e.y;
        erase_read_out();
        // With button 1 held this press starts a pan from the anchor just stored, so the Magnify
        // window stays as it is.
        if (e.state & Button1Mask) break;
        if (e.state & ShiftMask) {
            raise_window(controlWindow);
            show_stats(ix, iy, 1);
        } else {
            raise_window(magnifyWindow);
            draw_magnify(e.x, e.y, 0, 0, 1);
        }
        break;
    // X reports wheel notches as buttons 4 to 7. Halving 1 gives 0, which change_magnification()
    // clamps back to 1.
    case 4:
    case 6:
        wheel((int)e.state, magnification * 2);
        break;
    case 5:
    case 7:
        wheel((int)e.state, magnification / 2);
        break;
    default:
        say("Pressed Unknown button.\n");
    }
}

void i_button_release_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    // When two buttons were held, the first release clears i_button_pressed and the second arrives
    // here. That ends the drag of a pan made with buttons 1 and 3.
    if (!i_button_pressed) {
        i_button2_drag = 0;
        return;
    }
    i_button_pressed = 0;
    const XButtonEvent &e = event->xbutton;
    switch (e.button) {
    case Button1:
        button1_release(e);
        break;
    case Button2:
        i_button2_drag = 0;
        break;
    case Button3:
        if (linewindowstatus == 1) magnification_histogram();
        break;
    // Wheel notches send releases too; they are listed only to keep them from the message below.
    case 4:
    case 5:
    case 6:
    case 7:
        break;
    default:
        say("Release Unknown button\n");
    }
}

void i_button1_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event || show_rings == 2) return;
    const XMotionEvent &e = event->xmotion;
    if (e.state & Button3Mask) {
        pan_to(e.x, e.y);
        return;
    }
    if (e.state & ShiftMask) return;
    switch (rb_mode) {
    case 0:
        erase_circle();
        // The circle passes through the press point with its centre at the pointer: pressed at
        // (100,100) and dragged to (103,104), it has centre (103,104) and radius 5.
        circle_radius = (int)(std::hypot(e.x - circle_x2, e.y - circle_y2) + 0.5);
        circle_x1 = e.x;
        circle_y1 = e.y;
        draw_band_circle();
        break;
    case 1:
    case 3:
        erase_circle();
        // Here the centre stays at the press point and only the radius follows the pointer.
        circle_radius = (int)(std::hypot(e.x - circle_x1, e.y - circle_y1) + 0.5);
        draw_band_circle();
        break;
    case 4:
        erase_line();
        rb_line_x2 = e.x;
        rb_line_y2 = e.y;
        draw_band_line();
        break;
    default:
        say("Error: value= %d\n", rb_mode);
    }
}

void i_button2_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    if (debug) say("Called i_button2_motion_func\n");
    pan_to(event->xmotion.x, event->xmotion.y);
}

void i_button3_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    // With button 1 held as well, i_button1_motion_func() pans, and magnifying at the same time
    // would compete with it.
    if (!event || (event->xmotion.state & Button1Mask)) return;
    if (debug) say("Called i_button3_motion_func\n");
    magnify_follow(event->xmotion.x, event->xmotion.y);
}

void i_motion_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event || !image_up) return;
    const XMotionEvent &e = event->xmotion;
    int ix = 0, iy = 0;
    xy_to_xy(e.x, e.y, &ix, &iy);
    const double dx = ix - beam_x_pixels, dy = iy - beam_y_pixels;
    // At the beam centre, or without a distance, no resolution is computed and 0 is passed on.
    const double resolution = distance != 0 && (dx != 0 || dy != 0) ? xy_to_resolution(dx, dy) : 0;
    const bool panning =
        (e.state & Button2Mask) || ((e.state & Button1Mask) && (e.state & Button3Mask));
    if (!panning) {
        const int32_t *v = mar.idata.data();
        // Guards the index below. Outside the picture the coordinates are still shown, with value
        // and isigma 0.
        const bool inside = v && ix >= 0 && iy >= 0 && ix < image_width && iy < image_height;
        const double isigma = inside ? isigma2(v, image_width, image_height, ix, iy) : 0;
        // Rows lie one after another: at width 1000 the pixel (5,2) is element 2005. The 64-bit
        // cast keeps the product from overflowing on very large pictures.
        const int value = inside ? v[(int64_t)iy * image_width + ix] : 0;
        img_value(ix, iy, value, isigma, resolution);
    }
    if ((e.state & ControlMask) && !(e.state & Button1Mask)) magnify_follow(e.x, e.y);
}

void i_leave_win_func(Widget, XtPointer, XEvent *, Boolean *) {
    if (debug) say("Called i_leave_win_func.\n");
    moveto_string[0] = '\0';
    erase_read_out();
}

// Structure events other than map and unmap, such as a move or resize, arrive here as well and are
// ignored.
void i_ss_notify(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event) return;
    if (event->type == UnmapNotify) {
        make_icon_pixmap();
        imageWindow_iconic = 1;
    } else if (event->type == MapNotify) {
        imageWindow_iconic = 0;
    }
}

void add_point(double x, double y) {
    // The points collected so far (x, y upwards) and how many; kept across calls.
    static double point[3][2] = {};
    // Only the third point resets this count, so a started measurement survives other clicks in
    // between.
    static int curr_point = 0;
    point[curr_point][0] = x;
    // Rows count downwards, so row 0 of a 1000 row picture is stored as 999. The message below
    // prints the row as given.
    point[curr_point][1] = image_height - 1 - y;
    curr_point++;
    say("Point #%d (%1.2f,%1.2f)\n", curr_point, x, y);
    if (curr_point < 3) return;
    curr_point = 0;
    const double(&p)[3][2] = point;
    const double to_deg = 360.0 / (2 * std::numbers::pi);
    const double a = std::hypot(p[1][0] - p[0][0], p[1][1] - p[0][1]);
    const double b = std::hypot(p[2][0] - p[1][0], p[2][1] - p[1][1]);
    const double c = std::hypot(p[2][0] - p[0][0], p[2][1] - p[0][1]);
    // Points less than 3 image pixels apart count as one spot.
    auto near = [](double d) { return d < 3; };
    double horizontal = 0, vertical = 0;
    // The rotation of a point against the mean of two others (one point clicked twice).
    auto against = [&](int lone, int m1, int m2) {
        // The offset on the detector against the distance gives the angle: 100 pixels of 0.1 mm at
        // 100 mm is atan(10/100), about 5.71 degrees.
        horizontal = std::atan2((p[lone][0] - (p[m1][0] + p[m2][0]) / 2) * pixelsize, distance);
        vertical = std::atan2((p[lone][1] - (p[m1][1] + p[m2][1]) / 2) * pixelsize, distance);
    };
    // Must be tested first, since near(a) alone is also true here. One spot clicked three times is
    // measured against the beam centre.
    if (near(a) && near(b) && near(c)) {
        horizontal =
            std::atan2(beam_x_mm - ((p[0][0] + p[1][0] + p[2][0]) / 3) * pixelsize, distance);
        vertical =
            std::atan2(beam_y_mm - ((p[0][1] + p[1][1] + p[2][1]) / 3) * pixelsize, distance);
    } else if (near(a)) {
        against(2, 0, 1);
    } else if (near(b)) {
        against(0, 1, 2);
    } else if (near(c)) {
        against(1, 0, 2);
    } else {
        // Rounding can put the cosine of a straight angle just past -1.
        const double cosine = std::clamp((a * a + b * b - c * c) / (2 * a * b), -1.0, 1.0);
        // The law of cosines gives the angle at the second point: (0,0), (10,0), (10,10) has a = b
        // = 10 and c squared = 200, so the cosine is 0 and the angle 90 degrees. Both divisors are
        // at least 3 here.
        say("Angle = %f\n", std::acos(cosine) * to_deg);
        return;
    }
    say("Horizontal Rotation = %1.3f\n", horizontal * to_deg);
    say("Vertical Rotation   = %1.3f\n", vertical * to_deg);
}

// Returns 1 when the factor changed and the caller should redraw, 0 when it is refused or already
// in force.
int change_magnification(int m) {
    if (magnify_display == 2) return 0;
    m = std::clamp(m, 1, 128);
    if (m == magnification) return 0;
    magnification = m;
    const Widget toggles[8] = {toggleButton_Magnification_1,  toggleButton_Magnification_2,
                               toggleButton_Magnification_4,  toggleButton_Magnification_8,
                               toggleButton_Magnification_16, toggleButton_Magnification_32,
                               toggleButton_Magnification_64, toggleButton_Magnification_128};
    int which = -1;
    for (int k = 0; k < 8; k++)
        if (m == 1 << k) which = k;
    // A factor that is no power of two, such as 3, stays in force but leaves the toggles as they
    // were.
    if (which < 0) {
        say("Warning: Unknown magnification: %d\n", m);
        return 1;
    }
    // The last argument, False, sets each toggle without calling its callbacks, which could
    // otherwise lead back here.
    for (int k = 0; k < 8; k++)
        if (toggles[k]) XmToggleButtonSetState(toggles[k], k == which ? True : False, False);
    return 1;
}
