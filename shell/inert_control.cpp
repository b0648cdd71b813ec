// Handlers and callbacks of the Control window whose behaviour comes later; each entry goes when
// its real form lands.
#include "shell/shell.hpp"

// Accepts the events and callbacks of the Control window and does nothing with them, so that the
// code registering them links. The five pointer handlers are attached to color_drawingArea by
// install_event_handlers(), and their signatures have to stay those of an Xt event handler.
void c_button1_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void c_button2_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void c_button3_motion_func(Widget, XtPointer, XEvent *, Boolean *) {}
void c_button_press_func(Widget, XtPointer, XEvent *, Boolean *) {}
void c_button_release_func(Widget, XtPointer, XEvent *, Boolean *) {}
// Besides serving as a callback this is called directly by set_up_colours() with three null
// arguments, so a body put here must not rely on the widget or call data.
void contrast_dragCallback(Widget, XtPointer, XtPointer) {}
void file_save_activateCallback(Widget, XtPointer, XtPointer) {}
void show_ihistogram_cb(Widget, XtPointer, XtPointer) {}
void show_mhistogram_cb(Widget, XtPointer, XtPointer) {}
void show_predictions_cb(Widget, XtPointer, XtPointer) {}
void show_statistics_cb(Widget, XtPointer, XtPointer) {}
void show_settings_cb(Widget, XtPointer, XtPointer) {}
void show_properties_cb(Widget, XtPointer, XtPointer) {}
void ScaleCallback(Widget, XtPointer, XtPointer) {}
void ColorCallback(Widget, XtPointer, XtPointer) {}
void MagnifyCallback(Widget, XtPointer, XtPointer) {}
void MagnificationCallback(Widget, XtPointer, XtPointer) {}
void InvertCallback(Widget, XtPointer, XtPointer) {}
void InvertdaCallback(Widget, XtPointer, XtPointer) {}
void color_exposeCallback(Widget, XtPointer, XtPointer) {}
void cmin_activateCallback(Widget, XtPointer, XtPointer) {}
void cmax_activateCallback(Widget, XtPointer, XtPointer) {}
void contrast_vcCallback(Widget, XtPointer, XtPointer) {}
