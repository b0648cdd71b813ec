// Trailing blanks, directory normalising, parent directories and the Save name's extension.
// gtest before the X headers: X defines None and Bool as macros.
#include <gtest/gtest.h>

#include "shell/shell.hpp"

#include <unistd.h>

// Empty parts vanish and ".." cancels the part before it, so "/a//b/../c" becomes "/a/c/". At the
// root ".." is dropped, while leading ones in a relative path stay; a relative path that cancels
// out entirely gives "", not "./".
TEST(LoadPaths, FixdotdotNormalises) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"/a//b/../c", "/a/c/"}, {"/..", "/"},         {"../x", "../x/"},
        {"../../a/..", "../../"}, {"  /data/run/", "/data/run/"}, {"/a/b/c/../../d", "/a/d/"},
        {"", ""},                {"/", "/"},            {"x/y/../..", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(fixdotdot(c.in), c.out) << '"' << c.in << '"';
}

TEST(LoadPaths, TrimRightCutsTrailingWhiteSpaceOnly) {
    struct {
        const char *in, *out;
    } cases[] = {{"", ""}, {" \t\n\r\v\f", ""}, {"/data/run/ \t", "/data/run/"},
                 {"  name", "  name"}, {"a b  c ", "a b  c"}, {"x", "x"}};
    // The quotes around the input make blanks visible in a failure message.
    for (const auto &c : cases) EXPECT_EQ(trim_right(c.in), c.out) << '"' << c.in << '"';
}

TEST(LoadPaths, DotdotGivesTheParent) {
    EXPECT_EQ(dotdot("/d/e/"), "/d/");
    EXPECT_EQ(dotdot("/d/e"), "/d/");
    EXPECT_EQ(dotdot("/"), "/");
    EXPECT_EQ(dotdot("run"), "./");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string here = cwd;
    // "." is resolved through the working directory: from /d/e, the last slash is at index 2, so
    // the first three characters, "/d/", are expected.
    EXPECT_EQ(dotdot("."), here == "/" ? "/" : here.substr(0, here.rfind('/') + 1));
}

TEST(LoadPaths, SaveNameTakesTheFormatsExtension) {
    std::string name = "image_1.jpg";
    ASSERT_EQ(save_name_extension(name, 3), 1);
    EXPECT_EQ(name, "image_1.tif");
    const char *expected[] = {"a.b.asc", "a.b.img", "a.b.ps", "a.b.tif", "a.b.jpg"};
    for (int f = 0; f < 5; f++) {
        // A fresh copy each round, since the call rewrites its argument; only the part after the
        // last dot changes.
        std::string n = "a.b.c";
        ASSERT_EQ(save_name_extension(n, f), 1);
        EXPECT_EQ(n, expected[f]);
    }
    // Without a dot the name stays as it is, yet the call still returns 1.
    std::string plain = "noext";
    ASSERT_EQ(save_name_extension(plain, 0), 1);
    EXPECT_EQ(plain, "noext");
    // Formats run from 0 to 4, so 5 is the first index refused.
    EXPECT_EQ(save_name_extension(plain, 5), -1);
}
