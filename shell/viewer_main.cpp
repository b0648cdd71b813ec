// The interactive run: font path, toolkit (class "Ryzo"), options, visual, fixed colours,
// fonts, every window in its order, the Image window in its own shell, the wiring, the
// one-shot work procedure, the CBF worker's check and the Xt main loop.
#include "formats/formats.hpp"
#include "shell/shell.hpp"

#include <X11/Shell.h>
#include <Xm/Protocols.h>
#include <Xm/RepType.h>

#include <memory>

// Read-only colour cells by visual class: StaticGray, GrayScale, StaticColor, PseudoColor,
// TrueColor; DirectColor and anything else writable.
static int readonly_cells(int visual_class) {
    static const int table[] = {1, 0, 1, 0, 1};
    return visual_class >= 0 && visual_class <= 4 ? table[visual_class] : 0;
}

void choose_visual() {
    int rc;
    if (use_gl) {
        rc = getvisual_gl(display);
    } else {
        const int class_asked = myclass;
        rc = getvisual(display);
        if (rc != 0 && class_asked == -1 && myvisualid == 0) {
            myclass = PseudoColor;
            rc = getvisual(display);
        }
    }
    if (rc != 0) {
        say("No Visual.\n");
        end_run(255);
    }
    readonly_visual = readonly_cells(myclass);
    if (myclass == TrueColor && ncolors == 64) ncolors = 1024;
    bytes_per_pixel = mydepth <= 8 ? 1 : (mydepth <= 16 ? 2 : 4);
    if (debug) say("bytes_per_pixel=%d\n", bytes_per_pixel);
}

// The Image window in its own top-level shell "Ryzo", popped up.
static void build_image_window() {
    Arg args[16];
    int n = 0;
    Boolean ok = False;
    setupvisual(&n, args);
    XtPointer black = my_CONVERT(global_parent, "Black", XmRPixel, 0, &ok);
    if (ok) {
        XtSetArg(args[n], XmNborderColor, black);
        n++;
    }
    XtSetArg(args[n], XmNmappedWhenManaged, True);
    n++;
    XtSetArg(args[n], XmNtitle, "Ryzo");
    n++;
    window_position_args(&n, args, 608, 31);
    XtSetArg(args[n], XmNwidth, 600);
    n++;
    XtSetArg(args[n], XmNheight, 600);
    n++;
    topLevelShell = XtCreatePopupShell("Ryzo", topLevelShellWidgetClass, global_parent, args,
                                       static_cast<Cardinal>(n));
    imageWindow = CreateimageWindow(topLevelShell);
    XtManageChild(imageWindow);
    XtPopup(topLevelShell, XtGrabNone);
}

// The two windows a run opens with, the Control window and then the Image window, are built
// and shown first; their map requests go out before the rest is built behind them, so the
// screen shows the viewer without waiting for the Help pages and the dialogs.
void build_shown_windows() {
    // Each caption bitmap is made when a widget first shows it; the Help dialog's builder, the
    // first of the hidden windows, makes the rest.
    controlWindow = CreatecontrolWindow_titles(global_parent); // its menus come with the rest
    if (controlWindow) XtManageChild(controlWindow);
    // The server creates and maps the Control window while the Image window is being built.
    XFlush(display);
    build_image_window();
    XFlush(display);
}

// The Control window's menus, then the hidden windows in their order among themselves; every
// one exists before the first event (socket, key or click) is handled.
void build_hidden_windows() {
    build_control_menu_panes();
    ryzo_helpDialog = Createryzo_helpDialog(global_parent);
    settingWindow = CreatesettingWindow(global_parent);
    propertyWindow = CreatepropertyWindow(global_parent);
    lineWindow = CreatelineWindow(global_parent);
    magnifyWindow = CreatemagnifyWindow(global_parent);
    fc_dialog = Createfc_dialog(global_parent);
    backgroundWindow = CreatebackgroundWindow(global_parent);
    saveWindow = CreatesaveWindow(global_parent);
    infoWindow = CreateinfoWindow(global_parent);
    predWindow = CreatepredWindow(global_parent);
    statWindow = CreatestatWindow(global_parent);
    if (controlWindow) XtManageChild(controlWindow);

    XtVaSetValues(topLevelShell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom protocols = XmInternAtom(display, const_cast<char *>("WM_PROTOCOLS"), False);
    Atom delete_window = XmInternAtom(display, const_cast<char *>("WM_DELETE_WINDOW"), True);
    if (delete_window != None)
        XmAddProtocolCallback(topLevelShell, protocols, delete_window, exit_activateCallback,
                              nullptr);
}

void build_windows() {
    build_shown_windows();
    build_hidden_windows();
}

// While the viewer waits for events, a CBF worker that has ended (killed by someone between
// files) is reaped within a second, not left a zombie until the next load.
constexpr unsigned long worker_check_ms = 1000;
static void check_cbf_worker(XtPointer, XtIntervalId *) {
    cbf_worker_reap_ended();
    XtAppAddTimeOut(app_context, worker_check_ms, check_cbf_worker, nullptr);
}

void viewer_main(int argc, char **argv) {
    // The font-path connection stays open until the toolkit's own is: were it the server's only
    // client, closing it first would reset the server (and its font path) under the next open.
    struct display_closer {
        void operator()(Display *d) const { XCloseDisplay(d); }
    };
    std::unique_ptr<Display, display_closer> fontpath_display;
    if (!nofp_given && !display_given) {
        display = XOpenDisplay(nullptr);
        if (!display) {
            say("Error: Can not open display.\n");
            end_run(255);
        }
        fontpath_setup();
        fontpath_display.reset(display);
        display = nullptr;
    }

    // The toolkit takes its own options (-display and the like) out of argc and argv.
    XtToolkitInitialize();
    app_context = XtCreateApplicationContext();
    display = XtOpenDisplay(app_context, nullptr, nullptr, "Ryzo", nullptr, 0, &argc, argv);
    fontpath_display.reset();
    if (!display) {
        say("Error: Can not open display.\n");
        end_run(255);
    }
    global_parent =
        XtAppCreateShell(nullptr, "Ryzo", applicationShellWidgetClass, display, nullptr, 0);
    RegisterBxConverters(app_context);
    XmRepTypeInstallTearOffModelConverter();
    XSetErrorHandler(IgnoreError);
    init_argc_argv(argc, argv);
    install_window_hooks();

    choose_visual();
    init_constant_colors();
    // The fonts the Control and Image windows use first, the drawing fonts once those two are
    // on their way to the screen; the messages keep the order of one pass over the slots.
    load_font_slots(display, 0, RYZO_FIRST_FONT_SLOTS);
    ryzo_screen_width = WidthOfScreen(XtScreen(global_parent));
    ryzo_screen_height = HeightOfScreen(XtScreen(global_parent));

    build_shown_windows();
    load_font_slots(display, RYZO_FIRST_FONT_SLOTS, RYZO_FONT_SLOTS);
    if (verbose) {
        say("Screen is %d x %d pixels\n", ryzo_screen_width, ryzo_screen_height);
    }
    build_hidden_windows();
    init_ryzo();
    workprocid = XtAppAddWorkProc(app_context, workproc, nullptr);
    XtAppAddTimeOut(app_context, worker_check_ms, check_cbf_worker, nullptr);
    XSetErrorHandler(nullptr);
    XtAppMainLoop(app_context);
    end_run(0);
}
