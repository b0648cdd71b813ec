// SMV reader and header keys. SMV: a text header "{ KEY=value; ... }" padded to HEADER_BYTES,
// then the pixels as raw binary (little-endian unless BYTE_ORDER says big_endian) or as a CCP4
// packed image. The header as read stays in smv_header for the SMV writer; puthd, gethd and
// padhd edit it in place and rely on HEADER_BYTES being the first key (value at offsets 15-19).
#include "core/core.hpp"
#include "formats/reader.hpp"
#include "render/render.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

constexpr int SMV_MAX_HEADER = 80000; // bytes of header kept; more are read and dropped
constexpr size_t KEY_MAX = 255;       // longer keys and values are cut

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Element types by the beginning of TYPE / data_type, tested in this order.
struct smv_type {
    const char *prefix;
    int width;        // bytes per element in the file; 0 keeps the current element
    int kind;         // how the values widen (ELEM_*)
    const char *note; // -verbose line, or null
};
constexpr smv_type smv_types[] = {
    {"unsigned_short", 2, ELEM_U16, nullptr},
    {"unsigned short int", 2, ELEM_U16, nullptr},
    {"signed_short", 2, ELEM_S16, nullptr},
    {"short int", 2, ELEM_S16, nullptr},
    {"long_integer", 4, ELEM_S32, "Reading long_integer as signed_int\n"},
    {"long int", 4, ELEM_S32, "Reading long_integer as signed_int\n"},
    {"long_long_integer", 8, ELEM_S32, "Reading long_integer\n"}, // refused: too wide
    {"signed_integer", 4, ELEM_S32, nullptr},
    {"signed_int", 4, ELEM_S32, nullptr},
    {"signed_long", 4, ELEM_S32, "Reading signed_long as signed_int\n"},
    {"unsigned_char", 1, ELEM_U8, nullptr},
    {"unsigned char", 1, ELEM_U8, nullptr},
    {"unsigned_byte", 1, ELEM_U8, nullptr},
    {"signed_char", 1, ELEM_S8, nullptr},
    {"signed_byte", 1, ELEM_S8, nullptr},
    {"signed char", 1, ELEM_S8, nullptr},
    {"unsigned_long", 4, ELEM_S32, "Reading unsigned_long as signed_int\n"},
    {"unsigned_int", 4, ELEM_S32, "Reading unsigned_int as signed_int\n"},
    {"unsigned long int", 4, ELEM_S32, "Reading unsigned int as signed int\n"},
    {"unsigned_integer", 4, ELEM_S32, "Reading unsigned_integer as signed_int\n"},
    {"mad", 0, ELEM_U16, nullptr},
};

bool starts_nocase(const char *s, const char *prefix) {
    return strncasecmp(s, prefix, strlen(prefix)) == 0;
}

bool ends_nocase(const char *s, size_t min_len, const char *suffix) {
    size_t n = strlen(s), m = strlen(suffix);
    return n >= min_len && n >= m && strcasecmp(s + n - m, suffix) == 0;
}

// Leading integer of a value, clamped to the int range; no number reads 0.
int value_int(const char *v) {
    long long x = strtoll(v, nullptr, 10);
    if (x > INT32_MAX) return INT32_MAX;
    if (x < INT32_MIN) return INT32_MIN;
    return static_cast<int>(x);
}

double value_double(const char *v) { return strtod(v, nullptr); }

// The n-th (1-based) white-space separated number of a value; 0 when missing.
double nth_number(const char *v, int n) {
    const char *p = v;
    for (int i = 1; i <= n; i++) {
        char *end = nullptr;
        double x = strtod(p, &end);
        if (end == p) return 0;
        if (i == n) return x;
        p = end;
    }
    return 0;
}

// Splits one header line into key (white space dropped) and value (up to ';'), both cut to
// KEY_MAX characters.
void split_smv_line(const char *line, size_t len, char *key, char *value) {
    const char *eq = static_cast<const char *>(memchr(line, '=', len));
    size_t keylen = eq ? static_cast<size_t>(eq - line) : len;
    size_t k = 0;
    for (size_t i = 0; i < keylen && k < KEY_MAX; i++)
        if (!is_space(line[i])) key[k++] = line[i];
    key[k] = 0;
    size_t v = 0;
    if (eq) {
        const char *p = eq + 1, *end = line + len;
        while (p < end && *p != ';' && v < KEY_MAX)
            value[v++] = *p++;
    }
    value[v] = 0;
    remove_lt_white(value);
}

