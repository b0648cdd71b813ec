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

int refuse(const char *msg, int value) {
    fprintf(stderr, msg, value);
    fflush(stderr);
    return -1;
}

} // namespace

int read_bruker_file(const char *path, image_record &rec, input_stream &stream) {
    // 1. First block.
    data_format = FMT_EDF; // the loader must not scale these values again
    header_info_tmp.clear();
    std::vector<char> h(BRUKER_HEADER_BUFFER + 1, 0);
    const size_t held =
        std::min<size_t>(static_cast<size_t>(std::max(stream.held_count, 0)), BRUKER_BLOCK);
    memcpy(h.data(), stream.held, held);
    if (held < BRUKER_BLOCK &&
        stream_read(stream, h.data() + held, BRUKER_BLOCK - held) != BRUKER_BLOCK - held) {
        fprintf(stderr, "%s: read error1  on %s\n", progname, path);
        fflush(stderr);
        return -1;
    }

    // 2. FORMAT and VERSION lines.
    if (strncmp(line_at(h, 0), "FORMAT :", 8) != 0 || strncmp(line_at(h, 1), "VERSION:", 8) != 0) {
        fprintf(stderr, "%s: read error2 on %s\n", progname, path);
        fflush(stderr);
        return -1;
    }
    const int format = atoi(line_at(h, 0) + 8);
    const int version = atoi(line_at(h, 1) + 8);

    // 3. Header blocks; the count is checked before anything more is read.
    std::string first(h.data(), strnlen(h.data(), BRUKER_BLOCK));
    size_t hb = first.find("HDRBLKS");
    if (hb == std::string::npos) {
        fprintf(stderr, "Warning: Can't find HDRBLKS\n");
        fflush(stderr);
        return -1;
    }
    const int hdrblks = hb + 8 < first.size() ? atoi(first.c_str() + hb + 8) : 0;
    if (hdrblks < 1 || hdrblks > BRUKER_MAX_BLOCKS)
        return refuse("Error: HDRBLKS %d is out of range (1 to 15)\n", hdrblks);
    if (hdrblks > 1) {
        const size_t rest = static_cast<size_t>(hdrblks - 1) * BRUKER_BLOCK;
        if (stream_read(stream, h.data() + BRUKER_BLOCK, rest) != rest) {
            fprintf(stderr, "%s: read error  on %s\n", progname, path);
            fflush(stderr);
            return -1;
        }
    }
    if (debug) {
        fprintf(stderr, "Header size: %d bytes\n", hdrblks * BRUKER_BLOCK);
        fflush(stderr);
    }

    // 4. Header lines: text and keyed items.
    int width = 0, height = 0;
    double angle = 0, pixel_mm = 0;
    const int nlines = hdrblks * BRUKER_BLOCK / BRUKER_LINE;
    for (int i = 0; i < nlines; i++) {
        std::string line = line_text(h, i);
        if (header_info_tmp.size() + line.size() <= HEADER_TEXT_LIMIT) {
            header_info_tmp += line;
            header_info_tmp += '\n';
        }
        if (line.size() < 8) continue;
        const char *v = line.c_str() + 8;
        if (line.compare(0, 8, "NCOLS  :") == 0) {
            sscanf(v, " %d", &width);
        } else if (line.compare(0, 8, "NROWS  :") == 0) {
            sscanf(v, " %d", &height);
        } else if (line.compare(0, 8, "CENTER :") == 0) {
            double c[4] = {0, 0, 0, 0};
            sscanf(v, " %lg %lg %lg %lg", &c[0], &c[1], &c[2], &c[3]);
            if (!beam_center_set) {
                beam_x_pixels = width == 512 ? c[2] : c[0];
                beam_y_pixels = width == 512 ? c[3] : c[1];
                init_beam_pos = 1;
            }
        } else if (line.compare(0, 8, "ANGLES :") == 0) {
            sscanf(v, " %lg", &angle);
        } else if (line.compare(0, 8, "DISTANC:") == 0) {
            double d = 0;
            sscanf(v, " %lg", &d);
            rec.distance = static_cast<float>(d * 10.0);
        } else if (line.compare(0, 8, "WAVELEN:") == 0) {
            double w = 0;
            sscanf(v, " %lg", &w);
            rec.lambda = static_cast<float>(w);
        } else if (line.compare(0, 8, "DETTYPE:") == 0) {
            char name[81];
            double ppcm = 0, grid = 0;
            if (sscanf(v, " %80s %lg %lg", name, &ppcm, &grid) >= 2) {
                if (ppcm == 0) return refuse("Error: DETTYPE gives %d pixels per cm\n", 0);
                pixel_mm = 5.0 / ppcm * (width == 512 ? 2 : 1);
                if (!pixelsize_set) rec.p_x = static_cast<float>(pixel_mm);
            }
        }
    }

    // 5. Pixel block layout from the fixed lines; it must match the NCOLS/NROWS items.
    int npixelb = 0, usize = 0, rows = 0, cols = 0;
    sscanf(line_at(h, 39) + 8, "%d %d", &npixelb, &usize);
    sscanf(line_at(h, 40) + 8, "%d", &rows);
    sscanf(line_at(h, 41) + 8, "%d", &cols);
    if (npixelb != 1 && npixelb != 2 && npixelb != 4)
        return refuse("Error: NPIXELB %d is not 1, 2 or 4\n", npixelb);
    if (usize == 0) usize = 1;
    if (usize != 1 && usize != 2 && usize != 4)
        return refuse("Error: underflow value size %d is not 1, 2 or 4\n", usize);
    int64_t n = 0;
    if (prepare_pixels(path, rec, width, height, npixelb, &n) < 0) return -1;
    if (rows != height || cols != width) {
        fprintf(stderr, "Error: pixel block %d x %d differs from NCOLS x NROWS %d x %d\n", cols,
                rows, width, height);
        fflush(stderr);
        return -1;
    }

    // 6. Beam centre moved for the detector swing.
    if (init_beam_pos) {
        if (pixel_mm > 0) {
            double a = angle > 180 ? angle - 360 : angle;
            beam_y_pixels += (a / 360.0) * 6.283185306 * rec.distance / pixel_mm;
        }
        ryzo_to_mm(&beam_x_mm, &beam_y_mm, beam_x_pixels, beam_y_pixels);
    }

    // 7, 9. Pixel block, read and widened (unsigned) chunk by chunk.
    int32_t *dst = rec.idata.data();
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

    // 8. Tables.
    std::vector<unsigned char> under, over1, over2, over86;
    int64_t nunder = 0, nover1 = 0, nover2 = 0, noverfl = 0;
    int64_t have_under = 0, have1 = 0, have2 = 0, have86 = 0;
    if (format == 100) {
        long long u = 0, o1 = 0, o2 = 0;
        sscanf(line_at(h, 20) + 8, "%lld %lld %lld", &u, &o1, &o2);
        nunder = u, nover1 = o1, nover2 = o2;
        if (nunder > n || nover1 > n || nover2 > n)
            return refuse("Error: more overflow entries than the %d pixels\n", static_cast<int>(n));
        if (nunder > 0) {
            if (!table_alloc(under, nunder, usize, "underflows")) return -1;
            if ((have_under = read_table(stream, under, nunder, usize, "underflow")) < 0) return -1;
        }
        if (nover1 > 0) {
            if (!table_alloc(over1, nover1, 2, "over1flows")) return -1;
            if ((have1 = read_table(stream, over1, nover1, 2, "over1flow")) < 0) return -1;
        }
        if (nover2 > 0) {
            if (!table_alloc(over2, nover2, 4, "over2flows")) return -1;
            if ((have2 = read_table(stream, over2, nover2, 4, "over2flow")) < 0) return -1;
        }
    } else if (format == 86) {
        noverfl = atoll(line_at(h, 20) + 8);
        if (noverfl > n)
            return refuse("Error: more overflow entries than the %d pixels\n", static_cast<int>(n));
        if (noverfl > 0) {
            if (!table_alloc(over86, noverfl, 16, "overflows")) return -1;
            if ((have86 = read_table(stream, over86, noverfl, 16, "overflow")) < 0) return -1;
        }
    }

    if (have_under < nunder || have1 < nover1 || have2 < nover2 || have86 < noverfl)
        report_incomplete("Bruker: the overflow tables end early\n");

    // 10. Tables applied.
    if (format == 86) {
        for (int64_t k = 0; k < have86; k++) {
            char value[10] = {}, index[8] = {};
            memcpy(value, over86.data() + 16 * k, 9);
            memcpy(index, over86.data() + 16 * k + 9, 7);
            long long at = atoll(index);
            if (at >= 0 && at < n) dst[at] = static_cast<int32_t>(atoll(value));
        }
    } else if (format == 100) {
        int32_t base = 0;
        if (version >= 9) {
            int e[3] = {0, 0, 0};
            sscanf(line_at(h, 79) + 8, "%d %d %d", &e[0], &e[1], &e[2]);
            base = e[2];
        }
        int64_t iu = 0, i1 = 0, i2 = 0;
        const bool nothing =
            nover1 <= 0 && nover2 <= 0 && (nunder == -1 || (nunder <= 0 && base == 0));
        for (int64_t i = 0; i < n && !nothing; i++) {
            int32_t p = dst[i];
            if (nover1 > 0 && p == 255) {
                if (i1 < have1) {
                    p = static_cast<int32_t>(table_value(over1, i1++, 2));
                    if (p == 65535 && nover2 > 0 && i2 < have2)
                        p = static_cast<int32_t>(table_value(over2, i2++, 4));
                }
            } else if (nover2 > 0 && p == 65535) {
                if (i2 < have2) p = static_cast<int32_t>(table_value(over2, i2++, 4));
            }
            if (nunder > 0) {
                if (p != 0)
                    p = static_cast<int32_t>(static_cast<uint32_t>(p) + base);
                else if (iu < have_under)
                    p = static_cast<int32_t>(table_value(under, iu++, usize));
            } else if (nunder != -1) {
                p = static_cast<int32_t>(static_cast<uint32_t>(p) + base);
            }
            dst[i] = p;
        }
    }

    // 11. LINEAR slope and offset.
    float slope = 1.0f, offset = 0.0f;
    sscanf(line_at(h, 58) + 8, "%f %f", &slope, &offset);
    if (slope != 1.0f || offset != 0.0f)
        for (int64_t i = 0; i < n; i++)
            dst[i] = saturate_to_int32(
                static_cast<double>(static_cast<float>(dst[i]) * slope + offset) + 0.5);

    // 12. The user's scale, once.
    if (fscale != 1.0 || ioffset != 0)
        for (int64_t i = 0; i < n; i++)
            dst[i] = saturate_to_int32(static_cast<double>(dst[i]) * fscale + ioffset);
    return 1;
}
