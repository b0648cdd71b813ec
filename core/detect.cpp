// Format detection: options that force a format, the file name's suffix and the first 512
// bytes of the (decompressed) stream decide data_format, asking the rows of the format table
// (format_table.cpp) in order. Also the rules and signatures the rows name, and the old Mar
// image-plate header helpers.
#include "core/core.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

bool ends_nocase(const char *path, const char *suffix) { // the path is longer than the suffix
    return strlen(path) > strlen(suffix) && ends_with_nocase(path, suffix);
}

// The name under the decompressor's suffix that ends it (the whole name when none does).
std::string uncompressed_name(const char *path) {
    return std::string(path, before_compression_suffix(path));
}

// The name ends in one of the row's suffixes, or, for a row whose files may come compressed,
// in one of them followed by any decompressor's suffix: the format is what lies under it.
bool named(const char *path, const format_row &row) {
    const std::string under = uncompressed_name(path);
    for (const char *s : row.suffixes) {
        if (ends_nocase(path, s)) return true;
        if (row.compressed_names && under.size() < strlen(path) && ends_nocase(under.c_str(), s))
            return true;
    }
    return false;
}

int recognized(const char *line) {
    if (line) {
        say("%s", line);
    }
    return 1;
}

} // namespace

int big_endian() { return std::endian::native == std::endian::big ? 1 : 0; }

int ishdf5(const void *bytes, size_t n) {
    static const unsigned char sig[8] = {0x89, 0x48, 0x44, 0x46, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!bytes) return 0;
    if (n >= 8 && memcmp(bytes, sig, 8) == 0) return 1;
    return n >= 15 && memcmp(bytes, "<HDF_UserBlock>", 15) == 0 ? 1 : 0;
}

int ishdf4(const void *bytes, size_t n) {
    static const unsigned char sig[4] = {0x0E, 0x03, 0x13, 0x01};
    return bytes && n >= 4 && memcmp(bytes, sig, 4) == 0 ? 1 : 0;
}

void swap_image_header(void *header) {
    auto *h = static_cast<unsigned char *>(header);
    for (int off = 0; off <= 96; off += 4) {
        std::swap(h[off], h[off + 3]);
        std::swap(h[off + 1], h[off + 2]);
    }
    h[124] = 0;
}

void marimageheader_vax_to_native(void *header) {
    auto *h = static_cast<unsigned char *>(header);
    for (int off = 40; off <= 96; off += 4) {
        unsigned char w[4] = {h[off + 2], h[off + 3], h[off], h[off + 1]};
        float f;
        memcpy(&f, w, 4);
        f *= 0.25f;
        memcpy(h + off, &f, 4);
    }
    h[124] = 0;
}

int is_header_ieee(const void *header) {
    auto *h = static_cast<const unsigned char *>(header);
    const float lambda = load_f32(h + 76), dist = load_f32(h + 80);
    return dist >= 1.0f && dist <= 2000.0f && lambda >= 0.1f && lambda <= 100.0f ? 1 : 0;
}

int compressed_tiff_name(const char *path) {
    const std::string under = uncompressed_name(path);
    if (under.size() == strlen(path)) return 0;
    for (const char *tif : {".tif", ".tiff"})
        if (ends_nocase(under.c_str(), tif)) return 1;
    return 0;
}

int refuse_compressed_tiff(const char *path) {
    say("ryzo: %s: compressed TIFF files are not supported (TIFF is read only "
        "uncompressed)\n",
        path);
    return -1;
}

int by_option_bytes_or_name(const detect_input &in, const format_row &row) {
    if (row.option && *row.option) return 1;
    if (row.signature && row.signature(in)) return recognized(row.said_by_bytes);
    return named(in.path, row) ? recognized(row.said_by_name) : 0;
}

int by_option_or_unforced_name(const detect_input &in, const format_row &row) {
    if (*row.option) return 1;
    for (const format_row &r : format_rows())
        if (r.rule == row.rule && *r.option) return 0;
    return named(in.path, row) ? 1 : 0;
}