bool swap_to_host = false; // the file's 16-bit values are big-endian

// Byte order of one block of 16-bit values read from the file, then the user's swaps.
void fix_u16_block(unsigned char *bytes, size_t length) {
    if (swap_to_host) swapbytes(bytes, length);
    apply_user_swaps(bytes, length);
}

} // namespace

void remove_lt_white(char *text) {
    if (!text) return;
    char *p = text;
    while (*p && is_space(*p))
        p++;
    size_t n = strlen(p);
    memmove(text, p, n + 1);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
}

int parse_line(const char *line, char *key, char *value) {
    key[0] = value[0] = 0;
    if (!line) return -1;
    size_t len = strcspn(line, "\n");
    split_smv_line(line, len, key, value);
    return 0;
}

int parse_line_pck(const char *line, char *key, char *value) {
    key[0] = value[0] = 0;
    if (!line) return -1;
    size_t len = strcspn(line, "\n");
    size_t k = 0, i = 0;
    while (i < len && !is_space(line[i])) {
        if (k < KEY_MAX) key[k++] = line[i];
        i++;
    }
    key[k] = 0;
    while (i < len && is_space(line[i]))
        i++;
    size_t v = 0;
    while (i < len && v < KEY_MAX)
        value[v++] = line[i++];
    value[v] = 0;
    remove_lt_white(value);
    return 0;
}

// ---- header keys --------------------------------------------------------------------------

namespace {

// HEADER_BYTES lives at offsets 15 to 19, followed by ';' at 20.
constexpr char HEADER_START[] = "{\nHEADER_BYTES=";

void set_header_bytes(char *header, size_t len) {
    char field[16];
    snprintf(field, sizeof field, "%5d", static_cast<int>(len));
    memcpy(header + 15, field, 5);
    if (isdigit(static_cast<unsigned char>(header[20]))) header[20] = ' ';
}

// Writes s at pos, never past the buffer; returns the position after it.
size_t put_text(char *header, size_t pos, const char *s) {
    size_t n = strlen(s);
    if (pos + n >= SMV_HEADER_SIZE) n = pos < SMV_HEADER_SIZE - 1 ? SMV_HEADER_SIZE - 1 - pos : 0;
    memcpy(header + pos, s, n);
    return pos + n;
}

// Headers from other writers may carry HEADER_BYTES elsewhere (or spelt with other blanks):
// move it to the fixed place, so that updating its value never overwrites another key.
void fix_header_start(char *header) {
    if (strncmp(header, HEADER_START, 15) == 0 && header[20] == ';') return;
    if (header[0] != '{') return;
    drophd("HEADER_BYTES", header);
    size_t skip = 1;
    while (header[skip] == '\r' || header[skip] == '\n')
        skip++;
    std::string rest = header + skip;
    std::string fixed = std::string(HEADER_START) + "  512;\n" + rest;
    size_t n = std::min(fixed.size(), SMV_HEADER_SIZE - 1);
    memcpy(header, fixed.data(), n);
    header[n] = 0;
}

} // namespace

void drophd(const char *key, char *header) {
    size_t limit = strcspn(header, "}");
    size_t i = strcspn(header, "\n"); // the "{" line holds no key
    while (i < limit) {
        const size_t start = i + 1; // a line starts after each newline
        size_t end = start;
        while (end < limit && header[end] != '\n')
            end++;
        // The line's key: everything before its "=", white space dropped.
        const char *eq = static_cast<const char *>(memchr(header + start, '=', end - start));
        std::string line_key;
        for (const char *p = header + start; eq && p < eq; p++)
            if (!is_space(*p)) line_key += *p;
        if (eq && strcasecmp(line_key.c_str(), key) == 0) {
            // drop the line and its newline (the text up to "}" when it has none)
            const size_t next = end < limit ? end + 1 : end;
            memmove(header + start, header + next, strlen(header + next) + 1);
            limit = strcspn(header, "}");
            continue;
        }
        i = end;
    }
}

