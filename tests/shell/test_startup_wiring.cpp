// The wiring after the windows exist: graphics contexts, cursors, fields filled from the
// settings, the work procedure's removal, and the window helpers behind core's hooks.
#include "tests/x_display.hpp"

#include <X11/extensions/Xfixes.h>
#include <Xm/Form.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

// A session with every window start-up builds, wired by init_ryzo.
static viewer_session_options with_options(std::vector<std::string> options) {
    viewer_session_options o;
    o.options = std::move(options);
    return o;
}

static void start_viewer(viewer_session &session) {
    build_windows();
    init_ryzo();
    session.settle();
}

TEST(StartupWiring, GraphicsContexts) {
    viewer_session session;
    ASSERT_SESSION(session);
    start_viewer(session);
    XGCValues v;
    const unsigned long mask = GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                               GCCapStyle | GCJoinStyle | GCDashOffset;
    ASSERT_TRUE(XGetGCValues(display, image_dA_gc, mask, &v));
    EXPECT_EQ(v.foreground, blackpixel);
    EXPECT_EQ(v.background, whitepixel);
    EXPECT_EQ(v.line_width, 1);
    EXPECT_EQ(v.line_style, LineDoubleDash);
    EXPECT_EQ(v.cap_style, CapProjecting);
    EXPECT_EQ(v.join_style, JoinMiter);
    EXPECT_EQ(v.dash_offset, 0);
    ASSERT_TRUE(XGetGCValues(display, line_dA_gc, mask, &v));
    EXPECT_EQ(v.line_width, 0);
    EXPECT_EQ(v.line_style, LineSolid);
    EXPECT_EQ(v.cap_style, CapButt);
    EXPECT_EQ(v.join_style, JoinBevel);
    ASSERT_TRUE(XGetGCValues(display, magnify_dA_gc, GCLineStyle | GCFont, &v));
    EXPECT_EQ(v.line_style, LineDoubleDash);
    EXPECT_EQ(v.font, mag_xfs->fid); // the Magnify values font
}

TEST(StartupWiring, FieldsAndStateFromTheSettings) {
    viewer_session session;
    ASSERT_SESSION(session);
    start_viewer(session);
    std::string text;
    ASSERT_EQ(field_get_text(cmass_box_x, text), 1);
    EXPECT_EQ(text, "11");
    ASSERT_EQ(field_get_text(cmass_box_y, text), 1);
    EXPECT_EQ(text, "11");
    EXPECT_EQ(twotheta_vertical, 1);
    EXPECT_DOUBLE_EQ(twopi, 6.283185307179586);
    EXPECT_EQ(linewindowypos1, NOT_SET);
    EXPECT_EQ(ncolors, 1024); // TrueColor: 64 becomes 1024
    EXPECT_EQ(image_dA_window, XtWindow(image_drawingArea));
    EXPECT_EQ(imageWindow_width, 600);
    EXPECT_EQ(imageWindow_height, 600);
    // The drawing fonts come from their slots.
    EXPECT_EQ(line_xfs, ryzo_fontStruct[8]);
    EXPECT_EQ(mag_xfs, ryzo_fontStruct[9]);
    EXPECT_EQ(mag_text_xfs, ryzo_fontStruct[5]);
    EXPECT_EQ(dmv_font_large, ryzo_fontStruct[11]);
    EXPECT_EQ(magnify_font_height, mag_xfs->ascent);
}

// The shape of the cursor shown over a window, read back from the server.
static XFixesCursorImage *cursor_over(Window w) {
    XWarpPointer(display, None, w, 0, 0, 0, 0, 10, 10);
    XSync(display, False);
    return XFixesGetCursorImage(display);
}

TEST(StartupWiring, CrossHairCursorsBothSizes) {
    for (const bool small : {false, true}) {
        viewer_session session(with_options(small ? std::vector<std::string>{"-small_cursor"}
                                                  : std::vector<std::string>{}));
        ASSERT_SESSION(session);
        start_viewer(session);
        ASSERT_NE(x_cursor, 0u);
        ASSERT_NE(busy_cursor, 0u);
        XFixesCursorImage *c = cursor_over(image_dA_window);
        ASSERT_TRUE(c);
        const int side = small ? 16 : 32;
        EXPECT_EQ(c->width, side);
        EXPECT_EQ(c->height, side);
        EXPECT_EQ(c->xhot, small ? 7 : 15);
        EXPECT_EQ(c->yhot, 8 * (small ? 1 : 2));
        // The cross runs through column 8 / 15 and row 8 / 16: opaque black there.
        const int col = small ? 8 : 15, row = small ? 8 : 16;
        auto argb = [&](int x, int y) {
            return static_cast<uint32_t>(c->pixels[y * c->width + x]);
        };
        EXPECT_EQ(argb(col, 4), 0xff000000u);
        EXPECT_EQ(argb(4, row), 0xff000000u);
        EXPECT_EQ(argb(2, 2) >> 24, 0u); // transparent away from the cross
        XFree(c);
        // Busy: the clock replaces it, and goes again.
        busylabel(nullptr, 1);
        c = cursor_over(image_dA_window);
        EXPECT_EQ(c->width, side);
        EXPECT_NE(argb(col, 4), 0xff000000u); // no cross line at the top of a clock face
        XFree(c);
        busylabel(nullptr, 0);
        c = cursor_over(image_dA_window);
        EXPECT_EQ(argb(col, 4), 0xff000000u);
        XFree(c);
    }
}

