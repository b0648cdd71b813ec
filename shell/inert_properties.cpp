// Callbacks of the Properties window whose behaviour comes later; each entry goes when its
// real callback lands.
#include "shell/shell.hpp"

void ovf_activateCallback(Widget, XtPointer, XtPointer) {}
void unf_activateCallback(Widget, XtPointer, XtPointer) {}
void propertyWindowClose(Widget, XtPointer, XtPointer) {}
void lw_Arrow_Cb(Widget, XtPointer, XtPointer) {}
void ShowOvfCallback(Widget, XtPointer, XtPointer) {}
void ShowUnfCallback(Widget, XtPointer, XtPointer) {}
void LineInterpCallback(Widget, XtPointer, XtPointer) {}
void LineModeCallback(Widget, XtPointer, XtPointer) {}
void PlotmodeCallback(Widget, XtPointer, XtPointer) {}
void LineSampleCallback(Widget, XtPointer, XtPointer) {}
void RingsCallback(Widget, XtPointer, XtPointer) {}
void SlabCombineCallback(Widget, XtPointer, XtPointer) {}
void LogScaleCallback(Widget, XtPointer, XtPointer) {}
