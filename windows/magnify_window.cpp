// The Magnify window: a board and one drawing area; what is drawn in it and how it answers the
// pointer and the keyboard are added by the start-up wiring and the views.
#include <Xm/BulletinB.h>
#include <Xm/DialogS.h>
#include <Xm/DrawingA.h>

#include "windows/windows.hpp"

#include "shell/shell.hpp"

Widget CreatemagnifyWindow(Widget parent) {
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    for (WidgetClass c :
         {xmDialogShellWidgetClass, xmBulletinBoardWidgetClass, xmDrawingAreaWidgetClass})
        XtInitializeWidgetClass(c);

    Widget shell = create_dialog_shell(parent, "ryzoMagnify", "Ryzo Magnify", 8, 32, 320, 320);
    widget_args a(shell);
    a.colour(XmNforeground, "Black"); // the background stays the toolkit's
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 0);
    a.set(XmNautoUnmanage, False);
    a.set(XmNdefaultPosition, False);
    a.set(XmNresizePolicy, XmRESIZE_ANY);
    a.position(1256, 32);
    a.set(XmNwidth, 320);
    a.set(XmNheight, 320);
    magnifyWindow = a.create(XmCreateBulletinBoard, shell, "magnifyWindow", false);

    // Four pixels wider than the board until start-up sizes it to the board exactly.
    widget_args d(magnifyWindow);
    d.geometry(0, 0, 324, 320);
    d.colour(XmNbackground, "White");
    magnify_drawingArea =
        d.create(XmCreateDrawingArea, magnifyWindow, "magnify_drawingArea");
    add_callback(magnify_drawingArea, XmNexposeCallback, magnifyWindow_exposeCallback);
    return magnifyWindow;
}
