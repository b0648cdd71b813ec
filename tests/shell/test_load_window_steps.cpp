// The Load window with the whole viewer built on a private Xvfb, over directories written by
// tests/fixtures/make_load_window_fixtures.py: the list in both orders, the starting pattern,
// opening by name (the ".Z" fall-back, spot and geometry names), frame stepping with +Slabs,
// and the movie (to the end of the list, backwards, and Stop during a long -delay).
#include "tests/x_display.hpp"

#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A fixture directory of the given kind, or "" when the writer failed.
std::string fixture(const std::string &kind) {
    const std::string dir =
        testing::TempDir() + "ryzo_load_" + kind + "_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    const std::string cmd = "/usr/bin/python3 " RYZO_TEST_DIR
                            "/fixtures/make_load_window_fixtures.py " +
                            kind + " " + dir;
    if (system(cmd.c_str()) != 0) return "";
    return dir;
}

void set(Widget w, const std::string &text) { field_set_text(w, text.c_str()); }

Pixmap label_pixmap(Widget button) {
    Pixmap p = 0;
    XtVaGetValues(button, XmNlabelPixmap, &p, nullptr);
    return p;
}

// Lines "Loading <path>" in the order they were written.
std::vector<std::string> loaded(const std::string &err) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = err.find("Loading ", pos)) != std::string::npos) {
        size_t end = err.find('\n', pos);
        out.push_back(err.substr(pos + 8, end - pos - 8));
        pos = end;
    }
    return out;
}

struct LoadWindowRoad : testing::Test {
    viewer_session session;
    void start() {
        build_windows();
        init_ryzo();
        session.settle();
        load_image_file_once = 1; // the fields are the test's, not the first load's
    }
    void show(const std::string &dir, const char *pattern) {
        set(fcdir_textField, dir);
        set(fcpat_textField, pattern);
        ASSERT_GT(list_files(), 0);
    }
};

// ---- listing ---------------------------------------------------------------------------------

