// String and path helpers: the in-place path routines as a table, tilde expansion and
// replacement with their room limits, number texts, the ring-sort comparison and appendf.
#include "core/core.hpp"
#include "int_text_cases.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string apply(void (*f)(char *), const char *in) {
    char b[256];
    snprintf(b, sizeof b, "%s", in);
    f(b);
    return b;
}

} // namespace

TEST(Strings, InPlacePathRoutines) {
    struct path_case {
        void (*f)(char *);
        const char *in, *out;
    };
    const path_case cases[] = {
        {strbase, "/data/x_001.img.gz", "x_001"},
        {strbase, "/a/.hidden", ""},
        {strbase, "plain", "plain"},
        {strbase2, "/data/x_001.img.gz", "x_001.img.gz"},
        {strbase2, "dir/", ""},
        {strdir, "/a/b", "/a"},
        {strdir, "dir/", "dir"},
        {strdir, "//x", "/"},
        {strdir, "a", ""},
        {strdir, "dir//sub/file", "dir/sub"},
        {strdir, "/", "/"},
        {strext, "x.img.bz2", "img"},
        {strext, "x.tar.gz", "tar"},
        {strext, "x.img.xz", "img"}, // under any decompressor's suffix
        {strext, "x.img.lz4", "img"},
        {strext, "x.0001.xz", "0001"},
        {strext, "x.Z", ""},
        {strext, "dir.d/file", ""},
        {strext, "a.b.Z", "b"},
        {strext, "x.img.BZ2", "img"}, // a decompressor's suffix in any case
        {strext, "x.img.Gz", "img"},
        {strext, "x.img.z", "img"},
        {strext, "x.img.LZ4", "img"},
        {remove_white, " a\tb\nc \r", "abc"},
        {remove_trailing_spaces, "   ", " "},
        {remove_trailing_spaces, "ab \t\n", "ab"},
        {remove_multiple_spaces, "  a   b\t\tc", " a b\tc"},
        {remove_ms, "a//b///c/", "a/b/c/"},
    };
    for (const path_case &c : cases)
        EXPECT_EQ(apply(c.f, c.in), c.out) << c.in;
    strdir(nullptr); // null: nothing happens

    EXPECT_EQ(mydirname("a/b/c"), "a/b");
    EXPECT_EQ(mydirname("/x"), "/");
    EXPECT_EQ(mydirname("x"), ".");
    EXPECT_EQ(mydirname(""), ".");
    EXPECT_EQ(mydirname(nullptr), ".");
}

