// File series: the next and previous frame names, frame numbers, name tests.
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(Series, NextName) {
    struct {
        const char *name;
        int step;
        const char *want;
    } cases[] = {
        {"lyso_1_0001.img", 1, "lyso_1_0002.img"},
        {"x_0999.img", 1, "x_1000.img"},
        {"x_0000.img", -1, "x_0000.img"}, // never below 0
        {"image.0009", 1, "image.0010"},  // an all-digit extension steps
        {"series_000123.cbf.gz", 1, "series_000124.cbf.gz"},
        {"data_01_master.h5", 1, "data_02_master.h5"},
        {"data_01.h5.gz", 1, "data_02.h5.gz"},
        {"data.hdf5.gz", 1, "data.hdf6.gz"}, // no number: digits inside the extension
        {"xtal.mar1200", 1, "xtal.mar1200"}, // protected extension
        {"xtal_001.mar1200", 1, "xtal_002.mar1200"},
        {"/data/run_5/image.img", 1, "/data/run_6/image.img"},
        {"x_99.img", 1, "x_100.img"},
        // Beyond 10^18 a number stays at 10^18 (no overflow), zero-padded to its width.
        {"x_999999999999999999999.img", 1, "x_001000000000000000001.img"},
        {"x_100000000000000000000000.img", -1, "x_000000999999999999999999.img"},
        {"", 1, ""},
    };
    for (const auto &c : cases) {
        char name[1024];
        snprintf(name, sizeof name, "%s", c.name);
        next(name, c.step);
        EXPECT_STREQ(name, c.want) << c.name;
    }
}

// A compressed frame steps as its plain name does, whichever decompressor's suffix it has; the
// digits of .bz2 and .lz4 are never taken for a frame number.
TEST(Series, CompressedNamesStepLikePlainOnes) {
    const struct {
        const char *plain, *want;
    } cases[] = {
        {"lyso_1_0001.img", "lyso_1_0002.img"},
        {"image.0009", "image.0010"},
        {"nodigits.img", "nodigits.img"}, // nothing to step
        {"data.hdf5", "data.hdf6"},       // digits inside the extension
    };
    for (const auto &c : cases)
        for (const char *z : compression_suffixes) {
            char name[1024];
            snprintf(name, sizeof name, "%s%s", c.plain, z);
            next(name, 1);
            EXPECT_EQ(std::string(name), std::string(c.want) + z) << c.plain << z;
        }
    char out[64];
    strrint(out, "x_12.img.lz4");
    EXPECT_STREQ(out, "12");
}

// A decompressor's suffix in capitals is the same suffix (the file opens through the same
// program): a series x_0001.img.BZ2, x_0002.img.BZ2 steps on its frame number, and the digits
// of .BZ2 or .LZ4 are never a frame number.
TEST(Series, CompressionSuffixesInAnyCase) {
    const struct {
        const char *name;
        int step;
        const char *want;     // next_name
        const char *last_run; // nextold: the last digits before the suffix stepped
    } cases[] = {
        {"x_0001.img.BZ2", 1, "x_0002.img.BZ2", "x_0002.img.BZ2"},
        {"x_0002.img.BZ2", -1, "x_0001.img.BZ2", "x_0001.img.BZ2"},
        {"image.0009.GZ", 1, "image.0010.GZ", "image.0010.GZ"},
        {"data.hdf5.BZ2", 1, "data.hdf6.BZ2", "data.hdf6.BZ2"},
        {"data.hdf5.Lz4", 1, "data.hdf6.Lz4", "data.hdf6.Lz4"},
        {"nodigits.img.LZ4", 1, "nodigits.img.LZ4", "nodigits.img.LZ4"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(next_name(c.name, c.step), c.want) << c.name;
        char text[64];
        snprintf(text, sizeof text, "%s", c.name);
        (void)nextold(text, c.step);
        EXPECT_STREQ(text, c.last_run) << c.name;
    }
    char out[64];
    strrint(out, "x_0012.img.BZ2");
    EXPECT_STREQ(out, "0012");
}

TEST(Series, NameTests) {
    EXPECT_EQ(isalldigits(".0001"), 1);
    EXPECT_EQ(isalldigits("0001.gz"), 1);
    EXPECT_EQ(isalldigits("1"), 0);
    EXPECT_EQ(isalldigits(".12.xz"), 0);
    EXPECT_EQ(get_frame_number("/data/x_00123.img"), 123);
    EXPECT_EQ(get_frame_number("x_1234567.img"), 4567);
    EXPECT_EQ(get_frame_number("x.img"), -1);
    EXPECT_EQ(get_frame_number("noextension"), -1);
    EXPECT_EQ(ispredfilename("spots.ryz.gz"), 1);
    EXPECT_EQ(ispredfilename("spots.RYZ"), 0);
    EXPECT_EQ(ispredfilename("run.x"), 1);
    char text[] = "frame_0099.img.bz2";
    EXPECT_EQ(nextold(text, 1), 1);
    EXPECT_STREQ(text, "frame_0100.img.bz2");
}

TEST(Series, SumWrapsLikeInt32) {
    int32_t sum[2] = {INT32_MAX, -5};
    const int32_t add[2] = {1, 7};
    ryzo_sum_data(sum, add, 2);
    EXPECT_EQ(sum[0], INT32_MIN);
    EXPECT_EQ(sum[1], 2);
}

TEST(Series, GroupSizeIsCapped) {
    struct {
        long long asked;
        int got;
    } cases[] = {{-5, 1},
                 {0, 1},
                 {3, 3},
                 {MAX_GROUP_FRAMES, MAX_GROUP_FRAMES},
                 {MAX_GROUP_FRAMES + 1LL, MAX_GROUP_FRAMES},
                 {2147483647, MAX_GROUP_FRAMES},
                 {1LL << 40, MAX_GROUP_FRAMES}};
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(group_size(c.asked), c.got) << c.asked;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("at most 10000 frames") != std::string::npos, c.asked > MAX_GROUP_FRAMES)
            << c.asked << err;
    }
}