void sethd(const char *key, const char *value, char *header) {
    drophd(key, header);
    puthd(key, value, header);
}

void puthd(const char *key, const char *value, char *header) {
    fix_header_start(header);
    size_t pos = strcspn(header, "}");
    bool had_brace = header[pos] == '}';
    std::string line = std::string(key) + "=" + value + ";\n}\f\n";
    pos = put_text(header, pos, line.c_str());
    while (pos % 4 != 0 && pos < SMV_HEADER_SIZE - 1)
        header[pos++] = ' ';
    if (!had_brace) header[pos++] = 0;
    if (pos >= 513) set_header_bytes(header, pos);
}

void gethd(const char *key, char *out, const char *header) {
    out[0] = 0;
    if (header[0] == '}') return;
    size_t limit = strcspn(header, "}");
    size_t klen = strlen(key);
    const char *found = nullptr;
    for (size_t i = 0; i + 1 + klen + 1 <= limit; i++)
        if (header[i] == '\n' && memcmp(header + i + 1, key, klen) == 0 &&
            header[i + 1 + klen] == '=')
            found = header + i + 1 + klen + 1;
    if (!found) return;
    size_t n = strcspn(found, ";");
    if (n > KEY_MAX) n = KEY_MAX; // callers hold values in buffers of 256 bytes or more
    memcpy(out, found, n);
    out[n] = 0;
}

int padhd(char *header, int block) {
    fix_header_start(header);
    size_t pos = strcspn(header, "}");
    if (header[pos] != '}') pos = put_text(header, pos, "\n}") - 1;
    pos = put_text(header, pos + 1, "\f\n");
    if (block > 0)
        while (pos % static_cast<size_t>(block) != 0 && pos < SMV_HEADER_SIZE - 1)
            header[pos++] = ' ';
    set_header_bytes(header, pos);
    return static_cast<int>(pos);
}

void make_smv_header() {
    int n = snprintf(smv_header, SMV_HEADER_SIZE,
                     "{\nHEADER_BYTES=  512;\nCOMMENT=Written by ryzo;\nDIM=2;\nSIZE1=%d;\n"
                     "SIZE2=%d;\nTYPE=unsigned_short;\nBYTE_ORDER=little_endian;\n}\f\n",
                     image_width, image_height);
    while (n < 512)
        smv_header[n++] = '\n';
    smv_header[n] = 0;
}

// ---- reader ---------------------------------------------------------------------------------

