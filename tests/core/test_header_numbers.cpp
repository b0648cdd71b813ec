// Header integers: a table of texts read whole in 64 bits against a range (the edges of the
// 32 and 64-bit ranges, numbers that atoi and "%d" would wrap, junk after the digits), and the
// refusal message naming the key. Header reals: a table against the quantities' ranges (NaN,
// infinities, overflow through the unit, absurd sizes), and the same message.
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>

// Each row gives a text, a range and what read_int_in_range must make of them. Blanks and a sign
// before the digits are accepted. What follows the digits decides between NUMBER_OK and
// NUMBER_JUNK: a blank or line end is fine, a letter or point touching them is not. So "2147483647
// counts" passes while "1024abc" is junk, though its 1024 is still stored.
TEST(HeaderNumbers, ReadWholeWithinTheRange) {
    constexpr int64_t I32_MIN = INT32_MIN, I32_MAX = INT32_MAX;
    struct number_case {
        const char *text;
        int64_t lo, hi;
        int result;
        int64_t value;     // held to the range, whenever there are digits
        // Counted from the start of the text, so leading blanks and the sign are included: "
        // \t+17" ends at 6, and "12.5" ends at 2, on the point.
        size_t digits_end; // where *end points
    };
    // Rows sit in pairs on both sides of an edge, such as 2147483647 and 2147483648. The length of
    // the text decides nothing: 24 digits that are mostly zeros read as 42, while the 23 nines
    // after a minus sign are held to -5.
    const number_case cases[] = {
        {"2463", I32_MIN, I32_MAX, NUMBER_OK, 2463, 4},
        {"  \t+17\r\n", I32_MIN, I32_MAX, NUMBER_OK, 17, 6},
        {"-2147483648", I32_MIN, I32_MAX, NUMBER_OK, I32_MIN, 11},
        {"2147483647 counts", I32_MIN, I32_MAX, NUMBER_OK, I32_MAX, 10},
        {"2147483648", I32_MIN, I32_MAX, NUMBER_OUTSIDE, I32_MAX, 10},
        {"-2147483649", I32_MIN, I32_MAX, NUMBER_OUTSIDE, I32_MIN, 11},
        {"4294967783", I32_MIN, I32_MAX, NUMBER_OUTSIDE, I32_MAX, 10}, // "%d" reads 487
        {"4294967297", I32_MIN, I32_MAX, NUMBER_OUTSIDE, I32_MAX, 10}, // atoi reads 1
        {"4294967297", INT64_MIN, INT64_MAX, NUMBER_OK, 4294967297LL, 10},
        {"9223372036854775807", INT64_MIN, INT64_MAX, NUMBER_OK, INT64_MAX, 19},
        {"-9223372036854775808", INT64_MIN, INT64_MAX, NUMBER_OK, INT64_MIN, 20},
        {"9223372036854775808", INT64_MIN, INT64_MAX, NUMBER_OUTSIDE, INT64_MAX, 19},
        {"-9223372036854775809", INT64_MIN, INT64_MAX, NUMBER_OUTSIDE, INT64_MIN, 20},
        {"-99999999999999999999999", -5, 5, NUMBER_OUTSIDE, -5, 24},
        {"18446744073709551617", INT64_MIN, INT64_MAX, NUMBER_OUTSIDE, INT64_MAX, 20}, // wraps to 1
        {"000000000000000000000042", 0, 100, NUMBER_OK, 42, 24},
        {"16", 1, 15, NUMBER_OUTSIDE, 15, 2},
        {"0", 1, 15, NUMBER_OUTSIDE, 1, 1},
        {"15", 1, 15, NUMBER_OK, 15, 2},
        {"1024abc", I32_MIN, I32_MAX, NUMBER_JUNK, 1024, 4},
        {"12.5", I32_MIN, I32_MAX, NUMBER_JUNK, 12, 2},
        {"1e3", I32_MIN, I32_MAX, NUMBER_JUNK, 1, 1},
        {"0x10", I32_MIN, I32_MAX, NUMBER_JUNK, 0, 1},
        {"", I32_MIN, I32_MAX, NUMBER_NONE, 0, 0},
        {"   ", I32_MIN, I32_MAX, NUMBER_NONE, 0, 0},
        {"-", I32_MIN, I32_MAX, NUMBER_NONE, 0, 0},
        {"abc", I32_MIN, I32_MAX, NUMBER_NONE, 0, 0},
    };
    for (const auto &c : cases) {
        // No row expects -77, so finding it afterwards proves that nothing was stored.
        int64_t v = -77;
        const char *end = nullptr;
        EXPECT_EQ(read_int_in_range(c.text, c.lo, c.hi, &v, &end), c.result) << c.text;
        // A number outside the range still stores the nearest limit, as "16" in 1..15 gives 15 and
        // "0" gives 1. Only a text without digits leaves v alone.
        EXPECT_EQ(v, c.result == NUMBER_NONE ? -77 : c.value) << c.text;
        // Where there are no digits the table's 0 is a filler, and the end pointer is not checked.
        if (c.result != NUMBER_NONE) {
            EXPECT_EQ(size_t(end - c.text), c.digits_end) << c.text;
        }
    }
}

