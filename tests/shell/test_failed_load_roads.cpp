// Every road by which a load can fail ends on the picture shown, in-process on a private Xvfb
// with the whole viewer built: the socket (a name that is no file, a cut file, in another folder
// or before any picture), the Load window (a typed name, a cut file double-clicked in its list, a
// spot list), the autoload poll, a data set picked in the Image Header listing that is refused,
// frames the file does not hold, and the steps that find nothing to step to. After each, the Load
// window's fields name the picture on screen, so that later reloads and steps read it.
#include "tests/shell/smv_image.hpp"
#include "tests/x_display.hpp"

#include <Xm/List.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// A 40 x 30 SMV frame whose pixel (x, y) holds base + x.
std::string write_ramp(const std::string &path, int base) {
    return write_smv_image(path, 40, 30, [base](int x, int) { return base + x; });
}

// A ramp frame cut after a fifth of its pixels.
std::string write_cut(const std::string &path) {
    write_ramp(path, 1);
    EXPECT_EQ(truncate(path.c_str(), 512 + 40 * 6 * 2), 0);
    return path;
}

int python(const std::string &script) {
    return system(("/usr/bin/python3 -c \"" + script + "\"").c_str());
}

// What a call wrote on standard error.
template <typename F> std::string said(F &&f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

std::string socket(const std::string &command) {
    return said([&] { parse_input((command + "\n").c_str()); });
}

struct FailedLoadRoads : testing::Test {
    viewer_session session;
    std::string dir, other; // the picture's folder and another one
    void SetUp() override {
        const std::string root = test_scratch_dir("ryzo_failed_roads_");
        dir = root + "/run";
        other = root + "/other";
        std::filesystem::create_directories(dir);
        std::filesystem::create_directories(other);
        write_ramp(dir + "/a.img", 1);
        write_ramp(dir + "/b.img", 100);
        write_cut(dir + "/cut.img");
        write_cut(other + "/cut2.img");
        write_ramp(other + "/c.img", 50);
        std::ofstream(dir + "/peaks.ryz") << "10 20\n30 40\n";
    }
    void TearDown() override { std::filesystem::remove_all(std::filesystem::path(dir).parent_path()); }
    void start() {
        build_windows();
        init_ryzo();
        session.settle();
    }
    // The series master: /entry/data/data, 3 frames of 30 x 40 whose frame j (from 1) holds
    // 100 j + x at column x; and /entry/data/vec, 10 values in one dimension.
    std::string write_master() {
        const std::string path = dir + "/series_master.h5";
        EXPECT_EQ(python("import h5py, numpy as np\n"
                         "x = np.tile(np.arange(40, dtype='i4'), (30, 1))\n"
                         "f = h5py.File('" + path + "', 'w')\n"
                         "f['entry/data/data'] = np.stack([x + 100 * j for j in (1, 2, 3)])\n"
                         "f['entry/data/vec'] = np.arange(10, dtype='i4')\n"
                         "f.close()"),
                  0);
        return path;
    }
    // The reload a contrast change asks for reads path, the picture on screen.
    void reload_reads(const std::string &path, int first_pixel, const std::string &road) {
        const std::string err = socket("contrast_max 3000");
        EXPECT_NE(err.find("Loading " + path + "\n"), std::string::npos) << road << ":\n" << err;
        EXPECT_EQ(std::string(image_filename), path) << road;
        ASSERT_FALSE(mar.idata.empty());
        EXPECT_EQ(mar.idata[0], first_pixel) << road;
    }
};

} // namespace

