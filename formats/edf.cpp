// EDF reader: an ASCII header of "key = value ;" lines in braces, padded to whole 512-byte
// blocks, then the pixel array with no gap. Byte order from ByteOrder (LowByteFirst or not),
// element type from DataType; distances and sizes in metres (SampleDistance, Psize_1,
// WaveLength). Quirk: a foreign byte order swaps only the 16-bit pairs; wider elements need
// -swaw (and -swadw) as well. Floating-point images outside 100..1e6 are scaled to 65000.
#include "formats/formats.hpp"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

constexpr int EDF_BLOCK = 512;
constexpr int EDF_MAX_BLOCKS = 156; // 79872 bytes of header at most
constexpr size_t HEADER_TEXT_LIMIT = 79998;

enum edf_type { EDF_U16, EDF_S16, EDF_S32, EDF_S64, EDF_U8, EDF_F32, EDF_F64 };

struct edf_type_entry {
    const char *prefix;
    size_t length; // characters compared, without regard to case
    edf_type type;
};
// The first matching prefix wins, so "Float" also takes "FloatValue" and so on.
constexpr edf_type_entry edf_types[] = {
    {"Unsigned16", 10, EDF_U16},      {"UnsignedShort", 13, EDF_U16},
    {"Signed16", 8, EDF_S16},         {"SignedShort", 11, EDF_S16},
    {"Signed32", 8, EDF_S32},         {"SignedInteger", 13, EDF_S32},
    {"UnsignedInteger", 15, EDF_S32}, {"Unsigned32", 10, EDF_S32},
    {"Signed64", 8, EDF_S64},         {"Unsigned8", 9, EDF_U8},
    {"UnsignedByte", 12, EDF_U8},     {"Float", 5, EDF_F32},
    {"FloatValue", 10, EDF_F32},      {"Double", 6, EDF_F64},
    {"DoubleValue", 11, EDF_F64},
};

int element_bytes(edf_type t) {
    switch (t) {
    case EDF_U8:
        return 1;
    case EDF_U16:
    case EDF_S16:
        return 2;
    case EDF_S32:
    case EDF_F32:
        return 4;
    case EDF_S64:
    case EDF_F64:
        return 8;
    }
    return 2;
}

// The first "}" of a block closes the header unless a backslash stands right before it.
bool block_closes(const std::vector<char> &hdr, size_t start) {
    const void *p = memchr(hdr.data() + start, '}', EDF_BLOCK);
    if (!p) return false;
    size_t pos = static_cast<const char *>(p) - hdr.data();
    return pos == 0 || hdr[pos - 1] != '\\';
}

std::string trimmed(std::string s) {
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b])))
        b++;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1])))
        e--;
    return s.substr(b, e - b);
}

struct edf_state {
    int width = 0, height = 0;
    bool low_byte_first = true;
    edf_type type = EDF_U16;
    bool centre_read = false;
};

// The leading integer of a value, as atoi reads it (no number reads 0); false when it does not
// fit an int, where atoi would wrap (4294967297 would read 1).
bool value_int(const char *v, int *out) {
    errno = 0;
    const long long x = strtoll(v, nullptr, 10);
    if (errno == ERANGE || x < INT_MIN || x > INT_MAX) return false;
    *out = static_cast<int>(x);
    return true;
}

