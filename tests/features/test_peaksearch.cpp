// The peak search on generated images: the fast block search as -find_peaks runs it, the
// interactive switches, the slow search with its digital-circle I/sigma, and the ice rings.
#include "features/features.hpp"
#include "peak_images.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace {

class peak_search : public in_scratch_dir {
  protected:
    void SetUp() override {
        in_scratch_dir::SetUp();
        find_peaks = 1;
        debug = 0;
        peaks_ryz = 0;
        show_ovf = 1;
        ovf_value = 65000;
        ryzo_zero = 0;
        ryzo_zero_set = 0;
        beam_x_pixels = beam_y_pixels = 0;
        scan_origin_px = default_scan_origin_px; // peaks.ryz in the default pixel numbers
        fast_scan_px = default_fast_scan_px;
        ignore_ice_toggle = 0;
        fast_peak_search_toggle = 1;
        avoid_zero_pixels_toggle = 1;
    }
    // The search's switches are process-wide: put back the start-up values, so that a test
    // which runs later (the Find Peaks command among them) does not inherit an ice-ring or
    // interactive search from here.
    void TearDown() override {
        find_peaks = 0;
        ryzo_zero = 0;
        ryzo_zero_set = 0;
        beam_x_pixels = beam_y_pixels = 0;
        ignore_ice_toggle = 0;
        fast_peak_search_toggle = 1;
        avoid_zero_pixels_toggle = 1;
        in_scratch_dir::TearDown();
    }
    void interactive(int fast, int avoid_zero, int ice) {
        find_peaks = 0;
        fast_peak_search_toggle = fast;
        avoid_zero_pixels_toggle = avoid_zero;
        ignore_ice_toggle = ice;
    }
    int search(test_image &im, int max_spots = 300, int spacing = 6, double min_isigma = 5.0) {
        return dps_peaksearch(im.v.data(), im.width, im.height, max_spots, spacing, min_isigma);
    }
    // Peak lines of peaks.file after checking its header.
    std::vector<std::string> peak_lines() {
        auto l = lines("peaks.file");
        EXPECT_FALSE(l.empty());
        if (l.empty()) return l;
        EXPECT_EQ(l[0], "DPS-PF A1.0");
        return std::vector<std::string>(l.begin() + 1, l.end());
    }
    static std::string yx(int x, int y) {
        char b[64];
        snprintf(b, sizeof b, "%1.2f %1.2f", double(y), double(x));
        return b;
    }
};

TEST_F(peak_search, batch_finds_planted_spots_exactly_brightest_first) {
    test_image im(512, 512, 20);
    std::vector<std::pair<int, std::string>> planted; // amplitude, expected line
    for (int i = 0; i < 20; i++) {
        int x = 40 + (i % 5) * 100 + (i % 3), y = 30 + (i / 5) * 120 + (i % 2);
        int amp = 300 + ((i * 7) % 20) * 60; // distinct, in scrambled order
        im.spot(x, y, amp);
        planted.push_back({amp, yx(x, y)});
    }
    std::sort(planted.begin(), planted.end(), [](auto &a, auto &b) { return a.first > b.first; });
    // The result counts records, also the rejected echoes of a spot found from a neighbouring
    // block; only the 20 spots are written.
    EXPECT_GE(search(im), 20);
    std::vector<std::string> expect;
    for (auto &p : planted)
        expect.push_back(p.second);
    EXPECT_EQ(peak_lines(), expect);
}

TEST_F(peak_search, featureless_images_give_the_header_only) {
    for (int32_t level : {0, 1, 2, 1000, -5}) {
        test_image im(64, 48, level);
        EXPECT_EQ(search(im), 0) << level;
        EXPECT_EQ(slurp("peaks.file"), "DPS-PF A1.0\n") << level;
    }
    test_image tiny(3, 2, 7); // smaller than one block
    EXPECT_EQ(search(tiny), 0);
    EXPECT_EQ(slurp("peaks.file"), "DPS-PF A1.0\n");
}

TEST_F(peak_search, spot_count_is_capped_by_max_spots) {
    test_image im(512, 512, 20);
    for (int i = 0; i < 400; i++)
        im.spot(20 + (i % 20) * 24, 20 + (i / 20) * 24, 200 + i * 3);
    EXPECT_EQ(search(im, 300), 300);
    auto l = peak_lines();
    EXPECT_EQ(l.size(), 300u);
    EXPECT_EQ(l.front(), yx(20 + 19 * 24, 20 + 19 * 24)); // the brightest planted last
    EXPECT_GE(search(im, 0), 400);                        // all records, rejected ones included
    EXPECT_EQ(peak_lines().size(), 400u);
}

