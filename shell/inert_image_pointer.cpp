// What the Magnify window's pointer handlers share with the Image window's: weak stand-ins
// that the Image window's handlers and the rings replace with their real definitions.
#include "shell/shell.hpp"

[[gnu::weak]] int i_button2_drag = 0;
[[gnu::weak]] double Anchor1_xpos = 0, Anchor1_ypos = 0;
[[gnu::weak]] void add_point(double, double) {}
[[gnu::weak]] int change_magnification(int) { return 0; }