// One header item; -1 after a message when a size it gives is out of range. A real out of its
// quantity's range is said and counts as absent (a number the user's fixed setting overrides is
// not looked at).
int use_item(const char *path, const std::string &line, image_record &rec, edf_state &st) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return 1;
    std::string key;
    for (size_t i = 0; i < eq; i++)
        if (!isspace(static_cast<unsigned char>(line[i]))) key += line[i];
    std::string value = line.substr(eq + 1);
    size_t semi = value.find(';');
    if (semi != std::string::npos) value.resize(semi);
    value = trimmed(value);
    const char *v = value.c_str();
    const char *k = key.c_str();
    auto out_of_range = [&] {
        say("Error: EDF %s = %s is out of range\n", k, v);
        return -1;
    };
    // The leading number times its unit, as atof reads it (no number reads 0); false when it
    // is out of range.
    double x = 0;
    auto real = [&](double unit, real_range range) {
        x = 0;
        return header_real(path, k, v, unit, range, &x) >= 0;
    };

    if (strcasecmp(k, "Dim_1") == 0) {
        if (!value_int(v, &st.width)) return out_of_range();
    } else if (strcasecmp(k, "Dim_2") == 0) {
        if (!value_int(v, &st.height)) return out_of_range();
    } else if (strcasecmp(k, "ByteOrder") == 0) {
        st.low_byte_first = strncasecmp(v, "LowByteFirst", 12) == 0;
    } else if (strcasecmp(k, "DataType") == 0) {
        for (const auto &e : edf_types) {
            if (strncasecmp(v, e.prefix, e.length) == 0) {
                st.type = e.type;
                if (e.type == EDF_S64 && verbose) say("Reading Signed64\n");
                return 1;
            }
        }
        say("\nWarning: %s\n", line.c_str());
        say("Ryzo/EDF recognizes these types:\n  UnsignedShort\n  SignedInteger\n"
            "  SignedShort\nFloat\nDouble\n\n");
        say("Using UnsignedShort.\n\n");
        st.type = EDF_U16;
    } else if (strcasecmp(k, "DISTANCE") == 0 || strcasecmp(k, "SampleDistance") == 0) {
        if (!distance_set && real(strcasecmp(k, "DISTANCE") == 0 ? 1.0 : 1000.0, DISTANCE_RANGE_MM))
            rec.distance = static_cast<float>(x);
    } else if (strcasecmp(k, "TWOTHETA") == 0 || strcasecmp(k, "TWO_THETA") == 0) {
        if (!twotheta_set && real(1.0, TWOTHETA_RANGE_DEG)) {
            twotheta = x;
            show_twotheta_field();
        }
    } else if (strcasecmp(k, "WaveLength") == 0) {
        if (!wavelength_set && real(1e10, WAVELENGTH_RANGE_A)) rec.lambda = static_cast<float>(x);
    } else if (strcasecmp(k, "Psize_1") == 0) {
        if (!pixelsize_set && real(1000.0, PIXEL_SIZE_RANGE)) rec.p_x = static_cast<float>(x);
    } else if (strcasecmp(k, "Center_1") == 0 || strcasecmp(k, "Center_2") == 0) {
        if (!beam_center_set && real(1.0, BEAM_RANGE_PX)) {
            const bool first = strcasecmp(k, "Center_1") == 0;
            (first != (swap_beam_center != 0) ? beam_x_pixels : beam_y_pixels) = x;
            init_beam_pos = 1;
            st.centre_read = true;
        }
    }
    return 1;
}

// Automatic scaling of floating-point images: a largest absolute value m outside 100..1e6 is
// mapped to 65000. NaN values are left out of m and become 0.
template <class F>
void widen_float(int32_t *dst, const unsigned char *src, int64_t n, bool is_double) {
    const bool scaled = fscale != 1.0 || ioffset != 0;
    if (scaled) {
        for (int64_t i = 0; i < n; i++) { // src is dst itself or a buffer of wider elements
            F v;
            memcpy(&v, src + i * sizeof(F), sizeof v);
            dst[i] = saturate_to_int32(static_cast<double>(v) * fscale + ioffset);
        }
        return;
    }
    double m = 0;
    for (int64_t i = 0; i < n; i++) {
        F v;
        memcpy(&v, src + i * sizeof(F), sizeof v);
        double a = std::fabs(static_cast<double>(v));
        if (a > m) m = a;
    }
    double factor = 1.0;
    if (m < 100 || m > 1000000) {
        if (is_double) {
            say("OJ1 fmax: %f\n", m);
            snprintf(buf, sizeof buf, "Double Max: %.2g, Scale to 65000", m);
        } else {
            snprintf(buf, sizeof buf, "Float Max: %.2g, Scale to 65000", m);
        }
        text(buf);
        factor = m > 0 ? 65000.0 / m : 0.0; // an all-zero image stays zero
    }
    for (int64_t i = 0; i < n; i++) {
        F v;
        memcpy(&v, src + i * sizeof(F), sizeof v);
        dst[i] = saturate_to_int32(static_cast<double>(v) * factor);
    }
}