TEST_F(peak_search, spots_near_the_border_or_a_gap) {
    struct {
        int x, y;
        int avoid_zero; // -1: batch run (always avoids)
        bool gap;       // zero column at x = 100
        bool kept;
    } cases[] = {
        {2, 30, 0, false, false},   {3, 30, 0, false, true},    {3, 30, -1, false, false},
        {6, 30, -1, false, true},   {60, 3, 0, false, true},    {60, 2, 0, false, false},
        {124, 30, 0, false, true},  {125, 30, 0, false, false}, {121, 30, -1, false, true},
        {104, 30, -1, true, false}, {106, 30, -1, true, true},  {104, 30, 0, true, true},
    };
    for (const auto &c : cases) {
        test_image im(128, 64, 20);
        if (c.gap)
            for (int y = 0; y < im.height; y++)
                im.at(100, y) = 0;
        im.spot(c.x, c.y, 600, 0.5);
        if (c.avoid_zero < 0)
            find_peaks = 1;
        else
            interactive(1, c.avoid_zero, 0);
        const int n = search(im);
        auto l = peak_lines();
        if (c.kept) {
            EXPECT_EQ(n, 1) << c.x << "," << c.y;
            EXPECT_EQ(l, std::vector<std::string>{yx(c.x, c.y)}) << c.x << "," << c.y;
        } else {
            EXPECT_TRUE(l.empty()) << c.x << "," << c.y;
        }
    }
}

TEST_F(peak_search, of_a_close_pair_the_weaker_or_the_first_found_goes) {
    // 5 apart in x, 1 in y, in neighbouring blocks, both fully resolved.
    struct {
        int amp_a, amp_b;
        int spacing;
        std::vector<std::string> expect;
    } cases[] = {
        {800, 500, 6, {yx(97, 100)}},
        {500, 800, 6, {yx(102, 101)}},
        {600, 600, 6, {yx(102, 101)}}, // a tie drops the one found first
        {800, 500, 5, {yx(97, 100), yx(102, 101)}},
    };
    for (const auto &c : cases) {
        test_image im(200, 200, 20);
        im.spot(97, 100, c.amp_a, 0.5);
        im.spot(102, 101, c.amp_b, 0.5);
        search(im, 300, c.spacing);
        EXPECT_EQ(peak_lines(), c.expect) << c.amp_a << " " << c.amp_b << " " << c.spacing;
    }
}

TEST(suppress_close_pairs, matches_comparing_every_pair_in_order) {
    uint32_t seed = 7;
    auto rnd = [&seed](int m) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(m));
    };
    for (int spacing : {1, 3, 6, 9}) {
        std::vector<dps_peak> peaks(3000);
        for (dps_peak &p : peaks) {
            p.x = rnd(2000) / 10.0f - 20; // crowded, some negative
            p.y = rnd(1500) / 10.0f;
            p.isigma = float(rnd(40)); // many ties
        }
        peaks[5].isigma = peaks[5].x = peaks[5].y = PEAK_REJECTED;
        std::vector<dps_peak> expect = peaks;
        for (size_t k = 0; k < expect.size(); k++) {
            if (expect[k].isigma == PEAK_REJECTED) continue;
            for (size_t r = k + 1; r < expect.size(); r++) {
                if (expect[r].isigma == PEAK_REJECTED) continue;
                if (std::fabs(expect[k].y - expect[r].y) < spacing &&
                    std::fabs(expect[k].x - expect[r].x) < spacing) {
                    if (expect[k].isigma > expect[r].isigma) {
                        expect[r].isigma = expect[r].x = expect[r].y = PEAK_REJECTED;
                    } else {
                        expect[k].isigma = expect[k].x = expect[k].y = PEAK_REJECTED;
                        break;
                    }
                }
            }
        }
        suppress_close_pairs(peaks, spacing);
        int differ = 0, kept = 0;
        for (size_t i = 0; i < peaks.size(); i++) {
            differ += peaks[i].isigma != expect[i].isigma || peaks[i].x != expect[i].x;
            kept += peaks[i].isigma != PEAK_REJECTED;
        }
        EXPECT_EQ(differ, 0) << "spacing " << spacing;
        EXPECT_GT(kept, 0);
        EXPECT_LT(kept, 2999);
    }
}

