// Callbacks of the Help dialog registered by its builder whose behaviour is not built yet:
// each does nothing until the real one replaces it here.
#include "shell/shell.hpp"

void closehelpCB(Widget, XtPointer, XtPointer) {}
