// Interactive shell: start-up wiring and main loop, the work procedure, callbacks, event
// handlers, the loading road and the command socket. Sections are headed by source file.
#pragma once

#include <Xm/Xm.h>

#include <string>
#include <vector>

#include "core/core.hpp"
#include "features/features_x.hpp"
#include "render/render_x.hpp"
#include "views/views_x.hpp"
#include "windows/windows.hpp"

// Event handlers and callbacks init_ryzo installs or calls; the handlers are declared through
// this (undefined at the end of the header).
#define RYZO_HANDLER(name) void name(Widget w, XtPointer client, XEvent *event, Boolean *cont)

// ---- viewer_main.cpp (interactive start-up) ------------------------------------------------

// The interactive run: font path, toolkit, visual, colours, fonts, windows, init_ryzo, main
// loop. Never returns; the module's entry ryzo_viewer_main calls it.
[[noreturn]] void viewer_main(int argc, char **argv);
extern "C" int ryzo_viewer_main(int argc, char **argv);
void choose_visual(); // the visual, readonly_visual, bytes_per_pixel; no visual ends the run
void build_windows(); // every window in start-up order, the Image window in topLevelShell
void build_shown_windows();  // the Control and Image windows, mapped (build_windows' first half)
void build_hidden_windows(); // the Control menus, other windows unmapped, Image window's close
inline XtWorkProcId workprocid = 0; // the one-shot work procedure

// ---- init_ryzo.cpp (wiring after the windows exist) ----------------------------------------

void init_ryzo();
Boolean workproc(XtPointer client_data); // one-shot: removes itself, then the first load
// A new background pixmap of the Magnify window's size, set as its window background and its
// GC's tile (the old one freed); 1, or 0 (nothing changed) without a window or a size.
int new_magnify_pixmap();
void exit_activateCallback(Widget w, XtPointer client, XtPointer call); // ends the run, 1

inline double twopi = 0;                                      // 2 pi, set first by init_ryzo
inline int xmaxrequestsize = 0;                               // the X server's maximum request size
inline int colorWindow_width = 0;                             // colour bar drawing area's width
inline int colorWindow_height = 0;                            // and height
inline Pixmap magnify_dA_pixmap = 0; // the Magnify window's background pixmap
inline XFontStruct *ring_text_xfs = nullptr; // the ring labels' font (-rfont), or none
inline double color_indices[MAX_COLORS] = {};                // colour-bar abscissae
inline int histogram_follow_pointer = 0; // the histogram plot follows the pointer

// ---- fontpath.cpp (the X server's font path) -----------------------------------------------

// The directory fontpath_setup adds: -fp or $DEVORUZ, "/" and, with DEVORUZ set, "fonts";
// "" when there is none or it is too long (refused with a message).
[[nodiscard]] std::string font_directory();
void fontpath_setup();                             // needs display open
int BadFontPath(Display *dpy, XErrorEvent *event); // prints and ignores the error

// ---- resizes.cpp (the Image, Magnify and Line windows laid out again on resizes) ----------------

void image_dA_resizeCallback(Widget w, XtPointer client, XtPointer call);
RYZO_HANDLER(imageWindow_resizeCallback);
RYZO_HANDLER(magnifyWindow_resizeCallback);
inline int mag_cdata_width = 0;  // the width mag_cdata was allocated for
inline int mag_cdata_height = 0; // and the height
// The Magnify pixel buffer grown to width x height: a new buffer is had before the old one
// goes; 1, or -1 (old buffer and recorded size kept) without memory or for a size beyond
// 32767 x 32767.
[[nodiscard]] int grow_mag_cdata(int width, int height);

// ---- panel_callbacks.cpp (small callbacks of the Help, Statistics, Background, Save windows) ----

