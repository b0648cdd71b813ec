// The Load window's scan on a directory built here: widening, both scans, both orders, tags.
// gtest before the X headers: X defines None and Bool as macros.
#include <gtest/gtest.h>

#include "shell/shell.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct scan_dir {
    std::string path;
    scan_dir() {
        char tmpl[] = "/tmp/ryzo_scan_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~scan_dir() { std::filesystem::remove_all(path); }
    void file(const std::string &name, time_t mtime = 0) const {
        std::string p = path + "/" + name;
        int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0644);
        close(fd);
        if (mtime) {
            struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
            utimes(p.c_str(), tv);
        }
    }
    void dir(const std::string &name) const { mkdir((path + "/" + name).c_str(), 0755); }
    void link(const std::string &target, const std::string &name) const {
        ASSERT_EQ(symlink(target.c_str(), (path + "/" + name).c_str()), 0);
    }
};

std::vector<std::string> list(const scan_dir &d, const std::string &pattern, int mode,
                              int stat_scan) {
    ls_mode = mode;
    use_scandir = stat_scan;
    std::string widened = pattern == "*" ? pattern : zpend(pattern);
    std::vector<std::string> items = ryzols(d.path, widened);
    use_scandir = 0;
    ls_mode = 1;
    return items;
}

} // namespace

TEST(FileScan, ZpendWidensEachPatternButCompressedOnes) {
    // Each decompressor's suffix in any case.
    EXPECT_EQ(zpend("*.img"), "*.img *.img.[zZ] *.img.[gG][zZ] *.img.[xX][zZ] *.img.[bB][zZ] "
                              "*.img.[bB][zZ]2 *.img.[lL][zZ]4");
    EXPECT_EQ(zpend("a.Z"), "a.Z");
    EXPECT_EQ(zpend("a.img.Bz2"), "a.img.Bz2"); // already compressed, in any case
    EXPECT_EQ(zpend(" *.cbf\t*.h5\n"),
              "*.cbf *.cbf.[zZ] *.cbf.[gG][zZ] *.cbf.[xX][zZ] *.cbf.[bB][zZ] *.cbf.[bB][zZ]2 "
              "*.cbf.[lL][zZ]4 *.h5 *.h5.[zZ] *.h5.[gG][zZ] *.h5.[xX][zZ] *.h5.[bB][zZ] "
              "*.h5.[bB][zZ]2 *.h5.[lL][zZ]4");
    EXPECT_EQ(zpend(""), "");
}

TEST(FileScan, NamesCompareDigitRunsByValue) {
    struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"run_9.img", "run_10.img", -1},
        {"run_010.img", "run_10.img", 0},
        {"run_10.img", "run_9.img", 1},
        {"a", "ab", -1},
        {"ab", "a", 1},
        {"x", "x", 0},
        // Runs longer than any integer: never overflow, still ordered by value.
        {"t_20261214170501123456789.h5", "t_20261214170501123456790.h5", -1},
        {"t_0000000000000000000000001", "t_2", -1},
        // Characters are signed 8-bit: a byte above 127 sorts before ASCII.
        {"\xe9t\xe9", "ete", -1},
        {"B", "a", -1},
    };
    for (const auto &c : cases) {
        int r = filesort2_names(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(FileScan, ListsDirectoriesLinksThenFilesInBothScans) {
    scan_dir d;
    for (const char *n : {"x.img", "x.img.Z", "x.img.gz", "x.img.bz", "x.img.bz2", "x.img.xz",
                          "x.img.lz4", "x.img.zst", "x.img.BZ2", "x.img.Gz", "X.IMG.gz",
                          "run_10.img", "run_9.img", "run_010.img", "notes.txt", ".hidden.img"})
        d.file(n);
    d.dir("sub10");
    d.dir("sub9");
    d.dir(".git");
    d.link("x.img", "link.img");
    d.link("sub9", "dirlink");

    std::vector<std::string> by_type = list(d, "*.img", 1, 0);
    // Every decompressor's suffix in any case, and no other.
    std::vector<std::string> expected = {
        "../",         "sub9/",      "sub10/",   "dirlink@",  "link.img@", "run_9.img",
        "run_010.img", "run_10.img", "x.img",    "x.img.BZ2", "x.img.Gz",  "x.img.Z",
        "x.img.bz",    "x.img.bz2",  "x.img.gz", "x.img.lz4", "x.img.xz"};
    // run_010 and run_10 compare equal; either order is right.
    ASSERT_EQ(by_type.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        if (expected[i] == "run_010.img" || expected[i] == "run_10.img") continue;
        EXPECT_EQ(by_type[i], expected[i]) << i;
    }

    // The stat scan follows links: a link to a directory is a directory, one to a file is a
    // file; the link to a file is listed only because it matches the pattern.
    std::vector<std::string> by_stat = list(d, "*.img", 1, 1);
    std::vector<std::string> expected_stat = {
        "../",         "dirlink/",   "sub9/",    "sub10/",    "link.img", "run_9.img",
        "run_010.img", "run_10.img", "x.img",    "x.img.BZ2", "x.img.Gz", "x.img.Z",
        "x.img.bz",    "x.img.bz2",  "x.img.gz", "x.img.lz4", "x.img.xz"};
    ASSERT_EQ(by_stat.size(), expected_stat.size());
    for (size_t i = 0; i < expected_stat.size(); i++) {
        if (expected_stat[i] == "run_010.img" || expected_stat[i] == "run_10.img") continue;
        EXPECT_EQ(by_stat[i], expected_stat[i]) << i;
    }

    // "*" is not widened and lists every name that does not start with '.'.
    std::vector<std::string> all = list(d, "*", 1, 0);
    EXPECT_EQ(all.size(), 1u + 4u + 15u); // ../, 2 dirs, 2 links, 15 visible files
    // ".*" lists hidden files in the stat scan only.
    std::vector<std::string> hidden = list(d, ".*", 1, 1);
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), ".hidden.img"), hidden.end());
    std::vector<std::string> hidden_fast = list(d, ".*", 1, 0);
    EXPECT_EQ(std::find(hidden_fast.begin(), hidden_fast.end(), ".hidden.img"),
              hidden_fast.end());
}

TEST(FileScan, TimeOrderPutsTheNewestFileFirst) {
    scan_dir d;
    d.file("a.img", 1000000000);
    d.file("b.img", 1700000000);
    d.file("c.img", 1500000000);
    d.dir("zdir");
    for (int stat_scan : {0, 1}) {
        std::vector<std::string> items = list(d, "*.img", 0, stat_scan);
        std::vector<std::string> expected = {"../", "zdir/", "b.img", "c.img", "a.img"};
        EXPECT_EQ(items, expected) << "stat scan " << stat_scan;
    }
}

TEST(FileScan, MissingDirectoryLeavesOnlyTheParent) {
    std::vector<std::string> items = ryzols("/nonexistent/ryzo_scan", "*");
    EXPECT_EQ(items, std::vector<std::string>{"../"});
}