int read_smv_file(const char *path, image_record &rec, input_stream &stream) {
    smvpck = 0;
    bool packed = false;
    data_format = FMT_SMV;

    int held = std::min(stream.held_count, 512);
    memcpy(smv_header, stream.held, static_cast<size_t>(held));
    if (held < 512 && stream_read(stream, smv_header + held, static_cast<size_t>(512 - held)) <
                          static_cast<size_t>(512 - held)) {
        fprintf(stderr, "%s: read error  on %s\n", progname, path);
        fflush(stderr);
        return -1;
    }
    smv_header[512] = 0;
    if (smv_header[0] != '{' || !strstr(smv_header, "HEADER_BYTES")) return -1;

    rec.distance = distance_set ? static_cast<float>(distance) : 0.0f;
    rec.lambda = wavelength_set ? static_cast<float>(wavelength) : 0.0f;
    rec.p_x = pixelsize_set ? static_cast<float>(pixelsize) : 0.0f;
    rec.phi_start = 0;
    int width = 0, height = 0;
    ccd_image_saturation = 0;
    smv_type elem = smv_types[0];
    int dim = 2;
    double osc_range = 0;
    bool beam_in_pixels = false, big = false, swung = false;

    // The working copy is cut into lines; it grows with the header when HEADER_BYTES > 512.
    std::string work(smv_header, 512);
    size_t limit = strlen(work.c_str()); // lines end at the first zero byte
    size_t pos = work.find('\n');
    pos = pos == std::string::npos || pos >= limit ? limit : pos + 1; // skip the "{" line
    char key[KEY_MAX + 1], value[KEY_MAX + 1];

    while (pos < limit) {
        size_t nl = work.find('\n', pos);
        size_t end = nl == std::string::npos || nl > limit ? limit : nl;
        if (end == pos) { // empty line
            pos = end + 1;
            continue;
        }
        const char *line = work.c_str() + pos;
        size_t len = end - pos;
        if (line[0] == '}') break;
        if (header_info_tmp.size() + len <= 79998) {
            header_info_tmp.append(line, len);
            header_info_tmp += '\n';
        }
        split_smv_line(line, len, key, value);
        pos = end + 1;

        if (!strcasecmp(key, "SIZE1")) {
            width = value_int(value);
        } else if (!strcasecmp(key, "SIZE2")) {
            height = value_int(value);
        } else if (!strcasecmp(key, "HEADER_BYTES")) {
            int h = value_int(value);
            if (h <= 512) continue;
            long long excess = 0;
            if (h > SMV_MAX_HEADER) {
                fprintf(stderr, "warning: header too big (%d bytes, max=%d)\n", h, SMV_MAX_HEADER);
                fflush(stderr);
                excess = static_cast<long long>(h) - SMV_MAX_HEADER;
                h = SMV_MAX_HEADER;
            }
            size_t more = static_cast<size_t>(h - 512);
            if (stream_read(stream, smv_header + 512, more) < more ||
                stream_skip(stream, excess) < 0) {
                fprintf(stderr, "%s: Read error on %s\n", progname, path);
                fflush(stderr);
                return -1;
            }
            smv_header[h] = 0;
            work.assign(smv_header, static_cast<size_t>(h));
            limit = strlen(work.c_str());
        } else if (!strcasecmp(key, "BYTE_ORDER")) {
            big = starts_nocase(value, "big_endian");
        } else if (!strcasecmp(key, "TYPE") || !strcasecmp(key, "data_type")) {
            const smv_type *t = nullptr;
            for (const auto &c : smv_types)
                if (starts_nocase(value, c.prefix)) {
                    t = &c;
                    break;
                }
            if (!t) {
                fprintf(stderr, "\nWarning: %.*s\n", static_cast<int>(len), line);
                fprintf(stderr, "Ryzo recognizes these types:\n  signed_char\n  unsigned_char\n"
                                "  unsigned_short\n  signed_short\n  signed_int\n");
                fprintf(stderr, "Using unsigned_short.\n\n");
                fflush(stderr);
                elem.kind = ELEM_U16; // unsigned 16-bit values, the element width unchanged
            } else if (t->width != 0) {
                elem = *t;
                if (verbose && t->note) fputs(t->note, stderr);
            }
        } else if (!strcasecmp(key, "DISTANCE")) {
            if (!distance_set) rec.distance = static_cast<float>(value_double(value));
        } else if (ends_nocase(key, 13, "_GONIO_VALUES") &&
                   strcasecmp(key, "CRYSTAL_GONIO_VALUES") != 0) {
            if (!distance_set && rec.distance == 0)
                rec.distance = static_cast<float>(nth_number(value, 6));
            if (!twotheta_set) {
                twotheta = nth_number(value, 2);
                if (fabs(twotheta) < 0.01) twotheta = 0;
                if (twotheta != 0) swung = true;
                show_twotheta_field();
            }
        } else if (!strcasecmp(key, "TWOTHETA") || !strcasecmp(key, "TWO_THETA")) {
            if (!twotheta_set) {
                twotheta = value_double(value);
                show_twotheta_field();
            }
        } else if (!strcasecmp(key, "WAVELENGTH") || !strcasecmp(key, "SCAN_WAVELENGTH")) {
            if (!wavelength_set) rec.lambda = static_cast<float>(value_double(value));
        } else if (!strcasecmp(key, "PIXEL_SIZE")) {
            if (!pixelsize_set) rec.p_x = static_cast<float>(value_double(value));
        } else if (ends_nocase(key, 24, "_SPATIAL_DISTORTION_INFO")) {
            if (!pixelsize_set) {
                rec.p_x = static_cast<float>(nth_number(value, 3));
                pixelsize = rec.p_x;
            }
            if (!beam_center_set) {
                double a = nth_number(value, 1), b = nth_number(value, 2);
                beam_x_pixels = swap_beam_center ? b : a;
                beam_y_pixels = swap_beam_center ? a : b;
                init_beam_pos = 1;
                beam_in_pixels = true;
            }
        } else if (ends_nocase(key, 24, "RX_SPATIAL_BEAM_POSITION")) {
            if (!beam_center_set) {
                double a = nth_number(value, 1), b = nth_number(value, 2);
                beam_x_pixels = swap_beam_center ? b : a;
                beam_y_pixels = swap_beam_center ? a : b;
                init_beam_pos = 1;
                beam_in_pixels = true;
            }
        } else if (!strcasecmp(key, "BEAM_CENTER_X")) {
            if (!beam_center_set) {
                (swap_beam_center ? beam_y_mm : beam_x_mm) = value_double(value);
                init_beam_pos = 1;
            }
        } else if (!strcasecmp(key, "BEAM_CENTER_Y")) {
            if (!beam_center_set) {
                (swap_beam_center ? beam_x_mm : beam_y_mm) = value_double(value);
                init_beam_pos = 1;
            }
        } else if (!strcasecmp(key, "DIM")) {
            dim = value_int(value);
        } else if (!strcasecmp(key, "CCD_IMAGE_SATURATION") ||
                   !strcasecmp(key, "SATURATED_VALUE")) {
            double sat = value_double(value);
            ccd_image_saturation = sat >= INT32_MAX   ? INT32_MAX
                                   : sat <= INT32_MIN ? INT32_MIN
                                                      : static_cast<int>(sat);
        } else if (!strcasecmp(key, "OSC_START")) {
            rec.phi_start = static_cast<float>(value_double(value));
        } else if (!strcasecmp(key, "OSC_RANGE")) {
            osc_range = value_double(value);
        } else if (!strcasecmp(key, "DATA_FORMAT")) {
            if (starts_nocase(value, "PCK")) {
                packed = true;
                smvpck = 1;
            }
        } else if (!strcasecmp(key, "NOIR1_BLUICE_DISTANCE") ||
                   !strcasecmp(key, "NOIR1_ACTUAL_DISTANCE")) {
            if (!distance_set) rec.distance = static_cast<float>(value_double(value));
        } else if (!strcasecmp(key, "SOURCE_WAVELENGTH")) {
            if (!wavelength_set) {
                const char *blank = strchr(value, ' ');
                rec.lambda = static_cast<float>(value_double(blank ? blank + 1 : value));
            }
        }
    }
    if (dim != 2) {
        fprintf(stderr, "Warning: DIM=%d, assuming DIM=2\n", dim);
        fflush(stderr);
    }
    // The values will be swapped: the header kept for the writer says so. Made only now, on
    // the header as read, so the lines still to parse are never the rewritten ones.
    if (big) sethd("BYTE_ORDER", "little_endian", smv_header);

    // The element width and the sizes are refused before anything is computed from them (the
    // beam centre counts rows from height - 1).
    if (elem.width > 4) {
        fprintf(stderr, "Can't read %d byte data with RYZO_TYPE of %d bytes.\n", elem.width, 4);
        fflush(stderr);
        return -1;
    }
    rec.phi_end = static_cast<float>(rec.phi_start + osc_range);
    rec.overflow_pixels = 0;
    int64_t n = 0;
    if (checked_image_size(path, width, height, elem.width, &n) < 0) return -1;

    if (!beam_center_set) {
        if (!init_beam_pos) {
            beam_x_pixels = beam_y_pixels = -1;
        } else {
            if (beam_in_pixels) {
                // Converted with the header's own pixel size, as it is converted back below:
                // the pixel-size setting may still be unset (0 in a batch run) or hold the
                // previous image's.
                image_width = width;
                image_height = height;
                const double setting = pixelsize;
                pixelsize = rec.p_x;
                ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
                pixelsize = setting;
            }
            if (flip_beam_center & 1) beam_y_mm = height * rec.p_x - beam_y_mm;
            if (flip_beam_center & 2) beam_x_mm = width * rec.p_x - beam_x_mm;
            if (rec.p_x > 0.001) {
                beam_x_pixels = std::nearbyint(beam_x_mm / rec.p_x - 0.5);
                beam_y_pixels = height - 1 - std::nearbyint(beam_y_mm / rec.p_x - 0.5);
            } else {
                beam_x_pixels = width * 0.5;
                beam_y_pixels = height * 0.5;
            }
        }
    }
    // A swung detector: the two-theta axis turns horizontal. A two-theta fixed by the user is
    // left alone, or every load would negate it again.
    if (swung && twotheta != 0 && !standalone && !twotheta_set) {
        twotheta_vertical = 0;
        show_twotheta_axis();
        twotheta = -twotheta;
        show_twotheta_field();
        double rad = twotheta * M_PI / 180.0;
        rec.distance = static_cast<float>(rec.distance * sin(M_PI / 2 - rad));
        // This image's pixel size, as the centre above: the setting may still be unset or hold
        // the previous image's.
        if (rec.p_x > 0.001) beam_x_pixels += tan(rad) * rec.distance / rec.p_x;
    }

    // A plain file too short for the values it announces fails before anything is allocated
    // (a packed stream needs at least 6 bits per 128 values).
    int64_t left = stream_bytes_left(stream);
    if (left >= 0 && (packed ? left < n / 200 : left < n * elem.width)) return -1;
    const bool fused =
        elem.kind == ELEM_U16 && ngroups <= 1 && fscale == 1.0 && ioffset == 0 && !verbose;
    // The batch 16-bit copy: the values stay as read, without idata (see smv_words_wanted).
    const bool words = smv_words_wanted && fused && !packed && elem.width == 2 && &rec == &mar &&
                       rotation_angle == 0 && flip_axis == 0 && !ryzo_timing && !debug;
    smv_words.clear();
    if (words) {
        rec.raw_idata.clear();
        rec.total_pixels_x = width;
        rec.total_pixels_y = height;
    } else if (prepare_pixels(path, rec, width, height, elem.width, &n) < 0) {
        return -1;
    }

    // Saturation first: it does not depend on the values.
    if (ccd_image_saturation > 0 && !ovf_value_set) {
        ovf_value = ccd_image_saturation;
        show_ovf_field();
        rec.overflow_pixels = 0;
    }
    if (ccd_image_saturation < 1) ccd_image_saturation = ovf_value;

    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(elem.width);
    if (big) {
        fprintf(stderr, "Swapping Bytes...\n");
        fflush(stderr);
    }
    if (words) {
        if (grow_values(smv_words, n) < 0) return -1;
        advise_huge_pages(smv_words.data(), bytes);
        if (stream_read(stream, smv_words.data(), bytes) < bytes) {
            smv_words.clear();
            return -1;
        }
        swap_to_host = big;
        fix_u16_block(reinterpret_cast<unsigned char *>(smv_words.data()), bytes);
        return 1;
    }
    if (fused && !packed && elem.width == 2) {
        // The common case in one pass over the file: each block is read, put into host order,
        // widened into idata and counted, while it is still in the cache.
        swap_to_host = big;
        fastsmv = 1;
        if (istatsfast_stream(stream, rec.idata.data(), n, fix_u16_block, &image_imin, &image_imax,
                              &image_iavg, ihist_data) < 0)
            return -1;
        ihist_offset = 0;
        ihist_factor = 1.0;
        return 1;
    }
    if (packed) {
        if (read_packed_pixels(path, rec, stream, width, height) < 0) return -1;
    } else if (stream_read(stream, rec.idata.data(), bytes) < bytes) {
        return -1;
    }
    auto *raw = reinterpret_cast<unsigned char *>(rec.idata.data());
    if (big) {
        if (elem.width <= 2)
            swapbytes(raw, bytes);
        else
            swabw(raw, bytes);
    }
    apply_user_swaps(raw, bytes);
    if (fused) {
        fastsmv = 1;
        istatsfast(rec.idata.data(), n, &image_imin, &image_imax, &image_iavg, ihist_data);
        ihist_offset = 0;
        ihist_factor = 1.0;
    } else {
        widen_in_place(rec.idata.data(), n, elem.kind);
    }
    return 1;
}
