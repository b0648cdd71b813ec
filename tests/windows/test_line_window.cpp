// The Line window as built: one drawing area, one pixel smaller than its board, in a hidden
// dialog.
#include "tests/windows/widget_table.hpp"

TEST(LineWindow, TreeInBothCaptionModes) {
    constexpr int NO = 0, YES = 1;
    // clang-format off
    const widget_row rows[] = {
        {"", "XmDialogShell", 8, 32, 401, 151, NO, ANY, nullptr, 0},
        // The top widget reads back its shell's position; its own is checked on screen.
        {"lineWindow", "XmBulletinBoard", ANY, ANY, 401, 151, NO, ANY, nullptr, 0},
        {"lineWindow.line_drawingArea", "XmDrawingArea", 0, 0, 400, 150, YES, ANY, nullptr, 0, nullptr, "expose:lineWindow_exposeCallback"},
    };
    // clang-format on
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        viewer_session session(session_options(mode));
        ASSERT_SESSION(session);
        Widget top = CreatelineWindow(global_parent);
        ASSERT_EQ(top, lineWindow);
        expect_tree(XtParent(top), rows, std::size(rows), mode);
        Pixel background = 0;
        XtVaGetValues(line_drawingArea, XmNbackground, &background, nullptr);
        EXPECT_EQ(background, whitepixel);
        XtVaGetValues(lineWindow, XmNbackground, &background, nullptr);
        EXPECT_EQ(background, whitepixel);
    }
}
