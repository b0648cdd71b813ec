// The Properties window as built: its widget tree against the layout written out by hand, in
// both caption modes, and the initial choices it takes from the settings and the visual.
#include "tests/windows/widget_table.hpp"

namespace {

// Builds the Properties window in a new viewer session and compares its widget tree, shell
// included, with property_rows. Eight toggle rows hold ANY in the set column because their state
// depends on the visual or the options; expect_property_tree overwrites them through set_row, from
// a start_choices, before it builds the window. The table is therefore mutable and shared by the
// four tests, and nothing carries over from one to the next because each run writes all eight rows
// again. A test supplies just the session setup and the choices expected from it.
constexpr int NO = 0, YES = 1;

// Has to be a macro, since the rows rely on the compiler joining adjacent string literals: LINE
// "label30" becomes "propertyWindow.bulletinBoard1.label30". The closing dot belongs to the
// prefix, so the row of the board itself spells its path out.
#define LINE "propertyWindow.bulletinBoard1."
// The same prefix for the second board; the two must stay apart because set_row and the table tell
// widgets apart by path alone.
#define IMAGE "propertyWindow.bulletinBoard2."

// clang-format off
// The rows of the four choices a run starts from differ; settings_rows fills them in.
widget_row property_rows[] = {
    {"", "XmDialogShell", 798, 147, 376, 589, NO, ANY, nullptr, 0},
    // A dialog's top widget reads back its shell's position; its own is checked on screen.
    {"propertyWindow", "XmBulletinBoard", ANY, ANY, 376, 589, NO, ANY, nullptr, 0},
    {"propertyWindow.pushButton22", "XmPushButton", 160, 535, 55, 34, YES, ANY, "Close", 0, nullptr, "activate:propertyWindowClose"},
    {"propertyWindow.label21", "XmLabel", 164, 261, 42, 22, YES, ANY, "Image", 0},
    {"propertyWindow.label19", "XmLabel", 168, 17, 34, 22, YES, ANY, "Line", 0},
    {"propertyWindow.bulletinBoard1", "XmBulletinBoard", 10, 28, 355, 219, YES, ANY, nullptr, 0},
    // Radio boxes place and size their toggles themselves; a box keeps its width only
    // where it may not resize.
    {LINE "interp_radioBox", "XmRowColumn", 141, 53, 129, ANY, YES, ANY, nullptr, 0},
    {LINE "interp_radioBox.toggleButton1", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 1, "None", 0, nullptr, "arm:LineInterpCallback"},
    {LINE "interp_radioBox.toggleButton24", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, "Linear", 1, nullptr, "arm:LineInterpCallback"},
    {LINE "interp_radioBox.toggleButton25", "XmToggleButton", ANY, ANY, 62, 17, NO, 0, "Spline", 2, nullptr, "arm:LineInterpCallback"},
    {LINE "label30", "XmLabel", 14, 53, 120, 22, YES, ANY, "Interpolation:", 0},
    {LINE "label7", "XmLabel", 14, 123, 120, 22, YES, ANY, "Plot Mode:", 0},
    {LINE "plotmode_radioBox", "XmRowColumn", 141, 123, ANY, ANY, YES, ANY, nullptr, 0},
    {LINE "plotmode_radioBox.toggleButton17", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, "Dots", 0, nullptr, "arm:PlotmodeCallback"},
    {LINE "plotmode_radioBox.toggleButton18", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, "Line", 1, nullptr, "arm:PlotmodeCallback"},
    {LINE "plotmode_radioBox.toggleButton21", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 1, "Pixel", 2, nullptr, "arm:PlotmodeCallback"},
    {LINE "label8", "XmLabel", 14, 166, 120, 22, YES, ANY, "Plot Type:", 0},
    {LINE "linemode_radioBox", "XmRowColumn", 141, 158, 169, 38, YES, ANY, nullptr, 0},
    {LINE "linemode_radioBox.pushButton1", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 1, ICON, 4, nullptr, "arm:LineModeCallback"},
    {LINE "linemode_radioBox.pushButton", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, ICON, 1, nullptr, "arm:LineModeCallback"},
    {LINE "linemode_radioBox.pushButton3", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, ICON, 0, nullptr, "arm:LineModeCallback"},
    {LINE "linemode_radioBox.pushButton4", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, ICON, 3, nullptr, "arm:LineModeCallback"},
    {LINE "sampling_radioBox", "XmRowColumn", 141, 88, ANY, ANY, YES, ANY, nullptr, 0},
    {LINE "sampling_radioBox.toggleButton13", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 1, "1 ", 1, nullptr, "arm:LineSampleCallback"},
    {LINE "sampling_radioBox.toggleButton14", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, "2 ", 2, nullptr, "arm:LineSampleCallback"},
    {LINE "sampling_radioBox.toggleButton15", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, "4 ", 4, nullptr, "arm:LineSampleCallback"},
    {LINE "sampling_radioBox.toggleButton16", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, "8 ", 8, nullptr, "arm:LineSampleCallback"},
    {LINE "label6", "XmLabel", 14, 88, 120, 22, YES, ANY, "Over Sampling:", 0},
    {LINE "arrowButton1", "XmArrowButton", 204, 18, 22, 22, YES, ANY, nullptr, 1, nullptr, "activate:lw_Arrow_Cb"},
    {LINE "arrowButton", "XmArrowButton", 178, 18, 22, 22, YES, ANY, nullptr, 0, nullptr, "activate:lw_Arrow_Cb"},
    {LINE "lw_textField", "XmTextField", 141, 18, 29, 23, YES, ANY, nullptr, 0, "1", "activate:lw_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {LINE "label4", "XmLabel", 14, 18, 120, 22, YES, ANY, "Thickness:", 0},
    {"propertyWindow.bulletinBoard2", "XmBulletinBoard", 10, 272, 355, 238, YES, ANY, nullptr, 0},
    {IMAGE "ovf_textField", "XmTextField", 141, 18, 99, 23, YES, ANY, nullptr, 0, "65535", "activate:ovf_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {IMAGE "showovftoggleButton", "XmToggleButton", 16, 18, 117, 24, YES, 1, "Show Pixels >", 0, nullptr, "arm:ShowOvfCallback"},
    {IMAGE "unf_textField", "XmTextField", 141, 53, 99, 23, YES, ANY, nullptr, 0, "65535", "activate:unf_activateCallback modifyVerify:RyzoVerifyNumericCB"},
    {IMAGE "showunftoggleButton", "XmToggleButton", 16, 53, 117, 24, YES, 1, "Show Pixels <", 0, nullptr, "arm:ShowUnfCallback"},
    {IMAGE "label5", "XmLabel", 5, 123, 129, 22, YES, ANY, "Number of Colors:", 0},
    {IMAGE "ncolors_radioBox", "XmRowColumn", 141, 123, 189, ANY, YES, ANY, nullptr, 0},
    {IMAGE "ncolors_radioBox.toggleButton8", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, "16", 16, nullptr, "arm:NcolorsCallback"},
    {IMAGE "ncolors_radioBox.toggleButton9", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, "32", 32, nullptr, "arm:NcolorsCallback"},
    {IMAGE "ncolors_radioBox.toggleButton10", "XmToggleButton", ANY, ANY, ANY, ANY, YES, ANY, "64", 64, nullptr, "arm:NcolorsCallback"},
    {IMAGE "ncolors_radioBox.toggleButton12", "XmToggleButton", ANY, ANY, ANY, ANY, YES, ANY, "Max", 0, nullptr, "arm:NcolorsCallback"},
    {IMAGE "label20", "XmLabel", 14, 88, 120, 22, YES, ANY, "Resolution Rings:", 0},
    {IMAGE "rings_radioBox", "XmRowColumn", 141, 88, ANY, ANY, YES, ANY, nullptr, 0},
    {IMAGE "rings_radioBox.toggleButton22", "XmToggleButton", ANY, ANY, ANY, ANY, YES, ANY, "On  ", 1, nullptr, "arm:RingsCallback"},
    {IMAGE "rings_radioBox.toggleButton23", "XmToggleButton", ANY, ANY, ANY, ANY, YES, ANY, "Off", 0, nullptr, "arm:RingsCallback"},
    {IMAGE "rings_radioBox.toggleButton31", "XmToggleButton", ANY, ANY, ANY, ANY, YES, 0, "Anchor1", 2, nullptr, "arm:RingsCallback"},
    {IMAGE "label23", "XmLabel", 5, 158, 129, 22, YES, ANY, "Slab Combine:", 0},
    {IMAGE "slab_radioBox", "XmRowColumn", 141, 158, ANY, ANY, YES, ANY, nullptr, 0},
    {IMAGE "slab_radioBox.toggleButton32", "XmToggleButton", ANY, ANY, ANY, ANY, YES, ANY, "Sum ", 1, nullptr, "arm:SlabCombineCallback"},
    {IMAGE "slab_radioBox.toggleButton33", "XmToggleButton", ANY, ANY, ANY, ANY, YES, ANY, "Avg ", 0, nullptr, "arm:SlabCombineCallback"},
    {IMAGE "label24", "XmLabel", 5, 193, 129, 22, YES, ANY, "Scale:", 0},
    {IMAGE "logscale_radioBox", "XmRowColumn", 141, 193, ANY, ANY, YES, ANY, nullptr, 0},
    {IMAGE "logscale_radioBox.toggleButton34", "XmToggleButton", ANY, ANY, ANY, ANY, YES, ANY, "Linear ", 1, nullptr, "arm:LogScaleCallback"},
    {IMAGE "logscale_radioBox.toggleButton35", "XmToggleButton", ANY, ANY, ANY, ANY, YES, ANY, "Log", 0, nullptr, "arm:LogScaleCallback"},
};
// clang-format on

void set_row(const char *leaf, int set) {
    // Iterates by reference so that the change lands in the shared table. The match is on the end
    // of the path, not on a whole name: "toggleButton10" hits one row, but "toggleButton" would
    // hit both showovftoggleButton and showunftoggleButton. A leaf that matches nothing changes
    // nothing and reports nothing, so renaming a widget in the table means renaming it in the
    // set_row calls too.
    for (widget_row &r : property_rows)
        if (std::string(r.path).ends_with(leaf)) r.set = set;
}

// The choices that follow the visual and the settings: which of each pair starts set.
struct start_choices {
    // The tests fill these by position, and as all four are bool a swapped pair still compiles.
    // False stands for 64 colours, rings off, Sum and Linear; true for Max, rings on, Avg and Log.
    bool truecolor, rings_on, average, log;
};

// Returns void because a fatal gtest assertion leaves the function with a plain return. Such a
// failure ends this helper, not the calling test, which is harmless while the call is the last
// statement there.
void expect_property_tree(const viewer_session_options &o, start_choices c) {
    // A local object, so the session lasts until the comparisons below are done and ends before
    // the next test starts its own.
    viewer_session session(o);
    // Comes before any use of global_parent, which needs a running session.
    ASSERT_SESSION(session);
    // Each pair gets opposite values, so exactly one toggle of the two is expected set. With
    // truecolor false, toggleButton10 ("64") becomes 1 and toggleButton12 ("Max") 0; the "16" and
    // "32" rows of that box are fixed at 0.
    set_row("toggleButton10", !c.truecolor);
    set_row("toggleButton12", c.truecolor);
    set_row("toggleButton22", c.rings_on);
    set_row("toggleButton23", !c.rings_on);
    // The set column is separate from the number after the caption: Sum carries 1 and Avg 0, yet
    // with average true it is Avg whose set value is 1.
    set_row("toggleButton32", !c.average);
    set_row("toggleButton33", c.average);
    set_row("toggleButton34", !c.log);
    set_row("toggleButton35", c.log);
    Widget top = CreatepropertyWindow(global_parent);
    // The builder must return the same widget it leaves in the global propertyWindow. Stopping
    // here keeps the tree comparison from running on the wrong widget.
    ASSERT_EQ(top, propertyWindow);
    // Starts at the parent because the first row, with the empty path, describes the dialog shell
    // around the board. The caption mode has to be the one the session was started with, hence
    // o.caption_mode rather than a second parameter.
    expect_tree(XtParent(top), property_rows, std::size(property_rows), o.caption_mode);
    // Eight is the number of radio boxes in the table, four on each board; adding or removing a
    // box changes this figure as well as the rows.
    EXPECT_EQ(expect_one_set_per_radio_box(top), 8);
}

} // namespace

// Without options the expected start is Max, rings Off, Sum and Linear.
TEST(PropertiesWindow, TreeWithTextCaptionsOnTrueColor) {
    expect_property_tree(session_options(0), {true, false, false, false});
}

// Expects the same choices as with text captions: the caption mode may change how the window
// looks, not what starts set.
TEST(PropertiesWindow, TreeWithCaptionBitmapsOnTrueColor) {
    expect_property_tree(session_options(1), {true, false, false, false});
}

// An 8-bit server offers PseudoColor: 64 colours, not as many as can be had.
TEST(PropertiesWindow, SixtyFourColoursOnPseudoColor) {
    // The 8 is the depth of the server. Only the first choice differs from the TrueColor runs.
    expect_property_tree(session_options(1, 8), {false, false, false, false});
}

// Turns over the three choices that the other tests leave false, so between them the tests see
// both states of every pair.
TEST(PropertiesWindow, ChoicesFollowRingsSlabCombineAndLogOptions) {
    // The depth is written out here only to reach the argument list after it. "-slab_combine"
    // takes its value as a separate string, while "-rings" and "-log" stand alone.
    expect_property_tree(session_options(0, 24, {"-rings", "-slab_combine", "Avg", "-log"}),
                         {true, true, true, true});
}
