// The Control window as built: its widget tree against the reference table in both caption
// modes, the initial colour-map and Invert states, and what grows on a resize.
#include "tests/windows/tree_reference.hpp"

#include <Xm/RowColumn.h>
#include <Xm/Separator.h>

#include <cstdio>

namespace {

// These two are the first half of the callback pairs in the tables below. The toggles are checked
// on arm, the push buttons and the two limit fields on activate, so a row with the wrong one would
// look for the procedure in the wrong list.
const char *const arm = XmNarmCallback, *const activate = XmNactivateCallback;

// Written out from the window's description, in creation order. Geometry as laid out in a
// 289 x 509 window at the default position on a 1280-pixel screen; "any" where a radio box or
// menu places and sizes its entries or the caption decides the size.
std::vector<ref_widget> control_table() {
    // Rows are positional: path, class, x, y, width, height, managed, set, caption, user data,
    // callbacks. The numbers hang together. The log spans x 3 to 285 and y 331 to 487, which
    // leaves 4 pixels on the right of 289 and 22 below in 509. The resize test at the end of the
    // file relies on the same margins, so change both together.
    std::vector<ref_widget> t = {
        // Managed by the test to lay it out; the builder returns it unmanaged.
        {"controlWindow", "XmForm", 366, 31, 289, 509},
        {"controlWindow.magnification_label", "XmLabel", 102, 284, 95, 20, 1, any, "Magnification"},
        {"controlWindow.scale_label1", "XmLabel", 17, 75, 65, 20, 1, any, "Colormap"},
        {"controlWindow.bulletinBoard8", "XmBulletinBoard", 11, 166, 85, 22},
        {"controlWindow.bulletinBoard8.toggle_invert",
         "XmToggleButton",
         0,
         3,
         62,
         17,
         1,
         0,
         "Invert",
         any,
         {{arm, InvertCallback}, {XmNdisarmCallback, InvertdaCallback}}},
        {"controlWindow.ryzoworking_text", "XmTextField", 10, 487, 164, 21, 1, any, ""},
        {"controlWindow.scrolledWindow", "XmScrolledWindow", 3, 331, 282, 156},
        {"controlWindow.scrolledWindow.textwindow", "XmText"},
        {"controlWindow.cmin_textField",
         "XmTextField",
         200,
         253,
         76,
         23,
         1,
         any,
         "",
         any,
         {{activate, cmin_activateCallback}, {XmNmodifyVerifyCallback, nullptr}}},
        {"controlWindow.magnify_radioBox1", "XmRowColumn", 11, 86, 85, 80},
        {"controlWindow.magnify_radioBox1.toggleButton_Color_Gray",
         "XmToggleButton",
         any,
         any,
         any,
         any,
         1,
         1,
         "Gray",
         1,
         {{arm, ColorCallback}}},
        {"controlWindow.magnify_radioBox1.toggleButton_Color_Heat",
         "XmToggleButton",
         any,
         any,
         any,
         any,
         1,
         0,
         "Heat",
         0,
         {{arm, ColorCallback}}},
        {"controlWindow.magnify_radioBox1.toggleButton_Color_Rainbow",
         "XmToggleButton",
         any,
         any,
         any,
         any,
         1,
         0,
         "Rainbow",
         2,
         {{arm, ColorCallback}}},
        {"controlWindow.cmax_textField",
         "XmTextField",
         200,
         86,
         76,
         23,
         1,
         any,
         "",
         any,
         {{activate, cmax_activateCallback}, {XmNmodifyVerifyCallback, nullptr}}},
        {"controlWindow.color_drawingArea",
         "XmDrawingArea",
         110,
         86,
         80,
         187,
         1,
         any,
         nullptr,
         any,
         {{XmNexposeCallback, color_exposeCallback}}},
        {"controlWindow.color_drawingArea.popup_popupMenu.popupMenu", "XmRowColumn", any, any, any,
         any, 0},
        {"controlWindow.color_drawingArea.popup_popupMenu.popupMenu.pushButton10",
         "XmPushButton",
         any,
         any,
         any,
         any,
         1,
         any,
         "Fix Contrast ",
         1,
         {{activate, FixSettingsCallback}}},
        {"controlWindow.color_drawingArea.popup_popupMenu.popupMenu.pushButton11",
         "XmPushButton",
         any,
         any,
         any,
         any,
         1,
         any,
         "Auto ",
         2,
         {{activate, FixSettingsCallback}}},
        {"controlWindow.contrast_slider",
         "XmScale",
         215,
         115,
         15,
         131,
         1,
         any,
         nullptr,
         any,
         {{XmNvalueChangedCallback, contrast_vcCallback},
          {XmNdragCallback, contrast_dragCallback}}},
        {"controlWindow.magnification_radioBox", "XmRowColumn", 11, 295, 264, 30},
    };
    // Factor, caption, userData; only 8 is set. Each keeps its 32-pixel width.
    const struct {
        // The factor completes the widget name. The blanks in the captions count: a text with a
        // trailing blank is a different caption from the same text without one. The caption for
        // 128 is a single blank, which has no bitmap, and that is why its button is the exception
        // in the greyed-picture check further down.
        const char *factor, *caption;
        // The user data does not follow the factors: 4 to 64 run from 0 to 4, while 1, 2 and 128
        // have 5, 6 and 7. A new factor therefore needs a number of its own, not its place in the
        // row.
        int user;
    } factors[] = {{"1", "1 ", 5},  {"2", "2 ", 6},  {"4", "4 ", 0},  {"8", "8 ", 1},
                   {"16", "16", 2}, {"32", "32", 3}, {"64", "64", 4}, {"128", " ", 7}};
    // The set column is worked out from the user data: only the row with 1, which is factor 8,
    // expects an on state, and the other seven expect 0. Position and height are left open because
    // the radio box decides them.
    for (const auto &f : factors)
        t.push_back(
            {std::string("controlWindow.magnification_radioBox.toggleButton_Magnification_") +
                 f.factor,
             "XmToggleButton",
             any,
             any,
             32,
             any,
             1,
             f.user == 1 ? 1 : 0,
             f.caption,
             f.user,
             {{arm, MagnificationCallback}}});
    // Held in a second list so that the computed factor rows fall between their radio box and the
    // widgets created after it, which keeps the whole table in creation order.
    std::vector<ref_widget> rest = {
        {"controlWindow.label", "XmLabel", 21, 199, 57, 20, 1, any, "Magnify"},
        {"controlWindow.magnify_radioBox", "XmRowColumn", 11, 210, 85, 78},
        {"controlWindow.magnify_radioBox.toggle_pixels1",
         "XmToggleButton",
         any,
         any,
         any,
         any,
         1,
         0,
         "3-D",
         2,
         {{arm, MagnifyCallback}}},
        {"controlWindow.magnify_radioBox.toggle_pixels",
         "XmToggleButton",
         any,
         any,
         any,
         any,
         1,
         1,
         "Pixels",
         1,
         {{arm, MagnifyCallback}}},
        {"controlWindow.magnify_radioBox.toggle_values",
         "XmToggleButton",
         any,
         any,
         any,
         any,
         1,
         0,
         "Values",
         0,
         {{arm, MagnifyCallback}}},
        // Created 288 wide; attached to both sides of the 289-pixel Form.
        {"controlWindow.control_menuBar", "XmRowColumn", 0, 0, 289, 25},
    };
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

// The menus: pane path, then its items (name, class, caption, userData, callback).
struct menu_item_ref {
    // A null caption is for an item that shows no text, here the separator.
    const char *name, *cls, *caption;
    int user;
    // Null for headings, the separator and the Histogram cascade, which opens a submenu instead of
    // calling a procedure. The row then gets no callback entry at all.
    XtCallbackProc proc;
};

// Panes: Motif keeps one menu shell for the panes of a bar and for their submenus.
std::vector<ref_widget> menu_table() {
    std::vector<ref_widget> t;
    // Appends to t by reference: first the pane's own row, then one row for each item, with the
    // item's name joined to the pane's path. The path is given relative to the menu bar, so a
    // submenu's pane has to spell out the shells above it.
    auto pane = [&](const std::string &path, const std::vector<menu_item_ref> &items) {
        // Motif manages a pane as it attaches it to a title; the builder leaves that to it.
        t.push_back(
            {"controlWindow.control_menuBar." + path, "XmRowColumn", any, any, any, any, any});
        for (const auto &i : items) {
            ref_widget r{"controlWindow.control_menuBar." + path + "." + i.name,
                         i.cls,
                         any,
                         any,
                         any,
                         any,
                         1,
                         any,
                         i.caption,
                         i.user};
            // Left out for a null procedure, so that the row does not list an activate callback
            // with nothing in it.
            if (i.proc) r.callbacks = {{activate, i.proc}};
            // compare gives 0 for equal strings, so the negation picks exactly the class XmLabel.
            // In these menus that is the help headings, the only items whose height is fixed; the
            // others are sized by their captions.
            if (!std::string(i.cls).compare("XmLabel")) r.height = 30;
            t.push_back(r);
        }
    };
    // The user data runs from 0 to 12 over the buttons alone and skips the headings, so inserting
    // a help topic in the middle shifts the numbers after it. The two leading blanks belong to the
    // caption: "  Ryzo" and the heading "Ryzo" are different texts. The colour test recognises the
    // headings by the names label49 and label5 followed by a digit, so a renamed heading has to be
    // changed there too.
    pane("popup_pulldownMenu.pulldownMenu",
         {{"label49", "XmLabel", "Ryzo", any, nullptr},
          {"pushButton4", "XmPushButton", "  Ryzo", 0, openhelpCB},
          {"pushButton2", "XmPushButton", "  Control", 1, openhelpCB},
          {"pushButton23", "XmPushButton", "  Magnify", 2, openhelpCB},
          {"pushButton24", "XmPushButton", "  Line", 3, openhelpCB},
          {"label50", "XmLabel", "File", any, nullptr},
          {"pushButton25", "XmPushButton", "  Load", 4, openhelpCB},
          {"pushButton33", "XmPushButton", "  Save", 5, openhelpCB},
          {"label51", "XmLabel", "View", any, nullptr},
          {"pushButton26", "XmPushButton", "  Histogram", 6, openhelpCB},
          {"pushButton104", "XmPushButton", "  Image Header", 7, openhelpCB},
          {"pushButton102", "XmPushButton", "  Predictions", 8, openhelpCB},
          {"pushButton123", "XmPushButton", "  Statistics", 9, openhelpCB},
          {"label52", "XmLabel", "Edit", any, nullptr},
          {"pushButton124", "XmPushButton", "  Settings", 10, openhelpCB},
          {"pushButton125", "XmPushButton", "  Properties", 11, openhelpCB},
          {"pushButton133", "XmPushButton", "  Background", 12, openhelpCB}});
    // The separator has to stay the third entry: the tree test reads its position index and
    // expects 2, counted from zero.
    pane("popup_pulldownMenu.pulldownMenu1",
         {{"fileLoadButton", "XmPushButton", "Load...", any, file_load_activateCallback},
          {"fileSaveButton", "XmPushButton", "Save...", any, file_save_activateCallback},
          {"separator", "XmSeparator", nullptr, any, nullptr},
          {"pushButton14", "XmPushButton", "Exit...", any, exit_activateCallback}});
    // The Histogram entry is a cascade button, so it has no procedure here. That it opens
    // pulldownMenu3 is checked through its submenu resource in the tree test.
    pane("popup_pulldownMenu.pulldownMenu2",
         {{"cascadeButton2", "XmCascadeButton", "Histogram", any, nullptr},
          {"pushButton27", "XmPushButton", "Image Header...", any, show_header_cb},
          {"pushButton30", "XmPushButton", "Predictions...", any, show_predictions_cb},
          {"pushButton32", "XmPushButton", "Statistics...", any, show_statistics_cb}});
    // The Histogram submenu's pane is made with the View pane as parent.
    pane("popup_pulldownMenu.popup_pulldownMenu3.pulldownMenu3",
         {{"pushButton15", "XmPushButton", "Image", any, show_ihistogram_cb},
          {"pushButton5", "XmPushButton", "Magnify", any, show_mhistogram_cb}});
    pane("popup_pulldownMenu.pulldownMenu4",
         {{"pushButton13", "XmPushButton", "Settings...", any, show_settings_cb},
          {"pushButton7", "XmPushButton", "Properties...", any, show_properties_cb},
          {"pushButton6", "XmPushButton", "Background...", any, edit_background_cb}});
    // Titles: created Help first; y and height as given, x decided by the bar.
    for (const auto &[name, caption] : {std::pair{"controlhelpButton", "Help"},
                                        {"cascadeButton", "File"},
                                        {"cascadeButton1", "View"},
                                        {"cascadeButton3", "Edit"}}) {
        t.push_back({std::string("controlWindow.control_menuBar.") + name, "XmCascadeButton", any,
                     2, any, 21, 1, any, caption});
    }
    t.push_back({"controlWindow.scale_label", "XmLabel", 128, 28, 39, 20, 1, any, "Scale"});
    t.push_back({"controlWindow.scale_radioBox", "XmRowColumn", 11, 39, 265, 31});
    // The user data is 2, 1 and 0 for the three percentages and 3 for Auto. The set column below
    // is derived from it, so Auto is the one toggle expected to be on in a new window.
    for (const auto &[name, caption, user] : {std::tuple{"pushButton0", "25%", 2},
                                              {"pushButton1", "50%", 1},
                                              {"pushButton", "100%", 0},
                                              {"pushButton3", "Auto", 3}}) {
        t.push_back({std::string("controlWindow.scale_radioBox.") + name,
                     "XmToggleButton",
                     any,
                     any,
                     any,
                     21,
                     1,
                     user == 3 ? 1 : 0,
                     caption,
                     user,
                     {{arm, ScaleCallback}}});
    }
    // This table goes on past the menus to the Scale label and its radio box, because they are
    // created after the menu bar.
    return t;
}

// The path is relative to w and leaves out w's own name. A plain name finds a direct child only,
// while a leading * looks at any depth. Components match whole, so "*pulldownMenu" does not find
// pulldownMenu1. The result is null when nothing matches.
Widget child(Widget w, const char *path) { return XtNameToWidget(w, path); }

// The parameter is the caption mode: 0 draws captions with fonts, 1 with bitmaps. Each TEST_P
// below runs once for each.
class ControlWindowTree : public testing::TestWithParam<int> {};

TEST_P(ControlWindowTree, MatchesTheReferenceTable) {
    // The session comes before any widget call, since the builder needs global_parent and the
    // display that belong to it.
    viewer_session session(with_caption_mode(GetParam()));
    ASSERT_SESSION(session);
    Widget form = CreatecontrolWindow(global_parent);
    Widget shell = built_window_shell(session, form, controlWindow, "ryzoControl", "Ryzo Control");
    ASSERT_TRUE(shell);
    EXPECT_EQ(user_data_of(form), 0) << "the colour map is read from the toggles, not the Form";

    std::vector<ref_widget> table = control_table();
    // One table serves both modes, so the caption mode may change how a text is drawn but not the
    // widgets, their fixed geometry or their callbacks.
    for (const ref_widget &r : menu_table())
        table.push_back(r);
    expect_tree(shell, table);

    // Globals the shell relies on.
    const struct {
        // The builder stores these widgets in globals. Comparing them with the widgets found by
        // name shows that each points into the form just built and not to another widget or an
        // earlier window.
        Widget global;
        const char *path;
    } globals[] = {{fileLoadButton, "*fileLoadButton"},
                   {textwindow, "*textwindow"},
                   {ryzoworking_text, "*ryzoworking_text"},
                   {cmin_textField, "*cmin_textField"},
                   {cmax_textField, "*cmax_textField"},
                   {contrast_slider, "*contrast_slider"},
                   {color_drawingArea, "*color_drawingArea"},
                   {toggle_invert, "*toggle_invert"},
                   {toggleButton_Color_Gray, "*toggleButton_Color_Gray"},
                   {toggleButton_Color_Heat, "*toggleButton_Color_Heat"},
                   {toggleButton_Color_Rainbow, "*toggleButton_Color_Rainbow"},
                   {magnification_radioBox, "*magnification_radioBox"},
                   {toggleButton_Magnification_1, "*toggleButton_Magnification_1"},
                   {toggleButton_Magnification_2, "*toggleButton_Magnification_2"},
                   {toggleButton_Magnification_4, "*toggleButton_Magnification_4"},
                   {toggleButton_Magnification_8, "*toggleButton_Magnification_8"},
                   {toggleButton_Magnification_16, "*toggleButton_Magnification_16"},
                   {toggleButton_Magnification_32, "*toggleButton_Magnification_32"},
                   {toggleButton_Magnification_64, "*toggleButton_Magnification_64"},
                   {toggleButton_Magnification_128, "*toggleButton_Magnification_128"},
                   {toggle_pixels, "*toggle_pixels"},
                   {toggle_values, "*toggle_values"}};
    for (const auto &g : globals)
        EXPECT_EQ(g.global, child(form, g.path)) << g.path;

    // Menus: each title opens its pane; Help is the bar's help widget, at its right end, right
    // of Edit although created first; the separator stays third in the File pane.
    Widget bar = child(form, "control_menuBar");
    // The four titles are direct children of the bar and are named plainly. cascadeButton2 sits
    // inside the View pane, so its path needs the *.
    const struct {
        const char *title, *pane;
    } menus[] = {{"controlhelpButton", "*pulldownMenu"},
                 {"cascadeButton", "*pulldownMenu1"},
                 {"cascadeButton1", "*pulldownMenu2"},
                 {"cascadeButton3", "*pulldownMenu4"},
                 {"*cascadeButton2", "*pulldownMenu3"}};
    for (const auto &m : menus) {
        Widget sub = nullptr;
        XtVaGetValues(child(bar, m.title), XmNsubMenuId, &sub, nullptr);
        EXPECT_EQ(sub, child(bar, m.pane)) << m.title;
    }
    Widget help_title = child(bar, "controlhelpButton"), edit = child(bar, "cascadeButton3");
    Widget help_widget = nullptr;
    XtVaGetValues(bar, XmNmenuHelpWidget, &help_widget, nullptr);
    EXPECT_EQ(help_widget, help_title);
    // Edit is the last of the ordinary titles, so lying to the right of it means lying to the
    // right of them all. The right edge may fall up to 2 pixels short of the bar's: with a bar 289
    // wide it must reach at least 287.
    const box h = box_of(help_title), e = box_of(edit);
    EXPECT_GE(h.x, e.x + e.width);
    EXPECT_GE(h.x + h.width, box_of(bar).width - 2) << "at the right end";
    // The variable must be a short. XtVaGetValues writes as many bytes as the resource has, and
    // XmNpositionIndex is a short.
    short index = -1;
    XtVaGetValues(child(bar, "*separator"), XmNpositionIndex, &index, nullptr);
    EXPECT_EQ(index, 2);

    // Caption mode 1: the factors 1 to 64 get a greyed picture for Values mode, 128 none.
    Widget factor128 = toggleButton_Magnification_128;
    for (Widget t :
         {toggleButton_Magnification_1, toggleButton_Magnification_2, toggleButton_Magnification_4,
          toggleButton_Magnification_8, toggleButton_Magnification_16,
          toggleButton_Magnification_32, toggleButton_Magnification_64, factor128}) {
        // Both XmUNSPECIFIED_PIXMAP and 0 count as no picture, so the check does not depend on
        // which of them a toggle without one reports.
        Pixmap grey = XmUNSPECIFIED_PIXMAP;
        XtVaGetValues(t, XmNlabelInsensitivePixmap, &grey, nullptr);
        const bool has_grey = grey != XmUNSPECIFIED_PIXMAP && grey != 0;
        // With parameter 0 the right side is false for all eight toggles, so font mode must not
        // leave a greyed picture on any of them. With 1 it is true for all but 128.
        EXPECT_EQ(has_grey, GetParam() == 1 && t != factor128) << XtName(t);
    }
}

// Start-up shows the window with its menu titles and adds the menus afterwards, to the shown
// window: the tree, the titles' menus and the File separator's place end as in one build.
TEST_P(ControlWindowTree, TitlesThenMenusBuildTheSameWindow) {
    viewer_session session(with_caption_mode(GetParam()));
    ASSERT_SESSION(session);
    // Describes the menu links as text, using widget names. The two windows are separate sets of
    // widgets, so their pointers could never compare equal, but their names can.
    auto menus_of = [](Widget form) {
        std::string out;
        for (const char *title : {"controlhelpButton", "cascadeButton", "cascadeButton1",
                                  "cascadeButton3", "cascadeButton2"}) {
            Widget sub = nullptr, w = child(form, (std::string("control_menuBar*") + title).c_str());
            // A missing title ends the description early with its name, so it shows up as a
            // readable difference in the comparison instead of a null widget being passed to
            // XtVaGetValues.
            if (!w) return std::string("no ") + title;
            XtVaGetValues(w, XmNsubMenuId, &sub, nullptr);
            out += std::string(title) + " -> " + (sub ? XtName(sub) : "none") + "\n";
        }
        Widget help = nullptr;
        XtVaGetValues(child(form, "control_menuBar"), XmNmenuHelpWidget, &help, nullptr);
        short index = -1;
        XtVaGetValues(child(form, "control_menuBar*separator"), XmNpositionIndex, &index,
                      nullptr);
        return out + "help " + (help ? XtName(help) : "none") + ", separator at " +
               std::to_string(index);
    };
    Widget whole = CreatecontrolWindow(global_parent);
    ASSERT_TRUE(whole);
    XtManageChild(whole);
    session.settle();
    // Both descriptions are taken as strings before the second build, and only after managing and
    // settling, so that the two windows are compared in the same laid-out state.
    const std::string whole_tree = widget_tree_dump(XtParent(whole)), whole_menus = menus_of(whole);

    Widget shown = CreatecontrolWindow_titles(global_parent);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown, controlWindow);
    // Confirms that the first stage really stops at the titles. If it already made the File pane,
    // the rest of the test would no longer exercise adding menus to a shown window.
    EXPECT_FALSE(child(shown, "control_menuBar*pulldownMenu1"));
    // Managed and settled before the panes are built, because adding them to a window already on
    // the screen is the case under test.
    XtManageChild(shown);
    session.settle();
    // Takes no widget, so it has to work on the window built last; the checks after it look for
    // the panes under shown. The second settle lets any new layout finish before the dump.
    build_control_menu_panes();
    session.settle();
    EXPECT_EQ(widget_tree_dump(XtParent(shown)), whole_tree);
    EXPECT_EQ(menus_of(shown), whole_menus);
    // The global must have moved on to the second window's button, which exists only since the
    // panes were built.
    EXPECT_EQ(fileLoadButton, child(shown, "control_menuBar*fileLoadButton"));
}

INSTANTIATE_TEST_SUITE_P(CaptionModes, ControlWindowTree, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &i) {
                             // The text becomes the last part of the test's name, where googletest
                             // accepts only letters, digits and underscores.
                             return std::string(i.param == 0 ? "Fonts" : "Bitmaps");
                         });

