// Tests on a real X server: a private Xvfb per test (never the caller's DISPLAY), a viewer
// session brought up in-process on it (toolkit, visual, colours, fonts and, in caption mode 1,
// the caption bitmaps) so that tests can call builders and callbacks, and a dump of a widget
// tree for comparing what a builder made.
#pragma once

#include <gtest/gtest.h>

#include <X11/IntrinsicP.h> // first: the private headers below build on it

#include <X11/CompositeP.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "features/features_x.hpp"
#include "formats/formats.hpp"
#include "render/render_x.hpp"
#include "shell/shell.hpp"
#include "tests/xvfb_server.hpp"
#include "windows/windows.hpp"

// What a viewer session is brought up with.
struct viewer_session_options {
    int width = 1280, height = 1024, depth = 24;
    std::vector<std::string> server_args; // extra Xvfb arguments
    int caption_mode = 1;                 // uselabelPixmap: 0 fonts, 1 bitmaps, 2 save mode
    std::vector<std::string> options;     // ryzo options given to the option parser
};

inline viewer_session_options font_mode() {
    viewer_session_options o;
    o.caption_mode = 0;
    return o;
}

// The caption mode a test is run in (the tests run in both).
inline viewer_session_options with_caption_mode(int mode) {
    viewer_session_options o;
    o.caption_mode = mode;
    return o;
}

// 8-bit PseudoColor, the colour cells writable.
inline viewer_session_options pseudocolor_8() {
    viewer_session_options o;
    o.depth = 8;
    o.server_args = {"-cc", "3"};
    return o;
}