TEST_F(peak_search, gap_codes_on_a_zero_background) {
    // A counting detector: background 0, module gaps and bad pixels marked with negative codes.
    // The batch run takes -1 as the gap level, so zeros are data; a lone count beside bad
    // pixels is no spot.
    struct {
        int zero_set; // the user fixed the gap level at 0
        bool kept;
    } cases[] = {{0, true}, {1, false}};
    for (const auto &c : cases) {
        test_image im(128, 128, 0);
        for (int y = 0; y < 128; y++)
            im.at(64, y) = -1; // module gap
        im.spot(30, 40, 60, 0.6);
        im.at(100, 90) = 3; // one count with two bad pixels on its 7 x 7 ring
        im.at(97, 90) = -2;
        im.at(103, 90) = -2;
        ryzo_zero = 0;
        ryzo_zero_set = c.zero_set;
        search(im);
        EXPECT_EQ(peak_lines(),
                  c.kept ? std::vector<std::string>{yx(30, 40)} : std::vector<std::string>{})
            << c.zero_set;
    }
    ryzo_zero_set = 0;
    ryzo_zero = 0;
}

TEST(peak_cmass, equals_cmass_inside_and_at_the_border) {
    test_image im(40, 30, 0);
    uint32_t seed = 3;
    for (int32_t &v : im.v) {
        seed = seed * 1664525u + 1013904223u;
        v = int32_t((seed >> 8) % 2000u) - 300; // negative values too
    }
    for (int y = 12; y < 26; y++) // boxes summing to 0 keep their start point
        for (int x = 20; x < 34; x++)
            im.at(x, y) = 0;
    for (int box : {3, 4, 6, 9}) {
        for (int y = 0; y < im.height; y++)
            for (int x = 0; x < im.width; x++) {
                double ax = -1, ay = -1, bx = -2, by = -2;
                cmass(im.v.data(), im.width, im.height, x, y, &ax, &ay, box, box);
                peak_cmass(im.v.data(), im.width, im.height, x, y, box, &bx, &by);
                ASSERT_EQ(ax, bx) << x << "," << y << " box " << box;
                ASSERT_EQ(ay, by) << x << "," << y << " box " << box;
            }
    }
}

TEST_F(peak_search, overloaded_spots_are_dropped_while_overloads_are_shown) {
    struct {
        int overloaded;
        int show;
        bool kept;
    } cases[] = {{7, 1, false}, {7, 0, true}, {6, 1, true}};
    const int ring[][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}};
    for (const auto &c : cases) {
        test_image im(64, 64, 20);
        for (int i = 0; i < 7; i++)
            im.at(30 + ring[i][0], 30 + ring[i][1]) = 500;
        im.at(30, 30) = 600;
        for (int i = c.overloaded; i < 7; i++)
            im.at(30 + ring[i][0], 30 + ring[i][1]) = 400;
        ovf_value = 500;
        show_ovf = c.show;
        search(im);
        EXPECT_EQ(peak_lines().size(), c.kept ? 1u : 0u) << c.overloaded << " " << c.show;
    }
}

TEST_F(peak_search, peaks_ryz_holds_the_same_peaks_x_first_with_isigma) {
    test_image im(128, 128, 20);
    im.spot(40, 50, 900);
    im.spot(90, 70, 400);
    peaks_ryz = 1;
    ASSERT_GE(search(im), 2);
    auto ryz = lines("peaks.ryz");
    ASSERT_EQ(ryz.size(), 2u);
    float x, y, s;
    ASSERT_EQ(sscanf(ryz[0].c_str(), "%f %f %f", &x, &y, &s), 3);
    EXPECT_EQ(x, 40.0f);
    EXPECT_EQ(y, 50.0f);
    EXPECT_NEAR(s, dps_peaks[0].isigma, 0.006);
    EXPECT_GT(s, 5.0f);
    EXPECT_EQ(ryz[1].rfind("90.00 70.00 ", 0), 0u);
    EXPECT_EQ(peak_lines(), (std::vector<std::string>{yx(40, 50), yx(90, 70)}));
}

TEST_F(peak_search, an_unwritable_peak_file_is_a_failure) {
    test_image im(64, 64, 20);
    im.spot(30, 30, 500);
    ASSERT_EQ(mkdir("peaks.file", 0755), 0); // rename cannot replace a directory
    testing::internal::CaptureStderr();
    EXPECT_EQ(search(im), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("error: can not write peaks.file\npeaks.file: ", 0), 0u) << err;

    // peaks.ryz failing leaves peaks.file written.
    ASSERT_EQ(rmdir("peaks.file"), 0);
    ASSERT_EQ(mkdir("peaks.ryz", 0755), 0);
    peaks_ryz = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(search(im), -1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("error: can not write peaks.ryz\npeaks.ryz: ", 0), 0u) << err;
    EXPECT_EQ(peak_lines(), std::vector<std::string>{yx(30, 30)});
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"peaks.file", "peaks.ryz"}));
}

