// Interactive shell: start-up wiring and main loop, the work procedure, callbacks, event
// handlers, the loading road and the command socket. Sections are headed by source file;
// callbacks whose behaviour comes later are inert entries in shell/inert_<window>.cpp.
#pragma once

#include <Xm/Xm.h>

#include <string>
#include <vector>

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

// ---- file_scan.cpp ---------------------------------------------------------------------------
// The Load window's scan. Items: "../" first, then directories ("name/"), links ("name@") and
// the matching files, at most max_list_items in all.
inline constexpr size_t max_list_items = 20001;
inline int use_d_type = 0; // 1 while the listed directory's entries carry reliable types
// Each blank-separated pattern P not ending in ".Z" becomes P P.Z P.gz P.bz P.bz2.
std::string zpend(const std::string &patterns);
[[nodiscard]] int check_d_type(const char *path); // 1: directory entries give every type
std::vector<std::string> ryzols(const std::string &dir, const std::string &patterns);
int filesort2_names(const char *a, const char *b); // digit runs compared by value
int filesort2(const void *a, const void *b);       // directories, links, then names
int sortbytime(const void *a, const void *b);      // directories, links, then newest first

// ---- load_paths.cpp --------------------------------------------------------------------------
// Repeated '/' collapsed, "name/.." pairs removed (".." under the root stays there, leading
// ".." of a relative path kept), leading blanks dropped; a non-empty result ends in one '/'.
std::string fixdotdot(const std::string &path);
// The parent of a listed directory, '/' kept: "/d/e/" gives "/d/", "x" gives "./".
std::string dotdot(const std::string &path);
// Everything from the last '.' replaced by the extension of a save format (0 .asc, 1 .img,
// 2 .ps, 3 .tif, 4 .jpg); a name without '.' is kept. -1 for another format.
[[nodiscard]] int save_name_extension(std::string &name, int format);

// ---- load_window.cpp (the Load window's actions) ---------------------------------------------
// The int forms return what the Parts' callers use: the apply action -1 on failure, else 0 or
// the spot loader's count; the steps -1 when there is nothing to step to. The callbacks of the
// same names without "_action" run them for the window's controls.
inline std::string directory;      // the directory last listed
inline std::string ryzols_pattern; // its widened patterns
int list_files();                  // items shown, 0 when the directory cannot be used
void init_filechooser();           // start-up pattern and directory, then list_files
char *xs_get_string_from_xmstring(XmString string); // XtMalloc'd text, null when empty
char *XmListReturnItem(Widget list, int position);  // 1-based; selects it; null past the end
int fcapply_action();
int nextf_action();
int prevf_action();
void fix_file_ext(); // the Save window's File field takes save_format's extension
void fcapply_activateCalback(Widget w, XtPointer client, XtPointer call);
void fclist_activateCallback(Widget w, XtPointer client, XtPointer call);
void newline_activateCallback(Widget w, XtPointer client, XtPointer call);
void fcclose_activateCallback(Widget w, XtPointer client, XtPointer call);
void nextf_activateCallback(Widget w, XtPointer client, XtPointer call);
void prevf_activateCallback(Widget w, XtPointer client, XtPointer call);
void movie_activateCallback(Widget w, XtPointer client, XtPointer call);
void movie_reverse_activateCallback(Widget w, XtPointer client, XtPointer call);
void bs_Callback(Widget w, XtPointer client, XtPointer call);
void default_Callback(Widget w, XtPointer client, XtPointer call);
void ss_Callback(Widget w, XtPointer client, XtPointer call);
void es_Callback(Widget w, XtPointer client, XtPointer call);
void ms_Callback(Widget w, XtPointer client, XtPointer call);
void fc_sortCallback(Widget w, XtPointer client, XtPointer call);
void file_load_activateCallback(Widget w, XtPointer client, XtPointer call);
void slab_Arrow_Cb(Widget w, XtPointer client, XtPointer call);
void slab_activateCallback(Widget w, XtPointer client, XtPointer call);
void stride_activateCallback(Widget w, XtPointer client, XtPointer call);
void AllSlabsCallback(Widget w, XtPointer client, XtPointer call);
void cr_activateCallback(Widget w, XtPointer client, XtPointer call);
void infolist_Callback(Widget w, XtPointer client, XtPointer call);

// ---- the loading road and the spot loaders ---------------------------------------------------
struct spot_list;
int load_image_file(const char *path, image_record *record); // 1 shown, -1 not
int load_prediction_file(const char *path);                  // entries read, or -1
int load_predictions_ryz(const char *path, spot_list *list, int mode);
