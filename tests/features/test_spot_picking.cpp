// Clicks on spots (add at the maximum, remove, show), the Find Peaks command, and the overlay
// arithmetic of the spot list.
#include "spot_fixture.hpp"

#include <cmath>
#include <map>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::map<Widget, std::string> fields; // what the spot-info fields show
std::string field_texts[16];

Widget fake(int i) { return reinterpret_cast<Widget>(field_texts + i); }

class picking : public spot_files {
  protected:
    std::vector<int32_t> image;
    void SetUp() override {
        spot_files::SetUp();
        image_width = 100;
        image_height = 80;
        image.assign(size_t(image_width) * image_height, 10);
        data_ptr = image.data();
        image_up = 0;
        fields.clear();
        field_set_hook = [](Widget w, const char *t) { fields[w] = t; };
        spot_fields.h = fake(0);
        spot_fields.k = fake(1);
        spot_fields.l = fake(2);
        spot_fields.x = fake(3);
        spot_fields.y = fake(4);
        standalone = 0;
        // Find Peaks as the viewer starts: an interactive search with the switches' first
        // settings.
        find_peaks = 0;
        ignore_ice_toggle = 0;
        fast_peak_search_toggle = 1;
        avoid_zero_pixels_toggle = 1;
    }
    void TearDown() override {
        data_ptr = nullptr;
        field_set_hook = nullptr;
        field_get_hook = nullptr;
        spot_fields = spot_window_fields{};
        spot_files::TearDown();
    }
    // A list loaded from an own list, shown.
    void load_list(const std::string &text) {
        write("l.ryz", text);
        ASSERT_GE(load_predictions_ryz("l.ryz", &reflection, 0), 1);
        show_predictions = 1;
    }
};

TEST_F(picking, peak_max_averages_tied_maxima_rounding_down) {
    image[size_t(20) * 100 + 10] = 50;
    image[size_t(20) * 100 + 13] = 50;
    int px = 0, py = 0;
    peak_max_old(image.data(), 100, 80, 12, 20, &px, &py);
    EXPECT_EQ(px, 11);
    EXPECT_EQ(py, 20);
    // At the corner only the pixels inside count; a flat patch averages all of them.
    peak_max_old(image.data(), 100, 80, 0, 0, &px, &py);
    EXPECT_EQ(px, 1); // columns 0..3, rows 0..3: mean 1.5 rounded down
    EXPECT_EQ(py, 1);
}

TEST_F(picking, adding_needs_two_pixels_from_every_spot_and_rewrites_the_peak_file) {
    image[size_t(50) * 100 + 40] = 1000; // the maximum near the clicks below
    load_list("41.5 50\n");
    hkl_spot_mode = 1;
    CaptureStderr();
    EXPECT_EQ(find_reflection(42, 51), -1); // 1.5 px from the spot at (41.5, 50)
    GetCapturedStderr();
    EXPECT_EQ(reflection.count, 1);
    load_list("42 50\n");
    EXPECT_EQ(find_reflection(42, 51), 1); // 2 px: added at the centre of mass
    EXPECT_EQ(reflection.count, 2);
    EXPECT_NEAR(at(1).x, 40, 0.01);
    EXPECT_NEAR(at(1).y, 50, 0.01);
    EXPECT_EQ(lines("peaks.file"),
              (std::vector<std::string>{"DPS-PF A1.0", "50.00 42.00", "50.00 40.00"}));
    // Nothing is added with the spots hidden or to an empty list.
    show_predictions = 0;
    EXPECT_EQ(find_reflection(10, 10), -1);
    reflection = spot_list{};
    show_predictions = 1;
    EXPECT_EQ(find_reflection(10, 10), -1);
}

TEST_F(picking, removing_keeps_the_count_and_the_next_click_finds_the_next_spot) {
    load_list("10 10 1 2 3\n14 10 4 5 6\n");
    hkl_spot_mode = 2;
    hkl_pixel_mode = 1;
    EXPECT_EQ(find_reflection(11, 10), 0);
    EXPECT_EQ(reflection.count, 2);
    EXPECT_EQ(at(0).x, NOT_SET);
    EXPECT_EQ(at(0).h, 1);
    EXPECT_EQ(fields[fake(0)], "1");
    EXPECT_EQ(fields[fake(3)], "10.00");
    EXPECT_EQ(lines("peaks.file"), (std::vector<std::string>{"DPS-PF A1.0", "10.00 14.00"}));
    EXPECT_EQ(find_reflection(11, 10), 1);
    EXPECT_EQ(fields[fake(2)], "6");
    // Nothing within 10 pixels: the fields are emptied.
    EXPECT_EQ(find_reflection(11, 10), -1);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(fields[fake(i)], "") << i;
    hkl_spot_mode = 7;
    CaptureStderr();
    EXPECT_EQ(find_reflection(11, 10), -1);
    EXPECT_EQ(GetCapturedStderr(), "find_reflection: Bad data\n");
}

