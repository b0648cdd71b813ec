// Choice of the X visual (and the OpenGL visual with -gl), the colour map that goes with it,
// the visual arguments every widget gets, and the resource conversions of the window builders.
#include "render/render_x.hpp"

#include "views/gl_library_x.hpp"
#include <Xm/Xm.h>

#include <bit>
#include <cstdint>
#include <cstring>

// Chooses one visual for the default screen and derives from it the globals that drawing and
// widget creation depend on. getvisual searches by id or class and getvisual_gl asks GLX; both
// copy their result to xvisualinfo and finish in record_chosen_visual, which fills in masks,
// shifts, colour map and byte order. setupvisual compares myvisual with defaultvisual, so it gives
// useful arguments once one of them has succeeded. Separately, my_CONVERT answers known colour
// names from stored pixels and replaces unloadable fonts before it passes the text to CONVERT,
// which runs the Xt converters.
static const char *visual_class_name(int c) {
    static const char *const names[] = {"StaticGray",  "GrayScale", "StaticColor",
                                        "PseudoColor", "TrueColor", "DirectColor"};
    return c >= 0 && c <= 5 ? names[c] : nullptr;
}

// Gives the position of the lowest set bit, used as a channel's shift: 0xff0000 gives 16. Zero is
// answered first because countr_zero would return 32, too large a shift for a 32-bit value;
// visuals without channel masks thus get shift 0.
int lowbit(int mask) {
    if (mask == 0) return 0;
    return std::countr_zero(static_cast<unsigned>(mask));
}

// Sorts in descending order, so that depths 8, 32, 24 become 32, 24, 8 and index 0 is the deepest
// visual.
int depth_compare(const void *a, const void *b) {
    const int da = static_cast<const XVisualInfo *>(a)->depth;
    const int db = static_cast<const XVisualInfo *>(b)->depth;
    return db > da ? 1 : (da > db ? -1 : 0);
}

// Looks at every visual of the default screen, whatever its class, and returns -1 when the list is
// empty.
int MaxScreenDepth(Display *dpy) {
    XVisualInfo want = {};
    want.screen = DefaultScreen(dpy);
    int n = 0;
    XVisualInfo *list = XGetVisualInfo(dpy, VisualScreenMask, &want, &n);
    int best = -1;
    for (int i = 0; i < n; i++)
        if (list[i].depth > best) best = list[i].depth;
    if (list) XFree(list);
    return best;
}

int big_endian_display_x(Display *dpy) { return ImageByteOrder(dpy) == MSBFirst ? 1 : 0; }

// Steps shared by both choices once a visual is in xvisualinfo: masks, shifts, colour map,
// the "Using" line and the byte order.
static void record_chosen_visual(Display *dpy, bool debug_colormap_lines) {
    // Until here myclass and myvisualid may hold a request; from now on they describe the chosen
    // visual. A later getvisual would therefore search for exactly this id.
    mydepth = xvisualinfo.depth;
    myvisual = xvisualinfo.visual;
    myclass = xvisualinfo.c_class;
    myvisualid = xvisualinfo.visualid;
    red_mask = static_cast<uint32_t>(xvisualinfo.red_mask);
    green_mask = static_cast<uint32_t>(xvisualinfo.green_mask);
    blue_mask = static_cast<uint32_t>(xvisualinfo.blue_mask);
    rShift = lowbit(static_cast<int>(red_mask));
    gShift = lowbit(static_cast<int>(green_mask));
    bShift = lowbit(static_cast<int>(blue_mask));
    if (verbose) say("Visual ID: 0x%x\n", static_cast<unsigned>(xvisualinfo.visualid));
    if (debug) {
        say(">>>>visualid = %d\n", static_cast<int>(xvisualinfo.visualid));
        say(">>>>colormap_size = %d\n", xvisualinfo.colormap_size);
        say(">>>>bits_per_rgb = %d\n", xvisualinfo.bits_per_rgb);
        say(">>>>red_mask = %0x\n", static_cast<unsigned>(red_mask));
        say(">>>>green_mask = %0x\n", static_cast<unsigned>(green_mask));
        say(">>>>blue_mask = %0x\n", static_cast<unsigned>(blue_mask));
        say(">>>>rShift = %d\n", rShift);
        say(">>>>gShift = %d\n", gShift);
        say(">>>>bShift = %d\n", bShift);
    }
    const int scr = DefaultScreen(dpy);
    defaultcolormap = DefaultColormap(dpy, scr);
    if (myvisual != defaultvisual) {
        if (debug && debug_colormap_lines) say("Visual is Not default visual.\n");
        // A colour map belongs to one visual, so the default map cannot serve a window of another
        // visual. AllocNone leaves the cells of the new map unallocated.
        mycolormap = XCreateColormap(dpy, RootWindow(dpy, scr), myvisual, AllocNone);
    } else {
        if (debug && debug_colormap_lines) say("Visual is default visual.\n");
        mycolormap = defaultcolormap;
    }
    if (const char *name = visual_class_name(myclass))
        say("Using %d-bit %s visual\n", mydepth, name);
    else
        say("Warning: Unknown Visual Class: %d\n", myclass);
    // Image data needs its bytes swapped when the two orders differ: 0 from big_endian against 1
    // for an MSBFirst display gives 1.
    swap_pixel_bytes = big_endian() != big_endian_display_x(dpy) ? 1 : 0;
    if (debug) say("swap_pixel_bytes=%d\n", swap_pixel_bytes);
}

