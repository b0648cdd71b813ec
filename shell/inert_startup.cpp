// What start-up calls of work that comes later (the beam-centre cross);
// each entry does nothing yet and goes when its real form lands.
#include "shell/shell.hpp"

void draw_beam_center(int) {}
