// Windows and dialogs: the conventions every window builder follows (argument lists, the
// position rule, caption modes), the twelve interface fonts, the caption bitmaps, the widget
// globals the shell relies on, and the builders. Each builder file appends its own section: its
// builder takes the application shell, builds its dialog shell and tree, stores the top widget
// in its global and returns it unmanaged (viewer_main.cpp calls each once at start-up).
#pragma once

#include <Xm/Xm.h>

#include "core/core.hpp"
#include "render/render_x.hpp"
#include "windows/caption_name.hpp"    // fixstring, the caption-name rule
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
// The same for the slots first .. last - 1 only, in order (initfonts2 is slots 0 .. 11).
void load_font_slots(Display *dpy, int first, int last);
// Slots 0 .. 2, all the Control and Image windows use: a run loads them before it shows those
// windows and the rest after.
inline constexpr int RYZO_FIRST_FONT_SLOTS = 3;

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

void init_xbm(Widget parent);     // caption mode 1: makes every caption's pixmap not made yet
void save_xbm(Widget w);          // caption mode 2: does nothing
void myfontfix(Arg *args, int n); // caption mode 1: caption text -> bitmap, in place
void GetLabel2(XmString s, char *buf, size_t size); // plain text of a compound string
Pixmap dtb_create_greyed_pixmap(Pixmap pixmap);     // insensitive copy; the same at depth 8
Pixmap myXCreatePixmapFromBitmapData(Display *dpy, Drawable d, unsigned char *bits, unsigned width,
                                     unsigned height, Pixel fg, Pixel bg, unsigned depth);

// ---- widget globals the shell relies on ----------------------------------------------------
// Set by the builders; null until the window's builder has run. userData values are listed
// beside the controls that share one callback.

// Top widgets (one per window).
inline Widget ryzo_helpDialog = nullptr;  // Help dialog
inline Widget settingWindow = nullptr;    // Settings window
inline Widget propertyWindow = nullptr;   // Properties window
inline Widget lineWindow = nullptr;       // Line window
inline Widget controlWindow = nullptr;    // Control window
inline Widget magnifyWindow = nullptr;    // Magnify window
inline Widget fc_dialog = nullptr;        // Load window
inline Widget backgroundWindow = nullptr; // Background window
inline Widget saveWindow = nullptr;       // Save window
inline Widget infoWindow = nullptr;       // Info window
inline Widget predWindow = nullptr;       // Predictions window
inline Widget statWindow = nullptr;       // Statistics window
inline Widget imageWindow = nullptr;      // Image window, inside topLevelShell
inline Widget topLevelShell = nullptr; // the Image window's pop-up shell, "Ryzo"

// Help dialog: help pages 0 to 12.
inline Widget ryzo_Help_Window = nullptr;
inline Widget control_Help_Window = nullptr;
inline Widget magnify_Help_Window = nullptr;
inline Widget line_Help_Window = nullptr;
inline Widget load_Help_Window = nullptr;
inline Widget save_Help_Window = nullptr;
inline Widget histogram_Help_Window = nullptr;
inline Widget image_header_Help_Window = nullptr;
inline Widget predictions_Help_Window = nullptr;
inline Widget statistics_Help_Window = nullptr;
inline Widget settings_Help_Window = nullptr;
inline Widget properties_Help_Window = nullptr;
inline Widget background_Help_Window = nullptr;

// Settings window.
inline Widget wavelength_textField = nullptr;
inline Widget distance_textField = nullptr;
inline Widget pixelsize_textField = nullptr;
inline Widget theta_textField = nullptr;
inline Widget beam_x_textField = nullptr;
inline Widget beam_y_textField = nullptr;
inline Widget fixsettingstoggleButton = nullptr;  // Fix Contrast
inline Widget fixsettingstoggleButton1 = nullptr; // distance
inline Widget fixsettingstoggleButton2 = nullptr; // pixel size
inline Widget fixsettingstoggleButton3 = nullptr; // wavelength
inline Widget fixsettingstoggleButton4 = nullptr; // beam centre
inline Widget fixsettingstoggleButton5 = nullptr; // two-theta
inline Widget smallspotstoggleButton = nullptr;
inline Widget weakdatatoggleButton = nullptr;
inline Widget toggle_beam_center_mm = nullptr;
inline Widget toggle_beam_center_pixels = nullptr;
inline Widget twotheta_horiz_toggleButton = nullptr;
inline Widget twotheta_vert_toggleButton = nullptr;

