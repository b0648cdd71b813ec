/* The smallest Motif program that shows a picture area: one top-level shell titled "Minimal"
   holding a 600 x 600 drawing area. Start-up benchmarks measure the viewer against it. */
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

int main(int argc, char **argv) {
    XtAppContext app;
    Widget top = XtVaAppInitialize(&app, "Minimal", NULL, 0, &argc, argv, NULL, XmNtitle,
                                   "Minimal", NULL);
    Widget area = XtVaCreateManagedWidget("area", xmDrawingAreaWidgetClass, top, XmNwidth, 600,
                                          XmNheight, 600, NULL);
    (void)area;
    XtRealizeWidget(top);
    XtAppMainLoop(app);
    return 0;
}
