// Mini-CBF files (Pilatus, Eiger): a CBF text header whose comment lines ("# Key value unit")
// carry the detector settings, then one binary section of byte-offset compressed 32-bit
// integers, little-endian, after the MIME-like lines and the start sequence 0C 1A 04 D5. Read
// without CBFlib: the header is collected as text, the keys found with string searches, the
// compressed bytes read in one piece and decoded by our own byte-offset decoder. Other binary
// sections (16-bit elements, other compressions) go to the CBFlib reader by name.
#include "formats/formats.hpp"

#include <cctype>
#include <chrono>
#include <cstring>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned char START_SEQUENCE[4] = {0x0C, 0x1A, 0x04, 0xD5};
constexpr const char BINARY_SECTION[] = "--CIF-BINARY-FORMAT-SECTION--";
constexpr int LINE_SIZE = 256; // the line buffer of the header collection

// Case-insensitive search; npos when absent.
size_t find_nocase(const std::string &text, const char *key, size_t from = 0) {
    size_t n = strlen(key);
    if (n == 0) return from <= text.size() ? from : std::string::npos;
    for (size_t i = from; i + n <= text.size(); i++) {
        size_t j = 0;
        while (j < n && tolower(static_cast<unsigned char>(text[i + j])) ==
                            tolower(static_cast<unsigned char>(key[j])))
            j++;
        if (j == n) return i;
    }
    return std::string::npos;
}

