// The Control window: its dialog shell and Form, the menu bar with the File, View, Edit and
// Help menus, the message log and the status field. The display controls between the menu bar
// and the log are built by control_display.cpp at their places in the creation order.
#include <Xm/BulletinB.h>
#include <Xm/CascadeB.h>
#include <Xm/DialogS.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "windows/windows.hpp"

#include "shell/shell.hpp"

namespace {

constexpr int unset = widget_args::unset;

// A title in the menu bar.
Widget menu_title(Widget bar, const char *name, const char *caption, int x, int y, int width,
                  int height, unsigned char alignment) {
    widget_args a(bar);
    a.caption(caption);
    a.geometry(x, y, width, height);
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.set(XmNmarginHeight, 4);
    a.set(XmNalignment, alignment);
    a.caption_font();
    return a.create(XmCreateCascadeButton, bar, name);
}

// A menu pane; it is shown by its title, so it stays unmanaged.
Widget menu_pane(Widget parent, const char *name, int width, int height) {
    widget_args a(parent);
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.geometry(0, 0, width, height);
    return a.create(XmCreatePulldownMenu, parent, name, false);
}

void menu_item_colours(widget_args &a) {
    a.colour(XmNbackground, "Peach Puff");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
}

Widget menu_item(Widget pane, const char *name, const char *caption, XtCallbackProc callback,
                 int margin_height = unset, int user_data = unset) {
    widget_args a(pane);
    a.caption(caption);
    menu_item_colours(a);
    if (margin_height != unset) a.set(XmNmarginHeight, margin_height);
    if (user_data != unset) a.user_data(user_data);
    a.caption_font();
    Widget w = a.create(XmCreatePushButton, pane, name);
    add_callback(w, XmNactivateCallback, callback);
    return w;
}

// A grey heading between the groups of the Help menu; it is not selectable.
void help_heading(Widget pane, const char *name, const char *caption) {
    widget_args a(pane);
    a.caption(caption);
    a.colour(XmNbackground, "Peach Puff");
    a.colour(XmNforeground, "Gray65");
    a.colour(XmNborderColor, "Black");
    a.set(XmNhighlightThickness, 0);
    a.colour(XmNhighlightColor, "Black");
    a.set(XmNshadowThickness, 1);
    a.colour(XmNtopShadowColor, "Peach Puff");
    a.colour(XmNbottomShadowColor, "Gray40");
    a.set(XmNalignment, XmALIGNMENT_BEGINNING);
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 0);
    a.set(XmNmarginLeft, 2);
    a.set(XmNmarginTop, 0);
    a.set(XmNrecomputeSize, False);
    a.set(XmNheight, 30);
    a.caption_font();
    a.create(XmCreateLabel, pane, name);
}

// Set after the pane and its items exist, as the menus are built title first.
void set_submenu(Widget title, Widget pane) {
    widget_args a(title);
    a.set(XmNsubMenuId, reinterpret_cast<XtArgVal>(pane));
    a.attach_to(title);
}

// The titles of the menu bar, in their creation order; the Help title becomes the bar's help
// widget, shown at its right end.
struct menu_titles {
    Widget help, file, view, edit;
};

menu_titles build_menu_titles(Widget bar) {
    menu_titles t;
    t.help = menu_title(bar, "controlhelpButton", "Help", 238, 2, 48, 21, XmALIGNMENT_BEGINNING);
    t.file = menu_title(bar, "cascadeButton", "File", 2, 2, 41, 21, XmALIGNMENT_END);
    t.view = menu_title(bar, "cascadeButton1", "View", 43, 2, 49, 21, XmALIGNMENT_END);
    t.edit = menu_title(bar, "cascadeButton3", "Edit", 92, 2, 42, 21, XmALIGNMENT_END);
    return t;
}

