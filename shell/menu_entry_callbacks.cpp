// The menu entries that open the Info, Background and Help windows (View > Image Header...,
// Edit > Background..., Help) and the Properties window's Number of Colors radio. Kept in a
// file of their own: the Control window's callbacks were written at the same time elsewhere,
// and only one of the two sets may stay.
#include "shell/shell.hpp"

void NcolorsCallback(Widget w, XtPointer, XtPointer) {
    const long n = arm_choice(w, propertyWindow, "ncolors_radioBox");
    if (n < 0 || n == ncolors || !display) return;
    const int old = ncolors;
    int got;
    if (readonly_visual) {
        got = init_colormap(mycolormap, static_cast<int>(n), pixels);
    } else {
        XFreeColors(display, mycolormap, pixels, old, 0);
        got = init_colormap(mycolormap, static_cast<int>(n), pixels);
        // No cells at all: the old number is taken back, so the ramp never has 0 colours.
        if (got == 0) got = init_colormap(mycolormap, old, pixels);
    }
    if (got == 0) return; // reported by init_colormap; the count stays
    ncolors = got;
    for (int i = 0; i < ncolors; i++)
        color_indices[i] = i;
    init_colors(colors, ncolors, pixels, colorflag, alpha, igamma);
    if (!readonly_visual) {
        if (debug) fprintf(stderr, "XStoreColors6\n");
        store_colors(mycolormap, colors, ncolors);
    }
    if (image_up) redraw_image();
}

void show_header_cb(Widget, XtPointer, XtPointer) {
    info_window_text(data_format == FMT_HDF5 ? hdf5header.c_str() : header_info.c_str(), 1);
}

void edit_background_cb(Widget, XtPointer, XtPointer) {
    std::string dir;
    if (fcdir_textField && field_get_text(fcdir_textField, dir) == 1)
        field_set_text(bgdir_textField, dir.c_str());
    char base[1024];
    snprintf(base, sizeof base, "%s", image_filename);
    strbase2(base);
    field_set_text(bgfile_textField, base);
    raise_window(backgroundWindow);
}

void openhelpCB(Widget w, XtPointer, XtPointer) {
    const Widget pages[HELP_PAGES] = {
        ryzo_Help_Window,       control_Help_Window,      magnify_Help_Window,
        line_Help_Window,       load_Help_Window,         save_Help_Window,
        histogram_Help_Window,  image_header_Help_Window, predictions_Help_Window,
        statistics_Help_Window, settings_Help_Window,     properties_Help_Window,
        background_Help_Window};
    XtPointer data = nullptr;
    if (w) XtVaGetValues(w, XmNuserData, &data, nullptr);
    const long page = reinterpret_cast<long>(data);
    for (Widget p : pages)
        if (p) XtUnmanageChild(p);
    if (page >= 0 && page < HELP_PAGES) {
        if (pages[page]) XtManageChild(pages[page]);
    } else {
        fprintf(stderr, "Bad user data.\n");
        fflush(stderr);
    }
    raise_window(ryzo_helpDialog);
}
