// Callbacks of the Image and Statistics windows whose behaviour comes later; each entry goes
// when its real callback lands.
#include "shell/shell.hpp"

void image_dA_createCallback(Widget, XtPointer, XtPointer) {}
void image_dA_exposeCallback(Widget, XtPointer, XtPointer) {}
void statWindowClose(Widget, XtPointer, XtPointer) {}
void i_button_press_func(Widget, XtPointer, XEvent *, Boolean *) {}
void i_button_release_func(Widget, XtPointer, XEvent *, Boolean *) {}
void i_button1_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void i_button2_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void i_button3_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void i_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void i_leave_win_func(Widget, XtPointer, XEvent *, Boolean *) {}
void i_expose_func(Widget, XtPointer, XEvent *, Boolean *) {}
void i_keypress_func(Widget, XtPointer, XEvent *, Boolean *) {}
void i_ss_notify(Widget, XtPointer, XEvent *, Boolean *) {}