void statWindowClose(Widget w, XtPointer client, XtPointer call);
void closehelpCB(Widget, XtPointer, XtPointer);
// The Background window's choices (its Apply: background_callback.cpp).
void ShowBackgroundCallback(Widget w, XtPointer client, XtPointer call); // arm: Display
void ShowSpotsCallback(Widget w, XtPointer client, XtPointer call);      // arm: Subtract
void DivSpotsCallback(Widget w, XtPointer client, XtPointer call);       // arm: Divide
void SubFileCallback(Widget w, XtPointer client, XtPointer call);        // arm: " File"
void SubAutomaticCallback(Widget w, XtPointer client, XtPointer call);   // arm: " Calculate"
void backgroundWindowClose(Widget w, XtPointer client, XtPointer call);
void savewindow_armCb(Widget w, XtPointer client, XtPointer call); // userData: save_window
void saveformat_armCb(Widget w, XtPointer client, XtPointer call); // userData: save_format
void saveWindowClose(Widget w, XtPointer client, XtPointer call);

// ---- window_helpers.cpp (the window half of the status and field helpers) ------------------

// Points core's window hooks (message log, busy state, raise and lower, text fields, slab
// controls) at the X implementations below; start-up calls it before building the windows.
void install_window_hooks();
void log_append(const char *line);                   // the end of the Control window's log
void busy_state(Widget field, int busy);             // "Working..." and the clock cursors
void raise_shell_window(Widget w);                   // manage, map, raise, _NET_ACTIVE_WINDOW
void lower_shell_window(Widget w);                   // unmanage
void field_set_text(Widget field, const char *text); // replace, insertion point at the end
int field_get_text(Widget field, std::string &text); // 1, or 0 without a text
std::string field_text(Widget field);                // the text; "" without a field or text
void set_toggle(Widget w, int on); // the state, without calling the callbacks; none without w
void widget_size(Widget w, int *width, int *height); // its size resources; 0 x 0 without w
void slab_controls_shown(int shown);                 // (un)manage the seven frame controls
Widget XtGetShell(Widget w); // nearest shell ancestor, w itself included; null without one
void make_icon_pixmap();     // small copy of the picture as the Image window's icon
inline Pixmap icon_pixmap = 0;

// ---- gc_cursor.cpp (graphics contexts, cursors, leave-window commits) -----------------------

inline Cursor x_cursor = 0;                 // cross-hair of the Image and Magnify drawing areas
inline Cursor busy_cursor = 0;              // clock while working
GC init_gc_image(Display *dpy, Drawable d); // black on white, width 1, double dash 5/5
GC init_gc_line(Display *dpy, Drawable d);  // black on white, thin solid lines
void init_cursor();
void s_leave_win_func(Widget w, XtPointer client, XEvent *event, Boolean *cont);
void p_leave_win_func(Widget w, XtPointer client, XEvent *event, Boolean *cont);

// ---- load_image.cpp (the loading road, showing the image, first load and autoload) ---------

inline double image_osc_start = 0; // rotation at the start, degrees
inline double image_osc_end = 0;   // at the end, degrees
inline double image_osc_width = 0; // and its width, degrees

// The viewer's load_image_file (core's load_image_file hands paths over to it): reads the file
// into record, settles geometry, title and beam centre, and shows it. 1, or -1 (the picture
// stays); with -exit the run ends after it.
int load_image_file_viewer(const char *path, image_record *record);
// Every load that reads and shows a picture notes what the Load window's File and Directory
// fields then hold: what later reloads read. A road that shows the folder of the name it loads in
// the Directory field before the load (the socket's load_image) does it through
// show_folder_for_load (relist: the list is rebuilt); a load that fails puts the field and the
// list back, and the File field names the picture on screen again (whole when the Directory field
// has left its folder). name_picture_in_load_fields does the same at once, for a road that loaded
// no picture (a spot list, a name that is no file), the Directory field only with folder_too.
// Before the first picture what the first load wrote stands.
void show_folder_for_load(const std::string &dir, bool relist);
void name_picture_in_load_fields(bool folder_too);
void forget_picture_fields(); // a new session of the tests: no picture named
// group_frame_hook: during a long group read, at most ten times a second, the windows repaint
// what was uncovered and the socket is served (commands that may run at once run, the others
// wait); a socket command or a Load window press that asks for another image stops the group
// (0). Other clicks and keys wait until the image is whole.
[[nodiscard]] int serve_during_group();
// The current image to the screen: values, contrast, mapping, picture, dependent windows. 0.
int show_image(image_record &rec, int force);
// The first load on the first call; with -autoload the status-file poll, every 2000 ms.
void timer_func(XtPointer client, XtIntervalId *id);

