// Bruker frame reader (SFRM): 80-character "KEY    :value" lines in HDRBLKS 512-byte blocks,
// the pixel block of NPIXELB-byte unsigned values, then the overflow tables: format 86 keeps
// ASCII value/index pairs, format 100 binary underflow, 16-bit and 32-bit tables padded to 16
// bytes, with a baseline offset from NEXP (version 9 on). Everything is little-endian.
// Quirks: DISTANC is in cm; the pixel size comes from DETTYPE's pixels per cm (5 / ppcm mm);
// data_format is left at 12 so that the loader does not scale the values a second time.
#include "formats/formats.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int BRUKER_BLOCK = 512;
constexpr int BRUKER_MAX_BLOCKS = 15;
constexpr int BRUKER_LINE = 80;
constexpr size_t BRUKER_HEADER_BUFFER = 7760; // 97 lines, so every fixed line index fits
constexpr size_t HEADER_TEXT_LIMIT = 79998;

const char *line_at(const std::vector<char> &h, int index) {
    return h.data() + static_cast<size_t>(index) * BRUKER_LINE;
}
// The text of one 80-character line, up to a zero byte.
std::string line_text(const std::vector<char> &h, int index) {
    const char *p = line_at(h, index);
    return std::string(p, strnlen(p, BRUKER_LINE));
}

// The value text of one line, from its 9th character: the number parses stop at the line's end.
std::string line_value(const std::vector<char> &h, int index) {
    const std::string line = line_text(h, index);
    return line.size() > 8 ? line.substr(8) : std::string();
}

// Reads a table of count elements of size bytes, padded to 16 bytes. Returns the elements
// read (fewer at end of file), or -1 after the message for a system error.
int64_t read_table(input_stream &s, std::vector<unsigned char> &t, int64_t count, int size,
                   const char *what) {
    const size_t bytes = (static_cast<size_t>(count) * size + 15) / 16 * 16;
    t.assign(bytes, 0);
    size_t got = stream_read(s, t.data(), bytes);
    if (got < bytes && s.fp && ferror(s.fp)) {
        printf("\a\nFRM2FRM-F-in frm read %s table: %d\n", what, errno);
        fflush(stdout);
        return -1;
    }
    return std::min<int64_t>(count, static_cast<int64_t>(got / size));
}

uint32_t table_value(const std::vector<unsigned char> &t, int64_t i, int size) {
    switch (size) {
    case 1:
        return t[i];
    case 2: {
        uint16_t v;
        memcpy(&v, t.data() + 2 * i, 2);
        return v;
    }
    default: {
        uint32_t v;
        memcpy(&v, t.data() + 4 * i, 4);
        return v;
    }
    }
}

bool table_alloc(std::vector<unsigned char> &t, int64_t count, int size, const char *what) {
    try {
        t.reserve((static_cast<size_t>(count) * size + 15) / 16 * 16);
    } catch (const std::bad_alloc &) {
        printf("\a\nFRM2FRM-F-out of memory->too many %s\n", what);
        fflush(stdout);
        return false;
    }
    return true;
}

// Up to count integers of a header value, each in [lo, hi], into out (those missing keep their
// value). 1, or -1 after the message naming key when one does not fit.
int header_ints(const char *path, const char *key, const char *text, int count, int64_t lo,
                int64_t hi, int64_t *out) {
    const char *p = text;
    for (int i = 0; i < count; i++) {
        int64_t v = 0;
        const char *end = p;
        const int r = read_int_in_range(p, lo, hi, &v, &end);
        if (r == NUMBER_NONE) break;
        if (r != NUMBER_OK) return header_value_refused(path, key, p);
        out[i] = v;
        p = end;
    }
    return 1;
}

// One int of a header value, as header_ints reads it.
int header_int32(const char *path, const char *key, const char *text, int *out) {
    int64_t v = *out;
    if (header_ints(path, key, text, 1, INT32_MIN, INT32_MAX, &v) < 0) return -1;
    *out = static_cast<int>(v);
    return 1;
}

// Up to count reals of a header value, each times unit and in range, into out (those missing
// keep their value). 1; 0 after the message naming key when one is out of range: the key then
// counts as absent, and out is left as it was.
int header_reals(const char *path, const char *key, const char *text, int count, double unit,
                 real_range range, double *out) {
    double v[4] = {};
    const char *p = text;
    int found = 0;
    for (; found < count && found < 4; found++) {
        const int r = header_real(path, key, p, unit, range, &v[found], &p);
        if (r < 0) return 0;
        if (r == 0) break;
    }
    std::copy(v, v + found, out);
    return 1;
}

