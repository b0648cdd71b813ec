// Callbacks of the Image and Statistics windows whose behaviour comes later; each entry goes
// when its real callback lands.
#include "shell/shell.hpp"

void image_dA_createCallback(Widget, XtPointer, XtPointer) {}
void image_dA_exposeCallback(Widget, XtPointer, XtPointer) {}
void statWindowClose(Widget, XtPointer, XtPointer) {}
void i_expose_func(Widget, XtPointer, XEvent *, Boolean *) {}
