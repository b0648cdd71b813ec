// Callbacks the Load window registers whose behaviour arrives later: inert until then.
// Each entry goes when its real callback lands.
#include "shell/shell.hpp"

void slab_activateCallback(Widget, XtPointer, XtPointer) {}
void nl_activateCallback(Widget, XtPointer, XtPointer) {}
void slab_Arrow_Cb(Widget, XtPointer, XtPointer) {}
void fcapply_activateCalback(Widget, XtPointer, XtPointer) {}
void fclist_activateCallback(Widget, XtPointer, XtPointer) {}
void fcclose_activateCallback(Widget, XtPointer, XtPointer) {}
void newline_activateCallback(Widget, XtPointer, XtPointer) {}
void prevf_activateCallback(Widget, XtPointer, XtPointer) {}
void nextf_activateCallback(Widget, XtPointer, XtPointer) {}
void movie_activateCallback(Widget, XtPointer, XtPointer) {}
void movie_reverse_activateCallback(Widget, XtPointer, XtPointer) {}
void AllSlabsCallback(Widget, XtPointer, XtPointer) {}
void stride_activateCallback(Widget, XtPointer, XtPointer) {}
void ss_Callback(Widget, XtPointer, XtPointer) {}
void ms_Callback(Widget, XtPointer, XtPointer) {}
void es_Callback(Widget, XtPointer, XtPointer) {}
void bs_Callback(Widget, XtPointer, XtPointer) {}
void default_Callback(Widget, XtPointer, XtPointer) {}
void fc_sortCallback(Widget, XtPointer, XtPointer) {}
