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

// ---- inert_background.cpp (callbacks of the Background window, not built yet) --------------

void ShowBackgroundCallback(Widget w, XtPointer client, XtPointer call); // arm: Display
void ShowSpotsCallback(Widget w, XtPointer client, XtPointer call);      // arm: Subtract
void DivSpotsCallback(Widget w, XtPointer client, XtPointer call);       // arm: Divide
void SubFileCallback(Widget w, XtPointer client, XtPointer call);        // arm: " File"
void SubAutomaticCallback(Widget w, XtPointer client, XtPointer call);   // arm: " Calculate"
void bgsub_Callback(Widget w, XtPointer client, XtPointer call); // userData 0 loaded, 1 shown
void backgroundWindowClose(Widget w, XtPointer client, XtPointer call);
// Return in a Background or Save window field: focus to the next tab group.
void cr_activateCallback(Widget w, XtPointer client, XtPointer call);

// ---- inert_pred.cpp (callbacks of the Predictions window, not built yet) -------------------

void MorePeaksCallback(Widget w, XtPointer client, XtPointer call);  // userData 0 up, 1 down
void MoreSigmaCallback(Widget w, XtPointer client, XtPointer call);  // as above
void MinSpacingCallback(Widget w, XtPointer client, XtPointer call); // as above
void hkl_activateCallback(Widget w, XtPointer client, XtPointer call);
void hkl_x_activateCallback(Widget w, XtPointer client, XtPointer call);
void hkl_y_activateCallback(Widget w, XtPointer client, XtPointer call);
void PeakSearchCallback(Widget w, XtPointer client, XtPointer call);
void spotaction_armCb(Widget w, XtPointer client, XtPointer call); // userData 1, 2, 3
void HKLUnitsCallback(Widget w, XtPointer client, XtPointer call); // userData 0 mm, 1 pixels
void PredsCallback(Widget w, XtPointer client, XtPointer call);    // arm: Show Predictions
void predWindowClose(Widget w, XtPointer client, XtPointer call);

// ---- inert_save.cpp (callbacks of the Save window, not built yet) --------------------------

void savewindow_armCb(Widget w, XtPointer client, XtPointer call); // userData: save_window
void saveformat_armCb(Widget w, XtPointer client, XtPointer call); // userData: save_format
void savefile_Callback(Widget w, XtPointer client, XtPointer call); // Apply
void saveWindowClose(Widget w, XtPointer client, XtPointer call);

// ---- inert_info.cpp (callbacks of the Info window, not built yet) --------------------------

void infolist_Callback(Widget w, XtPointer client, XtPointer call); // double-click on a line
void infoWindowClose(Widget w, XtPointer client, XtPointer call);
