// Format detection: options that force a format, the file name's suffix and the first 512
// bytes of the (decompressed) stream decide data_format, in one fixed order. Also the
// signature tests and the old Mar image-plate header helpers.
#include "core/core.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

bool ends_nocase(const char *path, const char *suffix) { // the path is longer than the suffix
    return strlen(path) > strlen(suffix) && ends_with_nocase(path, suffix);
}

bool ends_any_nocase(const char *path, std::initializer_list<const char *> suffixes) {
    for (const char *s : suffixes)
        if (ends_nocase(path, s)) return true;
    return false;
}

void recognized(const char *line) {
    fputs(line, stderr);
    fflush(stderr);
}

// Suffix tables of the formats read by name; position matters only between tables.
struct suffix_rule {
    std::initializer_list<const char *> suffixes;
    int format;
};
const suffix_rule suffix_rules[] = {
    {{".edf", ".edf.Z", ".edf.gz", ".edf.bz", ".edf.bz2"}, FMT_EDF},
    {{".sfrm", ".sfrm.Z", ".sfrm.gz", ".sfrm.bz", ".sfrm.bz2"}, FMT_BRUKER},
    {{".npy", ".npy.Z", ".npy.gz", ".npy.bz", ".npy.bz2"}, FMT_NUMPY},
    {{".mrc", ".mrc.Z", ".mrc.gz", ".mrc.bz", ".mrc.bz2", ".mrcs", ".mrcs.Z", ".mrcs.gz",
      ".mrcs.bz", ".mrcs.bz2"},
     FMT_MRC},
};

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
    for (const char *tif : {".tif", ".tiff"})
        for (const char *z : {".Z", ".gz", ".xz", ".bz", ".bz2", ".lz4"}) {
            const std::string suffix = std::string(tif) + z;
            if (ends_nocase(path, suffix.c_str())) return 1;
        }
    return 0;
}

int refuse_compressed_tiff(const char *path) {
    fprintf(stderr,
            "ryzo: %s: compressed TIFF files are not supported (TIFF is read only "
            "uncompressed)\n",
            path);
    fflush(stderr);
    return -1;
}

int find_file_type(const char *path, input_stream &s) {
    s.held_count = 0;

    // Forced raw element types: nothing is read.
    const struct {
        const int &flag;
        int format;
    } forced_raw[] = {{int_data, FMT_INT},     {long_data, FMT_LONG},     {ushort_data, FMT_USHORT},
                      {uchar_data, FMT_UCHAR}, {char_data, FMT_CHAR},     {sshort_data, FMT_SSHORT},
                      {float_data, FMT_FLOAT}, {double_data, FMT_DOUBLE}, {uint_data, FMT_UINT}};
    for (const auto &r : forced_raw) {
        if (!r.flag) continue;
        data_format = r.format;
        if (r.format == FMT_LONG && (fscale != 1.0 || ioffset != 0)) {
            fprintf(stderr,
                    "Warning: ryzo compiled for 32-bit data. 64 bit data may need -iscale.\n");
            fflush(stderr);
        }
        return 1;
    }
    if (ends_nocase(path, ".pck")) { // the packed reader scans the stream itself
        data_format = FMT_SSHORT;
        pck_data = 1;
        return 1;
    }

    if (stream_read(s, s.held, 512) < 512) {
        fprintf(stderr, "%s: read error on  %s\n", progname, path);
        fflush(stderr);
        return -1;
    }
    s.held_count = 512;
    s.held[512] = 0;
    const char *text = reinterpret_cast<const char *>(s.held); // ends at the first zero byte
    const unsigned char *b = s.held;

    if (b[0] == '{' && strstr(text, "HEADER_BYTES")) {
        data_format = FMT_SMV;
        return 1;
    }
    if (memcmp(b, "###CBF:", 7) == 0 || memcmp(b, "###_CRYSTALLOGRAPHIC_BINARY_FILE", 32) == 0) {
        bool mini =
            force_minicbf || (!no_minicbf && strstr(text, "_array_data.header_convention") &&
                              !no_ryzo_cbf && !slow_cbf);
        data_format = mini ? FMT_MINICBF : FMT_CBF;
        recognized(mini ? "Recognized MINICBF format data.\n" : "Recognized CBF format data.\n");
        return 1;
    }
    if (strlen(path) >= 5) {
        if (force_minicbf) {
            data_format = FMT_MINICBF;
            recognized("Recognized MINICBF format data.\n");
            return 1;
        }
        if (ends_nocase(path, ".cbf")) {
            data_format = FMT_CBF;
            recognized("Recognized CBF file extension.\n");
            return 1;
        }
    }
    if (ishdf5(b, 512)) {
        data_format = FMT_HDF5;
        recognized("Recognized HDF5 format data.\n");
        return 1;
    }
    if (ishdf4(b, 512)) recognized("Looks like HDF4 format data. Ryzo can not read HDF4.\n");
    if (memcmp(b, "R-AXIS2", 7) == 0) {
        data_format = FMT_RAXIS2;
        recognized("Recognized R-AXIS2 format data.\n");
        return 1;
    }
    if (memcmp(b, "RAXIS", 5) == 0 || memcmp(b, "R-AXIS4", 7) == 0) {
        data_format = FMT_RAXIS4;
        recognized("Recognized R-AXIS4 format data.\n");
        return 1;
    }
    if (marccd) return data_format = FMT_MARCCD, 1;
    if (ends_any_nocase(path, {".tif", ".tiff"}) || tiff_format) return data_format = FMT_TIFF, 1;
    if (b[0] == 0x49 && b[1] == 0x49 && b[2] == 0x2A && b[3] == 0x00) // MarCCD files are TIFF
        return data_format = FMT_MARCCD, 1; // the MarCCD reader refuses a compressed plain TIFF
    if (b[0] == 0x4D && b[1] == 0x4D && b[2] == 0x00 && b[3] == 0x2A && compressed_tiff_name(path))
        return refuse_compressed_tiff(path);
    if (ends_any_nocase(path, {".mccd", ".mccd.Z", ".mccd.gz", ".mccd.bz", ".mccd.bz2"}))
        return data_format = FMT_MARCCD, 1;
    if (edf_format) return data_format = FMT_EDF, 1;
    if (bruker_format) return data_format = FMT_BRUKER, 1;
    if (npy_format) return data_format = FMT_NUMPY, 1;
    if (mrc_format) return data_format = FMT_MRC, 1;
    for (const auto &rule : suffix_rules)
        if (ends_any_nocase(path, rule.suffixes)) return data_format = rule.format, 1;

    // Old Mar image plate: a plausible width as the first word, in either byte order.
    unsigned char header[2400] = {};
    memcpy(header, b, 512);
    int32_t first = load_i32(header);
    if (first >= 1 && first <= 20000) return data_format = FMT_MAR, 1;
    swap_image_header(header);
    first = load_i32(header);
    if (first >= 1 && first <= 20000) return data_format = FMT_MAR, 1;
    return -1;
}
