// The Image window's off-screen pixmap: it holds the picture and is the drawing area's
// background, so the server repaints exposures from it; without one, pictures go straight
// into the window.
#include "render/render_x.hpp"

#include <X11/IntrinsicP.h>
#include "windows/windows.hpp"

#include <algorithm>

int BadImagePixmap(Display *, XErrorEvent *) {
    if (debug) say("Called BadImagePixmap...\n");
    say("ryzo: XCreatePixmap() failed. Try using -nopixmap.\n");
    use_i_pixmap = 0;
    return 1;
}

int CreateImagePixmap() {
    const int w = std::min(std::max(imageWindow_width, image_width + 2), 32767);
    const int h = std::min(std::max(imageWindow_height, image_height + 2), 32767);
    if (w == pixmap_width && h == pixmap_height && !new_pixmap) return 1;
    pixmap_width = w;
    pixmap_height = h;
    // The drawing area may be larger than the Image window (it is panned inside it), which
    // the window's geometry management would refuse: it is sized directly.
    if (image_drawingArea)
        XtResizeWidget(image_drawingArea, (Dimension)w, (Dimension)h, 0);
    if (nopixmap) {
        use_i_pixmap = 0;
        if (backing_store == 1) {
            XSetWindowAttributes attrs = {};
            attrs.backing_store = Always;
            XChangeWindowAttributes(display, image_dA_window, CWBackingStore, &attrs);
        }
        return 0;
    }
    if (image_dA_pixmap) XFreePixmap(display, image_dA_pixmap);
    image_dA_pixmap = 0;
    use_i_pixmap = 1;
    XSync(display, False);
    XErrorHandler old = XSetErrorHandler(BadImagePixmap);
    Pixmap p = XCreatePixmap(display, image_dA_window, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), static_cast<unsigned>(mydepth));
    XSync(display, False);
    XSetErrorHandler(old);
    if (use_i_pixmap == 1 && p) {
        image_dA_pixmap = p;
        XSetWindowAttributes attrs = {};
        attrs.background_pixmap = p;
        attrs.backing_store = NotUseful;
        attrs.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | LeaveWindowMask |
                           PointerMotionMask | Button1MotionMask | Button2MotionMask |
                           Button3MotionMask | StructureNotifyMask;
        XChangeWindowAttributes(display, image_dA_window,
                                CWBackPixmap | CWBackingStore | CWEventMask, &attrs);
        if (image_dA_gc) XSetTile(display, image_dA_gc, p);
        image_dA_drawable = p;
        return 1;
    }
    if (backing_store == 1) {
        XSetWindowAttributes attrs = {};
        attrs.backing_store = Always;
        attrs.backing_planes = ~0UL;
        XChangeWindowAttributes(display, image_dA_window, CWBackingStore | CWBackingPlanes, &attrs);
    }
    image_dA_pixmap = 0;
    return 0;
}
