// The Load window as built: its widget tree against the reference table in both caption modes,
// the frame fields filled from the options, the pictures of the step and movie buttons, and what
// stretches on a resize.
#include "tests/windows/tree_reference.hpp"

#include <cstdlib>

namespace {

const char *const activate = XmNactivateCallback, *const verify = XmNmodifyVerifyCallback;

// Written out from the window's description, in creation order; geometry as laid out in a
// 472 x 407 window at the default position on a 1280-pixel screen.
std::vector<ref_widget> load_table() {
    const std::string list = "fc_dialog.rowcol.fc_listSW.fc_list";
    const std::string sort = list + ".popup_popupMenu.popupMenu";
    return {
        // Managed by the test to lay it out; the builder returns it unmanaged.
        {"fc_dialog", "XmForm", 454, 320, 472, 407},
        {"fc_dialog.Slab_label", "XmLabel", 76, 201, 40, any, 1, any, "Slab:"},
        {"fc_dialog.Thick_label", "XmLabel", 143, 201, 51, 22, 1, any, "Slabs:"},
        {"fc_dialog.slabs_textField",
         "XmTextField",
         143,
         226,
         44,
         23,
         1,
         any,
         "1",
         any,
         {{activate, slab_activateCallback},
          {activate, nl_activateCallback},
          {verify, RyzoVerifyNumericCB}}},
        {"fc_dialog.slab_Down_arrowButton",
         "XmArrowButton",
         220,
         226,
         22,
         22,
         1,
         any,
         nullptr,
         1,
         {{activate, slab_Arrow_Cb}}},
        {"fc_dialog.slab_Up_arrowButton",
         "XmArrowButton",
         194,
         226,
         22,
         22,
         1,
         any,
         nullptr,
         0,
         {{activate, slab_Arrow_Cb}}},
        {"fc_dialog.fcslab_textField",
         "XmTextField",
         76,
         226,
         44,
         any,
         1,
         any,
         "1",
         any,
         {{activate, fcapply_activateCalback},
          {activate, nl_activateCallback},
          {verify, RyzoVerifyNumericCB}}},
        {"fc_dialog.bulletinBoard11", "XmBulletinBoard", 10, 269, 235, 83},
        // Created at x 195 and attached to itself, which Motif turns into a place at 41 % of
        // the width: 194 here.
        {"fc_dialog.pushButton12",
         "XmPushButton",
         194,
         97,
         51,
         32,
         1,
         any,
         "List",
         any,
         {{activate, fclist_activateCallback}}},
        // Stretched up to 7 pixels left of the Load button.
        {"fc_dialog.fcfile_textField",
         "XmTextField",
         10,
         164,
         177,
         any,
         1,
         any,
         "",
         any,
         {{activate, fcapply_activateCalback}, {activate, nl_activateCallback}, {verify, nullptr}}},
        {"fc_dialog.label2", "XmLabel", 10, 139, 38, any, 1, any, "File:"},
        // Created at y 322; attached 10 pixels above the bottom edge.
        {"fc_dialog.pushButton8",
         "XmPushButton",
         8,
         363,
         55,
         34,
         1,
         any,
         "Close",
         any,
         {{activate, fcclose_activateCallback}}},
        // The frame's margins (10) move the buttons created at y 5 and x 7.
        {"fc_dialog.bulletinBoard11.pushButton81",
         "XmPushButton",
         54,
         10,
         55,
         35,
         1,
         any,
         nullptr,
         any,
         {{activate, prevf_activateCallback}}},
        {"fc_dialog.bulletinBoard11.pushButton82",
         "XmPushButton",
         123,
         10,
         55,
         35,
         1,
         any,
         nullptr,
         any,
         {{activate, nextf_activateCallback}}},
        {"fc_dialog.bulletinBoard11.movie_pushButton",
         "XmPushButton",
         192,
         10,
         30,
         30,
         1,
         any,
         nullptr,
         any,
         {{activate, movie_activateCallback}}},
        {"fc_dialog.bulletinBoard11.movie_reverse_pushButton",
         "XmPushButton",
         10,
         10,
         30,
         30,
         1,
         any,
         nullptr,
         any,
         {{activate, movie_reverse_activateCallback}}},
        {"fc_dialog.pushButton9",
         "XmPushButton",
         194,
         159,
         51,
         32,
         1,
         any,
         "Load",
         any,
         {{activate, fcapply_activateCalback}}},
        // Attached 74 from the top, 7 from the bottom and right, 6 right of the Load button.
        {"fc_dialog.rowcol", "XmPanedWindow", 251, 74, 214, 326},
        {list,
         "XmList",
         any,
         any,
         any,
         any,
         1,
         any,
         nullptr,
         any,
         {{XmNsingleSelectionCallback, ss_Callback},
          {XmNmultipleSelectionCallback, ms_Callback},
          {XmNextendedSelectionCallback, es_Callback},
          {XmNbrowseSelectionCallback, bs_Callback},
          {XmNdefaultActionCallback, default_Callback}}},
        {sort, "XmRowColumn", any, any, any, any, 0},
        {sort + ".pushButton10",
         "XmPushButton",
         any,
         any,
         any,
         any,
         1,
         any,
         "Sort by Time",
         0,
         {{activate, fc_sortCallback}}},
        {sort + ".pushButton11",
         "XmPushButton",
         any,
         any,
         any,
         any,
         1,
         any,
         "Sort Alphabetically",
         1,
         {{activate, fc_sortCallback}}},
        {"fc_dialog.fcpat_textField",
         "XmTextField",
         10,
         102,
         177,
         any,
         1,
         any,
         "",
         any,
         {{activate, newline_activateCallback}, {verify, nullptr}}},
        // Created at x 100; attached to the left edge.
        {"fc_dialog.label1", "XmLabel", 10, 77, 72, any, 1, any, "Pattern:"},
        {"fc_dialog.label3", "XmLabel", 10, 15, 72, any, 1, any, "Directory:"},
        {"fc_dialog.fcdir_textField",
         "XmTextField",
         10,
         40,
         452,
         any,
         1,
         any,
         "",
         any,
         {{activate, newline_activateCallback}, {verify, nullptr}}},
        {"fc_dialog.bulletinBoard11.allslabstoggleButton",
         "XmToggleButton",
         11,
         53,
         any,
         20,
         1,
         0,
         "+Slabs",
         any,
         {{XmNarmCallback, AllSlabsCallback}}},
        {"fc_dialog.bulletinBoard11.Stride_label", "XmLabel", 131, 52, 51, 22, 1, any, "Stride:"},
        {"fc_dialog.bulletinBoard11.stride_textField",
         "XmTextField",
         186,
         50,
         34,
         23,
         1,
         any,
         "1",
         any,
         {{activate, stride_activateCallback}, {verify, RyzoVerifyNumericCB}}},
        {"fc_dialog.Group_label", "XmLabel", 10, 201, 40, any, 1, any, "Files:"},
        {"fc_dialog.fcgroup_textField",
         "XmTextField",
         10,
         226,
         44,
         any,
         1,
         any,
         "1",
         any,
         {{activate, fcapply_activateCalback},
          {activate, nl_activateCallback},
          {verify, RyzoVerifyNumericCB}}},
    };
}

Widget child(Widget w, const char *path) { return XtNameToWidget(w, path); }

class LoadWindowTree : public testing::TestWithParam<int> {};

TEST_P(LoadWindowTree, MatchesTheReferenceTable) {
    viewer_session session(with_caption_mode(GetParam()));
    ASSERT_SESSION(session);
    Widget form = Createfc_dialog(global_parent);
    Widget shell = built_window_shell(session, form, fc_dialog, "ryzoLoad", "Ryzo Load");
    ASSERT_TRUE(shell);
    expect_tree(shell, load_table());

    const struct {
        Widget global;
        const char *path;
    } globals[] = {{Slab_label, "Slab_label"},
                   {Thick_label, "Thick_label"},
                   {slabs_textField, "slabs_textField"},
                   {slab_Down_arrowButton, "slab_Down_arrowButton"},
                   {slab_Up_arrowButton, "slab_Up_arrowButton"},
                   {fcslab_textField, "fcslab_textField"},
                   {fcfile_textField, "fcfile_textField"},
                   {movie_pushButton, "*movie_pushButton"},
                   {movie_reverse_pushButton, "*movie_reverse_pushButton"},
                   {fc_list, "*fc_list"},
                   {fcpat_textField, "fcpat_textField"},
                   {fcdir_textField, "fcdir_textField"},
                   {allslabstoggleButton, "*allslabstoggleButton"},
                   {Stride_label, "*Stride_label"},
                   {stride_textField, "*stride_textField"},
                   {Group_label, "Group_label"},
                   {fcgroup_textField, "fcgroup_textField"}};
    for (const auto &g : globals) {
        EXPECT_EQ(g.global, child(form, g.path)) << g.path;
    }

    // The step and movie buttons show their own pictures in both caption modes.
    const struct {
        const char *path;
        Pixmap picture;
    } pictures[] = {{"*pushButton81", reverse_pixmap},
                    {"*pushButton82", forward_pixmap},
                    {"*movie_pushButton", play_movie_pixmap},
                    {"*movie_reverse_pushButton", play_movie_reverse_pixmap}};
    for (const auto &p : pictures) {
        Pixmap shown = 0;
        unsigned char type = XmSTRING;
        XtVaGetValues(child(form, p.path), XmNlabelPixmap, &shown, XmNlabelType, &type, nullptr);
        EXPECT_EQ(type, XmPIXMAP) << p.path;
        EXPECT_NE(p.picture, 0u) << p.path;
        EXPECT_EQ(shown, p.picture) << p.path;
    }

    // Caption mode 1: the frame controls grey out with their own pictures; "File:" does not.
    for (Widget w :
         {Slab_label, Thick_label, Stride_label, allslabstoggleButton, child(form, "label2")}) {
        Pixmap grey = XmUNSPECIFIED_PIXMAP;
        XtVaGetValues(w, XmNlabelInsensitivePixmap, &grey, nullptr);
        const bool has_grey = grey != XmUNSPECIFIED_PIXMAP && grey != 0;
        EXPECT_EQ(has_grey, GetParam() == 1 && w != child(form, "label2")) << XtName(w);
    }
}

INSTANTIATE_TEST_SUITE_P(CaptionModes, LoadWindowTree, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &i) {
                             return std::string(i.param == 0 ? "Fonts" : "Bitmaps");
                         });

