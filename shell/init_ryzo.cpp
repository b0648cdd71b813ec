// Wiring after every window exists: fields and toggles from the settings, window sizes,
// event handlers, colour cells, graphics contexts, the Magnify pixmap and buffer, the drawing
// fonts, the command socket and the fixed settings; and the one-shot work procedure.
#include "shell/shell.hpp"

#include <Xm/Scale.h>

#include <unistd.h>

#include <cstdlib>
#include <new>

// Brings the built windows to a working state in one pass, run by init_ryzo(). Each step leaves
// globals that later ones read: the window ids and sizes come first, then the graphics contexts
// made on those windows, then the Magnify pixmap and the fonts that are set into the contexts. The
// small helpers accept a null widget, so a window that was not built is passed over. Missing raw
// dimensions, colours, buffer memory or the Magnify font end the run through end_run(). Afterwards
// workproc() makes a single call to timer_func().
static void set_sensitive(Widget w, int on) {
    if (w) XtSetSensitive(w, on ? True : False);
}

// The False argument leaves out events that have no mask of their own, and the handlers get a null
// closure.
static void add_handler(Widget w, EventMask mask, XtEventHandler handler) {
    if (w) XtAddEventHandler(w, mask, False, handler, nullptr);
}

// Realises a top widget of a dialog (its shell first) when it is not realised yet.
static void realize_window(Widget w) {
    if (!w || XtIsRealized(w)) return;
    // A widget's X window is created inside its parent's window, so the shell has to be realised
    // before the widget.
    if (Widget shell = XtGetShell(w); shell && !XtIsRealized(shell)) XtRealizeWidget(shell);
    XtRealizeWidget(w);
}

// Gives 0 for a missing or unrealised widget; the code below tests for 0 before it uses a Magnify
// window.
static Window widget_window(Widget w) { return w && XtIsRealized(w) ? XtWindow(w) : 0; }

// A drawing font of a slot, with the message the start-up gives when the slot has none.
static XFontStruct *slot_font(int slot, const char *name) {
    // An empty slot is only reported. The result may be null, and callers that cannot do without a
    // font need a fallback of their own.
    if (!ryzo_fontStruct[slot]) {
        say("Can not open font: \"%s\".\n", name);
    }
    return ryzo_fontStruct[slot];
}

static void install_event_handlers() {
    add_handler(imageWindow, StructureNotifyMask, imageWindow_resizeCallback);
    add_handler(magnifyWindow, StructureNotifyMask, magnifyWindow_resizeCallback);
    add_handler(lineWindow, StructureNotifyMask, lineWindow_resizeCallback);
    add_handler(image_drawingArea, ButtonPressMask, i_button_press_func);
    add_handler(image_drawingArea, ButtonReleaseMask, i_button_release_func);
    // One motion event can match several masks. A drag with button 1 reaches both
    // i_button1_motion_func() and i_motion_func(), so those two must tolerate running for the same
    // event.
    add_handler(image_drawingArea, Button1MotionMask, i_button1_motion_func);
    add_handler(image_drawingArea, Button2MotionMask, i_button2_motion_func);
    add_handler(image_drawingArea, Button3MotionMask, i_button3_motion_func);
    add_handler(image_drawingArea, PointerMotionMask, i_motion_func);
    add_handler(image_drawingArea, LeaveWindowMask, i_leave_win_func);
    add_handler(image_drawingArea, ExposureMask, i_expose_func);
    add_handler(image_drawingArea, KeyPressMask, i_keypress_func);
    // This sits on the top-level shell, not on imageWindow, and follows the shell being mapped and
    // unmapped.
    add_handler(topLevelShell, StructureNotifyMask, i_ss_notify);
    add_handler(magnify_drawingArea, ButtonPressMask, m_button_press_func);
    // The Image and Magnify areas share one key handler.
    add_handler(magnify_drawingArea, KeyPressMask, i_keypress_func);
    add_handler(magnify_drawingArea, ButtonReleaseMask, m_button_release_func);
    add_handler(magnify_drawingArea, Button1MotionMask, m_button1_motion_func);
    add_handler(magnify_drawingArea, Button2MotionMask, m_button2_motion_func);
    add_handler(magnify_drawingArea, ExposureMask, m_expose_func);
    add_handler(magnify_drawingArea, Button3MotionMask, m_button3_motion_func);
    add_handler(color_drawingArea, Button1MotionMask, c_button1_motion_func);
    add_handler(color_drawingArea, Button2MotionMask, c_button2_motion_func);
    add_handler(color_drawingArea, Button3MotionMask, c_button3_motion_func);
    add_handler(color_drawingArea, ButtonPressMask, c_button_press_func);
    add_handler(color_drawingArea, ButtonReleaseMask, c_button_release_func);
    add_handler(line_drawingArea, Button1MotionMask, l_button1_motion_func);
    add_handler(line_drawingArea, Button2MotionMask, l_button2_motion_func);
    add_handler(line_drawingArea, Button3MotionMask, l_button3_motion_func);
    add_handler(line_drawingArea, ButtonPressMask, l_button_press_func);
    add_handler(line_drawingArea, ButtonReleaseMask, l_button_release_func);
    add_handler(line_drawingArea, KeyPressMask, l_keypress_func);
    add_handler(line_drawingArea, PointerMotionMask, l_motion_func);
    add_handler(magnify_drawingArea, PointerMotionMask, m_motion_func);
    add_handler(magnify_drawingArea, EnterWindowMask, m_enter_win_func);
    add_handler(magnify_drawingArea, LeaveWindowMask, m_leave_win_func);
    add_handler(settingWindow, LeaveWindowMask, s_leave_win_func);
    add_handler(propertyWindow, LeaveWindowMask, p_leave_win_func);
}