// ---- save_callback.cpp (the Save window's Apply) ---------------------------------------------

void savefile_Callback(Widget w, XtPointer client, XtPointer call);

// ---- image_pointer.cpp (the Image window's pointer handlers) --------------------------------
// Positions are Image-window pixels (the drawing area's event coordinates) unless said.

RYZO_HANDLER(i_button_press_func);
RYZO_HANDLER(i_button_release_func);
RYZO_HANDLER(i_button1_motion_func);
RYZO_HANDLER(i_button2_motion_func);
RYZO_HANDLER(i_button3_motion_func);
RYZO_HANDLER(i_motion_func);
RYZO_HANDLER(i_leave_win_func);
RYZO_HANDLER(i_ss_notify);
inline int i_button_pressed = 0;             // a press whose release is still to be handled
inline int i_button2_x = 0;                  // last press of buttons 1-3, x; the pan's grip
inline int i_button2_y = 0;                  // and y
inline int rb_line_x1 = 0;                   // rubber-band line: first end, x
inline int rb_line_y1 = 0;                   // and y
inline int rb_line_x2 = 0;                   // second end, x
inline int rb_line_y2 = 0;                   // and y
inline int circle_x1 = 0;                    // rubber-band circle: centre, x
inline int circle_y1 = 0;                    // and y
inline int circle_x2 = 0;                    // the press point, x
inline int circle_y2 = 0;                    // and y
inline int circle_radius = 0;            // window pixels
inline char moveto_string[256] = {};     // the typed "N1 N2" position, emptied on leaving
// Shared with the Magnify window's handlers.
inline int i_button2_drag = 0;                    // 1 while a pan drag is under way
inline double Anchor1_xpos = 0;                   // the image point of the Anchor1 ring, x
inline double Anchor1_ypos = 0;                   // and y
// Three-point measurement; x, y image pixels as stored (y downwards). Prints each point and,
// at the third, the angle at the second point or the rotation against the beam centre.
void add_point(double x, double y);
// The Magnify window's magnification, clamped to 1..128, with the Control window's radio
// brought in line; 1 when it changed, 0 when not (also always in the Values mode).
int change_magnification(int m);

// ---- magnify_pointer.cpp (the Magnify window's pointer handlers) --------------------------------

RYZO_HANDLER(m_button_press_func);
RYZO_HANDLER(m_button_release_func);
RYZO_HANDLER(m_button1_motion_func);
RYZO_HANDLER(m_button2_motion_func);
RYZO_HANDLER(m_button3_motion_func);
RYZO_HANDLER(m_motion_func);
RYZO_HANDLER(m_enter_win_func);
RYZO_HANDLER(m_leave_win_func);
// Magnify window pointer state, positions in Magnify-window pixels.
inline int m_button_pressed = 0;           // a flat-mode press awaits its release
inline int m_button2_x = 0;                // start of a pan (3-D: last motion point), x
inline int m_button2_y = 0;                // and y
inline int m_button3_y = 0;                  // 3-D scale drag: last y

// ---- colorbar_pointer.cpp (the colour bar's pointer handlers) -----------------------------------

RYZO_HANDLER(c_button1_motion_func);
RYZO_HANDLER(c_button2_motion_func);
RYZO_HANDLER(c_button3_motion_func);
RYZO_HANDLER(c_button_press_func);
RYZO_HANDLER(c_button_release_func);
// Colour bar: the y of the middle-button press (or wheel turn) in bar pixels, and the stretched
// colour-index table a drag computes; the release makes it color_indices.
inline int color_move_y = 0;
inline double new_color_indices[MAX_COLORS] = {};
// Stretches the ramp so that the colour at color_move_y moves to bar row y, stores the cells
// (writable visuals) or redraws the picture (read-only visuals).
void stretch_colorbar(int y);

