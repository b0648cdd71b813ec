// The Help dialog as built: its tree of thirteen hidden pages and a Close button, what each
// page holds (the manual page's sections and options in order), its fonts, and showing one
// page at a time.
#include "tests/windows/widget_table.hpp"

#include <Xm/Text.h>

#include <cstring>
#include <sstream>

namespace {

constexpr int NO = 0, YES = 1;

const char *const page_names[HELP_PAGES] = {
    "ryzo_Help_Window",       "control_Help_Window",      "magnify_Help_Window",
    "line_Help_Window",       "load_Help_Window",         "save_Help_Window",
    "histogram_Help_Window",  "image_header_Help_Window", "predictions_Help_Window",
    "statistics_Help_Window", "settings_Help_Window",     "properties_Help_Window",
    "background_Help_Window"};

Widget *const page_globals[HELP_PAGES] = {
    &ryzo_Help_Window,       &control_Help_Window,      &magnify_Help_Window,
    &line_Help_Window,       &load_Help_Window,         &save_Help_Window,
    &histogram_Help_Window,  &image_header_Help_Window, &predictions_Help_Window,
    &statistics_Help_Window, &settings_Help_Window,     &properties_Help_Window,
    &background_Help_Window};

Widget *const text_globals[HELP_PAGES] = {
    &ryzo_Help_Window_Text,       &control_Help_Window_Text,      &magnify_Help_Window_Text,
    &line_Help_Window_Text,       &load_Help_Window_Text,         &save_Help_Window_Text,
    &histogram_Help_Window_Text,  &image_header_Help_Window_Text, &predictions_Help_Window_Text,
    &statistics_Help_Window_Text, &settings_Help_Window_Text,     &properties_Help_Window_Text,
    &background_Help_Window_Text};

void expect_help_tree(int caption_mode) {
    viewer_session session(session_options(caption_mode));
    ASSERT_SESSION(session);
    Widget top = Createryzo_helpDialog(global_parent);
    ASSERT_EQ(top, ryzo_helpDialog);

    std::vector<std::string> paths; // the rows keep pointers into these
    paths.reserve(2 * HELP_PAGES);
    std::vector<widget_row> rows = {
        {"", "XmDialogShell", 736, 121, 494, 468, NO, ANY, nullptr, 0},
        // The top widget reads back its shell's position; its own is checked on screen.
        {"ryzo_helpDialog", "XmBulletinBoard", ANY, ANY, 514, 468, NO, ANY, nullptr, 0}};
    for (const char *name : page_names) {
        paths.push_back(std::string("ryzo_helpDialog.") + name);
        rows.push_back(
            {paths.back().c_str(), "XmScrolledWindow", 10, 4, 481, 400, NO, ANY, nullptr, 0});
        paths.push_back(paths.back() + "." + name + "_Text");
        rows.push_back({paths.back().c_str(), "XmText", ANY, ANY, ANY, ANY, YES, ANY, nullptr, 0});
    }
    // The dialog is left to unmanage itself, so Motif adds its own procedure to the Close
    // button's ahead of the builder's.
    rows.push_back({"ryzo_helpDialog.pushButton157", "XmPushButton", 389, 422, 58, 37, YES, ANY,
                    "Close", 0, nullptr, "activate:(board unmanages) activate:closehelpCB"});
    expect_tree(XtParent(top), rows.data(), rows.size(), caption_mode);

    for (int page = 0; page < HELP_PAGES; page++) {
        EXPECT_EQ(XtName(*page_globals[page]), std::string(page_names[page]));
        EXPECT_EQ(XtParent(*text_globals[page]), *page_globals[page]);
    }
}

std::string page_text(int page) {
    char *text = XmTextGetString(*text_globals[page]);
    std::string s = text ? text : "";
    XtFree(text);
    return s;
}

// The options the manual page documents, in its order.
// clang-format off
const char *const manual_options[] = {
    "-autoload", "-auto_sigma", "-beam_center", "-beam_center_pixels", "-border", "-bruker",
    "-char", "-colormap", "-colors", "-contrast", "-debug", "-delay", "-distance", "-double",
    "-edf", "-fast_scan_mm", "-fast_scan_px", "-fix_contrast", "-flip", "-flip_beam", "-float",
    "-fp", "-fuji", "-fuji10bit", "-gl", "-use_gl", "-gl_lines", "-gl_quad_strip_bug", "-ifont",
    "-int", "-raw", "-invert_colors", "-iscale", "-itext", "-jpeg_quality", "-jpeg_scale",
    "-level1", "-long", "-marccd", "-mosflm", "-ncolors", "-newpixmap", "-noborder", "-nobs",
    "-nofp", "-no_ryzo_beam_center", "-nopixmap", "-norotate", "-nosmooth", "-nozi", "-numpy",
    "-nx", "-ny", "-o_direct", "-oldcontrast", "-overload", "-peaks_ryz", "-pixelsize", "-ps",
    "-rfont", "-rings", "-rotate", "-sa", "-sa_crop", "-scandir", "-scan_origin_mm",
    "-scan_origin_px", "-short", "-sshort", "-show_underload", "-skip", "-small_cursor",
    "-socket", "-swab", "-swap", "-swapbytes", "-swap_beam_center", "-swaw", "-twotheta",
    "-uchar", "-uint", "-ushort", "-verbose", "-visual", "-wavelength"};
// clang-format on
static_assert(std::size(manual_options) == 85);

} // namespace