// Returns 1 when a new pixmap is in place and 0 when there is no window or an empty size, for
// which X cannot create a pixmap. In that case the old pixmap is kept.
int new_magnify_pixmap() {
    if (!magnify_dA_window || magnifyWindow_width <= 0 || magnifyWindow_height <= 0) return 0;
    if (magnify_dA_pixmap) XFreePixmap(display, magnify_dA_pixmap);
    magnify_dA_pixmap = XCreatePixmap(
        display, magnify_dA_window, static_cast<unsigned>(magnifyWindow_width),
        static_cast<unsigned>(magnifyWindow_height), static_cast<unsigned>(mydepth));
    XSetWindowAttributes attrs = {};
    attrs.background_pixmap = magnify_dA_pixmap;
    attrs.backing_store = NotUseful;
    // As the window's background the pixmap is painted by the server itself whenever the window is
    // cleared or exposed, so backing store is not asked for.
    XChangeWindowAttributes(display, magnify_dA_window, CWBackPixmap | CWBackingStore, &attrs);
    // The context keeps its own reference to a tile, so it has to be pointed at the new pixmap
    // after each replacement.
    if (magnify_dA_gc) XSetTile(display, magnify_dA_gc, magnify_dA_pixmap);
    return 1;
}

// The Magnify window's background pixmap, tile and display buffer; ends the run without
// memory for the buffer.
static void make_magnify_buffers() {
    if (new_magnify_pixmap())
        XtVaSetValues(magnify_drawingArea, XmNwidth, magnifyWindow_width, XmNheight,
                      magnifyWindow_height, XmNborderWidth, 0, nullptr);
    // The product is formed in 64 bits and a negative size counts as 0. A 400 by 300 window at 4
    // bytes per pixel needs 480000 bytes.
    const int64_t bytes = static_cast<int64_t>(std::max(magnifyWindow_width, 0)) *
                          std::max(magnifyWindow_height, 0) * bytes_per_pixel;
    // A failed allocation throws; it is turned into a message and an orderly end here.
    try {
        mag_cdata.resize(static_cast<size_t>(bytes));
    } catch (const std::exception &) {
        say("ryzo: magnify: Not enough memory...\n");
        end_run(255);
    }
}