// ---- line_pointer.cpp (the Line window's pointer handlers) --------------------------------------

RYZO_HANDLER(lineWindow_resizeCallback);
RYZO_HANDLER(l_button1_motion_func);
RYZO_HANDLER(l_button2_motion_func);
RYZO_HANDLER(l_button3_motion_func);
RYZO_HANDLER(l_button_press_func);
RYZO_HANDLER(l_button_release_func);
RYZO_HANDLER(l_keypress_func);
RYZO_HANDLER(l_motion_func);
// The histogram bin under Line-window x (needs a non-zero bin width; else bin 0).
[[nodiscard]] int histogram_bin_at(int x);

// ---- keyboard.cpp (keys of the Image and Magnify windows) ------------------------------------

RYZO_HANDLER(i_keypress_func);
// The key list of '?' for the Image (magnify 0) or the Magnify window (1), as written.
std::string key_help_text(int magnify);

// ---- property_callbacks.cpp (Properties window) ----------------------------------------------
void ovf_activateCallback(Widget w, XtPointer client, XtPointer call);
// ovf_field_hook: a header's overload value into the field, not counted as the user's change.
void ovf_field_shown(int value);
// The overload and underload fields' next commit is again the first (which fixes nothing).
void forget_field_commits();
void unf_activateCallback(Widget w, XtPointer client, XtPointer call);
void propertyWindowClose(Widget, XtPointer, XtPointer);
void ShowOvfCallback(Widget, XtPointer, XtPointer);
void ShowUnfCallback(Widget, XtPointer, XtPointer);
void RingsCallback(Widget, XtPointer, XtPointer);
// The Resolution Rings choice (0 off, 1 on, 2 Anchor1), by the radio or the socket's rings on
// and off: leaving Anchor1 gives back the rings held before it.
void choose_rings(long choice);
void SlabCombineCallback(Widget, XtPointer, XtPointer);
void LogScaleCallback(Widget, XtPointer, XtPointer);
// The userData of the armed toggle w; with a null w (socket, keys), that of the toggle now set
// in the radio box of that name inside window. -1 when there is none.
long arm_choice(Widget w, Widget window, const char *radio_box);
// The Resolution Rings radio shows show_rings, as the socket's rings command set it.
void show_rings_choice();
// An armed toggle's new state: the opposite of its state now (w, else fallback; 1 without one).
int arm_new_state(Widget w, Widget fallback);
int field_truncated(Widget field); // a text field's number, truncated to an int
void close_window(Widget top);    // unmanages a window's top widget
void put_picture_again();         // the Image window's picture and overlays, not mapped again

// ---- line_option_callbacks.cpp (the Line window's settings, expose and redraw) ------------------
// The Line-window settings' callbacks call the profiles of views/views_x.hpp
// (PROFILE_RESAMPLE in every coordinate: sample again along the stored shape) and the rubber-band
// shapes of features/features_x.hpp (mode 4: the shape drawn last; 3 forgets the Image window's
// circle).
void lw_activateCallback(Widget w, XtPointer client, XtPointer call);
void lw_Arrow_Cb(Widget, XtPointer, XtPointer);
void LineInterpCallback(Widget, XtPointer, XtPointer);
void LineModeCallback(Widget, XtPointer, XtPointer);
void PlotmodeCallback(Widget, XtPointer, XtPointer);
void LineSampleCallback(Widget, XtPointer, XtPointer);
void lineWindow_exposeCallback(Widget, XtPointer, XtPointer);
void lineWindowRedraw(); // the shape again and the profile sampled from the new image