TEST_F(peak_search, update_rewrites_the_files_from_the_spot_list) {
    reflection = spot_list{};
    reflection.entries = {{12.5f, 7.25f, 0, 0, 0, 0, 9.5f},
                          {0.0f, 30.0f, 0, 0, 0, 0, 1.0f},
                          {PEAK_REJECTED, PEAK_REJECTED, 0, 0, 0, 0, 0.0f},
                          {100.0f, 200.0f, 1, 2, 3, 0, 0.0f},
                          {55.0f, 66.0f, 0, 0, 0, 0, 0.0f}}; // beyond count: not in use
    reflection.count = 4;
    peaks_ryz = 1;
    EXPECT_EQ(update_peaks_file(), 1);
    EXPECT_EQ(slurp("peaks.file"), "DPS-PF A1.0\n7.25 12.50\n30.00 0.00\n200.00 100.00\n");
    EXPECT_EQ(slurp("peaks.ryz"), "12.50 7.25 9.50\n0.00 30.00 1.00\n100.00 200.00 0.00\n");

    ASSERT_EQ(unlink("peaks.file"), 0);
    ASSERT_EQ(mkdir("peaks.file", 0755), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(update_peaks_file(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: can not open file: peaks.file\n");
    reflection = spot_list{};
}

// ---- slow path ----------------------------------------------------------------------------------

TEST_F(peak_search, circle_isigma_of_a_single_bright_pixel) {
    init_ryzo_circles();
    int all = 0;
    for (int r = 0; r < RYZO_NCIRCLES; r++)
        all += ryzo_ncircle[r];
    test_image im(101, 101, 10);
    im.at(50, 50) = 110;
    float bg = 0;
    // Every ring stays at the background, so all 25 rings count.
    EXPECT_NEAR(find_peaksigma(im.v.data(), 101, 101, 50, 50, &bg),
                100 / std::sqrt(20.0 * all + 100), 1e-9);
    EXPECT_EQ(bg, 10.0f);

    // A pixel below the background on ring 3 (its first point, straight below) is the edge:
    // the plain measure stops before that ring, the overload-counting one keeps the pixel.
    im.at(50, 53) = 5;
    EXPECT_NEAR(find_peaksigma(im.v.data(), 101, 101, 50, 50, &bg), 100 / std::sqrt(440.0), 1e-9);
    int novf = -1;
    EXPECT_NEAR(find_peaksigma_ovf(im.v.data(), 101, 101, 50, 50, &bg, 100, &novf),
                95 / std::sqrt(455.0), 1e-9);
    EXPECT_EQ(novf, 1);
    EXPECT_EQ(find_peaksigma(im.v.data(), 101, 101, 101, 50, &bg), 0.0); // outside
}

TEST_F(peak_search, slow_search_finds_spots_on_noise_and_keeps_the_stronger_of_a_pair) {
    test_image im(300, 200, 100);
    im.noise(4);
    const int spots[][3] = {{40, 40, 900}, {150, 60, 500}, {250, 150, 1500}, {80, 160, 700}};
    for (auto &s : spots)
        im.spot(s[0], s[1], s[2]);
    im.spot(154, 62, 300); // within 5 of the spot at (150, 60), weaker
    const dps_peak *out = nullptr;
    const int n = dps_peaksearch_slow(im.v.data(), im.width, im.height, 0, 5, 0, 5.0f, &out);
    ASSERT_EQ(n, 4);
    ASSERT_EQ(out, dps_peaks.data());
    const int order[] = {2, 0, 3, 1}; // brightest first
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(out[i].x, spots[order[i]][0], 0.3) << i;
        EXPECT_NEAR(out[i].y, spots[order[i]][1], 0.3) << i;
        EXPECT_GT(out[i].isigma, 5.0f);
        EXPECT_NEAR(out[i].background, 100, 4);
    }
    // Through the interactive search with Fast Peak Search off: same peaks, files written.
    interactive(0, 1, 0);
    EXPECT_EQ(search(im, 300, 5), 4);
    auto l = peak_lines();
    ASSERT_EQ(l.size(), 4u);
    float y, x;
    ASSERT_EQ(sscanf(l[0].c_str(), "%f %f", &y, &x), 2);
    EXPECT_NEAR(x, 250, 0.3);
    EXPECT_NEAR(y, 150, 0.3);
}

TEST_F(peak_search, near_edge_marks_borders_and_gaps_not_dead_pixels) {
    struct {
        std::vector<std::pair<int, int>> zeros;
        int x, y;
        int expect;
    } cases[] = {
        {{}, 5, 20, 1},
        {{}, 6, 20, 0},
        {{}, 33, 20, 0},
        {{}, 34, 20, 1},
        {{}, 20, 5, 1},
        {{}, 20, 34, 1},
        {{{22, 22}}, 20, 20, 0},
        {{{22, 22}, {23, 22}}, 20, 20, 0},           // two: each has one low neighbour
        {{{22, 22}, {23, 22}, {24, 22}}, 20, 20, 1}, // three in a row
        {{{25, 25}, {26, 25}, {25, 26}}, 20, 20, 1}, // box corner, neighbours outside
        {{{26, 20}, {26, 21}, {26, 22}}, 20, 20, 0}, // just outside the box
    };
    for (const auto &c : cases) {
        test_image im(40, 40, 50);
        for (auto [x, y] : c.zeros)
            im.at(x, y) = 0;
        EXPECT_EQ(near_edge(im.v.data(), 40, 40, c.x, c.y), c.expect) << c.x << "," << c.y;
    }
}

// ---- ice rings ----------------------------------------------------------------------------------

static test_image ring_image(double radius) {
    test_image im(512, 512, 100);
    im.noise(5);
    for (int y = 0; y < im.height; y++)
        for (int x = 0; x < im.width; x++) {
            double d = std::hypot(x - 256.0, y - 256.0) - radius;
            im.at(x, y) += int32_t(std::lround(300 * std::exp(-d * d / 8)));
        }
    return im;
}

TEST_F(peak_search, ice_rings_are_found_and_their_spots_dropped) {
    test_image im = ring_image(150);
    beam_x_pixels = beam_y_pixels = 256;
    find_ice_rings(im.v.data(), im.width, im.height);
    EXPECT_EQ(ignore[150], 1);
    for (int r : {20, 60, 100, 200, 240})
        EXPECT_EQ(ignore[r], 0) << r;

    im.spot(256 + 150, 256, 2000); // on the ring
    im.spot(256, 256 + 80, 2000);  // well inside it
    interactive(1, 1, 1);
    testing::internal::CaptureStderr();
    search(im);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Beam Center (used for ice ring removal): 256.00 256.00\n"),
              std::string::npos);
    EXPECT_EQ(peak_lines(), std::vector<std::string>{yx(256, 256 + 80)});

    // The slow path uses the same rings.
    interactive(0, 1, 1);
    testing::internal::CaptureStderr();
    search(im);
    testing::internal::GetCapturedStderr();
    auto l = peak_lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].rfind("336.", 0), 0u) << l[0];
}

