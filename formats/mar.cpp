// Mar image-plate reader, data_format 2, for two layouts. Old Mar: a 2400-byte binary header
// in the mar_header layout (writer's byte order, VAX or IEEE floats), the rest of the first
// record when wider than 1200, unsigned 16-bit pixels, then 8-byte overflow records (pixel
// number from 1, value); the image is turned by -90 degrees unless -norotate. mar345: first
// word 1234, a 4096-byte header with "KEY value" text lines from byte 128, overflow records
// (pixel number from 1, value), then a CCP4 packed image. Overflow positions count from 1 in
// both layouts, so the record for pixel p sets the pixel at index p - 1 before any turn.
#include "formats/formats.hpp"

#include <cstring>
#include <strings.h>

namespace {

constexpr int MAR_HEADER = 2400;
constexpr int MAR345_HEADER = 4096;
constexpr size_t HEADER_TEXT_LIMIT = 79998;

// Reads count overflow records (value pairs). Short reads and memory trouble are warnings:
// the records read are kept. fmt is the short-read message of the caller's layout.
std::vector<int32_t> read_overflows(const char *path, input_stream &stream, int64_t count,
                                    bool swapped, const char *fmt) {
    std::vector<int32_t> rec;
    if (count < 1) return rec;
    try {
        rec.resize(static_cast<size_t>(count) * 2);
    } catch (const std::bad_alloc &) {
        say("ryzo: not enough memory for overflows.\n");
        return {};
    }
    size_t got = stream_read(stream, rec.data(), rec.size() * 4);
    if (got < rec.size() * 4) {
        say(fmt, progname, path, static_cast<int>(got / 8), static_cast<int>(count));
        rec.resize(got / 8 * 2);
        report_incomplete("%s: the overflow records of %s end early\n", progname, path);
    }
    if (swapped) swabw(rec.data(), rec.size() * 4);
    return rec;
}

// Each record (p, v): the pixel numbered p (from 1) takes v, at its place after the turn.
void apply_overflows(const std::vector<int32_t> &ovf, int32_t *px, int width, int height,
                     bool rotated) {
    const int64_t n = static_cast<int64_t>(width) * height;
    for (size_t k = 0; k + 1 < ovf.size(); k += 2) {
        const int64_t q = static_cast<int64_t>(ovf[k]) - 1;
        const int64_t row = q / width;
        const int64_t col = q % height;
        const int64_t at = rotated ? static_cast<int64_t>(width) * (width - 1 - col) + row
                                   : static_cast<int64_t>(width) * row + col;
        if (q < 0 || at < 0 || at >= n) {
            say("%s: warning row: %d col: %d\n", progname, static_cast<int>(row),
                static_cast<int>(col));
            continue;
        }
        if (px[at] != 65535) {
            say("%s: warning, overflow pixel at [%d,%d] was %d, not %d\n", progname,
                static_cast<int>(row), static_cast<int>(col), px[at], 65535);
        }
        px[at] = ovf[k + 1];
    }
}

// Past the first white-space separated word of text.
const char *after_word(const char *text) {
    const char *p = text + strspn(text, " \t\r\n\v\f");
    return p + strcspn(p, " \t\r\n\v\f");
}

// The record's wavelength, pixel size and distance as the header left them: one that is not
// finite or out of its range is said and counts as absent (0).
void drop_impossible_geometry(const char *path, image_record &rec) {
    for (auto [key, field, range] :
         {std::tuple{"lambda", &mar_header::lambda, WAVELENGTH_RANGE_A},
          std::tuple{"p_x", &mar_header::p_x, PIXEL_SIZE_RANGE},
          std::tuple{"distance", &mar_header::distance, DISTANCE_RANGE_MM}})
        if (header_real_within(path, key, rec.*field, range) < 0) rec.*field = 0;
}

} // namespace

