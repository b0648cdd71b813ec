// Callbacks of the Background window whose behaviour comes later.
#include "shell/shell.hpp"

void bgsub_Callback(Widget, XtPointer, XtPointer) {}