TEST_F(peak_search, a_beam_centre_far_away_limits_the_radius) {
    test_image im = ring_image(100);
    beam_x_pixels = 10256;
    beam_y_pixels = 256;
    testing::internal::CaptureStderr();
    find_ice_rings(im.v.data(), im.width, im.height);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: Radius Too Large: "), std::string::npos) << err;
    EXPECT_NE(err.find(", Using: 8192\nWARNING: Check the Beam Center (Edit->Settings)\n"
                       "WARNING: Beam Center: 10256.000000,256.000000\n"),
              std::string::npos)
        << err;
    // An absurd centre does not overflow anything.
    beam_x_pixels = 1e300;
    testing::internal::CaptureStderr();
    find_ice_rings(im.v.data(), im.width, im.height);
    testing::internal::GetCapturedStderr();
}

} // namespace

// The background level of the slow search is the median of the box's values above the gap
// level (the value at index (f + 2401) / 2 of the sorted 49 x 49 box, f values at or below
// the gap level), never their mean; the spot search of the background estimate rests on it.
TEST_F(peak_search, circle_background_is_the_median_above_the_gap_level) {
    struct row {
        const char *what;
        int width, height, x, y, zero;
        std::function<int32_t(int i)> value; // by index in the box's row-major order
        float expect;
    };
    // In-image boxes are centred on (60, 60) of a 121 x 121 image; the box's cell i is pixel
    // (36 + i % 49, 36 + i / 49). Cells outside the box hold 7.
    auto cell = [](int i) { return (i % 49) * 7 + (i / 49) * 11; }; // a scrambled order
    const std::vector<row> rows = {
        // 2000 values of 10 and 401 of 1000: median 10 (the mean would be 175).
        {"bright spot on a flat box", 121, 121, 60, 60, 0,
         [&](int i) { return cell(i) % 2401 < 401 ? 1000 : 10; }, 10},
        // 1000 gap zeros, 700 fives, 701 fifties: f = 1000, index 1700 is the 701st above
        // the gap: 50.
        {"gaps at or below the gap level are left out", 121, 121, 60, 60, 0,
         [&](int i) {
             const int c = (i * 1229) % 2401; // a permutation of the cells
             return c < 1000 ? 0 : c < 1700 ? 5 : 50;
         },
         50},
        // The same box with gap level -1: the zeros count, index 1200 is a five.
        {"gap level -1 counts the zeros", 121, 121, 60, 60, -1,
         [&](int i) {
             const int c = (i * 1229) % 2401;
             return c < 1000 ? 0 : c < 1700 ? 5 : 50;
         },
         5},
        // The nine cells at rows and columns 4, 24, 44 of the box are 5000, the rest 10:
        // median 10 however the box is searched.
        {"bright cells where a sample might be taken", 121, 121, 60, 60, 0,
         [&](int i) {
             const int bx = i % 49, by = i / 49;
             const bool nine =
                 (bx == 4 || bx == 24 || bx == 44) && (by == 4 || by == 24 || by == 44);
             return nine ? 5000 : 10;
         },
         10},
        // At most 1101 values of 10 (the nine sample cells among them), the rest 2000: 2000.
        {"median far above most samples", 121, 121, 60, 60, 0,
         [&](int i) {
             const int bx = i % 49, by = i / 49;
             const bool nine =
                 (bx == 4 || bx == 24 || bx == 44) && (by == 4 || by == 24 || by == 44);
             return nine || (i * 1229) % 2401 < 1092 ? 10 : 2000;
         },
         2000},
        // Every value at or below the gap level: the largest (0), raised to 1.
        {"nothing above the gap level", 121, 121, 60, 60, 0, [](int i) { return -(i % 3); }, 1},
        // A median of 0 with gap level -1 is raised to 1 too.
        {"a level below 1 becomes 1", 121, 121, 60, 60, -1,
         [](int i) { return i % 5 == 0 ? 3 : 0; }, 1},
        // At the corner of a 30 x 30 image: 625 pixels inside (525 of 7, 100 of 500), the rest
        // outside read 0 and are gaps: index 312 of the 625 is a 7 (the mean would be 86).
        {"box over the image corner", 30, 30, 0, 0, 0, [](int i) { return i < 100 ? 500 : 7; }, 7},
    };
    for (const row &r : rows) {
        test_image im(r.width, r.height, 7);
        if (r.width == 121) {
            for (int i = 0; i < 2401; i++)
                im.at(36 + i % 49, 36 + i / 49) = r.value(i);
        } else { // the inside part of the corner box, in row order
            int i = 0;
            for (int y = 0; y <= 24; y++)
                for (int x = 0; x <= 24; x++)
                    im.at(x, y) = r.value(i++);
        }
        ryzo_zero = r.zero;
        float bg = -1;
        find_peaksigma(im.v.data(), r.width, r.height, r.x, r.y, &bg);
        EXPECT_EQ(bg, r.expect) << r.what;
        bg = -1;
        int novf = 0;
        find_peaksigma_ovf(im.v.data(), r.width, r.height, r.x, r.y, &bg, 65000, &novf);
        EXPECT_EQ(bg, r.expect) << r.what << " (with overloads)";
    }
    ryzo_zero = 0;
}

