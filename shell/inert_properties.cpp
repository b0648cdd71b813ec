// Callbacks of the Properties window whose behaviour comes later; each entry goes when its
// real callback lands.
#include "shell/shell.hpp"

void lw_Arrow_Cb(Widget, XtPointer, XtPointer) {}
void LineInterpCallback(Widget, XtPointer, XtPointer) {}
void LineModeCallback(Widget, XtPointer, XtPointer) {}
void PlotmodeCallback(Widget, XtPointer, XtPointer) {}
void LineSampleCallback(Widget, XtPointer, XtPointer) {}