int minicbf_rule(const detect_input &in, const format_row &row) {
    const bool chosen =
        *row.option || (!no_minicbf && strstr(in.text, "_array_data.header_convention") &&
                        !no_ryzo_cbf && !slow_cbf);
    if ((cbf_signature(in) && chosen) || (*row.option && strlen(in.path) >= 5))
        return recognized(row.said_by_bytes);
    return 0;
}

int tiff_rule(const detect_input &in, const format_row &row) {
    if (marccd) return 0; // -marccd outranks the TIFF name and -tiff
    if (named(in.path, row) || *row.option) return 1;
    const unsigned char *b = in.bytes;
    // Little-endian TIFF bytes go to the MarCCD reader (MarCCD files are TIFF), which refuses
    // a compressed plain TIFF itself.
    if (b[0] == 0x4D && b[1] == 0x4D && b[2] == 0x00 && b[3] == 0x2A &&
        compressed_tiff_name(in.path))
        return refuse_compressed_tiff(in.path);
    return 0;
}

bool smv_signature(const detect_input &in) {
    return in.bytes[0] == '{' && strstr(in.text, "HEADER_BYTES");
}

bool cbf_signature(const detect_input &in) {
    return memcmp(in.bytes, "###CBF:", 7) == 0 ||
           memcmp(in.bytes, "###_CRYSTALLOGRAPHIC_BINARY_FILE", 32) == 0;
}

bool hdf5_signature(const detect_input &in) {
    if (ishdf5(in.bytes, 512)) return true;
    if (ishdf4(in.bytes, 512)) recognized("Looks like HDF4 format data. Ryzo can not read HDF4.\n");
    return false;
}

bool raxis2_signature(const detect_input &in) { return memcmp(in.bytes, "R-AXIS2", 7) == 0; }

bool raxis4_signature(const detect_input &in) {
    return memcmp(in.bytes, "RAXIS", 5) == 0 || memcmp(in.bytes, "R-AXIS4", 7) == 0;
}

bool marccd_signature(const detect_input &in) {
    const unsigned char *b = in.bytes;
    return b[0] == 0x49 && b[1] == 0x49 && b[2] == 0x2A && b[3] == 0x00;
}

bool mar_signature(const detect_input &in) {
    unsigned char header[2400] = {};
    memcpy(header, in.bytes, 512);
    int32_t first = load_i32(header);
    if (first >= 1 && first <= 20000) return true;
    swap_image_header(header);
    first = load_i32(header);
    return first >= 1 && first <= 20000;
}

int find_file_type(const char *path, input_stream &s) {
    s.head_count = 0;

    // Raw element types read nothing here: forced by their options, in table order, or by a
    // name (".pck": the packed reader scans the stream itself).
    for (const format_row &r : format_rows()) {
        if (r.raw_bytes == 0 || !*r.option) continue;
        data_format = r.code;
        if (r.code == FMT_LONG && (fscale != 1.0 || ioffset != 0)) {
            say("Warning: ryzo compiled for 32-bit data. 64 bit data may need -iscale.\n");
        }
        return 1;
    }
    for (const format_row &r : format_rows())
        if (r.raw_bytes > 0 && named(path, r)) {
            data_format = r.code;
            pck_data = 1;
            return 1;
        }

    if (stream_read(s, s.head, 512) < 512) {
        // A decompressor that ended before it gave that much (a compressed file cut short) is
        // judged as it closes: a failed one says the file is damaged, which is what is wrong.
        if (s.kind == 2) close_file(path, s);
        if (!stream_damaged) say("%s: read error on  %s\n", progname, path);
        return -1;
    }
    s.head_count = 512;
    s.head[512] = 0;
    const detect_input in{path, s.head, reinterpret_cast<const char *>(s.head)};
    for (const format_row &r : format_rows()) {
        if (r.raw_bytes > 0) continue;
        const int rc = r.rule(in, r);
        if (rc < 0) return -1;
        if (rc > 0) {
            data_format = r.code;
            return 1;
        }
    }
    return -1;
}
