// Handlers and callbacks of the Control window whose behaviour comes later; each entry goes when
// its real form lands.
#include "shell/shell.hpp"

void show_ihistogram_cb(Widget, XtPointer, XtPointer) {}
void show_mhistogram_cb(Widget, XtPointer, XtPointer) {}