int refuse(const char *msg, int value) {
    say(msg, value);
    return -1;
}

// What the header says, as the steps below pass it on.
struct bruker_header {
    int format = 0, version = 0; // the FORMAT and VERSION lines
    int hdrblks = 0;             // 512-byte header blocks
    int width = 0, height = 0;   // NCOLS, NROWS
    double angle = 0;            // the detector swing, ANGLES' first value, degrees
    double pixel_mm = 0;         // from DETTYPE; 0 when it is not given
    int npixelb = 0, usize = 0;  // bytes of a pixel and of an underflow table value
};

// The overflow tables: the counts the header states and the entries the file held.
struct overflow_tables {
    std::vector<unsigned char> under, over1, over2, over86;
    int64_t nunder = 0, nover1 = 0, nover2 = 0, noverfl = 0;
    int64_t have_under = 0, have1 = 0, have2 = 0, have86 = 0;
};

// The first block (the detection bytes first, the rest read) and its FORMAT and VERSION lines.
int read_first_block(const char *path, input_stream &stream, std::vector<char> &h,
                     bruker_header &b) {
    if (read_fixed_header(path, stream, h.data(), BRUKER_BLOCK, "%s: read error1  on %s\n") < 0)
        return -1;
    if (strncmp(line_at(h, 0), "FORMAT :", 8) != 0 || strncmp(line_at(h, 1), "VERSION:", 8) != 0) {
        say("%s: read error2 on %s\n", progname, path);
        return -1;
    }
    if (header_int32(path, "FORMAT", line_value(h, 0).c_str(), &b.format) < 0 ||
        header_int32(path, "VERSION", line_value(h, 1).c_str(), &b.version) < 0)
        return -1;
    return 1;
}

// The header blocks after the first; their count is checked before anything more is read.
int read_header_blocks(const char *path, input_stream &stream, std::vector<char> &h,
                       bruker_header &b) {
    std::string first(h.data(), strnlen(h.data(), BRUKER_BLOCK));
    size_t hb = first.find("HDRBLKS");
    if (hb == std::string::npos) {
        say("Warning: Can't find HDRBLKS\n");
        return -1;
    }
    int hdrblks = 0;
    if (hb + 8 < first.size() &&
        header_int32(path, "HDRBLKS", first.c_str() + hb + 8, &hdrblks) < 0)
        return -1;
    if (hdrblks < 1 || hdrblks > BRUKER_MAX_BLOCKS)
        return refuse("Error: HDRBLKS %d is out of range (1 to 15)\n", hdrblks);
    if (hdrblks > 1) {
        const size_t rest = static_cast<size_t>(hdrblks - 1) * BRUKER_BLOCK;
        if (stream_read(stream, h.data() + BRUKER_BLOCK, rest) != rest) {
            say("%s: read error  on %s\n", progname, path);
            return -1;
        }
    }
    if (debug) {
        say("Header size: %d bytes\n", hdrblks * BRUKER_BLOCK);
    }
    b.hdrblks = hdrblks;
    return 1;
}

