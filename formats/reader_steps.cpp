// Steps shared by the readers of a fixed-size binary header followed by unsigned 16-bit pixels
// (MarCCD, R-AXIS): the header read on from the detection bytes, its numeric words put in host
// order, the size checked, the pixel buffers prepared and put in order, and the geometry the
// header states taken where the user did not fix it.
#include "formats/formats.hpp"

#include <cstring>

void swap_header_words(unsigned char *header, std::span<const word_range> words) {
    for (const auto &r : words)
        swabw(header + r.from, r.to - r.from);
}

int read_fixed_header(const char *path, input_stream &stream, void *header, size_t size,
                      const char *message) {
    // The detection bytes held, the rest read.
    auto *to = static_cast<unsigned char *>(header);
    const size_t held = std::min<size_t>(static_cast<size_t>(std::max(stream.held_count, 0)), size);
    memcpy(to, stream.held, held);
    if (stream_read(stream, to + held, size - held) == size - held) return 1;
    if (message) say(message, progname, path);
    return -1;
}

int header_read_error(const char *path) {
    say(PLATE_HEADER_READ_ERROR, progname, path);
    return -1;
}

int pixel_read_error(const char *path) {
    say("%s: Read  error on %s\n", progname, path);
    return -1;
}

int check_header_size(const char *path, const char *format, const char *height_key, int width,
                      int height) {
    if (width < 1 || width > 20000) {
        say("error: bad %s image size: %d x %d\n", format, width, height);
        return -1;
    }
    // The height at most 20000, as the width; one below 1 is refused with the pixel buffers.
    return header_field_within(path, height_key, height, INT32_MIN, 20000) < 0 ? -1 : 1;
}

int prepare_u16_pixels(const char *path, image_record &rec, const char *format, int width,
                       int height, int64_t *pixels) {
    if (debug && &rec != &mar) {
        say("%s: ", format);
    }
    return prepare_pixels(path, rec, width, height, 2, pixels);
}

void order_u16_pixels(unsigned char *px, size_t nbytes, bool swapped) {
    if (swapped) swapbytes(px, nbytes);
    if (swap_bytes) swapbytes(px, nbytes);
}

void header_geometry(image_record &rec, float lambda, float pixel_mm, float distance_mm) {
    if (!wavelength_set) rec.lambda = lambda;
    if (!pixelsize_set) {
        rec.p_x = pixel_mm;
        pixelsize = rec.p_x;
    }
    if (!distance_set) rec.distance = distance_mm;
}

int header_beam_centre(double x, double y, int width, int height) {
    if (beam_center_set) return 0;
    init_beam_pos = 1;
    beam_x_pixels = swap_beam_center ? y : x;
    beam_y_pixels = swap_beam_center ? x : y;
    if (flip_beam_center & 1) beam_y_pixels = height - beam_y_pixels;
    if (flip_beam_center & 2) beam_x_pixels = width - beam_x_pixels;
    return 1;
}