// The median of the box straight from its definition: the 49 x 49 values (outside the image 0)
// sorted, f of them at or below the gap level; the value at (f + 2401) / 2, or the largest when
// all are at or below it; at least 1.
static int32_t sorted_box_median(const test_image &im, int x, int y, int32_t zero) {
    std::vector<int32_t> box;
    for (int j = y - 24; j <= y + 24; j++)
        for (int i = x - 24; i <= x + 24; i++)
            box.push_back(i < 0 || j < 0 || i >= im.width || j >= im.height
                              ? 0
                              : im.v[size_t(j) * im.width + i]);
    std::sort(box.begin(), box.end());
    const int f = int(std::upper_bound(box.begin(), box.end(), zero) - box.begin());
    const int32_t b = f == 2401 ? box[2400] : box[(f + 2401) / 2];
    return b < 1 ? 1 : b;
}

TEST_F(peak_search, box_levels_taken_together_are_the_medians_of_their_boxes) {
    struct frame {
        const char *what;
        int32_t zero;
        std::function<int32_t(int x, int y, uint32_t r)> value; // r: a random number
    } frames[] = {
        {"low counts with gap and bad-pixel codes", 0,
         [](int, int, uint32_t r) {
             return r % 13 == 0 ? 0 : r % 17 == 0 ? -2 : int32_t(20 + r % 30);
         }},
        // Left third near 60, the rest from 5,000 up: the high boxes lie far above the binned
        // values, the boxes over the step between.
        {"a step far beyond the binned range", 0,
         [](int x, int, uint32_t r) { return int32_t((x < 70 ? 60 : 5000 + 10 * x) + r % 9); }},
        // Mostly near 3,000, a corner near 10 with few of the points: medians there lie below
        // the binned values.
        {"a low corner under a high frame", 0,
         [](int x, int y, uint32_t r) { return int32_t((x < 50 && y < 50 ? 10 : 3000) + r % 7); }},
        // Gap level -1: zeros count as data, -1 and below do not; some boxes mostly gaps.
        {"gap level -1 with zero data and a gap band", -1,
         [](int x, int, uint32_t r) {
             return x >= 100 && x < 150 ? -1 : r % 5 == 0 ? 0 : int32_t(r % 4);
         }},
        {"values near the top of the int range", 0,
         [](int, int, uint32_t r) { return int32_t(2147483000 + r % 600); }},
        {"a slope over 1,500 values", 0,
         [](int x, int y, uint32_t r) { return int32_t(100 + 5 * x + 3 * y + r % 11); }},
    };
    for (const frame &f : frames) {
        // Wider than the usual test frame: boxes in many columns at once.
        test_image im(620, 180, 0);
        uint32_t seed = 99;
        auto rnd = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (int y = 0; y < im.height; y++)
            for (int x = 0; x < im.width; x++)
                im.at(x, y) = f.value(x, y, rnd());
        ryzo_zero = f.zero;
        // Random points, inside and over the border and a few outside, in no order; then a
        // dense run down and across, as neighbouring candidates come.
        std::vector<int> xs, ys;
        for (int i = 0; i < 400; i++) {
            xs.push_back(int(rnd() % (im.width + 20)) - 10);
            ys.push_back(int(rnd() % (im.height + 20)) - 10);
        }
        for (int y = 20; y < 160; y += 3)
            for (int x = 24 + y % 5; x < im.width - 20; x += 7)
                if (x >= 60 || y >= 60) xs.push_back(x), ys.push_back(y);
        for (auto [x, y] : {std::pair{30, 30}, {26, 40}, {40, 26}})
            xs.push_back(x), ys.push_back(y);
        // All the points at once (many close boxes), and a sparse few (boxes apart).
        std::vector<int> sparse_x, sparse_y;
        for (size_t i = 0; i < xs.size(); i += 97)
            sparse_x.push_back(xs[i]), sparse_y.push_back(ys[i]);
        for (auto [px, py] : {std::pair{&xs, &ys}, {&sparse_x, &sparse_y}}) {
            std::vector<int32_t> levels(px->size(), -5);
            ASSERT_EQ(box_backgrounds(im.v.data(), im.width, im.height, px->data(), py->data(),
                                      px->size(), levels.data()),
                      1);
            int wrong = 0;
            for (size_t i = 0; i < px->size(); i++) {
                const int x = (*px)[i], y = (*py)[i];
                const bool outside = x < 0 || y < 0 || x >= im.width || y >= im.height;
                const int32_t want = outside ? 0 : sorted_box_median(im, x, y, f.zero);
                if (levels[i] != want && wrong++ < 3)
                    ADD_FAILURE() << f.what << ", " << px->size() << " points: (" << x << "," << y
                                  << ") " << levels[i] << " != " << want;
            }
            EXPECT_EQ(wrong, 0) << f.what << ", " << px->size() << " points";
        }
    }
    ryzo_zero = 0;
}

