// Stand-alone conversion of the loaded image to a TIFF or JPEG picture: statistics, automatic
// contrast, a colour ramp of at most 255 colours with the overload colour after it, optional
// crop and reduction, the value-to-pixel mapping, then the writer. Ends the process.
#include "reduce/reduce.hpp"
#include "render/render.hpp"

#include <cstring>
#include <new>
#include <sys/stat.h>

namespace {

[[noreturn]] void finish(int status) { end_run(status); }

// Crops are cut into a buffer no larger than the image, the size the display buffers hold.
void check_crop(int64_t image_pixels) {
    const int64_t crop_pixels = (int64_t)sa_width * sa_height;
    if (sa_width > 0 && sa_height > 0 && crop_pixels <= image_pixels) return;
    say("ryzo: bad crop %dx%d+%d+%d: width and height must be above 0 and hold no more "
        "pixels than the %d x %d image\n",
        sa_width, sa_height, sa_xpos, sa_ypos, image_width, image_height);
    finish(255);
}

void set_colours() {
    if (ncolors < 1 || ncolors > 255) ncolors = 255;
    readonly_visual = 0;
    for (int i = 0; i < MAX_COLORS; i++)
        pixels[i] = (unsigned long)i;
    init_colors(colors, ncolors, pixels, colorflag, alpha, igamma);
    color_cell &over = colors[ncolors];
    over.pixel = (unsigned long)ncolors;
    over.flags = 7;
    const rgb16 &o = color_map_or_gray(colorflag).over; // a code of no map: Gray's yellow
    over.red = o.red;
    over.green = o.green;
    over.blue = o.blue;
    ovf_pixel = (unsigned long)ncolors;
}

// The JPEG picture into the staged file (unless direct), every message naming the output.
int write_jpeg_output(const unsigned char *picture, int width, int height, const char *output,
                      const staged_output &staged, bool direct) {
    if (direct) return write_jpeg_data_standalone(picture, width, height, output);
    unique_file file(fopen(staged.temp.c_str(), "wb"));
    if (!file) {
        say("Error: can't open %s for writing.\n", output);
        return -1;
    }
    int rc = write_jpeg_data_standalone(picture, width, height, output, file.get());
    if (fclose(file.release()) != 0 && rc == 1) {
        say("Error: writing %s failed.\n", output);
        rc = -1;
    }
    return rc;
}

// Ends the run with the writer's result rc, the finished picture put in place.
[[noreturn]] void put_in_place(staged_output &staged, bool direct, int rc) { // direct: no staging
    if (rc == 1 && !direct && commit_output(staged, true) != 1) rc = -1;
    staged = staged_output{}; // removes what was not put in place; exit runs no destructor
    finish(rc == 1 ? 0 : 255);
}

template <class V> void ensure_size(V &buffer, int64_t count) {
    if ((int64_t)buffer.size() >= count) return;
    buffer.resize((size_t)count);
    advise_huge_pages(buffer.data(), buffer.size() * sizeof(buffer[0]));
}

// The picture writers replace an existing output; one that is a file the run reads, by
// whatever name or link it is reached, would destroy the image it is made from. The named
// input is refused before anything is read; the other files a run reads (the further frames
// of a group, a pixel mask) are known only once the load is done.
void refuse_output_that_is_input(const char *input, const char *output, int is_tiff) {
    if (!is_tiff && strcmp(output, "stdout") == 0) return;
    struct stat in = {}, out = {};
    const char *read = nullptr;
    if (!input)
        read = output_read_before(output);
    else if (stat(input, &in) == 0 && stat(output, &out) == 0 && in.st_dev == out.st_dev &&
             in.st_ino == out.st_ino)
        read = input;
    if (!read) return;
    say("ryzo: the output %s is the input %s; it is not replaced\n", output, read);
    finish(255);
}

} // namespace

