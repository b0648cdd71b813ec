// Handlers of the Magnify window whose behaviour comes later; each entry goes when its real
// handler lands.
#include "shell/shell.hpp"

void magnifyWindow_resizeCallback(Widget, XtPointer, XEvent *, Boolean *) {}
void m_button_press_func(Widget, XtPointer, XEvent *, Boolean *) {}
void m_button_release_func(Widget, XtPointer, XEvent *, Boolean *) {}
void m_button1_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void m_button2_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void m_button3_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void m_expose_func(Widget, XtPointer, XEvent *, Boolean *) {}
void m_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void m_enter_win_func(Widget, XtPointer, XEvent *, Boolean *) {}
void m_leave_win_func(Widget, XtPointer, XEvent *, Boolean *) {}
