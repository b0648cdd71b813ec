// The Statistics and Image windows as built: tree, geometry, positions, captions, fields.
#include "tests/x_display.hpp"

#include <Xm/TextF.h>

static viewer_session_options wide_screen(int caption_mode) {
    viewer_session_options o;
    o.width = 1920;
    o.caption_mode = caption_mode;
    return o;
}

// Where a widget's window is on the screen (no window manager: the shell is where asked).
static std::pair<int, int> screen_position(Widget w) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, XtWindow(w), RootWindow(display, DefaultScreen(display)), 0, 0,
                          &x, &y, &child);
    return {x, y};
}

TEST(StatWindow, TreeInCaptionMode) {
    viewer_session session(wide_screen(1));
    ASSERT_SESSION(session);
    win_pos_delta_x = 100;
    win_pos_delta_y = 20;
    Widget top = CreatestatWindow(global_parent);
    ASSERT_EQ(top, statWindow);
    EXPECT_FALSE(XtIsManaged(top));
    const std::string dump = widget_tree_dump(XtParent(top));
    // The dialog shell keeps its own place; the board gets the position rule's.
    EXPECT_EQ(dump_line(dump, "ryzoStat").substr(0, 36), "ryzoStat XmDialogShell 781,339 323x2");
    EXPECT_NE(dump_line(dump, "statWindow").find(" 323x286 managed=0"), std::string::npos)
        << dump_line(dump, "statWindow");
    // Shown, the window stands where the position rule puts it.
    XtManageChild(statWindow);
    session.settle();
    EXPECT_EQ(screen_position(statWindow), std::make_pair(1170, 492));
    const struct {
        const char *name, *expect;
    } rows[] = {
        {"cmass_box_x", "XmTextField 135,30 38x23 managed=1 sensitive=1 value=\"\""},
        {"stat_sdev", "XmTextField 135,250 88x23 managed=1 sensitive=1 value=\"\""},
        {"label46", "XmLabel 10,250 120x22 managed=1 sensitive=1 label=pixmap"},
        {"label43", "XmLabel 178,30 15x22 managed=1 sensitive=1 label=pixmap"},
        {"pushButton31", "XmPushButton 253,238 55x34 managed=1 sensitive=1 label=pixmap"},
    };
    for (const auto &r : rows) {
        const std::string line = dump_line(dump, r.name);
        EXPECT_NE(line.find(r.expect), std::string::npos) << line;
    }
    // Output fields cannot be typed into; the box size fields can.
    EXPECT_FALSE(XmTextFieldGetEditable(stat_avg));
    EXPECT_FALSE(XmTextFieldGetEditable(cmass_x_mm));
    EXPECT_TRUE(XmTextFieldGetEditable(cmass_box_y));
    // Every label shows its caption's bitmap.
    for (const char *name : {"label40", "label42", "label44", "label45", "label46", "label47",
                             "label48", "label49", "label50", "label43"}) {
        Widget w = XtNameToWidget(statWindow, name);
        ASSERT_TRUE(w) << name;
        Pixmap p = 0;
        XtVaGetValues(w, XmNlabelPixmap, &p, nullptr);
        EXPECT_NE(p, 0u) << name;
        EXPECT_NE(p, XmUNSPECIFIED_PIXMAP) << name;
    }
    Pixmap close = 0;
    XtVaGetValues(XtNameToWidget(statWindow, "pushButton31"), XmNlabelPixmap, &close, nullptr);
    EXPECT_EQ(close, XClose_pixmap);
}

TEST(StatWindow, FontModeAndNoDefaultPosition) {
    viewer_session session(wide_screen(0));
    ASSERT_SESSION(session);
    no_default_win_pos = 1;
    win_pos_delta_x = 100;
    CreatestatWindow(global_parent);
    const std::string dump = widget_tree_dump(XtParent(statWindow));
    // Without the rule the dialog shell's own place stands.
    XtManageChild(statWindow);
    session.settle();
    EXPECT_EQ(screen_position(statWindow), std::make_pair(781, 339));
    EXPECT_NE(dump_line(dump, "label46").find("label=string:\"Std. Deviation:\""),
              std::string::npos);
    unsigned char alignment = 0;
    XtVaGetValues(XtNameToWidget(statWindow, "label46"), XmNalignment, &alignment, nullptr);
    EXPECT_EQ(alignment, XmALIGNMENT_END);
    XtVaGetValues(XtNameToWidget(statWindow, "label49"), XmNalignment, &alignment, nullptr);
    EXPECT_EQ(alignment, XmALIGNMENT_BEGINNING);
}

TEST(ImageWindow, BoardAndDrawingArea) {
    viewer_session session(wide_screen(1));
    ASSERT_SESSION(session);
    win_pos_delta_x = 100;
    win_pos_delta_y = 20;
    build_windows();
    session.settle();
    const std::string dump = widget_tree_dump(topLevelShell);
    EXPECT_NE(dump_line(dump, "Ryzo").find("TopLevelShell 1412,51 600x600"), std::string::npos)
        << dump;
    EXPECT_NE(dump_line(dump, "imageWindow").find("XmBulletinBoard 1412,51 600x600 managed=1"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump_line(dump, "image_drawingArea").find("XmDrawingArea 0,0 600x600 managed=1"),
              std::string::npos)
        << dump;
    // The shell is mapped, its delete response is ours to handle.
    XWindowAttributes a;
    XGetWindowAttributes(display, XtWindow(topLevelShell), &a);
    EXPECT_EQ(a.map_state, IsViewable);
    unsigned char response = 0;
    XtVaGetValues(topLevelShell, XmNdeleteResponse, &response, nullptr);
    EXPECT_EQ(response, XmDO_NOTHING);
}
