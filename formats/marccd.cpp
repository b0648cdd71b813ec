// MarCCD reader: a 4096-byte header (a TIFF part of 1024 bytes, then the MarCCD header of
// 32-bit integers) followed by unsigned 16-bit pixels. The word at 1052 is 1234 in the
// writer's byte order; otherwise the used header words and the pixels are swapped. Units:
// distance in 1/1000 mm, beam centre in 1/1000 pixel, raster in nm, wavelength in 1e-5 A.
#include "formats/formats.hpp"
#include "render/render.hpp"

namespace {

constexpr int MARCCD_HEADER = 4096;

// Numeric words reversed when the byte-order word is foreign.
constexpr word_range marccd_words[] = {{1052, 1056}, {1104, 1132}, {1152, 1164}, {1668, 1676},
                                       {1692, 1696}, {1708, 1712}, {1720, 1724}, {1740, 1744},
                                       {1756, 1760}, {1796, 1804}, {1932, 1936}};

} // namespace

int read_marccd(const char *path, input_stream &stream, image_record &rec, int) {
    // A compressed plain TIFF has the signature but no MarCCD header (or not even its length).
    const bool complete =
        read_fixed_header(path, stream, marccd_header, MARCCD_HEADER, nullptr) > 0;
    const int32_t order = complete ? load_i32(marccd_header + 1052) : 0;
    if (order != 1234 && order != int32_t(0xD2040000) && compressed_tiff_name(path))
        return refuse_compressed_tiff(path);
    if (!complete) return header_read_error(path);

    // Byte order from the word at 1052: a foreign one swaps the numeric header words.
    const bool swapped = order != 1234;
    if (swapped) swap_header_words(marccd_header, marccd_words);
    const int width = load_i32(marccd_header + 1104), height = load_i32(marccd_header + 1108);
    if (check_header_size(path, "marccd", "total_pixels_y", width, height) < 0) return -1;

    // The image size and buffers.
    rec.total_pixels_x = width;
    rec.total_pixels_y = height;
    int64_t n = 0;
    if (prepare_u16_pixels(path, rec, "marccd", width, height, &n) < 0) return -1;

    // The pixels in one read, swapped for the header's byte order and as the user asks.
    auto *px = reinterpret_cast<unsigned char *>(rec.idata.data());
    const size_t nbytes = static_cast<size_t>(n) * 2;
    if (stream_read(stream, px, nbytes) != nbytes) return pixel_read_error(path);
    order_u16_pixels(px, nbytes, swapped);

    // Widened, with the statistics in the same pass for ordinary single loads.
    if (!verbose && ngroups < 2) {
        fastsmv = 1;
        double mean = 0;
        istatsfast(rec.idata.data(), n, &image_imin, &image_imax, &mean, ihist_data);
        image_iavg = mean;
        ihist_offset = 0;
        ihist_factor = 1.0;
    } else {
        widen_blocks<uint16_t>(rec.idata.data(), n, [](uint16_t v) { return int32_t{v}; });
    }

    // Wavelength, pixel size and distance from the header unless the user fixed them; a
    // distance that is not positive becomes 100 mm.
    header_geometry(path, rec, {"lambda", load_i32(marccd_header + 1932) * 0.00001},
                    {"rasterx", load_i32(marccd_header + 1796) * 0.000001},
                    {"distance", load_i32(marccd_header + 1720) * 0.001});
    if (rec.distance <= 0) rec.distance = DEFAULT_DISTANCE_MM;

    // The current image's size, and the beam centre from the header unless the user fixed it.
    image_width = width;
    image_height = height;
    if (header_beam_centre(path, {"beam_x", load_i32(marccd_header + 1668) * 0.001},
                           {"beam_y", load_i32(marccd_header + 1672) * 0.001}, width, height))
        ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
    return 1;
}

void make_marccd_header(const unsigned char *h) {
    if (header_info_tmp.size() > 100) return;
    char line[128];
    auto put = [&](const char *fmt, const char *label, auto v) {
        snprintf(line, sizeof line, fmt, label, v);
        header_info_tmp += line;
    };
    const struct {
        const char *label;
        int off;
    } ints[] = {{"total_pixels_x", 1104},   {"total_pixels_y", 1108},    {"bytes_per_pixel", 1112},
                {"bytes_per_record", 1116}, {"bits_per_pixel", 1120},    {"data_type", 1124},
                {"saturation", 1128},       {"overflow_location", 1152}, {"over_8_bits", 1156},
                {"no_overflows", 1160}};
    for (const auto &f : ints)
        put("%26s %6d\n", f.label, load_i32(h + f.off));
    const struct {
        const char *label;
        int off;
    } thousandths[] = {{"distance", 1720},  {"beam_x", 1668},    {"beam_y", 1672},
                       {"two_theta", 1692}, {"phi_start", 1708}, {"phi_end", 1740}};
    for (const auto &f : thousandths)
        put("%26s %6.4g\n", f.label, load_i32(h + f.off) * 0.001);
    put("%26s %6d\n", "axis_code", load_i32(h + 1756));
    put("%26s %6.4g\n", "rasterx", load_i32(h + 1796) * 0.000001);
    put("%26s %6.4g\n", "rastery", load_i32(h + 1800) * 0.000001);
    put("%26s %6.4g\n", "lambda", load_i32(h + 1932) * 0.00001);
}
