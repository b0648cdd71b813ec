// Number texts and the int each whole-number reader of the program makes of them (clamped_int,
// the option parser's integers, the SMV header's integers): the leading decimal integer after
// blanks and one sign, held to the int range, 0 without digits. Worked out by hand.
#pragma once

struct int_text_case {
    const char *text;
    int value;
};

inline constexpr int_text_case int_text_cases[] = {
    {"42", 42},
    {"-13", -13},
    {"+13", 13},
    {"007", 7},
    {"-0", 0},
    {"42x", 42},   // junk after the digits is not read
    {"12 34", 12}, // only the first number
    {"3.9", 3},    // not rounded
    {"1e5", 1},    // no exponent
    {"0x1A", 0},   // no hexadecimal
    {"", 0},
    {"abc", 0},
    {"+-5", 0},                 // one sign only
    {"- 5", 0},                 // the digits follow the sign
    {"2147483647", 2147483647}, // the ends of the int range
    {"-2147483648", -2147483647 - 1},
    {"2147483648", 2147483647}, // one past them: held at the end
    {"-2147483649", -2147483647 - 1},
    {"99999999999", 2147483647}, // wrapped to 32 bits this would read 1215752191
    {"-99999999999", -2147483647 - 1},
    {"99999999999999999999999", 2147483647}, // beyond 64 bits too
    {"-99999999999999999999999", -2147483647 - 1},
};

// The same texts behind blanks (a header value loses its leading blanks before it is read).
inline constexpr int_text_case int_text_blank_cases[] = {
    {"  42x", 42},
    {"\t\n 7", 7},
    {" -99999999999", -2147483647 - 1},
    {"   ", 0},
};
