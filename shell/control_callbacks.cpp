// Callbacks of the Control window: scale, colour map, Invert, number of colours, contrast
// slider and fields, Magnify mode and magnification, the colour bar's exposure and the menu
// entries that raise windows; the Image drawing area's destruction. Radio and toggle buttons
// report on arm (before the state changes); the socket and the keys call several of these
// with null arguments, and then the state of the window's own toggle is taken.
#include "formats/formats.hpp"
#include "shell/shell.hpp"

#include <Xm/Scale.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

void debug_line(const char *line) {
    if (!debug) return;
    say("%s", line);
}

void fill_color_indices() {
    for (int i = 0; i < ncolors && i < MAX_COLORS; i++)
        color_indices[i] = i;
}

// The picture composed again at the new scale.
void display_at_scale() {
    display_image(mar.cdata.data(), image_dA_window, image_dA_drawable, image_dA_gc, image_width,
                  image_height, mydepth, pixmap_width, pixmap_height);
}

void store_overload_cell(const char *debug_text) {
    if (readonly_visual) {
        my_XAllocColor(display, mycolormap, &const_colors[4]);
    } else {
        debug_line(debug_text);
        XColor c = {};
        c.pixel = const_colors[4].pixel;
        c.red = const_colors[4].red;
        c.green = const_colors[4].green;
        c.blue = const_colors[4].blue;
        c.flags = DoRed | DoGreen | DoBlue;
        if (display && c.pixel) XStoreColor(display, mycolormap, &c);
    }
    ovf_pixel = const_colors[4].pixel;
}

void replot_histogram() {
    if (linewindowstatus == 0 || linewindowstatus == 1)
        draw_histogram(hist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_REDRAW);
}

// Both contrast fields read as numbers, truncated to integers.
void contrast_from_fields() {
    hist_begin = saturate_to_int32(TextFieldGetFloat(cmin_textField));
    hist_end = saturate_to_int32(TextFieldGetFloat(cmax_textField));
    if (image_up) {
        redraw_image();
        replot_histogram();
    }
}

void redraw_magnify_and_histogram() {
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    magnification_histogram();
}

} // namespace

void message(const char *line) { say("%s", line); }

int widget_user_data(Widget w) {
    XtPointer data = nullptr;
    if (w) XtVaGetValues(w, XmNuserData, &data, nullptr);
    return static_cast<int>(reinterpret_cast<intptr_t>(data));
}

int toggle_new_state(Widget pressed, Widget own_toggle) {
    Widget t = pressed ? pressed : own_toggle;
    if (!t) return 1;
    return XmToggleButtonGetState(t) ? 0 : 1;
}

void show_contrast_fields() {
    const int64_t magnitude = std::llabs(static_cast<int64_t>(hist_end));
    if (magnitude < 100001) {
        TextFieldSetInt(cmax_textField, hist_end);
        TextFieldSetInt(cmin_textField, hist_begin);
    } else {
        TextFieldSetFloate(cmax_textField, hist_end);
        TextFieldSetFloate(cmin_textField, hist_begin);
    }
}

void contrast_shown(int, int, int weak_data_changed) {
    if (weak_data_changed && weakdatatoggleButton)
        XmToggleButtonSetState(weakdatatoggleButton, padsmooth ? True : False, False);
    show_contrast_fields();
}

// ---- Image drawing area -------------------------------------------------------------------

void image_dA_destroyCallback(Widget, XtPointer, XtPointer) { end_run(0); }

// The drawing area's own create and expose callbacks have nothing to do: the picture comes back
// through the pixmap or i_expose_func.
void image_dA_createCallback(Widget, XtPointer, XtPointer) {}
void image_dA_exposeCallback(Widget, XtPointer, XtPointer) {}

// A picture drawn straight into the window, without backing store, is put again after the
// last exposure of a series.
void i_expose_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event || !image_up || use_i_pixmap || backing_store || event->xexpose.count != 0) return;
    redisplay(mar.cdata.data(), image_dA_window, image_dA_drawable, image_dA_gc, -1, -1, mydepth,
              pixmap_width, pixmap_height);
    draw_beam_center(1);
}

void m_expose_func(Widget, XtPointer, XEvent *event, Boolean *) {
    if (!event || event->xexpose.count != 0) return;
    debug_line("Called m_expose_func\n");
    draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
}

void magnifyWindow_exposeCallback(Widget, XtPointer, XtPointer) {
    if (image_up) draw_beam_center(0);
}

// ---- scale, Magnify mode and magnification ------------------------------------------------

