// Callbacks of the Properties window whose behaviour comes later; each entry goes when its
// real callback lands.
#include "shell/shell.hpp"

void ovf_activateCallback(Widget, XtPointer, XtPointer) {}
void unf_activateCallback(Widget, XtPointer, XtPointer) {}
