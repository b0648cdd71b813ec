// The Image window: a bulletin board in the top-level shell "Ryzo" holding the drawing area
// that shows the picture and receives the window's pointer, key and expose events.
#include "shell/shell.hpp"
#include "windows/windows.hpp"

#include <Xm/BulletinB.h>
#include <Xm/DrawingA.h>

// Builds the picture area in two steps: a white board inside the shell it is given, then a drawing
// area of the same 600 by 600 size inside the board. Both handles go into globals, and the drawing
// area's callbacks are attached only once its global is set. The board is created unmanaged and
// returned, so showing it is left to the caller.
Widget CreateimageWindow(Widget shell) {
    RegisterBxConverters(XtWidgetToApplicationContext(shell));
    XtInitializeWidgetClass(xmBulletinBoardWidgetClass);
    XtInitializeWidgetClass(xmDrawingAreaWidgetClass);

    widget_args board(shell);
    board.colour(XmNbackground, "White");
    board.colour(XmNborderColor, "Black");
    board.colour(XmNforeground, "Black");
    board.set(XmNshadowThickness, 1);
    // A bulletin board keeps its children clear of its margins, so these must be zero for the
    // drawing area to sit at 0, 0 and cover the board.
    board.set(XmNmarginWidth, 0);
    board.set(XmNmarginHeight, 0);
    board.set(XmNdefaultPosition, False);
    board.set(XmNresizePolicy, XmRESIZE_ANY);
    board.set(XmNnoResize, False);
    board.position(608, 31);
    board.set(XmNwidth, 600);
    board.set(XmNheight, 600);
    imageWindow = board.create(XmCreateBulletinBoard, shell, "imageWindow", false);

    widget_args area(imageWindow);
    area.set(XmNborderWidth, 0);
    area.colour(XmNbackground, "White");
    area.colour(XmNborderColor, "Black");
    area.set(XmNmarginWidth, 0);
    area.set(XmNmarginHeight, 0);
    area.set(XmNresizePolicy, XmRESIZE_ANY);
    area.geometry(0, 0, 600, 600);
    image_drawingArea = area.create(XmCreateDrawingArea, imageWindow, "image_drawingArea");
    // Motif has no creation callback, so this one is called by hand, once, with null client and
    // call data that it must not rely on.
    image_dA_createCallback(image_drawingArea, nullptr, nullptr);
    XtAddCallback(image_drawingArea, XmNdestroyCallback, image_dA_destroyCallback, nullptr);
    XtAddCallback(image_drawingArea, XmNresizeCallback, image_dA_resizeCallback, nullptr);
    XtAddCallback(image_drawingArea, XmNexposeCallback, image_dA_exposeCallback, nullptr);
    return imageWindow;
}