TEST(HelpDialog, TreeWithTextCaptions) { expect_help_tree(0); }
TEST(HelpDialog, TreeWithCaptionBitmaps) { expect_help_tree(1); }

TEST(HelpDialog, PagesHoldTheirTextsFromTheTopInTheirFonts) {
    viewer_session session(session_options(1));
    ASSERT_SESSION(session);
    Createryzo_helpDialog(global_parent);
    for (int page = 0; page < HELP_PAGES; page++) {
        SCOPED_TRACE(page_names[page]);
        EXPECT_EQ(page_text(page), std::string(help_page_texts[page]) + "\n");
        EXPECT_EQ(XmTextGetTopCharacter(*text_globals[page]), 0);
        // The manual page is laid out in columns: fixed-width slot 8; the others slot 2.
        EXPECT_EQ(text_font(*text_globals[page]), ryzo_fontStruct[page == 0 ? 8 : 2]->fid);
        Boolean editable = True, wrap = False;
        XtVaGetValues(*text_globals[page], XmNeditable, &editable, XmNwordWrap, &wrap, nullptr);
        EXPECT_FALSE(editable);
        EXPECT_TRUE(wrap);
    }
}

TEST(HelpDialog, ManualPageHasItsSectionsAndEveryOptionInOrder) {
    const std::string manual = help_page_texts[0];
    EXPECT_NE(manual.find("\n       ryzo [options] [filename [predictions] ]\n"),
              std::string::npos);
    const char *const headings[] = {"NAME",    "SYNOPSIS", "DESCRIPTION",           "OPTIONS",
                                    "USAGE",   "EXAMPLES", "ENVIRONMENT VARIABLES", "DIAGNOSTICS",
                                    "SEE ALSO"};
    size_t at = 0;
    for (const char *h : headings) {
        const size_t found = manual.find(std::string("\n") + h + "\n", at);
        EXPECT_NE(found, std::string::npos) << h << " missing or out of order";
        if (found != std::string::npos) at = found + 1;
    }
    // An option entry is a line of its own at the body's indent: the option, its arguments.
    std::vector<std::string> entries;
    const size_t options_start = manual.find("\nOPTIONS\n");
    const size_t options_end = manual.find("\nUSAGE\n");
    ASSERT_LT(options_start, options_end);
    std::istringstream section(manual.substr(options_start, options_end - options_start));
    for (std::string line; std::getline(section, line);)
        if (line.starts_with("       -")) entries.push_back(line.substr(7, line.find(' ', 7) - 7));
    ASSERT_EQ(entries.size(), std::size(manual_options));
    for (size_t i = 0; i < entries.size(); i++)
        EXPECT_EQ(entries[i], manual_options[i]) << i;

    EXPECT_NE(manual.find("1.9.15"), std::string::npos);
    for (const char *ext : {".img", ".cbf", ".h5", ".mccd", ".mar2300", ".image", ".npy", ".edf",
                            ".pck", ".raxis", ".fuji", ".ryz", ".x\n"})
        EXPECT_NE(manual.find(std::string(" ") + ext), std::string::npos) << ext;
    for (const char *var : {"RYZO_DISPLAY_PORT", "RYZO_PATTERN", "RYZO_SHOW_PIXELS",
                            "NO_RYZO_BEAM_CENTER", "DISPLAY", "DEVORUZ", "XFORMSTATUSFILE"})
        EXPECT_NE(manual.find(std::string("\n       ") + var + "\n"), std::string::npos) << var;
    // Laid out for the page's width in the fixed-width font.
    std::istringstream lines(manual);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_LE(line.size(), 62u) << line;
}

