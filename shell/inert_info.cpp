// Callbacks of the Info window whose behaviour comes later.
#include "shell/shell.hpp"

void infoWindowClose(Widget, XtPointer, XtPointer) {}
