// The Load window: directory, pattern and file fields, the file list with its sort pop-up, the
// frame controls (Files, Slab, Slabs) and the frame of step and movie buttons. The fields are
// filled from the settings here; the pattern, directory and listing come from the start-up.
#include <Xm/ArrowB.h>
#include <Xm/BulletinB.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "windows/windows.hpp"

#include "core/core.hpp"
#include "shell/shell.hpp"

#include <cstdio>

namespace {

// Marks a coordinate or size that is left out of the argument list, so the toolkit chooses it.
// arrow() uses the same value for a direction that is not given.
constexpr int unset = widget_args::unset;

// Width and height come from the bitmap's own type, so the size passed to Xlib cannot drift from
// the size the bits were declared with.
template <int W, int H>
Pixmap make_pixmap(Widget w, const MovieBitmap<W, H> &b, Pixel fg, Pixel bg) {
    Display *dpy = XtDisplay(w);
    // Expands one-bit data into a pixmap of mydepth planes: set bits become fg, clear bits bg. The
    // depth has to match that of the buttons, or the server refuses to copy the picture into them.
    // The const_cast is there only because Xlib's prototype takes a plain char pointer; the bits
    // are just read. The pixmap is a server resource that lives until it is freed.
    return XCreatePixmapFromBitmapData(
        dpy, RootWindow(dpy, DefaultScreen(dpy)),
        reinterpret_cast<char *>(const_cast<unsigned char *>(b.bits)), W, H, fg, bg,
        static_cast<unsigned>(mydepth));
}

// Black on Peach Puff, like the buttons that show them; the pixels are used even when a name
// did not convert.
void make_movie_pixmaps(Widget parent) {
    Boolean ok = False;
    // The converter hands the pixel back in a pointer-sized value, so it goes through uintptr_t
    // before it is narrowed to a Pixel.
    Pixel fg = static_cast<Pixel>(
        reinterpret_cast<uintptr_t>(my_CONVERT(parent, "Black", XmRPixel, 0, &ok)));
    Pixel bg = static_cast<Pixel>(
        reinterpret_cast<uintptr_t>(my_CONVERT(parent, "Peach Puff", XmRPixel, 0, &ok)));
    // These globals must be filled before picture_button runs, since it takes the pixmap by value
    // and would otherwise store an empty id. The stop picture is made along with the others
    // although no button starts out with it.
    play_movie_pixmap = make_pixmap(parent, play_movie_bits, fg, bg);
    play_movie_reverse_pixmap = make_pixmap(parent, play_movie_reverse_bits, fg, bg);
    stop_movie_pixmap = make_pixmap(parent, stop_movie_bits, fg, bg);
    forward_pixmap = make_pixmap(parent, forward_bits, fg, bg);
    reverse_pixmap = make_pixmap(parent, reverse_bits, fg, bg);
}

enum class Resize { fixed, toolkit }; // recomputeSize False, or left at the toolkit's True

Widget label(Widget parent, const char *name, const char *caption, int x, int y, int width,
             int height, Resize resize, bool greyable = false) {
    widget_args a(parent);
    a.caption(caption);
    a.geometry(x, y, width, height);
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNforeground, "Black");
    a.set(XmNmarginHeight, 4);
    a.set(XmNalignment, XmALIGNMENT_BEGINNING);
    // With recomputeSize False the label keeps the size given here even if its caption or font is
    // changed later.
    if (resize == Resize::fixed) a.set(XmNrecomputeSize, False);
    a.caption_font(greyable);
    return a.create(XmCreateLabel, parent, name);
}

Widget push_button(Widget parent, const char *name, const char *caption, int x, int y, int width,
                   int height, XtCallbackProc callback) {
    widget_args a(parent);
    a.caption(caption);
    a.geometry(x, y, width, height);
    push_button_class(a);
    // Without traversal, Tab skips the button and a click leaves the keyboard focus in the text
    // field being edited.
    a.set(XmNtraversalOn, False);
    a.caption_font();
    Widget w = a.create(XmCreatePushButton, parent, name);
    add_callback(w, XmNactivateCallback, callback);
    return w;
}