// Statements the pages must not make about the windows, and what they say instead; the
// wording of the widgets is the windows' own (the Save frame is "Window", its button "Apply"; the
// colour bar is vertical with the slider beside it; the Scale box has 100%, 50%, 25% and Auto;
// smoothing starts at 50%; Bruker, MRC and TIFF files are known by their name endings).
TEST(HelpDialog, PagesDescribeTheWindowsAsBuilt) {
    struct Claim {
        int page;
        const char *absent, *present;
    };
    const Claim claims[] = {
        {5, "Source", "chosen with the Window toggles"},
        {5, "press Save", "press Apply"},
        {1, "on the left to the highest on the right", "as a vertical strip"},
        {1, "slider below it", "slider stands beside it"},
        {1, "larger factors", "100%, 50%, 25% or Auto"},
        {1, "25% or less", "drawn at 50% or less it is smoothed"},
        {0, "slider below it", "slider beside it"},
        {0, "by their headers", "Bruker (.sfrm), MRC (.mrc,\n       .mrcs) and TIFF (.tif, .tiff)"},
        {0, "smoothed at\n              scales of 25%", "smoothed at\n              scales of 50%"},
        {3, "drag to another", "Axes and tick labels"},
        {4, "The play button loads", "Two play buttons"},
        {6, "the labels give the values at the ends", "Up arrow and Down arrow"},
        {10, "Small Spots smooths the image at every scale, so", "Smoothing\n\nWhen the image"},
    };
    for (const Claim &c : claims) {
        const std::string text = help_page_texts[c.page];
        EXPECT_EQ(text.find(c.absent), std::string::npos) << c.page << ": " << c.absent;
        EXPECT_NE(text.find(c.present), std::string::npos) << c.page << ": " << c.present;
    }

    // Each page is about as long as what it has to cover: within 10% of these sizes. Pages 9
    // and 12 say all they need in less and keep a lower floor.
    struct Size {
        size_t chars;
        double floor;
    };
    const Size sizes[HELP_PAGES] = {
        {19300, 0.9}, {3300, 0.9}, {2400, 0.9}, {2850, 0.9}, {2000, 0.9}, {870, 0.9}, {2300, 0.9},
        {200, 0.9},   {2550, 0.9}, {700, 0.8},  {1400, 0.9}, {3450, 0.9}, {3100, 0.8}};
    for (int page = 0; page < HELP_PAGES; page++) {
        const double n = static_cast<double>(strlen(help_page_texts[page]));
        EXPECT_GE(n, sizes[page].floor * sizes[page].chars) << page;
        EXPECT_LE(n, 1.1 * sizes[page].chars) << page;
    }
}

// The Help menu shows page N by unmanaging every page and managing the N-th: one page at a
// time is managed and seen, in the same place.
TEST(HelpDialog, ShowingAPageLeavesExactlyThatOneManaged) {
    viewer_session session(session_options(0));
    ASSERT_SESSION(session);
    Createryzo_helpDialog(global_parent);
    for (Widget *page : page_globals)
        EXPECT_FALSE(XtIsManaged(*page));
    XtManageChild(ryzo_helpDialog);
    for (int shown : {0, 7, 12, 3}) {
        for (Widget *page : page_globals)
            XtUnmanageChild(*page);
        XtManageChild(*page_globals[shown]);
        session.settle();
        for (int page = 0; page < HELP_PAGES; page++) {
            XWindowAttributes a;
            XGetWindowAttributes(display, XtWindow(*page_globals[page]), &a);
            EXPECT_EQ(XtIsManaged(*page_globals[page]), page == shown) << page;
            EXPECT_EQ(a.map_state == IsViewable, page == shown) << page;
        }
    }
}
