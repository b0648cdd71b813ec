// What start-up calls of work that comes later (outlined text, digital circles, OpenGL, the
// arcball, the Load window's listing);
// each entry does nothing yet and goes when its real form lands.
#include "shell/shell.hpp"

XFontStruct *init_magnify_font(const char *name) {
    XFontStruct *f = name ? XLoadQueryFont(display, name) : nullptr;
    return f ? f : XLoadQueryFont(display, "fixed");
}
void init_gl() {}
void init_arcball() {}
