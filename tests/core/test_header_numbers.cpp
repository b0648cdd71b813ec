// Header integers: a table of texts read whole in 64 bits against a range (the edges of the
// 32 and 64-bit ranges, numbers that atoi and "%d" would wrap, junk after the digits), and the
// refusal message naming the key.
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <climits>

TEST(HeaderNumbers, ReadWholeWithinTheRange) {
    constexpr int64_t I32_MIN = INT32_MIN, I32_MAX = INT32_MAX;
    struct number_case {
        const char *text;
        int64_t lo, hi;
        int result;
        int64_t value;     // held to the range, whenever there are digits
        size_t digits_end; // where *end points
    };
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
        int64_t v = -77;
        const char *end = nullptr;
        EXPECT_EQ(read_int_in_range(c.text, c.lo, c.hi, &v, &end), c.result) << c.text;
        EXPECT_EQ(v, c.result == NUMBER_NONE ? -77 : c.value) << c.text;
        if (c.result != NUMBER_NONE) {
            EXPECT_EQ(size_t(end - c.text), c.digits_end) << c.text;
        }
    }
}

TEST(HeaderNumbers, RefusalNamesTheKeyAndTheValueAsWritten) {
    int32_t v = 5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(header_int("x.cbf", "X-Binary-Size-Fastest-Dimension", "  4294967783\r\n", INT32_MIN,
                         INT32_MAX, &v),
              -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ryzo: x.cbf: header value X-Binary-Size-Fastest-Dimension = 4294967783 does not "
              "fit\n");
    EXPECT_EQ(v, 5);

    // No number: nothing said, the caller's default stays.
    testing::internal::CaptureStderr();
    EXPECT_EQ(header_int("x.cbf", "Count_cutoff", " counts", INT32_MIN, INT32_MAX, &v), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(v, 5);
    EXPECT_EQ(header_int("x.cbf", "NCOLS", "  768    1", INT32_MIN, INT32_MAX, &v), 1);
    EXPECT_EQ(v, 768);

    testing::internal::CaptureStderr();
    EXPECT_EQ(header_field_within("x.img", "pix_num y", -3, 1, 20000), -1);
    EXPECT_EQ(header_field_within("x.img", "pix_num y", 20000, 1, 20000), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ryzo: x.img: header value pix_num y = -3 does not fit\n");
}