// Integer elements read and widened chunk by chunk: the file's byte order, the user's swaps,
// then value (or value x fscale + ioffset, truncated). 1, or -1 when the data end early.
template <class E> int read_int(input_stream &stream, int32_t *dst, int64_t n, bool low_first) {
    auto prepare = [=](unsigned char *b, size_t len) {
        if (!low_first) swapbytes(b, len);
        apply_user_swaps(b, len);
    };
    int64_t got;
    if (fscale != 1.0 || ioffset != 0) {
        const double s = fscale, o = ioffset;
        got = read_widen<E>(stream, nullptr, 0, dst, n, prepare,
                            [=](E v) { return saturate_to_int32(v * s + o); });
    } else {
        got = read_widen<E>(stream, nullptr, 0, dst, n, prepare,
                            [](E v) { return static_cast<int32_t>(v); });
    }
    return got == n ? 1 : -1;
}

// The header's 512-byte blocks, the first from the detection bytes, until one closes it; the
// text is ended after the last. -1 after a message when the blocks run out or end early.
int read_header_blocks(const char *path, input_stream &stream, std::vector<char> &hdr) {
    if (read_fixed_header(path, stream, hdr.data(), EDF_BLOCK, HEADER_READ_ERROR) < 0) return -1;
    int blocks = 1;
    while (!block_closes(hdr, static_cast<size_t>(blocks - 1) * EDF_BLOCK)) {
        if (blocks == EDF_MAX_BLOCKS ||
            stream_read(stream, hdr.data() + static_cast<size_t>(blocks) * EDF_BLOCK, EDF_BLOCK) !=
                EDF_BLOCK) {
            say("%s: error reading header of %s\n", progname, path);
            return -1;
        }
        blocks++;
    }
    if (debug) {
        say("Header size: %d bytes\n", blocks * EDF_BLOCK);
    }
    hdr[static_cast<size_t>(blocks) * EDF_BLOCK] = 0;
    return 1;
}

// The header items: the lines after the opening one, up to the one that starts with "}",
// each kept in the header text and used.
int use_header_lines(const char *path, const std::vector<char> &hdr, image_record &rec,
                     edf_state &st) {
    const char *text_end = hdr.data() + strlen(hdr.data());
    const char *p = hdr.data();
    bool first = true;
    while (p < text_end) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', text_end - p));
        const char *e = nl ? nl : text_end;
        std::string line(p, e);
        p = nl ? nl + 1 : text_end;
        if (line.empty()) continue;
        if (first) {
            first = false;
            continue;
        }
        if (line[0] == '}') break;
        if (header_info_tmp.size() + line.size() <= HEADER_TEXT_LIMIT) {
            header_info_tmp += line;
            header_info_tmp += '\n';
        }
        if (use_item(path, line, rec, st) < 0) return -1;
    }
    return 1;
}

// Drop the blank padding line at the end of the text, keeping the last item's newline.
void drop_padding_line() {
    size_t L = header_info_tmp.size();
    if (L > 3) {
        for (size_t i = L - 3; i >= 1; i--) {
            if (!isspace(static_cast<unsigned char>(header_info_tmp[i]))) {
                header_info_tmp.resize(i + 2);
                break;
            }
        }
    }
}

