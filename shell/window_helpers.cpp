// The window half of the status and field helpers of core (message log, busy state, raising
// and lowering windows, text fields, the Load window's frame controls), the shell of a
// widget, and the Image window's icon.
#include "formats/formats.hpp"
#include "shell/shell.hpp"

#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Links the program's status messages, busy state and field access to the Motif widgets, and draws
// the Image window's icon. Calls come in through the hook pointers that install_window_hooks
// fills, and the functions work on global widget variables. Because viewer_main installs the hooks
// before it builds the windows, many of these functions test for a null widget and then do
// nothing. The icon is made from the loaded image data, and its pixmap is held in a global that
// each rebuild replaces.
void log_append(const char *line) {
    if (!textwindow) return;
    XmTextInsert(textwindow, XmTextGetLastPosition(textwindow), const_cast<char *>(line));
    // The log keeps its most recent text only: past LOG_MOST characters the oldest lines go,
    // down to LOG_KEPT (less, so that trimming is rare), cut at a line's end.
    XmTextPosition last = XmTextGetLastPosition(textwindow);
    if (last > LOG_MOST) {
        // This position can fall in the middle of a line, so the text after it is searched for the
        // next line end.
        XmTextPosition cut = last - LOG_KEPT;
        constexpr int look = 1024; // a logged line holds at most 1023 characters and its newline
        char part[look + 1] = {};
        if (XmTextGetSubstring(textwindow, cut, look, sizeof part, part) != XmCOPY_FAILED) {
            const char *nl = static_cast<const char *>(memchr(part, '\n', strnlen(part, look)));
            // A newline at part[10] moves the cut 11 characters on, so the kept text starts with a
            // whole line. With no newline found the cut stays where it was.
            if (nl) cut += nl - part + 1;
        }
        XmTextReplace(textwindow, 0, cut, const_cast<char *>(""));
        // The deletion shifted every position, so the old end would now lie past the text.
        last = XmTextGetLastPosition(textwindow);
    }
    XmTextShowPosition(textwindow, last);
}

// An unrealized widget has no X window yet, and a cursor request for it would be an X error.
static void set_window_cursor(Widget w, Cursor c, bool define) {
    if (!w || !XtIsRealized(w)) return;
    if (define)
        XDefineCursor(display, XtWindow(w), c);
    else
        XUndefineCursor(display, XtWindow(w));
}

// While a movie plays in either direction nothing changes, neither the field nor the cursors, so
// they do not flicker at each frame.
void busy_state(Widget field, int busy) {
    if (playing_movie || playing_movie_reverse) return;
    if (field) field_set_text(field, busy ? "Working..." : "");
    // The two drawing windows have an idle cursor of their own, which is set again afterwards; the
    // other windows just drop theirs and inherit their parent's.
    const Cursor drawing = busy ? busy_cursor : x_cursor;
    if (image_dA_window) XDefineCursor(display, image_dA_window, drawing);
    if (magnify_dA_window) XDefineCursor(display, magnify_dA_window, drawing);
    set_window_cursor(controlWindow, busy_cursor, busy);
    for (Widget w : {lineWindow, predWindow, fc_dialog, propertyWindow, settingWindow, saveWindow,
                     backgroundWindow})
        if (w && XtIsManaged(w)) set_window_cursor(w, busy_cursor, busy);
    // Requests wait in Xlib's buffer; without the flush the busy cursor might not show until the
    // work is over.
    if (display) XFlush(display);
}