TEST(LoadWindow, ColoursByKind) {
    viewer_session session;
    ASSERT_SESSION(session);
    Widget form = Createfc_dialog(global_parent);
    expect_colours(XtParent(form), [](const std::string &path, Widget w) -> std::optional<Pixel> {
        const std::string name = XtName(w), cls = XtClass(w)->core_class.class_name;
        if (name == "VertScrollBar" || name == "HorScrollBar") return peachpuffpixel; // fixcolor
        if (made_by_toolkit(path)) return std::nullopt;
        if (cls == "XmPushButton") return peachpuffpixel;
        if (cls == "XmTextField" || cls == "XmList") return whitepixel;
        return papayawhippixel;
    });
    // Its push buttons (List, Load, Close, the steps and movies) raised as every window's.
    for (Widget w : {XtNameToWidget(form, "*pushButton12"), XtNameToWidget(form, "*pushButton9"),
                     XtNameToWidget(form, "*pushButton8"), XtNameToWidget(form, "*pushButton81"),
                     movie_pushButton}) {
        ASSERT_TRUE(w);
        Pixel top = 0, bottom = 0, fg = 1;
        XtVaGetValues(w, XmNtopShadowColor, &top, XmNbottomShadowColor, &bottom, XmNforeground, &fg,
                      nullptr);
        EXPECT_EQ(top, whitepixel) << XtName(w);
        EXPECT_EQ(bottom, gray40pixel) << XtName(w);
        EXPECT_EQ(fg, blackpixel) << XtName(w);
    }
}