// Properties window. Radio userData: Interpolation None 0, Linear 1, Spline 2
// (LineInterpCallback); Plot Type line 4, circle by centre 1, by edge 0, radius 3
// (LineModeCallback); Plot Mode Dots 0, Line 1, Pixel 2 (PlotmodeCallback); Over Sampling
// 1, 2, 4, 8 (LineSampleCallback); Thickness arrows down 1, up 0 (lw_Arrow_Cb).
inline Widget ovf_textField = nullptr;
inline Widget unf_textField = nullptr;
inline Widget showovftoggleButton = nullptr;
inline Widget showunftoggleButton = nullptr;
inline Widget lw_textField = nullptr;

// Line and Magnify windows.
inline Widget line_drawingArea = nullptr;
inline Widget magnify_drawingArea = nullptr;

// Control window (controlWindow has no userData: ColorCallback reads the toggle it is handed).
inline Widget textwindow = nullptr;       // the message log
inline Widget ryzoworking_text = nullptr; // the status field ("Working...")
inline Widget fileLoadButton = nullptr;   // File menu's Load
inline Widget contrast_slider = nullptr;
inline Widget cmin_textField = nullptr;
inline Widget cmax_textField = nullptr;
// The Colormap toggles live in their maps' rows (color_map_toggles, render_x.hpp).
inline Widget &toggleButton_Color_Gray = color_map_toggles[color_map_row(COLOR_MAP_GRAY)];
inline Widget &toggleButton_Color_Heat = color_map_toggles[color_map_row(COLOR_MAP_HEAT)];
inline Widget &toggleButton_Color_Rainbow = color_map_toggles[color_map_row(COLOR_MAP_RAINBOW)];
inline Widget toggle_invert = nullptr;
inline Widget color_drawingArea = nullptr;
inline Widget magnification_radioBox = nullptr;
inline Widget toggleButton_Magnification_1 = nullptr;
inline Widget toggleButton_Magnification_2 = nullptr;
inline Widget toggleButton_Magnification_4 = nullptr;
inline Widget toggleButton_Magnification_8 = nullptr;
inline Widget toggleButton_Magnification_16 = nullptr;
inline Widget toggleButton_Magnification_32 = nullptr;
inline Widget toggleButton_Magnification_64 = nullptr;
inline Widget toggleButton_Magnification_128 = nullptr;

// Load window (Slabs arrows: userData 0 up, 1 down).
inline Widget fcdir_textField = nullptr;
inline Widget fcfile_textField = nullptr;
inline Widget fcpat_textField = nullptr;
inline Widget fcgroup_textField = nullptr;
inline Widget fcslab_textField = nullptr;
inline Widget slabs_textField = nullptr;
inline Widget stride_textField = nullptr;
inline Widget fc_list = nullptr; // the file list
inline Widget allslabstoggleButton = nullptr;
inline Widget Slab_label = nullptr;
inline Widget Thick_label = nullptr;
inline Widget slab_Up_arrowButton = nullptr;
inline Widget slab_Down_arrowButton = nullptr;
inline Widget movie_pushButton = nullptr;
inline Widget movie_reverse_pushButton = nullptr;
inline Pixmap play_movie_pixmap = 0;
inline Pixmap play_movie_reverse_pixmap = 0;
inline Pixmap stop_movie_pixmap = 0;

// Background window ("Displayed" userData 1, "Original" 0, both bgsub_Callback).
inline Widget bgfract_textField = nullptr;
inline Widget bgdir_textField = nullptr;
inline Widget bgfile_textField = nullptr;
inline Widget bgfile_bulletinBoard = nullptr;
inline Widget bgmode_bulletinBoard = nullptr;
inline Widget sub_bulletinBoard = nullptr;
inline Widget bgfile_label = nullptr;
inline Widget bgmode_label = nullptr;
inline Widget sub_label = nullptr;
inline Widget toggle_bg_Auto = nullptr;
inline Widget toggle_bg_File = nullptr;
inline Widget toggle_bg_Local = nullptr;
inline Widget toggle_bg_Global = nullptr;
inline Widget toggle_show_bg = nullptr;
inline Widget toggle_show_spots = nullptr;
inline Widget toggle_div_spots = nullptr;

// Save window.
inline Widget savedir_textField = nullptr;
inline Widget savefile_textField = nullptr;
inline Widget toggle_saveascii = nullptr;
inline Widget toggle_savebinary = nullptr;
inline Widget toggle_saveps = nullptr;
inline Widget toggle_savetiff = nullptr;
inline Widget toggle_savejpeg = nullptr;