// ---- load_window.cpp (the Load window, the File menu's Load, Return in the fields) --------------
void file_load_activateCallback(Widget w, XtPointer client, XtPointer call);
// Does nothing by design: the fields' first callback acts.
void nl_activateCallback(Widget w, XtPointer client, XtPointer call);
// Return in a Background or Save window field: focus to the next tab group.
void cr_activateCallback(Widget w, XtPointer client, XtPointer call);
void infolist_Callback(Widget w, XtPointer client, XtPointer call); // Info list: double-click
// The Load window's actions. The int forms return what their callers use: the apply action -1
// on failure, else 0 or the spot loader's count; the steps -1 when there is nothing to step to.
// The callbacks of the same names without "_action" run them for the window's controls.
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
void slab_Arrow_Cb(Widget w, XtPointer client, XtPointer call);
void slab_activateCallback(Widget w, XtPointer client, XtPointer call);
void stride_activateCallback(Widget w, XtPointer client, XtPointer call);
void AllSlabsCallback(Widget w, XtPointer client, XtPointer call);

// ---- background_callback.cpp (the Background window's Apply) --------------------------------

void bgsub_Callback(Widget w, XtPointer client, XtPointer call); // userData 0 loaded, 1 shown
inline image_record mar2; // a background file's values, held only during an Apply
// LAPACK's dgesv (OpenBLAS preferred), opened on first use: info, or -1 without a library.
int lapack_dgesv(int n, double *a, int *ipiv, double *b);

// ---- pred_callbacks.cpp (callbacks of the Predictions window) ------------------------------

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
// The arrows' steps: direction 0 up, 1 down, else n (s) unchanged; old is the value before.
[[nodiscard]] int next_max_spots(int old, int n, long direction);
[[nodiscard]] double next_min_sigma(int old, double s, long direction);
void PredsOnOff(int on); // socket: 1 shows the loaded spots, anything else hides them

// ---- info_callbacks.cpp (Info window) ----------------------------------------------------------
void infoWindowClose(Widget w, XtPointer client, XtPointer call);
[[nodiscard]] int info_line_is_bold(const char *line); // a data set of two or more dimensions
std::string info_list_line(const std::string &line);  // over 1000 characters: cut, "..."
void show_hdf5_header(); // the HDF5 listing into the Info list (not while a pick reloads)
// info_text_hook: the loader's text for the Info window; raise 0 only refreshes a shown one.
void info_window_text(const char *text, int raise);
// The current image's header text (for HDF5 files the object list) in the Info window: raise 1
// raises it first, 0 only refreshes it when it is shown.
void show_header_text(int raise);

// ---- file_scan.cpp ---------------------------------------------------------------------------
// The Load window's scan. Items: "../" first, then directories ("name/"), links ("name@") and
// the matching files, at most max_list_items in all.
inline constexpr size_t max_list_items = 20001;
inline int use_d_type = 0; // 1 while the listed directory's entries carry reliable types
// Each blank-separated pattern P not ending in a decompressor's suffix becomes P and P followed
// by each of compression_suffixes in any case (P.[zZ] P.[gG][zZ] ...), so that compressed copies
// are listed with it.
std::string zpend(const std::string &patterns);
[[nodiscard]] int check_d_type(const char *path); // 1: directory entries give every type
std::vector<std::string> ryzols(const std::string &dir, const std::string &patterns);
int filesort2_names(const char *a, const char *b); // digit runs compared by value
int filesort2(const void *a, const void *b);       // directories, links, then names
int sortbytime(const void *a, const void *b);      // directories, links, then newest first

// ---- load_paths.cpp --------------------------------------------------------------------------
std::string trim_right(std::string s); // trailing white space (isspace) removed
// Repeated '/' collapsed, "name/.." pairs removed (".." under the root stays there, leading
// ".." of a relative path kept), leading blanks dropped; a non-empty result ends in one '/'.
std::string fixdotdot(const std::string &path);
// The parent of a listed directory, '/' kept: "/d/e/" gives "/d/", "x" gives "./".
std::string dotdot(const std::string &path);
// Everything from the last '.' replaced by the extension of a save format (0 .asc, 1 .img,
// 2 .ps, 3 .tif, 4 .jpg); a name without '.' is kept. -1 for another format.
[[nodiscard]] int save_name_extension(std::string &name, int format);

