// Own x-y lists (plain and compressed), peak files, the dispatcher's choice by name and first
// word, and the prediction file of the next image.
#include "spot_fixture.hpp"

#include <cmath>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Writes small spot lists to disk, loads them, and checks the return value, the text on stderr and
// the globals that a load changes. Some tests go through load_prediction_file, which picks a
// reader from the name or first word; others call load_predictions_ryz directly, with 0 for
// x-first lists and 1 for y-first peak files. Results land in the shared reflection list, so a
// test that needs a clean or stale starting state sets it first. In this sample, three of six
// lines become spots: the words, the lone 7 and the nan line are skipped.
const char *const own_list = "10 20\n"
                             "a line of words\n"
                             "10 20 5.5\n"
                             "7\n"
                             "nan 4\n"
                             "10 20 1 2 3\n";

// Two numbers give a position with value 0, a third number is the value, and five numbers are x,
// y, h, k, l with the value left at 0. The ASSERT returns only from this helper, so a caller
// carries on after it fails.
void expect_own_list_entries() {
    ASSERT_EQ(reflection.count, 3);
    const float values[3] = {0, 5.5f, 0};
    for (int i = 0; i < 3; i++) {
        const spot_entry &e = reflection.entries[size_t(i)];
        EXPECT_FLOAT_EQ(e.x, 10);
        EXPECT_FLOAT_EQ(e.y, 20);
        EXPECT_FLOAT_EQ(e.value, values[i]) << i;
        EXPECT_EQ(e.type, 0);
    }
    EXPECT_EQ(reflection.entries[0].h, 0);
    EXPECT_EQ(reflection.entries[2].h, 1);
    EXPECT_EQ(reflection.entries[2].k, 2);
    EXPECT_EQ(reflection.entries[2].l, 3);
}

TEST_F(spot_files, own_list_lines_give_position_value_and_indices) {
    write("a.ryz", own_list);
    // Stale raster and ellipse values are planted here so that the checks below prove a load
    // clears them.
    reflection.spot_raster = {1, 2};
    reflection.spot_ellipse[0] = 3;
    CaptureStderr();
    EXPECT_EQ(load_prediction_file("a.ryz"), 3);
    const std::string err = GetCapturedStderr();
    // The reader prints the middle line itself; the first and last come from load_prediction_file,
    // as the direct reader call in the peak file test shows.
    EXPECT_EQ(err, "Loading predictions from: a.ryz\n3 spots.\nRead 3 spots.\n");
    expect_own_list_entries();
    EXPECT_EQ(prediction_format, 1);
    EXPECT_EQ(predictions_loaded, 1);
    EXPECT_EQ(show_predictions, 1);
    EXPECT_EQ(reflection.raster_width, 7);
    EXPECT_EQ(reflection.raster_height, 7);
    EXPECT_TRUE(reflection.spot_raster.empty());
    EXPECT_EQ(reflection.spot_ellipse[0], 0);
    EXPECT_STREQ(pred_filename, "a.ryz");
}

TEST_F(spot_files, own_list_grows_past_its_first_allocation) {
    std::string text;
    for (int i = 0; i < 2500; i++)
        text += std::to_string(i) + " 1\n";
    write("big.ryz", text);
    ASSERT_EQ(load_predictions_ryz("big.ryz", &reflection, 0), 2500);
    EXPECT_FLOAT_EQ(at(2499).x, 2499);
    // entries.size() is allocated room, here 3 x 1024, and not the number of spots; only indices
    // below count hold loaded spots.
    EXPECT_EQ(reflection.entries.size(), 3072u);
}

TEST_F(spot_files, compressed_own_lists_read_through_their_decompressors) {
    write("plain", own_list);
    const struct {
        const char *name, *command;
    } cases[] = {{"c.ryz.gz", "gzip -c plain > c.ryz.gz"},
                 {"c.ryz.xz", "xz -c plain > c.ryz.xz"},
                 {"c.ryz.bz2", "bzip2 -c plain > c.ryz.bz2"},
                 {"c.ryz.lz4", "lz4 -q -c plain > c.ryz.lz4"},
                 // the decompressor's suffix in any case, as an image's
                 {"c.ryz.GZ", "gzip -c plain > c.ryz.GZ"},
                 {"c.ryz.Bz2", "bzip2 -c plain > c.ryz.Bz2"}};
    for (const auto &c : cases) {
        ASSERT_EQ(system(c.command), 0) << c.command;
        // Emptied on each round, or the entries of the previous case would satisfy the checks
        // after a failed read.
        reflection = spot_list{};
        EXPECT_EQ(load_prediction_file(c.name), 3) << c.name;
        expect_own_list_entries();
        EXPECT_EQ(prediction_format, 1);
    }
}