// A step or movie button: its own picture in both caption modes, no caption font.
Widget picture_button(Widget parent, const char *name, Pixmap picture, int x, int y, int width,
                      int height, XtCallbackProc callback) {
    widget_args a(parent);
    a.geometry(x, y, width, height);
    push_button_class(a);
    a.set(XmNtraversalOn, False);
    // The label pixmap is drawn only when the label type is XmPIXMAP; with the default type the
    // button would show its name as text.
    a.set(XmNlabelType, XmPIXMAP);
    // A pixmap is a server id and is passed as a plain value. Motif does not copy the picture, so
    // the pixmap has to outlive the button.
    a.set(XmNlabelPixmap, static_cast<XtArgVal>(picture));
    Widget w = a.create(XmCreatePushButton, parent, name);
    add_callback(w, XmNactivateCallback, callback);
    return w;
}

// Describes what a text field does on Return and whether its edits are checked, so that text_field
// can build number fields and free-text fields alike.
struct FieldCallbacks {
    XtCallbackProc first, second; // activate callbacks, in order; second may be null
    bool numeric;                 // modifyVerify RyzoVerifyNumericCB
};

// value: initial text; nullptr leaves the field empty.
Widget text_field(Widget parent, const char *name, int x, int y, int width, int height,
                  const char *value, const FieldCallbacks &cb) {
    widget_args a(parent);
    a.geometry(x, y, width, height);
    text_field_class(a);
    // The text field copies the string when it is created, so callers may pass a local buffer.
    if (value) a.set_pointer(XmNvalue, value);
    Widget w = a.create(XmCreateTextField, parent, name);
    // Callbacks run in the order they were added, so on Return the first has finished before the
    // second starts.
    add_callback(w, XmNactivateCallback, cb.first);
    if (cb.second) add_callback(w, XmNactivateCallback, cb.second);
    // A modifyVerify callback runs before an edit is applied and can reject it. It is added after
    // creation, so the initial value does not pass through it.
    if (cb.numeric) add_callback(w, XmNmodifyVerifyCallback, RyzoVerifyNumericCB);
    return w;
}

Widget arrow(Widget parent, const char *name, int x, int y, int direction, int user_data) {
    widget_args a(parent);
    a.geometry(x, y, 22, 22);
    arrow_class(a);
    // When no direction is given, Motif's default, an upward arrow, stays in force.
    if (direction != unset) a.set(XmNarrowDirection, direction);
    // Both arrows share slab_Arrow_Cb, and this number is what tells them apart: 1 for down, 0 for
    // up.
    a.user_data(user_data);
    Widget w = a.create(XmCreateArrowButton, parent, name);
    add_callback(w, XmNactivateCallback, slab_Arrow_Cb);
    return w;
}

// The frame is a bulletin board with its own coordinates: a child at x 54 in it appears at about
// 64 in the form. It gets no attachments later, so it stays where it is placed here.
Widget step_frame(Widget form) {
    widget_args a(form);
    a.geometry(10, 269, 235, 83);
    group_frame_class(a);
    return a.create(XmCreateBulletinBoard, form, "bulletinBoard11");
}

