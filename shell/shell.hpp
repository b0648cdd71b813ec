// Interactive shell: start-up wiring and main loop, the work procedure, callbacks, event
// handlers, the loading road and the command socket. Sections are headed by source file;
// callbacks whose behaviour comes later are inert entries in shell/inert_<window>.cpp.
#pragma once

#include <Xm/Xm.h>

#include "core/core.hpp"
#include "render/render_x.hpp"
#include "windows/windows.hpp"

// ---- viewer_main.cpp (interactive start-up) ------------------------------------------------

// The interactive run: font path, toolkit, visual, colours, fonts, windows, init_ryzo, main
// loop. Never returns; the module's entry ryzo_viewer_main calls it.
[[noreturn]] void viewer_main(int argc, char **argv);
extern "C" int ryzo_viewer_main(int argc, char **argv);
void choose_visual(); // the visual, readonly_visual, bytes_per_pixel; no visual ends the run
void build_windows(); // every window in start-up order, the Image window in topLevelShell
inline XtWorkProcId workprocid = 0;   // the one-shot work procedure

// ---- init_ryzo.cpp (wiring after the windows exist) ----------------------------------------

void init_ryzo();
Boolean workproc(XtPointer client_data); // one-shot: removes itself, then the first load

// ---- callbacks of the Image window and File menu -------------------------------------------

void exit_activateCallback(Widget w, XtPointer client, XtPointer call); // ends the run, 1

// ---- fontpath.cpp (the X server's font path) -----------------------------------------------

// The directory fontpath_setup adds: -fp or $DEVORUZ, "/" and, with DEVORUZ set, "fonts";
// "" when there is none or it is too long (refused with a message).
[[nodiscard]] std::string font_directory();
void fontpath_setup();                              // needs display open
int BadFontPath(Display *dpy, XErrorEvent *event); // prints and ignores the error

// ---- inert_image.cpp (callbacks of the Image and Statistics windows, not built yet) --------

void image_dA_createCallback(Widget w, XtPointer client, XtPointer call);
void image_dA_destroyCallback(Widget w, XtPointer client, XtPointer call);
void image_dA_resizeCallback(Widget w, XtPointer client, XtPointer call);
void image_dA_exposeCallback(Widget w, XtPointer client, XtPointer call);
void statWindowClose(Widget w, XtPointer client, XtPointer call);
void RyzoVerifyNumericCB(Widget w, XtPointer client, XtPointer call);

// ---- inert_control.cpp (callbacks of the Control window, inert for now) ----
void file_load_activateCallback(Widget w, XtPointer client, XtPointer call);
void file_save_activateCallback(Widget w, XtPointer client, XtPointer call);
void show_ihistogram_cb(Widget w, XtPointer client, XtPointer call);
void show_mhistogram_cb(Widget w, XtPointer client, XtPointer call);
void show_header_cb(Widget w, XtPointer client, XtPointer call);
void show_predictions_cb(Widget w, XtPointer client, XtPointer call);
void show_statistics_cb(Widget w, XtPointer client, XtPointer call);
void show_settings_cb(Widget w, XtPointer client, XtPointer call);
void show_properties_cb(Widget w, XtPointer client, XtPointer call);
void edit_background_cb(Widget w, XtPointer client, XtPointer call);
void openhelpCB(Widget w, XtPointer client, XtPointer call);
void ScaleCallback(Widget w, XtPointer client, XtPointer call);
void ColorCallback(Widget w, XtPointer client, XtPointer call);
void MagnifyCallback(Widget w, XtPointer client, XtPointer call);
void MagnificationCallback(Widget w, XtPointer client, XtPointer call);
void InvertCallback(Widget w, XtPointer client, XtPointer call);
void InvertdaCallback(Widget w, XtPointer client, XtPointer call);
void color_exposeCallback(Widget w, XtPointer client, XtPointer call);
void FixSettingsCallback(Widget w, XtPointer client, XtPointer call);
void cmin_activateCallback(Widget w, XtPointer client, XtPointer call);
void cmax_activateCallback(Widget w, XtPointer client, XtPointer call);
void contrast_vcCallback(Widget w, XtPointer client, XtPointer call);
void contrast_dragCallback(Widget w, XtPointer client, XtPointer call);

// ---- inert_magnify.cpp (callbacks of the Magnify window, inert for now) ----
void magnifyWindow_exposeCallback(Widget w, XtPointer client, XtPointer call);

// ---- inert_load.cpp (callbacks of the Load window, inert for now) ----
void slab_activateCallback(Widget w, XtPointer client, XtPointer call);
void nl_activateCallback(Widget w, XtPointer client, XtPointer call);
void slab_Arrow_Cb(Widget w, XtPointer client, XtPointer call);
void fcapply_activateCalback(Widget w, XtPointer client, XtPointer call);
void fclist_activateCallback(Widget w, XtPointer client, XtPointer call);
void fcclose_activateCallback(Widget w, XtPointer client, XtPointer call);
void newline_activateCallback(Widget w, XtPointer client, XtPointer call);
void prevf_activateCallback(Widget w, XtPointer client, XtPointer call);
void nextf_activateCallback(Widget w, XtPointer client, XtPointer call);
void movie_activateCallback(Widget w, XtPointer client, XtPointer call);
void movie_reverse_activateCallback(Widget w, XtPointer client, XtPointer call);
void AllSlabsCallback(Widget w, XtPointer client, XtPointer call);
void stride_activateCallback(Widget w, XtPointer client, XtPointer call);
void ss_Callback(Widget w, XtPointer client, XtPointer call);
void ms_Callback(Widget w, XtPointer client, XtPointer call);
void es_Callback(Widget w, XtPointer client, XtPointer call);
void bs_Callback(Widget w, XtPointer client, XtPointer call);
void default_Callback(Widget w, XtPointer client, XtPointer call);
void fc_sortCallback(Widget w, XtPointer client, XtPointer call);