TEST_F(spot_files, names_choose_the_reader_before_the_first_word) {
    // A peak file's first word in a .ryz is still an own list (x first).
    write("p.ryz", "DPS-PF A1.0\n100.5 200.25\n");
    EXPECT_EQ(load_prediction_file("p.ryz"), 1);
    EXPECT_FLOAT_EQ(at(0).x, 100.5f);
    EXPECT_EQ(prediction_format, 1);
    // .ryz.gz followed by more is no compressed list: its first word decides.
    ASSERT_EQ(system("printf 'DPS-PF A1.0\\n100.5 200.25\\n' | gzip -c > q.ryz.gz.bak"), 0);
    CaptureStderr();
    // The file holds gzip bytes, but the name does not end in .gz, so they are not decompressed
    // and match no known first word.
    EXPECT_EQ(load_prediction_file("q.ryz.gz.bak"), -1);
    EXPECT_NE(GetCapturedStderr().find("bad prediction file: q.ryz.gz.bak\n"), std::string::npos);
    // A short name is sniffed by its first word, a longer one too.
    write("pk", "DPS-PF\n1 2\n");
    EXPECT_EQ(load_prediction_file("pk"), 1);
    EXPECT_EQ(prediction_format, 2);
    // The first word need only begin with DPS-PF, and that line is not counted as a spot.
    write("peaks", "DPS-PFX\n1 2\n");
    EXPECT_EQ(load_prediction_file("peaks"), 1);
}

// The first line, 5 6 7, would parse as a spot but is skipped unread. Then 100.5 200.25 becomes x
// 200.25, y 100.5, and 1 2 3 4 5 becomes a spot with indices 3, 4, 5.
TEST_F(spot_files, peak_file_reads_y_first_and_never_its_first_line) {
    write("peaks.file", "5 6 7\n100.5 200.25\n1 2 3 4 5\nnothing\n");
    CaptureStderr();
    EXPECT_EQ(load_predictions_ryz("peaks.file", &reflection, 1), 2);
    EXPECT_EQ(GetCapturedStderr(), "2 spots.\n");
    EXPECT_FLOAT_EQ(at(0).x, 200.25f);
    EXPECT_FLOAT_EQ(at(0).y, 100.5f);
    EXPECT_EQ(at(1).l, 5);
    EXPECT_EQ(prediction_format, 2);
}

// One spot is put in the list beforehand so that the last check can show failed loads leave it
// alone. A name without a known suffix fails with a single message, while a .ryz name gets the
// reader's messages followed by the dispatcher's.
TEST_F(spot_files, missing_files_give_the_message_of_their_road) {
    reflection.count = 1;
    reflection.entries.resize(1);
    CaptureStderr();
    EXPECT_EQ(load_prediction_file("gone.x"), -1);
    EXPECT_EQ(GetCapturedStderr(),
              "Loading predictions from: gone.x\nerror: can not open: gone.x\n");
    CaptureStderr();
    EXPECT_EQ(load_prediction_file("gone.ryz"), -1);
    EXPECT_EQ(GetCapturedStderr(),
              "Loading predictions from: gone.ryz\nerror: can not open gone.ryz\n"
              "gone.ryz: No such file or directory\nbad prediction file: gone.ryz\n");
    // A compressed list that is not there: reported, never read as an empty list.
    CaptureStderr();
    EXPECT_EQ(load_prediction_file("gone.ryz.gz"), -1);
    EXPECT_EQ(GetCapturedStderr(),
              "Loading predictions from: gone.ryz.gz\nerror: can not open gone.ryz.gz\n"
              "gone.ryz.gz: No such file or directory\nbad prediction file: gone.ryz.gz\n");
    EXPECT_EQ(reflection.count, 1); // untouched
}

TEST_F(spot_files, empty_list_takes_the_old_spots_away_and_prints_no_read_line) {
    write("a.ryz", own_list);
    ASSERT_EQ(load_prediction_file("a.ryz"), 3);
    write("empty.ryz", "no spots here\n");
    CaptureStderr();
    // A readable file without spots returns 0, not -1, and unlike a missing file it replaces the
    // old list.
    EXPECT_EQ(load_prediction_file("empty.ryz"), 0);
    EXPECT_EQ(GetCapturedStderr(), "Loading predictions from: empty.ryz\n0 spots.\n");
    EXPECT_EQ(reflection.count, 0);
    EXPECT_EQ(predictions_loaded, 0);
    EXPECT_EQ(prediction_format, 1); // kept from the last load that had entries
}

