// The batch modes, run straight through without a display: the peak search (-find_peaks),
// the header mode (-sa -printheader) and the conversion (-sa in out). A load that fails ends
// the run with status 255, so scripts never take a failure for success.
#include "core/core.hpp"
#include "features/features.hpp"
#include "render/render.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>
#include <unistd.h>

namespace {

// Command-line names are held in 1024-byte buffers: at most 1023 characters.
std::string bounded_name(const char *arg) { return std::string(arg).substr(0, 1023); }

[[noreturn]] void load_failed(const char *name) {
    say("ryzo: error loading %s\n", name);
    end_run(255);
}

[[noreturn]] void convert_to_smv(const std::string &input, const std::string &output) {
    // A plain 16-bit copy: a 16-bit SMV input keeps its values as read (no widening, no
    // statistics, no histogram: the output uses none of them).
    smv_words_wanted = static_cast<int64_t>(sa_width) * sa_height == 0 && !smv32bits;
    if (load_data(input.c_str(), mar) < 0) load_failed(input.c_str());
    image_width = mar.total_pixels_x;
    image_height = mar.total_pixels_y;
    if (image_width <= 0 || image_height <= 0) {
        say("ryzo: error loading %s (%d x %d pixels)\n", input.c_str(), image_width, image_height);
        end_run(255);
    }
    // A setting is in mm already (the option parser took its micrometres).
    if (!pixelsize_set) {
        pixelsize = pixel_size_mm(mar.p_x);
        if (pixelsize <= 0) pixelsize = data_format == FMT_MAR ? MAR_PIXEL_MM : DEFAULT_PIXEL_MM;
    }
    if (!wavelength_set && mar.lambda > 0) wavelength = mar.lambda;
    if (!distance_set && mar.distance > 0) distance = mar.distance;

    if (access(output.c_str(), R_OK) == 0) {
        say("Ryzo will not overwrite existing file %s\n", output.c_str());
        end_run(0);
    }
    // Crops hold at least one pixel and no more than the image, whose buffer takes the result.
    const bool crop = static_cast<int64_t>(sa_width) * sa_height != 0;
    if (crop && (sa_width <= 0 || sa_height <= 0 ||
                 static_cast<int64_t>(sa_width) * sa_height >
                     static_cast<int64_t>(image_width) * image_height)) {
        say("ryzo: bad crop %dx%d+%d+%d for a %d x %d image\n", sa_width, sa_height, sa_xpos,
            sa_ypos, image_width, image_height);
        end_run(255);
    }
    // Written beside its name and put in place only when complete, never replacing a file.
    staged_output staged;
    FILE *file =
        stage_output(output.c_str(), staged) == 1 ? fopen(staged.temp.c_str(), "wb") : nullptr;
    if (!file) {
        say("ryzo: can not open output file %s", output.c_str());
        end_run(255);
    }
    if (data_format != FMT_SMV) make_smv_header();
    if (crop) {
        std::vector<int32_t> cut;
        size_t count = static_cast<size_t>(sa_width) * static_cast<size_t>(sa_height);
        try {
            cut.resize(count);
        } catch (const std::bad_alloc &) {
            fclose(file);
            staged = staged_output{}; // end_run leaves no destructor to remove it
            say("ryzo: memory allocation error (%lld bytes)\n", static_cast<long long>(count * 4));
            end_run(255);
        }
        icut(mar.idata.data(), image_width, image_height, cut.data(), sa_width, sa_height, sa_xpos,
             sa_ypos);
        char value[32];
        snprintf(value, sizeof value, "%d", sa_width);
        sethd("SIZE1", value, smv_header);
        snprintf(value, sizeof value, "%d", sa_height);
        sethd("SIZE2", value, smv_header);
        mar.total_pixels_x = image_width = sa_width;
        mar.total_pixels_y = image_height = sa_height;
        std::copy(cut.begin(), cut.end(), mar.idata.begin());
    }
    const int written = write_smv_data(staged.temp.c_str(), file, mar);
    const int placed = written < 0 ? -1 : commit_output(staged, false);
    staged = staged_output{}; // removes what was not put in place; end_run runs no destructor
    if (placed == 0) {
        say("Ryzo will not overwrite existing file %s\n", output.c_str());
    }
    end_run(placed < 0 ? 255 : 0);
}

} // namespace

void run_peak_search_mode(int argc, char **argv) {
    init_argc_argv(argc, argv);
    if (argc < 3) usage_error("-find_peaks needs the name of an image");
    std::string name = bounded_name(argv[argc - 1]);
    if (load_data(name.c_str(), mar) < 0) load_failed(name.c_str());
    image_width = mar.total_pixels_x;
    image_height = mar.total_pixels_y;
    if (dps_peaksearch(mar.idata.data(), image_width, image_height, default_peak_max_spots,
                       default_peak_spacing_px, default_peak_min_isigma) < 0)
        end_run(255);
    end_run(0);
}

void run_header_mode(int argc, char **argv) {
    init_argc_argv(argc, argv);
    if (argc < 3) usage_error("-printheader needs the name of an image");
    std::string name = bounded_name(argv[argc - 1]);
    header_info.clear();
    int rc = load_data(name.c_str(), mar);
    print_header(name.c_str());
    end_run(rc < 0 ? 255 : 0);
}

void run_conversion_mode(int argc, char **argv) {
    remember_files_read = true; // from the options on: a pixel mask is read while parsing
    init_argc_argv(argc, argv);
    if (argc < 4) usage_error("-sa needs the names of the image to read and of the output");
    std::string output = bounded_name(argv[argc - 1]);
    std::string input = bounded_name(argv[argc - 2]);

    if (output.size() >= 4 &&
        (ends_with_nocase(output.c_str(), "tif") || ends_with_nocase(output.c_str(), "tiff")))
        sa_convert_picture(input.c_str(), output.c_str(), 1);
    if (output.size() >= 4 &&
        (ends_with_nocase(output.c_str(), "jpg") || ends_with_nocase(output.c_str(), "jpeg")))
        sa_convert_picture(input.c_str(), output.c_str(), 0);
    if (output.size() >= 4 && ends_with_nocase(output.c_str(), "img"))
        convert_to_smv(input, output);
    usage_error("the output %s must end in tif, tiff, jpg, jpeg or img", output.c_str());
}
