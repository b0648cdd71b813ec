// Wiring after every window exists, and the one-shot work procedure of the main loop.
#include "shell/shell.hpp"

void init_ryzo() {}

Boolean workproc(XtPointer) {
    XtRemoveWorkProc(workprocid);
    return True;
}

void exit_activateCallback(Widget, XtPointer, XtPointer) { end_run(1); }