// The header lines, kept as the header text, and the keyed items among them: size, beam
// centre (which needs NCOLS first), swing, distance, wavelength and pixel size.
int read_header_items(const char *path, const std::vector<char> &h, bruker_header &b,
                      image_record &rec) {
    const int nlines = b.hdrblks * BRUKER_BLOCK / BRUKER_LINE;
    for (int i = 0; i < nlines; i++) {
        std::string line = line_text(h, i);
        if (header_info_tmp.size() + line.size() <= HEADER_TEXT_LIMIT) {
            header_info_tmp += line;
            header_info_tmp += '\n';
        }
        if (line.size() < 8) continue;
        const char *v = line.c_str() + 8;
        if (line.compare(0, 8, "NCOLS  :") == 0) {
            if (header_int32(path, "NCOLS", v, &b.width) < 0) return -1;
        } else if (line.compare(0, 8, "NROWS  :") == 0) {
            if (header_int32(path, "NROWS", v, &b.height) < 0) return -1;
        } else if (line.compare(0, 8, "CENTER :") == 0) {
            double c[4] = {0, 0, 0, 0};
            if (!beam_center_set && header_reals(path, "CENTER", v, 4, 1.0, BEAM_RANGE_PX, c)) {
                beam_x_pixels = b.width == 512 ? c[2] : c[0];
                beam_y_pixels = b.width == 512 ? c[3] : c[1];
                init_beam_pos = 1;
            }
        } else if (line.compare(0, 8, "ANGLES :") == 0) {
            (void)header_reals(path, "ANGLES", v, 1, 1.0, TWOTHETA_RANGE_DEG, &b.angle);
        } else if (line.compare(0, 8, "DISTANC:") == 0) {
            double d = 0;
            if (header_reals(path, "DISTANC", v, 1, 10.0, DISTANCE_RANGE_MM, &d))
                rec.distance = static_cast<float>(d); // cm to mm
        } else if (line.compare(0, 8, "WAVELEN:") == 0) {
            double w = 0;
            if (header_reals(path, "WAVELEN", v, 1, 1.0, WAVELENGTH_RANGE_A, &w))
                rec.lambda = static_cast<float>(w);
        } else if (line.compare(0, 8, "DETTYPE:") == 0) {
            // The detector's name, then its pixels per cm: 5 / ppcm mm, twice that for 512
            // columns, within the pixel sizes there are.
            const int twice = b.width == 512 ? 2 : 1;
            const real_range ppcm_range{5.0 * twice / PIXEL_SIZE_RANGE.hi,
                                        5.0 * twice / PIXEL_SIZE_RANGE.least};
            const char *p = v + strspn(v, " \t");
            p += strcspn(p, " \t");
            char *end = nullptr;
            if (strtod(p, &end) == 0 && end != p)
                return refuse("Error: DETTYPE gives %d pixels per cm\n", 0);
            double ppcm = 0;
            if (header_real(path, "DETTYPE", p, 1.0, ppcm_range, &ppcm) == 1) {
                b.pixel_mm = 5.0 / ppcm * twice;
                if (!pixelsize_set) rec.p_x = static_cast<float>(b.pixel_mm);
            }
        }
    }
    return 1;
}

// The pixel block's layout from the fixed lines; the image buffers are made for NCOLS x NROWS
// (n pixels), which the block must match.
int prepare_pixel_block(const char *path, const std::vector<char> &h, bruker_header &b,
                        image_record &rec, int64_t *n) {
    int rows = 0, cols = 0;
    int64_t sizes[2] = {0, 0};
    const std::string npixelb = line_value(h, 39);
    if (header_ints(path, "NPIXELB", npixelb.c_str(), 2, INT32_MIN, INT32_MAX, sizes) < 0 ||
        header_int32(path, "NROWS", line_value(h, 40).c_str(), &rows) < 0 ||
        header_int32(path, "NCOLS", line_value(h, 41).c_str(), &cols) < 0)
        return -1;
    b.npixelb = static_cast<int>(sizes[0]);
    b.usize = static_cast<int>(sizes[1]);
    if (b.npixelb != 1 && b.npixelb != 2 && b.npixelb != 4)
        return refuse("Error: NPIXELB %d is not 1, 2 or 4\n", b.npixelb);
    if (b.usize == 0) b.usize = 1;
    if (b.usize != 1 && b.usize != 2 && b.usize != 4)
        return refuse("Error: underflow value size %d is not 1, 2 or 4\n", b.usize);
    if (prepare_pixels(path, rec, b.width, b.height, b.npixelb, n) < 0) return -1;
    if (rows != b.height || cols != b.width) {
        say("Error: pixel block %d x %d differs from NCOLS x NROWS %d x %d\n", cols, rows, b.width,
            b.height);
        return -1;
    }
    return 1;
}

// The beam centre moved along y by the detector swing, at the detector distance.
void swing_beam_centre(const bruker_header &b, const image_record &rec) {
    if (!init_beam_pos) return;
    if (b.pixel_mm > 0) {
        double a = b.angle > 180 ? b.angle - 360 : b.angle;
        beam_y_pixels += (a / 360.0) * 6.283185306 * rec.distance / b.pixel_mm;
    }
    ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
}