void ScaleCallback(Widget w, XtPointer, XtPointer) {
    int which;
    if (w)
        which = widget_user_data(w);
    else // called directly: the scale in force
        which = autoscale ? 3 : scale_factor == 0.5 ? 1 : scale_factor == 0.25 ? 2 : 0;
    busylabel(ryzoworking_text, 1);
    switch (which) {
    case 0:
        autoscale = 0;
        scale_factor = 1.0;
        break;
    case 1:
        autoscale = 0;
        scale_factor = 0.5;
        break;
    case 2:
        autoscale = 0;
        scale_factor = 0.25;
        break;
    case 3:
        autoscale = 1;
        // Before any image there is nothing to fit; the first picture is fitted when drawn.
        if (image_width > 0 && image_height > 0)
            scale_factor = std::min(static_cast<double>(imageWindow_width) / image_width,
                                    static_cast<double>(imageWindow_height) / image_height);
        break;
    default:
        message("Bad user data...\n");
        scale_factor = 1.0;
        break;
    }
    if (readonly_visual && image_up && scale_factor <= 1) scale_image_truecolor();
    if (image_up) display_at_scale();
    busylabel(ryzoworking_text, 0);
}

void MagnifyCallback(Widget w, XtPointer, XtPointer) {
    const int which = w ? widget_user_data(w) : magnify_display - 2;
    int style = LineDoubleDash;
    bool known = true;
    switch (which) {
    case 0:
        magnify_display = 2;
        if (magnification_radioBox) XtSetSensitive(magnification_radioBox, False);
        break;
    case 1:
        magnify_display = 3;
        if (magnification_radioBox) XtSetSensitive(magnification_radioBox, True);
        break;
    case 2:
        magnify_display = 4;
        style = LineSolid;
        if (magnification_radioBox) XtSetSensitive(magnification_radioBox, True);
        break;
    default:
        message("Bad user data.\n");
        known = false;
        break;
    }
    if (known && display && magnify_dA_gc)
        XSetLineAttributes(display, magnify_dA_gc, 1, style, CapProjecting, JoinMiter);
    redraw_magnify_and_histogram();
}

void MagnificationCallback(Widget w, XtPointer, XtPointer) {
    static constexpr int factors[8] = {4, 8, 16, 32, 64, 1, 2, 128};
    int which = -1;
    if (w) {
        which = widget_user_data(w);
    } else {
        for (int i = 0; i < 8; i++)
            if (factors[i] == magnification) which = i;
    }
    if (which >= 0 && which < 8)
        magnification = factors[which];
    else
        message("Got Bad user data...\n");
    redraw_magnify_and_histogram();
}

// ---- contrast slider and fields -----------------------------------------------------------

// The contrast follows the slider while it is dragged; the final value changes nothing more.
void contrast_vcCallback(Widget, XtPointer, XtPointer) {}

float contrast_alpha(int v) {
    // Two exponentials that meet at 1.3 in the middle: 7.0 at 0, 0.5 at 100.
    static const float B = 0.019110229f, C = 0.033670917f;
    if (v < 50) return static_cast<float>(1.3 * std::exp(static_cast<double>(C) * (50 - v)));
    return static_cast<float>(0.5 * std::exp(static_cast<double>(B) * (100 - v)));
}

void contrast_dragCallback(Widget w, XtPointer, XtPointer call) {
    static float prev_alpha = -1.0f; // the alpha last applied; no slider position gives -1
    int v = 50;
    if (w && call)
        v = static_cast<XmScaleCallbackStruct *>(call)->value;
    else if (contrast_slider)
        XmScaleGetValue(contrast_slider, &v);
    alpha = contrast_alpha(std::clamp(v, 0, 100));
    if (alpha == prev_alpha) {
        debug_line("alpha == prev_alpha, return\n");
        return;
    }
    prev_alpha = alpha;
    init_colors(colors, ncolors, pixels, colorflag, alpha, igamma);
    if (!readonly_visual) {
        debug_line("XStoreColors1\n");
        store_colors(mycolormap, colors, ncolors);
    } else if (w) {
        debug_line("RD1 Calling redraw_image\n");
        redraw_image();
    }
}

void cmax_activateCallback(Widget, XtPointer, XtPointer) { contrast_from_fields(); }

void cmin_activateCallback(Widget, XtPointer, XtPointer) {
    contrast_min_set = 0;
    contrast_from_fields();
}

// ---- colour map, Invert and the number of colours -----------------------------------------

void ColorCallback(Widget w, XtPointer, XtPointer) {
    const int which = widget_user_data(w ? w : controlWindow);
    // The map's overload colour into the overload cell and its underload pixel.
    if (const color_map_entry *m = color_map_by_code(which)) {
        colorflag = which;
        const_colors[4].red = m->over.red;
        const_colors[4].green = m->over.green;
        const_colors[4].blue = m->over.blue;
        store_overload_cell(m->store_debug);
        unf_pixel = fixed_colour_pixel(m->underload);
    } else {
        message("Got Bad user data.\n");
    }
    if (display && image_dA_window) XClearWindow(display, image_dA_window);
    fill_color_indices();
    init_colors(colors, ncolors, pixels, colorflag, alpha, igamma);
    if (imageWindow) XtVaSetValues(imageWindow, XmNbackground, colors[0].pixel, nullptr);
    if (!readonly_visual) {
        debug_line("XStoreColors5\n");
        store_colors(mycolormap, colors, ncolors);
        // Underloaded pixels carry the underload pixel itself, which changed with the map.
        if (image_up && show_unf)
            redraw_image();
        else
            draw_colorscale();
    } else {
        debug_line("RD5\n");
        redraw_image();
    }
}

