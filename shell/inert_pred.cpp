#include "shell/shell.hpp"

// What the Predictions window calls of later work; each entry does nothing until its real
// form lands.
void ryzo_peak_search() {}