TEST(ControlWindow, ColoursByKind) {
    viewer_session session;
    ASSERT_SESSION(session);
    Widget form = CreatecontrolWindow(global_parent);
    // Gives the colour expected for one widget, or nullopt where nothing is to be checked. The
    // first rule that matches wins, so the order of the tests below matters.
    expect_colours(XtParent(form), [](const std::string &path, Widget w) -> std::optional<Pixel> {
        const std::string name = XtName(w), cls = XtClass(w)->core_class.class_name;
        // Stands before the toolkit rule, which would otherwise be free to exempt the scroll bar
        // from the check.
        if (name == "VertScrollBar") return peachpuffpixel; // the log's, recoloured
        if (made_by_toolkit(path) || name == "separator") return std::nullopt; // none given
        // Push buttons, menu items and the help headings, the Histogram cascade and the slider.
        if (cls == "XmPushButton" || name == "cascadeButton2" || name == "contrast_slider" ||
            path.find("pulldownMenu.label5") != std::string::npos ||
            path.find("pulldownMenu.label49") != std::string::npos)
            return peachpuffpixel;
        // Has to come before the class rule: the status field is an XmTextField and would
        // otherwise be expected in white.
        if (name == "ryzoworking_text") return papayawhippixel; // the status field reads as a label
        if (cls == "XmTextField" || cls == "XmText" || cls == "XmDrawingArea") return whitepixel;
        // What remains is the Form, the boxes, the labels outside the Help menu, the toggles, the
        // menu bar with its titles, and the panes.
        return papayawhippixel;
    });
}