void read_pck_header(const char *path, const unsigned char *header2400, image_record &rec) {
    std::string all(reinterpret_cast<const char *>(header2400) + 128, MAR_HEADER - 128);
    all.resize(strnlen(all.c_str(), all.size())); // the text ends at a zero byte
    size_t pos = all.find('\n');                  // the first line is skipped
    pos = pos == std::string::npos ? all.size() : pos + 1;
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? all.size() : nl + 1;
        if (line == "END OF HEADER") break;
        if (iswhite(line.c_str())) continue;
        if (header_info_tmp.size() + line.size() <= HEADER_TEXT_LIMIT) {
            header_info_tmp += line;
            header_info_tmp += '\n';
        }
        char key[512], value[512];
        if (parse_line_pck(line.c_str(), key, value) < 0) continue;
        double v = 0; // a value that is no number reads 0
        if (strcasecmp(key, "DISTANCE") == 0) {
            if (!distance_set && header_real(path, key, value, 1.0, DISTANCE_RANGE_MM, &v) >= 0)
                rec.distance = static_cast<float>(v);
        } else if (strcasecmp(key, "WAVELENGTH") == 0) {
            if (!wavelength_set && header_real(path, key, value, 1.0, WAVELENGTH_RANGE_A, &v) >= 0)
                rec.lambda = static_cast<float>(v);
        } else if (strcasecmp(key, "PIXEL") == 0) {
            // "PIXEL LENGTH 150 HEIGHT 150", micrometres; above 10 they read as such.
            if (!pixelsize_set &&
                header_real(path, key, after_word(value), 1.0, PIXEL_SIZE_RANGE, &v) == 1) {
                rec.p_x = static_cast<float>(v); // micrometres, as written
                pixelsize = v / 1000.0;
            }
        } else if (strcasecmp(key, "CENTER") == 0) {
            // "CENTER X 1150.0 Y 1150.0", pixels
            double x = 0, y = 0;
            const char *end = nullptr;
            if (!beam_center_set &&
                header_real(path, key, after_word(value), 1.0, BEAM_RANGE_PX, &x, &end) == 1 &&
                header_real(path, key, after_word(end), 1.0, BEAM_RANGE_PX, &y) == 1) {
                beam_x_pixels = x;
                beam_y_pixels = y;
                init_beam_pos = 1;
            }
        }
    }
    if (init_beam_pos) ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
}

namespace {

// The 2400 bytes in native byte order and float format. Their first word (1234 for mar345,
// else the width) is returned; -1 when it is impossible either way. *swapped: the header was
// written in the other byte order.
int native_mar_header(unsigned char *h, bool *swapped) {
    int32_t w = load_i32(h);
    if (w < 1 || w > 20000) {
        swap_image_header(h);
        *swapped = true;
        w = load_i32(h);
    }
    if (w != 1234 && !is_header_ieee(h)) marimageheader_vax_to_native(h);
    if (w < 1 || w > 20000) return -1;
    return w;
}

// mar345: square size at offset 4, text lines, the rest of the 4096 bytes, records.
int read_mar345_head(const char *path, input_stream &stream, image_record &rec,
                     const unsigned char *h, bool swapped, int *width_out, int *height_out,
                     std::vector<int32_t> &overflows) {
    const int width = load_i32(h + 4), height = width;
    *width_out = width;
    *height_out = height;
    rec.total_pixels_x = width;
    image_width = image_height = width;
    marpck = 1;
    read_pck_header(path, h, rec);
    unsigned char rest[MAR345_HEADER - MAR_HEADER];
    if (stream_read(stream, rest, sizeof rest) != sizeof rest) {
        say("%s:  read error  on %s\n", progname, path);
        return -1;
    }
    int count = load_i32(h + 8);
    if (header_field_within(path, "overflow count", count, 0, INT32_MAX) < 0) return -1;
    rec.overflow_pixels = count;
    rec.lrecl = width;
    const int64_t n = static_cast<int64_t>(width) * height;
    if (width < 1 || n > MAX_IMAGE_PIXELS || count > n) {
        say("%s: file %s is %d x %d pixels with %d overflows.\n", progname, path, width, height,
            count);
        return -1;
    }
    overflows = read_overflows(path, stream, count, swapped,
                               "%s: Read error on %s. %d overflows read (should be %d).\n");
    return 1;
}

// Old Mar: the size from the header, and the rest of the first record skipped.
int read_old_mar_head(const char *path, input_stream &stream, const image_record &rec,
                      int *width_out, int *height_out) {
    const int width = rec.total_pixels_x, height = rec.total_pixels_y;
    *width_out = width;
    *height_out = height;
    // At most 20000, as the width; below 1 is refused with the pixel buffers.
    if (header_field_within(path, "total_pixels_y", height, INT32_MIN, 20000) < 0) return -1;
    if (width > 1200 && stream_skip(stream, static_cast<int64_t>(width - 1200) * 2) < 0) {
        say("%s:  Read error on %s\n", progname, path);
        return -1;
    }
    if ((width != 1200 && width != 2000) || (height != 1200 && height != 2000)) {
        say("%s: image %d x %d pixels.\n", progname, width, height);
    }
    return 1;
}

// Old Mar's n 16-bit values, in host order and turned by -90 degrees when asked.
int read_old_mar_pixels(const char *path, input_stream &stream, image_record &rec, int64_t n,
                        int width, int height, bool swapped, int rotate) {
    auto *px = reinterpret_cast<unsigned char *>(rec.idata.data());
    if (stream_read(stream, px, static_cast<size_t>(n) * 2) != static_cast<size_t>(n) * 2)
        return pixel_read_error(path);
    order_u16_pixels(px, static_cast<size_t>(n) * 2, swapped);
    if (rotate) rotate2(reinterpret_cast<int16_t *>(rec.idata.data()), width, height, -90);
    return 1;
}

// Old Mar's overflow records, after the pixels; none when the header claims more than n.
std::vector<int32_t> read_old_mar_overflows(const char *path, input_stream &stream,
                                            const image_record &rec, int64_t n, int width,
                                            int height, bool swapped) {
    int count = rec.overflow_pixels;
    if (count > n) {
        say("%s: warning: %d overflows in a %d x %d image, none read.\n", progname, count, width,
            height);
        count = 0;
    }
    return read_overflows(path, stream, count, swapped,
                          "%s: Read Error on %s. %d overflows read (should be %d).\n");
}

} // namespace

