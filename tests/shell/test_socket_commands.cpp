// The command socket's kernels without a display: cutting received bytes into commands (also
// when they arrive in pieces), prefix matching of arguments, spot lines, ring lists, and the
// commands whose effect is on globals (frames, spot upload, spot types, rings).
// gtest before the X headers: X defines None and Bool as macros.
#include <gtest/gtest.h>

#include "shell/shell.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "features/features.hpp"

namespace {

std::vector<std::string> seen;
void collect(const char *command) { seen.push_back(command); }

// Feeds text to cut_commands in pieces of the given sizes, keeping the uncut rest between
// pieces as the reader does; returns the commands and leaves the rest in rest.
std::vector<std::string> feed(const std::string &text, const std::vector<size_t> &pieces,
                              std::string &rest) {
    seen.clear();
    rest.clear();
    size_t at = 0;
    for (size_t i = 0; at < text.size(); i++) {
        size_t n = i < pieces.size() ? pieces[i] : text.size() - at;
        n = std::min(n, text.size() - at);
        rest += text.substr(at, n);
        at += n;
        size_t used = cut_commands(rest.data(), rest.size(), collect);
        rest.erase(0, used);
    }
    return seen;
}

} // namespace

TEST(SocketFraming, CutsAtNewlinesAndTheSeparatorWord) {
    struct {
        const char *in;
        std::vector<std::string> commands;
        const char *rest;
    } cases[] = {
        {"load_image /a.img\nraise_window Image\n", {"load_image /a.img\n", "raise_window Image\n"}, ""},
        {"load_image /a.imgryzo_exec_commandexit", {"load_image /a.img"}, "exit"},
        {"aryzo_exec_commandbryzo_exec_command", {"a", "b"}, ""},
        {"a\nbryzo_exec_commandc\n", {"a\n", "b", "c\n"}, ""},
        {"xryzo_exec_command\ny\n", {"x", "y\n"}, ""}, // the newline after the word: blank
        {"\n   \n\t\r\n", {}, ""},
        {"ryzo_exec_commandryzo_exec_command", {}, ""},
        {"no end yet", {}, "no end yet"},
        {"ryzo_exec_comman", {}, "ryzo_exec_comman"},
        {"", {}, ""},
    };
    for (const auto &c : cases) {
        std::string rest;
        EXPECT_EQ(feed(c.in, {}, rest), c.commands) << c.in;
        EXPECT_EQ(rest, c.rest) << c.in;
    }
}

TEST(SocketFraming, PiecesGiveTheSameCommandsAtEverySplit) {
    const std::string text =
        "load_image /d/x.img\nslabs 3ryzo_exec_commandrings 1,2\n\n  \nraise_window Lineryzo_"
        "exec_commandexit\n";
    std::string rest;
    const std::vector<std::string> whole = feed(text, {}, rest);
    ASSERT_EQ(whole.size(), 5u);
    for (size_t split = 1; split < text.size(); split++) {
        EXPECT_EQ(feed(text, {split}, rest), whole) << "split at " << split;
        EXPECT_EQ(rest, "");
    }
    // One byte at a time.
    EXPECT_EQ(feed(text, std::vector<size_t>(text.size(), 1), rest), whole);
}

// A command holding a zero byte is refused whole (the zero shown as \0), never cut short
// and run; the commands around it run.
TEST(SocketFraming, ZeroBytesAreRefused) {
    const std::string text = std::string("raise_window A\nload_image /x.img\0;rm\nexit", 41) +
                             std::string("ryzo_exec_command");
    std::string rest;
    testing::internal::CaptureStderr();
    const auto got = feed(text, {}, rest);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, (std::vector<std::string>{"raise_window A\n", "exit"}));
    EXPECT_EQ(err, "Bad Input: \"load_image /x.img\\0;rm\n\"\n");
}

TEST(SocketFraming, ManyShortLinesInOneBuffer) {
    std::string text;
    for (int i = 0; i < 400; i++) text += std::to_string(i) + " 2 3\n";
    text += "12 3";
    std::string rest;
    auto got = feed(text, {}, rest);
    ASSERT_EQ(got.size(), 400u);
    EXPECT_EQ(got[399], "399 2 3\n");
    EXPECT_EQ(rest, "12 3");
}