// One argument list serves both the list and the scrolled window that Motif wraps around it; each
// takes the resources it knows.
void file_list(Widget pane) {
    widget_args a(pane);
    a.geometry(251, 75, 180, 227);
    a.colour(XmNbackground, "White");
    a.colour(XmNforeground, "Black");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
    a.font(2);
    a.set(XmNhighlightThickness, 0);
    a.set(XmNtraversalOn, False);
    a.set(XmNshadowThickness, 1);
    a.set(XmNborderWidth, 0);
    a.set(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE);
    a.set(XmNscrollBarDisplayPolicy, XmSTATIC);
    a.set(XmNscrollingPolicy, XmAUTOMATIC);
    a.set(XmNscrollBarPlacement, XmBOTTOM_RIGHT);
    a.set(XmNspacing, 2);
    // paneMaximum and allowResize are constraints that the paned window reads from its direct
    // child, here the scrolled window. A maximum of 10000 is far above the window's height, so it
    // does not cap the list.
    a.set(XmNpaneMaximum, 10000);
    a.set(XmNrefigureMode, True);
    a.set(XmNallowResize, True);
    // Selection policy stays browse, so of the five only bs_Callback and default_Callback run.
    fc_list = a.create(XmCreateScrolledList, pane, "fc_list");
    add_callback(fc_list, XmNsingleSelectionCallback, ss_Callback);
    add_callback(fc_list, XmNmultipleSelectionCallback, ms_Callback);
    add_callback(fc_list, XmNextendedSelectionCallback, es_Callback);
    add_callback(fc_list, XmNbrowseSelectionCallback, bs_Callback);
    add_callback(fc_list, XmNdefaultActionCallback, default_Callback);
    // XmCreateScrolledList returns the inner list, so the scrolled window has to be reached as its
    // parent.
    fixcolor(XtParent(fc_list));
    // The pop-up hangs on the list, so the list must exist first. Its two entries carry 0 for time
    // and 1 for alphabetical order, and both lead to fc_sortCallback.
    create_popup_menu(fc_list, {"Sort by Time", 0}, {"Sort Alphabetically", 1}, fc_sortCallback);
}

// Sets the form's constraints; each braced group gives top, bottom, left and right in that order.
// The three text fields are read from globals, so they and the widgets passed in must all exist
// before this is called.
void attach_fields(Widget list_button, Widget file_label, Widget close_button, Widget load_button,
                   Widget pane, Widget pattern_label) {
    // XmATTACH_SELF turns the current x into a share of the form's width: 195 of 472 is about 41
    // %. List and Load therefore move as the window is widened, and the fields and the pane
    // attached to them follow.
    attach_to_form(list_button, {{{XmATTACH_FORM, 97}, {}, {XmATTACH_SELF, 195}, {}}});
    // The right edge ends 7 pixels before Load, so the field spans from 10 to 188 at the starting
    // width, and the 180 it was created with gives way to 178.
    attach_to_form(
        fcfile_textField,
        {{{XmATTACH_FORM, 164}, {}, {XmATTACH_FORM, 10}, {XmATTACH_WIDGET, 7, load_button}}});
    attach_to_form(file_label, {{{XmATTACH_FORM, 139}, {}, {XmATTACH_FORM, 10}, {}}});
    // Tied to the bottom only, Close keeps its height and follows the lower edge. In a form 407
    // high its top lands at 407 - 10 - 34 = 363, not at the 322 it was created with.
    attach_to_form(close_button, {{{XmATTACH_NONE}, {XmATTACH_FORM, 10}, {XmATTACH_FORM, 8}, {}}});
    attach_to_form(load_button, {{{XmATTACH_FORM, 159}, {}, {XmATTACH_SELF, 195}, {}}});
    // The list takes all the space that is left: it starts 6 pixels right of Load, at 195 + 51 + 6
    // = 252, and grows with the window to the right and downwards.
    attach_to_form(pane, {{{XmATTACH_FORM, 74},
                           {XmATTACH_FORM, 7},
                           {XmATTACH_WIDGET, 6, load_button},
                           {XmATTACH_FORM, 7}}});
    attach_to_form(
        fcpat_textField,
        {{{XmATTACH_FORM, 102}, {}, {XmATTACH_FORM, 10}, {XmATTACH_WIDGET, 7, list_button}}});
    // Created at x 100, the Pattern caption moves to the left edge here.
    attach_to_form(pattern_label, {{{XmATTACH_FORM, 77}, {}, {XmATTACH_FORM, 10}, {}}});
    // Only an offset on top: the field keeps its y and stretches across the window.
    attach_to_form(fcdir_textField,
                   {{{FormSide::untouched, 40}, {}, {XmATTACH_FORM, 10}, {XmATTACH_FORM, 10}}});
}

} // namespace