// ---- control_callbacks.cpp (Control window callbacks, menus, Image and Magnify drawing areas) -
// Arm callbacks of radio and toggle buttons run before the state changes: the new state is the
// opposite of the one read. Called with null arguments (socket, keys, start-up) they take the
// state of the window's own widget: ColorCallback the Control window's userData (the map
// number the socket puts there), InvertCallback the Invert toggle, ScaleCallback,
// MagnifyCallback and MagnificationCallback the setting in force.

void message(const char *line); // the line as it is to standard error (say)
int widget_user_data(Widget w); // XmNuserData as an int; 0 for a null widget
// The state a toggle is about to take: the opposite of pressed's state, or of own_toggle's
// when called with a null widget; 1 when there is neither.
int toggle_new_state(Widget pressed, Widget own_toggle);
// The contrast fields show hist_end and hist_begin: "%d" when |hist_end| < 100001, else
// "%1.1e", both fields alike.
void show_contrast_fields();
// contrast_shown_hook: the fields after the automatic contrast, and the Weak Data toggle when
// the automatic choice changed it.
void contrast_shown(int begin, int end, int weak_data_changed);
// The colour-ramp curve of a slider position 0..100: 7.0 at 0, 1.3 at 50, 0.5 at 100.
[[nodiscard]] float contrast_alpha(int v);
void image_dA_createCallback(Widget w, XtPointer client, XtPointer call);
void image_dA_exposeCallback(Widget w, XtPointer client, XtPointer call);
void image_dA_destroyCallback(Widget w, XtPointer client, XtPointer call); // ends the run, 0
void i_expose_func(Widget w, XtPointer client, XEvent *event, Boolean *cont);
void m_expose_func(Widget w, XtPointer client, XEvent *event, Boolean *cont);
void magnifyWindow_exposeCallback(Widget w, XtPointer client, XtPointer call);
void ScaleCallback(Widget w, XtPointer client, XtPointer call);            // 0 1 2 3
void MagnifyCallback(Widget w, XtPointer client, XtPointer call);          // 0 1 2
void MagnificationCallback(Widget w, XtPointer client, XtPointer call);    // 0..7
void contrast_vcCallback(Widget w, XtPointer client, XtPointer call);
void contrast_dragCallback(Widget w, XtPointer client, XtPointer call);
void cmax_activateCallback(Widget w, XtPointer client, XtPointer call);
void cmin_activateCallback(Widget w, XtPointer client, XtPointer call);
void ColorCallback(Widget w, XtPointer client, XtPointer call); // 1 Gray, 0 Heat, 2 Rainbow
void InvertCallback(Widget w, XtPointer client, XtPointer call);
void InvertdaCallback(Widget w, XtPointer client, XtPointer call);
// Number of Colors (16, 32, 64, 0 = as many as can be had); a count that cannot be had keeps
// the colours in use.
void NcolorsCallback(Widget w, XtPointer client, XtPointer call);
void color_exposeCallback(Widget w, XtPointer client, XtPointer call);
void file_save_activateCallback(Widget w, XtPointer client, XtPointer call);
// The View menu's histograms in the Line window: the image's, the Magnify region's.
void show_ihistogram_cb(Widget w, XtPointer client, XtPointer call);
void show_mhistogram_cb(Widget w, XtPointer client, XtPointer call);
void show_header_cb(Widget w, XtPointer client, XtPointer call);
void show_predictions_cb(Widget w, XtPointer client, XtPointer call);
void show_statistics_cb(Widget w, XtPointer client, XtPointer call);
void show_settings_cb(Widget w, XtPointer client, XtPointer call);
void show_properties_cb(Widget w, XtPointer client, XtPointer call);
void edit_background_cb(Widget w, XtPointer client, XtPointer call);
void openhelpCB(Widget w, XtPointer client, XtPointer call); // help page 0..12

