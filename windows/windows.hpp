// Windows and dialogs: the conventions every window builder follows (argument lists, the
// position rule, caption modes), the twelve interface fonts, the caption bitmaps, the widget
// globals the shell relies on, and the builders. Each builder file appends its own section.
#pragma once

#include <Xm/Xm.h>

#include "core/core.hpp"
#include "render/render_x.hpp"
#include "windows/caption_pixmaps.hpp" // one pixmap global per caption, e.g. XClose_pixmap

// ---- builder_support.cpp (what every builder calls) ----------------------------------------

inline Widget global_parent = nullptr; // the application shell, parent of every dialog shell
inline XtAppContext app_context = nullptr;
inline int ryzo_screen_width = 0; // width of the application shell's screen, pixels
inline int ryzo_screen_height = 0;

// Registers the String to XmString and XmStringTable converters (a newline in a caption
// starts a new line; list items are separated by commas). Registering again changes nothing.
void RegisterBxConverters(XtAppContext app);
// ButtonPress handler with a pop-up menu as client data: posts it on the menu's whichButton.
void MENU_POST(Widget w, XtPointer menu, XEvent *event, Boolean *cont);
// Appends x and y of a top widget by the position rule: x = ryzo_screen_width +
// win_pos_delta_x - default_x, y = win_pos_delta_y + default_y; nothing with
// -no_default_win_pos.
void window_position_args(int *n, Arg *args, int default_x, int default_y);
// Recolours the scroll bars among the children of a scrolled window to the window colours.
int fixcolor(Widget scrolled_window);

// ---- fonts.cpp (the twelve interface fonts) ------------------------------------------------

inline constexpr int RYZO_FONT_SLOTS = 12;
inline constexpr int RYZO_FONT_CHOICES = 10;
inline constexpr int RYZO_FONT_NAME_SIZE = 80;
// Slot 0 bold 12 pt (captions), 2 medium 12 pt (fields, lists), 8 monospaced 12 pt (manual,
// header text); the others are drawing fonts (see initfonts2).
inline XmFontList ryzo_fontList[RYZO_FONT_SLOTS] = {};
inline XFontStruct *ryzo_fontStruct[RYZO_FONT_SLOTS] = {};
inline char ryzo_fontName[RYZO_FONT_SLOTS][RYZO_FONT_NAME_SIZE] = {};
extern const char ryzo_font_choices[RYZO_FONT_SLOTS][RYZO_FONT_CHOICES][RYZO_FONT_NAME_SIZE];

// Fills every slot with the first candidate that loads; a slot with none ends the run (255).
void initfonts2(Display *dpy);

// ---- caption_bitmaps.cpp (captions shown as compiled-in bitmaps) ---------------------------

// One caption: its name ("X" + the label text through fixstring), 13 rows of 1-bit pixels
// stored as a negative (a set bit is background), its background and whether a greyed copy
// is made for insensitive widgets.
struct label_bitmap {
    const char *name;
    int width;
    int height;
    const unsigned char *bits; // (width + 7) / 8 bytes a row, least significant bit leftmost
    int peach_puff;            // background: 1 Peach Puff, 0 Papaya Whip
    int greyable;
    Pixmap *pixmap; // the caption's global, e.g. XClose_pixmap
};
extern const label_bitmap label_bitmaps[]; // caption_data.cpp, drawn by tools/make_captions
extern const int label_bitmap_count;       // 161
// Index of the caption named name in label_bitmaps, -1 when there is none.
[[nodiscard]] int find_label_bitmap(const char *name);

void init_xbm(Widget parent);     // caption mode 1: makes every caption's pixmap, once
void save_xbm(Widget w);          // caption mode 2: does nothing
void myfontfix(Arg *args, int n); // caption mode 1: caption text -> bitmap, in place
void fixstring(char *text);       // the caption-name rule, in place, after the leading "X"
void GetLabel2(XmString s, char *buf, size_t size); // plain text of a compound string
Pixmap dtb_create_greyed_pixmap(Pixmap pixmap);     // insensitive copy; the same at depth 8
Pixmap myXCreatePixmapFromBitmapData(Display *dpy, Drawable d, unsigned char *bits, unsigned width,
                                     unsigned height, Pixel fg, Pixel bg, unsigned depth);

