// What the Help, Settings, Properties and Line windows look like on screen, in both caption
// modes: window and button colours read back from the server. With RYZO_PICTURE_DIR set,
// each window is also saved there as a PNG to look at.
#include "tests/windows/widget_table.hpp"

#include <X11/Xutil.h>

#include <cstdio>

namespace {

struct window_picture {
    Widget (*builder)(Widget);
    const char *close_button; // path below the top widget; nullptr: none
};

// Share of the pixels of w's rectangle (in the window's image) that have the given pixel.
double share_of(XImage *image, Widget w, Pixel pixel) {
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, nullptr);
    long count = 0;
    for (int j = y; j < y + height; j++)
        for (int i = x; i < x + width; i++)
            if (XGetPixel(image, i, j) == pixel) count++;
    return width && height ? static_cast<double>(count) / (width * height) : 0;
}

void save_picture(const viewer_session &session, Widget shell, int caption_mode) {
    const char *dir = getenv("RYZO_PICTURE_DIR");
    if (!dir) return;
    char command[512];
    snprintf(command, sizeof command,
             "xwd -silent -display %s -id 0x%lx | convert xwd:- %s/%s-mode%d.png",
             session.server().name().c_str(), static_cast<unsigned long>(XtWindow(shell)), dir,
             XtName(shell), caption_mode);
    EXPECT_EQ(system(command), 0) << command;
}

void expect_pictures(int caption_mode) {
    viewer_session session(session_options(caption_mode));
    ASSERT_SESSION(session);
    const window_picture windows[] = {{Createryzo_helpDialog, "pushButton157"},
                                      {CreatesettingWindow, "pushButton19"},
                                      {CreatepropertyWindow, "pushButton22"},
                                      {CreatelineWindow, nullptr}};
    for (const window_picture &w : windows) {
        Widget top = w.builder(global_parent);
        ASSERT_NE(top, nullptr);
        if (top == ryzo_helpDialog) XtManageChild(ryzo_Help_Window);
        XtManageChild(top);
        session.settle();
        Widget shell = XtParent(top);
        SCOPED_TRACE(XtName(shell));
        XWindowAttributes a;
        XGetWindowAttributes(display, XtWindow(top), &a);
        XImage *image =
            XGetImage(display, XtWindow(top), 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        // The board's own colour at its corner; the Line window is white throughout.
        const Pixel board = w.close_button ? papayawhippixel : whitepixel;
        EXPECT_EQ(XGetPixel(image, 2, 2), board);
        if (w.close_button) {
            Widget close = XtNameToWidget(top, w.close_button);
            ASSERT_NE(close, nullptr);
            EXPECT_GT(share_of(image, close, peachpuffpixel), 0.5); // the button's face
        } else {
            EXPECT_EQ(share_of(image, line_drawingArea, whitepixel), 1.0);
        }
        XDestroyImage(image);
        save_picture(session, shell, caption_mode);
    }
}

} // namespace

TEST(WindowPictures, ColoursWithTextCaptions) { expect_pictures(0); }
TEST(WindowPictures, ColoursWithCaptionBitmaps) { expect_pictures(1); }
