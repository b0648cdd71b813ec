// The real detector files from other groups' repositories (tests/data/real, named to the tests by
// RYZO_SHARED_DATA) and the check a test of them makes first: a missing file fails the test,
// unless the run is told to skip such tests (RYZO_SKIP_MISSING_REAL_FILES=1).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

inline std::string real_file(const std::string &name) {
    return std::string(RYZO_SHARED_DATA) + "/" + name;
}

inline bool skip_missing_real_files() {
    const char *v = std::getenv("RYZO_SKIP_MISSING_REAL_FILES");
    return v && std::strcmp(v, "1") == 0;
}

// True when path is there; a missing one fails the test (it goes on), unless the run skips the
// tests of missing files.
inline bool real_file_present(const std::string &path) {
    if (std::filesystem::exists(path)) return true;
    if (!skip_missing_real_files())
        ADD_FAILURE() << "real detector file " << path
                      << " is missing (RYZO_SKIP_MISSING_REAL_FILES=1 skips its tests)";
    return false;
}

// In a test's body: ends the test when path is missing, failed or (when the run says so) skipped.
#define REQUIRE_REAL_FILE(path)                                                                    \
    do {                                                                                           \
        if (!real_file_present(path)) {                                                            \
            if (skip_missing_real_files()) GTEST_SKIP() << "real detector file missing: " << (path); \
            return;                                                                                \
        }                                                                                          \
    } while (0)
