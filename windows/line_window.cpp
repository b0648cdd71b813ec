// The Line window: one white drawing area in its own dialog shell, on which the profile and
// histogram plots are drawn. Its settings live in the Properties window.
#include "shell/shell.hpp"
#include "windows/windows.hpp"

#include <Xm/BulletinB.h>
#include <Xm/DialogS.h>
#include <Xm/DrawingA.h>

Widget CreatelineWindow(Widget parent) {
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    XtInitializeWidgetClass(xmDialogShellWidgetClass);
    XtInitializeWidgetClass(xmBulletinBoardWidgetClass);
    XtInitializeWidgetClass(xmDrawingAreaWidgetClass);

    Widget shell = create_dialog_shell(parent, "ryzoLine", "Ryzo Line", 8, 32, 401, 151);

    widget_args top(shell);
    top.colour(XmNbackground, "White");
    top.colour(XmNforeground, "Black");
    top.set(XmNmarginWidth, 0);
    top.set(XmNmarginHeight, 0);
    top.set(XmNautoUnmanage, False);
    top.set(XmNdefaultPosition, False);
    top.set(XmNresizePolicy, XmRESIZE_ANY);
    top.position(409, 673);
    top.set(XmNwidth, 401);
    top.set(XmNheight, 151);
    lineWindow = top.create(XmCreateBulletinBoard, shell, "lineWindow", false);

    // One pixel narrower and lower than the board until the first resize, which makes the
    // drawing area fill the board.
    widget_args da(lineWindow);
    da.colour(XmNbackground, "White");
    da.colour(XmNforeground, "Black");
    da.geometry(0, 0, 400, 150);
    line_drawingArea = da.create(XmCreateDrawingArea, lineWindow, "line_drawingArea");
    XtAddCallback(line_drawingArea, XmNexposeCallback, lineWindow_exposeCallback, nullptr);
    return lineWindow;
}