int getvisual(Display *dpy) {
    const int scr = DefaultScreen(dpy);
    if (debug) {
        say("MaxScreenDepth = %d\n", MaxScreenDepth(dpy));
    }
    defaultvisual = DefaultVisual(dpy, scr);
    defaultdepth = DefaultDepth(dpy, scr);
    const int default_class = defaultvisual->c_class;
    // Here -1 and 0 mean that no class and no id were asked for. The default visual is then taken
    // by its id, which also keeps the default colour map; a default of another class leaves the id
    // at 0 and leads to the search by class.
    if (myclass == -1 && myvisualid == 0 &&
        (default_class == PseudoColor || default_class == TrueColor ||
         default_class == DirectColor))
        myvisualid = XVisualIDFromVisual(defaultvisual);

    int wanted_class = myclass;
    // This class matters when the search goes by class. A deepest visual of 8 bits selects
    // PseudoColor; 24, or -1 for an empty list, selects TrueColor.
    if (wanted_class == -1) wanted_class = MaxScreenDepth(dpy) == 8 ? PseudoColor : TrueColor;
    if (debug) say("class = %d\n", wanted_class);

    XVisualInfo want = {};
    want.screen = scr;
    int n = 0;
    XVisualInfo *list = nullptr;
    // An id takes precedence over a class: wanted_class plays no part in this search.
    if (myvisualid != 0) {
        want.visualid = myvisualid;
        list = XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &want, &n);
        if (!list || n == 0) {
            say("No visual with id %d found.\n", static_cast<int>(myvisualid));
            if (list) XFree(list);
            return -1;
        }
    } else {
        if (debug) say("depth=%d class=%d\n", defaultdepth, wanted_class);
        want.c_class = wanted_class;
        list = XGetVisualInfo(dpy, VisualClassMask | VisualScreenMask, &want, &n);
        // A failed search returns before xvisualinfo and the values derived from it are touched.
        if (!list || n == 0) {
            if (list) XFree(list);
            return -1;
        }
    }
    // The order decides the fallback: index 0, the deepest match, is used unless the default
    // visual is in the list. With depths 32, 24, 8 and the default at 24, chosen becomes 1.
    qsort_fast(list, static_cast<size_t>(n), sizeof *list, depth_compare);
    int chosen = 0;
    for (int i = 0; i < n; i++)
        if (list[i].visual == defaultvisual) {
            chosen = i;
            break;
        }
    // The structure is copied before the list is freed. Its visual pointer stays valid, since Xlib
    // keeps the Visual itself with the display.
    xvisualinfo = list[chosen];
    XFree(list);
    record_chosen_visual(dpy, true);
    return 0;
}

