// Where the Help, Settings, Properties and Line windows appear on a 1280-pixel-wide screen
// without a window manager, as xwininfo reports them: at fixed distances from the right edge,
// shifted by the position deltas, or at their shells' own places with -no_default_win_pos.
#include "tests/windows/widget_table.hpp"

#include <cstdio>

namespace {

// Each test starts its own session, sets the position globals, then builds and manages the four
// windows in turn. The expected coordinates are compared with what a separate xwininfo process
// reads from the server, not with the toolkit's own record.
struct placed {
    // Stays -1 when xwininfo cannot run or prints no such line, which matches no expected position
    // here.
    int x = -1, y = -1;
};

placed xwininfo_position(const std::string &display_name, Window window) {
    char command[128];
    snprintf(command, sizeof command, "xwininfo -display %s -id 0x%lx", display_name.c_str(),
             static_cast<unsigned long>(window));
    placed p;
    FILE *out = popen(command, "r");
    if (!out) return p;
    char line[256];
    while (fgets(line, sizeof line, out)) {
        // A line that does not match leaves the field untouched, so both patterns can be tried on
        // every line.
        sscanf(line, " Absolute upper-left X: %d", &p.x);
        sscanf(line, " Absolute upper-left Y: %d", &p.y);
    }
    pclose(out);
    return p;
}

struct window_case {
    Widget (*builder)(Widget);
    placed expected;
};

void expect_positions(int delta_x, int delta_y, int no_default, const window_case (&cases)[4]) {
    viewer_session session(session_options(0));
    ASSERT_SESSION(session);
    // Set after the session starts, because its constructor resets these options, and before the
    // builders run.
    win_pos_delta_x = delta_x;
    win_pos_delta_y = delta_y;
    no_default_win_pos = no_default;
    for (const window_case &c : cases) {
        Widget top = c.builder(global_parent);
        ASSERT_NE(top, nullptr);
        XtManageChild(top);
        // xwininfo is another client, so the server must have handled the window's requests first.
        session.settle();
        const placed p = xwininfo_position(session.server().name(), XtWindow(XtParent(top)));
        EXPECT_EQ(p.x, c.expected.x) << XtName(top);
        EXPECT_EQ(p.y, c.expected.y) << XtName(top);
    }
    win_pos_delta_x = win_pos_delta_y = no_default_win_pos = 0; // as the next test expects
}

} // namespace

TEST(WindowPositions, AtTheirDistancesFromTheRightEdge) {
    expect_positions(0, 0, 0,
                     {{Createryzo_helpDialog, {641, 289}},
                      {CreatesettingWindow, {540, 260}},
                      {CreatepropertyWindow, {560, 300}},
                      {CreatelineWindow, {871, 673}}});
}

TEST(WindowPositions, ShiftedByTheDeltas) {
    // Help, for example, moves from 641,289 to 641+100, 289-20 = 741,269.
    expect_positions(100, -20, 0,
                     {{Createryzo_helpDialog, {741, 269}},
                      {CreatesettingWindow, {640, 240}},
                      {CreatepropertyWindow, {660, 280}},
                      {CreatelineWindow, {971, 653}}});
}

TEST(WindowPositions, AtTheShellsOwnPlacesWithoutDefaultPositions) {
    // Same deltas as above, so only the last flag differs: Help is expected at 736,121 instead of
    // 741,269.
    expect_positions(100, -20, 1,
                     {{Createryzo_helpDialog, {736, 121}},
                      {CreatesettingWindow, {162, 154}},
                      {CreatepropertyWindow, {798, 147}},
                      {CreatelineWindow, {8, 32}}});
}