void build_help_menu(Widget bar, Widget title) {
    Widget pane = menu_pane(bar, "pulldownMenu", 94, 165);

    // The userData of each item is the number of the help page openhelpCB shows.
    struct Item {
        const char *name, *caption;
    };
    static constexpr Item items[13] = {
        {"pushButton4", "  Ryzo"},          {"pushButton2", "  Control"},
        {"pushButton23", "  Magnify"},      {"pushButton24", "  Line"},
        {"pushButton25", "  Load"},         {"pushButton33", "  Save"},
        {"pushButton26", "  Histogram"},    {"pushButton104", "  Image Header"},
        {"pushButton102", "  Predictions"}, {"pushButton123", "  Statistics"},
        {"pushButton124", "  Settings"},    {"pushButton125", "  Properties"},
        {"pushButton133", "  Background"},
    };
    struct Heading {
        int before_item;
        const char *name, *caption;
    };
    static constexpr Heading headings[4] = {{0, "label49", "Ryzo"},
                                            {4, "label50", "File"},
                                            {6, "label51", "View"},
                                            {10, "label52", "Edit"}};

    int h = 0;
    for (int i = 0; i < 13; i++) {
        if (h < 4 && headings[h].before_item == i) {
            help_heading(pane, headings[h].name, headings[h].caption);
            h++;
        }
        menu_item(pane, items[i].name, items[i].caption, openhelpCB, unset, i);
    }
    set_submenu(title, pane);
}

// Returns the separator, whose position index is set once the menu is complete.
Widget build_file_menu(Widget bar, Widget title) {
    Widget pane = menu_pane(bar, "pulldownMenu1", 55, 75);
    fileLoadButton = menu_item(pane, "fileLoadButton", "Load...", file_load_activateCallback);
    menu_item(pane, "fileSaveButton", "Save...", file_save_activateCallback);

    widget_args a(pane);
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
    Widget separator = a.create(XmCreateSeparator, pane, "separator");

    menu_item(pane, "pushButton14", "Exit...", exit_activateCallback);
    set_submenu(title, pane);
    return separator;
}

void build_view_menu(Widget bar, Widget title) {
    Widget pane = menu_pane(bar, "pulldownMenu2", 133, 94);

    // The Histogram submenu: a cascade with the colours and font of the items.
    widget_args a(pane);
    a.caption("Histogram");
    menu_item_colours(a);
    a.set(XmNmarginHeight, 2);
    a.caption_font();
    Widget cascade = a.create(XmCreateCascadeButton, pane, "cascadeButton2");
    Widget sub = menu_pane(pane, "pulldownMenu3", 70, 50);
    menu_item(sub, "pushButton15", "Image", show_ihistogram_cb);
    menu_item(sub, "pushButton5", "Magnify", show_mhistogram_cb, 2);
    set_submenu(cascade, sub);

    menu_item(pane, "pushButton27", "Image Header...", show_header_cb);
    menu_item(pane, "pushButton30", "Predictions...", show_predictions_cb);
    menu_item(pane, "pushButton32", "Statistics...", show_statistics_cb);
    set_submenu(title, pane);
}

void build_edit_menu(Widget bar, Widget title) {
    Widget pane = menu_pane(bar, "pulldownMenu4", 103, 73);
    menu_item(pane, "pushButton13", "Settings...", show_settings_cb);
    menu_item(pane, "pushButton7", "Properties...", show_properties_cb);
    menu_item(pane, "pushButton6", "Background...", edit_background_cb);
    set_submenu(title, pane);
}

void build_status_field(Widget form) {
    widget_args a(form);
    a.geometry(10, 487, 164, 21);
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.set(XmNshadowThickness, 0);
    a.colour(XmNtopShadowColor, "Gray65");
    a.colour(XmNbottomShadowColor, "Black");
    a.set(XmNhighlightThickness, 0);
    a.set(XmNmarginHeight, 4);
    a.set(XmNmarginWidth, 2);
    a.set(XmNeditable, False);
    a.font(0); // a label font in both caption modes: it shows "Working..."
    ryzoworking_text = a.create(XmCreateTextField, form, "ryzoworking_text");
    attach_to_form(ryzoworking_text, {{{}, {XmATTACH_FORM, 1}, {XmATTACH_FORM, 10}, {}}});
}