// A socket load_image that fails leaves the Load window on the picture's folder and name: a name
// that is no file, in a folder that exists or not, and a cut file of another folder. A relative
// name after it is read from the folder shown, and reloads read the picture.
TEST_F(FailedLoadRoads, SocketLoadsThatFailLeaveTheLoadWindowOnThePicture) {
    ASSERT_SESSION(session);
    start();
    const std::string a = dir + "/a.img";
    ASSERT_EQ(socket("load_image " + a).find("MaxI: 40,") != std::string::npos, true);
    const std::vector<std::string> listed = list_items();
    ASSERT_EQ(field(fcdir_textField), dir);
    for (const std::string &name :
         {other + "/missing.img", std::string("/no_such_folder/x.img"), other + "/cut2.img"}) {
        const std::string err = socket("load_image " + name);
        EXPECT_EQ(err.find("MaxI"), std::string::npos) << name << ":\n" << err;
        EXPECT_EQ(field(fcdir_textField), dir) << name;
        EXPECT_EQ(field(fcfile_textField), a) << name;
        EXPECT_EQ(list_items(), listed) << name;
        const std::string relative = socket("load_image b.img");
        EXPECT_NE(relative.find("Loading " + dir + "/b.img\n"), std::string::npos)
            << name << ":\n" << relative;
        socket("load_image " + a);
    }
    (void)socket("load_image " + other + "/cut2.img");
    reload_reads(a, 1, "cut file of another folder");
    // A spot list is drawn over the picture: reloads read the picture, not the list.
    EXPECT_NE(socket("load_image " + dir + "/peaks.ryz").find("Read 2 spots"), std::string::npos);
    EXPECT_EQ(field(fcfile_textField), a);
    reload_reads(a, 1, "spot list");
}

// Before any picture a socket load that fails is the first load: the Load window names the
// file it tried, as the first load writes it, and no earlier name is put back.
TEST_F(FailedLoadRoads, BeforeAnyPictureTheFirstLoadNamesTheFileThatFailed) {
    ASSERT_SESSION(session);
    start();
    load_image_file_once = 0;
    const std::string err = socket("load_image " + other + "/cut2.img");
    EXPECT_NE(err.find("Unknown file type: " + other + "/cut2.img"), std::string::npos) << err;
    EXPECT_EQ(image_up, 0);
    EXPECT_EQ(field(fcfile_textField), "cut2.img");
    EXPECT_EQ(field(fcdir_textField), other);
}

// The Load window's own roads that load no picture (a name typed that is no file, a cut file
// typed or double-clicked in the list, a spot list) leave the File field on the picture shown
// over the socket, which reloads then read.
TEST_F(FailedLoadRoads, LoadWindowRoadsThatLoadNoPictureLeaveTheFieldsOnIt) {
    ASSERT_SESSION(session);
    start();
    const std::string a = dir + "/a.img";
    (void)socket("load_image " + a);
    ASSERT_EQ(std::string(image_filename), a);
    const auto double_click = [](const std::string &item) {
        const std::vector<std::string> items = list_items();
        const auto at = std::find(items.begin(), items.end(), item);
        ASSERT_NE(at, items.end()) << item;
        XmListCallbackStruct cbs = {};
        cbs.item_position = static_cast<int>(at - items.begin()) + 1;
        cbs.item = XmStringCreateLocalized(const_cast<char *>(item.c_str()));
        bs_Callback(fc_list, nullptr, &cbs);
        default_Callback(fc_list, nullptr, &cbs);
        XmStringFree(cbs.item);
    };
    const struct {
        const char *road;
        std::function<void()> act;
        const char *line;
    } roads[] = {
        {"cut file double-clicked", [&] { double_click("cut.img"); }, "Loading "},
        {"name typed that is no file",
         [] {
             field_set_text(fcfile_textField, "nothing.img");
             fcapply_activateCalback(nullptr, nullptr, nullptr);
         },
         "No such file: "},
        {"cut file typed",
         [] {
             field_set_text(fcfile_textField, "cut.img");
             fcapply_activateCalback(nullptr, nullptr, nullptr);
         },
         "Loading "},
        {"spot list double-clicked", [&] { double_click("peaks.ryz"); }, "Reading Ryz"},
    };
    for (const auto &r : roads) {
        const std::string err = said(r.act);
        EXPECT_NE(err.find(r.line), std::string::npos) << r.road << ":\n" << err;
        EXPECT_EQ(err.find("MaxI"), std::string::npos) << r.road << ":\n" << err;
        EXPECT_EQ(field(fcfile_textField), a) << r.road;
        reload_reads(a, 1, r.road);
    }
}

