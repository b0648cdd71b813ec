// Shared by the loading tests: a scratch directory, small files written into it, and the
// settings the loader reads put back to their defaults around each test.
#pragma once

#include "core/core.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

class LoadingTest : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        char tmpl[] = "/tmp/ryzo_loading_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        store_start_settings();
        standalone = 1;
        pck_data = 0;
    }
    void TearDown() override {
        std::system(("rm -rf '" + dir + "'").c_str());
        store_start_settings();
        pck_data = 0; // a ".pck" name met by detection stays met for the rest of a run
    }

    std::string write(const std::string &name, const std::string &bytes) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // "{", HEADER_BYTES first, the lines, "}", padded with blanks to header_bytes.
    static std::string smv(const std::string &lines, int header_bytes = 512) {
        char first[32];
        snprintf(first, sizeof first, "{\nHEADER_BYTES=%5d;\n", header_bytes);
        std::string h = first + lines + "}\f\n";
        h.resize(static_cast<size_t>(header_bytes), ' ');
        return h;
    }

    template <class T> static std::string raw(const std::vector<T> &v) {
        return std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T));
    }
};