TEST(ControlWindow, ColourMapAndInvertTogglesFollowTheSettings) {
    viewer_session session;
    ASSERT_SESSION(session);
    // colorflag 0 Heat, 1 Gray, 2 Rainbow; any other value sets none.
    const struct {
        // The last three columns are in the order Gray, Heat, Rainbow, which is not the order of
        // the colorflag values: 0 puts its 1 in the middle column. Invert is varied independently,
        // and the row with 5 has it on while no colour map is set.
        int colorflag, invert;
        int gray, heat, rainbow;
    } cases[] = {{0, 0, 0, 1, 0}, {1, 1, 1, 0, 0}, {2, 0, 0, 0, 1}, {5, 1, 0, 0, 0}};
    for (const auto &c : cases) {
        // Both settings are assigned before the build, because the toggles take their initial
        // state from them as they are created. Each round builds another window, and the toggle
        // globals then refer to the newest one. The form need not be managed for the states to be
        // read.
        colorflag = c.colorflag;
        invert_colors = c.invert;
        CreatecontrolWindow(global_parent);
        SCOPED_TRACE("colorflag " + std::to_string(c.colorflag));
        EXPECT_EQ(XmToggleButtonGetState(toggleButton_Color_Gray), c.gray);
        EXPECT_EQ(XmToggleButtonGetState(toggleButton_Color_Heat), c.heat);
        EXPECT_EQ(XmToggleButtonGetState(toggleButton_Color_Rainbow), c.rainbow);
        EXPECT_EQ(XmToggleButtonGetState(toggle_invert), c.invert);
    }
}