// ---- settings_callbacks.cpp (Settings window callbacks, numeric fields) ----------------------

inline XtIntervalId arrow_timer_id = 0; // repeat of the beam arrow held down; 0 none
// The beam centre moved by step internal pixels from what the fields show, in either unit,
// along x (axis 0) or y (1); the wrappers name the axis.
void beam_pos_modify(int axis, int step);
void beam_xpos_modify(int step);
void beam_ypos_modify(int step);
// The beam centre from the Settings window's beam fields (pixel mode: whole user pixels, the
// millimetres following; else millimetres), nothing redrawn; no fields, nothing changes.
// A centre beyond the bound of a header's centre is refused with the same message (also in the
// message log) and the fields show the centre in force again.
void beam_center_read_fields();
void show_beam_fields();        // the beam fields from the centre in force, in the unit chosen
void beam_center_from_fields(); // Return in a beam field: the centre from both fields
// The numeric-field rule for one typed character at position: digits; '.' and 'e' once each;
// '+' and '-' only at position 0. 1 accepted, 0 refused.
[[nodiscard]] int numeric_char_allowed(char c, long position, const char *contents);
void RyzoVerifyNumericCB(Widget w, XtPointer client, XtPointer call);
// A geometry field's value in the program's unit (a pixel size above 10 is micrometres, and the
// field then shows its mm). A value outside the quantity's range is refused: its message goes to
// the message log, the field shows current again, and current is returned. label names the
// field in the message.
[[nodiscard]] double geometry_field(Widget field, geometry_setting setting, const char *label,
                                    double current);
void twotheta_activateCallback(Widget w, XtPointer client, XtPointer call);
void wavelength_activateCallback(Widget w, XtPointer client, XtPointer call);
void distance_activateCallback(Widget w, XtPointer client, XtPointer call);
void pixelsize_activateCallback(Widget w, XtPointer client, XtPointer call);
void TwoThetaOrientationCallback(Widget w, XtPointer client, XtPointer call); // 0 horiz, 1 vert
void beam_x_activateCallback(Widget w, XtPointer client, XtPointer call);
void beam_y_activateCallback(Widget w, XtPointer client, XtPointer call);
void BeamCenterUnitsCallback(Widget w, XtPointer client, XtPointer call); // 0 mm, 1 pixels
void Beam_X_Arrow_Cb(Widget w, XtPointer client, XtPointer call); // arm/disarm; 0 right, 1 left
void Beam_Y_Arrow_Cb(Widget w, XtPointer client, XtPointer call); // arm/disarm; 0 up, 1 down
void FixDistanceSettingsCallback(Widget w, XtPointer client, XtPointer call);
void FixPixelSizeSettingsCallback(Widget w, XtPointer client, XtPointer call);
void FixWavelengthSettingsCallback(Widget w, XtPointer client, XtPointer call);
void FixBeamSettingsCallback(Widget w, XtPointer client, XtPointer call);
void FixTwothetaSettingsCallback(Widget w, XtPointer client, XtPointer call);
// Fix Contrast: the toggle, or the colour bar's pop-up ("Fix Contrast " 1, "Auto " 2).
void FixSettingsCallback(Widget w, XtPointer client, XtPointer call);
void SmallSpotsCallback(Widget w, XtPointer client, XtPointer call);
// Small Spots takes the smoothing to return to again at its next use.
void forget_small_spots_return();
void WeakDataCallback(Widget w, XtPointer client, XtPointer call);
void settingWindowClose(Widget w, XtPointer client, XtPointer call);

// ---- socket_listen.cpp (the command socket: listener, one client, framing) -----------------
// TCP listens on the loopback address unless RYZO_SOCKET_ALL_ADDRESSES is set (not "0"); the
// Unix-domain socket is made with mode 0600. Both sockets are non-blocking; while a client is
// connected the listener is not watched (a second client waits in the backlog).