int read_binary_data(const char *path, input_stream &stream, image_record &rec, int rotate) {
    // The 2400-byte header: the detection bytes first, the rest read, then in native order.
    unsigned char h[MAR_HEADER];
    if (read_fixed_header(path, stream, h, MAR_HEADER, PLATE_HEADER_READ_ERROR) < 0) return -1;
    bool swapped = false;
    const int w = native_mar_header(h, &swapped);
    if (w < 0) return -1;
    memcpy(static_cast<mar_header *>(&rec), h, MAR_HEADER);

    // The rest of the header of either layout (mar345 with its overflow records).
    const bool mar345 = w == 1234;
    int width = 0, height = 0;
    std::vector<int32_t> overflows;
    if (mar345 ? read_mar345_head(path, stream, rec, h, swapped, &width, &height, overflows) < 0
               : read_old_mar_head(path, stream, rec, &width, &height) < 0)
        return -1;

    drop_impossible_geometry(path, rec);

    // The image buffers, of 16-bit values until they are widened; the values packed, or raw
    // with byte order and the turn.
    int64_t n = 0;
    if (prepare_pixels(path, rec, width, height, 2, &n) < 0) return -1;
    if (mar345 ? read_packed_pixels(path, rec, stream, width, height) < 0
               : read_old_mar_pixels(path, stream, rec, n, width, height, swapped, rotate) < 0)
        return -1;

    // Widened in place (unsigned 16-bit), last value first.
    int32_t *dst = rec.idata.data();
    widen_blocks<uint16_t>(dst, n, [](uint16_t v) { return int32_t{v}; });

    // The overflow records (old Mar's after the pixels, mar345's read with the header) give
    // their pixels' values.
    if (!mar345) overflows = read_old_mar_overflows(path, stream, rec, n, width, height, swapped);
    apply_overflows(overflows, dst, width, height, !mar345 && rotate);
    return 1;
}

void make_mar_header(const mar_header &h) {
    if (header_info_tmp.size() > 100) return;
    char line[128];
    const struct {
        const char *name;
        int32_t v;
    } ints[] = {{"total_pixels_x", h.total_pixels_x},
                {"total_pixels_y", h.total_pixels_y},
                {"lrecl", h.lrecl},
                {"max_rec", h.max_rec},
                {"overflow_pixels", h.overflow_pixels},
                {"overflow_records", h.overflow_records},
                {"counts_per_sec_start", h.counts_per_sec_start},
                {"counts_per_sec_end", h.counts_per_sec_end},
                {"exposure_time_sec", h.exposure_time_sec},
                {"programmed_exp_time_units", h.programmed_exp_time_units}};
    for (const auto &f : ints) {
        snprintf(line, sizeof line, "%26s %6d\n", f.name, f.v);
        header_info_tmp += line;
    }
    const struct {
        const char *name;
        float v;
    } floats[] = {{"programmed_exposure_time", h.programmed_exposure_time},
                  {"r_min", h.r_min},
                  {"r_max", h.r_max},
                  {"p_r", h.p_r},
                  {"p_l", h.p_l},
                  {"p_x", h.p_x},
                  {"p_y", h.p_y},
                  {"centre_x", h.centre_x},
                  {"centre_y", h.centre_y},
                  {"lambda", h.lambda},
                  {"distance", h.distance},
                  {"phi_start", h.phi_start},
                  {"phi_end", h.phi_end},
                  {"omega", h.omega},
                  {"multiplier", h.multiplier}};
    for (const auto &f : floats) {
        snprintf(line, sizeof line, "%26s %6.4g\n", f.name, static_cast<double>(f.v));
        header_info_tmp += line;
    }
    char date[25] = {};
    memcpy(date, h.scanning_date_time, 24);
    snprintf(line, sizeof line, "%26s %24s\n", "scanning_date_time", date);
    header_info_tmp += line;
}