// Info window.
inline Widget infotext = nullptr;           // the header text
inline Widget ScrolledinfoWindow = nullptr; // the header text's scrolled window
inline Widget infolist = nullptr;           // the HDF5 listing (managed when shown)

// Predictions window.
inline Widget showPredtoggleButton = nullptr;
inline Widget textField_dps_nspots = nullptr;
inline Widget textField_dps_isigma = nullptr;
inline Widget textField_dps_minspacing = nullptr;
inline Widget ignoreIcetoggleButton = nullptr;
inline Widget fastpeaksearchtoggleButton = nullptr;
inline Widget avoidzeropixelstoggleButton = nullptr;
inline Widget h_textField = nullptr;
inline Widget k_textField = nullptr;
inline Widget l_textField = nullptr;
inline Widget hkl_x_textField = nullptr;
inline Widget hkl_y_textField = nullptr;

// Statistics window.
inline Widget cmass_x_pixels = nullptr;
inline Widget cmass_y_pixels = nullptr;
inline Widget cmass_x_mm = nullptr;
inline Widget cmass_y_mm = nullptr;
inline Widget cmass_box_x = nullptr;
inline Widget cmass_box_y = nullptr;
inline Widget stat_avg = nullptr;
inline Widget stat_sdev = nullptr;
inline Widget stat_min = nullptr;
inline Widget stat_max = nullptr;

// Image window.
inline Widget image_drawingArea = nullptr;

#include <limits> // widget_args::unset

// ---- widget_args.cpp (one widget's argument list; the class values of every window) -------

using widget_constructor = Widget (*)(Widget parent, String name, ArgList args, Cardinal n);

// The argument list of one widget while a builder fills it, in the order the builders fill it:
// the visual arguments, the class values, the widget's own resources, the caption font.
// Colours and captions are converted by name against ref (an entry is added only when the
// conversion succeeds); later entries for the same resource override earlier ones. Owns the
// compound strings it converted and frees them when it goes (the widget keeps its own copy).
class widget_args {
  public:
    static constexpr int max_args = 48;
    static constexpr int unset = std::numeric_limits<int>::min(); // geometry value not given
    explicit widget_args(Widget ref);
    ~widget_args();
    widget_args(const widget_args &) = delete;
    widget_args &operator=(const widget_args &) = delete;

    void set(const char *name, XtArgVal value);
    void set_pointer(const char *name, const void *value);
    void colour(const char *name, const char *colour_name); // one of the interface colours
    void caption(const char *text);                         // labelString
    // Caption mode 1: labelType XmPIXMAP (and the "RYZO_SPACE" placeholder for a greyable
    // caption); otherwise font slot 0.
    void caption_font(bool greyable = false);
    void font(int slot); // fontList of ryzo_fontList[slot], in every caption mode
    void geometry(int x, int y, int width = unset, int height = unset); // unset ones left out
    void user_data(int value);
    void position(int default_x, int default_y); // the position rule of the top widgets
    // myfontfix, then the constructor under the exact name; managed unless told not to;
    // save_xbm in caption mode 2.
    Widget create(widget_constructor make, Widget parent, const char *name, bool manage = true);
    void attach_to(Widget w); // XtSetValues (the Form attachments after the tree exists)

    Arg args[max_args];
    int n = 0;

  private:
    static constexpr int max_strings = 2;
    Widget ref_;
    XmString strings_[max_strings] = {};
    int nstrings_ = 0;
};

// Class values (colours, shadows, fonts, margins) that a widget has unless its window says
// otherwise; a builder appends them before the widget's own resources.
void label_class(widget_args &a);
void push_button_class(widget_args &a);
void toggle_class(widget_args &a, int indicator_size); // 16 stand-alone, 14 in a radio box
void text_field_class(widget_args &a);                 // font slot 2, value ""
void group_frame_class(widget_args &a);                // a BulletinBoard drawn as an etched frame
void radio_box_class(widget_args &a);                  // isHomogeneous is each box's own
void arrow_class(widget_args &a);
// A multi-line Text the user reads but does not edit (message log, header, help pages): white,
// word-wrapped, no highlight; each window adds its font.
void read_only_text_class(widget_args &a);
// A caption label at x, y of the given size: the label class, the text, its alignment, whether
// it resizes to its text, and the caption font (greyable as for widget_args::caption_font).
Widget create_caption_label(Widget parent, const char *name, int x, int y, int width, int height,
                            const char *text, unsigned char alignment, Boolean recompute,
                            bool greyable = false);