// The geometry fields show a fixed value in the form a load shows it: with two decimals a
// commit (leaving the window) would take 0.0011 A as 0, 0.075 mm as 0.07.
static void show_fixed_settings() {
    if (distance_set) {
        set_toggle(fixsettingstoggleButton1, 1);
        TextFieldSetFloatN(distance_textField, 6, distance);
    }
    if (beam_center_set) {
        set_toggle(fixsettingstoggleButton4, 1);
        // The command line replaces the centre only when both coordinates were given; otherwise
        // the pixel centre already in force is shown.
        if (argv_beam_x_pixels != NOT_GIVEN && argv_beam_y_pixels != NOT_GIVEN) {
            beam_x_pixels = argv_beam_x_pixels;
            beam_y_pixels = argv_beam_y_pixels;
        }
        set_toggle(toggle_beam_center_mm, 0);
        set_toggle(toggle_beam_center_pixels, 1);
        // The mode has to agree with the two toggles above, because beam_centre_to() reads it to
        // decide which unit to write into the fields.
        beam_center_mode = 1;
        // The pixel centre is the one that was fixed, so millimetre values from before must not
        // pass for its equivalent.
        beam_x_mm = beam_y_mm = NOT_SET;
        TextFieldSetFloat3(beam_x_textField, beam_x_pixels);
        TextFieldSetFloat3(beam_y_textField, beam_y_pixels);
    }
    if (wavelength_set) {
        set_toggle(fixsettingstoggleButton3, 1);
        TextFieldSetFloatN(wavelength_textField, 6, wavelength);
    }
    if (pixelsize_set) {
        set_toggle(fixsettingstoggleButton2, 1);
        TextFieldSetFloatN(pixelsize_textField, 6, pixelsize);
    }
    if (twotheta_set) {
        set_toggle(fixsettingstoggleButton5, 1);
        TextFieldSetFloat3(theta_textField, twotheta);
    }
}

// Toggles and fields of the windows from the settings; the Background and Save
// directories are the working directory.
static void show_settings_in_windows() {
    if (autoload) set_sensitive(fileLoadButton, 0);

    set_toggle(weakdatatoggleButton, padsmooth == 1);
    set_toggle(allslabstoggleButton, show_all_slabs == 1);
    hide_slab_labels();
    set_toggle(smallspotstoggleButton, smooth_image == 100);
    set_toggle(showunftoggleButton, show_unf != 0);

    TextFieldSetInt(unf_textField, unf_value);
    TextFieldSetInt(ovf_textField, ovf_value);
    TextFieldSetFloat(textField_dps_isigma, default_peak_min_isigma);
    TextFieldSetInt(textField_dps_nspots, default_peak_max_spots);
    TextFieldSetInt(textField_dps_minspacing, default_peak_spacing_px);
    TextFieldSetInt(cmass_box_x, 11);
    TextFieldSetInt(cmass_box_y, 11);
    field_set_text(bgfract_textField, "100.0");

    char cwd[256];
    // Fails when the path with its terminating zero does not fit into 256 bytes, among other
    // reasons. The two directory fields are then left empty and the start-up goes on.
    if (!getcwd(cwd, sizeof cwd)) {
        perror("pwd");
        cwd[0] = '\0';
    }
    field_set_text(bgdir_textField, cwd);
    field_set_text(savedir_textField, cwd);
    field_set_text(savefile_textField, "file.jpg");
    set_sensitive(bgfile_bulletinBoard, 0);
    set_sensitive(bgfile_label, 0);
}

// Raw data needs its size from the command line: without it the run ends here.
static void check_raw_size() {
    // One raw type flag is enough to require both dimensions. A width without a height still ends
    // the run.
    if ((uchar_data || char_data || ushort_data || sshort_data || int_data || uint_data ||
         long_data || float_data || double_data) &&
        (image_height == 0 || image_width == 0)) {
        say("Raw data needs to specify width (-nx) & height (-ny).\n");
        end_run(0);
    }
}

// The server's limits, the sizes and windows of the drawing areas, the Magnify region.
static void read_window_sizes() {
    // Xlib gives this limit in units of four bytes, not in bytes.
    xmaxrequestsize = static_cast<int>(XMaxRequestSize(display));
    if (debug) say("X Max Request Size = %d\n", xmaxrequestsize);
    screen_number = XScreenNumberOfScreen(XtScreen(image_drawingArea));
    // Backing store is used only if the screen offers it and nobs does not forbid it.
    backing_store = DoesBackingStore(XtScreen(image_drawingArea)) != NotUseful && !nobs ? 1 : 0;
    if (debug) say("backing_store=%d\n", backing_store);

    widget_size(color_drawingArea, &colorWindow_width, &colorWindow_height);
    widget_size(imageWindow, &imageWindow_width, &imageWindow_height);
    // Read without a check, so image_drawingArea must have been realised before init_ryzo() runs.
    image_dA_window = XtWindow(image_drawingArea);
    // Realised here, ahead of its size and the window id of line_drawingArea being read further
    // down.
    realize_window(lineWindow);
    widget_size(lineWindow, &lineWindow_width, &lineWindow_height);
    line_xfs = slot_font(8, "-*-lucidatypewriter-medium-r-*-*-*-120-75-75-*-*-iso8859-1");
    realize_window(magnifyWindow);
    widget_size(magnifyWindow, &magnifyWindow_width, &magnifyWindow_height);
    magnify_dA_window = widget_window(magnify_drawingArea);
    line_dA_drawable = widget_window(line_drawingArea);
    color_dA_drawable = widget_window(color_drawingArea);
    // Image pixels needed to cover the window, rounded up and then made odd so that one pixel lies
    // in the middle. A width of 400 at magnification 8 gives 50, made 51; a width of 401 gives 51
    // directly. The magnification must not be 0.
    box_dx = ((magnifyWindow_width + magnification - 1) / magnification) | 1;
    box_dy = ((magnifyWindow_height + magnification - 1) / magnification) | 1;
}

