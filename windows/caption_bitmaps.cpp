// Captions of labels, buttons and toggles shown as compiled-in bitmaps (caption mode 1): the
// pixmaps made once at start-up and the argument-list substitution every builder runs before
// it creates a widget (the caption-name rule is in caption_name.hpp).
#include "windows/windows.hpp"

#include <cstring>
#include <vector>

int find_label_bitmap(const char *name) {
    for (int i = 0; i < label_bitmap_count; i++)
        if (strcmp(label_bitmaps[i].name, name) == 0) return i;
    return -1;
}

void GetLabel2(XmString s, char *buf, size_t size) {
    if (size == 0) return;
    buf[0] = '\0';
    XmStringContext context = nullptr;
    if (!s || !XmStringInitContext(&context, s)) {
        XtWarning("Can't convert compound string.");
        return;
    }
    size_t len = 0;
    auto append = [&](const char *text, size_t n) {
        if (len + 1 >= size) return;
        n = std::min(n, size - 1 - len);
        memcpy(buf + len, text, n);
        len += n;
        buf[len] = '\0';
    };
    for (;;) {
        unsigned int length = 0;
        XtPointer value = nullptr;
        const XmStringComponentType type = XmStringGetNextTriple(context, &length, &value);
        if (type == XmSTRING_COMPONENT_END) break;
        if (type == XmSTRING_COMPONENT_TEXT || type == XmSTRING_COMPONENT_LOCALE_TEXT)
            append(static_cast<const char *>(value), length);
        else if (type == XmSTRING_COMPONENT_SEPARATOR)
            append("\n", 1);
        else if (type == XmSTRING_COMPONENT_TAB)
            append("\t", 1);
        XtFree(static_cast<char *>(value));
    }
    XmStringFreeContext(context);
}

// The pixmap of a bitmap (least significant bit leftmost) in fg on bg, made through Motif's
// image cache: Motif then knows its size. A label asks Motif for the size of its pixmap, and
// Motif asks the server, one round trip each, about every pixmap it did not make itself; at
// start-up that was some sixty round trips for the Control window's captions alone.
// None when Motif cannot make it.
static Pixmap motif_bitmap_pixmap(Screen *screen, unsigned char *bits, unsigned width,
                                  unsigned height, Pixel fg, Pixel bg, unsigned depth) {
    static unsigned serial = 0;
    Display *dpy = DisplayOfScreen(screen);
    XImage *image = XCreateImage(dpy, DefaultVisualOfScreen(screen), 1, XYBitmap, 0,
                                 reinterpret_cast<char *>(bits), width, height, 8,
                                 static_cast<int>((width + 7) / 8));
    if (!image) return 0;
    image->byte_order = LSBFirst;
    image->bitmap_bit_order = LSBFirst;
    char name[40];
    snprintf(name, sizeof name, "ryzo bitmap %u", serial++);
    Pixmap pixmap = 0;
    if (XmInstallImage(image, name)) {
        pixmap = XmGetPixmapByDepth(screen, name, fg, bg, static_cast<int>(depth));
        XmUninstallImage(image);
        if (pixmap == XmUNSPECIFIED_PIXMAP) pixmap = 0;
    }
    image->data = nullptr; // the caller's bits
    XDestroyImage(image);
    return pixmap;
}

Pixmap myXCreatePixmapFromBitmapData(Display *dpy, Drawable d, unsigned char *bits, unsigned width,
                                     unsigned height, Pixel fg, Pixel bg, unsigned depth) {
    const size_t nbytes = static_cast<size_t>((width + 7) / 8) * height;
    for (size_t i = 0; i < nbytes; i++)
        bits[i] = static_cast<unsigned char>(~bits[i]);
    if (width > 0 && height > 0)
        for (int s = 0; s < ScreenCount(dpy); s++)
            if (RootWindow(dpy, s) == d)
                if (Pixmap p = motif_bitmap_pixmap(ScreenOfDisplay(dpy, s), bits, width, height, fg,
                                                   bg, depth))
                    return p;
    return XCreatePixmapFromBitmapData(dpy, d, reinterpret_cast<char *>(bits), width, height, fg,
                                       bg, depth);
}