// The pixel block, read and widened (unsigned) chunk by chunk; pixels the file does not hold
// are 0.
int read_pixel_block(input_stream &stream, int npixelb, int32_t *dst, int64_t n) {
    auto none = [](unsigned char *, size_t) {}; // little-endian as stored
    int64_t got;
    if (npixelb == 1)
        got = read_widen<uint8_t>(stream, nullptr, 0, dst, n, none,
                                  [](uint8_t v) { return int32_t{v}; });
    else if (npixelb == 2)
        got = read_widen<uint16_t>(stream, nullptr, 0, dst, n, none,
                                   [](uint16_t v) { return int32_t{v}; });
    else
        got = read_widen<uint32_t>(stream, nullptr, 0, dst, n, none,
                                   [](uint32_t v) { return static_cast<int32_t>(v); });
    if (got < n) {
        if (stream.fp && ferror(stream.fp)) {
            printf("\a\nFRM2FRM-F-in frm read data: %d\n", errno);
            fflush(stdout);
            return -1;
        }
        printf("\nFRM2FRM-W-possible incomplete read of image data block: %d\n", -1);
        fflush(stdout);
        report_incomplete("Bruker: %lld of %lld pixels in the file\n", static_cast<long long>(got),
                          static_cast<long long>(n));
        std::fill(dst + got, dst + n, 0); // values the file did not hold
    }
    return 1;
}

// The overflow tables after the pixel block: format 100's underflow, 16-bit and 32-bit tables,
// or format 86's ASCII pairs. Their counts are checked against the n pixels before any is read.
int read_overflow_tables(const char *path, input_stream &stream, const std::vector<char> &h,
                         const bruker_header &b, int64_t n, overflow_tables &t) {
    if (b.format == 100) {
        int64_t counts[3] = {0, 0, 0};
        const std::string noverfl = line_value(h, 20);
        if (header_ints(path, "NOVERFL", noverfl.c_str(), 3, INT64_MIN, INT64_MAX, counts) < 0)
            return -1;
        t.nunder = counts[0], t.nover1 = counts[1], t.nover2 = counts[2];
        if (t.nunder > n || t.nover1 > n || t.nover2 > n)
            return refuse("Error: more overflow entries than the %d pixels\n", static_cast<int>(n));
        if (t.nunder > 0) {
            if (!table_alloc(t.under, t.nunder, b.usize, "underflows")) return -1;
            if ((t.have_under = read_table(stream, t.under, t.nunder, b.usize, "underflow")) < 0)
                return -1;
        }
        if (t.nover1 > 0) {
            if (!table_alloc(t.over1, t.nover1, 2, "over1flows")) return -1;
            if ((t.have1 = read_table(stream, t.over1, t.nover1, 2, "over1flow")) < 0) return -1;
        }
        if (t.nover2 > 0) {
            if (!table_alloc(t.over2, t.nover2, 4, "over2flows")) return -1;
            if ((t.have2 = read_table(stream, t.over2, t.nover2, 4, "over2flow")) < 0) return -1;
        }
    } else if (b.format == 86) {
        const std::string noverfl = line_value(h, 20);
        if (header_ints(path, "NOVERFL", noverfl.c_str(), 1, INT64_MIN, INT64_MAX, &t.noverfl) < 0)
            return -1;
        if (t.noverfl > n)
            return refuse("Error: more overflow entries than the %d pixels\n", static_cast<int>(n));
        if (t.noverfl > 0) {
            if (!table_alloc(t.over86, t.noverfl, 16, "overflows")) return -1;
            if ((t.have86 = read_table(stream, t.over86, t.noverfl, 16, "overflow")) < 0) return -1;
        }
    }
    if (t.have_under < t.nunder || t.have1 < t.nover1 || t.have2 < t.nover2 || t.have86 < t.noverfl)
        report_incomplete("Bruker: the overflow tables end early\n");
    return 1;
}

// Format 86: each 16-byte entry holds a 9-character value and a 7-character pixel index.
void apply_format86_table(const overflow_tables &t, int32_t *dst, int64_t n) {
    for (int64_t k = 0; k < t.have86; k++) {
        char value[10] = {}, index[8] = {};
        memcpy(value, t.over86.data() + 16 * k, 9);
        memcpy(index, t.over86.data() + 16 * k + 9, 7);
        long long at = atoll(index);
        if (at >= 0 && at < n) dst[at] = static_cast<int32_t>(atoll(value));
    }
}

