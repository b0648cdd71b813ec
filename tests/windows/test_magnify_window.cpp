// The Magnify window as built, and where the Control, Magnify and Load windows appear on a
// 1280-pixel screen without a window manager, as xwininfo reports them.
#include "tests/windows/tree_reference.hpp"

#include <cstdio>

namespace {

TEST(MagnifyWindow, BoardAndDrawingArea) {
    viewer_session session;
    ASSERT_SESSION(session);
    Widget board = CreatemagnifyWindow(global_parent);
    Widget shell = built_window_shell(session, board, magnifyWindow, "ryzoMagnify", "Ryzo Magnify");
    ASSERT_TRUE(shell);
    // The area is 4 pixels wider than the board until start-up sizes it to the board.
    expect_tree(shell, {{"magnifyWindow", "XmBulletinBoard", 24, 32, 320, 320},
                        {"magnifyWindow.magnify_drawingArea",
                         "XmDrawingArea",
                         0,
                         0,
                         324,
                         320,
                         1,
                         any,
                         nullptr,
                         any,
                         {{XmNexposeCallback, magnifyWindow_exposeCallback}}}});
    EXPECT_EQ(magnify_drawingArea, XtNameToWidget(board, "magnify_drawingArea"));
    Pixel background = 0;
    XtVaGetValues(magnify_drawingArea, XmNbackground, &background, nullptr);
    EXPECT_EQ(background, whitepixel);
}

// Upper-left corner of a window on the screen, as xwininfo prints it.
std::pair<int, int> xwininfo_corner(const viewer_session &session, Window w) {
    const std::string cmd =
        "xwininfo -display " + session.server().name() + " -id " + std::to_string(w);
    FILE *p = popen(cmd.c_str(), "r");
    int x = -99999, y = -99999;
    char line[256];
    while (p && fgets(line, sizeof line, p)) {
        sscanf(line, " Absolute upper-left X: %d", &x);
        sscanf(line, " Absolute upper-left Y: %d", &y);
    }
    if (p) pclose(p);
    return {x, y};
}

struct position_case {
    int delta_x, delta_y, no_default; // -win_pos_delta_x, -win_pos_delta_y, -no_default_win_pos
    std::pair<int, int> control, magnify, load;
};

class WindowPositions : public testing::TestWithParam<position_case> {};

TEST_P(WindowPositions, AsXwininfoReportsThem) {
    viewer_session session;
    ASSERT_SESSION(session);
    ASSERT_EQ(ryzo_screen_width, 1280);
    // The entry's first pass over the arguments sets these before the toolkit starts.
    win_pos_delta_x = GetParam().delta_x;
    win_pos_delta_y = GetParam().delta_y;
    no_default_win_pos = GetParam().no_default;
    const struct {
        Widget top;
        std::pair<int, int> want;
    } windows[] = {{CreatecontrolWindow(global_parent), GetParam().control},
                   {CreatemagnifyWindow(global_parent), GetParam().magnify},
                   {Createfc_dialog(global_parent), GetParam().load}};
    for (const auto &w : windows)
        XtManageChild(w.top);
    session.settle();
    for (const auto &w : windows) {
        EXPECT_EQ(xwininfo_corner(session, XtWindow(XtParent(w.top))), w.want) << XtName(w.top);
    }
}

// Default: the screen width less 914, 1256 and 826 across, 31, 32 and 320 down; the deltas
// shift all alike; without default positions the shells' own places stand.
INSTANTIATE_TEST_SUITE_P(
    Options, WindowPositions,
    testing::Values(position_case{0, 0, 0, {366, 31}, {24, 32}, {454, 320}},
                    position_case{100, -20, 0, {466, 11}, {124, 12}, {554, 300}},
                    position_case{100, -20, 1, {377, 59}, {8, 32}, {8, 71}}),
    [](const testing::TestParamInfo<position_case> &i) {
        return std::string(i.index == 0 ? "Default" : i.index == 1 ? "Shifted" : "NoDefault");
    });

} // namespace