// The slow search pixel by pixel, straight from its rules: the arms, Avoid Zero Pixels, the
// quick test, merging with recent records, measuring, close pairs. Its kept records, in row
// order.
static std::vector<dps_peak> slow_search_by_pixels(const test_image &im, int H, float minimum) {
    const int w = im.width, h = im.height, box = std::clamp(H, 3, 9);
    auto at = [&](int x, int y) { return im.v[size_t(y) * w + x]; };
    std::vector<dps_peak> recs;
    for (int y = H - 1; y <= h - H; y++)
        for (int x = H - 1; x <= w - H; x++) {
            const int32_t v = at(x, y);
            bool top = v >= 2;
            for (int d = 1; d < H && top; d++)
                top = at(x - d, y) <= v && at(x + d, y) <= v && at(x, y - d) <= v &&
                      at(x, y + d) <= v;
            if (!top || near_edge(im.v.data(), w, h, x, y)) continue;
            double core = 0, ring = 0;
            for (int j = y - 2; j <= y + 2; j++)
                for (int i = x - 2; i <= x + 2; i++)
                    if (i >= 0 && j >= 0 && i < w && j < h)
                        (std::abs(i - x) == 2 || std::abs(j - y) == 2 ? ring : core) += at(i, j);
            const double X9 = ring * 9 * 0.0625;
            const double root = std::sqrt(std::fabs(X9 + core));
            const double z = root > 0 ? (core - X9) / root : 0.0;
            if (z < 1.2) continue;
            bool settled = false;
            for (size_t k = recs.size(); k-- > 0 && std::fabs(recs[k].y - float(y)) < H;)
                if (std::fabs(recs[k].x - float(x)) < H) {
                    if (z > recs[k].isigma)
                        recs[k].y = float(y), recs[k].x = float(x), recs[k].isigma = float(z);
                    settled = true;
                    break;
                }
            if (!settled) recs.push_back({float(y), float(x), float(z), 0, 0});
        }
    for (dps_peak &p : recs) {
        double cx = p.x, cy = p.y;
        cmass(im.v.data(), w, h, int(p.x), int(p.y), &cx, &cy, box, box);
        p.x = float(cx), p.y = float(cy);
        float bg = 0;
        const double s = find_peaksigma(im.v.data(), w, h, int(cx + 0.5), int(cy + 0.5), &bg);
        p.background = bg;
        p.isigma = float(s) > minimum ? float(s) : PEAK_REJECTED;
    }
    for (size_t s = 0; s < recs.size(); s++)
        for (size_t r = s + 1; r < recs.size() && recs[s].isigma != PEAK_REJECTED; r++) {
            if (recs[r].isigma == PEAK_REJECTED) continue;
            if (recs[r].y - recs[s].y > 2.0 * H) break;
            if (std::fabs(recs[s].y - recs[r].y) < H && std::fabs(recs[s].x - recs[r].x) < H)
                (recs[s].isigma > recs[r].isigma ? recs[r] : recs[s]).isigma = PEAK_REJECTED;
        }
    std::erase_if(recs, [](const dps_peak &p) { return p.isigma == PEAK_REJECTED; });
    return recs;
}