void build_message_log(Widget form) {
    // Unlike the scrolled windows of the other windows this one keeps the toolkit's border,
    // shadows and scroll-bar placement.
    widget_args s(form);
    s.geometry(3, 331, 282, 156);
    s.colour(XmNbackground, "Papaya Whip");
    s.colour(XmNforeground, "Black");
    s.set(XmNscrollingPolicy, XmAPPLICATION_DEFINED);
    Widget scrolled = s.create(XmCreateScrolledWindow, form, "scrolledWindow");
    attach_to_form(
        scrolled,
        {{{XmATTACH_FORM, 331}, {XmATTACH_FORM, 22}, {XmATTACH_FORM, 3}, {XmATTACH_FORM, 4}}});

    widget_args a(scrolled);
    read_only_text_class(a);
    a.colour(XmNborderColor, "Black");
    a.set(XmNscrollHorizontal, False);
    a.font(2);
    textwindow = a.create(XmCreateText, scrolled, "textwindow");
    fixcolor(scrolled);
}

} // namespace

Widget CreatecontrolWindow(Widget parent) {
    Widget form = CreatecontrolWindow_titles(parent);
    build_control_menu_panes();
    return form;
}

Widget CreatecontrolWindow_titles(Widget parent) {
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    for (WidgetClass c : {xmDialogShellWidgetClass, xmBulletinBoardWidgetClass,
                          xmSeparatorWidgetClass, xmLabelWidgetClass, xmRowColumnWidgetClass,
                          xmToggleButtonWidgetClass, xmTextFieldWidgetClass,
                          xmScrolledWindowWidgetClass, xmTextWidgetClass, xmDrawingAreaWidgetClass,
                          xmScaleWidgetClass, xmCascadeButtonWidgetClass, xmPushButtonWidgetClass})
        XtInitializeWidgetClass(c);

    Widget shell = create_dialog_shell(parent, "ryzoControl", "Ryzo Control", 377, 59, 289, 509);
    widget_args a(shell);
    a.position(914, 31);
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.set(XmNmarginWidth, 0);
    a.set(XmNmarginHeight, 0);
    a.set(XmNautoUnmanage, False);
    a.set(XmNdefaultPosition, False);
    a.set(XmNresizePolicy, XmRESIZE_GROW);
    // No size: the children make the Form 289 x 509, the shell's size.
    Widget form = a.create(XmCreateForm, shell, "controlWindow", false);
    // No userData on the Form: ColorCallback reads the map from the toggle it is handed.
    controlWindow = form;

    build_control_captions_and_invert(form);
    build_status_field(form);
    build_message_log(form);
    build_control_contrast_and_magnify(form);

    widget_args m(form);
    m.geometry(0, 0, 288, 25);
    m.colour(XmNbackground, "Papaya Whip");
    m.colour(XmNbottomShadowColor, "Gray40");
    m.set(XmNresizeWidth, False);
    m.set(XmNresizeHeight, False);
    m.set(XmNmarginWidth, 0);
    m.set(XmNmarginHeight, 0);
    Widget bar = m.create(XmCreateMenuBar, form, "control_menuBar");
    attach_to_form(bar, {{{}, {}, {XmATTACH_FORM, 0}, {XmATTACH_FORM, 0}}});
    // Help is created first but the bar shows it at its right end once it is the help widget.
    const menu_titles titles = build_menu_titles(bar);

    build_control_scale(form);

    widget_args h(bar);
    h.set(XmNmenuHelpWidget, reinterpret_cast<XtArgVal>(titles.help));
    h.attach_to(bar);
    return form;
}

void build_control_menu_panes() {
    Widget bar = controlWindow ? XtNameToWidget(controlWindow, "control_menuBar") : nullptr;
    if (!bar) return;
    const menu_titles titles = {XtNameToWidget(bar, "controlhelpButton"),
                                XtNameToWidget(bar, "cascadeButton"),
                                XtNameToWidget(bar, "cascadeButton1"),
                                XtNameToWidget(bar, "cascadeButton3")};
    build_colour_bar_menu();
    build_help_menu(bar, titles.help);
    Widget separator = build_file_menu(bar, titles.file);
    build_view_menu(bar, titles.view);
    build_edit_menu(bar, titles.edit);
    widget_args s(separator);
    s.set(XmNpositionIndex, 2);
    s.attach_to(separator);
}