int getvisual_gl(Display *dpy) {
    if (debug) say("Called getvisual_gl\n");
    // An explicit id bypasses GLX altogether, and a -1 from getvisual is passed on. A class
    // request is not consulted on the GLX path.
    if (myvisualid != 0) return getvisual(dpy);
    const int scr = DefaultScreen(dpy);
    defaultvisual = DefaultVisual(dpy, scr);
    defaultdepth = DefaultDepth(dpy, scr);
    // GLX_RGBA and GLX_DOUBLEBUFFER stand alone, GLX_DEPTH_SIZE takes the number after it as a
    // minimum, and None ends the list. Leaving out GLX_RGBA asks for a colour index visual.
    static int attrs_rgba_double[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 1, None};
    static int attrs_index_double[] = {GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 1, None};
    static int attrs_rgba_single[] = {GLX_RGBA, GLX_DEPTH_SIZE, 1, None};
    static int attrs_index_single[] = {GLX_DEPTH_SIZE, 1, None};
    int *const tries[] = {attrs_rgba_double, attrs_index_double, attrs_rgba_single,
                          attrs_index_single};
    XVisualInfo *vi = nullptr;
    int dummy_error = 0, dummy_event = 0;
    // Without the extension glXChooseVisual has nothing to ask; it would only report errors.
    // Every attempt is still said, as on a server whose GLX offers no such visual.
    const bool have_glx =
        gl_api_open() && gl_api.glXQueryExtension(dpy, &dummy_error, &dummy_event);
    // The first success ends the loop, so double buffering is preferred to RGBA: a double-buffered
    // index visual is tried before a single-buffered RGBA one.
    for (int i = 0; i < 4 && !vi; i++) {
        if (i > 0 && debug) say("TRY AGAIN (%d)...\n", i);
        if (have_glx) vi = gl_api.glXChooseVisual(dpy, scr, tries[i]);
    }
    if (!vi) {
        say("No suitable GL visual found.\n");
        say("Try running 'glxinfo' and then 'ryzo -visual 0xXX'.\n");
        // The code below dereferences vi, so it relies on this call not returning.
        end_run(1);
    }
    xvisualinfo = *vi;
    XFree(vi);
    if (debug)
        say("visualid = %d depth=%d\n", static_cast<int>(xvisualinfo.visualid), xvisualinfo.depth);
    if (const char *name = visual_class_name(xvisualinfo.c_class))
        say("Visual Class: %s\n", name);
    else
        say("Warning: Unknown Visual Class: %d\n", xvisualinfo.c_class);
    record_chosen_visual(dpy, false);
    return 0;
}

// Appends at args[*n] and advances *n, so the caller needs room for three more entries: a count of
// 4 becomes 7 for a non-default visual, and 6 or 4 for the default one.
void setupvisual(int *n, Arg *args) {
    if (myvisual == defaultvisual) {
        if (use_colormap == 1) {
            XtSetArg(args[*n], XmNcolormap, mycolormap);
            ++*n;
            XtSetArg(args[*n], XmNforeground, blackpixel);
            ++*n;
        }
        return;
    }
    // Depth, visual and colour map go together: a window that takes a different visual but
    // inherits the other two makes the server answer BadMatch.
    XtSetArg(args[*n], XmNdepth, mydepth);
    ++*n;
    XtSetArg(args[*n], XmNvisual, myvisual);
    ++*n;
    XtSetArg(args[*n], XmNcolormap, mycolormap);
    ++*n;
}

// The result is either the converted value itself, packed into the pointer, or an address,
// depending on type. A null result may be a valid zero, so callers must test *ok; the size
// argument is unused.
XtPointer CONVERT(Widget w, const char *text, const char *type, int, Boolean *ok) {
    *ok = False;
    if (!w || !text) return nullptr;
    XrmValue from, to;
    // The size counts the terminating null, as Xt expects for a string.
    from.size = static_cast<unsigned>(strlen(text) + 1);
    from.addr = const_cast<XPointer>(text);
    // A null address makes Xt return a pointer to storage it manages, which the caller must not
    // free.
    to.size = 0;
    to.addr = nullptr;
    if (!XtConvertAndStore(w, XmRString, &from, type, &to) || !to.addr) return nullptr;
    *ok = True;
    // For these types the caller receives the address and must read the value through it.
    if (strcmp(type, "String") == 0 || strcmp(type, "Double") == 0 || strcmp(type, "Float") == 0)
        return reinterpret_cast<XtPointer>(to.addr);
    // Smaller values are copied out by their exact size and widened without sign, so a byte 0xff
    // arrives as 255 and no neighbouring bytes are read.
    switch (to.size) {
    case 1: {
        uint8_t v;
        memcpy(&v, to.addr, 1);
        return reinterpret_cast<XtPointer>(static_cast<uintptr_t>(v));
    }
    case 2: {
        uint16_t v;
        memcpy(&v, to.addr, 2);
        return reinterpret_cast<XtPointer>(static_cast<uintptr_t>(v));
    }
    case 4: {
        uint32_t v;
        memcpy(&v, to.addr, 4);
        return reinterpret_cast<XtPointer>(static_cast<uintptr_t>(v));
    }
    default: {
        XtPointer v;
        memcpy(&v, to.addr, sizeof v);
        return v;
    }
    }
}