TEST(WindowHelpers, FieldsAndRaising) {
    viewer_session session;
    ASSERT_SESSION(session);
    start_viewer(session);
    TextFieldSetFloat(stat_avg, 12345.678);
    std::string text;
    ASSERT_EQ(field_get_text(stat_avg, text), 1);
    EXPECT_EQ(text, "12345.7");
    EXPECT_EQ(XmTextFieldGetInsertionPosition(stat_avg), 7);
    field_set_text(stat_min, "12abc");
    EXPECT_EQ(TextFieldGetInt(stat_min), 12);
    field_set_text(stat_min, "abc");
    EXPECT_EQ(TextFieldGetInt(stat_min), 0);
    // Raising shows a hidden window; lowering hides it again.
    EXPECT_FALSE(XtIsManaged(statWindow));
    raise_window(statWindow);
    session.settle();
    EXPECT_TRUE(XtIsManaged(statWindow));
    XWindowAttributes a;
    XGetWindowAttributes(display, XtWindow(XtParent(statWindow)), &a);
    EXPECT_EQ(a.map_state, IsViewable);
    lower_window(statWindow);
    EXPECT_FALSE(XtIsManaged(statWindow));
    EXPECT_EQ(XtGetShell(stat_avg), XtParent(statWindow));
    EXPECT_EQ(XtGetShell(global_parent), global_parent);
    EXPECT_EQ(XtGetShell(nullptr), nullptr);
}

// The shell's shared field, toggle and size helpers, with and without a widget.
TEST(WindowHelpers, FieldTextToggleAndSize) {
    EXPECT_EQ(field_text(nullptr), "");
    set_toggle(nullptr, 1);
    int width = 7, height = 7;
    widget_size(nullptr, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    viewer_session session;
    ASSERT_SESSION(session);
    start_viewer(session);
    field_set_text(stat_min, " 12 \t");
    EXPECT_EQ(field_text(stat_min), " 12 \t");
    EXPECT_EQ(trim_right(field_text(stat_min)), " 12");
    for (int on : {1, 0, 1}) {
        set_toggle(allslabstoggleButton, on);
        EXPECT_EQ(XmToggleButtonGetState(allslabstoggleButton), on ? True : False);
    }
    raise_window(statWindow);
    session.settle();
    widget_size(statWindow, &width, &height);
    XWindowAttributes shown;
    XGetWindowAttributes(display, XtWindow(statWindow), &shown);
    EXPECT_GT(width, 0);
    EXPECT_EQ(width, shown.width);
    EXPECT_EQ(height, shown.height);
}

TEST(Icon, WideImageIsCentredBetweenEqualBands) {
    viewer_session session;
    ASSERT_SESSION(session);
    start_viewer(session);
    // A 200 x 100 image of one value, with the contrast so that it maps to the top colour.
    std::vector<int32_t> values(200 * 100, 1000);
    data_ptr = values.data();
    image_width = 200;
    image_height = 100;
    hist_begin = 0;
    hist_end = 1000;
    image_up = 1;
    make_icon_pixmap();
    ASSERT_NE(icon_pixmap, 0u);
    Pixmap shown = 0;
    XtVaGetValues(topLevelShell, XmNiconPixmap, &shown, nullptr);
    EXPECT_EQ(shown, icon_pixmap);
    // No window manager gives sizes: a 64 x 64 icon, the picture 64 x 32 in its middle.
    XImage *img = XGetImage(display, icon_pixmap, 0, 0, 64, 64, AllPlanes, ZPixmap);
    ASSERT_TRUE(img);
    const unsigned long band = colors[0].pixel, picture = colors[ncolors - 1].pixel;
    ASSERT_NE(band, picture);
    for (int x : {0, 31, 63}) {
        EXPECT_EQ(XGetPixel(img, x, 0), band);
        EXPECT_EQ(XGetPixel(img, x, 15), band);
        EXPECT_EQ(XGetPixel(img, x, 16), picture);
        EXPECT_EQ(XGetPixel(img, x, 47), picture);
        EXPECT_EQ(XGetPixel(img, x, 48), band);
        EXPECT_EQ(XGetPixel(img, x, 63), band);
    }
    XDestroyImage(img);
    data_ptr = nullptr;
}

TEST(LeaveWindowCommit, SettingsFieldsTakeEffect) {
    viewer_session session;
    ASSERT_SESSION(session);
    start_viewer(session);
    // Stand-ins for the Settings window's fields (its builder is not part of this test).
    Widget board = XtVaCreateWidget("settings", xmFormWidgetClass, global_parent, nullptr);
    auto field = [&](const char *name, const char *text) {
        Widget w = XmCreateTextField(board, const_cast<char *>(name), nullptr, 0);
        field_set_text(w, text);
        return w;
    };
    wavelength_textField = field("wavelength", "0.9793");
    distance_textField = field("distance", "250.5");
    pixelsize_textField = field("pixelsize", "0.172");
    theta_textField = field("theta", "12");
    beam_x_textField = field("beam_x", "80.25");
    beam_y_textField = field("beam_y", "90.5");
    beam_center_mode = 0; // millimetres
    s_leave_win_func(nullptr, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(wavelength, 0.9793);
    EXPECT_DOUBLE_EQ(distance, 250.5);
    EXPECT_DOUBLE_EQ(pixelsize, 0.172);
    EXPECT_DOUBLE_EQ(twotheta, 12);
    EXPECT_DOUBLE_EQ(beam_x_mm, 80.25);
    EXPECT_DOUBLE_EQ(beam_y_mm, 90.5);
    double x = 0, y = 0;
    mm_to_ryzo(&x, &y, 80.25, 90.5);
    EXPECT_DOUBLE_EQ(beam_x_pixels, x);
    EXPECT_DOUBLE_EQ(beam_y_pixels, y);
}
