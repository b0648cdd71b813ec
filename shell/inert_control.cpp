// Handlers and callbacks of the Control window whose behaviour comes later; each entry goes when
// its real form lands.
#include "shell/shell.hpp"

void c_button1_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void c_button2_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void c_button3_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void c_button_press_func(Widget, XtPointer, XEvent *, Boolean *) {}
void c_button_release_func(Widget, XtPointer, XEvent *, Boolean *) {}
void show_ihistogram_cb(Widget, XtPointer, XtPointer) {}
void show_mhistogram_cb(Widget, XtPointer, XtPointer) {}
