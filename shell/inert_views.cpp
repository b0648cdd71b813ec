// What the display road asks of the overlays, the Magnify, Line and Statistics views, the
// Load window's listing and the prediction files before they are built; each entry does
// nothing and goes when its real form lands.
#include "shell/shell.hpp"

void draw_magnify(int, int, int, int, int) {}
void show_stats(int, int, int) {}
void start_magnify_timer() {}
void stop_magnify_timer() {}
void rotate_mesh() {}
void Ball_BeginDrag(arcball_state *) {}
void Ball_EndDrag(arcball_state *) {}
void Ball_Update(arcball_state *) {}
void Ball_Value(arcball_state *, double *) {}
void init_arcball_x() {}
void init_arcball_y() {}
void init_arcball_z() {}
void init_arcball_X() {}
void init_arcball_Y() {}
void init_arcball_Z() {}
