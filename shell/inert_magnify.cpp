// Handlers and callbacks of the Magnify window whose behaviour comes later; each entry goes when
// its real form lands.
#include "shell/shell.hpp"

void m_expose_func(Widget, XtPointer, XEvent *, Boolean *) {}
void magnifyWindow_exposeCallback(Widget, XtPointer, XtPointer) {}
