// R-AXIS reader: a 1024-byte big-endian header (swapped in place when the width word does
// not look right), padding to the record length, then one record per row of unsigned 16-bit
// values. The first row in the file becomes the bottom row of the image. Values with the top
// bit set are compressed: (v - 32768) x 8 for R-AXIS II, x 32 for R-AXIS IV.
#include "formats/formats.hpp"

#include <cstring>

namespace {

constexpr int RAXIS_HEADER = 1024;

// Byte offsets of the numeric 32-bit words reversed by swap_raxis_header.
constexpr word_range raxis_numeric[] = {{52, 76},   {88, 92},   {292, 296}, {316, 320}, {344, 356},
                                        {520, 564}, {768, 800}, {800, 812}, {832, 844}};

// The header's 32-bit words by byte offset.
int32_t word_i32(int off) { return load_i32(raxis_header + off); }
float word_f32(int off) { return load_f32(raxis_header + off); }

// Fixed-width text field: at most n characters, stopping at a zero byte.
std::string field(int off, int n) {
    return std::string(reinterpret_cast<const char *>(raxis_header) + off,
                       strnlen(reinterpret_cast<const char *>(raxis_header) + off, n));
}

} // namespace

void swap_raxis_header() { swap_header_words(raxis_header, raxis_numeric); }

int read_raxis(const char *path, input_stream &stream, image_record &rec, int) {
    // The 1024-byte header.
    if (read_fixed_header(path, stream, raxis_header, RAXIS_HEADER, PLATE_HEADER_READ_ERROR) < 0)
        return -1;

    // Byte order from the width word.
    bool swapped = false;
    if (word_i32(768) < 1 || word_i32(768) > 20000) {
        swap_raxis_header();
        swapped = true;
    }
    const int width = word_i32(768), height = word_i32(772);
    // The size as MarCCD's, and the record length (bytes from one row's start to the next) not
    // negative.
    if (check_header_size(path, "raxis", "pix_num y", width, height) < 0 ||
        header_field_within(path, "record length", word_i32(784), 0, INT32_MAX) < 0)
        return -1;

    // The image size, and the rest of the first record skipped (its length is the word at 784).
    rec.total_pixels_x = width;
    rec.total_pixels_y = height;
    const int64_t record = word_i32(784) / 2 * 2;
    if (record - RAXIS_HEADER > 0 && stream_skip(stream, record - RAXIS_HEADER) < 0)
        return header_read_error(path);

    // The image buffers, of 16-bit values until they are widened.
    int64_t n = 0;
    if (prepare_u16_pixels(path, rec, "raxis", width, height, &n) < 0) return -1;

    // Rows, the first one read into the last image row; padding after each row skipped.
    auto *px = reinterpret_cast<unsigned char *>(rec.idata.data());
    const size_t row_bytes = static_cast<size_t>(width) * 2;
    const int64_t pad =
        record > static_cast<int64_t>(row_bytes) ? record - static_cast<int64_t>(row_bytes) : 0;
    for (int64_t r = height - 1; r >= 0; r--) {
        if (stream_read(stream, px + r * row_bytes, row_bytes) != row_bytes ||
            (pad > 0 && r > 0 && stream_skip(stream, pad) < 0))
            return pixel_read_error(path);
    }

    // Byte order of the values: a swapped header means swapped pixels.
    order_u16_pixels(px, static_cast<size_t>(n) * 2, swapped);

    // Widened, with the compressed high values expanded.
    const int factor = data_format == FMT_RAXIS2 ? 8 : 32;
    widen_blocks<uint16_t>(rec.idata.data(), n, [=](uint16_t v) {
        return v >= 32768 ? (v - 32768) * factor : int32_t{v};
    });

    // Wavelength, pixel size, distance and beam centre from the header unless the user fixed
    // them. The beam centre in mm is found again in any case, before the image's size is the
    // current one.
    header_geometry(path, rec, {"wave", word_f32(292)}, {"pix_size", word_f32(776)},
                    {"camera", word_f32(344)});
    (void)header_beam_centre(path, {"xray x", word_f32(540)}, {"xray y", word_f32(544)}, width,
                             height);
    ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);

    // The current image's size.
    image_width = width;
    image_height = height;
    return 1;
}

void make_raxis_header() {
    if (header_info_tmp.size() > 100) return;
    char line[256];
    auto put = [&](const char *fmt, auto... v) {
        snprintf(line, sizeof line, fmt, v...);
        header_info_tmp += line;
    };
    auto str = [&](const char *label, int off, int n, const char *fmt) {
        put(fmt, label, field(off, n).c_str());
    };
    auto f = [&](int off) { return static_cast<double>(word_f32(off)); };
    str("device", 0, 10, "%16s %-20.10s\n");
    str("version", 10, 10, "%16s %-20.10s\n");
    str("crystal", 20, 20, "%16s %-20.20s\n");
    str("cry_system", 40, 12, "%16s %-20.12s\n");
    put("%16s %-6.3f %6.3f %6.3f %6.3f %6.3f %6.3f\n", "cell", f(52), f(56), f(60), f(64), f(68),
        f(72));
    str("space", 76, 12, "%16s %-20.12s\n");
    put("%16s %-6.3f\n", "mosaic", f(88));
    str("memo", 92, 80, "%16s %-.80s\n");
    str("date", 256, 12, "%16s %-.12s\n");
    str("operator", 268, 20, "%16s %-.20s\n");
    str("target", 288, 4, "%16s %-.4s\n");
    put("%16s %-6.3f\n", "wave", f(292));
    str("monochro", 296, 20, "%16s %-.20s\n");
    put("%16s %-6.3f\n", "mono_2", f(316));
    str("collimator", 320, 20, "%16s %-.20s\n");
    str("filter", 340, 4, "%16s %-.4s\n");
    put("%16s %-6.3f\n", "camera", f(344));
    put("%16s %-6.3f %6.3f\n", "kvma", f(348), f(352));
    str("focus", 356, 10, "%16s %-.10s\n");
    str("xraymemo", 366, 80, "%16s %-.80s\n");
    str("spindle", 512, 4, "%16s %-.4s\n");
    str("xray_axis", 516, 4, "%16s %-.4s\n");
    put("%16s %-6.3f %6.3f %6.3f\n", "phi", f(520), f(524), f(528));
    put("%16s %-d\n", "osc", word_i32(532));
    put("%16s %-6.3f\n", "ex_time", f(536));
    put("%16s %-6.3f %6.3f\n", "xray", f(540), f(544));
    put("%16s %-6.3f %6.3f %6.3f\n", "circle", f(548), f(552), f(556));
    put("%16s %-6.3f\n", "mu", f(560));
    put("%16s %-d %d\n", "pix_num", word_i32(768), word_i32(772));
    put("%16s %-6.3f %6.3f\n", "pix_size", f(776), f(780));
    put("%16s %-d %d\n", "record", word_i32(784), word_i32(788));
    put("%16s %-d\n", "read_start", word_i32(792));
    put("%16s %-d\n", "ip_num", word_i32(796));
    put("%16s %-6.3f\n", "ratio", f(800));
    put("%16s %-6.3f %6.3f\n", "fading", f(804), f(808));
    str("cpu", 812, 10, "%16s %-.10s\n");
    str("ip", 822, 10, "%16s %-.10s\n");
    put("%16s %-d %d %d\n", "drxz", word_i32(832), word_i32(836), word_i32(840));
}