TEST_F(LoadWindowRoad, ListsInBothOrdersAndBothScans) {
    ASSERT_SESSION(session);
    start();
    const std::string dir = fixture("listing");
    ASSERT_FALSE(dir.empty());
    Widget by_time = XtNameToWidget(fc_dialog, "*pushButton10");
    Widget by_name = XtNameToWidget(fc_dialog, "*pushButton11");
    ASSERT_NE(by_time, nullptr);
    ASSERT_NE(by_name, nullptr);

    show(dir, "*.img");
    fc_sortCallback(by_name, nullptr, nullptr);
    std::vector<std::string> items = list_items();
    // run_010 and run_10 have the same number: either order is right.
    ASSERT_EQ(items.size(), 13u);
    EXPECT_TRUE((items[7] == "run_010.img" && items[8] == "run_10.img") ||
                (items[7] == "run_10.img" && items[8] == "run_010.img"))
        << items[7] << " " << items[8];
    items[7] = items[8] = "";
    const std::vector<std::string> alphabetical = {
        "../",      "sub9/", "sub10/", "dangling@", "dirlink@",  "xlink.img@", "run_9.img",
        "",         "",      "x.img",  "x.img.Z",   "x.img.bz2", "x.img.gz"};
    EXPECT_EQ(items, alphabetical);

    // Newest first within each kind; a link takes the time of what it points to (none: the
    // oldest).
    fc_sortCallback(by_time, nullptr, nullptr);
    EXPECT_EQ(ls_mode, 0);
    const std::vector<std::string> newest_first = {
        "../",       "sub10/",     "sub9/",       "xlink.img@", "dirlink@",
        "dangling@", "x.img",      "x.img.Z",     "run_10.img", "run_010.img",
        "run_9.img", "x.img.gz",   "x.img.bz2"};
    EXPECT_EQ(list_items(), newest_first);
    fc_sortCallback(by_name, nullptr, nullptr);
    EXPECT_EQ(ls_mode, 1);

    // Hidden names only with the stat scan and a pattern that names them ("." and ".." are
    // entries too, so they appear as directories).
    set(fcpat_textField, ".*");
    list_files();
    items = list_items();
    EXPECT_NE(std::find(items.begin(), items.end(), "sub9/"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), ".hidden"), items.end());
    // The stat scan follows links, so it reports and drops the link to nothing.
    use_scandir = 1;
    testing::internal::CaptureStderr();
    list_files();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(dir + "/dangling: No such file or directory"), std::string::npos) << err;
    items = list_items();
    EXPECT_NE(std::find(items.begin(), items.end(), ".hidden"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "notes.txt"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "dangling"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "dirlink/"), items.end());
    use_scandir = 0;

    // Without links both scans give the same list, in both orders; a trailing type tag on the
    // Directory field is dropped.
    const std::string sub10 = dir + "/sub10";
    for (int mode : {1, 0}) {
        ls_mode = mode;
        std::vector<std::string> lists[2];
        for (int scan : {0, 1}) {
            use_scandir = scan;
            show(sub10 + (scan ? "@" : ""), "*.img");
            lists[scan] = list_items();
        }
        use_scandir = 0;
        EXPECT_EQ(lists[0], lists[1]) << "ls_mode " << mode;
        const std::vector<std::string> expected =
            mode ? std::vector<std::string>{"../", "deeper/", "b_1.img", "b_2.img", "b_10.img"}
                 : std::vector<std::string>{"../", "deeper/", "b_2.img", "b_1.img", "b_10.img"};
        EXPECT_EQ(lists[0], expected) << "ls_mode " << mode;
    }
    ls_mode = 1;

    // Another menu value does nothing, not even a new listing.
    Widget other = XtVaCreateWidget("other", xmPushButtonWidgetClass, fc_dialog, XmNuserData,
                                    reinterpret_cast<XtPointer>(2), nullptr);
    show(sub10, "*.img");
    fclose(fopen((sub10 + "/b_3.img").c_str(), "w"));
    fc_sortCallback(other, nullptr, nullptr);
    EXPECT_EQ(ls_mode, 1);
    EXPECT_EQ(list_items().size(), 5u);
    fc_sortCallback(by_name, nullptr, nullptr);
    EXPECT_EQ(list_items().size(), 6u);
    std::filesystem::remove_all(dir);
}

TEST_F(LoadWindowRoad, SelectingItemsFillsTheFields) {
    ASSERT_SESSION(session);
    start();
    const std::string dir = fixture("listing");
    ASSERT_FALSE(dir.empty());
    show(dir, "*.img");
    auto select = [](const char *item) {
        XmString s = XmStringCreateLocalized(const_cast<char *>(item));
        XmListCallbackStruct cbs = {};
        cbs.item = s;
        cbs.item_position = 1;
        bs_Callback(fc_list, nullptr, &cbs);
        XmStringFree(s);
    };
    select("xlink.img@");
    EXPECT_EQ(field(fcfile_textField), "xlink.img");
    EXPECT_EQ(field(fcdir_textField), dir);
    select("sub10/");
    EXPECT_EQ(field(fcdir_textField), dir + "/sub10/");
    EXPECT_EQ(field(fcfile_textField), "");
    EXPECT_EQ(list_items(),
              (std::vector<std::string>{"../", "deeper/", "b_1.img", "b_2.img", "b_10.img"}));
    select("../");
    EXPECT_EQ(field(fcdir_textField), dir + "/");
    EXPECT_EQ(list_items().size(), 13u);
    std::filesystem::remove_all(dir);
}

