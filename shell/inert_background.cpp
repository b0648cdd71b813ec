// Callbacks of the Background window whose behaviour comes later.
#include "shell/shell.hpp"

void ShowBackgroundCallback(Widget, XtPointer, XtPointer) {}
void ShowSpotsCallback(Widget, XtPointer, XtPointer) {}
void DivSpotsCallback(Widget, XtPointer, XtPointer) {}
void SubFileCallback(Widget, XtPointer, XtPointer) {}
void SubAutomaticCallback(Widget, XtPointer, XtPointer) {}
void bgsub_Callback(Widget, XtPointer, XtPointer) {}
void backgroundWindowClose(Widget, XtPointer, XtPointer) {}
