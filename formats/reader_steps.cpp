// The steps more than one reader takes (formats/reader.hpp says which reader takes which):
// the header read on from the detection bytes, header words put in host order, the size
// checked and the pixel buffers prepared, the values put in order and widened, and the
// geometry the header states taken where the user did not fix it.
#include "formats/formats.hpp"

#include <cstring>
#include <new>

namespace {

// Clearing alone keeps the capacity, so the shrink asks for the memory back. prepare_pixels calls
// this before it allocates, so that the old raw bytes need not sit beside the new pixels.
void free_raw_copy(image_record &rec) {
    rec.raw_idata.clear();
    rec.raw_idata.shrink_to_fit();
}

} // namespace

// Each range holds byte offsets from the start of the header, the end excluded: a range from 4 to
// 12 hands swabw the address header + 4 and a length of 8.
void swap_header_words(unsigned char *header, std::span<const word_range> words) {
    for (const auto &r : words)
        swabw(header + r.from, r.to - r.from);
}

int read_fixed_header(const char *path, input_stream &stream, void *header, size_t size,
                      const char *message) {
    // The detection bytes from the stream's head, the rest read.
    auto *to = static_cast<unsigned char *>(header);
    // A negative head_count is raised to 0 before the cast, which would otherwise turn it into a
    // huge size. With 16 bytes in the head and a size of 512, 16 are copied and 496 read.
    const size_t in_head =
        std::min<size_t>(static_cast<size_t>(std::max(stream.head_count, 0)), size);
    memcpy(to, stream.head, in_head);
    // Only a complete header returns 1. A null message makes the failure silent; otherwise it is a
    // format that takes progname and then path.
    if (stream_read(stream, to + in_head, size - in_head) == size - in_head) return 1;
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

// Returns 1 or -1. The width is refused here with a message naming the format, the height through
// header_field_within under its own key.
int check_header_size(const char *path, const char *format, const char *height_key, int width,
                      int height) {
    if (width < 1 || width > 20000) {
        say("error: bad %s image size: %d x %d\n", format, width, height);
        return -1;
    }
    // The height at most 20000, as the width; one below 1 is refused with the pixel buffers.
    return header_field_within(path, height_key, height, INT32_MIN, 20000) < 0 ? -1 : 1;
}

// The 2 handed on is the bytes per pixel, which prepare_pixels uses for its size limit; *pixels is
// set only on success.
int prepare_u16_pixels(const char *path, image_record &rec, const char *format, int width,
                       int height, int64_t *pixels) {
    if (debug && &rec != &mar) {
        say("%s: ", format);
    }
    return prepare_pixels(path, rec, width, height, 2, pixels);
}

// The two swaps are independent: one answers the file's byte order, the other the user's switch.
// When both are on, the second undoes the first and the bytes end as they were read.
void order_u16_pixels(unsigned char *px, size_t nbytes, bool swapped) {
    if (swapped) swapbytes(px, nbytes);
    if (swap_bytes) swapbytes(px, nbytes);
}

void header_geometry(const char *path, image_record &rec, header_field_real lambda,
                     header_field_real pixel_mm, header_field_real distance_mm) {
    // Any result other than 1 becomes 0.0f, so a header value outside its range never reaches the
    // record.
    auto sound = [path](header_field_real f, real_range range) {
        return header_real_within(path, f.key, f.value, range) == 1 ? static_cast<float>(f.value)
                                                                    : 0.0f;
    };
    if (!wavelength_set) rec.lambda = sound(lambda, WAVELENGTH_RANGE_A);
    if (!pixelsize_set) {
        // The global pixelsize follows the record even when the value was refused, and is then 0
        // as well.
        rec.p_x = sound(pixel_mm, PIXEL_SIZE_RANGE);
        pixelsize = rec.p_x;
    }
    if (!distance_set) rec.distance = sound(distance_mm, DISTANCE_RANGE_MM);
}

// Returns 1 when the header's centre was taken. On 0 the beam globals are untouched, either
// because the user's centre stands or because a coordinate was out of range.
int header_beam_centre(const char *path, header_field_real x, header_field_real y, int width,
                       int height) {
    if (beam_center_set || header_real_within(path, x.key, x.value, BEAM_RANGE_PX) < 0 ||
        header_real_within(path, y.key, y.value, BEAM_RANGE_PX) < 0)
        return 0;
    init_beam_pos = 1;
    // The swap comes before the flips, so the flips act on the swapped pair. With x 100, y 300 and
    // a height of 2000, swapping gives 300 and 100, and flip bit 1 then turns the y of 100 into
    // 1900.
    beam_x_pixels = swap_beam_center ? y.value : x.value;
    beam_y_pixels = swap_beam_center ? x.value : y.value;
    if (flip_beam_center & 1) beam_y_pixels = height - beam_y_pixels;
    if (flip_beam_center & 2) beam_x_pixels = width - beam_x_pixels;
    return 1;
}

int checked_image_size(const char *path, int64_t width, int64_t height, int64_t elem_bytes,
                       int64_t *pixels) {
    if (width < 1 || height < 1) {
        say("%s: file %s is %lld x %lld pixels.\n", progname, path, static_cast<long long>(width),
            static_cast<long long>(height));
        return -1;
    }
    int64_t n = width * height; // both below 2^31: no overflow
    // An elem_bytes of 0 counts as 1, so the byte limit applies in that case too. *pixels is
    // written only after every limit has passed.
    if (width > INT32_MAX || height > INT32_MAX || n > MAX_IMAGE_PIXELS ||
        n * std::max<int64_t>(elem_bytes, 1) > MAX_READ_BYTES) {
        say("%s: file %s is %lld x %lld pixels, too large to read.\n", progname, path,
            static_cast<long long>(width), static_cast<long long>(height));
        return -1;
    }
    *pixels = n;
    return 1;
}

// A second image is laid over the first, so it must match mar in both directions and its buffer
// must already have the room; nothing is allocated for it here.
int check_same_size(const image_record &rec, int width, int height) {
    if (width != mar.total_pixels_x || height != mar.total_pixels_y ||
        rec.idata.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
        say("ryzo: error: file1: %d x %d, file2: %d x %d\n", mar.total_pixels_x, mar.total_pixels_y,
            width, height);
        return -1;
    }
    return 1;
}

int prepare_pixels(const char *path, image_record &rec, int width, int height, int elem_bytes,
                   int64_t *pixels) {
    int64_t n = 0;
    if (checked_image_size(path, width, height, elem_bytes, &n) < 0) return -1;
    // The size has passed by now, so a refused size leaves the record's raw copy alone.
    free_raw_copy(rec);
    if (&rec == &mar) {
        rec.total_pixels_x = width;
        rec.total_pixels_y = height;
        if (alloc_idata(n) < 0) return -1;
    } else {
        if (debug) {
            say("marimage == mar2\n");
        }
        // The file's own size stays in the record even when refused: the caller may name it.
        rec.total_pixels_x = width;
        rec.total_pixels_y = height;
        if (check_same_size(rec, width, height) < 0) return -1;
    }
    *pixels = n;
    return 1;
}

// Each flag acts on its own, and each swap works on the result of the one before it.
void apply_user_swaps(void *data, size_t bytes) {
    if (swap_bytes) swapbytes(data, bytes);
    if (swap_words) swapwords(data, bytes);
    if (swap_dwords) swapdwords(data, bytes);
}

// The buffer starts with n packed samples and must have room for n 32-bit values. The loops run
// from the last sample down because value i is written at byte 4i, at or beyond its source: going
// up, writing value 0 of 16-bit data would cover bytes 0 to 3 and destroy sample 1 before it was
// read.
void widen_in_place(int32_t *buffer, int64_t n, int kind) {
    auto *raw = reinterpret_cast<unsigned char *>(buffer);
    switch (kind) {
    case ELEM_U8:
        for (int64_t i = n; i-- > 0;)
            buffer[i] = raw[i];
        break;
    case ELEM_S8:
        // The cast keeps the sign: byte 0xFF becomes -1 here and 255 in the unsigned case.
        for (int64_t i = n; i-- > 0;)
            buffer[i] = static_cast<int8_t>(raw[i]);
        break;
    case ELEM_U16:
        for (int64_t i = n; i-- > 0;) {
            uint16_t v;
            memcpy(&v, raw + 2 * i, 2);
            buffer[i] = v;
        }
        break;
    case ELEM_S16:
        for (int64_t i = n; i-- > 0;) {
            int16_t v;
            memcpy(&v, raw + 2 * i, 2);
            buffer[i] = v;
        }
        break;
    default: // 32-bit: already in place
        break;
    }
}

// Skips by reading into a scratch buffer, so it needs no seeking: 1200 bytes go as 512, 512 and
// 176. A count of 0 or less returns 1 without reading.
int stream_skip(input_stream &s, int64_t n) {
    unsigned char scratch[512];
    while (n > 0) {
        size_t step = n > 512 ? 512 : static_cast<size_t>(n);
        if (stream_read(s, scratch, step) < step) return -1;
        n -= static_cast<int64_t>(step);
    }
    return 1;
}

int read_packed_pixels(const char *path, image_record &rec, input_stream &s, int width,
                       int height) {
    size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint16_t> words;
    try {
        words.resize(n);
    } catch (const std::bad_alloc &) {
        say("Error: not enough memory for %lld bytes\n", static_cast<long long>(2 * n));
        return -1;
    }
    int x = 0, y = 0;
    std::string ident;
    const int rc =
        readpack_word_c_ryzo(words, false, s, static_cast<size_t>(s.head_count), x, y, ident);
    // A negative result fails the read, while 0 is only reported and the pixels unpacked so far
    // are kept, provided the size test below passes.
    if (rc < 0) return -1;
    if (rc == 0) report_incomplete("ryzo: the packed data of %s end early\n", path);
    if (x != width || y != height) { // the stream must fill exactly the header's image
        say("%s: packed data in %s are %d x %d pixels, the header says %d x %d.\n", progname, path,
            x, y, width, height);
        return -1;
    }
    // The 16-bit values fill only the front half of the space that n 32-bit pixels take. They are
    // not widened here, and rec.idata must already be sized for the image.
    memcpy(rec.idata.data(), words.data(), 2 * n);
    return 1;
}