// header_int returns 1 when it stores a number, 0 when the text holds none and -1 when it refuses
// one; only the refusal prints.
TEST(HeaderNumbers, RefusalNamesTheKeyAndTheValueAsWritten) {
    int32_t v = 5;
    // GoogleTest allows one stderr capture at a time, so each CaptureStderr needs its
    // GetCapturedStderr before the next one starts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(header_int("x.cbf", "X-Binary-Size-Fastest-Dimension", "  4294967783\r\n", INT32_MIN,
                         INT32_MAX, &v),
              -1);
    // The message shows the digits of the header, not the limit 2147483647 they would be held to,
    // and drops the blanks and line end around them.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ryzo: x.cbf: header value X-Binary-Size-Fastest-Dimension = 4294967783 does not "
              "fit\n");
    // Unlike read_int_in_range, which stores the nearest limit, a refusal here leaves the caller's
    // value as it was.
    EXPECT_EQ(v, 5);

    // No number: nothing said, the caller's default stays.
    testing::internal::CaptureStderr();
    EXPECT_EQ(header_int("x.cbf", "Count_cutoff", " counts", INT32_MIN, INT32_MAX, &v), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(v, 5);
    // Only the first of several numbers is taken; the blank after 768 keeps the second one from
    // counting as junk.
    EXPECT_EQ(header_int("x.cbf", "NCOLS", "  768    1", INT32_MIN, INT32_MAX, &v), 1);
    EXPECT_EQ(v, 768);

    // header_field_within takes a number that is already an integer, so it only checks the range
    // and reports.
    testing::internal::CaptureStderr();
    EXPECT_EQ(header_field_within("x.img", "pix_num y", -3, 1, 20000), -1);
    // Both limits belong to the range: 20000 is accepted against 1..20000 and adds nothing to the
    // captured text.
    EXPECT_EQ(header_field_within("x.img", "pix_num y", 20000, 1, 20000), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ryzo: x.img: header value pix_num y = -3 does not fit\n");
}

// Header reals: finite and within the quantity's range after the unit, else refused; text after
// the number is allowed (units), and a value with no number is no refusal.
TEST(HeaderNumbers, RealsFiniteAndWithinTheirRange) {
    const std::string sixty(60, '9');
    struct real_case {
        std::string text;
        // Multiplies the number before the range is checked, so the limits apply to the product:
        // "0.25 m" with 1000 is tested as 250.
        double unit;
        real_range range;
        int result;
        double value;      // when NUMBER_OK
        // The end of the number itself, before any unit: 6 for "  0.25 m", counting the two
        // leading blanks.
        size_t number_end; // where *end points
    };
    // For the size ranges used here an exact 0 passes, but a value between 0 and 0.001 does not,
    // so 0 needs its own rows apart from the lower limit.
    const real_case cases[] = {
        {"0.9795", 1, WAVELENGTH_RANGE_A, NUMBER_OK, 0.9795, 6},
        {"  0.25 m\r\n", 1000, DISTANCE_RANGE_MM, NUMBER_OK, 250, 6},
        {"172e-6 m x 172e-6 m", 1000, PIXEL_SIZE_RANGE, NUMBER_OK, 0.172, 6},
        {"-12.5", 1, BEAM_RANGE_PX, NUMBER_OK, -12.5, 5},
        {"0", 1, DISTANCE_RANGE_MM, NUMBER_OK, 0, 1}, // "not given" in the files
        {"-0", 1, WAVELENGTH_RANGE_A, NUMBER_OK, 0, 2},
        // Other sizes from 0.001 (mm, A) on: below, the SMV writer's digits lose them.
        {"0.001", 1, DISTANCE_RANGE_MM, NUMBER_OK, 0.001, 5},
        {"1e-6 m", 1000, PIXEL_SIZE_RANGE, NUMBER_OK, 0.001, 4},
        {"0.00099", 1, WAVELENGTH_RANGE_A, NUMBER_OUTSIDE, 0, 7},
        {"9e-7 m", 1000, DISTANCE_RANGE_MM, NUMBER_OUTSIDE, 0, 4},
        {"1e-300", 1, PIXEL_SIZE_RANGE, NUMBER_OUTSIDE, 0, 6},
        {"1e-300", 1, BEAM_RANGE_PX, NUMBER_OK, 1e-300, 6}, // a position, not a size
        {"100000", 1, DISTANCE_RANGE_MM, NUMBER_OK, 100000, 6},
        {"100000.1", 1, DISTANCE_RANGE_MM, NUMBER_OUTSIDE, 0, 8},
        {"-0.001", 1, DISTANCE_RANGE_MM, NUMBER_OUTSIDE, 0, 6},
        {"-1", 1, WAVELENGTH_RANGE_A, NUMBER_OUTSIDE, 0, 2},
        {"nan", 1, BEAM_RANGE_PX, NUMBER_OUTSIDE, 0, 3},
        {"-nan", 1, BEAM_RANGE_PX, NUMBER_OUTSIDE, 0, 4},
        {"inf", 1, FINITE_REAL, NUMBER_OUTSIDE, 0, 3},
        {"-Infinity", 1, FINITE_REAL, NUMBER_OUTSIDE, 0, 9},
        {"1e308", 1, FINITE_REAL, NUMBER_OK, 1e308, 5},
        {"1e308", 1000, FINITE_REAL, NUMBER_OUTSIDE, 0, 5}, // metres: overflows in mm
        {"1e400", 1, FINITE_REAL, NUMBER_OUTSIDE, 0, 5},
        {sixty, 1, BEAM_RANGE_PX, NUMBER_OUTSIDE, 0, 60},
        {"1e39", 1, FINITE_FLOAT, NUMBER_OUTSIDE, 0, 4}, // no float holds it
        {"360", 1, TWOTHETA_RANGE_DEG, NUMBER_OK, 360, 3},
        {"-360.5", 1, TWOTHETA_RANGE_DEG, NUMBER_OUTSIDE, 0, 6},
        {"", 1, FINITE_REAL, NUMBER_NONE, 0, 0},
        {" pixels", 1, FINITE_REAL, NUMBER_NONE, 0, 0},
        {"-", 1, FINITE_REAL, NUMBER_NONE, 0, 0},
    };
    for (const auto &c : cases) {
        // Reals are not held to a limit as integers are: after a refusal, as after a text with no
        // number, v must still be -77.
        double v = -77;
        const char *end = nullptr;
        const char *text = c.text.c_str();
        EXPECT_EQ(read_real_in_range(text, c.unit, c.range, &v, &end), c.result) << text;
        // A product such as 172e-6 * 1000 may differ from 0.172 in its last bits, hence the
        // tolerant comparison for accepted values and the exact one for the untouched marker.
        if (c.result == NUMBER_OK)
            EXPECT_DOUBLE_EQ(v, c.value) << text;
        else
            EXPECT_EQ(v, -77) << text;
        // Checked for refusals and empty texts too. With no number the end is the start of the
        // text, even after a leading blank: " pixels" gives 0.
        EXPECT_EQ(size_t(end - text), c.number_end) << text;
    }
}

// The message repeats the number as the header spells it, without the unit: "-nan" keeps its sign,
// and 1e308 is shown although it was the product with 1000 that overflowed.
TEST(HeaderNumbers, RealRefusalNamesTheKeyAndTheValueAsWritten) {
    double v = 5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(header_real("x.img", "DISTANCE", "  -nan mm", 1.0, DISTANCE_RANGE_MM, &v), -1);
    EXPECT_EQ(header_real("x.cbf", "Detector_distance", " 1e308 m", 1000.0, DISTANCE_RANGE_MM, &v),
              -1);
    // One capture spans both refusals, so this also fixes one line per refusal, in the order of
    // the calls.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ryzo: x.img: header value DISTANCE = -nan does not fit\n"
              "ryzo: x.cbf: header value Detector_distance = 1e308 does not fit\n");
    EXPECT_EQ(v, 5);

    // A text with no number returns 0 in silence, and so does an accepted one with 1; the empty
    // capture covers both calls.
    testing::internal::CaptureStderr();
    EXPECT_EQ(header_real("x.img", "DISTANCE", " mm", 1.0, DISTANCE_RANGE_MM, &v), 0);
    EXPECT_EQ(header_real("x.img", "DISTANCE", "150.5 mm", 1.0, DISTANCE_RANGE_MM, &v), 1);
    EXPECT_EQ(v, 150.5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // header_real_within takes a double that is already read, so there is no header text to repeat
    // and the message prints the value itself.
    testing::internal::CaptureStderr();
    // Comparisons with NaN are false, so a check that only looked for values below or above the
    // limits would let it through.
    EXPECT_EQ(header_real_within("x.osc", "camera", std::numeric_limits<double>::quiet_NaN(),
                                 DISTANCE_RANGE_MM),
              -1);
    EXPECT_EQ(header_real_within("x.osc", "wave", -1.5, WAVELENGTH_RANGE_A), -1);
    EXPECT_EQ(header_real_within("x.osc", "wave", 1.5418, WAVELENGTH_RANGE_A), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ryzo: x.osc: header value camera = nan does not fit\n"
              "ryzo: x.osc: header value wave = -1.5 does not fit\n");
}