// The beam centre the header gave, flipped as asked; -1 when it gave none.
void place_beam_centre(const edf_state &st) {
    if (!beam_center_set) {
        if (st.centre_read) {
            if (flip_beam_center & 1) beam_y_pixels = st.height - beam_y_pixels;
            if (flip_beam_center & 2) beam_x_pixels = st.width - beam_x_pixels;
            ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
        } else {
            beam_x_pixels = beam_y_pixels = -1;
        }
    }
}

// Integer values, read, ordered and widened chunk by chunk.
int read_int_values(input_stream &stream, int32_t *dst, int64_t n, const edf_state &st) {
    switch (st.type) {
    case EDF_U8:
        return read_int<uint8_t>(stream, dst, n, st.low_byte_first);
    case EDF_U16:
        return read_int<uint16_t>(stream, dst, n, st.low_byte_first);
    case EDF_S16:
        return read_int<int16_t>(stream, dst, n, st.low_byte_first);
    default:
        return read_int<int32_t>(stream, dst, n, st.low_byte_first);
    }
}

// Floating-point values need their largest value first, so they are read whole (doubles into
// a buffer of their own) and then widened.
int read_float_values(input_stream &stream, image_record &rec, int64_t n, size_t nbytes,
                      const edf_state &st) {
    int32_t *dst = rec.idata.data();
    std::vector<unsigned char> wide;
    unsigned char *data = reinterpret_cast<unsigned char *>(rec.idata.data());
    if (st.type == EDF_F64) {
        try {
            wide.resize(nbytes);
        } catch (const std::bad_alloc &) {
            say("Memory allocation error.\n");
            return -1;
        }
        data = wide.data();
    }
    if (stream_read(stream, data, nbytes) != nbytes) return -1;
    if (!st.low_byte_first) swapbytes(data, nbytes);
    apply_user_swaps(data, nbytes);
    switch (st.type) {
    case EDF_F32:
        widen_float<float>(dst, data, n, false);
        break;
    case EDF_F64:
        widen_float<double>(dst, data, n, true);
        break;
    default:
        break;
    }
    return 1;
}

} // namespace

int read_edf_file(const char *path, image_record &rec, input_stream &stream) {
    data_format = FMT_EDF;
    std::vector<char> hdr(static_cast<size_t>(EDF_BLOCK) * EDF_MAX_BLOCKS + 1, 0);
    if (read_header_blocks(path, stream, hdr) < 0) return -1;

    // The user's fixed geometry, or 0 for the header items to fill in.
    rec.distance = distance_set ? static_cast<float>(distance) : 0.0f;
    rec.lambda = wavelength_set ? static_cast<float>(wavelength) : 0.0f;
    rec.p_x = pixelsize_set ? static_cast<float>(pixelsize) : 0.0f;
    rec.phi_start = 0;

    edf_state st;
    if (use_header_lines(path, hdr, rec, st) < 0) return -1;
    drop_padding_line();
    place_beam_centre(st);

    // 64-bit integers do not fit the 32-bit image.
    if (st.type == EDF_S64) {
        say("Can't read %d byte data with RYZO_TYPE of %d bytes.\n", 8, 4);
        return -1;
    }

    // The image buffers for the header's size and element type; no oscillation, no overflows.
    rec.phi_end = rec.phi_start;
    rec.overflow_pixels = 0;
    const int esize = element_bytes(st.type);
    int64_t n = 0;
    if (prepare_pixels(path, rec, st.width, st.height, esize, &n) < 0) return -1;
    const size_t nbytes = static_cast<size_t>(n) * esize;

    // The values: integers are read, ordered and widened chunk by chunk; floats need
    // their largest value first, so they are read whole.
    if (!st.low_byte_first) {
        say("Swapping Bytes...\n");
    }
    if (st.type != EDF_F32 && st.type != EDF_F64)
        return read_int_values(stream, rec.idata.data(), n, st);
    return read_float_values(stream, rec, n, nbytes, st);
}
