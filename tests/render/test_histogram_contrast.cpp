// Value histogram range classes and the automatic contrast rules.
#include "render/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace {

template <class V> void set_stats(const V &v) {
    image_imin = *std::min_element(v.begin(), v.end());
    image_imax = *std::max_element(v.begin(), v.end());
    image_iavg = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
}

std::vector<int> counted(const std::vector<int32_t> &v) {
    std::vector<int> h(HIST_BINS + 1, 7);
    EXPECT_EQ(ihist(v.data(), (int)v.size(), h.data()), 0);
    return h;
}

// Large images take the split counting: the counts are those of a plain count, for a narrow
// range (Pilatus-like, -2..336) and for one with values at both ends of the bins, also when the
// range statistics given to the counting are narrower than the values (a stale hint).
TEST(Histogram, LargeImagesCountExactly) {
    hist32bits = 0;
    for (int32_t top : {336, 60000}) {
        std::vector<int32_t> v(size_t(1) << 21);
        uint32_t x = 12345;
        for (auto &e : v) { // a small LCG: runs of equal values and scattered ones
            x = x * 1664525u + 1013904223u;
            e = (x >> 24) < 200 ? int32_t((x >> 8) % 4) - 2 : int32_t((x >> 8) % uint32_t(top + 3)) - 2;
        }
        v[17] = top;
        set_stats(v);
        for (bool stale : {false, true}) {
            SCOPED_TRACE(std::to_string(top) + (stale ? " stale range" : ""));
            std::vector<int> want(HIST_BINS + 1, 0);
            for (int32_t e : v) want[size_t(e + 2)]++; // the shift by 2 of the -2..top range
            std::vector<int> h(HIST_BINS + 1, 0);
            if (stale) { // the counting alone, under a range narrower than the values
                image_imin = 0;
                image_imax = top / 2;
                ihistL3(v.data(), int(v.size()), h.data(), 2);
                set_stats(v);
            } else {
                h = counted(v);
                EXPECT_EQ(hist_offset, 2.0);
            }
            EXPECT_TRUE(std::equal(h.begin(), h.begin() + HIST_BINS, want.begin()));
        }
    }
}