// The pixmap of caption i, made now if it was not made before; 0 without a parent.
static Pixmap caption_pixmap(Widget parent, int i) {
    const label_bitmap &b = label_bitmaps[i];
    if (*b.pixmap || !parent) return *b.pixmap;
    Boolean ok = False;
    const auto black = reinterpret_cast<uintptr_t>(my_CONVERT(parent, "Black", XmRPixel, 0, &ok));
    const auto background = reinterpret_cast<uintptr_t>(
        my_CONVERT(parent, b.peach_puff ? "Peach Puff" : "Papaya Whip", XmRPixel, 0, &ok));
    Display *dpy = XtDisplay(parent);
    // The table is constant; the bits are inverted in a copy.
    std::vector<unsigned char> bits(b.bits,
                                    b.bits + static_cast<size_t>((b.width + 7) / 8) * b.height);
    *b.pixmap = myXCreatePixmapFromBitmapData(
        dpy, RootWindow(dpy, DefaultScreen(dpy)), bits.data(), static_cast<unsigned>(b.width),
        static_cast<unsigned>(b.height), black, background, static_cast<unsigned>(mydepth));
    return *b.pixmap;
}

// Each caption is made once: by the first widget that shows it (the first windows shown need
// only their own, about a quarter of the table) or here, whichever comes first.
void init_xbm(Widget parent) {
    if (!parent) return;
    for (int i = 0; i < label_bitmap_count; i++)
        caption_pixmap(parent, i);
}

void save_xbm(Widget) {}

Pixmap dtb_create_greyed_pixmap(Pixmap pixmap) {
    if (pixmap == 0 || pixmap == XmUNSPECIFIED_PIXMAP) return 0;
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    // A caption's size and depth are known here, so asking the server (a round trip for
    // each greyable caption a window shows) is left for other pixmaps.
    const label_bitmap *caption = nullptr;
    for (int i = 0; i < label_bitmap_count && !caption; i++)
        if (*label_bitmaps[i].pixmap == pixmap) caption = &label_bitmaps[i];
    if (caption) {
        root = RootWindow(display, DefaultScreen(display));
        width = static_cast<unsigned>(caption->width);
        height = static_cast<unsigned>(caption->height);
        depth = static_cast<unsigned>(mydepth);
    } else if (!XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth)) {
        return pixmap;
    }
    if (depth == 8) return pixmap;
    Pixmap grey = XCreatePixmap(display, root, width, height, depth);
    XGCValues values = {};
    values.foreground = papayawhippixel;
    values.fill_style = FillStippled;
    values.stipple =
        XmGetPixmapByDepth(XtScreen(global_parent), const_cast<char *>("50_foreground"), 1, 0, 1);
    const XtGCMask mask = GCForeground | GCFillStyle | GCStipple;
    GC gc = XtAllocateGC(global_parent, static_cast<Cardinal>(depth), mask, &values, 0, 0);
    XCopyArea(display, pixmap, grey, gc, 0, 0, width, height, 0, 0);
    XFillRectangle(display, grey, gc, 0, 0, width, height);
    XtReleaseGC(global_parent, gc);
    return grey;
}

void myfontfix(Arg *args, int n) {
    if (uselabelPixmap != 1 || n <= 0) return;
    int label = -1;
    for (int i = 0; i < n && label < 0; i++)
        if (strcmp(args[i].name, XmNlabelString) == 0) label = i;
    if (label < 0) return;
    char name[256] = "X";
    GetLabel2(reinterpret_cast<XmString>(args[label].value), name + 1, sizeof name - 1);
    fixstring(name + 1);
    const int caption = find_label_bitmap(name);
    if (caption >= 0) {
        args[label].name = const_cast<char *>(XmNlabelPixmap);
        args[label].value = static_cast<XtArgVal>(caption_pixmap(global_parent, caption));
    }
    for (int i = 0; i < n; i++)
        if (strcmp(args[i].name, XmNfontList) == 0) {
            args[i].name = const_cast<char *>(XmNlabelType);
            args[i].value = XmPIXMAP;
            break;
        }
    if (caption >= 0 && label_bitmaps[caption].greyable)
        for (int i = 0; i < n; i++)
            if (strcmp(args[i].name, "RYZO_SPACE") == 0) {
                args[i].name = const_cast<char *>(XmNlabelInsensitivePixmap);
                args[i].value =
                    static_cast<XtArgVal>(dtb_create_greyed_pixmap(*label_bitmaps[caption].pixmap));
                break;
            }
}