// Format 100: pixels of 255 take the next 16-bit table value, and those of 65535 (stored, or
// from that table) the next 32-bit one. Pixels of 0 take the underflow table's next value when
// there is one; the others gain the baseline offset (NEXP's third value, version 9 on) unless
// the underflow count is -1.
// The baseline offset of format 100 (NEXP's third value, version 9 on; else 0) into *base; 1,
// or -1 after the message when NEXP's numbers do not fit.
int baseline_offset(const char *path, const std::vector<char> &h, const bruker_header &b,
                    int32_t *base) {
    int64_t e[3] = {0, 0, 0};
    if (b.format == 100 && b.version >= 9 &&
        header_ints(path, "NEXP", line_value(h, 79).c_str(), 3, INT32_MIN, INT32_MAX, e) < 0)
        return -1;
    *base = static_cast<int32_t>(e[2]);
    return 1;
}

void apply_format100_tables(const bruker_header &b, int32_t base, const overflow_tables &t,
                            int32_t *dst, int64_t n) {
    int64_t iu = 0, i1 = 0, i2 = 0;
    const bool nothing =
        t.nover1 <= 0 && t.nover2 <= 0 && (t.nunder == -1 || (t.nunder <= 0 && base == 0));
    for (int64_t i = 0; i < n && !nothing; i++) {
        int32_t p = dst[i];
        if (t.nover1 > 0 && p == 255) {
            if (i1 < t.have1) {
                p = static_cast<int32_t>(table_value(t.over1, i1++, 2));
                if (p == 65535 && t.nover2 > 0 && i2 < t.have2)
                    p = static_cast<int32_t>(table_value(t.over2, i2++, 4));
            }
        } else if (t.nover2 > 0 && p == 65535) {
            if (i2 < t.have2) p = static_cast<int32_t>(table_value(t.over2, i2++, 4));
        }
        if (t.nunder > 0) {
            if (p != 0)
                p = static_cast<int32_t>(static_cast<uint32_t>(p) + base);
            else if (iu < t.have_under)
                p = static_cast<int32_t>(table_value(t.under, iu++, b.usize));
        } else if (t.nunder != -1) {
            p = static_cast<int32_t>(static_cast<uint32_t>(p) + base);
        }
        dst[i] = p;
    }
}

// The LINEAR line's slope and offset, then the user's scale, each applied once.
void scale_values(const char *path, const std::vector<char> &h, int32_t *dst, int64_t n) {
    double linear[2] = {1.0, 0.0};
    (void)header_reals(path, "LINEAR", line_value(h, 58).c_str(), 2, 1.0, FINITE_FLOAT, linear);
    const float slope = static_cast<float>(linear[0]), offset = static_cast<float>(linear[1]);
    if (slope != 1.0f || offset != 0.0f)
        for (int64_t i = 0; i < n; i++)
            dst[i] = saturate_to_int32(
                static_cast<double>(static_cast<float>(dst[i]) * slope + offset) + 0.5);
    if (fscale != 1.0 || ioffset != 0)
        for (int64_t i = 0; i < n; i++)
            dst[i] = saturate_to_int32(static_cast<double>(dst[i]) * fscale + ioffset);
}

} // namespace

int read_bruker_file(const char *path, image_record &rec, input_stream &stream) {
    data_format = FMT_EDF; // the loader must not scale these values again
    header_info_tmp.clear();
    std::vector<char> h(BRUKER_HEADER_BUFFER + 1, 0);
    bruker_header b;
    if (read_first_block(path, stream, h, b) < 0 || read_header_blocks(path, stream, h, b) < 0 ||
        read_header_items(path, h, b, rec) < 0)
        return -1;
    int64_t n = 0;
    int32_t base = 0;
    if (prepare_pixel_block(path, h, b, rec, &n) < 0 || baseline_offset(path, h, b, &base) < 0)
        return -1;
    swing_beam_centre(b, rec);
    int32_t *dst = rec.idata.data();
    if (read_pixel_block(stream, b.npixelb, dst, n) < 0) return -1;
    overflow_tables t;
    if (read_overflow_tables(path, stream, h, b, n, t) < 0) return -1;
    if (b.format == 86)
        apply_format86_table(t, dst, n);
    else if (b.format == 100)
        apply_format100_tables(b, base, t, dst, n);
    scale_values(path, h, dst, n);
    return 1;
}