// Puts back what a viewer session and the tests on it change in the process and what would
// point into a server that is gone: the caption pixmaps (made once per process otherwise), the
// window position options, the overlays' point lists, the colour tables, the current image,
// its view and its display buffers. Every session starts and ends with it, so that the tests of one binary pass whether
// they run in one process or one per process.
inline void reset_viewer_process() {
    // The colour tables as the process began (the colour maps rewrite them); taken at the
    // first call, before any session.
    struct colour_tables {
        color_cell fixed[5], spots[4], bx[5];
    };
    static const colour_tables start = [] {
        colour_tables t;
        std::copy(std::begin(const_colors), std::end(const_colors), t.fixed);
        std::copy(std::begin(spot_colors), std::end(spot_colors), t.spots);
        std::copy(std::begin(bx_colors), std::end(bx_colors), t.bx);
        return t;
    }();
    std::copy(std::begin(start.fixed), std::end(start.fixed), const_colors);
    std::copy(std::begin(start.spots), std::end(start.spots), spot_colors);
    std::copy(std::begin(start.bx), std::end(start.bx), bx_colors);
    for (int i = 0; i < label_bitmap_count; i++)
        *label_bitmaps[i].pixmap = 0;
    // Every setting as at program start (the window position options, the Fix toggles, the
    // contrast, the data set picked in the Info window, ...).
    store_start_settings();
    forget_overlay_lists();
    // The Image window's pixmap and what points into it. The pixmap is made again only when
    // its size changes, so a stale size would keep the last server's pixmap id: on a new
    // server that id names another client resource (or none) and the picture goes nowhere.
    if (image_ximage) {
        image_ximage->data = nullptr; // the buffer belongs to the image record
        XDestroyImage(image_ximage);
        image_ximage = nullptr;
    }
    imageWindow_width = imageWindow_height = 600;
    image_dA_window = 0;
    image_dA_pixmap = 0;
    image_dA_drawable = 0;
    use_i_pixmap = 0;
    pixmap_width = pixmap_height = 0;
    pixmap_xpos = pixmap_ypos = 0;
    image_dA_gc = nullptr;
    line_dA_gc = magnify_dA_gc = nullptr;
    magnify_dA_drawable = magnify_dA_window = 0;
    // Every widget of the windows (all those declared in windows/windows.hpp): gone with the
    // last session's toolkit, and a test that builds only some windows must not reach the
    // others' remains, which the shell would take for live windows.
    for (Widget *w : {&global_parent, &ryzo_helpDialog, &settingWindow, &propertyWindow,
                      &lineWindow, &controlWindow, &magnifyWindow, &fc_dialog, &backgroundWindow,
                      &saveWindow, &infoWindow, &predWindow, &statWindow, &imageWindow,
                      &topLevelShell, &ryzo_Help_Window, &control_Help_Window, &magnify_Help_Window,
                      &line_Help_Window, &load_Help_Window, &save_Help_Window,
                      &histogram_Help_Window, &image_header_Help_Window, &predictions_Help_Window,
                      &statistics_Help_Window, &settings_Help_Window, &properties_Help_Window,
                      &background_Help_Window, &wavelength_textField, &distance_textField,
                      &pixelsize_textField, &theta_textField, &beam_x_textField, &beam_y_textField,
                      &fixsettingstoggleButton, &fixsettingstoggleButton1,
                      &fixsettingstoggleButton2, &fixsettingstoggleButton3,
                      &fixsettingstoggleButton4, &fixsettingstoggleButton5, &smallspotstoggleButton,
                      &weakdatatoggleButton, &toggle_beam_center_mm, &toggle_beam_center_pixels,
                      &twotheta_horiz_toggleButton, &twotheta_vert_toggleButton, &ovf_textField,
                      &unf_textField, &showovftoggleButton, &showunftoggleButton, &lw_textField,
                      &line_drawingArea, &magnify_drawingArea, &textwindow, &ryzoworking_text,
                      &fileLoadButton, &contrast_slider, &cmin_textField, &cmax_textField,
                      &toggleButton_Color_Gray, &toggleButton_Color_Heat,
                      &toggleButton_Color_Rainbow, &toggle_invert, &color_drawingArea,
                      &magnification_radioBox, &toggleButton_Magnification_1,
                      &toggleButton_Magnification_2, &toggleButton_Magnification_4,
                      &toggleButton_Magnification_8, &toggleButton_Magnification_16,
                      &toggleButton_Magnification_32, &toggleButton_Magnification_64,
                      &toggleButton_Magnification_128, &fcdir_textField, &fcfile_textField,
                      &fcpat_textField, &fcgroup_textField, &fcslab_textField, &slabs_textField,
                      &stride_textField, &fc_list, &allslabstoggleButton, &Slab_label, &Thick_label,
                      &slab_Up_arrowButton, &slab_Down_arrowButton, &movie_pushButton,
                      &movie_reverse_pushButton, &bgfract_textField, &bgdir_textField,
                      &bgfile_textField, &bgfile_bulletinBoard, &bgmode_bulletinBoard,
                      &sub_bulletinBoard, &bgfile_label, &bgmode_label, &sub_label, &toggle_bg_Auto,
                      &toggle_bg_File, &toggle_bg_Local, &toggle_bg_Global, &toggle_show_bg,
                      &toggle_show_spots, &toggle_div_spots, &savedir_textField,
                      &savefile_textField, &toggle_saveascii, &toggle_savebinary, &toggle_saveps,
                      &toggle_savetiff, &toggle_savejpeg, &infotext, &ScrolledinfoWindow, &infolist,
                      &showPredtoggleButton, &textField_dps_nspots, &textField_dps_isigma,
                      &textField_dps_minspacing, &ignoreIcetoggleButton,
                      &fastpeaksearchtoggleButton, &avoidzeropixelstoggleButton, &h_textField,
                      &k_textField, &l_textField, &hkl_x_textField, &hkl_y_textField,
                      &cmass_x_pixels, &cmass_y_pixels, &cmass_x_mm, &cmass_y_mm, &cmass_box_x,
                      &cmass_box_y, &stat_avg, &stat_sdev, &stat_min, &stat_max, &image_drawingArea,
                      &ryzo_Help_Window_Text, &control_Help_Window_Text, &magnify_Help_Window_Text,
                      &line_Help_Window_Text, &load_Help_Window_Text, &save_Help_Window_Text,
                      &histogram_Help_Window_Text, &image_header_Help_Window_Text,
                      &predictions_Help_Window_Text, &statistics_Help_Window_Text,
                      &settings_Help_Window_Text, &properties_Help_Window_Text,
                      &background_Help_Window_Text, &twotheta_radioBox, &toggle_pixels,
                      &toggle_values, &Stride_label, &Group_label, &spotInfo_bulletinBoard})
        *w = nullptr;
    // The hooks that write into those windows: a test without a session reaches none.
    forget_window_hooks();
    forget_picture_fields();
    forget_field_commits();
    forget_small_spots_return();
    // What a user's click left: no rubber-band circle or line.
    circle_x1 = circle_y1 = circle_x2 = circle_y2 = circle_radius = 0;
    rb_line_x1 = rb_line_y1 = rb_line_x2 = rb_line_y2 = 0;
    // The current image's view, as at start-up; no copy kept for a background Apply. The
    // display buffers hold pixels of the last session's depth: the next is sized afresh.
    mar.raw_idata.clear();
    release_display_buffers();
    load_image_file_once = 0;
    new_width = new_height = 0;
    image_xpos = image_ypos = 0;
}

