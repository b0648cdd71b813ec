// Handlers and callbacks of the Line window whose behaviour comes later; each entry goes when
// its real form lands.
#include "shell/shell.hpp"

void lw_activateCallback(Widget, XtPointer, XtPointer) {}
void lineWindow_exposeCallback(Widget, XtPointer, XtPointer) {}
