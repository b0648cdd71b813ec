// The Info window: the current image's header as monospaced text, or for HDF5 files a list
// of the file's objects (double-click loads a data set). The text area and the list's pane
// overlap; the text area, created first, lies on top and hides the list while managed.
#include "shell/shell.hpp"
#include "windows/windows.hpp"

#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/ScrolledW.h>
#include <Xm/Text.h>

Widget CreateinfoWindow(Widget parent) {
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    // No x or y on this shell: with -no_default_win_pos the window manager places it.
    Widget shell = create_dialog_shell(parent, "ryzoInfo", "Ryzo Info", widget_args::unset,
                                       widget_args::unset, 367, 322);
    {
        widget_args a(shell);
        a.colour(XmNbackground, "Papaya Whip");
        a.colour(XmNforeground, "Black");
        a.set(XmNdefaultPosition, False);
        window_position_args(&a.n, a.args, 1240, 199);
        a.set(XmNwidth, 367);
        a.set(XmNheight, 322);
        infoWindow = a.create(XmCreateForm, shell, "infoWindow", 0);
    }
    Widget form = infoWindow;

    Widget close;
    {
        widget_args a(form);
        a.geometry(150, 281, 55, 34);
        push_button_class(a);
        a.caption("Close");
        a.set(XmNtraversalOn, False);
        a.set(XmNrecomputeSize, False);
        a.caption_font(0);
        close = a.create(XmCreatePushButton, form, "pushButton28");
        XtAddCallback(close, XmNactivateCallback, infoWindowClose, nullptr);
    }
    {
        // Only these two of the usual scrolled-window settings are given here.
        widget_args a(form);
        a.geometry(10, 10, 347, 265);
        a.colour(XmNbackground, "Papaya Whip");
        a.set(XmNscrollingPolicy, XmAPPLICATION_DEFINED);
        ScrolledinfoWindow = a.create(XmCreateScrolledWindow, form, "ScrolledinfoWindow");
    }
    Widget pane;
    {
        widget_args a(form);
        a.geometry(11, 11, 209, 237);
        a.colour(XmNbackground, "Papaya Whip");
        a.set(XmNborderWidth, 0);
        a.set(XmNshadowThickness, 1);
        a.set(XmNhighlightThickness, 0);
        pane = a.create(XmCreatePanedWindow, form, "rowcol");
    }
    {
        widget_args a(ScrolledinfoWindow);
        read_only_text_class(a);
        a.font(8); // header text is monospaced
        infotext = a.create(XmCreateText, ScrolledinfoWindow, "infotext");
        fixcolor(ScrolledinfoWindow);
    }
    {
        // Shared by the list and the scrolled window Motif makes for it. The display policy
        // is given twice as it always has been; the later XmSTATIC holds.
        widget_args a(pane);
        a.set(XmNpaneMaximum, 10000);
        a.set(XmNrefigureMode, True);
        a.set(XmNallowResize, True);
        a.set(XmNtraversalOn, False);
        a.set(XmNhighlightThickness, 0);
        a.colour(XmNtopShadowColor, "White");
        a.colour(XmNbottomShadowColor, "Gray40");
        a.colour(XmNbackground, "White");
        a.font(2);
        a.set(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE);
        a.set(XmNscrollBarDisplayPolicy, XmAS_NEEDED);
        a.set(XmNborderWidth, 0);
        a.set(XmNshadowThickness, 1);
        a.set(XmNscrollingPolicy, XmAUTOMATIC);
        a.set(XmNscrollBarDisplayPolicy, XmSTATIC);
        a.set(XmNscrollBarPlacement, XmBOTTOM_RIGHT);
        a.set(XmNspacing, 2);
        a.geometry(20, 20, 180, 223);
        a.colour(XmNforeground, "Black");
        // Managed only when an HDF5 listing is shown (show_hdf5_header).
        infolist = a.create(XmCreateScrolledList, pane, "infolist", 0);
        fixcolor(XtParent(infolist));
        XtAddCallback(infolist, XmNdefaultActionCallback, infolist_Callback, nullptr);
    }

    // Close stays at 41 % of the width, 7 pixels above the bottom.
    {
        widget_args a(close);
        a.set(XmNtopAttachment, XmATTACH_NONE);
        a.set(XmNbottomAttachment, XmATTACH_FORM);
        a.set(XmNleftAttachment, XmATTACH_POSITION);
        a.set(XmNrightAttachment, XmATTACH_NONE);
        a.set(XmNleftPosition, 41);
        a.set(XmNbottomOffset, 7);
        a.set(XmNleftOffset, 0);
        a.attach_to(close);
    }
    attach_to_form(
        ScrolledinfoWindow,
        {{{XmATTACH_FORM, 10}, {XmATTACH_FORM, 47}, {XmATTACH_FORM, 10}, {XmATTACH_FORM, 10}}});
    // A widget attachment without a widget: the Form treats it as attached to itself, so the
    // pane spans the window like the text area above it.
    attach_to_form(
        pane,
        {{{XmATTACH_FORM, 11}, {XmATTACH_FORM, 41}, {XmATTACH_WIDGET, 6}, {XmATTACH_FORM, 10}}});
    return infoWindow;
}