// Reads one line of at most size - 1 bytes (through the first newline) into line, zero after
// it; returns the bytes read, 0 at the end of the stream. Binary bytes (zeros included) are
// kept: the count, not strlen, says how long the line is.
int read_line(input_stream &s, char *line, int size) {
    int n = 0;
    if (!s.fp) {
        line[0] = 0;
        return 0;
    }
    while (n < size - 1) {
        int c = getc(s.fp);
        if (c == EOF) break;
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = 0;
    return n;
}

// The header text right after key's first occurrence (letters in any case); null when absent.
const char *text_after(const std::string &text, const char *key) {
    size_t at = find_nocase(text, key);
    return at == std::string::npos ? nullptr : text.c_str() + at + strlen(key);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The compressed bytes of a plain file, mapped from the page cache rather than copied into
// fresh memory: a read-only private mapping, released on scope exit.
struct mapped_bytes {
    void *base = MAP_FAILED;
    size_t length = 0;
    const unsigned char *bytes = nullptr; // the section's first byte inside the mapping
    mapped_bytes() = default;
    mapped_bytes(const mapped_bytes &) = delete;
    mapped_bytes &operator=(const mapped_bytes &) = delete;
    ~mapped_bytes() {
        if (base != MAP_FAILED) munmap(base, length);
    }
};

// Maps size bytes of the stream's plain file from where its reads stand minus the head bytes
// already taken from it, when the file holds them all and its bytes there are the head's.
// False (nothing mapped) otherwise: the caller reads the bytes instead. Only batch runs map:
// a file cut short by another process while it is mapped ends the process (SIGBUS), which a
// batch run, failing on such a file anyway, can afford and the viewer cannot.
bool map_section(input_stream &stream, const unsigned char *head, size_t head_count, size_t size,
                 mapped_bytes &map) {
    if (!standalone || stream.kind != 1 || !stream.fp || size < head_count ||
        size < (size_t{1} << 20))
        return false; // a small section costs less to read than to map
    const int fd = fileno(stream.fp);
    struct stat st;
    const off_t pos = ftello(stream.fp);
    if (fd < 0 || pos < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (off_t(head_count) > pos) return false;
    const uint64_t start = uint64_t(pos) - head_count;
    if (uint64_t(st.st_size) < start || uint64_t(st.st_size) - start < size) return false;
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t aligned = start - start % page;
    map.length = size_t(start - aligned) + size;
    map.base = mmap(nullptr, map.length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, off_t(aligned));
    if (map.base == MAP_FAILED) return false;
    map.bytes = static_cast<const unsigned char *>(map.base) + (start - aligned);
    if (head_count > 0 && memcmp(map.bytes, head, head_count) != 0) {
        munmap(map.base, map.length);
        map.base = MAP_FAILED;
        return false;
    }
    return true;
}

// Unsigned 8-bit images from Dectris detectors mark bad pixels with 255.
void kludge_unsigned_bytes(const std::string &text, image_record &rec) {
    if (!dectris_kludge2) return;
    if (text.find("X-Binary-Element-Type: \"unsigned 8-bit integer\"") == std::string::npos)
        return;
    int64_t n = int64_t(rec.total_pixels_x) * rec.total_pixels_y;
    n = std::min<int64_t>(n, int64_t(rec.idata.size()));
    for (int64_t i = 0; i < n; i++)
        if (rec.idata[i] == 255) rec.idata[i] = PIXEL_MASKED;
}

// The compressed bytes read from the stream; not zero-filled, as every byte decoded or digested
// is read from the file.
using section_buffer = std::vector<unsigned char, default_init_allocator<unsigned char>>;

// 1, or -1 after the message when memory is short.
int resize_section(section_buffer &data, size_t n) {
    try {
        data.resize(n);
    } catch (const std::bad_alloc &) {
        say("memory allocation error\n");
        return -1;
    }
    return 1;
}

// A CBFlib reader that said its failure whole gets no second line.
int read_error(const char *path) {
    if (failure_said_whole) return -1;
    snprintf(buf, sizeof buf, "Read error on CBF file: %s.", path);
    text(buf);
    return -1;
}

// Header keys of one number each, read after the key's first occurrence (letters in any case):
// the number times factor, or absent when the header has none or one outside the range.
struct cbf_number_key {
    const char *key;
    double cbf_header_values::*field;
    double absent;
    double factor;
    real_range range; // after the factor
};
constexpr cbf_number_key cbf_number_keys[] = {
    {"Wavelength", &cbf_header_values::wavelength, 1.0, 1.0, WAVELENGTH_RANGE_A},
    {"Detector_distance", &cbf_header_values::distance, 100.0, 1000.0, DISTANCE_RANGE_MM}, // m
    {"Start_angle", &cbf_header_values::start_angle, 0.0, 1.0, ROTATION_RANGE_DEG},
    {"Angle_increment", &cbf_header_values::angle_increment, 0.0, 1.0, ROTATION_RANGE_DEG},
    {"Detector_2theta", &cbf_header_values::two_theta, 0.0, 1.0, TWOTHETA_RANGE_DEG},
};

// Past n white-space separated words of text.
const char *skip_words(const char *text, int n) {
    const char *p = text;
    for (int i = 0; i < n; i++) {
        while (*p && isspace(static_cast<unsigned char>(*p)))
            p++;
        while (*p && !isspace(static_cast<unsigned char>(*p)))
            p++;
    }
    return p;
}

// The two numbers after key, the second after skip words, each times factor and in range: 2
// with both set, 1 with only the first (no second number), 0 when the key or its first number
// is missing, -1 after the message when one is out of range (the key then counts as absent).
int number_pair(const char *path, const std::string &text, const char *key, int skip, double factor,
                real_range range, double *first, double *second) {
    const char *p = text_after(text, key);
    if (!p) return 0;
    const char *end = nullptr;
    double a = 0, b = 0;
    const int ra = header_real(path, key, p, factor, range, &a, &end);
    if (ra <= 0) return ra;
    const int rb = header_real(path, key, skip_words(end, skip), factor, range, &b);
    if (rb < 0) return -1;
    *first = a;
    if (rb == 1) *second = b;
    return 1 + rb;
}

// The array's sizes, 0 when the header has none.
struct cbf_size_key {
    const char *key;
    int32_t cbf_array_info::*field;
};
constexpr cbf_size_key cbf_size_keys[] = {
    {"X-Binary-Size-Fastest-Dimension", &cbf_array_info::width},
    {"X-Binary-Size-Second-Dimension", &cbf_array_info::height},
};

} // namespace

int NLstrlen(const char *buffer, int n) {
    if (n < 2) return 0;
    for (int i = 0; i < n - 1; i++)
        if (buffer[i] == '\n') return i + 1;
    return n - 1;
}

void make_cbf_header(input_stream &stream, std::string &text, char *line, int line_size) {
    // The detection bytes as text, up to their first zero byte.
    int in_head = std::max(0, std::min(stream.head_count, 512));
    size_t len = strnlen(reinterpret_cast<const char *>(stream.head), size_t(in_head));
    text.assign(reinterpret_cast<const char *>(stream.head), len);
    int begun = 0;
    size_t at = text.find(BINARY_SECTION);
    if (at != std::string::npos) {
        size_t end = text.find("\r\n\r\n", at);
        if (end != std::string::npos) {
            text.resize(end + 2); // ends in CR LF
            return;
        }
        // The header may end just past the detection bytes: one more short line settles it.
        char extra[48];
        int n = read_line(stream, extra, sizeof extra);
        size_t sniffed = text.size();
        text.append(extra, size_t(n));
        size_t from = sniffed >= 12 ? sniffed - 12 : 0;
        end = text.find("\r\n\r\n", from);
        if (end != std::string::npos) {
            text.resize(n == 1 ? end + 1 : end);
            return;
        }
        begun = 1;
    }
    for (;;) {
        int n = read_line(stream, line, line_size);
        if (n == 0) {
            line[0] = 0;
            return;
        }
        if (text.size() + size_t(n) > CBF_HEADER_MAX) {
            say("Warning: CBF header > %d bytes (truncating).\n", int(CBF_HEADER_MAX));
            line[0] = 0;
            return;
        }
        if (n >= 2 && static_cast<unsigned char>(line[0]) == START_SEQUENCE[0] &&
            static_cast<unsigned char>(line[1]) == START_SEQUENCE[1])
            return; // the start sequence and the first data bytes stay in line
        if (begun && line[0] == '\n') return;
        text.append(line, size_t(n));
        if (strncmp(line, BINARY_SECTION, sizeof BINARY_SECTION - 1) == 0) begun = 1;
    }
}

int read_pilatus_cbf_header(const std::string &text, cbf_array_info &info,
                            cbf_header_values &values, const char *path) {
    // Separators become blanks so that "Beam_xy (1231.5, 1263.5) pixels" reads as a key and
    // two numbers. Stops at a zero byte, as the text ends there.
    std::string t(text.c_str());
    for (char &c : t)
        if (strchr("#(),:=", c)) c = ' ';

    for (const cbf_number_key &k : cbf_number_keys) {
        double v = k.absent;
        if (const char *p = text_after(t, k.key); p)
            (void)header_real(path, k.key, p, k.factor, k.range, &v); // else v stays absent
        values.*k.field = v;
    }
    values.end_angle = values.start_angle + values.angle_increment;
    for (const cbf_size_key &k : cbf_size_keys) {
        info.*k.field = 0;
        if (const char *v = text_after(t, k.key);
            v && header_int(path, k.key, v, INT32_MIN, INT32_MAX, &(info.*k.field)) < 0)
            return -1;
    }

    // "Pixel_size 172e-6 m x 172e-6 m": a second size after two words; one size serves both.
    double v1 = 0, v2 = 0;
    values.pixel_size_x = values.pixel_size_y = 0.1;
    int n = number_pair(path, t, "Pixel_size", 2, 1000.0, PIXEL_SIZE_RANGE, &v1, &v2);
    if (n >= 1) values.pixel_size_x = values.pixel_size_y = v1;
    if (n == 2) values.pixel_size_y = v2;
    values.gain = 0;
    int64_t cutoff = 0;
    info.overload = 0;
    if (const char *v = text_after(t, "Count_cutoff"); v) {
        const int r = header_int(path, "Count_cutoff", v, INT64_MIN, INT64_MAX, &cutoff);
        if (r < 0) return -1;
        if (r == 1) info.overload = cutoff < 0 ? 0 : cutoff >= 1048576 ? 1048500 : int32_t(cutoff);
    }
    values.beam_x = values.beam_y = 0;
    if (find_nocase(t, "Beam_xy") != std::string::npos) {
        if (number_pair(path, t, "Beam_xy", 0, 1.0, BEAM_RANGE_PX, &v1, &v2) == 2) {
            values.beam_x = v1;
            values.beam_y = v2;
        }
    } else {
        for (auto [key, field] : {std::pair{"Beam_x", &cbf_header_values::beam_x},
                                  std::pair{"Beam_y", &cbf_header_values::beam_y}})
            if (const char *p = text_after(t, key); p)
                (void)header_real(path, key, p, 1.0, BEAM_RANGE_PX, &(values.*field));
    }

    if (find_nocase(t, "Detector  PILATUS 12M") != std::string::npos) pilatus12m = 1;
    if (pilatus12m) {
        say("Detector is PILATUS 12M\n");
    }
    return 1;
}

// Geometry, sizes and overload from parsed values into the record and the settings, each
// under its _set flag. Shared by the mini-CBF road and the CBFlib reader. 0, or -1 when the
// size is unusable.
int store_cbf_values(const char *path, image_record &rec, const cbf_array_info &info,
                     const cbf_header_values &values) {
    rec.total_pixels_x = info.width;
    rec.total_pixels_y = info.height;
    if (distance_set)
        rec.distance = static_cast<float>(distance);
    else
        rec.distance = static_cast<float>(values.distance < 2 ? values.distance * 1000.0
                                                                : values.distance);
    rec.lambda = static_cast<float>(wavelength_set ? wavelength : values.wavelength);
    if (pixelsize_set) {
        rec.p_x = rec.p_y = static_cast<float>(pixelsize);
    } else {
        rec.p_x = static_cast<float>(values.pixel_size_x);
        rec.p_y = static_cast<float>(values.pixel_size_y);
        pixelsize = rec.p_x;
    }
    if (!twotheta_set) {
        twotheta = values.two_theta;
        show_twotheta_field();
    }
    if (beam_center_set != 1) {
        if (values.beam_x != NOT_SET) {
            beam_x_pixels = values.beam_x;
            init_beam_pos = 1;
        }
        if (values.beam_y != NOT_SET) {
            beam_y_pixels = values.beam_y;
            init_beam_pos = 1;
        }
        if (init_beam_pos) ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
    }
    rec.phi_start = static_cast<float>(values.start_angle);
    rec.phi_end = static_cast<float>(values.end_angle);
    if (info.overload != 0 && !ovf_value_set) {
        ovf_value = info.overload;
        show_ovf_field();
    }
    rec.overflow_pixels = 0;
    int64_t pixels = 0;
    if (checked_image_size(path, info.width, info.height, 4, &pixels) != 1) return -1;
    rec.raw_idata.clear();
    return 0;
}

int read_minicbf_file(const char *path, image_record &rec, std::string &header_text) {
    cbf_array_info info;
    cbf_header_values values;
    if (read_pilatus_cbf_header(header_text, info, values, path) < 0) return -1;
    if (debug) {
        say("cbfwrap: ierr[0] = %d\n", 0);
    }
    return store_cbf_values(path, rec, info, values);
}

namespace {

// The fast road reads byte-offset compressed 32-bit integers as raw bytes: other elements,
// other compressions and an encoded section (base64 and the like, as CBFlib may write) go to
// CBFlib.
bool fits_fast_road(const std::string &header) {
    const bool byte_offset = header.find("conversions=\"x-CBF_BYTE_OFFSET\"") != std::string::npos;
    const bool int32 =
        header.find("X-Binary-Element-Type: \"signed 32-bit integer\"") != std::string::npos ||
        header.find("X-Binary-Element-Type: \"unsigned 32-bit integer\"") != std::string::npos;
    bool raw = true;
    if (size_t enc = find_nocase(header, "Content-Transfer-Encoding:"); enc != std::string::npos) {
        char word[32] = {};
        raw = sscanf(header.c_str() + enc + 26, "%31s", word) == 1 && strcasecmp(word, "BINARY") == 0;
    }
    return byte_offset && int32 && raw;
}

// The file read again by name through CBFlib; the header text stays the one collected here.
int read_through_cbflib(const char *path, input_stream &stream, image_record &rec) {
    close_file(path, stream);
    if (read_cbf_file(path, rec, header_info_tmp) != 1) return read_error(path);
    apply_geometry_defaults(rec);
    image_width = rec.total_pixels_x;
    image_height = rec.total_pixels_y;
    kludge_unsigned_bytes(header_info_tmp, rec);
    return 1;
}

// Sizes and geometry from the header into the record and the settings. A stack of sections, or
// an element count that is not the image's, is no 2-D image. 1, or -1 (the caller reports).
int take_header(const char *path, image_record &rec, const std::string &header) {
    if (read_minicbf_file(path, rec, header_info_tmp) != 0) return -1;
    apply_geometry_defaults(rec);
    const int width = rec.total_pixels_x, height = rec.total_pixels_y;
    image_width = width;
    image_height = height;
    int64_t third = 0, elements = 0;
    const char *v = text_after(header, "X-Binary-Size-Third-Dimension:");
    const int have_third =
        v ? header_int(path, "X-Binary-Size-Third-Dimension", v, INT64_MIN, INT64_MAX, &third) : 0;
    if (have_third < 0) return -1;
    if (have_third == 1 && third > 1) {
        say("Ryzo: %s holds a %d x %d x %lld array; only 2-D images are read\n", path, width,
            height, static_cast<long long>(third));
        return -1;
    }
    v = text_after(header, "X-Binary-Number-of-Elements:");
    const int have_elements =
        v ? header_int(path, "X-Binary-Number-of-Elements", v, INT64_MIN, INT64_MAX, &elements) : 0;
    if (have_elements < 0) return -1;
    if (have_elements == 1 && elements != int64_t(width) * height) {
        say("Ryzo: %s holds %lld values for a %d x %d image\n", path,
            static_cast<long long>(elements), width, height);
        return -1;
    }
    return 1;
}

// The compressed length the header gives into *size, -1 (after a warning) when it gives none
// or no number. 1, or -1 after the message when the number does not fit: no image needs more
// than most bytes (a length of 2^32 + n is no n-byte section cut short).
int section_size(const char *path, const std::string &header, int64_t most, int64_t *size) {
    *size = -1;
    const char *v = text_after(header, "X-Binary-Size:");
    if (!v) {
        say("Warning: Can't find X-Binary-Size:\n");
        return 1;
    }
    return header_int(path, "X-Binary-Size", v, 0, most, size) < 0 ? -1 : 1;
}

// Compressed bytes the header collection has already taken from the stream: the rest of the
// line that opened the section, or the detection bytes past the header's end.
struct head_section {
    const unsigned char *bytes = nullptr;
    size_t count = 0;
};

// 1, or -1 after the message when the stream cannot be brought to the section's start.
int take_head_bytes(input_stream &stream, const char *line, const std::string &header,
                    head_section &head) {
    if (line[0] != 0) {
        int n = NLstrlen(line, LINE_SIZE);
        if (n < 4) {
            say("Warning: offset = %d\n", n - 4);
        } else {
            head.count = size_t(n - 4);
            head.bytes = reinterpret_cast<const unsigned char *>(line + 4);
        }
        return 1;
    }
    int64_t k = 506 - int64_t(header.size());
    if (k >= 0) {
        // Only bytes detection really read (a short file holds fewer than 512).
        k = std::min<int64_t>(k,
                              std::max<int64_t>(0, stream.head_count - int64_t(header.size()) - 6));
        head.count = size_t(k);
        head.bytes = stream.head + header.size() + 6;
    } else if (stream_skip(stream, -k) != 1) {
        say("read error\n");
        return -1;
    }
    return 1;
}

// Unknown length: reads to the end after the have bytes already in data, doubling the buffer
// whenever a read fills it, never past most bytes (more than any image needs). 1, or -1 after
// the message.
int read_to_end(input_stream &stream, size_t have, int64_t most, section_buffer &data) {
    for (;;) {
        if (have == data.size()) {
            if (int64_t(data.size()) >= most) break;
            if (resize_section(data, std::min<size_t>(std::max<size_t>(2 * data.size(), 4096),
                                                      size_t(most))) < 0)
                return -1;
        }
        size_t got = stream_read(stream, data.data() + have, data.size() - have);
        have += got;
        if (have < data.size()) break;
    }
    data.resize(have);
    return 1;
}

// The section read into data, the head bytes first: size bytes, or with size -1 all the stream
// holds, starting from a buffer of first bytes. 1, or -1 after the message.
int read_section(input_stream &stream, const head_section &head, int64_t size, int64_t first,
                 int64_t most, section_buffer &data) {
    if (resize_section(data, std::max(head.count, size_t(size >= 0 ? size : first))) < 0) return -1;
    if (head.count > 0) memcpy(data.data(), head.bytes, head.count);
    if (size < 0) return read_to_end(stream, head.count, most, data);
    size_t want = size_t(size) > head.count ? size_t(size) - head.count : 0;
    if (stream_read(stream, data.data() + head.count, want) != want) {
        say("read error\n");
        return -1;
    }
    if (size_t(size) < head.count) data.resize(size_t(size));
    return 1;
}

// The bytes to decode: mapped from a plain file of known section size, else read into data.
struct section_bytes {
    mapped_bytes map;
    section_buffer data;
    const unsigned char *bytes = nullptr;
    size_t count = 0;
};

// 1, or -1 after the message.
int fetch_section(input_stream &stream, const char *line, const std::string &header, int64_t size,
                  int64_t pixels, int64_t most, section_bytes &section) {
    head_section head;
    if (take_head_bytes(stream, line, header, head) < 0) return -1;
    if (size >= 0 && map_section(stream, head.bytes, head.count, size_t(size), section.map)) {
        section.bytes = section.map.bytes;
        section.count = size_t(size);
        return 1;
    }
    const int64_t first = std::min<int64_t>(2 * pixels, most); // a guess at an unknown size
    if (read_section(stream, head, size, first, most, section.data) < 0) return -1;
    section.bytes = section.data.data();
    section.count = section.data.size();
    return 1;
}

// Decodes the section into the pixels values: with figures, part by part, taking the figures
// the display needs (minimum, maximum, sum, value counts) while each part is still in the
// cache; without a known size, up to the values needed, the bytes used becoming the section's
// length. The count decoded; *truncated when the data end inside a value.
int64_t decode_section(section_bytes &section, int64_t size, bool figures, int32_t *values,
                       int64_t pixels, int *truncated) {
    static double time_taken = 0; // seconds of all byte-offset decodings, for -time
    const unsigned char *bytes = section.bytes;
    const int64_t nbytes = int64_t(section.count);
    if (figures) {
        constexpr int64_t PART = 4096;
        figures_begin(reader_figures);
        byte_offset_cursor cursor;
        while (cursor.out < pixels) {
            const int64_t from = cursor.out, until = std::min(pixels, from + PART);
            const int ok = decode_byte_offset_part(bytes, nbytes, values, until, cursor);
            figures_add(reader_figures, values + from, int(cursor.out - from));
            if (!ok) *truncated = 1;
            if (!ok || cursor.out < until) break; // cut short, or the data ended
        }
        return cursor.out;
    }
    if (size >= 0) {
        auto t0 = std::chrono::steady_clock::now();
        int64_t decoded = uncompress_byte_offset(bytes, nbytes, values, pixels, truncated);
        if (ryzo_timing) {
            time_taken += seconds_since(t0);
            say("Time uncompress_byte_offset: %f\n", time_taken);
        }
        return decoded;
    }
    int64_t decoded = 0;
    int64_t used = uncompress_byte_offset2(bytes, nbytes, pixels, values, &decoded);
    *truncated = decoded < pixels && used < nbytes;
    section.count = size_t(used);
    return decoded;
}

// A value cut in two fails the read; fewer values than pixels are said, and the rest are 0,
// never the previous image's. 1, or -1 after the message.
int check_decoded(const char *path, int truncated, int64_t decoded, int width, int height,
                  int32_t *values, int64_t pixels) {
    if (truncated) {
        say("ryzo: the compressed data of %s end inside a value\n", path);
        return -1;
    }
    if (decoded != pixels) {
        say("Warning: Image size %d x %d = %d, uncompress_byte_offset returned: %d\n", width,
            height, int(pixels), int(decoded));
        if (decoded < pixels)
            report_incomplete("ryzo: the compressed data of %s end early\n", path);
        std::fill(values + decoded, values + pixels, 0);
    }
    return 1;
}

// With -debug or -verbose, the header's Content-MD5 against the section's own digest: a
// mismatch is said and the image still loads.
void check_digest(const std::string &header, const section_bytes &section) {
    if (!debug && !verbose) return;
    size_t md5 = find_nocase(header, "Content-MD5:");
    if (md5 == std::string::npos) return;
    char expected[64] = {};
    char computed[25] = {};
    if (sscanf(header.c_str() + md5 + 12, "%63s", expected) != 1) return;
    md5digest(section.bytes, section.count, computed);
    if (strcmp(computed, expected) != 0) {
        snprintf(buf, sizeof buf, "WARNING: MD5sum error: %s != %s\n", computed, expected);
        text(buf);
    }
}

} // namespace

int load_minicbf(const char *path, input_stream &stream, image_record &rec) {
    char line[LINE_SIZE] = {};
    make_cbf_header(stream, header_info_tmp, line, LINE_SIZE);
    const std::string &header = header_info_tmp;
    if (!fits_fast_road(header)) return read_through_cbflib(path, stream, rec);

    if (take_header(path, rec, header) < 0) {
        close_file(path, stream);
        return read_error(path);
    }
    const int width = rec.total_pixels_x, height = rec.total_pixels_y;
    // A size from the file never exceeds what the image can use (15 bytes for each value at
    // most), so a damaged size cannot ask for more memory than that. The sizes are checked.
    const int64_t most = 15 * int64_t(width) * height + 16;
    int64_t size = -1, pixels = 0;
    if (section_size(path, header, most, &size) < 0 ||
        prepare_pixels(path, rec, width, height, 4, &pixels) != 1) {
        close_file(path, stream);
        return -1;
    }

    section_bytes section;
    if (fetch_section(stream, line, header, size, pixels, most, section) < 0) {
        close_file(path, stream);
        return -1;
    }
    close_file(path, stream);
    if (stream_damaged) return -1; // reported; the values shown before stay as they were

    int32_t *values = rec.idata.data();
    int truncated = 0;
    // Without -time the figures are taken while decoding.
    const bool figures = size >= 0 && !ryzo_timing;
    const int64_t decoded = decode_section(section, size, figures, values, pixels, &truncated);
    if (check_decoded(path, truncated, decoded, width, height, values, pixels) < 0) return -1;
    check_digest(header, section);

    apply_user_swaps(values, size_t(pixels) * 4);
    kludge_unsigned_bytes(header, rec);
    // Byte swaps and the 8-bit marker change values after the figures were taken.
    if (figures && decoded == pixels && !swap_bytes && !swap_words && !swap_dwords &&
        !dectris_kludge2)
        figures_publish(reader_figures, values, pixels);
    else
        forget_reader_figures();
    return 1;
}
