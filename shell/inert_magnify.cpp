// Callbacks the Magnify window registers whose behaviour arrives later: inert until then.
// Each entry goes when its real callback lands.
#include "shell/shell.hpp"

void magnifyWindow_exposeCallback(Widget, XtPointer, XtPointer) {}
