// The child process that runs CBFlib's part of a read: what it read comes back whole (values,
// sizes, geometry, the incomplete mark) and nothing else it changed does; a child that dies by
// a signal, leaves by exit(), runs out of its memory or hangs refuses the file with a message
// naming it, and this process goes on.
#include "formats/formats.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr const char *PATH = "/data/frame_0001.cbf";

struct child_run {
    int status = 0;
    std::string err;
    std::vector<int32_t> values;
    cbf_array_info info;
    cbf_header_values header;
};

// Runs read in the child as the CBF reader does; the values land in a buffer of this process.
child_run run_child(const std::function<int(const cbf_values_area &)> &read,
                    uint64_t input_bytes = 1000) {
    child_run r;
    auto in_record = [&r](int64_t pixels) -> int32_t * {
        r.values.assign(size_t(pixels), -7);
        return r.values.data();
    };
    testing::internal::CaptureStderr();
    r.status = cbf_read_in_child(PATH, input_bytes, r.info, r.header, read, in_record);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

TEST(CbfChild, WhatTheChildReadComesBack) {
    image_incomplete = 0;
    fscale = 1.0;
    // The read fills the records handed to cbf_read_in_child (in the child, its copies).
    cbf_array_info info;
    cbf_header_values header;
    std::vector<int32_t> values;
    auto in_record = [&values](int64_t pixels) -> int32_t * {
        values.assign(size_t(pixels), -7);
        return values.data();
    };
    auto read = [&](const cbf_values_area &area) {
        info.width = 300;
        info.height = 7;
        info.overload = 1048500;
        header.wavelength = 0.9763;
        header.beam_x = 1231.5;
        int32_t *v = area(300 * 7);
        if (!v) return -1;
        for (int i = 0; i < 300 * 7; i++)
            v[i] = i * 1001 - 50000;
        report_incomplete("the array ends early\n");
        fscale = 9.0; // the child's own copy
        return 1;
    };
    testing::internal::CaptureStderr();
    const int status = cbf_read_in_child(PATH, 1000, info, header, read, in_record);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, 1) << err;
    EXPECT_EQ(err, "the array ends early\n"); // the child writes standard error itself
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 7);
    EXPECT_EQ(info.overload, 1048500);
    EXPECT_EQ(header.wavelength, 0.9763);
    EXPECT_EQ(header.beam_x, 1231.5);
    ASSERT_EQ(values.size(), 2100u);
    for (int i = 0; i < 2100; i++)
        ASSERT_EQ(values[size_t(i)], i * 1001 - 50000) << i;
    EXPECT_EQ(image_incomplete, 1);
    EXPECT_EQ(fscale, 1.0);
    image_incomplete = 0;
}

TEST(CbfChild, TheReadersOwnFailuresPassThrough) {
    for (int want : {-1, 0}) {
        child_run r = run_child([want](const cbf_values_area &) { return want; });
        EXPECT_EQ(r.status, want);
        EXPECT_EQ(r.err, "");
    }
}

// Every way the child can end without its result refuses the file, naming it; this process
// lives on to check the next.
TEST(CbfChild, AChildThatDiesRefusesTheFile) {
    const std::string refused = std::string(PATH) + "; the file is refused\n";
    struct death {
        const char *what;
        std::function<int(const cbf_values_area &)> read;
        std::string message;
    };
    std::vector<death> deaths = {
        {"segv", [](const cbf_values_area &) { return raise(SIGSEGV), 1; },
         "ryzo: CBFlib ended by signal 11 reading " + refused},
        {"abort", [](const cbf_values_area &) { return abort(), 1; },
         "ryzo: CBFlib ended by signal 6 reading " + refused},
        // The library's own exit(): no handler of this process runs in the child.
        {"exit", [](const cbf_values_area &) { return exit(0), 1; },
         "ryzo: CBFlib's reader of " + std::string(PATH) +
             " ended abnormally (exit status 125); the file is refused\n"},
        // An exception never unwinds into the frames the child shares with this process.
        {"exception", [](const cbf_values_area &) -> int { throw std::runtime_error("lost"); },
         "ryzo: CBFlib's reader of " + std::string(PATH) +
             " ended abnormally (exit status 125); the file is refused\n"},
    };
    if (!sanitized()) // the sanitizers' shadow memory admits no address-space limit
        deaths.push_back({"runaway allocation",
                          [](const cbf_values_area &) {
                              std::vector<char> huge(size_t(2) << 30, 1);
                              return int(huge[size_t(1) << 30]);
                          },
                          "not enough memory.\nryzo: CBFlib's reader of " + std::string(PATH) +
                              " ended abnormally (exit status 125); the file is refused\n"});
    for (const death &d : deaths) {
        child_run r = run_child(d.read);
        EXPECT_EQ(r.status, -1) << d.what;
        EXPECT_NE(r.err.find(d.message), std::string::npos) << d.what << ": " << r.err;
    }
}

// A hung child is killed at its deadline: 10 s for a small file.
TEST(CbfChild, AHungChildIsKilledAtItsDeadline) {
    child_run r = run_child([](const cbf_values_area &) {
        for (;;)
            pause();
        return 1;
    });
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.err, "ryzo: CBFlib took more than 10 seconds reading " + std::string(PATH) +
                         "; the file is refused\n");
}

// The values area is checked against the sizes before anything is copied.
TEST(CbfChild, ValuesThatDoNotFitTheSizesAreRefused) {
    cbf_array_info info;
    cbf_header_values header;
    bool asked = false;
    auto in_record = [&asked](int64_t) -> int32_t * {
        asked = true;
        return nullptr;
    };
    auto read = [&](const cbf_values_area &area) {
        info.width = 100;
        info.height = 100;
        return area(50) ? 1 : -1; // fewer values than the image holds
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(cbf_read_in_child(PATH, 1000, info, header, read, in_record), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(asked);
    EXPECT_EQ(err, "ryzo: CBFlib's reader of " + std::string(PATH) +
                       " gave 50 values for a 100 x 100 image; the file is refused\n");
}

} // namespace