// The top widget of a dialog window (a Form or BulletinBoard inside its shell, unmanaged):
// Papaya Whip on Black, no auto-unmanage, the position rule from default_x, default_y, and
// its own size, which may differ from the shell's.
Widget create_top_window(widget_constructor make, Widget shell, const char *name, int default_x,
                         int default_y, int width, int height);
// The window's dialog shell under the application shell: title, x and y (unless unset), size.
Widget create_dialog_shell(Widget parent, const char *name, const char *title, int x, int y,
                           int width, int height);
void add_callback(Widget w, const char *reason, XtCallbackProc proc); // no client data
// One choice of a two-item pop-up menu: its caption and the userData its callback reads.
struct popup_choice {
    const char *caption;
    int user_data;
};
// The pop-up menu "popupMenu" of a widget (145 x 50, unmanaged) with its items "pushButton10"
// and "pushButton11" (push buttons, marginHeight 2) calling callback; mouse button 3 over the
// widget posts it (MENU_POST).
void create_popup_menu(Widget over, popup_choice first, popup_choice second,
                       XtCallbackProc callback);

// Form constraints of one child, set after creation with one XtSetValues (visual arguments
// first). Sides in the order top, bottom, left, right; a side left untouched keeps its default.
struct FormSide {
    static constexpr int untouched = -1;
    int attachment = untouched; // XmATTACH_FORM, XmATTACH_WIDGET, XmATTACH_SELF, ...
    int offset = widget_args::unset;
    Widget to = nullptr; // for XmATTACH_WIDGET
};
struct FormSides {
    FormSide side[4]; // top, bottom, left, right
};
void attach_to_form(Widget w, const FormSides &sides);

// ---- help_dialog.cpp -------------------------------------------------------------------------
Widget Createryzo_helpDialog(Widget parent);
// Globals above: ryzo_helpDialog and its pages ryzo_Help_Window ... background_Help_Window
// (scrolled windows, created unmanaged; the Help menu manages one at a time). Here the Text
// inside each page, named as its page with "_Text" appended.
inline constexpr int HELP_PAGES = 13;
inline Widget ryzo_Help_Window_Text = nullptr;
inline Widget control_Help_Window_Text = nullptr;
inline Widget magnify_Help_Window_Text = nullptr;
inline Widget line_Help_Window_Text = nullptr;
inline Widget load_Help_Window_Text = nullptr;
inline Widget save_Help_Window_Text = nullptr;
inline Widget histogram_Help_Window_Text = nullptr;
inline Widget image_header_Help_Window_Text = nullptr;
inline Widget predictions_Help_Window_Text = nullptr;
inline Widget statistics_Help_Window_Text = nullptr;
inline Widget settings_Help_Window_Text = nullptr;
inline Widget properties_Help_Window_Text = nullptr;
inline Widget background_Help_Window_Text = nullptr;

// ---- help_pages.cpp --------------------------------------------------------------------------
extern const char *const help_page_texts[HELP_PAGES]; // page order, without the final "\n"

// ---- settings_window.cpp ---------------------------------------------------------------------
// Globals above: settingWindow, its six fields and twelve toggles ("Horiz." userData 0,
// "Vert." 1; "mm" 0, "pixels" 1; the beam arrows right/up 0, left/down 1). The units box
// (magnify_radioBox2), frames, labels and arrows are not kept.
Widget CreatesettingWindow(Widget parent);
inline Widget twotheta_radioBox = nullptr;

// ---- property_window.cpp ---------------------------------------------------------------------
// Globals above: propertyWindow, lw_textField, ovf_textField, unf_textField and the two "Show
// Pixels" toggles. More radio userData: Number of Colors 16, 32, 64, Max 0 (NcolorsCallback);
// Rings On 1, Off 0, Anchor1 2 (RingsCallback); Slab Sum 1, Avg 0 (SlabCombineCallback);
// Scale Linear 1, Log 0 (LogScaleCallback). The Spline toggle is built but never managed.
Widget CreatepropertyWindow(Widget parent);

// ---- line_window.cpp -------------------------------------------------------------------------
// Globals above: lineWindow (its size follows the shell) and line_drawingArea, its only child.
Widget CreatelineWindow(Widget parent);