// ---- widget globals the shell relies on ----------------------------------------------------
// Set by the builders; null until the window's builder has run. userData values are listed
// beside the controls that share one callback.

// Top widgets (one per window).
inline Widget ryzo_helpDialog = nullptr, settingWindow = nullptr, propertyWindow = nullptr,
              lineWindow = nullptr, controlWindow = nullptr, magnifyWindow = nullptr,
              fc_dialog = nullptr, backgroundWindow = nullptr, saveWindow = nullptr,
              infoWindow = nullptr, predWindow = nullptr, statWindow = nullptr,
              imageWindow = nullptr;
inline Widget topLevelShell = nullptr; // the Image window's pop-up shell, "Ryzo"

// Help dialog: help pages 0 to 12.
inline Widget ryzo_Help_Window = nullptr, control_Help_Window = nullptr,
              magnify_Help_Window = nullptr, line_Help_Window = nullptr, load_Help_Window = nullptr,
              save_Help_Window = nullptr, histogram_Help_Window = nullptr,
              image_header_Help_Window = nullptr, predictions_Help_Window = nullptr,
              statistics_Help_Window = nullptr, settings_Help_Window = nullptr,
              properties_Help_Window = nullptr, background_Help_Window = nullptr;

// Settings window.
inline Widget wavelength_textField = nullptr, distance_textField = nullptr,
              pixelsize_textField = nullptr, theta_textField = nullptr, beam_x_textField = nullptr,
              beam_y_textField = nullptr;
inline Widget fixsettingstoggleButton = nullptr, // Fix Contrast
    fixsettingstoggleButton1 = nullptr,          // distance
    fixsettingstoggleButton2 = nullptr,          // pixel size
    fixsettingstoggleButton3 = nullptr,          // wavelength
    fixsettingstoggleButton4 = nullptr,          // beam centre
    fixsettingstoggleButton5 = nullptr;          // two-theta
inline Widget smallspotstoggleButton = nullptr, weakdatatoggleButton = nullptr,
              toggle_beam_center_mm = nullptr, toggle_beam_center_pixels = nullptr,
              twotheta_horiz_toggleButton = nullptr, twotheta_vert_toggleButton = nullptr;

// Properties window. Radio userData: Interpolation None 0, Linear 1, Spline 2
// (LineInterpCallback); Plot Type line 4, circle by centre 1, by edge 0, radius 3
// (LineModeCallback); Plot Mode Dots 0, Line 1, Pixel 2 (PlotmodeCallback); Over Sampling
// 1, 2, 4, 8 (LineSampleCallback); Thickness arrows down 1, up 0 (lw_Arrow_Cb).
inline Widget ovf_textField = nullptr, unf_textField = nullptr, showovftoggleButton = nullptr,
              showunftoggleButton = nullptr, lw_textField = nullptr;

// Line and Magnify windows.
inline Widget line_drawingArea = nullptr, magnify_drawingArea = nullptr;

// Control window (controlWindow's userData carries the colour-map number for ColorCallback).
inline Widget textwindow = nullptr, ryzoworking_text = nullptr, fileLoadButton = nullptr,
              contrast_slider = nullptr, cmin_textField = nullptr, cmax_textField = nullptr,
              toggleButton_Color_Gray = nullptr, toggleButton_Color_Heat = nullptr,
              toggleButton_Color_Rainbow = nullptr, toggle_invert = nullptr,
              color_drawingArea = nullptr, magnification_radioBox = nullptr;
