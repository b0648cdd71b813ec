// Callbacks of the Info window whose behaviour comes later.
#include "shell/shell.hpp"

void infolist_Callback(Widget, XtPointer, XtPointer) {}
void infoWindowClose(Widget, XtPointer, XtPointer) {}