// The start-up of an interactive run up to the windows, in-process, on a private Xvfb:
// toolkit with class "Ryzo", option parsing, visual, fixed colours, fonts, screen size and
// (caption mode 1) the caption bitmaps. One session at a time: each ends with its widgets, its
// toolkit and the process state put back (reset_viewer_process), so that a binary's tests pass
// run whole in one process as they do one per process under ctest.
class viewer_session {
  public:
    explicit viewer_session(const viewer_session_options &o = {})
        : server_(o.width, o.height, o.depth, o.server_args) {
        reset_viewer_process();
        if (!server_.ok()) return;
        std::vector<std::string> words = {"ryzo", "-display", server_.name()};
        words.insert(words.end(), o.options.begin(), o.options.end());
        std::vector<char *> argv;
        for (auto &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(words.size());
        global_parent = XtOpenApplication(&app_context, "Ryzo", nullptr, 0, &argc, argv.data(),
                                          nullptr, applicationShellWidgetClass, nullptr, 0);
        if (!global_parent) return;
        session_shell_ = global_parent;
        RegisterBxConverters(app_context);
        XSetErrorHandler(IgnoreError);
        display = XtDisplay(global_parent);
        init_argc_argv(argc, argv.data());
        install_window_hooks();
        uselabelPixmap = o.caption_mode;
        choose_visual();
        init_constant_colors();
        initfonts2(display);
        ryzo_screen_width = WidthOfScreen(XtScreen(global_parent));
        ryzo_screen_height = HeightOfScreen(XtScreen(global_parent));
        if (uselabelPixmap == 1) init_xbm(global_parent);
        ready_ = true;
    }
    ~viewer_session() {
        // The toolkit's pixmap cache outlives the display: a later session on a new server
        // would be handed this server's stipple (the greyed captions' and insensitive labels').
        if (global_parent) {
            Screen *screen = XtScreen(global_parent);
            const Pixmap stipple =
                XmGetPixmapByDepth(screen, const_cast<char *>("50_foreground"), 1, 0, 1);
            while (stipple != XmUNSPECIFIED_PIXMAP && XmDestroyPixmap(screen, stipple)) {
            }
        }
        // The shell's graphics contexts go with their display; the pointers are cleared below.
        for (GC *gc : {&image_dA_gc, &line_dA_gc, &magnify_dA_gc})
            if (*gc && display) XFreeGC(display, *gc);
        // Every widget is destroyed while its display is open, so that the toolkit's caches
        // keyed by screen let go of this server's pixmaps: closing the display alone leaves
        // them, and a later session whose screen record lands at the same address is handed
        // this server's ids (a cascade button's arrow then names some other pixmap and takes
        // its size). Destroying the Image window's drawing area ends the run, as the window
        // manager's close does: not at a test's end.
        if (session_shell_) {
            if (image_drawingArea)
                XtRemoveAllCallbacks(image_drawingArea, XmNdestroyCallback);
            XtDestroyWidget(session_shell_);
        }
        if (app_context) XtDestroyApplicationContext(app_context);
        app_context = nullptr;
        global_parent = nullptr;
        display = nullptr;
        reset_viewer_process();
    }
    viewer_session(const viewer_session &) = delete;
    viewer_session &operator=(const viewer_session &) = delete;

    bool ready() const { return ready_; }
    const xvfb_server &server() const { return server_; }
    // Handles every pending event and request.
    void settle() const {
        XSync(display, False);
        while (XtAppPending(app_context))
            XtAppProcessEvent(app_context, XtIMAll);
        XSync(display, False);
    }

  private:
    xvfb_server server_;
    Widget session_shell_ = nullptr; // the application shell, parent of every window
    bool ready_ = false;
};

// ---- Running the toolkit's loop until something has happened

// Runs the toolkit's loop (events, timers, inputs) until done() holds, checked after each
// event or timer; whether it came. limit_ms only bounds a failure: a busy machine is slow,
// not wrong.
template <class Done> bool run_until(Done done, unsigned long limit_ms = 60000) {
    bool expired = false;
    const XtIntervalId bound = XtAppAddTimeOut(
        app_context, limit_ms, [](XtPointer p, XtIntervalId *) { *static_cast<bool *>(p) = true; },
        &expired);
    while (!done() && !expired)
        XtAppProcessEvent(app_context, XtIMAll);
    if (!expired) XtRemoveTimeOut(bound);
    return done();
}

// Runs the toolkit's loop until a timer of ms milliseconds, added now, has fired. The toolkit
// calls timers in the order they fall due, so every timer due before it has been called too,
// however late the machine let them run: what must not happen within ms has had its chance.
inline void run_past(unsigned long ms) {
    bool fired = false;
    XtAppAddTimeOut(
        app_context, ms, [](XtPointer p, XtIntervalId *) { *static_cast<bool *>(p) = true; },
        &fired);
    while (!fired)
        XtAppProcessEvent(app_context, XtIMAll);
}

// One line per widget, parents first, popups included: full path (names joined by "."),
// class, geometry, managed, sensitive, then what applies: toggle state, text-field value,
// label type and text, userData.
inline void dump_widget(Widget w, const std::string &prefix, std::string &out) {
    const std::string path = prefix.empty() ? XtName(w) : prefix + "." + XtName(w);
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XtNx, &x, XtNy, &y, XtNwidth, &width, XtNheight, &height, nullptr);
    out += path + " " + XtClass(w)->core_class.class_name + " " + std::to_string(x) + "," +
           std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height) +
           " managed=" + (XtIsManaged(w) ? "1" : "0") +
           " sensitive=" + (XtIsSensitive(w) ? "1" : "0");
    if (XmIsToggleButton(w)) out += std::string(" set=") + (XmToggleButtonGetState(w) ? "1" : "0");
    if (XmIsTextField(w)) {
        char *v = XmTextFieldGetString(w);
        out += std::string(" value=\"") + (v ? v : "") + "\"";
        XtFree(v);
    }
    if (XmIsLabel(w)) {
        unsigned char type = XmSTRING;
        XmString s = nullptr;
        XtVaGetValues(w, XmNlabelType, &type, XmNlabelString, &s, nullptr);
        char text[256] = "";
        if (s) {
            GetLabel2(s, text, sizeof text);
            XmStringFree(s);
        }
        out +=
            std::string(" label=") + (type == XmPIXMAP ? "pixmap" : "string") + ":\"" + text + "\"";
    }
    if (XtIsSubclass(w, xmPrimitiveWidgetClass) || XtIsSubclass(w, xmManagerWidgetClass)) {
        XtPointer user = nullptr;
        XtVaGetValues(w, XmNuserData, &user, nullptr);
        if (user) out += " userData=" + std::to_string(reinterpret_cast<intptr_t>(user));
    }
    out += "\n";
    // Gadgets are rectangle objects without the pop-up list of a widget.
    if (XtIsWidget(w))
        for (Cardinal i = 0; i < w->core.num_popups; i++) dump_widget(w->core.popup_list[i], path, out);
    if (XtIsComposite(w)) {
        auto *cw = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < cw->composite.num_children; i++)
            dump_widget(cw->composite.children[i], path, out);
    }
}

