// What start-up calls of work that comes later (outlined text, digital circles, OpenGL, the
// arcball, the Load window's listing);
// each entry does nothing yet and goes when its real form lands.
#include "shell/shell.hpp"

void Init_OutLinePixmap(Display *, Drawable, const char *, outline_glyph_table &, XFontStruct *) {}
void init_ryzo_circles() {}
void draw_beam_center(int) {}
