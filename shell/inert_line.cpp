// Callbacks of the Line window registered by its builder whose behaviour is not built yet:
// each does nothing until the real one replaces it here.
#include "shell/shell.hpp"

void lineWindow_exposeCallback(Widget, XtPointer, XtPointer) {}