TEST_F(spot_files, loads_keep_the_users_show_state_while_the_next_image_loads) {
    write("a.ryz", own_list);
    int toggled = 0;
    // The hook's lambda captures nothing, so it reaches the local counter through a static
    // pointer.
    static int *counter;
    counter = &toggled;
    spots_toggle_on_hook = [] { ++*counter; };
    // With this set, the spots are loaded but neither shown nor announced to the hook.
    dont_turn_predictions_on = 1;
    EXPECT_EQ(load_prediction_file("a.ryz"), 3);
    EXPECT_EQ(show_predictions, 0);
    EXPECT_EQ(toggled, 0);
    EXPECT_EQ(predictions_loaded, 1);
    dont_turn_predictions_on = 0;
    EXPECT_EQ(load_prediction_file("a.ryz"), 3);
    EXPECT_EQ(show_predictions, 1);
    EXPECT_GE(toggled, 1);
    // The hook must be cleared before returning, since counter points at a local that is about to
    // go.
    spots_toggle_on_hook = nullptr;
}

TEST_F(spot_files, own_list_positions_follow_the_users_pixel_origin) {
    write("o.ryz", "0 0\n");
    scan_origin_px = 3; // lower left
    ASSERT_EQ(load_predictions_ryz("o.ryz", &reflection, 0), 1);
    EXPECT_FLOAT_EQ(at(0).x, 0);
    // Row 0 counted from the bottom is the last internal row, image_height - 1; x is the same for
    // this origin.
    EXPECT_FLOAT_EQ(at(0).y, image_height - 1);
    // The peak file is internal pixels whatever the origin.
    write("peaks.file", "DPS-PF A1.0\n0 0\n");
    ASSERT_EQ(load_predictions_ryz("peaks.file", &reflection, 1), 1);
    EXPECT_FLOAT_EQ(at(0).y, 0);
}

TEST_F(spot_files, next_prediction_file_matches_base_names) {
    const struct {
        const char *pred, *image;
        int expected;
    } cases[] = {
        {"/other/x_1_001.ryz", "/data/x_1_001.img.gz", 1},
        {"/other/x_1_001.ryz", "x_1_002.img", 0},
        {"x_1_001.x", "x_1_001.x", 0},             // a prediction file itself
        {"x_1_001.x", "x_1_001.ryz", 0},           // likewise
        {"x_1_001.ryz.lz4", "x_1_001.ryz.lz4", 0}, // likewise, under any decompressor's suffix
        {"", "x_1_001.img", 0},
        {"x_1_001.x", "", 0},
    };
    for (const auto &c : cases) {
        // next_pred_file takes only the image name; the prediction name it compares with comes
        // from this global.
        snprintf(pred_filename, sizeof pred_filename, "%s", c.pred);
        EXPECT_EQ(next_pred_file(c.image), c.expected) << c.pred << " " << c.image;
    }
}

TEST_F(spot_files, lists_stop_at_the_cap_keeping_the_first_spots) {
    // Own lists and peak files, lowered cap.
    spot_cap = 2;
    write("c.ryz", "1 1\n2 2\n3 3\n");
    write("c.peaks", "DPS-PF A1.0\n1 1\n2 2\n3 3\n");
    for (const char *name : {"c.ryz", "c.peaks"}) {
        CaptureStderr();
        EXPECT_EQ(load_prediction_file(name), 2) << name;
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("ryzo: a spot list holds at most 2 spots; the rest are not read\n"),
                  std::string::npos)
            << err;
        EXPECT_FLOAT_EQ(at(1).x, 2) << name;
    }
    // The real cap has to be back before the large list is read, or that load would stop at 2.
    spot_cap = MAX_SPOTS;
    // The real cap over a compressed list of a few lines more: the first and the last kept
    // line are told apart from the others.
    python("import gzip\n"
           "n = 10000000\n"
           "with gzip.open('many.ryz.gz', 'wt', compresslevel=1) as f:\n"
           "    f.write('0 7\\n')\n"
           "    for _ in range((n - 2) // 1000000):\n"
           "        f.write('1 1\\n' * 1000000)\n"
           "    f.write('1 1\\n' * ((n - 2) % 1000000))\n"
           "    f.write('999 9999\\n' + '5 5\\n' * 3)\n");
    CaptureStderr();
    // The file has 10000003 lines: 0 7, then 9999998 of 1 1, then 999 9999 as the last one kept,
    // then three 5 5 lines beyond the cap.
    EXPECT_EQ(load_prediction_file("many.ryz.gz"), MAX_SPOTS);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("ryzo: a spot list holds at most 10000000 spots; the rest are not read\n"),
              std::string::npos)
        << err;
    // Stops the test on a short list, because the checks below index up to MAX_SPOTS - 1.
    ASSERT_EQ(reflection.count, MAX_SPOTS);
    EXPECT_FLOAT_EQ(at(0).y, 7);
    EXPECT_FLOAT_EQ(at(MAX_SPOTS - 2).x, 1);
    EXPECT_FLOAT_EQ(at(MAX_SPOTS - 1).x, 999);
    EXPECT_FLOAT_EQ(at(MAX_SPOTS - 1).y, 9999);
    // Keeps ten million entries from staying in the shared list after this test.
    reflection = spot_list{};
}

} // namespace