inline std::string widget_tree_dump(Widget root) {
    std::string out;
    if (root) dump_widget(root, "", out);
    return out;
}

// One line of widget_tree_dump, split into its fields. A line: path, class, "x,y", "wxh",
// managed=, sensitive=, then as they apply set=, value="...", label=type:"...", userData=.
// A widget is either a text field or a label, so value and label never share a line.
struct dumped_widget {
    std::string path, cls;
    int x = 0, y = 0, width = 0, height = 0;
    int managed = 0, sensitive = 0;
    int set = -1; // toggles only
    bool has_value = false, has_label = false;
    std::string value;                 // text fields only
    std::string label_type, label_text; // "string" or "pixmap", and the text between the quotes
    long user_data = 0;                // 0 when the dump gives none
};

// The dump's lines in order (parents first); a line that does not read fails the test.
inline std::vector<dumped_widget> parse_widget_dump(const std::string &dump) {
    std::vector<dumped_widget> out;
    size_t pos = 0;
    while (pos < dump.size()) {
        size_t end = dump.find('\n', pos);
        if (end == std::string::npos) end = dump.size();
        const std::string line = dump.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        char path[512], cls[64];
        dumped_widget d;
        int used = 0;
        if (sscanf(line.c_str(), "%511s %63s %d,%d %dx%d managed=%d sensitive=%d%n", path, cls,
                   &d.x, &d.y, &d.width, &d.height, &d.managed, &d.sensitive, &used) != 8) {
            ADD_FAILURE() << "unreadable dump line: " << line;
            continue;
        }
        d.path = path;
        d.cls = cls;
        std::string rest = line.substr(static_cast<size_t>(used));
        if (const size_t u = rest.rfind(" userData="); u != std::string::npos) {
            d.user_data = std::stol(rest.substr(u + 10));
            rest.erase(u);
        }
        if (const size_t l = rest.find(" label="); l != std::string::npos) {
            const size_t colon = rest.find(':', l);
            d.has_label = true;
            d.label_type = rest.substr(l + 7, colon - l - 7);
            d.label_text = rest.substr(colon + 2, rest.size() - colon - 3); // between the quotes
            rest.erase(l);
        }
        if (const size_t v = rest.find(" value=\""); v != std::string::npos) {
            d.has_value = true;
            d.value = rest.substr(v + 8, rest.size() - v - 9); // between the quotes
            rest.erase(v);
        }
        if (const size_t t = rest.find(" set="); t != std::string::npos)
            d.set = std::stoi(rest.substr(t + 5));
        out.push_back(d);
    }
    return out;
}