// Managing comes first, since for the child of a Motif dialog shell that is what pops the shell
// up. Then the shell is mapped on top, and the window manager is asked to activate it.
void raise_shell_window(Widget w) {
    if (!w) return;
    if (!XtIsManaged(w)) XtManageChild(w);
    Widget shell = XtParent(w);
    if (!shell || !XtIsRealized(shell)) return;
    const Window win = XtWindow(shell);
    XMapRaised(display, win);
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.serial = 0;
    e.xclient.send_event = True;
    e.xclient.display = display;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2; // source indication: a pager
    // Sent to the root window with these masks, the message reaches the window manager, which is
    // the client that selects substructure redirection there.
    XSendEvent(display, RootWindow(display, screen_number), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void lower_shell_window(Widget w) {
    if (w) XtUnmanageChild(w);
}

void field_set_text(Widget field, const char *text) {
    if (!field) return;
    if (XmIsTextField(field)) {
        XmTextFieldSetString(field, const_cast<char *>(text));
        XmTextFieldSetInsertionPosition(field, XmTextFieldGetLastPosition(field));
    } else if (XmIsText(field)) {
        XmTextSetString(field, const_cast<char *>(text));
        XmTextSetInsertionPosition(field, XmTextGetLastPosition(field));
    }
}

// Returns 1 with the content in text. For a null widget or one of another class it returns 0 and
// leaves text as it was.
int field_get_text(Widget field, std::string &text) {
    if (!field) return 0;
    char *s = nullptr;
    if (XmIsTextField(field))
        s = XmTextFieldGetString(field);
    else if (XmIsText(field))
        s = XmTextGetString(field);
    if (!s) return 0;
    text = s;
    // Motif hands out an allocated copy, which the caller must free.
    XtFree(s);
    return 1;
}

// A missing field and an empty one both give an empty string; field_get_text tells them apart.
std::string field_text(Widget field) {
    std::string text;
    field_get_text(field, text);
    return text;
}

// The last argument suppresses the value-changed callback, so setting the state from code does not
// act like a click.
void set_toggle(Widget w, int on) {
    if (w) XmToggleButtonSetState(w, on ? True : False, False);
}

void widget_size(Widget w, int *width, int *height) {
    *width = *height = 0;
    if (!w) return;
    // The toolkit writes a Dimension through each pointer, which is narrower than int, so the
    // caller's ints cannot be passed directly.
    Dimension ww = 0, hh = 0;
    XtVaGetValues(w, XmNwidth, &ww, XmNheight, &hh, nullptr);
    *width = ww;
    *height = hh;
}

void slab_controls_shown(int shown) {
    for (Widget w : {allslabstoggleButton, Slab_label, fcslab_textField, Thick_label,
                     slabs_textField, slab_Up_arrowButton, slab_Down_arrowButton}) {
        if (!w) continue;
        if (shown)
            XtManageChild(w);
        else
            XtUnmanageChild(w);
    }
}

void install_window_hooks() {
    text_log_hook = log_append;
    info_text_hook = info_window_text;
    busy_hook = busy_state;
    raise_hook = raise_shell_window;
    lower_hook = lower_shell_window;
    field_set_hook = field_set_text;
    field_get_hook = field_get_text;
    slab_labels_hook = slab_controls_shown;
    // The lambdas read the widget globals when called, not here, so they may be installed before
    // those widgets exist.
    twotheta_field_hook = [](double deg) { TextFieldSetFloat(theta_textField, deg); };
    twotheta_axis_hook = [](int vertical) {
        if (twotheta_horiz_toggleButton)
            XmToggleButtonSetState(twotheta_horiz_toggleButton, vertical ? False : True, False);
        if (twotheta_vert_toggleButton)
            XmToggleButtonSetState(twotheta_vert_toggleButton, vertical ? True : False, False);
    };
    ovf_field_hook = ovf_field_shown;
    slabs_field_hook = [](int thickness) { TextFieldSetInt(slabs_textField, thickness); };
    load_window_hook = [] { raise_window(fc_dialog); };
    install_pixel_composer();
    contrast_shown_hook = contrast_shown;
}

// Returns w itself when it is already a shell, and null when w is null or no shell is above it.
Widget XtGetShell(Widget w) {
    while (w && !XtIsShell(w))
        w = XtParent(w);
    return w;
}

void make_icon_pixmap() {
    if (debug) say("Called make_icon_pixmap\n");
    if (!image_up || !topLevelShell || !data_ptr) return;
    Screen *screen = XtScreen(topLevelShell);
    XIconSize *sizes = nullptr;
    int count = 0;
    // The status is zero when the window manager has published no icon sizes; the fixed sizes
    // below then apply.
    const Status status = XGetIconSizes(display, RootWindowOfScreen(screen), &sizes, &count);
    if (debug) say("istatus=%d count_return=%d\n", status, count);
    int w, h, s;
    if (status && count > 0 && sizes) {
        if (debug) {
            say("size_list_return[%d]->min_width=%d min_height=%d\n", 0, sizes[0].min_width,
                sizes[0].min_height);
            say("size_list_return[%d]->max_width=%d max_height=%d\n", 0, sizes[0].max_width,
                sizes[0].max_height);
            say("size_list_return[%d]->width_inc=%d height_inc=%d\n", 0, sizes[0].width_inc,
                sizes[0].height_inc);
        }
        w = std::min(sizes[0].max_width, 85);
        h = std::min(sizes[0].max_height, 67);
        // The side of the square picture is the mean of both sides, rounded up: 85 x 67 gives (85
        // + 67 + 1) / 2 = 76.
        s = (w + h + 1) / 2;
    } else {
        w = h = XmIsMotifWMRunning(XtGetShell(topLevelShell)) ? 48 : 64;
        if (debug && w == 48) say("icon_width=%d icon_height=%d\n", w, h);
        s = w;
    }
    if (sizes) XFree(sizes);
    if (debug) say("icon %d x %d\n", w, h);
    if (icon_pixmap) XFreePixmap(display, icon_pixmap);
    icon_pixmap = 0;
    // 7225 is 85 x 85, the pixel capacity of the two static buffers below.
    if (w * h > 7225 || w <= 0 || h <= 0 || image_width <= 0 || image_height <= 0) return;

    // The icon picture: 85 x 85 display pixels of 32-bit words at most (s <= 76).
    static uint32_t picture[85 * 85];
    static uint32_t reduced[85 * 85];
    // The longer image side is fitted to s and never enlarged. With s = 76, a 3000 x 2000 image
    // has f = 0.0253 and becomes 76 x 51.
    double f = static_cast<double>(s) / std::max(image_width, image_height);
    f = std::min(f, 1.0);
    z_filter2(data_ptr, image_width, image_height, reinterpret_cast<unsigned char *>(reduced), f);
    // The reduced size as z_filter2 makes it: rint(side x f), at least 1.
    const int rw = std::clamp(static_cast<int>(std::nearbyint(image_width * f)), 1, s);
    const int rh = std::clamp(static_cast<int>(std::nearbyint(image_height * f)), 1, s);
    uint32_t background = static_cast<uint32_t>(colors[0].pixel);
    // The reduced pixels are copied as raw bytes, so the background must have the same byte order:
    // with two bytes per pixel, 0x1234 becomes 0x3412. A single byte needs no swap.
    if (swap_pixel_bytes) {
        if (bytes_per_pixel == 2)
            background = ((background & 0xff) << 8) | ((background >> 8) & 0xff);
        else if (bytes_per_pixel == 4)
            background = __builtin_bswap32(background);
    }
    // Compose the square in display-pixel layout (bytes_per_pixel bytes each).
    auto *out = reinterpret_cast<unsigned char *>(picture);
    const auto *in = reinterpret_cast<const unsigned char *>(reduced);
    const int bpp = bytes_per_pixel;
    // Centres the reduced image in the square. For 76 x 51 in 76 the offsets are 0 and 12, so rows
    // 0 to 11 and 63 to 75 are background.
    const int ox = (s - rw) / 2, oy = (s - rh) / 2;
    for (int y = 0; y < s; y++)
        for (int x = 0; x < s; x++) {
            unsigned char *dst = out + (static_cast<size_t>(y) * s + x) * bpp;
            const int sx = x - ox, sy = y - oy;
            if (sx >= 0 && sx < rw && sy >= 0 && sy < rh)
                memcpy(dst, in + (static_cast<size_t>(sy) * rw + sx) * bpp, bpp);
            else
                memcpy(dst, &background, bpp); // low bytes first on this host
        }
    // The X image over the picture; replaced on every call (a commented cache: the image
    // header only, the buffer is the static above).
    static XImage *image = nullptr;
    if (image) {
        // XDestroyImage also frees the data pointer, which here is the static picture buffer, so
        // it is detached first.
        image->data = nullptr;
        XDestroyImage(image);
        image = nullptr;
    }
    // The picture is in the Image window's pixel layout, so an icon is made only when that visual
    // has the default's class and depth. Otherwise icon_pixmap stays 0.
    if (myvisual->c_class != defaultvisual->c_class || mydepth != defaultdepth) {
        if (debug) say("myvisual != defaultvisual\n");
        return;
    }
    if (debug) say("myvisual == defaultvisual\n");
    // The rows are packed without padding, hence the pad of 8 bits and the explicit row length. At
    // one byte per pixel and s = 75 a row is 75 bytes, which a 32-bit pad would reject.
    image = XCreateImage(display, myvisual, static_cast<unsigned>(mydepth), ZPixmap, 0,
                         reinterpret_cast<char *>(picture), static_cast<unsigned>(s),
                         static_cast<unsigned>(s), 8, s * bpp);
    if (!image) return;
    icon_pixmap = XCreatePixmap(display, RootWindowOfScreen(screen), static_cast<unsigned>(w),
                                static_cast<unsigned>(h), static_cast<unsigned>(mydepth));
    XSetForeground(display, image_dA_gc, colors[0].pixel);
    XFillRectangle(display, icon_pixmap, image_dA_gc, 0, 0, static_cast<unsigned>(w),
                   static_cast<unsigned>(h));
    // The Image window's graphics context is borrowed for the fill, so its foreground is set to
    // black again.
    XSetForeground(display, image_dA_gc, blackpixel);
    // The square is centred in the icon and may overhang it: for 85 x 67 with s = 76 it goes to x
    // = 4, y = -4, and X clips the rows outside.
    XPutImage(display, icon_pixmap, image_dA_gc, image, 0, 0, (w - s) / 2, (h - s) / 2,
              static_cast<unsigned>(s), static_cast<unsigned>(s));
    XtVaSetValues(topLevelShell, XmNiconPixmap, icon_pixmap, nullptr);
}