// ---- control_window.cpp (Control window: frame, menus, message log, status field) ----------
// controlWindow carries no userData: ColorCallback reads the map from the toggle it is handed.
// Help menu items: userData 0 to 12, the help page openhelpCB shows (0 the manual, 1 Control,
// 2 Magnify, 3 Line, 4 Load, 5 Save, 6 histograms, 7 image header, 8 Predictions,
// 9 Statistics, 10 Settings, 11 Properties, 12 Background).
Widget CreatecontrolWindow(Widget parent);
// CreatecontrolWindow in two steps, for a start-up that shows the window before its menus
// are needed: the window with the menu bar's titles, then the menus under them and the colour
// bar's pop-up menu (found through controlWindow). Together they build the same tree.
Widget CreatecontrolWindow_titles(Widget parent);
void build_control_menu_panes();

// ---- control_display.cpp (Control window: display controls) --------------------------------
// Radio userData: Scale 25% 2, 50% 1, 100% 0, Auto 3 (ScaleCallback); Colormap Gray 1, Heat 0,
// Rainbow 2 (ColorCallback); Magnify mode 3-D 2, Pixels 1, Values 0 (MagnifyCallback);
// Magnification 1 5, 2 6, 4 0, 8 1, 16 2, 32 3, 64 4, 128 7 (MagnificationCallback). The
// colour bar's pop-up: "Fix Contrast " 1, "Auto " 2 (FixSettingsCallback).

inline Widget toggle_pixels = nullptr; // Magnify mode Pixels
inline Widget toggle_values = nullptr; // Magnify mode Values

// Called by CreatecontrolWindow at their places in the creation order: the Magnification and
// Colormap captions with the Invert frame; the contrast limits, Colormap box, colour bar,
// slider, Magnification and Magnify-mode boxes; the Scale caption and box.
void build_control_captions_and_invert(Widget form);
void build_control_contrast_and_magnify(Widget form);
void build_control_scale(Widget form);
// The colour bar's pop-up menu, made with the menu bar's menus (build_control_menu_panes).
void build_colour_bar_menu();

// ---- magnify_window.cpp (Magnify window) ---------------------------------------------------
// magnifyWindow and magnify_drawingArea only; start-up sizes the area to the board.
Widget CreatemagnifyWindow(Widget parent);

// ---- movie_bitmaps.cpp (pictures of the Load window's step and movie buttons) ----------------

template <int W, int H> struct MovieBitmap {
    unsigned char bits[(W + 7) / 8 * H]; // X bitmap rows, least significant bit leftmost
};
extern const MovieBitmap<22, 22> play_movie_bits, play_movie_reverse_bits, stop_movie_bits;
extern const MovieBitmap<27, 27> forward_bits, reverse_bits;

// ---- load_window.cpp (Load window) ---------------------------------------------------------
// The fields start from slab_thickness, current_slab + 1, stride_length and ngroups. The sort
// pop-up's items: "Sort by Time" userData 0, "Sort Alphabetically" 1 (fc_sortCallback).
Widget Createfc_dialog(Widget parent);

inline Widget Stride_label = nullptr;
inline Widget Group_label = nullptr;
inline Pixmap forward_pixmap = 0; // the forward step button's picture
inline Pixmap reverse_pixmap = 0; // the backward step button's picture

// ---- background_window.cpp -------------------------------------------------------------------
// Operation toggles Display, Divide, Subtract (one arm callback each); Source " File" /
// " Calculate"; calculation Local / Radial (no callbacks, read when applying).
Widget CreatebackgroundWindow(Widget parent);

// ---- save_window.cpp -------------------------------------------------------------------------
// Window toggles userData 0 Image, 1 Magnify, 2 Line (savewindow_armCb); Format toggles
// 0 Ascii, 1 Binary, 2 PostScript, 3 Tiff, 4 Jpeg (saveformat_armCb).
Widget CreatesaveWindow(Widget parent);

// ---- info_window.cpp -------------------------------------------------------------------------
// infolist is created unmanaged; show_hdf5_header manages it when an HDF5 listing is shown.
Widget CreateinfoWindow(Widget parent);

// ---- pred_window.cpp -------------------------------------------------------------------------
// Step arrows userData 0 up, 1 down; picking modes 1 add, 2 remove, 3 spot info
// (spotaction_armCb); units 0 mm, 1 pixels (HKLUnitsCallback).
Widget CreatepredWindow(Widget parent);

inline Widget spotInfo_bulletinBoard = nullptr; // the spot read-out frame

// ---- stat_window.cpp (Statistics window) --------------------------------------------------------
Widget CreatestatWindow(Widget parent);

// ---- image_window.cpp (Image window) ------------------------------------------------------------
Widget CreateimageWindow(Widget shell); // inside topLevelShell