// A cut file double-clicked in the list of the folder a good socket load showed: the Load window
// stays on that folder and names the picture, which reloads read.
TEST_F(FailedLoadRoads, ADoubleClickAfterAGoodSocketLoadStaysInItsFolder) {
    ASSERT_SESSION(session);
    start();
    (void)socket("load_image " + dir + "/a.img");
    const std::string c = other + "/c.img";
    ASSERT_NE(socket("load_image " + c).find("MaxI: 89,"), std::string::npos);
    ASSERT_EQ(field(fcdir_textField), other);
    field_set_text(fcfile_textField, "cut2.img");
    const std::string err = said([] { default_Callback(fc_list, nullptr, nullptr); });
    EXPECT_NE(err.find("Loading " + other + "/cut2.img"), std::string::npos) << err;
    EXPECT_EQ(field(fcdir_textField), other);
    EXPECT_EQ(field(fcfile_textField), c);
    const std::vector<std::string> items = list_items();
    EXPECT_NE(std::find(items.begin(), items.end(), "cut2.img"), items.end());
    reload_reads(c, 50, "double-click after a socket load");
}

// The autoload poll names each image it loads in the Load window (the option parser has counted
// the first load as done): frames asked over the socket and reloads read it. An image of the
// status file that fails leaves the fields on the one shown.
TEST_F(FailedLoadRoads, AutoloadNamesItsImageInTheLoadWindow) {
    ASSERT_SESSION(session);
    const std::string master = write_master();
    const std::string status = dir + "/status";
    std::ofstream(status) << "1 " << master << "\n";
    setenv("XFORMSTATUSFILE", status.c_str(), 1);
    autoload = 1;
    start();
    field_set_text(fcdir_textField, other.c_str());
    load_image_file_once = 1;
    std::string err = said([] { timer_func(nullptr, nullptr); });
    ASSERT_NE(err.find("Auto Loading: " + master), std::string::npos) << err;
    EXPECT_EQ(field(fcfile_textField), "series_master.h5");
    EXPECT_EQ(field(fcdir_textField), dir);
    err = socket("slab 3");
    EXPECT_NE(err.find("Reading slab 3 of 3"), std::string::npos) << err;
    EXPECT_EQ(mar.idata[1], 301);
    // The next image named is cut: the Load window stays on the master, frame 3.
    std::ofstream(status) << "2 " << other << "/cut2.img\n";
    err = said([] { timer_func(nullptr, nullptr); });
    ASSERT_NE(err.find("Auto Loading: " + other + "/cut2.img"), std::string::npos) << err;
    EXPECT_EQ(field(fcfile_textField), "series_master.h5");
    EXPECT_EQ(field(fcdir_textField), dir);
    reload_reads(master, 300, "cut file autoloaded");
    autoload = 0;
    unsetenv("XFORMSTATUSFILE");
}