void sa_convert_picture(const char *input, const char *output, int is_tiff) {
    refuse_output_that_is_input(input, output, is_tiff);
    if (load_data(input, mar) != 1) {
        say("ryzo: error loading %s\n", input);
        finish(255);
    }
    refuse_output_that_is_input(nullptr, output, is_tiff);
    image_width = mar.total_pixels_x;
    image_height = mar.total_pixels_y;
    const int64_t image_pixels = (int64_t)image_width * image_height;
    if (image_width < 1 || image_height < 1 || (int64_t)mar.idata.size() < image_pixels) {
        say("ryzo: error loading %s (%d x %d pixels)\n", input, image_width, image_height);
        finish(255);
    }
    if (!fastsmv) {
        float sigma = 0;
        istats(mar.idata.data(), image_pixels, &image_imin, &image_imax, &image_iavg, &sigma);
    }
    calculate_hist(mar, image_imax, 0, image_iavg);
    bytes_per_pixel = 1;
    set_colours();
    if (!ryzo_zero_set)
        ryzo_zero =
            image_imin < 0 || image_imax > 65535 || data_format == FMT_HDF5 || ovf_value > 65535
                ? -1
                : 0;

    if (!(jpeg_scale > 0)) {
        say("ryzo: -jpeg_scale must be above 0 for a picture (it is %g)\n", (double)jpeg_scale);
        finish(255);
    }
    const bool reduce = jpeg_scale != 100.0f;
    const float scale = jpeg_scale / 100.0f;
    if (reduce) scale_factor = scale;

    const bool crop = (int64_t)sa_width * sa_height != 0;
    std::vector<int32_t> cut;
    const int32_t *values = mar.idata.data();
    int width = image_width, height = image_height;
    if (crop) {
        check_crop(image_pixels);
        try {
            cut.resize((size_t)sa_width * sa_height);
        } catch (const std::exception &) {
            say("ryzo: memory allocation error (%lld bytes)\n",
                (long long)sa_width * sa_height * 4);
            finish(255);
        }
        icut(mar.idata.data(), image_width, image_height, cut.data(), sa_width, sa_height, sa_xpos,
             sa_ypos);
        values = cut.data();
        width = sa_width;
        height = sa_height;
    }

    // The picture is written beside its name and replaces it only when complete; a JPEG
    // picture to "stdout" goes straight out, and so does one whose directory takes no new file
    // (the writer then reports the output it cannot open).
    staged_output staged;
    const bool direct =
        (!is_tiff && strcmp(output, "stdout") == 0) || stage_output(output, staged) != 1;
    const char *target = direct ? output : staged.temp.c_str();

    // The 32-bit values keep their own size: a reduction applies to the picture only.
    if (is_tiff && tiff32)
        put_in_place(staged, direct, tiffout_standalone32(values, width, height, target));

    // The picture is mapped over the values it is made from, in one forward pass: pixel i (one
    // byte) lands at byte i, at or before the first byte of value i, so no value is overwritten
    // before it is read, and the writers read the picture from there. A conversion thus touches
    // no picture-sized memory besides the image (and the reduced values when it reduces).
    const int out_width = reduce ? reduced_size(width, scale) : width;
    const int out_height = reduce ? reduced_size(height, scale) : height;
    if (reduce) {
        try {
            ensure_size(mar.idata_reduced, (int64_t)out_width * out_height);
        } catch (const std::exception &) {
            say("ryzo: not enough memory for %d x %d pixel image.", image_width, image_height);
            put_in_place(staged, direct, -1);
        }
    }
    unsigned char *picture;
    if (reduce) {
        z_filter3(values, width, height, mar.idata_reduced.data(), scale);
        picture = reinterpret_cast<unsigned char *>(mar.idata_reduced.data());
        data_to_pixel(mar.idata_reduced.data(), picture, out_width, out_height, hist_begin,
                      hist_end, pixels, ncolors);
    } else if (crop) {
        picture = reinterpret_cast<unsigned char *>(cut.data());
        data_to_pixel(values, picture, width, height, hist_begin, hist_end, pixels, ncolors);
    } else {
        picture = reinterpret_cast<unsigned char *>(mar.idata.data());
        data_to_pixel_magnify(values, picture, width, height, hist_begin, hist_end, pixels,
                              ncolors);
    }
    if (crop) {
        sa_width = out_width;
        sa_height = out_height;
    } else {
        image_width = out_width;
        image_height = out_height;
    }
    put_in_place(staged, direct,
                 is_tiff
                     ? tiffout_standalone(picture, out_width, out_height, target)
                     : write_jpeg_output(picture, out_width, out_height, output, staged, direct));
}
