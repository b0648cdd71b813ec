// A scratch directory and a clean spot list for the spot-file and picking tests; fixtures are
// written by python at test time.
#pragma once

#include "features/features.hpp"
#include "peak_images.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

class spot_files : public in_scratch_dir {
  protected:
    void SetUp() override {
        in_scratch_dir::SetUp();
        store_defaults("ryzo");
        reflection = spot_list{};
        prediction_format = 0;
        dont_turn_predictions_on = 0;
        pred_filename[0] = '\0';
        image_width = 1000;
        image_height = 800;
        data_format = FMT_TIFF;
        peaks_ryz = 0;
        pixelsize = 0.1;
    }
    void TearDown() override {
        image_width = image_height = 0;
        data_format = FMT_UNKNOWN;
        in_scratch_dir::TearDown();
    }
    static void write(const char *name, const std::string &text) {
        std::ofstream(name, std::ios::binary) << text;
    }
    // Runs a python program (given as text) in the scratch directory.
    static void python(const std::string &program) {
        write("fixture.py", program);
        ASSERT_EQ(system("/usr/bin/python3 fixture.py"), 0) << program;
    }
    static const spot_entry &at(int i) { return reflection.entries[static_cast<size_t>(i)]; }
};