TEST(SocketCommands, PrefixMatching) {
    struct {
        const char *arg, *word;
        int match;
    } cases[] = {
        {"Gray", "Gray", 1},      {"gray", "Gray", 1},       {"GRAYSCALE", "Gray", 1},
        {"gr", "Gray", 0},        {"", "Gray", 0},           {"magnifyXYZ", "Magnify", 1},
        {"Magnif", "Magnify", 0}, {"on", "on", 1},           {"ON please", "on", 1},
        {"of", "off", 0},         {"Off", "off", 1},         {"Lo", "Load", 0},
        {"Load", "Line", 0},      {"Invert", "Invert", 1},   {"Inv", "Invert", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(prefix_match(c.arg, c.word), c.match) << c.arg << " / " << c.word;
}

TEST(SocketCommands, SpotLines) {
    struct {
        const char *line;
        int ok;
        float x, y;
        long type;
    } cases[] = {
        {"1 2 3\n", 1, 1, 2, 3},         {"  10.5\t-2.25 7", 1, 10.5f, -2.25f, 7},
        {"1e2 3 0", 1, 100, 3, 0},       {"1 2\n", 0, 0, 0, 0},
        {"1 2 x", 0, 0, 0, 0},           {"x 1 2 3", 0, 0, 0, 0},
        {"nan 1 2", 0, 0, 0, 0},         {"1 inf 2", 0, 0, 0, 0},
        {"1e30 1 2", 0, 0, 0, 0},        {"1 2 9999", 1, 1, 2, 9999},
    };
    for (const auto &c : cases) {
        float x = -1, y = -1;
        long t = -1;
        ASSERT_EQ(parse_spot_line(c.line, &x, &y, &t), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_FLOAT_EQ(x, c.x) << c.line;
        EXPECT_FLOAT_EQ(y, c.y) << c.line;
        EXPECT_EQ(t, c.type) << c.line;
    }
}

TEST(SocketCommands, RingLists) {
    double v[MAX_RINGS];
    ASSERT_EQ(parse_ring_list("3.5,2.1,4", v, MAX_RINGS), 3);
    EXPECT_DOUBLE_EQ(v[0], 3.5);
    EXPECT_DOUBLE_EQ(v[1], 2.1);
    EXPECT_DOUBLE_EQ(v[2], 4);
    ASSERT_EQ(parse_ring_list("\"2\" 1.5,,  3", v, MAX_RINGS), 3);
    EXPECT_DOUBLE_EQ(v[2], 3);
    std::string many;
    for (int i = 1; i <= 33; i++) many += std::to_string(i) + ",";
    ASSERT_EQ(parse_ring_list(many.c_str(), v, MAX_RINGS), MAX_RINGS);
    EXPECT_DOUBLE_EQ(v[31], 32);
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_ring_list("-,0,2", v, MAX_RINGS), 1); // no ring of 0 or "-" Angstrom
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a resolution"), std::string::npos);
}

TEST(SocketCommands, WhatACommandDoesDuringAGroupRead) {
    struct {
        const char *command;
        int expected;
    } cases[] = {
        // Silent window and stepping commands act at once.
        {"raise_window Magnify\n", GROUP_COMMAND_AT_ONCE},
        {"  LOWER_WINDOW\tload\n", GROUP_COMMAND_AT_ONCE},
        {"stride 5\n", GROUP_COMMAND_AT_ONCE},
        {"increment_slabs\n", GROUP_COMMAND_AT_ONCE},
        {"increment_files", GROUP_COMMAND_AT_ONCE},
        {"ryzo_exec_command", GROUP_COMMAND_AT_ONCE},
        // An unknown window is answered: the answer keeps its place after the group's.
        {"raise_window zzmark1\n", GROUP_COMMAND_WAITS},
        // Anything that reads or draws the image, answers, or changes what is being read.
        {"print_header\n", GROUP_COMMAND_WAITS},
        {"set_slab 3\n", GROUP_COMMAND_WAITS},
        {"contrast_max 100\n", GROUP_COMMAND_WAITS},
        {"define_type 0 a red b 4\n", GROUP_COMMAND_WAITS},
        {"load_spots 2\n", GROUP_COMMAND_WAITS},
        {"10 20 0\n", GROUP_COMMAND_WAITS},
        {"save_image /tmp/x.jpg\n", GROUP_COMMAND_WAITS},
        {"cd /tmp\n", GROUP_COMMAND_WAITS},
        {"load_image spots.ryz.gz\n", GROUP_COMMAND_WAITS},
        {"load_image /data/ \n", GROUP_COMMAND_WAITS},
        {"LOAD_IMAGE\t spots.ryz \t\r\n", GROUP_COMMAND_WAITS}, // read as the command reads it
        {"set_slabs 2\n", GROUP_COMMAND_WAITS},
        {"nonsense\n", GROUP_COMMAND_WAITS},
        {"stridex 5\n", GROUP_COMMAND_WAITS},
        // Another image, another group or the end: the group gives way.
        {"load_image /data/x_0001.img\n", GROUP_COMMAND_REPLACES},
        {"Load_Image x.ryz.gz.img\n", GROUP_COMMAND_REPLACES},
        {"group 1\n", GROUP_COMMAND_REPLACES},
        {"slab 4\n", GROUP_COMMAND_REPLACES},
        {"slab\n", GROUP_COMMAND_REPLACES},
        {"slabs 2\n", GROUP_COMMAND_REPLACES},
        {"exit\n", GROUP_COMMAND_REPLACES},
    };
    for (const auto &c : cases)
        EXPECT_EQ(command_during_group(c.command), c.expected) << c.command;
}

// Runs commands, returning what they wrote to standard error.
static std::string run(std::initializer_list<const char *> commands) {
    testing::internal::CaptureStderr();
    for (const char *c : commands) parse_input(c);
    return testing::internal::GetCapturedStderr();
}

TEST(SocketCommands, SlabsAreLimitedToTheFile) {
    total_slabs = 10;
    run({"set_slabs 50\n"});
    EXPECT_EQ(slab_thickness, 10);
    run({"SET_SLABS 0\n"});
    EXPECT_EQ(slab_thickness, 1);
    run({"set_slabs 4\n", "set_slab 0\n"});
    EXPECT_EQ(slab_thickness, 4);
    EXPECT_EQ(current_slab, 0);
    run({"set_slab 7\n"});
    EXPECT_EQ(current_slab, 6);
    run({"set_slab x\n"}); // not a number: the value stays
    EXPECT_EQ(current_slab, 6);
    total_slabs = 0;
    run({"set_slabs 5\n"});
    EXPECT_EQ(slab_thickness, 1);
    total_slabs = 1;
    run({"stride -3\r\n"});
    EXPECT_EQ(stride_length, -3);
}

TEST(SocketCommands, SpotUploadCountsAndBounds) {
    std::string err = run({"load_spots 3\n", "1 2 3\n", "4 5 6\n", "7.5 8 255\n", "9 9 1\n"});
    EXPECT_EQ(prediction_format, 6);
    ASSERT_EQ(reflection.count, 3);
    EXPECT_FLOAT_EQ(reflection.entries[2].x, 7.5f);
    EXPECT_EQ(reflection.entries[2].type, 255);
    EXPECT_EQ(err, "Warning: sending too many spots...\n"); // once, for the fourth
    EXPECT_EQ(run({"end_of_pack\n"}), "Read 3 spots.\n");
    EXPECT_EQ(show_predictions, 1);
    EXPECT_EQ(predictions_loaded, 1);

    err = run({"load_spots 4\n", "1 1 9999\n", "1 1 -1\n", "2 2 0\n", "end_of_pack\n"});
    EXPECT_NE(err.find("spot type 9999 refused"), std::string::npos) << err;
    EXPECT_NE(err.find("spot type -1 refused"), std::string::npos) << err;
    EXPECT_NE(err.find("Warning: Expected 4 but Read 1 spots.\n"), std::string::npos) << err;

    for (const char *absurd : {"load_spots -1\n", "load_spots 100000000\n",
                               "load_spots 99999999999999999999\n"}) {
        err = run({absurd});
        EXPECT_NE(err.find("spots refused"), std::string::npos) << absurd << err;
        EXPECT_EQ(reflection.entries.size(), 4u) << absurd; // the list before stays
    }
    run({"box 12 -5\n"});
    EXPECT_EQ(reflection.raster_width, 12);
    EXPECT_EQ(reflection.raster_height, -1);
    run({"box 100000 0\n"});
    EXPECT_EQ(reflection.raster_width, MAX_SPOT_BOX);
    EXPECT_EQ(reflection.raster_height, 0);
}

TEST(SocketCommands, SpotTypes) {
    redpixel = 11;
    greenpixel = 12;
    spot_full = 13;
    spot_part = 14;
    EXPECT_EQ(run({"define_type 255 colour Red size 4.5\n"}), "");
    EXPECT_EQ(spottype[255].pixel, 11u);
    EXPECT_FLOAT_EQ(spottype[255].size, 4.5f);
    run({"define_type 0 c GREEN s 1\n", "define_type 1 c blue s 2\n", "define_type 2 c pink s 3\n"});
    EXPECT_EQ(spottype[0].pixel, 12u);
    EXPECT_EQ(spottype[1].pixel, 13u);
    EXPECT_EQ(spottype[2].pixel, 14u);
    // Numbers that do not fit 32 bits, and sizes that are no radius, leave the table alone.
    run({"define_type 5 x green y 9.5\n"});
    struct {
        const char *command, *error;
    } refused[] = {
        {"define_type 256 c red s 1\n", "error: maximum of 256 spot types.\nInput: "},
        {"define_type -1 c red s 1\n", "error: maximum of 256 spot types.\nInput: "},
        {"define_type 4294967301 x red y 1\n", "error: maximum of 256 spot types.\nInput: "},
        {"define_type 5 x red y nan\n", "error: spot size must be 0 to 4096.\nInput: "},
        {"define_type 5 x red y -1e38\n", "error: spot size must be 0 to 4096.\nInput: "},
        {"define_type 5 x red y 1e38\n", "error: spot size must be 0 to 4096.\nInput: "},
        {"define_type 5 x red y inf\n", "error: spot size must be 0 to 4096.\nInput: "},
        {"define_type 5 x red y -0.5\n", "error: spot size must be 0 to 4096.\nInput: "},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(run({c.command}), std::string(c.error) + c.command);
        EXPECT_EQ(spottype[5].pixel, 12u) << c.command;
        EXPECT_FLOAT_EQ(spottype[5].size, 9.5f) << c.command;
    }
    EXPECT_EQ(run({"define_type 5 x red y 4096\n"}), "");
    EXPECT_FLOAT_EQ(spottype[5].size, 4096.0f);
}

TEST(SocketCommands, BoxSizesBeyond32BitsAreRefused) {
    run({"box 7 9\n"});
    for (const char *bad :
         {"box 4294967297 3\n", "box 3 -4294967297\n", "box 99999999999999999999 1\n"}) {
        EXPECT_NE(run({bad}).find("box: size out of range; refused."), std::string::npos) << bad;
        EXPECT_EQ(reflection.raster_width, 7) << bad;
        EXPECT_EQ(reflection.raster_height, 9) << bad;
    }
}

TEST(SocketCommands, SaveWithoutANameSaysSo) {
    for (const char *c : {"save_image\n", "save_image   \r\n"})
        EXPECT_EQ(run({c}), "save_image: no file name was given\n") << c;
}

TEST(SocketCommands, RingsAreSortedAndCapped) {
    run({"rings 3.5,2.1,4\n"});
    ASSERT_EQ(nrshells, 3);
    EXPECT_DOUBLE_EQ(res_shells[0], 4);
    EXPECT_DOUBLE_EQ(res_shells[1], 3.5);
    EXPECT_DOUBLE_EQ(res_shells[2], 2.1);
    EXPECT_EQ(rings_set, 1);
    EXPECT_EQ(show_rings, 1);
    run({"rings off\n"});
    EXPECT_EQ(show_rings, 0);
    run({"rings On\n"});
    EXPECT_EQ(show_rings, 1);
    EXPECT_EQ(run({"rings 3a\n"}), "Bad Input: \"rings 3a\n\"\n");
    EXPECT_EQ(nrshells, 3);
}

TEST(SocketCommands, BadInputAndLongCommands) {
    EXPECT_EQ(run({"no_such_command 1\n"}), "Bad Input: \"no_such_command 1\n\"\n");
    std::string long_line(1024, 'a'); // 1023 letters and the newline
    long_line.back() = '\n';
    EXPECT_EQ(run({long_line.c_str()}), "Bad Input: \"" + long_line + "\"\n");
    EXPECT_EQ(run({"ryzo_exec_command\n", "   \n"}), "");
    EXPECT_EQ(run({"Raise_Window Nothing\n"}), "Unknown argument: Nothing\n");
    EXPECT_EQ(run({"raise_window magnifyXYZ\n"}), ""); // prefix of Magnify
    EXPECT_EQ(run({"colors Purple\n"}),
              "error unknown value: Purple\nUsage: colors Gray|Rainbow|Heat|Invert\n");
    // Accepted maps reach the Control window's callbacks, which need the display: the
    // end-to-end socket tests check them.
}

// Out of descriptors, a pending connection fails to be accepted at every retry: the failure
// is said once per episode, and again only after an accept has worked in between.
TEST(SocketListener, DescriptorShortageIsSaidOncePerEpisode) {
    const int listener = api_socket(0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // A connection, waiting in the listener's queue when this returns.
    auto connect_one = [&] {
        const int c = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(c, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        pollfd p = {listener, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 60000), 1);
        return c;
    };
    rlimit old = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    auto short_episode = [&](int tries) {
        const int client = connect_one();
        // No descriptor left above the highest one in use: every accept fails with EMFILE.
        const int top = dup(0);
        close(top);
        rlimit tight = old;
        tight.rlim_cur = rlim_t(top);
        testing::internal::CaptureStderr();
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        for (int i = 0; i < tries; i++)
            EXPECT_EQ(check_for_connection(listener), -1);
        setrlimit(RLIMIT_NOFILE, &old);
        const std::string err = testing::internal::GetCapturedStderr();
        const int accepted = check_for_connection(listener);
        EXPECT_GE(accepted, 0);
        close(accepted);
        close(client);
        return err;
    };
    for (int episode = 0; episode < 2; episode++) {
        const std::string err = short_episode(10);
        size_t count = 0;
        for (size_t at = err.find("accept (tried again shortly)"); at != std::string::npos;
             at = err.find("accept (tried again shortly)", at + 1))
            count++;
        EXPECT_EQ(count, 1u) << "episode " << episode << ": " << err;
    }
    close(listener);
}