TEST(Strings, ExpandTilde) {
    const char *home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    std::string s = "~/x";
    expand_tilde(s);
    EXPECT_EQ(s, std::string(home) + "/x");
    s = "~";
    expand_tilde(s);
    EXPECT_EQ(s, home);
    s = "no~tilde";
    expand_tilde(s);
    EXPECT_EQ(s, "no~tilde");

    // A known user alone ends in "/"; an unknown one leaves the text.
    const struct passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    s = std::string("~") + pw->pw_name;
    expand_tilde(s);
    EXPECT_EQ(s, std::string(pw->pw_dir) + "/");
    s = "~nosuchuser_ryzo/x";
    testing::internal::CaptureStderr();
    expand_tilde(s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown user: nosuchuser_ryzo");
    EXPECT_EQ(s, "~nosuchuser_ryzo/x");
    s = "~" + std::string(200, 'u'); // longer than any user name: unknown
    testing::internal::CaptureStderr();
    expand_tilde(s);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s[1], 'u');

    // In a caller's buffer: an expansion that does not fit is refused, the text kept.
    char room[1024] = "~/file";
    EXPECT_EQ(expand_tilde(room, sizeof room), 1);
    EXPECT_EQ(std::string(room), std::string(home) + "/file");
    const std::string saved = home;
    setenv("HOME", "/home/ab", 1);
    char exact[11] = "~/f"; // "/home/ab/f" and its zero fill 11 bytes exactly
    EXPECT_EQ(expand_tilde(exact, sizeof exact), 1);
    EXPECT_STREQ(exact, "/home/ab/f");
    char tight[10] = "~/f";
    testing::internal::CaptureStderr();
    EXPECT_EQ(expand_tilde(tight, sizeof tight), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(tight, "~/f");
    setenv("HOME", saved.c_str(), 1);
}

TEST(Strings, Strrep) {
    struct rep_case {
        const char *src, *pat, *rep, *out;
    };
    const rep_case cases[] = {
        {"aabab", "ab", "x", "axx"}, {"abc", "", "x", "abc"},     {"aaa", "aa", "b", "ba"},
        {"abc", "abcd", "x", "abc"}, {"xyx", "x", "xx", "xxyxx"}, {"", "a", "b", ""},
    };
    for (const rep_case &c : cases) {
        EXPECT_EQ(strrep(c.src, std::string_view(c.pat), std::string_view(c.rep)), c.out) << c.src;
        char dst[16];
        EXPECT_EQ(strrep(c.src, c.pat, c.rep, dst, sizeof dst), 1);
        EXPECT_STREQ(dst, c.out);
    }
    char small[4];
    testing::internal::CaptureStderr();
    EXPECT_EQ(strrep("aaaa", "a", "bb", small, sizeof small), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(small, "");
}

TEST(Strings, NumbersAndTests) {
    struct num_case {
        const char *text;
        int number, integer;
    };
    const num_case cases[] = {
        {"1,2.5", 1, 0}, {"-", 0, 0},   {"1e5", 0, 0}, {"", 0, 0},    {"\"3\"", 1, 0},
        {" +7 ", 1, 0},  {"123", 1, 1}, {"-12", 1, 0}, {"12a", 0, 0}, {" ", 0, 0},
    };
    for (const num_case &c : cases) {
        EXPECT_EQ(ryzo_isnumber(c.text), c.number) << c.text;
        EXPECT_EQ(isinteger(c.text), c.integer) << c.text;
    }
    EXPECT_EQ(isinteger(nullptr), 0);

    EXPECT_EQ(iswhite(""), 1);
    EXPECT_EQ(iswhite(" \t\r\n\v\f"), 1);
    EXPECT_EQ(iswhite(" x "), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(iswhite(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: s1 = NULL.\n");

    EXPECT_EQ(isdir("/tmp"), 1);
    EXPECT_EQ(isdir("/etc/passwd"), 0);
    EXPECT_EQ(isdir(""), 0);
    EXPECT_EQ(isdir(nullptr), 0);
    // Integer fields never wrap: a number beyond the int range is held at its end.
    for (const auto &c : int_text_cases)
        EXPECT_EQ(clamped_int(c.text), c.value) << c.text;
    for (const auto &c : int_text_blank_cases)
        EXPECT_EQ(clamped_int(c.text), c.value) << c.text;
    EXPECT_EQ(clamped_int(nullptr), 0);
    EXPECT_EQ(isfile("/etc/passwd"), 1);
    EXPECT_EQ(isfile("/nonexistent/x"), 0);
    EXPECT_EQ(isfile(""), 0);
    char listed[64] = "/tmp*";
    EXPECT_EQ(isdir2(listed, sizeof listed), 1);
    EXPECT_STREQ(listed, "/tmp");
    char linked[64] = "/tmp@";
    EXPECT_EQ(isdir2(linked, sizeof linked), 1);
    char odd[64] = "/tmp*@"; // a trailing "*" first, then a trailing "@": "*" stays here
    EXPECT_EQ(isdir2(odd, sizeof odd), 0);
    EXPECT_STREQ(odd, "/tmp*");
    char home[1024] = "~";
    EXPECT_EQ(isdir2(home, sizeof home), 1);
}

TEST(Strings, SuffixInAnyCase) {
    struct {
        const char *text, *suffix;
        int want;
    } cases[] = {
        {"a.TIF", "tif", 1},     {"A.Img", ".iMG", 1}, {"tif", "tif", 1}, // equal
        {"ti", "tif", 0},        {"", "", 1},          {"a.tif", "", 1},  // empty suffix
        {"a.tif.gz", ".tif", 0}, {"a_img", ".img", 0}, {"", ".img", 0},
        {"x.\xC4", "\xE4", 0}, // ASCII letters only
    };
    for (const auto &c : cases)
        EXPECT_EQ(ends_with_nocase(c.text, c.suffix), c.want) << c.text << " " << c.suffix;
}

// One list of spot-list names, read three ways: a name that ends in it (the command line and
// the first load), the socket's and the Load window's first occurrence, and a prediction file
// named after the image (DENZO's ".x" too). ".ryz" in its case, the decompressor's in any; to
// the socket a suffix found earlier in the path (a.ryz/b.ryz) makes no spot list.
TEST(Strings, SpotListNames) {
    struct {
        const char *name;
        size_t suffix;
        int path, pred;
    } cases[] = {
        {"/d/x.ryz", 4, 1, 1},    {"x.ryz.gz", 7, 1, 1},
        {"x.ryz.GZ", 7, 1, 1},    {"x.ryz.Bz2", 8, 1, 1},
        {"x.ryz.bz", 7, 1, 1},    {"x.ryz.xz", 7, 1, 1},
        {"x.ryz.lz4", 8, 1, 1},   {"x.ryz.z", 6, 1, 1},
        {".ryz", 4, 1, 1},        {"x.RYZ", 0, 0, 0},
        {"x.RYZ.gz", 0, 0, 0},    {"x.ryz.gz.bak", 0, 0, 0},
        {"xryz.gz", 0, 0, 0},     {"x.ryzz", 0, 0, 0},
        {"x.ryz.tar", 0, 0, 0},   {"a.ryz/b.img", 0, 0, 0},
        {"x.gz", 0, 0, 0},        {"run.x", 0, 0, 1},
        {"a.ryz/b.ryz", 4, 0, 1}, {"a.ryz.gz/b.ryz.gz", 7, 0, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(spot_list_suffix(c.name), c.suffix) << c.name;
        EXPECT_EQ(is_spot_list_path(c.name), c.path) << c.name;
        EXPECT_EQ(ispredfilename(c.name), c.pred) << c.name;
    }
}

TEST(Strings, ResolutionShellOrder) {
    std::vector<double> shells = {2.5, 3.1, 1.8, 3.1};
    qsort_fast(shells.data(), shells.size(), sizeof(double), res_shells_sort);
    EXPECT_EQ(shells, (std::vector<double>{3.1, 3.1, 2.5, 1.8}));
}

TEST(Strings, AppendFormatted) {
    std::string s = "a=";
    appendf(s, "%d, %s", -7, "x");
    EXPECT_EQ(s, "a=-7, x");
    appendf(s, "%s", ""); // nothing to add: the text stays
    EXPECT_EQ(s, "a=-7, x");
    // No line length limit: long values arrive whole, and after them the rest of the format.
    const std::string word(5000, 'w');
    appendf(s, "[%s]%05.1f", word.c_str(), 2.25);
    EXPECT_EQ(s, "a=-7, x[" + word + "]002.2");
}
