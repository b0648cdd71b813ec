// The Load window's second activate callback of its File, Slab, Slabs and Files fields: it
// does nothing by design (the first callback acts).
#include "shell/shell.hpp"

void nl_activateCallback(Widget, XtPointer, XtPointer) {}
