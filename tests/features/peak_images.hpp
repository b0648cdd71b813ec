// Generated images and a scratch working directory for the peak-search tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

struct test_image {
    int width = 0, height = 0;
    std::vector<int32_t> v;
    test_image(int w, int h, int32_t level) : width(w), height(h), v(size_t(w) * h, level) {}
    int32_t &at(int x, int y) { return v[size_t(y) * width + x]; }
    // A symmetric spot centred on pixel (x, y): amplitude a, Gaussian of the given sigma,
    // cut at radius 3, rounded per pixel (so the spot stays symmetric).
    void spot(int x, int y, double a, double sigma = 0.8) {
        for (int dy = -3; dy <= 3; dy++)
            for (int dx = -3; dx <= 3; dx++) {
                int px = x + dx, py = y + dy;
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                at(px, py) +=
                    int32_t(std::lround(a * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma))));
            }
    }
    // Deterministic noise of amplitude +-spread around each value.
    void noise(int spread, uint32_t seed = 12345) {
        for (int32_t &x : v) {
            seed = seed * 1664525u + 1013904223u;
            x += int32_t((seed >> 8) % uint32_t(2 * spread + 1)) - spread;
        }
    }
};

// Runs each test in a fresh directory (the peak files go to the working directory).
class in_scratch_dir : public ::testing::Test {
  protected:
    std::string old_dir, dir;
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_dir = cwd;
        char templ[] = "/tmp/ryzo_peaks_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        if (chdir(old_dir.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << old_dir;
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    static std::string slurp(const char *name) {
        std::ifstream f(name);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static std::vector<std::string> lines(const char *name) {
        std::vector<std::string> out;
        std::ifstream f(name);
        for (std::string l; std::getline(f, l);)
            out.push_back(l);
        return out;
    }
};
