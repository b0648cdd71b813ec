// Handlers and callbacks of the Line window whose behaviour comes later; each entry goes when
// its real form lands.
#include "shell/shell.hpp"

void lineWindow_resizeCallback(Widget, XtPointer, XEvent *, Boolean *) {}
void l_button1_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void l_button2_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void l_button3_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void l_button_press_func(Widget, XtPointer, XEvent *, Boolean *) {}
void l_button_release_func(Widget, XtPointer, XEvent *, Boolean *) {}
void l_keypress_func(Widget, XtPointer, XEvent *, Boolean *) {}
void l_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void lw_activateCallback(Widget, XtPointer, XtPointer) {}