void InvertCallback(Widget w, XtPointer, XtPointer) {
    invert_colors = toggle_new_state(w, toggle_invert);
    fill_color_indices();
    init_colors(colors, ncolors, pixels, colorflag, alpha, igamma);
    if (readonly_visual) {
        debug_line("RD6\n");
        redraw_image();
    } else {
        debug_line("XStoreColors7\n");
        store_colors(mycolormap, colors, ncolors);
        draw_magnify(MAGNIFY_AT_LAST, MAGNIFY_AT_LAST, 0, 0, 1);
    }
}

void InvertdaCallback(Widget, XtPointer, XtPointer) {}

void NcolorsCallback(Widget w, XtPointer, XtPointer) {
    // Without a toggle (a key or the socket) the toggle set now in the radio box counts.
    const long choice = arm_choice(w, propertyWindow, "ncolors_radioBox");
    if (choice < 0 || choice == ncolors) return;
    const int n = static_cast<int>(choice);
    int got;
    if (!readonly_visual) {
        // The server is held while the cells change hands, so the cells just given back can
        // always be had again: a count that cannot be had keeps the colours in use.
        XGrabServer(display);
        XFreeColors(display, mycolormap, pixels, ncolors, 0);
        got = init_colormap(mycolormap, n, pixels);
        if (got == 0) {
            got = init_colormap(mycolormap, ncolors, pixels);
            snprintf(buf, sizeof buf, "ryzo: could not change the number of colors; %d kept", got);
            text(buf);
        }
        XUngrabServer(display);
        XFlush(display);
    } else {
        got = init_colormap(mycolormap, n, pixels);
    }
    if (got < 1) return; // nothing could be had at all: the colours stay as they were
    ncolors = got;
    fill_color_indices();
    init_colors(colors, ncolors, pixels, colorflag, alpha, igamma);
    if (!readonly_visual) {
        debug_line("XStoreColors6\n");
        store_colors(mycolormap, colors, ncolors);
    }
    if (image_up)
        redraw_image();
    else
        draw_colorscale();
}

void color_exposeCallback(Widget, XtPointer, XtPointer) { draw_colorscale(); }

// ---- menus ----------------------------------------------------------------------------------

void file_save_activateCallback(Widget, XtPointer, XtPointer) { raise_window(saveWindow); }
void show_predictions_cb(Widget, XtPointer, XtPointer) { raise_window(predWindow); }
void show_statistics_cb(Widget, XtPointer, XtPointer) { raise_window(statWindow); }
void show_settings_cb(Widget, XtPointer, XtPointer) { raise_window(settingWindow); }
void show_properties_cb(Widget, XtPointer, XtPointer) { raise_window(propertyWindow); }

void show_ihistogram_cb(Widget, XtPointer, XtPointer) {
    const int npoints = image_histogram_points();
    raise_window(lineWindow);
    linewindowstatus = 0;
    hist_data = ihist_data;
    hist_offset = ihist_offset;
    hist_factor = ihist_factor;
    draw_histogram(ihist_data, npoints, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_REDRAW);
}

void show_mhistogram_cb(Widget, XtPointer, XtPointer) {
    raise_window(lineWindow);
    linewindowstatus = 1;
    show_magnification_histogram();
}

void show_header_cb(Widget, XtPointer, XtPointer) { show_header_text(1); }

void edit_background_cb(Widget, XtPointer, XtPointer) {
    std::string dir;
    if (field_get_text(fcdir_textField, dir) == 1) field_set_text(bgdir_textField, dir.c_str());
    char name[1024];
    snprintf(name, sizeof name, "%s", image_filename);
    strbase2(name);
    field_set_text(bgfile_textField, name);
    raise_window(backgroundWindow);
}

void openhelpCB(Widget w, XtPointer, XtPointer) {
    Widget pages[HELP_PAGES] = {
        ryzo_Help_Window,       control_Help_Window,      magnify_Help_Window,
        line_Help_Window,       load_Help_Window,         save_Help_Window,
        histogram_Help_Window,  image_header_Help_Window, predictions_Help_Window,
        statistics_Help_Window, settings_Help_Window,     properties_Help_Window,
        background_Help_Window};
    for (Widget p : pages)
        if (p) XtUnmanageChild(p);
    const int page = widget_user_data(w);
    if (page >= 0 && page < HELP_PAGES) {
        if (pages[page]) XtManageChild(pages[page]);
    } else {
        message("Bad user data.\n");
    }
    raise_window(ryzo_helpDialog);
}