// The colour cells, the drawing areas' colour map and background, the graphics contexts
// and the contrast slider; no colour ends the run.
static void set_up_colours() {
    if (use_colormap == 1)
        for (Widget w : {topLevelShell, image_drawingArea, magnify_drawingArea, line_drawingArea,
                         color_drawingArea, imageWindow, magnifyWindow, lineWindow})
            if (w) XtVaSetValues(w, XmNcolormap, mycolormap, nullptr);

    // The count that comes back replaces the one asked for, and the loops and calls below work
    // with that number.
    ncolors = init_colormap(mycolormap, ncolors, pixels);
    if (ncolors == 0) {
        say("Error: ncolors = %d\n", ncolors);
        end_run(255);
    }
    if (debug) say("Initialized %d entries in colormap.", ncolors);
    for (Widget w : {magnify_drawingArea, line_drawingArea,
                     use_i_pixmap == 0 ? image_drawingArea : nullptr, imageWindow})
        if (w) XtVaSetValues(w, XmNbackground, whitepixel, nullptr);
    // Starts as the identity, each index standing for itself.
    for (int i = 0; i < ncolors; i++)
        color_indices[i] = i;
    init_colors(colors, ncolors, pixels, colorflag, alpha, igamma);
    image_dA_gc = init_gc_image(display, image_dA_window);
    // The cells of a read-only visual cannot be changed, so new colours show only by drawing the
    // picture again. On other visuals storing the cells recolours what is already on the screen.
    if (readonly_visual) {
        redraw_image();
    } else {
        if (debug) say("XStoreColors20\n");
        store_colors(mycolormap, colors, ncolors);
    }
    if (contrast_slider) XmScaleSetValue(contrast_slider, use_old_contrast ? 95 : 50);
    // XmScaleSetValue() does not run the slider's callbacks, so the drag callback is called by
    // hand for the value just set.
    contrast_dragCallback(nullptr, nullptr, nullptr);
    // A graphics context serves any drawable of the same root and depth, so the one for the line
    // plot can be made on the Image window.
    line_dA_gc = init_gc_line(display, image_dA_window);
    // Without a Magnify window yet its context is made on the Image window (same depth).
    magnify_dA_gc = init_gc_image(display, magnify_dA_window ? magnify_dA_window : image_dA_window);
}