// The font name my_CONVERT puts in place of one the server cannot load.
static const char *font_replacement(Display *dpy, const char *name) {
    const char *repl = "fixed";
    if (strcmp(name, "-*-lucida-bold-r-*-*-*-120-75-75-*-*-iso8859-1") == 0)
        repl = "-urw-urw bookman l-bold-r-*-*-*-120-75-75-*-*-iso8859-1";
    // A special replacement is loaded once as a test and released again; if the server lacks it
    // too, "fixed" is used.
    if (strcmp(repl, "fixed") != 0) {
        XFontStruct *f = XLoadQueryFont(dpy, repl);
        if (!f) return "fixed";
        XFreeFont(dpy, f);
    }
    return repl;
}

// text and type must not be null, since they are compared before CONVERT makes its own check.
XtPointer my_CONVERT(Widget w, const char *text, const char *type, int size, Boolean *ok) {
    if (strcmp(type, "Pixel") == 0) {
        static const struct {
            const char *name;
            // Holding addresses rather than values lets this static table, built once, return the
            // pixels as they are at the time of each call.
            const Pixel *pixel;
        } fixed[] = {{"Black", &blackpixel},
                     {"White", &whitepixel},
                     {"#ff3232", &redpixel},
                     {"Peach Puff", &peachpuffpixel},
                     {"Papaya Whip", &papayawhippixel},
                     {"Gray40", &gray40pixel},
                     {"Gray65", &gray65pixel},
                     {"#729fff", &bluepixel}};
        for (const auto &f : fixed)
            if (strcmp(text, f.name) == 0) {
                *ok = True;
                return reinterpret_cast<XtPointer>(static_cast<uintptr_t>(*f.pixel));
            }
        return CONVERT(w, text, type, size, ok);
    }
    const bool font_list = strcmp(type, "FontList") == 0;
    // An '=' marks a font list entry with a tag, which is not a plain font name that
    // XLoadQueryFont could test.
    if (font_list && !strchr(text, '=') && w) {
        Display *dpy = XtDisplay(w);
        if (XFontStruct *f = XLoadQueryFont(dpy, text)) {
            XFreeFont(dpy, f);
        } else {
            // Names already reported (a commented cache: one warning per missing font).
            static char reported[32][128];
            static int nreported = 0;
            const char *repl = font_replacement(dpy, text);
            bool seen = false;
            for (int i = 0; i < nreported && !seen; i++)
                seen = strcmp(reported[i], text) == 0;
            if (!seen) {
                say("ryzo: Can not open font: \"%s\". Trying: \"%s\"\n", text, repl);
                if (nreported < 32) snprintf(reported[nreported++], 128, "%s", text);
            }
            text = repl;
        }
    }
    XtPointer v = CONVERT(w, text, type, size, ok);
    // The last resort for fonts; *ok then reports this second attempt. Other types keep their
    // failure.
    if (!*ok && font_list) v = CONVERT(w, "fixed", type, size, ok);
    return v;
}

// Has the signature of an Xlib error handler. Returning lets the program continue, where Xlib's
// default handler would exit; Xlib ignores the value returned.
int IgnoreError(Display *, XErrorEvent *event) {
    if (debug) {
        say("ryzo: X Error (ignored)\n");
        say("serial: %d error_code: %d request_code: %d minor_code: %d\n",
            static_cast<int>(static_cast<uint32_t>(event->serial)), event->error_code,
            event->request_code, event->minor_code);
    }
    return 1;
}