inline int display_server_fd = -1; // the listener; -1 until opened (or when opening failed)
inline int display_client_fd = -1; // the connected client; -1 when none
inline constexpr size_t SOCKET_BUFFER_SIZE = 10240; // received text not yet cut, bytes

void init_display_socket(int port, Widget w);             // TCP listener, watched by callout
void init_display_socket_udp(const char *path, Widget w); // Unix-domain listener
[[nodiscard]] int api_socket(int port);                   // listening descriptor, or -1
[[nodiscard]] int api_socket_udp(const char *path);       // the same; refuses a non-socket file
[[nodiscard]] int check_for_connection(int listener); // accepted client, or -1 when none
void callout(XtPointer client, int *source, XtInputId *id); // input on listener or client
// Reads what the client sent (a bounded amount per call) and runs the complete commands;
// 0 keep the client, -1 close it (end of input, error, or a full buffer without a command end).
int read_port_raw(int fd);
// While a frame group is read: takes a waiting client, reads what it sent and runs, from the
// front of what is queued, the commands that may run at once (command_during_group).
void serve_socket_during_group();
// 1 when a queued command asks for another image (or the end): the group read gives way.
[[nodiscard]] int socket_command_replaces_group();
// The commands that waited for a group are run from the main loop, before any newer input.
void run_socket_commands_soon();
[[noreturn]] void cleanexit(int status);
// Cuts the complete commands off the front of text[0..n): each ends at a newline (kept) or at
// the word "ryzo_exec_command" (dropped); blank ones are skipped, the others handed to run.
// Returns the bytes used; the rest waits for its terminator.
size_t cut_commands(const char *text, size_t n, void (*run)(const char *command));

// ---- socket_commands.cpp (the socket's command language) -------------------------------------

inline constexpr int SPOT_TYPES = 256;             // entries of spottype
inline constexpr int MAX_SOCKET_SPOTS = MAX_SPOTS;  // load_spots refuses more
inline constexpr int MAX_SPOT_BOX = 4096;          // box sizes above are cut to this, image px
inline constexpr int MAX_SPOT_TYPE_SIZE = 4096;    // define_type refuses larger radii, image px
inline constexpr long LOG_MOST = 1L << 20;         // message log: characters kept at most
inline constexpr long LOG_KEPT = 3L << 18;         // what is left when the log is trimmed
inline constexpr float MAX_SPOT_COORDINATE = 1e7f; // spot lines beyond are bad input, image px
// Colour and circle radius (image pixels) of the uploaded spots of one type.
struct spot_type_entry {
    uint64_t pixel = 0;
    float size = 0;
};
inline spot_type_entry spottype[SPOT_TYPES] = {}; // written by define_type only

void parse_input(const char *command); // one command, possibly ending in a newline
// What a command that arrives while a frame group is being read does.
inline constexpr int GROUP_COMMAND_AT_ONCE = 0;  // runs at once (silent: windows, stepping)
inline constexpr int GROUP_COMMAND_WAITS = 1;    // runs when the group is shown, in order
inline constexpr int GROUP_COMMAND_REPLACES = 2; // stops the group, then runs
[[nodiscard]] int command_during_group(const char *command);
// 1 when the argument starts with the whole word, letters in any case ("magnifyXYZ" names
// "Magnify", "ma" does not).
[[nodiscard]] int prefix_match(const char *argument, const char *word);
// Two floats and an integer at the start of a command ("x y type"): 1 and the values, else 0
// (also for a position that is not finite or beyond MAX_SPOT_COORDINATE).
[[nodiscard]] int parse_spot_line(const char *command, float *x, float *y, long *type);
// The resolutions of a ring list (its first 255 characters, split at '"', ',' and blanks) in
// order of the text, at most cap; pieces that are no positive number are skipped with a message.
int parse_ring_list(const char *list, double *values, int cap);
[[nodiscard]] int clamp_box_size(int size); // -1 (the default box) .. MAX_SPOT_BOX

#undef RYZO_HANDLER