inline Widget toggleButton_Magnification_1 = nullptr, toggleButton_Magnification_2 = nullptr,
              toggleButton_Magnification_4 = nullptr, toggleButton_Magnification_8 = nullptr,
              toggleButton_Magnification_16 = nullptr, toggleButton_Magnification_32 = nullptr,
              toggleButton_Magnification_64 = nullptr, toggleButton_Magnification_128 = nullptr;

// Load window (Slabs arrows: userData 0 up, 1 down).
inline Widget fcdir_textField = nullptr, fcfile_textField = nullptr, fcpat_textField = nullptr,
              fcgroup_textField = nullptr, fcslab_textField = nullptr, slabs_textField = nullptr,
              stride_textField = nullptr, fc_list = nullptr, allslabstoggleButton = nullptr,
              Slab_label = nullptr, Thick_label = nullptr, slab_Up_arrowButton = nullptr,
              slab_Down_arrowButton = nullptr, movie_pushButton = nullptr,
              movie_reverse_pushButton = nullptr;
inline Pixmap play_movie_pixmap = 0, play_movie_reverse_pixmap = 0, stop_movie_pixmap = 0;

// Background window ("Displayed" userData 1, "Original" 0, both bgsub_Callback).
inline Widget bgfract_textField = nullptr, bgdir_textField = nullptr, bgfile_textField = nullptr,
              bgfile_bulletinBoard = nullptr, bgmode_bulletinBoard = nullptr,
              sub_bulletinBoard = nullptr, bgfile_label = nullptr, bgmode_label = nullptr,
              sub_label = nullptr, toggle_bg_Auto = nullptr, toggle_bg_File = nullptr,
              toggle_bg_Local = nullptr, toggle_bg_Global = nullptr, toggle_show_bg = nullptr,
              toggle_show_spots = nullptr, toggle_div_spots = nullptr;

// Save window.
inline Widget savedir_textField = nullptr, savefile_textField = nullptr, toggle_saveascii = nullptr,
              toggle_savebinary = nullptr, toggle_saveps = nullptr, toggle_savetiff = nullptr,
              toggle_savejpeg = nullptr;

// Info window.
inline Widget infotext = nullptr, ScrolledinfoWindow = nullptr, infolist = nullptr;

// Predictions window.
inline Widget showPredtoggleButton = nullptr, textField_dps_nspots = nullptr,
              textField_dps_isigma = nullptr, textField_dps_minspacing = nullptr,
              ignoreIcetoggleButton = nullptr, fastpeaksearchtoggleButton = nullptr,
              avoidzeropixelstoggleButton = nullptr, h_textField = nullptr, k_textField = nullptr,
              l_textField = nullptr, hkl_x_textField = nullptr, hkl_y_textField = nullptr;

// Statistics window.
inline Widget cmass_x_pixels = nullptr, cmass_y_pixels = nullptr, cmass_x_mm = nullptr,
              cmass_y_mm = nullptr, cmass_box_x = nullptr, cmass_box_y = nullptr,
              stat_avg = nullptr, stat_sdev = nullptr, stat_min = nullptr, stat_max = nullptr;

// Image window.
inline Widget image_drawingArea = nullptr;

// ---- the builders (called once each at start-up, in this order) ----------------------------
// Each takes the application shell, builds its dialog shell and tree, stores the top widget
// in its global and returns it unmanaged. Until a window's builder exists it is an inert
// entry (windows/inert_builders.cpp) that returns nullptr.

Widget Createryzo_helpDialog(Widget parent);
Widget CreatesettingWindow(Widget parent);
Widget CreatepropertyWindow(Widget parent);
Widget CreatelineWindow(Widget parent);
Widget CreatecontrolWindow(Widget parent);
Widget CreatemagnifyWindow(Widget parent);
Widget Createfc_dialog(Widget parent);
Widget CreatebackgroundWindow(Widget parent);
Widget CreatesaveWindow(Widget parent);
Widget CreateinfoWindow(Widget parent);
Widget CreatepredWindow(Widget parent);
Widget CreatestatWindow(Widget parent); // stat_window.cpp
Widget CreateimageWindow(Widget shell); // image_window.cpp: inside topLevelShell

