// Callbacks of the Predictions window whose behaviour comes later.
#include "shell/shell.hpp"

void MorePeaksCallback(Widget, XtPointer, XtPointer) {}
void MoreSigmaCallback(Widget, XtPointer, XtPointer) {}
void MinSpacingCallback(Widget, XtPointer, XtPointer) {}
void hkl_activateCallback(Widget, XtPointer, XtPointer) {}
void hkl_x_activateCallback(Widget, XtPointer, XtPointer) {}
void hkl_y_activateCallback(Widget, XtPointer, XtPointer) {}
void PeakSearchCallback(Widget, XtPointer, XtPointer) {}
void spotaction_armCb(Widget, XtPointer, XtPointer) {}
void HKLUnitsCallback(Widget, XtPointer, XtPointer) {}
void PredsCallback(Widget, XtPointer, XtPointer) {}
void predWindowClose(Widget, XtPointer, XtPointer) {}
void PredsOnOff(int) {}
