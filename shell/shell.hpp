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

// ---- inert_help.cpp ----
void closehelpCB(Widget, XtPointer, XtPointer);

// ---- inert_settings.cpp ----
void distance_activateCallback(Widget, XtPointer, XtPointer);
void pixelsize_activateCallback(Widget, XtPointer, XtPointer);
void wavelength_activateCallback(Widget, XtPointer, XtPointer);
void twotheta_activateCallback(Widget, XtPointer, XtPointer);
void beam_x_activateCallback(Widget, XtPointer, XtPointer);
void beam_y_activateCallback(Widget, XtPointer, XtPointer);
void FixDistanceSettingsCallback(Widget, XtPointer, XtPointer);
void FixPixelSizeSettingsCallback(Widget, XtPointer, XtPointer);
void FixWavelengthSettingsCallback(Widget, XtPointer, XtPointer);
void FixTwothetaSettingsCallback(Widget, XtPointer, XtPointer);
void FixBeamSettingsCallback(Widget, XtPointer, XtPointer);
void FixSettingsCallback(Widget, XtPointer, XtPointer);
void SmallSpotsCallback(Widget, XtPointer, XtPointer);
void WeakDataCallback(Widget, XtPointer, XtPointer);
void TwoThetaOrientationCallback(Widget, XtPointer, XtPointer);
void BeamCenterUnitsCallback(Widget, XtPointer, XtPointer);
void Beam_X_Arrow_Cb(Widget, XtPointer, XtPointer);
void Beam_Y_Arrow_Cb(Widget, XtPointer, XtPointer);
void settingWindowClose(Widget, XtPointer, XtPointer);

// ---- inert_properties.cpp ----
void propertyWindowClose(Widget, XtPointer, XtPointer);
void lw_activateCallback(Widget, XtPointer, XtPointer);
void lw_Arrow_Cb(Widget, XtPointer, XtPointer);
void ovf_activateCallback(Widget, XtPointer, XtPointer);
void unf_activateCallback(Widget, XtPointer, XtPointer);
void ShowOvfCallback(Widget, XtPointer, XtPointer);
void ShowUnfCallback(Widget, XtPointer, XtPointer);
void LineInterpCallback(Widget, XtPointer, XtPointer);
void LineModeCallback(Widget, XtPointer, XtPointer);
void PlotmodeCallback(Widget, XtPointer, XtPointer);
void LineSampleCallback(Widget, XtPointer, XtPointer);
void NcolorsCallback(Widget, XtPointer, XtPointer);
void RingsCallback(Widget, XtPointer, XtPointer);
void SlabCombineCallback(Widget, XtPointer, XtPointer);
void LogScaleCallback(Widget, XtPointer, XtPointer);

// ---- inert_line.cpp ----
void lineWindow_exposeCallback(Widget, XtPointer, XtPointer);