// ---- build_args.cpp (argument lists of the Help, Settings, Properties and Line builders) ---
// One widget's argument list in the order the builders fill it: visual arguments, the class
// values, the widget's own resources, the caption font; myfontfix runs just before creation.
struct build_args {
    static constexpr int MAX_ARGS = 48;
    Arg args[MAX_ARGS];
    int n = 0;
    Widget conv = nullptr; // converts colour names and captions on its display
    explicit build_args(Widget conv_widget);
    void add(const char *resource, XtArgVal value);
    void colour(const char *resource, const char *name); // left out when the name fails
    void caption(const char *text);                      // labelString
    void caption_font();               // caption mode 1: labelType XmPIXMAP, else font slot 0
    void font(int slot);               // fontList from ryzo_fontList
    void position(int default_x, int default_y); // the position rule
    // Runs myfontfix, creates, manages unless told not to, and calls save_xbm in mode 2.
    Widget create(Widget (*constructor)(Widget, String, ArgList, Cardinal), Widget parent,
                  const char *name, bool manage = true);
};
// The window's dialog shell: visual arguments, title, position (when given) and size.
Widget create_dialog_shell(Widget parent, const char *name, const char *title, int x, int y,
                           int width, int height, bool has_position);
// Class values shared by every window.
void label_class(build_args &a);
void push_button_class(build_args &a);
void toggle_class(build_args &a, int indicator_size); // 16 check box, 14 in a radio box
void text_field_class(build_args &a);                 // font slot 2, value ""
void radio_box_class(build_args &a);
void group_frame_class(build_args &a);
void arrow_class(build_args &a);
void geometry(build_args &a, int x, int y, int width, int height);

// ---- help_dialog.cpp -------------------------------------------------------------------------
// Globals above: ryzo_helpDialog and its pages ryzo_Help_Window ... background_Help_Window
// (scrolled windows, created unmanaged; the Help menu manages one at a time). Here the Text
// inside each page, named as its page with "_Text" appended.
inline constexpr int HELP_PAGES = 13;
inline Widget ryzo_Help_Window_Text = nullptr, control_Help_Window_Text = nullptr,
              magnify_Help_Window_Text = nullptr, line_Help_Window_Text = nullptr,
              load_Help_Window_Text = nullptr, save_Help_Window_Text = nullptr,
              histogram_Help_Window_Text = nullptr, image_header_Help_Window_Text = nullptr,
              predictions_Help_Window_Text = nullptr, statistics_Help_Window_Text = nullptr,
              settings_Help_Window_Text = nullptr, properties_Help_Window_Text = nullptr,
              background_Help_Window_Text = nullptr;

// ---- help_pages.cpp --------------------------------------------------------------------------
extern const char *const help_page_texts[HELP_PAGES]; // page order, without the final "\n"

// ---- settings_window.cpp ---------------------------------------------------------------------
// Globals above: settingWindow, its six fields and twelve toggles ("Horiz." userData 0,
// "Vert." 1; "mm" 0, "pixels" 1; the beam arrows right/up 0, left/down 1). The units box
// (magnify_radioBox2), frames, labels and arrows are not kept.
inline Widget twotheta_radioBox = nullptr;

// ---- property_window.cpp ---------------------------------------------------------------------
// Globals above: propertyWindow, lw_textField, ovf_textField, unf_textField and the two "Show
// Pixels" toggles. More radio userData: Number of Colors 16, 32, 64, Max 0 (NcolorsCallback);
// Rings On 1, Off 0, Anchor1 2 (RingsCallback); Slab Sum 1, Avg 0 (SlabCombineCallback);
// Scale Linear 1, Log 0 (LogScaleCallback). The Spline toggle is built but never managed.

// ---- line_window.cpp -------------------------------------------------------------------------
// Globals above: lineWindow (its size follows the shell) and line_drawingArea, its only child.
