// What the Predictions window calls of later work; each entry does nothing until its real
// form lands.
#include "shell/shell.hpp"

void ryzo_peak_search() {}