// Faint images are counted eight values wide from the range's low end while few values fall
// outside that window. The counts are those of a plain count when the window holds the whole
// image, when strong values end it part way, when values lie just outside it, when the window
// would run past the largest 32-bit value, and when its values lie above a counted range.
TEST(Histogram, FaintImagesCountExactly) {
    constexpr size_t n = (size_t(1) << 20) + 13; // the split counting needs 2^20 values
    struct Case {
        const char *name;
        int32_t hint_min, hint_max;
        int call; // 3: ihistL3 with the offset below, 4: ihistL4 (counts up to 64536, offset 1000)
        int offset;
        std::function<int32_t(size_t, uint32_t)> value;
    } cases[] = {
        {"faint, a few hot pixels", -2, 336, 3, 2,
         [](size_t i, uint32_t r) {
             return i % 997 == 0 ? int32_t(r % 337) : int32_t(r % 100 < 90 ? r % 3 : r % 8) - 2;
         }},
        {"faint then strong", -1, 60000, 3, 1,
         [](size_t i, uint32_t r) {
             return i < n / 2 ? int32_t(r % 8) - 1 : int32_t(r % 60001) - 1;
         }},
        {"just outside the window", 0, 9, 3, 0,
         [](size_t i, uint32_t r) { return i % 61 == 0 ? int32_t(8 + r % 2) : int32_t(r % 8); }},
        // a stale range at the top of the 32-bit values, while the counted ones lie at the bottom
        {"window at the top of the 32-bit range", INT32_MAX - 2, INT32_MAX, 3, INT32_MAX,
         [](size_t i, uint32_t r) {
             return i % 5 == 0 ? INT32_MIN + 1 + int32_t(r % 6) : INT32_MAX - int32_t(r % 3);
         }},
        {"window above the counted range", 64533, 64540, 4, 1000,
         [](size_t, uint32_t r) { return 64533 + int32_t(r % 8); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> v(n);
        uint32_t x = 99;
        for (size_t i = 0; i < n; i++) {
            x = x * 1664525u + 1013904223u;
            v[i] = c.value(i, x >> 8);
        }
        std::vector<int> want(HIST_BINS + 1, 0);
        for (int32_t e : v) {
            const int64_t b = int64_t(e) + c.offset;
            if (c.call == 4 && e > 64536) continue;
            if (b >= 0 && b <= HIST_BINS - 1) want[size_t(b)]++;
        }
        std::vector<int> h(HIST_BINS + 1, 0);
        image_imin = c.hint_min;
        image_imax = c.hint_max;
        if (c.call == 3)
            ihistL3(v.data(), int(n), h.data(), c.offset);
        else
            ihistL4(v.data(), int(n), h.data());
        EXPECT_EQ(h, want);
    }
}

TEST(Histogram, RangeClassesChooseTheMapping) {
    hist32bits = 0;
    { // values 0..65536: direct, the last value in the last bin
        std::vector<int32_t> v(65537);
        std::iota(v.begin(), v.end(), 0);
        set_stats(v);
        auto h = counted(v);
        EXPECT_EQ(hist_offset, 0.0);
        EXPECT_EQ(hist_factor, 1.0);
        EXPECT_EQ(std::count(h.begin(), h.begin() + HIST_BINS, 1), HIST_BINS);
    }
    { // -2..60000: shifted by 2, all counted
        std::vector<int32_t> v{-2, -1, 0, 5, 60000};
        set_stats(v);
        auto h = counted(v);
        EXPECT_EQ(hist_offset, 2.0);
        EXPECT_EQ(h[0] + h[1] + h[2] + h[7] + h[60002], 5);
    }
    { // -5..100000, mean 300: offset 1000, above 64536 not counted
        std::vector<int32_t> v(1000, 200);
        v[0] = -5;
        v[1] = 100000;
        v[2] = 64536;
        set_stats(v);
        image_iavg = 300;
        auto h = counted(v);
        EXPECT_EQ(hist_offset, 1000.0);
        EXPECT_EQ(h[995], 1);
        EXPECT_EQ(h[65536], 1);
        EXPECT_EQ(std::accumulate(h.begin(), h.begin() + HIST_BINS, 0), 999);
    }
    { // -3000..100000: below -1000 not counted either
        std::vector<int32_t> v(1000, 200);
        v[0] = -3000;
        v[1] = 100000;
        set_stats(v);
        image_iavg = 300;
        auto h = counted(v);
        EXPECT_EQ(hist_offset, 1000.0);
        EXPECT_EQ(std::accumulate(h.begin(), h.begin() + HIST_BINS, 0), 998);
        // the same image with -hist32bits takes the wide-range mapping
        hist32bits = 1;
        counted(v);
        EXPECT_NE(hist_offset, 1000.0);
        hist32bits = 0;
    }
}

// In the display's use, the reader's figures give ihist the counts and mapping it would count
// itself, in every range class, also where they must decline (values beyond the counted range
// that the class would count) or differ from the values handed in.
TEST(Histogram, ReaderFiguresGiveTheCountsOfEveryClass) {
    hist32bits = 0;
    struct {
        const char *name;
        std::vector<int32_t> values;
        double mean; // 0: the values' own
    } cases[] = {
        {"direct, 0..65536", {0, 1, 1, 2, 65536, 7, 0}, 0},
        {"shifted, -2..60000", {-2, -1, 0, 0, 5, 60000, 3}, 0},
        {"shifted, mean above 1200", {-2, 3000, 3001, 5000}, 0},
        {"shifted beyond the counts, -1500..100", {-1500, -2, 0, 100}, 0},
        {"offset 1000, -5..100000", {-5, 200, 200, 64536, 64537, 100000}, 300},
        {"offset 1000, mean above 1200", {-5, 2000, 3000, 100000}, 1500},
        {"offset 1000, -3000..100000", {-3000, -1000, -999, 200, 100000}, 300},
        {"wide range", {-100000, 5, 6, 7, 5000000}, 70000},
    };
    for (auto &c : cases) {
        std::vector<int32_t> v;
        for (int k = 0; k < 300; k++) // long enough for the window count
            v.insert(v.end(), c.values.begin(), c.values.end());
        set_stats(v);
        if (c.mean != 0) image_iavg = c.mean;
        const std::vector<int> want = counted(v);
        const double offset = hist_offset, factor = hist_factor;
        figures_begin(reader_figures);
        figures_add(reader_figures, v.data(), (int)v.size());
        figures_publish(reader_figures, v.data(), (int64_t)v.size());
        reader_figures.in_use = true;
        const std::vector<int> got = counted(v);
        EXPECT_EQ(hist_offset, offset) << c.name;
        EXPECT_EQ(hist_factor, factor) << c.name;
        EXPECT_TRUE(got == want) << c.name;
        // Figures of other values (a copy) are not taken.
        std::vector<int32_t> copy = v;
        copy[0] = copy[1];
        EXPECT_TRUE(counted(copy) != want || copy == v) << c.name;
        forget_reader_figures();
    }
}

TEST(Histogram, WideRangeRecountsWhenOneValueDominates) {
    // Nearly every value at the minimum and one far above: the x1000 pass runs, the low
    // point is the minimum, and every bin stays within the histogram.
    std::vector<int32_t> v(10000, -100000);
    for (int i = 0; i < 50; i++)
        v[i] = -100000 + i;
    v.back() = 2000000000;
    set_stats(v);
    auto h = counted(v);
    EXPECT_EQ(h[HIST_BINS], 7); // the counter past the last bin is never written
    const int64_t total = std::accumulate(h.begin(), h.begin() + HIST_BINS, (int64_t)0);
    EXPECT_GT(total, 0);
    EXPECT_LE(total, (int64_t)v.size());
    // -100000 is the low point: its bin is rint((-100000 + offset) * factor) and holds it.
    const double b = std::rint((-100000 + hist_offset) * hist_factor);
    ASSERT_GE(b, 0);
    EXPECT_GE(h[(int)b], 9900);
}

TEST(Histogram, WideRangeCentresASpanThatFits) {
    // -3000..3000 and one far value, forced wide: the 1 % span fits the bins unscaled, so it
    // is centred with factor 1 and the far value, beyond the last bin, is skipped.
    std::vector<int32_t> v;
    for (int x = -3000; x <= 3000; x++)
        v.push_back(x);
    v.push_back(100000);
    set_stats(v);
    hist32bits = 1;
    auto h = counted(v);
    hist32bits = 0;
    EXPECT_EQ(hist_factor, 1.0);
    EXPECT_GT(hist_offset, 3000.0);
    EXPECT_LT(hist_offset, 65536.0 - 3000.0);
    EXPECT_EQ(std::accumulate(h.begin(), h.begin() + HIST_BINS, 0), 6001);
    EXPECT_EQ(h[HIST_BINS], 7);
}

TEST(Histogram, EmptyCountLeavesTheHistogramAlone) {
    std::vector<int> h(HIST_BINS + 1, 3);
    int32_t v = 1;
    EXPECT_EQ(ihist(&v, 0, h.data()), -1);
    EXPECT_EQ(h[0], 3);
    EXPECT_EQ(ihist(&v, 1, nullptr), -1);
}

TEST(Histogram, RectangleCornersInAnyOrderAndClamped) {
    std::vector<int32_t> img(10 * 10);
    std::iota(img.begin(), img.end(), 0);
    hist_offset = 0;
    hist_factor = 1;
    std::vector<int> a(200), b(200);
    ihist2(img.data(), 10, 10, 2, 3, 5, 7, a.data(), 199);
    ihist2(img.data(), 10, 10, 5, 7, 2, 3, b.data(), 199);
    EXPECT_EQ(a, b);
    EXPECT_EQ(magnify_imin, 32);
    EXPECT_EQ(magnify_imax, 75);
    ihist2(img.data(), 10, 10, -5, -5, 50, 50, a.data(), 199);
    EXPECT_EQ(std::accumulate(a.begin(), a.end(), 0), 100);
}

// A histogram with counts 1000 in bins 1..7 and one pixel at 5000.
std::vector<int> tail_histogram() {
    std::vector<int> h(HIST_BINS + 1, 0);
    for (int b = 0; b <= 7; b++)
        h[b] = 1000;
    h[5000] = 1;
    return h;
}

TEST(Contrast, EndRulesForSmallCountImages) {
    hist_offset = 0;
    hist_factor = 1;
    sum_slabs = 1;
    slab_thickness = 1;
    image_imin = 0;
    image_imax = 5000;
    struct {
        double mean;
        int want;
    } cases[] = {{1.5, 5}, {5, 11}, {12, 8}};
    for (auto c : cases) {
        auto h = tail_histogram();
        image_iavg = c.mean;
        EXPECT_EQ(get_hist_end(h.data(), 65536, 8e-4), c.want) << c.mean;
    }
}

// Beginning and end worked by hand on sparse histograms, direct and mapped.
TEST(Contrast, BeginAndEndWorkedByHand) {
    sum_slabs = 1;
    slab_thickness = 1;
    { // Direct, minimum 10: the walk starts at bin 12 (10 + 1, + 1 for a range over 10). The
        // floor is 4 (second-largest count 60 < 400). 50 / 10010 < 1 %, 110 / 10010 >= 1 %:
        // k = 30, beginning 29 (at 2 % the walk would go on to bin 40).
        hist_offset = 0;
        hist_factor = 1;
        image_imin = 10;
        image_imax = 1000;
        image_iavg = 200;
        std::vector<int> h(HIST_BINS + 1, 0);
        h[20] = 50;
        h[30] = 60;
        h[40] = 9900;
        EXPECT_EQ(get_hist_begin(h.data(), 65536), 29);
    }
    // Mapped: bin = rint((v + 100) x 0.5); the value 0 and the code -1 both fall in bin 50,
    // which is left out and restored. Minimum -20, maximum 5000, mean 300.
    hist_offset = 100;
    hist_factor = 0.5;
    image_imin = -20;
    image_imax = 5000;
    image_iavg = 300;
    std::vector<int> h(HIST_BINS + 1, 0);
    h[45] = 30;
    h[50] = 99999;
    h[60] = 150;
    h[70] = 9800;
    h[1000] = 20;
    h[1100] = 5;
    h[2000] = 2;
    // Beginning: start trunc(80 x 0.5 + 0.5) + 1 + 1 = 42; floor 4; S = 30 + 150 + 9800 +
    // 20 + 5 = 10005; 30 / S < 1 %, 180 / S >= 1 % at bin 60 (at 2 %: bin 70): value
    // trunc(60 / 0.5 - 100 + 0.5) = 20, minus 1.
    EXPECT_EQ(get_hist_begin(h.data(), 65536), 19);
    // End: first count at bin 45, more than 10 there and mean >= 60: the scan starts at 75.
    // Highest bin 2000, so n = 1999; D = 5 (second largest of 20, 5, 2); floor max(4, 0) = 4;
    // S = 10005 over bins 1..1999. Down from 1999: 5 / S < 8e-4, 25 / S >= 8e-4 at bin 1000:
    // value trunc(2000 - 100 + 0.5) = 1900, end 1901.
    EXPECT_EQ(get_hist_end(h.data(), 65536, 8e-4), 1901);
    // Highest significant value: floor 4 / 2 = 2, the first bin above it from the top is 1100:
    // value 2100, end 2101.
    EXPECT_EQ(get_hist_end(h.data(), 65536, -1), 2101);
    EXPECT_EQ(h[50], 99999);
}

TEST(Contrast, ZeroAndMaskedBinsNeverInfluenceAndAreRestored) {
    hist_offset = 1000; // masked -1 at bin 999, zero at bin 1000
    hist_factor = 1;
    image_imin = -1;
    image_imax = 60000;
    image_iavg = 300;
    std::vector<int> h(HIST_BINS + 1, 0);
    for (int v = 1; v < 400; v++)
        h[1000 + v] = 50;
    auto quiet = h;
    h[999] = 900000;
    h[1000] = 800000;
    const int end = get_hist_end(h.data(), 65536, 8e-4);
    const int begin = get_hist_begin(h.data(), 65536);
    EXPECT_EQ(end, get_hist_end(quiet.data(), 65536, 8e-4));
    EXPECT_EQ(begin, get_hist_begin(quiet.data(), 65536));
    EXPECT_EQ(h[999], 900000);
    EXPECT_EQ(h[1000], 800000);
}

TEST(Contrast, ConstantImage) {
    std::vector<int> h(HIST_BINS + 1, 0);
    hist_offset = 0;
    hist_factor = 1;
    image_imin = image_imax = 7;
    image_iavg = 7;
    EXPECT_EQ(get_hist_end(h.data(), 65536, 8e-4), 8);
    EXPECT_EQ(get_hist_begin(h.data(), 65536), 6);
    image_imin = image_imax = 1;
    image_iavg = 1;
    EXPECT_EQ(get_hist_begin(h.data(), 65536), 0);
}

// calculate_hist on a small image with fixed limits and the weak-data switch.
struct CalculateHist : ::testing::Test {
    image_record rec;
    void SetUp() override {
        standalone = 1;
        fastsmv = 0;
        use_old_contrast = 0;
        contrast_set = contrast_min_set = contrast_max_set = 0;
        weak_data_set = no_padsmooth = 0;
        padsmooth = 0;
        rec.total_pixels_x = 100;
        rec.total_pixels_y = 100;
        rec.idata.assign(10000, 0);
        for (int i = 0; i < 10000; i++)
            rec.idata[i] = i % 50;
        set_stats(rec.idata);
    }
    void run() { calculate_hist(rec, image_imax, 0, image_iavg); }
};

TEST_F(CalculateHist, FixedLimitsWinAndAreOrdered) {
    hist_begin = 10;
    hist_end = 500;
    contrast_set = 1;
    run();
    EXPECT_EQ(hist_begin, 10);
    EXPECT_EQ(hist_end, 500);
    hist_begin = 500;
    hist_end = 10;
    run();
    EXPECT_EQ(hist_begin, 10);
    EXPECT_EQ(hist_end, 500);
    contrast_set = 0;
    hist_begin = NOT_SET;
    hist_end = 300;
    contrast_max_set = 1;
    run();
    EXPECT_EQ(hist_end, 300);
    EXPECT_NE(hist_begin, NOT_SET);
    contrast_max_set = 0;
}

TEST_F(CalculateHist, OldRuleGivesSmallImagesTheWindowOneToHundred) {
    // Values 0..49: whatever the old rule's end, it is capped at the maximum 49, so it lies
    // in 0..99 and the window becomes 1..100. The default rule does not.
    use_old_contrast = 1;
    run();
    EXPECT_EQ(hist_begin, 1);
    EXPECT_EQ(hist_end, 100);
    use_old_contrast = 0;
    run();
    EXPECT_LT(hist_end, 100);
}

TEST_F(CalculateHist, WeakDataSwitchFollowsMeanAndEnd) {
    // Mean 2.5: weak data on with an end of 14, off with 15; -no_weak_data never switches.
    rec.idata.assign(10000, 2);
    for (int i = 0; i < 5000; i++)
        rec.idata[i] = 3;
    set_stats(rec.idata);
    hist_end = 14;
    contrast_max_set = 1;
    hist_begin = NOT_SET;
    run();
    EXPECT_EQ(padsmooth, 1);
    hist_end = 15;
    run();
    EXPECT_EQ(padsmooth, 0);
    no_padsmooth = 1;
    hist_end = 14;
    run();
    EXPECT_EQ(padsmooth, 0);
    contrast_max_set = 0;
}

} // namespace