TEST_F(peak_search, slow_search_equals_the_search_pixel_by_pixel) {
    // Wider than one run of the scan and no multiple of its lanes; spots at the ends of rows,
    // near a gap band and on noise, and plateaus of equal maxima.
    test_image im(613, 70, 60);
    im.noise(8);
    uint32_t seed = 5;
    for (int i = 0; i < 60; i++) {
        seed = seed * 1664525u + 1013904223u;
        im.spot(int((seed >> 8) % 613), 3 + int((seed >> 4) % 64), 150 + (seed >> 20) % 3000,
                0.7 + ((seed >> 12) % 10) / 10.0);
    }
    for (int x : {5, 6, 7, 511, 512, 513, 600, 605, 606, 607})
        im.spot(x, 35, 800);
    im.spot(376, 30, 900); // beside the gap band below, within Avoid Zero Pixels' reach
    im.spot(390, 50, 900);
    for (int y = 0; y < 70; y++)
        for (int x = 380; x < 386; x++)
            im.at(x, y) = y % 9 == 0 ? 60 : 0; // a gap band crossing a run of 64 columns
    for (int x = 100; x < 160; x++)
        im.at(x, 60) = im.at(x, 61) = 0; // a gap band along two rows
    im.spot(130, 55, 900);               // five rows above it
    for (int x = 200; x < 204; x++)
        im.at(x, 20) = 400; // a plateau
    for (int H : {5, 3, 8}) {
        const std::vector<dps_peak> want = slow_search_by_pixels(im, H, 5.0f);
        const dps_peak *out = nullptr;
        const int n = dps_peaksearch_slow(im.v.data(), im.width, im.height, 0, H, 0, 5.0f, &out);
        std::vector<dps_peak> got(out, out + n);
        auto row_order = [](const dps_peak &a, const dps_peak &b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        };
        std::sort(got.begin(), got.end(), row_order);
        std::vector<dps_peak> sorted_want = want;
        std::sort(sorted_want.begin(), sorted_want.end(), row_order);
        ASSERT_EQ(got.size(), sorted_want.size()) << "spacing " << H;
        EXPECT_GT(got.size(), 40u);
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].x, sorted_want[i].x) << i;
            EXPECT_EQ(got[i].y, sorted_want[i].y) << i;
            EXPECT_EQ(got[i].isigma, sorted_want[i].isigma) << i;
            EXPECT_EQ(got[i].background, sorted_want[i].background) << i;
        }
    }
}