TEST_F(picking, show_mode_in_millimetres_measures_y_from_the_lower_left) {
    load_list("10 0\n10 79\n");
    hkl_spot_mode = 3;
    ASSERT_EQ(find_reflection(10, 0), 0);
    const double top = atof(fields[fake(4)].c_str());
    ASSERT_EQ(find_reflection(10, 79), 1);
    const double bottom = atof(fields[fake(4)].c_str());
    EXPECT_NEAR(top, 7.95, 1e-9);
    EXPECT_NEAR(bottom, 0.05, 1e-9);
    EXPECT_EQ(at(0).x, 10); // showing changes nothing
}

TEST_F(picking, find_peaks_reads_the_fields_and_loads_the_result) {
    static std::map<Widget, std::string> given;
    given = {{fake(5), "20"}, {fake(6), "3"}, {fake(7), "6.9"}};
    field_get_hook = [](Widget w, std::string &t) {
        t = given[w];
        return 1;
    };
    spot_fields.max_spots = fake(5);
    spot_fields.min_isigma = fake(6);
    spot_fields.min_spacing = fake(7);
    for (auto [x, y] : {std::pair{30, 20}, std::pair{60, 50}}) {
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                image[size_t(y + dy) * 100 + size_t(x + dx)] = dx == 0 && dy == 0 ? 5000 : 2000;
    }
    CaptureStderr();
    ryzo_peak_search();
    std::string err = GetCapturedStderr();
    EXPECT_EQ(DPSMaxSpots, 20);
    EXPECT_DOUBLE_EQ(DPSMinSigma, 3);
    EXPECT_EQ(DPSSpotSpacing, 6);
    ASSERT_EQ(reflection.count, 2) << err;
    EXPECT_NE(err.find("2 Peaks"), std::string::npos) << err;
    EXPECT_EQ(prediction_format, 2);
    EXPECT_EQ(show_predictions, 1);
    // With -peaks_ryz and the lower-right origin the list comes from peaks.ryz, written in the
    // user's numbers and read back onto the same pixels.
    peaks_ryz = 1;
    scan_origin_px = 4;
    const std::vector<spot_entry> before(reflection.entries.begin(),
                                         reflection.entries.begin() + 2);
    CaptureStderr();
    ryzo_peak_search();
    GetCapturedStderr();
    ASSERT_EQ(reflection.count, 2);
    EXPECT_EQ(prediction_format, 1);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(at(i).x, before[size_t(i)].x, 0.01) << i;
        EXPECT_NEAR(at(i).y, before[size_t(i)].y, 0.01) << i;
        EXPECT_GT(at(i).value, 3);
    }
    const auto ryz = lines("peaks.ryz");
    ASSERT_EQ(ryz.size(), 2u);
    float ux = 0, uy = 0;
    ASSERT_EQ(sscanf(ryz[0].c_str(), "%f %f", &ux, &uy), 2);
    EXPECT_NEAR(ux, 99 - at(0).x, 0.01);
    EXPECT_NEAR(uy, 79 - at(0).y, 0.01);
}

TEST_F(picking, overlay_arithmetic) {
    screen_rect r;
    // Box of 7 around (10, 20) at scale 0.5, picture at (3, 4): corner rint(6.5 * 0.5) + 3.
    ASSERT_EQ(image_spot_box(10, 20, 7, 7, 0.5, 3, 4, &r), 1);
    EXPECT_EQ(r.x, 6);     // rint(3.25) + 3
    EXPECT_EQ(r.y, 12);    // rint(8.25) + 4
    EXPECT_EQ(r.width, 4); // rint(3.5), ties to even
    // Far off at a high zoom: clamped, never wrapped; not finite: nothing.
    ASSERT_EQ(image_spot_box(1e6, -1e6, 7, 7, 64, 0, 0, &r), 1);
    EXPECT_EQ(r.x, 32767);
    EXPECT_EQ(r.y, -32768);
    EXPECT_EQ(image_spot_box(NAN, 0, 7, 7, 1, 0, 0, &r), 0);
    const struct { int m, width; } widths[] = {{1, 2}, {8, 2}, {12, 3}, {15, 3}, {16, 3}, {128, 3}};
    for (auto w : widths)
        EXPECT_EQ(magnify_line_width(w.m), w.width) << w.m;
    const struct {
        float size;
        int r;
    } radii[] = {{5, 5}, {2.5f, 2}, {4096, 4096}, {4097, 0}, {-1, 0}, {NAN, 0}, {INFINITY, 0}};
    for (auto c : radii)
        EXPECT_EQ(spot_type_radius(c.size), c.r) << c.size;
    spot_list l;
    l.spot_ellipse[0] = 0.6f;
    l.spot_ellipse[1] = 0.4f;
    EXPECT_EQ(image_integration_radius(l, 0.1), 4); // rint(5 - 1)
    EXPECT_NEAR(magnify_integration_radius(l, 0.1), 5, 1e-6);
    l.spot_ellipse[0] = l.spot_ellipse[1] = 0.1f;
    EXPECT_EQ(image_integration_radius(l, 0.1), 0);
    int bw = 0, bh = 0;
    l.raster_width = 0;
    l.raster_height = 5;
    image_box_size(l, &bw, &bh);
    EXPECT_EQ(bw, 28);
    EXPECT_EQ(bh, 28);
}

} // namespace