// A data set picked in the Image Header listing that its read refuses (one dimension) is said
// once and forgotten: reloads, frames asked for and a fresh load of the file read the image as
// before the pick.
TEST_F(FailedLoadRoads, ARefusedPickIsForgotten) {
    ASSERT_SESSION(session);
    const std::string master = write_master();
    start();
    std::string err = socket("load_image " + master);
    ASSERT_NE(err.find("MaxI: 139,"), std::string::npos) << err;
    XmListCallbackStruct cbs = {};
    cbs.item_position = 1;
    cbs.item = XmStringCreateLocalized(const_cast<char *>("/entry/data/vec = 10 H5T_STD_I32LE"));
    err = said([&] { infolist_Callback(infolist, nullptr, &cbs); });
    XmStringFree(cbs.item);
    EXPECT_NE(err.find("HDF5 dataset is 1 dimensional"), std::string::npos) << err;
    EXPECT_EQ(std::string(image_filename), master);
    // Reloads, frames and fresh loads of the file, also after another file.
    for (const std::string &command :
         {std::string("contrast_max 3000"), std::string("slab 3"), "load_image " + dir + "/a.img",
          "load_image " + master}) {
        err = socket(command);
        EXPECT_EQ(err.find("/entry/data/vec"), std::string::npos) << command << ":\n" << err;
        EXPECT_EQ(err.find("1 dimensional"), std::string::npos) << command << ":\n" << err;
        EXPECT_NE(err.find("MaxI"), std::string::npos) << command << ":\n" << err;
    }
    EXPECT_EQ(std::string(image_filename), master);
}

// Frames the file does not hold, asked over the socket with "+Slabs" on, put back the frames on
// screen: the next step goes on to the frame after them in the same file.
TEST_F(FailedLoadRoads, RefusedFramesLeaveTheStepsOnTheFramesShown) {
    ASSERT_SESSION(session);
    const std::string master = write_master();
    start();
    for (const char *refused : {"slab 9", "slabs 3"}) {
        (void)socket("load_image " + master);
        (void)socket("increment_slabs");
        (void)socket("slabs 1");
        ASSERT_NE(socket("slab 2").find("Reading slab 2 of 3"), std::string::npos);
        std::string err = socket(refused);
        EXPECT_EQ(err.find("MaxI"), std::string::npos) << refused << ":\n" << err;
        err = said([] { EXPECT_NE(nextf_action(), -1); });
        EXPECT_NE(err.find("Reading slab 3 of 3"), std::string::npos) << refused << ":\n" << err;
        EXPECT_EQ(err.find("master.h6"), std::string::npos) << refused << ":\n" << err;
        EXPECT_EQ(mar.idata[0], 300) << refused;
    }
}

// Steps that find nothing to step to say so in one line naming what the File field holds, and
// leave no list item selected that the picture is not.
TEST_F(FailedLoadRoads, StepsWithNothingToStepTo) {
    ASSERT_SESSION(session);
    start();
    (void)socket("load_image " + dir + "/a.img");
    // a.img is the list's first file (after "../"), peaks.ryz its last: neither name holds a
    // frame number.
    const struct {
        const char *file;
        int (*step)();
    } cases[] = {{"a.img", prevf_action}, {"peaks.ryz", nextf_action}};
    for (const auto &c : cases) {
        field_set_text(fcfile_textField, c.file);
        const std::string err = said([&] { EXPECT_EQ(c.step(), -1); });
        EXPECT_NE(err.find(std::string("Nothing to step to: ") + c.file + " holds no frame number"),
                  std::string::npos)
            << c.file << ":\n" << err;
    }
    // A folder typed whole as the file is the name a step starts from, not the picture's: the
    // step finds no file by its number and loads nothing.
    field_set_text(fcfile_textField, (dir + "/").c_str());
    std::string err = said([] { EXPECT_EQ(nextf_action(), -1); });
    EXPECT_EQ(err.find("Loading"), std::string::npos) << err;
    EXPECT_EQ(std::string(image_filename), dir + "/a.img");
    // The picture named whole from another folder: a step by its number that fails leaves no
    // item of the folder listed selected.
    const std::string series = other + "/s_0001.img";
    write_ramp(series, 5);
    field_set_text(fcfile_textField, series.c_str());
    ASSERT_EQ(fcapply_action(), 0);
    XmListSelectPos(fc_list, 3, False);
    ASSERT_FALSE(selected_item().empty());
    err = said([] { EXPECT_EQ(nextf_action(), -1); });
    EXPECT_NE(err.find("No such file: " + other + "/s_0002.img"), std::string::npos) << err;
    EXPECT_EQ(selected_item(), "");
    EXPECT_EQ(field(fcfile_textField), series);
}
