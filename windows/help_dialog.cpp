// The Help dialog: thirteen read-only pages in one rectangle, one shown at a time by the
// Control window's Help menu, and a Close button. Its builder makes the caption bitmaps every
// window uses, unless the start-up has made them already.
#include "shell/shell.hpp"
#include "windows/windows.hpp"

#include <Xm/BulletinB.h>
#include <Xm/DialogS.h>
#include <Xm/PushB.h>
#include <Xm/ScrolledW.h>
#include <Xm/Text.h>

namespace {

struct help_page_widgets {
    const char *name; // the scrolled window's; its Text adds "_Text"
    Widget *window;
    Widget *text;
};

// In page order: the Help menu item's userData is the index.
const help_page_widgets page_widgets[HELP_PAGES] = {
    {"ryzo_Help_Window", &ryzo_Help_Window, &ryzo_Help_Window_Text},
    {"control_Help_Window", &control_Help_Window, &control_Help_Window_Text},
    {"magnify_Help_Window", &magnify_Help_Window, &magnify_Help_Window_Text},
    {"line_Help_Window", &line_Help_Window, &line_Help_Window_Text},
    {"load_Help_Window", &load_Help_Window, &load_Help_Window_Text},
    {"save_Help_Window", &save_Help_Window, &save_Help_Window_Text},
    {"histogram_Help_Window", &histogram_Help_Window, &histogram_Help_Window_Text},
    {"image_header_Help_Window", &image_header_Help_Window, &image_header_Help_Window_Text},
    {"predictions_Help_Window", &predictions_Help_Window, &predictions_Help_Window_Text},
    {"statistics_Help_Window", &statistics_Help_Window, &statistics_Help_Window_Text},
    {"settings_Help_Window", &settings_Help_Window, &settings_Help_Window_Text},
    {"properties_Help_Window", &properties_Help_Window, &properties_Help_Window_Text},
    {"background_Help_Window", &background_Help_Window, &background_Help_Window_Text},
};

void build_page(Widget dialog, int page) {
    const help_page_widgets &p = page_widgets[page];

    widget_args sw(dialog);
    sw.colour(XmNbackground, "Papaya Whip");
    sw.colour(XmNforeground, "Black");
    sw.colour(XmNtopShadowColor, "Gray65");
    sw.colour(XmNbottomShadowColor, "White");
    sw.colour(XmNborderColor, "Black");
    sw.colour(XmNhighlightColor, "Black");
    sw.set(XmNborderWidth, 2);
    sw.set(XmNshadowThickness, 0);
    sw.set(XmNscrollingPolicy, XmAPPLICATION_DEFINED);
    sw.set(XmNscrollBarPlacement, XmBOTTOM_RIGHT);
    sw.set(XmNspacing, 4);
    sw.geometry(10, 4, 481, 400);
    // Pages start hidden; the Help menu manages the one asked for.
    *p.window = sw.create(XmCreateScrolledWindow, dialog, p.name, false);

    // The Text in an application-defined scrolled window makes its own vertical scroll bar.
    widget_args tx(*p.window);
    read_only_text_class(tx);
    tx.colour(XmNborderColor, "Black");
    tx.set(XmNscrollHorizontal, False);
    tx.font(page == 0 ? 8 : 2); // the manual page is laid out for a fixed-width font
    const std::string text_name = std::string(p.name) + "_Text";
    *p.text = tx.create(XmCreateText, *p.window, text_name.c_str());

    Widget text = *p.text;
    XmTextInsert(text, XmTextGetLastPosition(text), const_cast<char *>(help_page_texts[page]));
    XmTextInsert(text, XmTextGetLastPosition(text), const_cast<char *>("\n"));
    XmTextShowPosition(text, 0);
}

} // namespace

Widget Createryzo_helpDialog(Widget parent) {
    // Every later builder finds the caption bitmaps made here.
    if (uselabelPixmap == 1) init_xbm(parent);
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    XtInitializeWidgetClass(xmDialogShellWidgetClass);
    XtInitializeWidgetClass(xmBulletinBoardWidgetClass);
    XtInitializeWidgetClass(xmScrolledWindowWidgetClass);
    XtInitializeWidgetClass(xmTextWidgetClass);
    XtInitializeWidgetClass(xmPushButtonWidgetClass);

    Widget shell = create_dialog_shell(parent, "ryzoHelp", "Ryzo Help", 736, 121, 494, 468);

    widget_args top(shell);
    top.colour(XmNbackground, "Papaya Whip");
    top.colour(XmNforeground, "Black");
    top.colour(XmNborderColor, "Black");
    top.colour(XmNhighlightColor, "Black");
    top.colour(XmNtopShadowColor, "White");
    top.colour(XmNbottomShadowColor, "Gray40");
    top.set(XmNmarginWidth, 10);
    top.set(XmNmarginHeight, 4);
    top.set(XmNdefaultPosition, False);
    top.set(XmNresizePolicy, XmRESIZE_GROW);
    top.set(XmNdialogStyle, XmDIALOG_MODELESS);
    top.position(639, 289);
    top.set(XmNwidth, 514);
    top.set(XmNheight, 468);
    ryzo_helpDialog = top.create(XmCreateBulletinBoard, shell, "ryzo_helpDialog", false);

    for (int page = 0; page < HELP_PAGES; page++)
        build_page(ryzo_helpDialog, page);

    widget_args close(ryzo_helpDialog);
    push_button_class(close);
    close.geometry(389, 422, 58, 37);
    close.caption("Close");
    close.set(XmNalignment, XmALIGNMENT_CENTER);
    close.caption_font();
    Widget close_button = close.create(XmCreatePushButton, ryzo_helpDialog, "pushButton157");
    XtAddCallback(close_button, XmNactivateCallback, closehelpCB, nullptr);
    return ryzo_helpDialog;
}