// The same, by full path.
inline std::map<std::string, dumped_widget> widgets_by_path(const std::string &dump) {
    std::map<std::string, dumped_widget> out;
    for (dumped_widget &d : parse_widget_dump(dump))
        out[d.path] = std::move(d);
    return out;
}

// The line of the dump for the widget whose path ends in name ("" when there is none).
inline std::string dump_line(const std::string &dump, const std::string &name) {
    size_t pos = 0;
    while (pos < dump.size()) {
        size_t end = dump.find('\n', pos);
        if (end == std::string::npos) end = dump.size();
        const std::string line = dump.substr(pos, end - pos);
        const std::string path = line.substr(0, line.find(' '));
        if (path == name ||
            (path.size() > name.size() &&
             path.compare(path.size() - name.size() - 1, std::string::npos, "." + name) == 0))
            return line;
        pos = end + 1;
    }
    return "";
}

// A test needing the session fails at once when its server or toolkit could not start.
#define ASSERT_SESSION(session)                                                                    \
    ASSERT_TRUE((session).ready()) << "the private X server (Xvfb) or the toolkit did not start"

// What a window builder leaves, checked as every widget-tree test begins: the widget it
// returns is the window's global (read after the build), unmanaged, the child of a shell of
// that name and title. The widget is then managed and the session settled, so that the tree
// is laid out. Returns the shell; nullptr (the test has failed) when the builder returned none.
inline Widget built_window_shell(const viewer_session &session, Widget top, Widget global,
                                 const char *shell_name, const char *title) {
    if (!top) {
        ADD_FAILURE() << "the builder of " << title << " returned no widget";
        return nullptr;
    }
    EXPECT_EQ(top, global);
    EXPECT_FALSE(XtIsManaged(top));
    Widget shell = XtParent(top);
    EXPECT_STREQ(XtName(shell), shell_name);
    char *shell_title = nullptr;
    XtVaGetValues(shell, XmNtitle, &shell_title, nullptr);
    EXPECT_STREQ(shell_title, title);
    XtManageChild(top);
    session.settle();
    return shell;
}

