// The Background, Save, Info and Predictions windows on a private X server: their widget
// trees against the reference tables in both caption modes, their positions as the X server
// reports them, the greyable captions, and how the Save and Info windows follow a resize.
#include "tests/windows/small_windows_tables.hpp"
#include "tests/x_display.hpp"

#include <Xm/Form.h>
#include <Xm/RowColumn.h>

#include <cstdio>
#include <map>
#include <set>

namespace {

// The four windows in their start-up order.
void build_small_windows() {
    // Callers open a viewer_session first and then call this, so global_parent belongs to the
    // running session. The results go into the globals, which the tests read through pointers or
    // directly.
    backgroundWindow = CreatebackgroundWindow(global_parent);
    saveWindow = CreatesaveWindow(global_parent);
    infoWindow = CreateinfoWindow(global_parent);
    predWindow = CreatepredWindow(global_parent);
}

// Names of the callbacks these windows may register.
const std::map<XtCallbackProc, std::string> &callback_names() {
    // Built once, on the first call, and keyed by function address. NAME turns the identifier
    // itself into the text, so the strings in the reference tables must spell the callback exactly
    // as the code does. A callback missing from this list comes out of callbacks_of as "(other)".
    static const std::map<XtCallbackProc, std::string> names = {
#define NAME(f) {f, #f}
        NAME(ShowBackgroundCallback), NAME(ShowSpotsCallback),      NAME(DivSpotsCallback),
        NAME(SubFileCallback),        NAME(SubAutomaticCallback),   NAME(bgsub_Callback),
        NAME(backgroundWindowClose),  NAME(cr_activateCallback),    NAME(RyzoVerifyNumericCB),
        NAME(MorePeaksCallback),      NAME(MoreSigmaCallback),      NAME(MinSpacingCallback),
        NAME(hkl_activateCallback),   NAME(hkl_x_activateCallback), NAME(hkl_y_activateCallback),
        NAME(PeakSearchCallback),     NAME(spotaction_armCb),       NAME(HKLUnitsCallback),
        NAME(PredsCallback),          NAME(predWindowClose),        NAME(savewindow_armCb),
        NAME(saveformat_armCb),       NAME(savefile_Callback),      NAME(saveWindowClose),
        NAME(infolist_Callback),      NAME(infoWindowClose),
#undef NAME
    };
    return names;
}

// "reason:callback" for each callback on w, in a fixed order of reasons.
std::string callbacks_of(Widget w) {
    // The order of these pairs fixes the order of the output, so the result can be compared as one
    // string. Callbacks registered under a resource other than these four do not show up in it.
    static const char *const reasons[][2] = {{XmNactivateCallback, "activate"},
                                             {XmNarmCallback, "arm"},
                                             {XmNmodifyVerifyCallback, "modifyVerify"},
                                             {XmNdefaultActionCallback, "defaultAction"}};
    std::string out;
    for (const auto &r : reasons) {
        // XtHasCallbacks also tells apart a widget that has no such callback resource and one
        // whose list is empty. Both are skipped, so XtVaGetValues below is asked just for lists
        // that exist and have entries.
        if (XtHasCallbacks(w, r[0]) != XtCallbackHasSome) continue;
        XtCallbackList list = nullptr;
        // This yields the toolkit's own array, not a copy for the caller, so it is read and not
        // freed. An entry with a null callback ends it.
        XtVaGetValues(w, r[0], &list, nullptr);
        for (; list && list->callback; list++) {
            const auto found = callback_names().find(list->callback);
            if (!out.empty()) out += " ";
            out += std::string(r[1]) + ":" +
                   (found == callback_names().end() ? "(other)" : found->second);
            // Just the presence of client data is recorded, not its value. An arm callback
            // savewindow_armCb registered with non-null data reads "arm:savewindow_armCb(with
            // client data)", and a second callback would follow after a space.
            if (list->closure) out += "(with client data)";
        }
    }
    return out;
}

// The compiled-in picture of a caption, nullptr when the caption has none.
const Pixmap *caption_pixmap(const char *caption) {
    // The lookup name is an "X" followed by the caption. The limit of sizeof name - 2 leaves room
    // for that letter and the terminator: 1 + 62 + 1 = 64 bytes, so a longer caption is cut and
    // not written past the end.
    char name[64] = "X";
    strncat(name, caption, sizeof name - 2);
    fixstring(name);
    const int i = find_label_bitmap(name);
    // A pointer is returned, not the Pixmap itself, so that "no picture" stays distinct from
    // whatever value a pixmap has. It points at storage reached through label_bitmaps, which the
    // caller must not free.
    return i < 0 ? nullptr : label_bitmaps[i].pixmap;
}

// One window together with its reference table. top is the address of the global, not its value,
// so a case follows whatever the builder stored there; rows is borrowed and count is its length.
struct window_case {
    const char *name;
    Widget *top;
    const widget_row *rows;
    size_t count;
};

// The lengths come from the arrays themselves, so rows can be added to or removed from a table
// without a change here.
std::vector<window_case> window_cases() {
    return {{"Background", &backgroundWindow, background_rows, std::size(background_rows)},
            {"Save", &saveWindow, save_rows, std::size(save_rows)},
            {"Info", &infoWindow, info_rows, std::size(info_rows)},
            {"Predictions", &predWindow, pred_rows, std::size(pred_rows)}};
}

// Compares in both directions: each table row must be found in the dump and match it, and then
// each dumped widget must have a row. The function returns void because the ASSERT macros leave it
// with a plain return; the calling loop then goes on to the next window.
void expect_tree(const window_case &wc, int caption_mode) {
    SCOPED_TRACE(wc.name);
    ASSERT_NE(*wc.top, nullptr);
    // The dump starts at the top widget's parent so that the shell is compared too. Its row is the
    // one with an empty path.
    Widget shell = XtParent(*wc.top);
    const std::string shell_name = XtName(shell);
    // A snapshot of the tree, indexed by full path. Callbacks and label pixmaps are not taken from
    // it but read from the live widget further down.
    const auto dump = widgets_by_path(widget_tree_dump(shell));
    std::set<std::string> expected_paths;
    for (size_t i = 0; i < wc.count; i++) {
        const widget_row &r = wc.rows[i];
        // Table paths are relative to the shell while dump paths begin with its name. With a shell
        // named "S", the row "a.b" becomes "S.a.b" and the empty row becomes "S".
        const std::string path = *r.path ? shell_name + "." + r.path : shell_name;
        expected_paths.insert(path);
        SCOPED_TRACE(path);
        const auto it = dump.find(path);
        // A missing widget is reported without leaving the loop, so one absence does not hide
        // differences in later rows.
        if (it == dump.end()) {
            ADD_FAILURE() << "missing";
            continue;
        }
        const dumped_widget &d = it->second;
        EXPECT_EQ(d.cls, r.widget_class);
        // The value any in a table is a wildcard, tested separately for x, y, width and height, so
        // a row can pin some of them and leave the others open.
        if (r.x != any) {
            EXPECT_EQ(d.x, r.x);
        }
        if (r.y != any) {
            EXPECT_EQ(d.y, r.y);
        }
        // With caption pictures a radio box fits the toggles that recompute their size to
        // their pictures; only the three that keep theirs still have the given size.
        static const std::set<std::string> fixed_size = {"toggle_show_bg", "toggle_bg_Local",
                                                         "toggle_bg_Global"};
        // The last component of the path. For the shell, which has no dot when its name has none,
        // rfind gives npos, and adding 1 wraps to 0, so the whole string is kept.
        const std::string name = path.substr(path.rfind('.') + 1);
        // Leaving out the first letter lets the search match both "radioBox" and "RadioBox". It
        // runs over the whole path because the box is an ancestor of the toggle, as in
        // "background_radioBox1.toggle_div_spots".
        const bool fitted = caption_mode == 1 && d.cls == "XmToggleButton" &&
                            path.find("adioBox") != std::string::npos && !fixed_size.count(name);
        // A fitted toggle is excused from the size checks alone; its x and y are still compared
        // above.
        if (r.width != any && !fitted) {
            EXPECT_EQ(d.width, r.width);
        }
        if (r.height != any && !fitted) {
            EXPECT_EQ(d.height, r.height);
        }
        EXPECT_EQ(d.managed, r.managed);
        EXPECT_EQ(d.sensitive, 1); // every control starts usable
        EXPECT_EQ(d.set, r.set);
        // A null value in the table means that the widget has no text value, whereas "" means a
        // text that is empty. Checking has_value first keeps the two apart.
        EXPECT_EQ(d.has_value, r.value != nullptr);
        if (r.value) {
            EXPECT_EQ(d.value, r.value);
        }
        // XtNameToWidget wants the path below its reference widget, hence r.path and not path, and
        // it cannot name the shell itself, which is therefore used directly.
        Widget w = *r.path ? XtNameToWidget(shell, r.path) : shell;
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(d.has_label, r.label != nullptr);
        if (r.label) {
            EXPECT_EQ(d.label_type, caption_mode == 1 ? "pixmap" : "string");
            // In mode 1 a caption without a picture of its own leaves this null and is compared by
            // its text below, although the check above still wants its label type to be "pixmap".
            const Pixmap *bitmap = caption_mode == 1 ? caption_pixmap(r.label) : nullptr;
            if (bitmap) { // the caption's own picture stands in for the text
                Pixmap shown = 0;
                XtVaGetValues(w, XmNlabelPixmap, &shown, nullptr);
                EXPECT_EQ(shown, *bitmap);
            } else {
                EXPECT_EQ(d.label_text, r.label);
            }
        }
        EXPECT_EQ(d.user_data, r.user_data);
        EXPECT_EQ(callbacks_of(w), r.callbacks);
    }
    // The reverse direction: without it, a widget added to a window but not to its table would go
    // unnoticed.
    for (const auto &[path, d] : dump)
        EXPECT_TRUE(expected_paths.count(path)) << "unexpected widget " << path;
}

// The parameter is the caption mode: 0 for text captions, 1 for caption pictures.
class SmallWindowTrees : public ::testing::TestWithParam<int> {};

TEST_P(SmallWindowTrees, MatchTheReferenceTables) {
    viewer_session_options o;
    // The mode is an option of the session and has to be set before the session is constructed;
    // each parameter value gets a session of its own.
    o.caption_mode = GetParam();
    viewer_session session(o);
    ASSERT_SESSION(session);
    build_small_windows();
    // The windows are compared as built, without show_small_windows, so the table geometry is that
    // of windows not yet put on the screen.
    for (const auto &wc : window_cases())
        expect_tree(wc, GetParam());
}

// The names become Mode0 and Mode1. GoogleTest accepts just letters, digits and underscores in
// such a suffix, which the generated text keeps to.
INSTANTIATE_TEST_SUITE_P(CaptionModes, SmallWindowTrees, ::testing::Values(0, 1),
                         [](const auto &info) { return "Mode" + std::to_string(info.param); });

// Globals the shell reads, and the widgets they must hold (paths below the top widget).
TEST(SmallWindows, GlobalsHoldTheirWidgets) {
    viewer_session session;
    ASSERT_SESSION(session);
    build_small_windows();
    // Both widgets are held by address, so the loop reads the globals' current values. Two globals
    // swapped by mistake fail here even though the widget tree itself would look right.
    const struct {
        Widget *global;
        Widget *top;
        const char *path;
    } cases[] = {
        {&bgfile_label, &backgroundWindow, "bgfile_label"},
        {&bgfile_bulletinBoard, &backgroundWindow, "bgfile_bulletinBoard"},
        {&bgfile_textField, &backgroundWindow, "bgfile_bulletinBoard.bgfile_textField"},
        {&bgdir_textField, &backgroundWindow, "bgfile_bulletinBoard.bgdir_textField"},
        {&bgmode_label, &backgroundWindow, "bgmode_label"},
        {&bgmode_bulletinBoard, &backgroundWindow, "bgmode_bulletinBoard"},
        {&toggle_bg_Local, &backgroundWindow,
         "bgmode_bulletinBoard.background_radioBox2.toggle_bg_Local"},
        {&toggle_bg_Global, &backgroundWindow,
         "bgmode_bulletinBoard.background_radioBox2.toggle_bg_Global"},
        {&sub_label, &backgroundWindow, "sub_label"},
        {&toggle_show_bg, &backgroundWindow, "bulletinBoard7.background_radioBox1.toggle_show_bg"},
        {&toggle_div_spots, &backgroundWindow,
         "bulletinBoard7.background_radioBox1.toggle_div_spots"},
        {&toggle_show_spots, &backgroundWindow,
         "bulletinBoard7.background_radioBox1.toggle_show_spots"},
        {&bgfract_textField, &backgroundWindow, "bulletinBoard7.bgfract_textField"},
        {&sub_bulletinBoard, &backgroundWindow, "sub_bulletinBoard"},
        {&toggle_bg_File, &backgroundWindow,
         "sub_bulletinBoard.background_radioBox.toggle_bg_File"},
        {&toggle_bg_Auto, &backgroundWindow,
         "sub_bulletinBoard.background_radioBox.toggle_bg_Auto"},
        {&toggle_saveascii, &saveWindow, "bulletinBoard5.saveformat_radioBox.toggle_saveascii"},
        {&toggle_savebinary, &saveWindow, "bulletinBoard5.saveformat_radioBox.toggle_savebinary"},
        {&toggle_saveps, &saveWindow, "bulletinBoard5.saveformat_radioBox.toggle_saveps"},
        {&toggle_savetiff, &saveWindow, "bulletinBoard5.saveformat_radioBox.toggle_savetiff"},
        {&toggle_savejpeg, &saveWindow, "bulletinBoard5.saveformat_radioBox.toggle_savejpeg"},
        {&savedir_textField, &saveWindow, "savedir_textField"},
        {&savefile_textField, &saveWindow, "savefile_textField"},
        {&ScrolledinfoWindow, &infoWindow, "ScrolledinfoWindow"},
        {&infotext, &infoWindow, "ScrolledinfoWindow.infotext"},
        {&infolist, &infoWindow, "rowcol.infolistSW.infolist"},
        {&textField_dps_nspots, &predWindow, "bulletinBoard10.textField_dps_nspots"},
        {&textField_dps_isigma, &predWindow, "bulletinBoard10.textField_dps_isigma"},
        {&textField_dps_minspacing, &predWindow, "bulletinBoard10.textField_dps_minspacing"},
        {&ignoreIcetoggleButton, &predWindow, "bulletinBoard10.ignoreIcetoggleButton"},
        {&fastpeaksearchtoggleButton, &predWindow, "bulletinBoard10.fastpeaksearchtoggleButton"},
        // the global has an "s" that the widget's name lacks
        {&avoidzeropixelstoggleButton, &predWindow, "bulletinBoard10.avoidzeropixeltoggleButton"},
        {&spotInfo_bulletinBoard, &predWindow, "spotInfo_bulletinBoard"},
        {&h_textField, &predWindow, "spotInfo_bulletinBoard.h_textField"},
        {&k_textField, &predWindow, "spotInfo_bulletinBoard.k_textField"},
        {&l_textField, &predWindow, "spotInfo_bulletinBoard.l_textField"},
        {&hkl_x_textField, &predWindow, "spotInfo_bulletinBoard.hkl_x_textField"},
        {&hkl_y_textField, &predWindow, "spotInfo_bulletinBoard.hkl_y_textField"},
        {&showPredtoggleButton, &predWindow, "showPredtoggleButton"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_NE(*c.top, nullptr);
        // This is needed beside the comparison below: XtNameToWidget gives null for a path it
        // cannot find, so an unset global and a wrong path would otherwise count as equal.
        EXPECT_NE(*c.global, nullptr);
        EXPECT_EQ(*c.global, XtNameToWidget(*c.top, c.path));
    }
    // The paths above start below the top widgets, so the names of the top widgets themselves need
    // their own check.
    EXPECT_STREQ(XtName(backgroundWindow), "backgroundWindow");
    EXPECT_STREQ(XtName(saveWindow), "saveWindow");
    EXPECT_STREQ(XtName(infoWindow), "infoWindow");
    EXPECT_STREQ(XtName(predWindow), "predWindow");
}

// Every radio box of these windows starts with exactly one choice set.
TEST(SmallWindows, OneChoicePerRadioBox) {
    viewer_session session;
    ASSERT_SESSION(session);
    build_small_windows();
    int boxes = 0;
    // An explicit stack for a walk over the four trees. The order of visits does not matter, since
    // each box is judged on its own children and the total is compared at the end.
    std::vector<Widget> todo = {backgroundWindow, saveWindow, infoWindow, predWindow};
    while (!todo.empty()) {
        Widget w = todo.back();
        todo.pop_back();
        // Labels, buttons and other widgets that are not composite have no child list to ask for.
        if (!XtIsComposite(w)) continue;
        WidgetList children = nullptr;
        Cardinal n = 0;
        XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &n, nullptr);
        // Children are pushed before the radio test below, so boxes nested inside plain
        // containers, or inside another box, are still reached.
        for (Cardinal i = 0; i < n; i++)
            todo.push_back(children[i]);
        // The resource belongs to row-column widgets. For other composites the variable keeps its
        // False and the widget is skipped.
        Boolean radio = False;
        if (XmIsRowColumn(w)) XtVaGetValues(w, XmNradioBehavior, &radio, nullptr);
        if (!radio) continue;
        boxes++;
        int set = 0;
        for (Cardinal i = 0; i < n; i++)
            if (XmIsToggleButton(children[i]) && XmToggleButtonGetState(children[i])) set++;
        // Both faults are caught: a box with nothing chosen gives 0, and one with two toggles set
        // gives 2.
        EXPECT_EQ(set, 1) << XtName(w);
    }
    // The total keeps the test from passing with no box examined, for instance if the walk stopped
    // finding them.
    EXPECT_EQ(boxes, 7); // Background 3, Save 2, Predictions 2
}

// Shows the four windows (the application shell stays unmapped) and waits for the server.
void show_small_windows(const viewer_session &session) {
    // Both settings must come before XtRealizeWidget. Realizing a shell would otherwise map it,
    // and Xt refuses to realize one whose width or height is zero, hence the 1 by 1 size.
    XtVaSetValues(global_parent, XmNmappedWhenManaged, False, XmNwidth, 1, XmNheight, 1, nullptr);
    XtRealizeWidget(global_parent);
    // Managing the child of a Motif dialog shell is what pops the shell up; no separate popup call
    // is needed.
    for (Widget w : {backgroundWindow, saveWindow, infoWindow, predWindow})
        XtManageChild(w);
    session.settle();
}

// Upper-left corner of a window as xwininfo reports it.
std::pair<int, int> xwininfo_position(const std::string &display_name, Window window) {
    // The position is asked of a separate client, so it reflects what the server holds and not
    // what the toolkit remembers. The window id is passed in decimal.
    const std::string command =
        "xwininfo -display " + display_name + " -id " + std::to_string(window) + " 2>/dev/null";
    // This pair is far outside the expected positions, so a command that cannot be started or
    // prints no position fails the comparison instead of passing as 0,0, which is a real expected
    // value.
    std::pair<int, int> at = {-99999, -99999};
    FILE *p = popen(command.c_str(), "r");
    if (!p) return at;
    char line[256];
    while (fgets(line, sizeof line, p)) {
        // Both patterns are tried on each line. sscanf stores a number just when the words before
        // it match, so other lines leave the pair alone, and the leading space in the pattern
        // skips the indentation.
        sscanf(line, " Absolute upper-left X: %d", &at.first);
        sscanf(line, " Absolute upper-left Y: %d", &at.second);
    }
    pclose(p);
    return at;
}

// One set of position options with the corner expected for each window, every pair being x and
// then y.
struct position_case {
    const char *name;
    int no_default, delta_x, delta_y;
    int background[2], save[2], info[2], pred[2];
};

// GoogleTest finds this by its name and argument type, and prints the case's name in messages
// instead of the raw bytes of the structure.
void PrintTo(const position_case &c, std::ostream *os) { *os << c.name; }

class SmallWindowPositions : public ::testing::TestWithParam<position_case> {};

// On a 1280-wide screen without a window manager: x = 1280 + delta x - default x, y = delta y
// + default y; with -no_default_win_pos the dialog shells' own positions (Info has none).
TEST_P(SmallWindowPositions, AsTheServerReportsThem) {
    const position_case &c = GetParam();
    viewer_session session;
    ASSERT_SESSION(session);
    // Set once the session is open and before the windows are built, so that building and showing
    // them both see the same options.
    no_default_win_pos = c.no_default;
    win_pos_delta_x = c.delta_x;
    win_pos_delta_y = c.delta_y;
    build_small_windows();
    show_small_windows(session);
    const struct {
        Widget top;
        const int *at;
    } windows[] = {{backgroundWindow, c.background},
                   {saveWindow, c.save},
                   {infoWindow, c.info},
                   {predWindow, c.pred}};
    for (const auto &w : windows) {
        SCOPED_TRACE(XtName(w.top));
        // The shell's window is measured, not that of the top widget, since the shell is the one
        // placed on the screen.
        const auto at = xwininfo_position(session.server().name(), XtWindow(XtParent(w.top)));
        EXPECT_EQ(at.first, w.at[0]);
        EXPECT_EQ(at.second, w.at[1]);
    }
    // These globals outlive the test body. The position checks are EXPECTs, which do not return
    // early, so a wrong position still reaches this reset.
    no_default_win_pos = win_pos_delta_x = win_pos_delta_y = 0;
}

// Background has default x 700 and y 340: without deltas 1280 - 700 = 580 and 340, with deltas 100
// and -20 it is 680 and 320. NoDefault keeps those same deltas, which shows that they have no
// effect once the rule is off.
INSTANTIATE_TEST_SUITE_P(
    Options, SmallWindowPositions,
    ::testing::Values(
        position_case{"Default", 0, 0, 0, {580, 340}, {474, 360}, {40, 199}, {494, 265}},
        position_case{"Deltas", 0, 100, -20, {680, 320}, {574, 340}, {140, 179}, {594, 245}},
        position_case{"NoDefault", 1, 100, -20, {750, 427}, {112, 145}, {0, 0}, {73, 64}}),
    [](const auto &info) { return std::string(info.param.name); });

// Caption mode 1: the greyable captions of the Background window and the Save window's
// " Binary" carry a greyed picture for when they are insensitive; the Save window's "File:"
// and "Directory:", greyable elsewhere, carry none.
TEST(SmallWindows, GreyedCaptionsWhereTheyCanBeGreyedOut) {
    viewer_session session;
    ASSERT_SESSION(session);
    build_small_windows();
    const struct {
        Widget *top;
        const char *path;
        const char *caption;
        bool greyed;
    } cases[] = {
        {&backgroundWindow, "bgfile_label", "Background File", true},
        {&backgroundWindow, "bgfile_bulletinBoard.label32", "File:", true},
        {&backgroundWindow, "bgfile_bulletinBoard.label31", "Directory:", true},
        {&backgroundWindow, "bgmode_label", "Background Calculation", true},
        {&backgroundWindow, "bgmode_bulletinBoard.label37", "(Symmetry about Beam Center)", true},
        {&backgroundWindow, "bgmode_bulletinBoard.label36", "(Moving Average)", true},
        {&backgroundWindow, "sub_label", "Source", true},
        {&backgroundWindow, "bgmode_bulletinBoard.background_radioBox2.toggle_bg_Local", "Local",
         true},
        {&backgroundWindow, "bgmode_bulletinBoard.background_radioBox2.toggle_bg_Global", "Radial",
         true},
        {&backgroundWindow, "sub_bulletinBoard.background_radioBox.toggle_bg_File", " File", true},
        {&backgroundWindow, "sub_bulletinBoard.background_radioBox.toggle_bg_Auto", " Calculate",
         true},
        {&saveWindow, "bulletinBoard5.saveformat_radioBox.toggle_savebinary", " Binary", true},
        {&saveWindow, "label26", "File:", false},
        {&saveWindow, "label25", "Directory:", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // The name is built as in caption_pixmap, but the index is needed here, because the
        // entry's greyable flag is checked as well as its existence.
        char name[64] = "X";
        strncat(name, c.caption, sizeof name - 2);
        fixstring(name);
        const int i = find_label_bitmap(name);
        ASSERT_GE(i, 0);
        // Required of the rows expecting no greyed picture too. For those it shows that the
        // caption could be greyed and that this window's label nevertheless carries no such
        // picture.
        ASSERT_TRUE(label_bitmaps[i].greyable);
        Widget w = XtNameToWidget(*c.top, c.path);
        ASSERT_NE(w, nullptr);
        Pixmap insensitive = XmUNSPECIFIED_PIXMAP;
        XtVaGetValues(w, XmNlabelInsensitivePixmap, &insensitive, nullptr);
        // Both the unspecified marker and 0 count as having no greyed picture.
        EXPECT_EQ(insensitive != XmUNSPECIFIED_PIXMAP && insensitive != 0, c.greyed);
    }
}

// XtVaGetValues writes through the pointer in the resource's own type, so the variable has to be a
// Dimension; an int would be filled just in part. x_of uses Position for the same reason.
Dimension width_of(Widget w) {
    Dimension width = 0;
    XtVaGetValues(w, XmNwidth, &width, nullptr);
    return width;
}

Position x_of(Widget w) {
    Position x = 0;
    XtVaGetValues(w, XmNx, &x, nullptr);
    return x;
}

// Widening the Save window by 100 pixels widens both path fields by 100 (10 pixels short of
// the right edge); the radio frames and the buttons stay where they are.
TEST(SmallWindows, SavePathFieldsWidenWithTheWindow) {
    viewer_session session;
    ASSERT_SESSION(session);
    build_small_windows();
    show_small_windows(session);
    Widget frame = XtNameToWidget(saveWindow, "bulletinBoard5");
    Widget close = XtNameToWidget(saveWindow, "pushButton21");
    ASSERT_TRUE(frame && close);
    // Asserted, not merely expected, because the numbers that follow are worked out from this
    // starting width.
    ASSERT_EQ(width_of(saveWindow), 369);
    // The fields start at x 88 and end 10 short of the right edge: 369 - 88 - 10 = 271, and after
    // the widening 469 - 88 - 10 = 371.
    EXPECT_EQ(width_of(savedir_textField), 369 - 88 - 10);
    EXPECT_EQ(width_of(savefile_textField), 369 - 88 - 10);
    // The shell is resized, as a user would do it, and the form inside has to follow. The geometry
    // is read after settling, once the change has worked its way through.
    XtVaSetValues(XtParent(saveWindow), XmNwidth, 469, nullptr);
    session.settle();
    ASSERT_EQ(width_of(saveWindow), 469);
    for (Widget field : {savedir_textField, savefile_textField}) {
        EXPECT_EQ(x_of(field), 88);
        EXPECT_EQ(width_of(field), 469 - 88 - 10);
    }
    EXPECT_EQ(x_of(frame), 202);
    EXPECT_EQ(x_of(close), 230);
}

// Resizing the Info window keeps Close at 41 % of the width and 7 pixels above the bottom,
// and the text area 10 pixels from the sides and top, 47 from the bottom.
TEST(SmallWindows, InfoCloseStaysAtFortyOnePercent) {
    viewer_session session;
    ASSERT_SESSION(session);
    build_small_windows();
    show_small_windows(session);
    Widget close = XtNameToWidget(infoWindow, "pushButton28");
    ASSERT_NE(close, nullptr);
    // The sizes grow and shrink in height independently of the width, so an attachment tied to the
    // wrong side or dimension shows up.
    const struct { int width, height; } sizes[] = {{367, 322}, {600, 500}, {1000, 400}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        XtVaSetValues(XtParent(infoWindow), XmNwidth, s.width, XmNheight, s.height, nullptr);
        session.settle();
        Position cx = 0, cy = 0, tx = 0, ty = 0;
        Dimension ch = 0, tw = 0, th = 0;
        XtVaGetValues(close, XmNx, &cx, XmNy, &cy, XmNheight, &ch, nullptr);
        XtVaGetValues(ScrolledinfoWindow, XmNx, &tx, XmNy, &ty, XmNwidth, &tw, XmNheight, &th,
                      nullptr);
        // Multiplying before dividing matters in integers, as 41 / 100 alone is 0. The three
        // widths give 150 (from 15047 / 100, rounded down), 246 and 410.
        EXPECT_EQ(cx, s.width * 41 / 100);
        // Close is held by its bottom edge, so its height is added to y: in the 322 high window
        // the edge must lie at 315.
        EXPECT_EQ(cy + ch, s.height - 7);
        EXPECT_EQ(tx, 10);
        EXPECT_EQ(ty, 10);
        EXPECT_EQ(tw, s.width - 20);
        // The 57 is the 10 above the text area plus the 47 below it, so a height of 322 leaves
        // 265.
        EXPECT_EQ(th, s.height - 57);
    }
}

} // namespace