TEST(ControlWindow, OnlyTheMessageLogGrowsAndTheStatusFieldKeepsToTheBottom) {
    viewer_session session;
    ASSERT_SESSION(session);
    Widget form = CreatecontrolWindow(global_parent);
    XtManageChild(form);
    session.settle();
    Widget log = child(form, "scrolledWindow"), bar = child(form, "control_menuBar");
    // The boxes are recorded at the window's first size, after settling, and serve as the
    // reference for both resizes.
    std::vector<std::pair<Widget, box>> fixed;
    for (const char *name : {"color_drawingArea", "cmax_textField", "cmin_textField",
                             "contrast_slider", "magnification_radioBox", "scale_radioBox",
                             "magnify_radioBox", "magnify_radioBox1", "bulletinBoard8"}) {
        Widget w = child(form, name);
        fixed.push_back({w, box_of(w)});
    }
    // The second size is smaller than the first, so the window is tested shrinking as well as
    // growing. At 400 x 700 the log must be 393 x 347: it ends at x 396, 4 short of the side, and
    // at y 678, 22 short of the bottom.
    for (const auto &[width, height] : {std::pair{400, 700}, {320, 560}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        resize_shell(session, XtParent(form), width, height);
        // Fatal checks, because the offsets below mean nothing if the window did not take the
        // requested size.
        ASSERT_EQ(box_of(form).width, width);
        ASSERT_EQ(box_of(form).height, height);
        // Offsets: 331 from the top, 22 from the bottom, 3 left, 4 right.
        EXPECT_EQ(box_of(log), (box{3, 331, width - 7, height - 353}));
        const box status = box_of(ryzoworking_text);
        EXPECT_EQ(status.x, 10);
        // The field hangs from the bottom edge with one pixel to spare. At a height of 560 its
        // lower edge is at 559; with its original height of 21 it starts at 538, exactly where the
        // log ends.
        EXPECT_EQ(status.y + status.height, height - 1);
        EXPECT_EQ(box_of(bar).width, width);
        // The whole box is compared, so these widgets may neither move nor stretch at either size.
        for (const auto &[w, b] : fixed) {
            EXPECT_EQ(box_of(w), b) << XtName(w);
        }
    }
}

} // namespace
