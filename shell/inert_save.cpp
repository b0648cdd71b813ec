// Callbacks of the Save window whose behaviour comes later.
#include "shell/shell.hpp"

void savewindow_armCb(Widget, XtPointer, XtPointer) {}
void saveformat_armCb(Widget, XtPointer, XtPointer) {}
void saveWindowClose(Widget, XtPointer, XtPointer) {}
