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

// Leading integer of a value, clamped to the int range; no number reads 0.
int value_int(const char *v) { return clamped_int(v); }

// The n-th (1-based) white-space separated number of a value: where it starts, or null when
// the value holds fewer numbers.
const char *nth_number(const char *v, int n) {
    const char *p = v;
    for (int i = 1; i < n; i++) {
        char *end = nullptr;
        (void)strtod(p, &end);
        if (end == p) return nullptr;
        p = end;
    }
    return p;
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

namespace {

// A coordinate of the beam centre given in mm: the key and value that gave it, and the
// coordinate as it stood before the header (what a refused key leaves).
struct beam_mm_key {
    std::string key, value;
    double before = 0;
    bool given = false;
};

// One SMV read: where the reading of the header stands and what the header said so far.
struct smv_read {
    const char *path;
    image_record &rec;
    input_stream &stream;
    std::string work{};         // the header cut into lines; grows with HEADER_BYTES > 512
    size_t limit = 0;           // lines end at the first zero byte of work
    const char *line = nullptr; // the line being acted on, line_len characters
    size_t line_len = 0;
    int width = 0, height = 0;
    smv_type elem = smv_types[0]; // unsigned 16-bit until a TYPE line says otherwise
    int dim = 2;
    double osc_range = 0;
    bool beam_in_pixels = false; // the beam centre came in pixels
    bool big = false;            // BYTE_ORDER=big_endian
    bool swung = false;          // a _GONIO_VALUES key gave a two-theta
    bool packed = false;         // DATA_FORMAT=PCK
    // The key being acted on, as written (white space dropped), and the keys whose values were
    // out of range.
    const char *key = nullptr;
    std::vector<std::string> refused{};
    // The centre's coordinates given in mm (beam_x_mm, beam_y_mm), checked once they are pixels,
    // and init_beam_pos as it was before the header.
    beam_mm_key mm_x{}, mm_y{};
    int init_before = init_beam_pos;
};

void take_type(smv_read &r, const char *value) {
    for (const smv_type &t : smv_types)
        if (starts_nocase(value, t.prefix)) {
            if (t.width != 0) {
                r.elem = t;
                if (verbose && t.note) say("%s", t.note);
            }
            return;
        }
    say("\nWarning: %.*s\n", static_cast<int>(r.line_len), r.line);
    say("Ryzo recognizes these types:\n  signed_char\n  unsigned_char\n"
        "  unsigned_short\n  signed_short\n  signed_int\n");
    say("Using unsigned_short.\n\n");
    r.elem.kind = ELEM_U16; // unsigned 16-bit values, the element width unchanged
}

// The number of a value (text: where it starts, null for none) in its quantity's range: 1 with
// *out set, a value that is no number reading 0; -1 after a message when it is out of range, the
// key then counting as absent.
int take_real(smv_read &r, const char *text, real_range range, double *out) {
    double v = 0;
    if (text && header_real(r.path, r.key, text, 1.0, range, &v) < 0) {
        r.refused.emplace_back(r.key);
        return -1;
    }
    *out = v;
    return 1;
}

void take_distance(smv_read &r, const char *value) {
    double v = 0;
    if (!distance_set && take_real(r, value, DISTANCE_RANGE_MM, &v) == 1)
        r.rec.distance = static_cast<float>(v);
}

// The detector's goniometer: distance the 6th number, two-theta the 2nd.
void take_gonio_values(smv_read &r, const char *value) {
    double v = 0;
    if (!distance_set && r.rec.distance == 0 &&
        take_real(r, nth_number(value, 6), DISTANCE_RANGE_MM, &v) == 1)
        r.rec.distance = static_cast<float>(v);
    if (!twotheta_set && take_real(r, nth_number(value, 2), TWOTHETA_RANGE_DEG, &v) == 1) {
        twotheta = fabs(v) < 0.01 ? 0 : v;
        if (twotheta != 0) r.swung = true;
        show_twotheta_field();
    }
}

void take_twotheta(smv_read &r, const char *value) {
    double v = 0;
    if (!twotheta_set && take_real(r, value, TWOTHETA_RANGE_DEG, &v) == 1) {
        twotheta = v;
        show_twotheta_field();
    }
}

void take_wavelength(smv_read &r, const char *value) {
    double v = 0;
    if (!wavelength_set && take_real(r, value, WAVELENGTH_RANGE_A, &v) == 1)
        r.rec.lambda = static_cast<float>(v);
}

// The beam centre in pixels: the first two numbers, exchanged with swap_beam_center.
void take_beam_pixels(smv_read &r, const char *value) {
    if (beam_center_set) return;
    double a = 0, b = 0;
    if (take_real(r, nth_number(value, 1), BEAM_RANGE_PX, &a) < 0 ||
        take_real(r, nth_number(value, 2), BEAM_RANGE_PX, &b) < 0)
        return;
    beam_x_pixels = swap_beam_center ? b : a;
    beam_y_pixels = swap_beam_center ? a : b;
    init_beam_pos = 1;
    r.beam_in_pixels = true;
}

// Beam centre in pixels, then the pixel size as the 3rd number.
void take_distortion_info(smv_read &r, const char *value) {
    double v = 0;
    if (!pixelsize_set && take_real(r, nth_number(value, 3), PIXEL_SIZE_RANGE, &v) == 1) {
        r.rec.p_x = static_cast<float>(v);
        pixelsize = r.rec.p_x;
    }
    take_beam_pixels(r, value);
}

void take_pixel_size(smv_read &r, const char *value) {
    double v = 0;
    if (!pixelsize_set && take_real(r, value, PIXEL_SIZE_RANGE, &v) == 1)
        r.rec.p_x = static_cast<float>(v);
}

// BEAM_CENTER_X or _Y into mm, the coordinate y or x as the caller chose. Its range is that of
// the pixel it becomes, which the pixel size decides (place_beam_centre).
void take_beam_mm(smv_read &r, bool y, const char *value) {
    double v = 0;
    if (beam_center_set || take_real(r, value, FINITE_REAL, &v) < 0) return;
    beam_mm_key &k = y ? r.mm_y : r.mm_x;
    double &mm = y ? beam_y_mm : beam_x_mm;
    if (!k.given) k.before = mm;
    k.key = r.key;
    k.value = value;
    k.given = true;
    mm = v;
    init_beam_pos = 1;
}

void take_saturation(smv_read &r, const char *value) {
    double sat = 0;
    if (take_real(r, value, FINITE_REAL, &sat) == 1) ccd_image_saturation = saturate_to_int32(sat);
}

// SOURCE_WAVELENGTH: the number after the first blank (the whole value when it has none).
void take_source_wavelength(smv_read &r, const char *value) {
    const char *blank = strchr(value, ' ');
    take_wavelength(r, blank ? blank + 1 : value);
}

void take_osc_start(smv_read &r, const char *value) {
    double v = 0;
    if (take_real(r, value, ROTATION_RANGE_DEG, &v) == 1) r.rec.phi_start = static_cast<float>(v);
}

void take_osc_range(smv_read &r, const char *value) {
    double v = 0;
    if (take_real(r, value, ROTATION_RANGE_DEG, &v) == 1) r.osc_range = v;
}

// A header key and what it does. min_len 0: the whole key, letters in any case; else keys of
// at least min_len characters that end in it (letters in any case, underscores exactly).
struct smv_key {
    const char *key;
    size_t min_len;
    void (*take)(smv_read &r, const char *value); // null: the key is ignored
};

// The first match wins. HEADER_BYTES is read by the line loop itself.
constexpr smv_key smv_keys[] = {
    {"SIZE1", 0, [](smv_read &r, const char *v) { r.width = value_int(v); }},
    {"SIZE2", 0, [](smv_read &r, const char *v) { r.height = value_int(v); }},
    {"BYTE_ORDER", 0, [](smv_read &r, const char *v) { r.big = starts_nocase(v, "big_endian"); }},
    {"TYPE", 0, take_type},
    {"data_type", 0, take_type},
    {"DISTANCE", 0, take_distance},
    {"CRYSTAL_GONIO_VALUES", 0, nullptr}, // the crystal's goniometer, not the detector's
    {"_GONIO_VALUES", 13, take_gonio_values},
    {"TWOTHETA", 0, take_twotheta},
    {"TWO_THETA", 0, take_twotheta},
    {"WAVELENGTH", 0, take_wavelength},
    {"SCAN_WAVELENGTH", 0, take_wavelength},
    {"PIXEL_SIZE", 0, take_pixel_size},
    {"_SPATIAL_DISTORTION_INFO", 24, take_distortion_info},
    {"RX_SPATIAL_BEAM_POSITION", 24, take_beam_pixels},
    {"BEAM_CENTER_X", 0, [](smv_read &r, const char *v) { take_beam_mm(r, swap_beam_center, v); }},
    {"BEAM_CENTER_Y", 0, [](smv_read &r, const char *v) { take_beam_mm(r, !swap_beam_center, v); }},
    {"DIM", 0, [](smv_read &r, const char *v) { r.dim = value_int(v); }},
    {"CCD_IMAGE_SATURATION", 0, take_saturation},
    {"SATURATED_VALUE", 0, take_saturation},
    {"OSC_START", 0, take_osc_start},
    {"OSC_RANGE", 0, take_osc_range},
    {"DATA_FORMAT", 0,
     [](smv_read &r, const char *v) {
         if (starts_nocase(v, "PCK")) {
             r.packed = true;
             smvpck = 1;
         }
     }},
    {"NOIR1_BLUICE_DISTANCE", 0, take_distance},
    {"NOIR1_ACTUAL_DISTANCE", 0, take_distance},
    {"SOURCE_WAVELENGTH", 0, take_source_wavelength},
};

const smv_key *find_smv_key(const char *key) {
    for (const smv_key &k : smv_keys)
        if (k.min_len == 0 ? strcasecmp(key, k.key) == 0
                           : strlen(key) >= k.min_len && ends_with_nocase(key, k.key))
            return &k;
    return nullptr;
}

// The first 512 bytes into smv_header: the stream's head bytes, then the rest. 1, or -1 (after
// a message when the file is short).
int read_first_block(const char *path, input_stream &stream) {
    int in_head = std::min(stream.head_count, 512);
    memcpy(smv_header, stream.head, static_cast<size_t>(in_head));
    if (in_head < 512 &&
        stream_read(stream, smv_header + in_head, static_cast<size_t>(512 - in_head)) <
            static_cast<size_t>(512 - in_head)) {
        say("%s: read error  on %s\n", progname, path);
        return -1;
    }
    smv_header[512] = 0;
    if (smv_header[0] != '{' || !strstr(smv_header, "HEADER_BYTES")) return -1;
    return 1;
}

// HEADER_BYTES h above 512: the rest of the header into smv_header (at most SMV_MAX_HEADER
// bytes kept, the excess read and dropped), cut into lines as well. 1, or -1 after a message.
int read_header_rest(smv_read &r, int h) {
    if (h <= 512) return 1;
    long long excess = 0;
    if (h > SMV_MAX_HEADER) {
        say("warning: header too big (%d bytes, max=%d)\n", h, SMV_MAX_HEADER);
        excess = static_cast<long long>(h) - SMV_MAX_HEADER;
        h = SMV_MAX_HEADER;
    }
    size_t more = static_cast<size_t>(h - 512);
    if (stream_read(r.stream, smv_header + 512, more) < more || stream_skip(r.stream, excess) < 0) {
        say("%s: Read error on %s\n", progname, r.path);
        return -1;
    }
    smv_header[h] = 0;
    r.work.assign(smv_header, static_cast<size_t>(h));
    r.limit = strlen(r.work.c_str());
    return 1;
}

// The header's lines after "{" up to "}": each is added to the header text and acted on by its
// key. 1, or -1 after a message.
int read_header_lines(smv_read &r) {
    r.work.assign(smv_header, 512);
    r.limit = strlen(r.work.c_str());
    size_t pos = r.work.find('\n');
    pos = pos == std::string::npos || pos >= r.limit ? r.limit : pos + 1; // skip the "{" line
    char key[KEY_MAX + 1], value[KEY_MAX + 1];

    while (pos < r.limit) {
        size_t nl = r.work.find('\n', pos);
        size_t end = nl == std::string::npos || nl > r.limit ? r.limit : nl;
        if (end == pos) { // empty line
            pos = end + 1;
            continue;
        }
        r.line = r.work.c_str() + pos;
        r.line_len = end - pos;
        if (r.line[0] == '}') break;
        if (header_info_tmp.size() + r.line_len <= 79998) {
            header_info_tmp.append(r.line, r.line_len);
            header_info_tmp += '\n';
        }
        split_smv_line(r.line, r.line_len, key, value);
        pos = end + 1;

        if (strcasecmp(key, "HEADER_BYTES") == 0) {
            if (read_header_rest(r, value_int(value)) < 0) return -1;
        } else if (const smv_key *k = find_smv_key(key); k && k->take) {
            r.key = key;
            k->take(r, value);
        }
    }
    return 1;
}

// The header's pixel size in mm, as the loader will settle it (above 10: micrometres): the
// centre's millimetres are turned into pixels of the size the image is shown and written in.
double pixel_mm(const smv_read &r) { return pixel_size_mm(r.rec.p_x); }

// A centre coordinate in mm (y: the row's) mirrored by flip_beam_center.
double flipped_mm(const smv_read &r, bool y, double mm) {
    return (flip_beam_center & (y ? 1 : 2)) ? (y ? r.height : r.width) * pixel_mm(r) - mm : mm;
}

// The pixel of a centre coordinate in mm (y: the row). Millimetres count from the lower left,
// pixels from the upper left.
double beam_pixel(const smv_read &r, bool y, double mm) {
    const double from_edge = std::nearbyint(mm / pixel_mm(r) - 0.5);
    return y ? r.height - 1 - from_edge : from_edge;
}

// A coordinate given in mm that lies beyond the pixels a centre can have is said and counts as
// absent, as any value out of its range.
void refuse_far_mm_centre(smv_read &r) {
    if (r.beam_in_pixels || pixel_mm(r) <= 0.001) return; // the millimetres are not used as given
    bool refused = false;
    for (bool y : {false, true}) {
        beam_mm_key &k = y ? r.mm_y : r.mm_x;
        double &mm = y ? beam_y_mm : beam_x_mm;
        if (!k.given || in_real_range(beam_pixel(r, y, flipped_mm(r, y, mm)), BEAM_RANGE_PX))
            continue;
        (void)header_value_refused(r.path, k.key.c_str(), k.value.c_str());
        r.refused.push_back(k.key);
        mm = k.before;
        k.given = false;
        refused = true;
    }
    if (refused && !r.mm_x.given && !r.mm_y.given) init_beam_pos = r.init_before;
}

// The header's beam centre in pixels of this image (-1, -1 when it gave none), mirrored by
// flip_beam_center.
void place_beam_centre(smv_read &r) {
    refuse_far_mm_centre(r);
    if (!init_beam_pos) {
        beam_x_pixels = beam_y_pixels = -1;
        return;
    }
    if (r.beam_in_pixels) {
        // Converted with the header's own pixel size, as it is converted back below: the
        // pixel-size setting may still be unset (0 in a batch run) or hold the previous image's.
        image_width = r.width;
        image_height = r.height;
        ryzo_to_mm_at(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels, pixel_mm(r));
    }
    beam_y_mm = flipped_mm(r, true, beam_y_mm);
    beam_x_mm = flipped_mm(r, false, beam_x_mm);
    if (pixel_mm(r) > 0.001) {
        beam_x_pixels = beam_pixel(r, false, beam_x_mm);
        beam_y_pixels = beam_pixel(r, true, beam_y_mm);
    } else {
        beam_x_pixels = r.width * 0.5;
        beam_y_pixels = r.height * 0.5;
    }
}

// A swung detector: the two-theta axis turns horizontal, the distance and the beam follow. A
// two-theta fixed by the user is left alone, or every load would negate it again.
void turn_swung_detector(smv_read &r) {
    if (!r.swung || twotheta == 0 || standalone || twotheta_set) return;
    image_record &rec = r.rec;
    twotheta_vertical = 0;
    show_twotheta_axis();
    twotheta = -twotheta;
    show_twotheta_field();
    double rad = twotheta * M_PI / 180.0;
    rec.distance = static_cast<float>(rec.distance * sin(M_PI / 2 - rad));
    // This image's pixel size, as the centre: the setting may still be unset or hold the
    // previous image's.
    if (pixel_mm(r) > 0.001) beam_x_pixels += tan(rad) * rec.distance / pixel_mm(r);
}

// The batch 16-bit copy: the n values stay as read, in host order, without idata (see
// smv_words_wanted). 1, or -1.
int read_words(smv_read &r, int64_t n, size_t bytes) {
    if (grow_values(smv_words, n) < 0) return -1;
    advise_huge_pages(smv_words.data(), bytes);
    if (stream_read(r.stream, smv_words.data(), bytes) < bytes) {
        smv_words.clear();
        return -1;
    }
    swap_to_host = r.big;
    fix_u16_block(reinterpret_cast<unsigned char *>(smv_words.data()), bytes);
    return 1;
}

// The values as read (plain or packed) put into host order, then widened, or with fused
// counted while widened. 1, or -1.
int read_and_widen(smv_read &r, int64_t n, size_t bytes, bool fused) {
    image_record &rec = r.rec;
    if (r.packed) {
        if (read_packed_pixels(r.path, rec, r.stream, r.width, r.height) < 0) return -1;
    } else if (stream_read(r.stream, rec.idata.data(), bytes) < bytes) {
        return -1;
    }
    auto *raw = reinterpret_cast<unsigned char *>(rec.idata.data());
    if (r.big) {
        if (r.elem.width <= 2)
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
        widen_in_place(rec.idata.data(), n, r.elem.kind);
    }
    return 1;
}

// The n values after the header. Unsigned 16-bit values of a plain load have the image
// statistics taken as they are widened (fused). 1, or -1.
int read_values(smv_read &r, int64_t n) {
    image_record &rec = r.rec;
    // A plain file too short for the values it announces fails before anything is allocated
    // (a packed stream needs at least 6 bits per 128 values).
    int64_t left = stream_bytes_left(r.stream);
    if (left >= 0 && (r.packed ? left < n / 200 : left < n * r.elem.width)) return -1;
    const bool fused =
        r.elem.kind == ELEM_U16 && ngroups <= 1 && fscale == 1.0 && ioffset == 0 && !verbose;
    const bool words = smv_words_wanted && fused && !r.packed && r.elem.width == 2 &&
                       &rec == &mar && rotation_angle == 0 && flip_axis == 0 && !ryzo_timing &&
                       !debug;
    smv_words.clear();
    if (words) {
        rec.raw_idata.clear();
        rec.total_pixels_x = r.width;
        rec.total_pixels_y = r.height;
    } else if (prepare_pixels(r.path, rec, r.width, r.height, r.elem.width, &n) < 0) {
        return -1;
    }

    // Saturation first: it does not depend on the values.
    if (ccd_image_saturation > 0 && !ovf_value_set) {
        ovf_value = ccd_image_saturation;
        show_ovf_field();
        rec.overflow_pixels = 0;
    }
    if (ccd_image_saturation < 1) ccd_image_saturation = ovf_value;

    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(r.elem.width);
    if (r.big) {
        say("Swapping Bytes...\n");
    }
    if (words) return read_words(r, n, bytes);
    if (fused && !r.packed && r.elem.width == 2) {
        // The common case in one pass over the file: each block is read, put into host order,
        // widened into idata and counted, while it is still in the cache.
        swap_to_host = r.big;
        fastsmv = 1;
        if (istatsfast_stream(r.stream, rec.idata.data(), n, fix_u16_block, &image_imin,
                              &image_imax, &image_iavg, ihist_data) < 0)
            return -1;
        ihist_offset = 0;
        ihist_factor = 1.0;
        return 1;
    }
    return read_and_widen(r, n, bytes, fused);
}

} // namespace

int read_smv_file(const char *path, image_record &rec, input_stream &stream) {
    smvpck = 0;
    data_format = FMT_SMV;
    if (read_first_block(path, stream) < 0) return -1;

    rec.distance = distance_set ? static_cast<float>(distance) : 0.0f;
    rec.lambda = wavelength_set ? static_cast<float>(wavelength) : 0.0f;
    rec.p_x = pixelsize_set ? static_cast<float>(pixelsize) : 0.0f;
    rec.phi_start = 0;
    ccd_image_saturation = 0;
    smv_read r{path, rec, stream};
    if (read_header_lines(r) < 0) return -1;
    if (r.dim != 2) {
        say("Warning: DIM=%d, assuming DIM=2\n", r.dim);
    }
    // The values will be swapped: the header kept for the writer says so. Made only now, on
    // the header as read, so the lines still to parse are never the rewritten ones.
    if (r.big) sethd("BYTE_ORDER", "little_endian", smv_header);

    // The element width and the sizes are refused before anything is computed from them (the
    // beam centre counts rows from height - 1).
    if (r.elem.width > 4) {
        say("Can't read %d byte data with RYZO_TYPE of %d bytes.\n", r.elem.width, 4);
        return -1;
    }
    rec.phi_end = static_cast<float>(rec.phi_start + r.osc_range);
    rec.overflow_pixels = 0;
    int64_t n = 0;
    if (checked_image_size(path, r.width, r.height, r.elem.width, &n) < 0) return -1;

    if (!beam_center_set) place_beam_centre(r);
    // Keys whose values were refused count as absent in the kept header too: a copy of the
    // file never carries them.
    for (const std::string &key : r.refused)
        drophd(key.c_str(), smv_header);
    turn_swung_detector(r);
    return read_values(r, n);
}