TEST_F(LoadWindowRoad, StartingPatternFollowsTheImageName) {
    ASSERT_SESSION(session);
    ASSERT_NE(Createfc_dialog(global_parent), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    struct {
        const char *image, *pattern, *dir;
    } cases[] = {
        {"/d/run_0001.img", "*.img", "/d"},
        {"/d/run_0001.img.gz", "*.img", "/d"},
        {"/d/run_0001.img.xz", "*.img", "/d"}, // whichever decompressor's suffix
        {"/d/run_0001.img.lz4", "*.img", "/d"},
        {"/d/run_0001.img.BZ2", "*.img", "/d"}, // in any case
        {"scan.0001", "scan.*", cwd},
        {"scan.0001.xz", "scan.*", cwd},
        {"./frames/scan.0001", "scan.*", cwd},
        {"/d/noext", "*", "/d"},
        {"", "*", cwd},
    };
    for (const auto &c : cases) {
        snprintf(image_filename, sizeof image_filename, "%s", c.image);
        init_filechooser();
        EXPECT_EQ(field(fcpat_textField), c.pattern) << c.image;
        EXPECT_EQ(field(fcdir_textField), c.dir) << c.image;
    }

    // A folder named in place of an image is listed itself, with every entry: absolute, with
    // trailing slashes, with a dot in its name (no extension pattern), or relative.
    const std::string base = testing::TempDir() + "ryzo_folder_" + std::to_string(getpid());
    const std::string folder = base + "/run.d";
    std::filesystem::create_directories(folder + "/sub");
    for (const char *n : {"a_0001.img", "b.cbf"})
        fclose(fopen((folder + "/" + n).c_str(), "w"));
    const std::vector<std::string> listed{"../", "sub/", "a_0001.img", "b.cbf"};
    ASSERT_EQ(chdir(base.c_str()), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr); // the temporary folder, links resolved
    for (const std::string &named :
         {folder, folder + "//", std::string("run.d"), std::string("./run.d/")}) {
        snprintf(image_filename, sizeof image_filename, "%s", named.c_str());
        init_filechooser();
        EXPECT_EQ(field(fcpat_textField), "*") << named;
        EXPECT_EQ(field(fcdir_textField), named[0] == '/' ? folder : std::string(here) + "/run.d")
            << named;
        EXPECT_EQ(list_items(), listed) << named;
    }
    snprintf(image_filename, sizeof image_filename, ".");
    ASSERT_EQ(chdir(folder.c_str()), 0);
    init_filechooser();
    EXPECT_EQ(list_items(), listed);
    ASSERT_EQ(chdir(cwd), 0);
    std::filesystem::remove_all(base);

    // RYZO_PATTERN replaces the pattern; each of its patterns is widened.
    const std::string dir = testing::TempDir() + "ryzo_pattern_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    for (const char *n : {"a.cbf", "a.cbf.gz", "b.h5", "c.img"})
        fclose(fopen((dir + "/" + n).c_str(), "w"));
    setenv("RYZO_PATTERN", "*.cbf *.h5", 1);
    snprintf(image_filename, sizeof image_filename, "%s/c.img", dir.c_str());
    init_filechooser();
    unsetenv("RYZO_PATTERN");
    EXPECT_EQ(field(fcpat_textField), "*.cbf *.h5");
    EXPECT_EQ(field(fcdir_textField), dir);
    EXPECT_EQ(list_items(), (std::vector<std::string>{"../", "a.cbf", "a.cbf.gz", "b.h5"}));
    std::filesystem::remove_all(dir);
}

// ---- opening by name -------------------------------------------------------------------------

TEST_F(LoadWindowRoad, OpensTheCompressedFileAndDispatchesByName) {
    ASSERT_SESSION(session);
    start();
    const std::string dir = fixture("onlyz");
    ASSERT_FALSE(dir.empty());
    set(fcdir_textField, dir);

    set(fcfile_textField, "y.img");
    EXPECT_EQ(fcapply_action(), 0);
    EXPECT_EQ(std::string(image_filename), dir + "/y.img.Z");
    ASSERT_FALSE(mar.idata.empty());
    EXPECT_EQ(mar.idata[0], 7);

    // An absolute File name ignores the directory.
    set(fcdir_textField, "/nonexistent");
    set(fcfile_textField, dir + "/y.img");
    EXPECT_EQ(fcapply_action(), 0);
    set(fcdir_textField, dir);

    struct {
        const char *name;
        int result;
        std::vector<std::string> lines; // "%" stands for the path
    } cases[] = {
        {"junk.img", -1, {"Unknown file type: %.Z"}},
        {"none.img", -1, {"No such file: %\n"}},
        {"det.geom",
         -1,
         {"Reading Geom \".geom\" File: %\nCrystFEL format no longer supported.\n"}},
        {"run_1.x", -1, {"Reading Denzo \".x\" File: %\n", "error: can not open: %\n"}},
        {"spots.ryz.gz",
         -1,
         {"Reading Ryz \".ryz\" File: %\n", "error: can not open %\n", "bad prediction file: %\n"}},
        {"spots.ryz.XZ", // the decompressor's suffix in any case
         -1,
         {"Reading Ryz \".ryz\" File: %\n", "error: can not open %\n", "bad prediction file: %\n"}},
        {"peaks.file", -1, {"Reading DPS Peaks File: %\n", "error: can not open %\n"}},
        {"refine.param", 0, {"Reading Parameter File: %\n"}},
    };
    const std::string shown = image_filename;
    for (const auto &c : cases) {
        const std::string path = dir + "/" + c.name;
        set(fcfile_textField, c.name);
        testing::internal::CaptureStderr();
        const int result = fcapply_action();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.name;
        for (std::string line : c.lines) {
            line.replace(line.find('%'), 1, path);
            EXPECT_NE(err.find(line), std::string::npos) << c.name << ":\n" << err;
        }
        EXPECT_EQ(std::string(image_filename), shown) << c.name << " loaded an image";
    }
    EXPECT_STREQ(hdf5_geometryname, "");

    // A FIFO typed as the file is refused at once, never opened in a way that waits; a
    // directory is said once on standard error (its first load only raises this window).
    ASSERT_EQ(mkfifo((dir + "/fifo.img").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    set(fcfile_textField, "fifo.img");
    testing::internal::CaptureStderr();
    EXPECT_EQ(fcapply_action(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error: " + dir + "/fifo.img is not a file."), std::string::npos) << err;
    set(fcfile_textField, "sub");
    (void)fcapply_action();
    // A load that fails leaves the File field naming the picture on screen again.
    EXPECT_EQ(field(fcfile_textField), dir + "/y.img");
    set(fcfile_textField, "sub");
    testing::internal::CaptureStderr();
    EXPECT_EQ(fcapply_action(), -1);
    err = testing::internal::GetCapturedStderr();
    const std::string said = "error: " + dir + "/sub is a directory.";
    ASSERT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << err;
    EXPECT_EQ(std::string(image_filename), shown);

    // Integer fields hold a number beyond the int range at its end, never wrapped.
    set(stride_textField, "99999999999");
    stride_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(stride_length, 2147483647);
    set(stride_textField, "1");
    stride_activateCallback(nullptr, nullptr, nullptr);
    std::filesystem::remove_all(dir);
}

// ---- frames and files ------------------------------------------------------------------------

TEST_F(LoadWindowRoad, PlusSlabsStepsThroughFramesThenFiles) {
    ASSERT_SESSION(session);
    start();
    const std::string dir = fixture("frames");
    ASSERT_FALSE(dir.empty());
    show(dir, "*.h5");
    set(fcfile_textField, "a.h5");
    set(fcslab_textField, "1");
    set(slabs_textField, "2");
    set(stride_textField, "3");
    AllSlabsCallback(allslabstoggleButton, nullptr, nullptr); // armed while unset: turns on
    ASSERT_EQ(show_all_slabs, 1);
    ASSERT_EQ(fcapply_action(), 0);
    ASSERT_EQ(total_slabs, 10);
    // Frames are summed: frames k and k + 1 (from 0) of a.h5 give (2k + 3) * 1000.
    EXPECT_EQ(mar.idata[0], 3000);

    struct {
        int (*step)();
        const char *file, *slab;
        int value;
    } steps[] = {
        {nextf_action, "a.h5", "4", 9000},   // frames 4-5
        {nextf_action, "a.h5", "7", 15000},  // frames 7-8
        {nextf_action, "b.h5", "1", 203000}, // 6 + 3 + 2 > 10: the next file, frames 1-2
        {prevf_action, "a.h5", "9", 19000},  // back from frame 1: the previous file's last two
        {prevf_action, "a.h5", "6", 13000},  // then back by the stride
        {prevf_action, "a.h5", "3", 7000},   //
        {prevf_action, "a.h5", "1", 3000},   // 2 - 3 is clamped to the first frame
    };
    for (const auto &s : steps) {
        EXPECT_EQ(s.step(), 0) << s.file << " " << s.slab;
        EXPECT_EQ(field(fcfile_textField), s.file);
        EXPECT_EQ(field(fcslab_textField), s.slab);
        EXPECT_EQ(current_slab + 1, atoi(s.slab));
        EXPECT_EQ(mar.idata[0], s.value) << s.file << " " << s.slab;
        EXPECT_EQ(selected_item(), s.file);
    }

    // A movie that finds no further file stops at once and leaves the frames as they were.
    set(fcfile_textField, "b.h5");
    set(fcslab_textField, "7");
    ASSERT_EQ(fcapply_action(), 0);
    movie_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(playing_movie, 0);
    EXPECT_EQ(field(fcslab_textField), "7");
    EXPECT_EQ(current_slab, 6);
    // A step by hand that fails on the next name by number, leaving the fields on the frames
    // on screen.
    const auto fails_and_stays = [&](int (*action)(), const char *file, const char *slab,
                                     int slab_index) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(action(), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("No such file: " + dir + "/"), std::string::npos) << err;
        EXPECT_EQ(field(fcfile_textField), file);
        EXPECT_EQ(field(fcslab_textField), slab);
        EXPECT_EQ(current_slab, slab_index);
    };
    // Past the last frames of the list's last file.
    fails_and_stays(nextf_action, "b.h5", "7", 6);
    set(fcfile_textField, "a.h5");
    set(fcslab_textField, "1");
    ASSERT_EQ(fcapply_action(), 0);
    movie_reverse_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(playing_movie_reverse, 0);
    EXPECT_EQ(field(fcslab_textField), "1");
    EXPECT_EQ(current_slab, 0);
    EXPECT_EQ(field(fcfile_textField), "a.h5");
    // Back from the first frames of the list's first file, likewise.
    fails_and_stays(prevf_action, "a.h5", "1", 0);
    std::filesystem::remove_all(dir);
}

// A series compressed under a suffix in capitals is listed under its image pattern and stepped
// through the list, over a frame that is missing, as its plain frames are.
TEST_F(LoadWindowRoad, StepsThroughASeriesWhoseSuffixIsInCapitals) {
    ASSERT_SESSION(session);
    start();
    const std::string dir = fixture("series_bz2");
    ASSERT_FALSE(dir.empty());
    show(dir, "*.img");
    set(fcfile_textField, "a_0001.img.BZ2");
    set(stride_textField, "1");
    show_all_slabs = 0;
    ASSERT_EQ(fcapply_action(), 0);
    EXPECT_EQ(mar.idata[0], 1);
    struct {
        int (*step)();
        const char *file;
        int value;
    } steps[] = {
        {nextf_action, "a_0002.img.BZ2", 2},
        {nextf_action, "a_0004.img.BZ2", 4}, // the next item of the list: no a_0003
        {prevf_action, "a_0002.img.BZ2", 2},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(s.step(), 0) << s.file;
        EXPECT_EQ(field(fcfile_textField), s.file);
        EXPECT_EQ(mar.idata[0], s.value) << s.file;
    }
    std::filesystem::remove_all(dir);
}

// ---- the movie -------------------------------------------------------------------------------

TEST_F(LoadWindowRoad, MoviesPlayToTheEndsOfTheList) {
    ASSERT_SESSION(session);
    start();
    const std::string dir = fixture("series");
    ASSERT_FALSE(dir.empty());
    show(dir, "*.img");
    set(fcfile_textField, "a_0001.img");
    set(stride_textField, "1");
    show_all_slabs = 0;
    delay_us = 0;

    testing::internal::CaptureStderr();
    movie_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(playing_movie, 1);
    EXPECT_EQ(label_pixmap(movie_pushButton), stop_movie_pixmap);
    EXPECT_TRUE(run_until([] { return !playing_movie; }));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(playing_movie, 0);
    EXPECT_EQ(label_pixmap(movie_pushButton), play_movie_pixmap);
    EXPECT_EQ(loaded(err), (std::vector<std::string>{dir + "/a_0002.img", dir + "/a_0003.img",
                                                     dir + "/a_0004.img"}));
    // The movie stops at the end of the list without trying the next number.
    EXPECT_EQ(err.find("No such file"), std::string::npos) << err;
    EXPECT_EQ(field(fcfile_textField), "a_0004.img");
    EXPECT_EQ(mar.idata[0], 4);

    testing::internal::CaptureStderr();
    movie_reverse_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(label_pixmap(movie_reverse_pushButton), stop_movie_pixmap);
    EXPECT_TRUE(run_until([] { return !playing_movie_reverse; }));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded(err), (std::vector<std::string>{dir + "/a_0003.img", dir + "/a_0002.img",
                                                     dir + "/a_0001.img"}));
    EXPECT_EQ(label_pixmap(movie_reverse_pushButton), play_movie_reverse_pixmap);
    EXPECT_EQ(field(fcfile_textField), "a_0001.img");

    // A step by hand past the end of the list tries the next number by name; when that fails
    // the field names the file on screen again.
    set(fcfile_textField, "a_0004.img");
    testing::internal::CaptureStderr();
    EXPECT_EQ(nextf_action(), -1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No such file: " + dir + "/a_0005.img"), std::string::npos) << err;
    EXPECT_EQ(field(fcfile_textField), "a_0004.img");
    EXPECT_EQ(selected_item(), "a_0004.img");

    // A file named by its full path in the listed folder (as a socket load names it) is stepped
    // from its place in the list.
    set(fcfile_textField, dir + "/a_0002.img");
    testing::internal::CaptureStderr();
    EXPECT_EQ(nextf_action(), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded(err), std::vector<std::string>{dir + "/a_0003.img"});
    EXPECT_EQ(field(fcfile_textField), "a_0003.img");
    std::filesystem::remove_all(dir);
}

TEST_F(LoadWindowRoad, StopActsDuringALongDelay) {
    ASSERT_SESSION(session);
    start();
    const std::string dir = fixture("series");
    ASSERT_FALSE(dir.empty());
    show(dir, "*.img");
    set(fcfile_textField, "a_0001.img");
    set(stride_textField, "1");
    show_all_slabs = 0;
    // -delay 1000000: the movie waits 1000 s between steps. A press that waited for the delay
    // would take it all; the bound of half of it leaves a busy machine all the time it needs.
    delay_us = 1000 * 1000 * 1000;
    const auto half_the_delay = std::chrono::seconds(500);

    // The first step comes at once and the press returns without waiting for the delay.
    const auto t0 = std::chrono::steady_clock::now();
    movie_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, half_the_delay);
    EXPECT_EQ(field(fcfile_textField), "a_0002.img");
    run_past(200); // 40 re-arm intervals: no step comes before the delay is over
    EXPECT_EQ(playing_movie, 1);
    EXPECT_EQ(field(fcfile_textField), "a_0002.img");

    // Play backward while the forward movie waits: it stops, the reverse one steps at once.
    movie_reverse_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(playing_movie, 0);
    EXPECT_EQ(playing_movie_reverse, 1);
    EXPECT_EQ(label_pixmap(movie_pushButton), play_movie_pixmap);
    EXPECT_EQ(label_pixmap(movie_reverse_pushButton), stop_movie_pixmap);
    EXPECT_EQ(field(fcfile_textField), "a_0001.img");

    // Stop: no step follows, however long the loop runs on.
    const auto t1 = std::chrono::steady_clock::now();
    movie_reverse_activateCallback(nullptr, nullptr, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, half_the_delay);
    EXPECT_EQ(playing_movie_reverse, 0);
    EXPECT_EQ(label_pixmap(movie_reverse_pushButton), play_movie_reverse_pixmap);
    run_past(200);
    EXPECT_EQ(field(fcfile_textField), "a_0001.img");
    std::filesystem::remove_all(dir);
}

} // namespace
