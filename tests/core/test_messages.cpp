// Messages, busy indicator and the text-field number helpers, seen through the window hooks.
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string field_text; // what the last setter put into a field
std::string log_text;   // what text() appended to the message log
// Counts calls, not their argument, so showing and clearing the busy label add up the same way.
int busy_calls = 0;

// The hooks are lambdas without captures, so what they see goes into the file-level variables
// above. SetUp empties these before each test, and TearDown removes the hooks so that tests
// outside this fixture do not write into them. field_get_hook is cleared here although only the
// getter test installs it.
struct window_hooks : testing::Test {
    void SetUp() override {
        standalone = 0;
        playing_movie = playing_movie_reverse = 0;
        field_text.clear();
        log_text.clear();
        busy_calls = 0;
        field_set_hook = [](Widget, const char *t) { field_text = t; };
        text_log_hook = [](const char *line) { log_text += line; };
        busy_hook = [](Widget, int) { busy_calls++; };
    }
    void TearDown() override {
        field_set_hook = nullptr;
        field_get_hook = nullptr;
        text_log_hook = nullptr;
        busy_hook = nullptr;
        standalone = 0;
    }
};

// TextFieldSetFloat gives up decimals as the number grows: 9999 keeps two, 12345.67 is rounded to
// one and 123456.7 to none. The other setters hold one format whatever the size.
TEST_F(window_hooks, FloatSettersChooseTheirForm) {
    struct {
        void (*set)(Widget, double);
        double value;
        const char *expected;
    } cases[] = {
        {TextFieldSetFloat, 9999, "9999.00"},    {TextFieldSetFloat, 12345.67, "12345.7"},
        {TextFieldSetFloat, 123456.7, "123457"}, {TextFieldSetFloat, -2.5, "-2.50"},
        {TextFieldSetFloat2, 1.5, "1.5000"},     {TextFieldSetFloat3, 1.005, "1.00"},
        {TextFieldSetFloate, 12345, "1.2e+04"},  {TextFieldSetFloatg, 0.000123456, "0.00012346"},
    };
    for (const auto &c : cases) {
        c.set(nullptr, c.value);
        EXPECT_EQ(field_text, c.expected) << c.value;
        EXPECT_STREQ(buf, c.expected); // formatted through the shared buffer
    }
}

// The count n covers the digits on both sides of the point, leading zeros included but not the
// sign: with 6, 12.5 gets four decimals and -3.25 gets five. Integer digits are not cut, so
// 1234567.4 still shows seven, and an n of 0 or less rounds to a whole number.
TEST_F(window_hooks, FloatNKeepsIntegerDigits) {
    struct {
        int n;
        double value;
        const char *expected;
    } cases[] = {
        {6, 12.5, "12.5000"},
        {6, 0.0707, "0.07070"},
        {6, 1.5418, "1.54180"},
        {6, 1234567.4, "1234567"},
        {6, 123456789.0, "123456789"},
        {6, -3.25, "-3.25000"},
        {0, 5.5, "6"},
        {-1, 42.0, "42"},
    };
    for (const auto &c : cases) {
        TextFieldSetFloatN(nullptr, c.n, c.value);
        EXPECT_EQ(field_text, c.expected) << c.n << " " << c.value;
    }
    TextFieldSetFloatN(nullptr, 2147483647, 1.0 / 0.0); // bounded work, no overflow
    // Only the last three characters are compared, so padding in front of the word does not
    // matter.
    EXPECT_EQ(field_text.substr(field_text.size() - 3), "inf");
}

TEST_F(window_hooks, GettersParseTheFirstNumber) {
    // Static, because a lambda without captures can reach it only then.
    static std::string held;
    field_get_hook = [](Widget, std::string &t) {
        t = held;
        return 1;
    };
    struct {
        const char *text;
        int i;
        double f;
    } cases[] = {{"12abc", 12, 12}, {"abc", 0, 0}, {"  -3.75", -3, -3.75}, {"", 0, 0}};
    for (const auto &c : cases) {
        held = c.text;
        EXPECT_EQ(TextFieldGetInt(nullptr), c.i) << c.text;
        EXPECT_DOUBLE_EQ(TextFieldGetFloat(nullptr), c.f) << c.text;
    }
    // The hook is still installed and would deliver 42, so the zeros show that its text is not
    // used in standalone mode.
    standalone = 1;
    held = "42";
    EXPECT_EQ(TextFieldGetInt(nullptr), 0);
    EXPECT_EQ(TextFieldGetFloat(nullptr), 0);
}

// In standalone mode the message still reaches stderr with its newline, while the log, field and
// busy hooks stay uncalled.
TEST_F(window_hooks, StandaloneTouchesNoWindow) {
    standalone = 1;
    testing::internal::CaptureStderr();
    text("batch line");
    TextFieldSetInt(nullptr, 7);
    busylabel(nullptr, 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "batch line\n");
    EXPECT_TRUE(log_text.empty());
    EXPECT_TRUE(field_text.empty());
    EXPECT_EQ(busy_calls, 0);
}

TEST_F(window_hooks, LongMessageIsCutInTheLogOnly) {
    std::string message(1500, 'x');
    testing::internal::CaptureStderr();
    text(message.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, message + "\n");
    // The log keeps 1023 of the 1500 characters and still ends the line; stderr gets the whole
    // message.
    EXPECT_EQ(log_text, std::string(1023, 'x') + "\n");
}

TEST_F(window_hooks, BusyIgnoredDuringMovie) {
    playing_movie = 1;
    busylabel(nullptr, 1);
    EXPECT_EQ(busy_calls, 0);
    playing_movie = 0;
    // The call made during the movie was dropped, not queued: the count of 2 comes from these two
    // calls alone.
    busylabel(nullptr, 1);
    busylabel(nullptr, 0);
    EXPECT_EQ(busy_calls, 2);
}

// The state is a flag and not a depth count, so one show undoes two hides.
TEST(SlabLabels, HideTwiceShowOnceLeavesThemShown) {
    slab_labels_hidden = 0;
    hide_slab_labels();
    hide_slab_labels();
    EXPECT_EQ(slab_labels_hidden, 1);
    show_slab_labels();
    EXPECT_EQ(slab_labels_hidden, 0);
}

// The second "a.img" is skipped as a repeat. Without a name there is nothing to compare, so the
// bare text comes out on each call and without the Begin and End lines.
TEST(PrintHeader, SameNamePrintsOnceAndBareTextAlways) {
    data_format = FMT_SMV;
    header_info = "HEADER_BYTES=512;";
    testing::internal::CaptureStdout();
    print_header("a.img");
    print_header("a.img");
    print_header(nullptr);
    print_header(nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Begin Header for a.img\nHEADER_BYTES=512;\nEnd Header for a.img\n"
                   "HEADER_BYTES=512;\nHEADER_BYTES=512;\n");
    data_format = FMT_HDF5;
    hdf5header_exists = false;
    testing::internal::CaptureStdout();
    // A name not printed before, so the silence comes from the absent HDF5 header and not from the
    // rule on repeats.
    print_header("b.h5");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    data_format = FMT_UNKNOWN;
}

} // namespace