// ---- Reading widgets back and acting on them as a user does

// The text of a TextField or Text; "" for any other widget.
inline std::string field(Widget w) {
    std::string s;
    field_get_text(w, s);
    return s;
}

// The items of the Load window's file list, first to last; read through the shell's own
// reader, which leaves the last one selected.
inline std::vector<std::string> list_items() {
    std::vector<std::string> out;
    int n = 0;
    XtVaGetValues(fc_list, XmNitemCount, &n, nullptr);
    for (int i = 1; i <= n; i++) {
        char *s = XmListReturnItem(fc_list, i);
        out.push_back(s ? s : "");
        XtFree(s);
    }
    return out;
}

// The text of the Load window's list item selected, "" when none or more than one is.
inline std::string selected_item() {
    int *pos = nullptr, count = 0;
    if (!XmListGetSelectedPos(fc_list, &pos, &count) || count != 1) return "";
    XmStringTable items = nullptr;
    XtVaGetValues(fc_list, XmNitems, &items, nullptr);
    char *s = xs_get_string_from_xmstring(items[pos[0] - 1]);
    std::string out = s ? s : "";
    XtFree(s);
    XtFree(reinterpret_cast<char *>(pos));
    return out;
}

// The font of the first entry of a Text's or TextField's font list (0 without one).
inline Font text_font(Widget text) {
    XmFontList list = nullptr;
    XtVaGetValues(text, XmNfontList, &list, nullptr);
    XmFontContext context;
    if (!list || !XmFontListInitFontContext(&context, list)) return 0;
    XmStringCharSet charset = nullptr;
    XFontStruct *font = nullptr;
    Font fid = 0;
    if (XmFontListGetNextFont(context, &charset, &font) && font) fid = font->fid;
    XtFree(charset);
    XmFontListFreeFontContext(context);
    return fid;
}

// Runs xdotool with the given arguments on the session's server, then handles what it caused.
inline void xdotool(const viewer_session &session, const std::string &args) {
    const std::string cmd = "DISPLAY=" + session.server().name() + " xdotool " + args;
    ASSERT_EQ(system(cmd.c_str()), 0);
    session.settle();
}

// A window's shell resized as a user (or window manager) would: the X window first.
inline void resize_shell(const viewer_session &session, Widget shell, int width, int height) {
    xdotool(session, "windowsize --sync " + std::to_string(XtWindow(shell)) + " " +
                         std::to_string(width) + " " + std::to_string(height));
}

// Presses and releases a mouse button over the middle of w; with hold, only presses it.
inline void press(const viewer_session &session, Widget w, int button, bool hold = false) {
    xdotool(session, "mousemove --window " + std::to_string(XtWindow(w)) + " " +
                         std::to_string(w->core.width / 2) + " " +
                         std::to_string(w->core.height / 2) + (hold ? " mousedown " : " click ") +
                         std::to_string(button));
}
