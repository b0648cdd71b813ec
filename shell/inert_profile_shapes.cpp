// What the Line-window settings call of the overlays and profiles before those land. Weak, as
// the pointer handlers' stand-ins for the same routines are: the real ones replace them all.
#include "shell/shell.hpp"

[[gnu::weak]] void draw_line(int, int, int, double, double, double, double) {}
[[gnu::weak]] void draw_circle(int, int, double, double, double) {}
[[gnu::weak]] void draw_radius(int, int, double, double, double) {}
[[gnu::weak]] void drawline_image(Drawable, GC, int, int, int, int, int, int, int, int, int, int) {}
[[gnu::weak]] void drawcircle_image(Drawable, GC, int, int, int, int, int, int, unsigned char *,
                                    int, int) {}
[[gnu::weak]] void drawline_magnify(Drawable, GC, int, int, int, int, int, int, int, int, int,
                                    int) {}
[[gnu::weak]] void drawcircle_magnify(Drawable, GC, int, int, int, int, int, int, int, int, int) {}