// The Magnify, ring and line-plot fonts and their outlined glyphs; without the Magnify
// window's font the run ends.
static void load_drawing_fonts() {
    mag_xfs = ryzo_fontStruct[9];
    // Checked before anything reads the font, since its metrics follow at once and it is also the
    // fallback for the bold and text fonts.
    if (!mag_xfs) {
        say("Error: Can not open font: \"%s\".\n", "*courier-medium-r-*-10-*");
        end_run(255);
    }
    magnify_font_height = mag_xfs->ascent;
    magnify_font_width = mag_xfs->max_bounds.width;
    // Needs the context that set_up_colours() made, so the fonts cannot be loaded before the
    // colours are set up.
    XSetFont(display, magnify_dA_gc, mag_xfs->fid);
    mag_xfs_bold = slot_font(10, "*courier-bold-r-*-10-*");
    if (!mag_xfs_bold) mag_xfs_bold = mag_xfs;
    if (ifont_string[0]) {
        mag_text_xfs = init_magnify_font(ifont_string);
        if (!mag_text_xfs) {
            say("Can not open font: \"%s\".\n", ifont_string);
        }
    } else {
        mag_text_xfs = slot_font(5, ifont_string);
    }
    // A named font that cannot be opened falls back straight to the Magnify font; slot 5 is tried
    // only when no name was given.
    if (!mag_text_xfs) mag_text_xfs = mag_xfs;
    // The ring font is optional. Null means that no ring glyphs are prepared below.
    ring_text_xfs = rfont_string[0] ? init_magnify_font(rfont_string) : nullptr;
    dmv_font_small = slot_font(7, "-*-lucidatypewriter-medium-r-*-*-*-100-75-75-*-*-iso8859-1");
    dmv_font_verysmall = slot_font(6, "-*-lucidatypewriter-medium-r-*-*-*-80-75-75-*-*-iso8859-1");
    dmv_font_medium = slot_font(3, "-*-lucidatypewriter-bold-r-*-*-*-120-75-75-*-*-iso8859-1");
    dmv_font_large = slot_font(11, "-*-lucidatypewriter-bold-r-*-*-*-140-75-75-*-*-iso8859-1");

    // The glyph pixmaps need some existing window to be made on, and the Image window serves while
    // the Magnify window has none.
    const Drawable glyph_window = magnify_dA_window ? magnify_dA_window : image_dA_window;
    Init_OutLinePixmap(display, glyph_window, "A0123456789-:MmPixelsI.,[]", olpixmap, mag_text_xfs);
    Init_OutLinePixmap(display, glyph_window, "A0123456789-.", dmv_pixmap_medium, dmv_font_medium);
    Init_OutLinePixmap(display, glyph_window, "0123456789-", dmv_pixmap_large, dmv_font_large);
    if (ring_text_xfs)
        Init_OutLinePixmap(display, image_dA_window, "A0123456789-.", ringpixmap, ring_text_xfs);
}

// The command socket: the Unix-domain path, else TCP on -port, $RYZO_DISPLAY_PORT or 8100.
static void open_command_socket() {
    if (use_socket) {
        if (socket_sun_path[0]) {
            init_display_socket_udp(socket_sun_path, imageWindow);
        } else {
            // The value -1 means that no port was chosen, so the environment is consulted only
            // then.
            if (port_no == -1) {
                const char *env = getenv("RYZO_DISPLAY_PORT");
                port_no = env ? atoi(env) : 8100;
            }
            init_display_socket(port_no, imageWindow);
        }
    }
}

// The order of the calls matters: sizes and window ids first, then colours with the graphics
// contexts, then the Magnify buffers and fonts that use both. Default field values are written
// before show_fixed_settings(), so that fixed ones replace them.
void init_ryzo() {
    twopi = 6.283185307179586;
    histogram_follow_pointer = 1;
    show_settings_in_windows();
    check_raw_size();
    init_filechooser();
    read_window_sizes();
    init_cursor();
    // Freeing pixmap 0 would be an X error, hence the test. The id is reset so that the freed
    // pixmap is not used again.
    if (image_dA_pixmap) XFreePixmap(display, image_dA_pixmap);
    image_dA_pixmap = 0;
    install_event_handlers();
    install_spot_hooks();
    set_up_colours();
    // Comes after set_up_colours(), so that the new pixmap can also become the tile of the Magnify
    // context.
    make_magnify_buffers();
    magnify_dA_drawable = magnify_dA_window;
    load_drawing_fonts();
    // Only a starting value; a fixed wavelength overwrites it through show_fixed_settings()
    // further down.
    TextFieldSetFloat2(wavelength_textField, DEFAULT_WAVELENGTH_A);
    TextFieldSetFloat3(theta_textField, 0);
    init_ryzo_circles();
    open_command_socket();
    init_gl();
    init_arcball();
    if (showpredwindow) raise_window(predWindow);
    show_fixed_settings();
    set_toggle(twotheta_horiz_toggleButton, 0);
    set_toggle(twotheta_vert_toggleButton, 1);
    // Has to match the two toggles set just above, which show vertical as the chosen orientation.
    twotheta_vertical = 1;
    directory_refused_once = 0;
    linewindowypos1 = NOT_SET;
    // Set near the end, when the windows, contexts and fonts are ready for the code behind the
    // hooks.
    load_image_file_hook = load_image_file_viewer;
    group_frame_hook = serve_during_group;
    fflush(stderr);
}

Boolean workproc(XtPointer) {
    XtRemoveWorkProc(workprocid);
    timer_func(nullptr, nullptr);
    // True tells Xt that the procedure is finished, so it is not called again when the program is
    // idle.
    return True;
}

void exit_activateCallback(Widget, XtPointer, XtPointer) { end_run(1); }