// Builds the whole window from the outside in: pixmaps, shell, form, children, and then the
// attachments that tie the children together. Handles needed beyond this function go into globals,
// the rest stay local. The form is returned unmanaged, so showing it is up to the caller.
Widget Createfc_dialog(Widget parent) {
    make_movie_pixmaps(parent);
    RegisterBxConverters(XtWidgetToApplicationContext(parent));
    // Initializing a class that is already initialized does nothing, so it does not matter which
    // of the window builders runs first.
    for (WidgetClass c :
         {xmDialogShellWidgetClass, xmFormWidgetClass, xmLabelWidgetClass, xmTextFieldWidgetClass,
          xmArrowButtonWidgetClass, xmBulletinBoardWidgetClass, xmPushButtonWidgetClass,
          xmPanedWindowWidgetClass, xmListWidgetClass, xmRowColumnWidgetClass,
          xmToggleButtonWidgetClass})
        XtInitializeWidgetClass(c);

    Widget shell = create_dialog_shell(parent, "ryzoLoad", "Ryzo Load", 8, 71, 472, 407);
    widget_args a(shell);
    // A form inside a dialog shell passes its x and y on to the shell, so this places the window
    // itself. It works together with defaultPosition False below, without which Motif would centre
    // the dialog over its parent.
    a.position(826, 320);
    a.geometry(unset, unset, 472, 407);
    a.colour(XmNbackground, "Papaya Whip");
    a.colour(XmNborderColor, "Black");
    a.colour(XmNforeground, "Black");
    a.colour(XmNhighlightColor, "Gray40");
    a.colour(XmNtopShadowColor, "White");
    a.colour(XmNbottomShadowColor, "Gray40");
    // With the default of True, pressing a button in the form, such as List or Load, would also
    // take the window down.
    a.set(XmNautoUnmanage, False);
    a.set(XmNdefaultPosition, False);
    a.set(XmNresizePolicy, XmRESIZE_GROW);
    Widget form = a.create(XmCreateForm, shell, "fc_dialog", false);
    fc_dialog = form;

    // Sixteen bytes hold any 32-bit number: the longest, -2147483648, needs 11 characters and the
    // terminator.
    char slabs[16], slab[16], stride[16], group[16];
    snprintf(slabs, sizeof slabs, "%d", slab_thickness);
    snprintf(slab, sizeof slab, "%d", current_slab + 1); // the field counts frames from 1
    snprintf(stride, sizeof stride, "%d", stride_length);
    snprintf(group, sizeof group, "%d", ngroups);

    Slab_label = label(form, "Slab_label", "Slab:", 76, 201, 40, unset, Resize::toolkit, true);
    Thick_label = label(form, "Thick_label", "Slabs:", 143, 201, 51, 22, Resize::fixed, true);
    slabs_textField = text_field(form, "slabs_textField", 143, 226, 44, 23, slabs,
                                 {slab_activateCallback, nl_activateCallback, true});
    slab_Down_arrowButton = arrow(form, "slab_Down_arrowButton", 220, 226, XmARROW_DOWN, 1);
    slab_Up_arrowButton = arrow(form, "slab_Up_arrowButton", 194, 226, unset, 0);
    // Return here runs the same callback as the Load button, as it does in the File and Files
    // fields. The Slabs field above starts with slab_activateCallback instead.
    fcslab_textField = text_field(form, "fcslab_textField", 76, 226, 44, unset, slab,
                                  {fcapply_activateCalback, nl_activateCallback, true});
    Widget frame = step_frame(form);
    Widget list_button =
        push_button(form, "pushButton12", "List", 195, 97, 51, 32, fclist_activateCallback);
    fcfile_textField = text_field(form, "fcfile_textField", 10, 164, 180, unset, nullptr,
                                  {fcapply_activateCalback, nl_activateCallback, false});
    Widget file_label = label(form, "label2", "File:", 10, 139, 38, unset, Resize::fixed);
    Widget close_button =
        push_button(form, "pushButton8", "Close", 8, 322, 55, 34, fcclose_activateCallback);

    // Left to right: play backward, step back, step forward, play forward.
    picture_button(frame, "pushButton81", reverse_pixmap, 54, 5, 55, 35, prevf_activateCallback);
    picture_button(frame, "pushButton82", forward_pixmap, 123, 5, 55, 35, nextf_activateCallback);
    // The two movie buttons are kept in globals, unlike the step buttons, so their pictures can be
    // changed after the window is built.
    movie_pushButton = picture_button(frame, "movie_pushButton", play_movie_pixmap, 192, 10, 30, 30,
                                      movie_activateCallback);
    movie_reverse_pushButton =
        picture_button(frame, "movie_reverse_pushButton", play_movie_reverse_pixmap, 7, 10, 30, 30,
                       movie_reverse_activateCallback);

    Widget load_button =
        push_button(form, "pushButton9", "Load", 195, 159, 51, 32, fcapply_activateCalback);

    widget_args r(form);
    r.geometry(251, 75, 209, 240);
    r.set(XmNborderWidth, 0);
    r.set(XmNshadowThickness, 1);
    r.set(XmNhighlightThickness, 0);
    r.colour(XmNbackground, "Papaya Whip");
    // The paned window must exist before file_list puts the scrolled list in it, and it is this
    // pane, not the list, that attach_fields ties to the form.
    Widget pane = r.create(XmCreatePanedWindow, form, "rowcol");
    file_list(pane);

    // Pattern and Directory share newline_activateCallback, so Return in either takes the same
    // path. Neither checks its input as a number.
    fcpat_textField = text_field(form, "fcpat_textField", 10, 102, 180, unset, nullptr,
                                 {newline_activateCallback, nullptr, false});
    Widget pattern_label = label(form, "label1", "Pattern:", 100, 77, 72, unset, Resize::toolkit);
    label(form, "label3", "Directory:", 10, 15, 72, unset, Resize::toolkit);
    fcdir_textField = text_field(form, "fcdir_textField", 10, 40, 452, unset, nullptr,
                                 {newline_activateCallback, nullptr, false});

    // This waits until the last of the attached widgets, the directory field, has been created.
    attach_fields(list_button, file_label, close_button, load_button, pane, pattern_label);

    widget_args t(frame);
    t.caption("+Slabs");
    t.geometry(11, 53, unset, 20);
    t.colour(XmNbackground, "Papaya Whip");
    t.colour(XmNforeground, "Black");
    t.colour(XmNtopShadowColor, "White");
    t.colour(XmNbottomShadowColor, "Gray40");
    t.colour(XmNselectColor, "#729fff");
    t.set(XmNhighlightThickness, 0);
    t.set(XmNindicatorSize, 16);
    t.set(XmNalignment, XmALIGNMENT_BEGINNING);
    t.set(XmNmarginWidth, 0);
    t.set(XmNmarginHeight, 0);
    // The caption starts 18 pixels in, which leaves room for the 16-pixel indicator and a gap of
    // 2.
    t.set(XmNmarginLeft, 18);
    t.set(XmNmarginTop, 3);
    t.set(XmNmarginBottom, 0);
    t.set(XmNindicatorType, XmN_OF_MANY);
    t.set(XmNspacing, 0);
    t.set(XmNset, False);
    t.set(XmNindicatorOn, True);
    t.set(XmNfillOnSelect, True);
    t.caption_font(true);
    allslabstoggleButton = t.create(XmCreateToggleButton, frame, "allslabstoggleButton");
    // The arm callback runs when the mouse button goes down, before the release that commits the
    // new state.
    add_callback(allslabstoggleButton, XmNarmCallback, AllSlabsCallback);

    Stride_label = label(frame, "Stride_label", "Stride:", 131, 52, 51, 22, Resize::fixed, true);
    // Return here sets the step only; it loads nothing.
    stride_textField = text_field(frame, "stride_textField", 186, 50, 34, 23, stride,
                                  {stride_activateCallback, nullptr, true});

    // "Files:" has no greyed bitmap, so its placeholder stays an ignored argument.
    Group_label = label(form, "Group_label", "Files:", 10, 201, 40, unset, Resize::toolkit, true);
    fcgroup_textField = text_field(form, "fcgroup_textField", 10, 226, 44, unset, group,
                                   {fcapply_activateCalback, nl_activateCallback, true});
    return form;
}