TEST(LoadWindow, FrameFieldsShowTheOptions) {
    viewer_session_options o;
    o.options = {"-slab", "5", "-slabs", "3", "-stride", "2", "-group", "4"};
    viewer_session session(o);
    ASSERT_SESSION(session);
    Createfc_dialog(global_parent);
    // Slab counts from 1 in the field, from 0 in current_slab.
    const struct {
        Widget field;
        const char *text;
    } cases[] = {{fcslab_textField, "5"},
                 {slabs_textField, "3"},
                 {stride_textField, "2"},
                 {fcgroup_textField, "4"}};
    for (const auto &c : cases) {
        char *v = XmTextFieldGetString(c.field);
        EXPECT_STREQ(v, c.text) << XtName(c.field);
        XtFree(v);
    }
}

// Reads a pixmap back from the server and returns its rows as strings, '#' where the pixel
// is Black (the foreground), '.' where it is Peach Puff.
std::vector<std::string> picture_rows(Pixmap p, int width, int height) {
    std::vector<std::string> rows;
    XImage *image = XGetImage(display, p, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return rows;
    for (int y = 0; y < height; y++) {
        std::string row;
        for (int x = 0; x < width; x++) {
            const unsigned long v = XGetPixel(image, x, y);
            row += v == blackpixel ? '#' : v == peachpuffpixel ? '.' : '?';
        }
        rows.push_back(row);
    }
    XDestroyImage(image);
    return rows;
}

// A row of the given width with '#' at the inclusive column ranges.
std::string row_with(int width, std::initializer_list<std::pair<int, int>> ranges) {
    std::string r(width, '.');
    for (const auto &[a, b] : ranges)
        for (int x = a; x <= b; x++)
            r[x] = '#';
    return r;
}

std::string mirrored(std::string s) { return {s.rbegin(), s.rend()}; }

TEST(LoadWindow, StepAndMovieButtonPictures) {
    viewer_session session;
    ASSERT_SESSION(session);
    Createfc_dialog(global_parent);
    const auto play = picture_rows(play_movie_pixmap, 22, 22);
    const auto play_reverse = picture_rows(play_movie_reverse_pixmap, 22, 22);
    const auto stop = picture_rows(stop_movie_pixmap, 22, 22);
    const auto forward = picture_rows(forward_pixmap, 27, 27);
    const auto reverse = picture_rows(reverse_pixmap, 27, 27);
    ASSERT_EQ(play.size(), 22u);
    ASSERT_EQ(forward.size(), 27u);

    // Play: two triangles with bases on columns 3 and 11, rows 3 to 18, 2 deep at the ends and
    // 9 deep at rows 10 and 11; from row 9 to 12 they touch and make one band.
    const struct {
        int row;
        std::string want;
    } play_rows[] = {{2, row_with(22, {})},
                     {3, row_with(22, {{3, 4}, {11, 12}})},
                     {8, row_with(22, {{3, 9}, {11, 17}})},
                     {9, row_with(22, {{3, 18}})},
                     {10, row_with(22, {{3, 19}})},
                     {11, row_with(22, {{3, 19}})},
                     {12, row_with(22, {{3, 18}})},
                     {13, row_with(22, {{3, 9}, {11, 17}})},
                     {18, row_with(22, {{3, 4}, {11, 12}})},
                     {19, row_with(22, {})}};
    for (const auto &r : play_rows) {
        EXPECT_EQ(play[r.row], r.want) << "play row " << r.row;
        EXPECT_EQ(play_reverse[r.row], mirrored(r.want)) << "reverse play row " << r.row;
    }
    // Stop: a filled rectangle, columns 5 to 16, rows 4 to 17.
    for (int y = 0; y < 22; y++) {
        EXPECT_EQ(stop[y], y >= 4 && y <= 17 ? row_with(22, {{5, 16}}) : row_with(22, {}))
            << "stop row " << y;
    }
    // Step forward: base on column 3 from row 3 to 23, apex at column 23 on row 13.
    const struct {
        int row;
        std::string want;
    } forward_rows[] = {{2, row_with(27, {})},        {3, row_with(27, {{3, 3}})},
                        {8, row_with(27, {{3, 13}})}, {13, row_with(27, {{3, 23}})},
                        {20, row_with(27, {{3, 9}})}, {23, row_with(27, {{3, 3}})},
                        {24, row_with(27, {})}};
    for (const auto &r : forward_rows) {
        EXPECT_EQ(forward[r.row], r.want) << "forward row " << r.row;
        EXPECT_EQ(reverse[r.row], mirrored(r.want)) << "reverse row " << r.row;
    }
}

TEST(LoadWindow, FieldsAndListStretchWithTheWindow) {
    viewer_session session;
    ASSERT_SESSION(session);
    Widget form = Createfc_dialog(global_parent);
    XtManageChild(form);
    session.settle();
    Widget list_button = child(form, "pushButton12"), load_button = child(form, "pushButton9");
    Widget pane = child(form, "rowcol"), close_button = child(form, "pushButton8");
    const box frame = box_of(child(form, "bulletinBoard11"));
    for (const auto &[width, height] : {std::pair{600, 500}, {472, 407}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        resize_shell(session, XtParent(form), width, height);
        ASSERT_EQ(box_of(form).width, width);
        // Directory spans the window less 10 pixels each side; Pattern and File reach to 7
        // pixels short of the List and Load buttons, which keep their share of the width.
        EXPECT_EQ(box_of(fcdir_textField).width, width - 20);
        EXPECT_EQ(box_of(list_button).x, width * 41 / 100 + (width * 41 % 100 >= 50));
        EXPECT_EQ(box_of(load_button).x, box_of(list_button).x);
        EXPECT_EQ(box_of(fcpat_textField).x + box_of(fcpat_textField).width,
                  box_of(list_button).x - 7);
        EXPECT_EQ(box_of(fcfile_textField).x + box_of(fcfile_textField).width,
                  box_of(load_button).x - 7);
        // The list takes the rest; Close keeps 10 pixels above the bottom edge.
        const box p = box_of(pane);
        EXPECT_EQ(p.x, box_of(load_button).x + box_of(load_button).width + 6);
        EXPECT_EQ(p.x + p.width, width - 7);
        EXPECT_EQ(p.y, 74);
        EXPECT_EQ(p.y + p.height, height - 7);
        EXPECT_EQ(box_of(close_button).y + box_of(close_button).height, height - 10);
        EXPECT_EQ(box_of(child(form, "bulletinBoard11")), frame);
    }
}

} // namespace
