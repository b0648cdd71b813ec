// The Image window: a bulletin board in the top-level shell "Ryzo" holding the drawing area
// that shows the picture and receives the window's pointer, key and expose events.
#include "shell/shell.hpp"

#include <Xm/BulletinB.h>
#include <Xm/DrawingA.h>

static void color_arg(Widget w, Arg *args, int *n, String resource, const char *color) {
    Boolean ok = False;
    XtPointer v = my_CONVERT(w, color, XmRPixel, 0, &ok);
    if (ok) {
        XtSetArg(args[*n], resource, v);
        ++*n;
    }
}

Widget CreateimageWindow(Widget shell) {
    RegisterBxConverters(XtWidgetToApplicationContext(shell));
    XtInitializeWidgetClass(xmBulletinBoardWidgetClass);
    XtInitializeWidgetClass(xmDrawingAreaWidgetClass);

    Arg args[30];
    int n = 0;
    setupvisual(&n, args);
    color_arg(shell, args, &n, XmNbackground, "White");
    color_arg(shell, args, &n, XmNborderColor, "Black");
    color_arg(shell, args, &n, XmNforeground, "Black");
    XtSetArg(args[n], XmNshadowThickness, 1);
    n++;
    XtSetArg(args[n], XmNmarginWidth, 0);
    n++;
    XtSetArg(args[n], XmNmarginHeight, 0);
    n++;
    XtSetArg(args[n], XmNdefaultPosition, False);
    n++;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_ANY);
    n++;
    XtSetArg(args[n], XmNnoResize, False);
    n++;
    window_position_args(&n, args, 608, 31);
    XtSetArg(args[n], XmNwidth, 600);
    n++;
    XtSetArg(args[n], XmNheight, 600);
    n++;
    myfontfix(args, n);
    imageWindow = XmCreateBulletinBoard(shell, const_cast<char *>("imageWindow"), args,
                                        static_cast<Cardinal>(n));
    if (uselabelPixmap == 2) save_xbm(imageWindow);

    n = 0;
    setupvisual(&n, args);
    XtSetArg(args[n], XmNborderWidth, 0);
    n++;
    color_arg(imageWindow, args, &n, XmNbackground, "White");
    color_arg(imageWindow, args, &n, XmNborderColor, "Black");
    XtSetArg(args[n], XmNmarginWidth, 0);
    n++;
    XtSetArg(args[n], XmNmarginHeight, 0);
    n++;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_ANY);
    n++;
    XtSetArg(args[n], XmNx, 0);
    n++;
    XtSetArg(args[n], XmNy, 0);
    n++;
    XtSetArg(args[n], XmNwidth, 600);
    n++;
    XtSetArg(args[n], XmNheight, 600);
    n++;
    myfontfix(args, n);
    image_drawingArea = XmCreateDrawingArea(imageWindow, const_cast<char *>("image_drawingArea"),
                                            args, static_cast<Cardinal>(n));
    XtManageChild(image_drawingArea);
    if (uselabelPixmap == 2) save_xbm(image_drawingArea);
    image_dA_createCallback(image_drawingArea, nullptr, nullptr);
    XtAddCallback(image_drawingArea, XmNdestroyCallback, image_dA_destroyCallback, nullptr);
    XtAddCallback(image_drawingArea, XmNresizeCallback, image_dA_resizeCallback, nullptr);
    XtAddCallback(image_drawingArea, XmNexposeCallback, image_dA_exposeCallback, nullptr);
    return imageWindow;
}
