// Test support for the detector readers: fixtures written by independent code at test time
// (tests/fixtures/make_<format>.py), an input_stream opened the way the loader leaves it, and
// the run settings put back to their defaults between cases.
#pragma once

#include "formats/formats.hpp"
#include "tests/real_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

namespace reader_test {

// Removes the fixture directory at exit, in the process that made it only (death tests fork).
struct scratch_owner {
    std::string dir;
    pid_t pid = getpid();
    ~scratch_owner() {
        std::error_code ec;
        if (!dir.empty() && getpid() == pid) std::filesystem::remove_all(dir, ec);
    }
};

// The directory tag + pid under the system's temporary folder, made and filled by
// tests/fixtures/<script>.py at the first call; owner removes it at exit. A failed script
// fails the test that called first.
inline const std::string &script_fixtures(scratch_owner &owner, const std::string &tag,
                                          const std::string &script) {
    if (owner.dir.empty()) {
        owner.dir =
            (std::filesystem::temp_directory_path() / (tag + std::to_string(getpid()))).string();
        std::filesystem::create_directories(owner.dir);
        const std::string cmd = "/usr/bin/python3 " RYZO_TEST_DIR "/fixtures/" + script + ".py " +
                                owner.dir + " > /dev/null 2>&1";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "fixture script failed";
    }
    return owner.dir;
}

// Removes the fixture directories of this process when it ends.
struct fixture_dirs {
    std::vector<std::string> made;
    ~fixture_dirs() {
        for (const auto &d : made)
            std::filesystem::remove_all(d);
    }
};
inline fixture_dirs fixture_cleanup;

// Writes the fixtures of one script into a directory of this process (tests may run in
// parallel processes); "" when the script (or the library it needs) failed. The folder of the
// real detector files is passed along, so that a script can also write what an independent
// reader finds in them.
inline std::string fixtures(const std::string &script) {
    const std::string out =
        std::string(::testing::TempDir()) + "ryzo_" + script + "_" + std::to_string(getpid());
    fixture_cleanup.made.push_back(out);
    const std::string cmd = "rm -rf '" + out + "' && /usr/bin/python3 " RYZO_TEST_DIR "/fixtures/" +
                            script + ".py '" + out + "' '" RYZO_SHARED_DATA "' >/dev/null 2>&1";
    return system(cmd.c_str()) == 0 ? out + "/" : std::string();
}

// Opens path as the loader does before calling a reader: the first 512 bytes are its head.
inline int open_with_head(const char *path, input_stream &s) {
    if (open_file(path, s) < 0) return -1;
    s.head_count = static_cast<int>(stream_read(s, s.head, 512));
    s.head[s.head_count] = 0;
    return 1;
}

// What a batch run starts with before its first image: every setting at its program-start
// value, and the image record and header text of a first read. A test that changes more than
// these puts them back itself.
inline void reset_settings() {
    store_start_settings();
    standalone = 1;
    init_beam_pos = 0;
    image_incomplete = 0;
    cbf_library_decoders = 0;
    static_cast<mar_header &>(mar) = mar_header{}; // idata stays: alloc_idata only grows it
    header_info_tmp = "path\n\n";
}

// Fixture of a reader's tests: each test starts from reset_settings and leaves the same behind.
class reader_case : public ::testing::Test {
  protected:
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }
};

struct expected_image {
    int width = 0, height = 0;
    std::vector<int32_t> values;
};

inline expected_image load_expected(const std::string &base) {
    expected_image e;
    std::ifstream t(base + ".txt");
    t >> e.width >> e.height;
    std::ifstream v(base + ".expect", std::ios::binary);
    e.values.resize(static_cast<size_t>(e.width) * e.height);
    v.read(reinterpret_cast<char *>(e.values.data()),
           static_cast<std::streamsize>(e.values.size() * 4));
    if (!v) e.values.clear();
    return e;
}

// The reader's image against the fixture's expected values: size, then the first mismatch.
inline ::testing::AssertionResult same_image(const expected_image &e, const image_record &r) {
    if (e.values.empty()) return ::testing::AssertionFailure() << "no expected values";
    if (r.total_pixels_x != e.width || r.total_pixels_y != e.height)
        return ::testing::AssertionFailure()
               << "size " << r.total_pixels_x << " x " << r.total_pixels_y << ", expected "
               << e.width << " x " << e.height;
    if (r.idata.size() < e.values.size()) return ::testing::AssertionFailure() << "idata short";
    for (size_t i = 0; i < e.values.size(); i++)
        if (r.idata[i] != e.values[i])
            return ::testing::AssertionFailure()
                   << "pixel " << i << " (x " << i % e.width << ", y " << i / e.width
                   << "): " << r.idata[i] << ", expected " << e.values[i];
    return ::testing::AssertionSuccess();
}

// A file a reader must refuse, and a part of the message it must print.
struct refusal {
    const char *name;
    const char *message;
};

// Reads each file with read(name) and checks that it fails with its message; after, when
// given, adds the checks of one reader.
template <class Read>
void expect_refusals(Read read, std::initializer_list<refusal> cases, void (*after)() = nullptr) {
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.name);
        reset_settings();
        ::testing::internal::CaptureStderr();
        int rc = read(c.name);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, -1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (after) after();
    }
}

} // namespace reader_test
