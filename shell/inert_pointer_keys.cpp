// What the Image window's pointer and keys call of overlays, profiles, spot picking, the
// Magnify value timer and the 3-D presets before those are built; each entry does nothing and
// goes when its real form lands. Entries that the Magnify window's handlers also stand in for
// are weak, and so are the Magnify state and mesh pan defined here (this file includes no
// header that defines them), so either set of stand-ins links beside the other.
#include <X11/Xlib.h>

[[gnu::weak]] void img_value(int, int, int, double, double) {}
[[gnu::weak]] void drawcircle_magnify(Drawable, GC, int, int, int, int, int, int, int, int, int) {}
[[gnu::weak]] int find_reflection(int, int) { return -1; }
[[gnu::weak]] void draw_line(int, int, int, double, double, double, double) {}
[[gnu::weak]] void draw_circle(int, int, double, double, double) {}
[[gnu::weak]] void draw_radius(int, int, double, double, double) {}
[[gnu::weak]] void start_magnify_timer() {}
[[gnu::weak]] void stop_magnify_timer() {}
[[gnu::weak]] int m_circle_x1 = 0, m_circle_y1 = 0, m_circle_x2 = 0, m_circle_y2 = 0,
                  m_circle_radius = 0;
[[gnu::weak]] int mesh_delta_x = 0, mesh_delta_y = 0;
void drawline_image(Drawable, GC, int, int, int, int, int, int, int, int, int, int) {}
void drawcircle_image(Drawable, GC, int, int, int, int, int, int, unsigned char *, int, int) {}
void init_arcball_x() {}
void init_arcball_y() {}
void init_arcball_z() {}
void init_arcball_X() {}
void init_arcball_Y() {}
void init_arcball_Z() {}
