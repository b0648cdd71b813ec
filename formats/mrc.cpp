// MRC reader (CCP4-style maps and image stacks): a 1024-byte header, NSYMBT bytes of extended
// header, then NZ sections of NX x NY elements (MODE 0 int8, 1 int16, 2 float, 6 uint16).
// Byte order from the MACHST stamp: 0x11 is big-endian (each element reversed by its own
// size), "DA"/"DD" little-endian; an unstamped file with implausible MODE/NX gets the 16-bit
// swap only. The sections from current_slab, slab_thickness of them, are summed.
#include "formats/formats.hpp"

#include <cmath>
#include <cstring>

namespace {

constexpr int MRC_HEADER = 1024;

struct mrc_mode {
    int mode;
    int bytes; // 0: refused
};
constexpr mrc_mode mrc_modes[] = {{0, 1}, {1, 2}, {2, 4}, {6, 2}};

struct swap_plan {
    bool bytes = false;  // 16-bit pairs
    bool halves = false; // 16-bit halves of 32-bit words
};

// The stamp's flags, each exclusive-or the user's option.
swap_plan header_plan(const unsigned char *h) {
    bool b, w;
    const int32_t mode = load_i32(h + 12), nx = load_i32(h);
    if (h[212] == 0x11)
        b = true, w = true;
    else if (h[212] == 'A' && h[213] == 'D')
        b = true, w = false;
    else if (std::abs(static_cast<int64_t>(mode)) <= 65535 &&
             std::abs(static_cast<int64_t>(nx)) < 65536)
        b = false, w = false;
    else
        b = true, w = false;
    return {b != (swap_bytes != 0), w != (swap_words != 0)};
}

// For the data a big-endian stamp reverses each element by its own size, so the half-word
// exchange applies to 4-byte elements only (it would swap neighbouring 16-bit pixels) and
// single bytes are never reordered by the stamp; the user's -swap/-swaw always apply.
swap_plan data_plan(const unsigned char *h, int elem_bytes) {
    bool b = false, w = false;
    const int32_t mode = load_i32(h + 12), nx = load_i32(h);
    if (h[212] == 0x11)
        b = true, w = true;
    else if (h[212] == 'A' && h[213] == 'D')
        b = true;
    else if (!(std::abs(static_cast<int64_t>(mode)) <= 65535 &&
               std::abs(static_cast<int64_t>(nx)) < 65536))
        b = true;
    if (elem_bytes < 2) b = false;
    if (elem_bytes < 4) w = false;
    return {b != (swap_bytes != 0), w != (swap_words != 0)};
}

void apply_plan(const swap_plan &p, void *data, size_t n) {
    if (p.bytes) swapbytes(data, n);
    if (p.halves) swapwords(data, n);
    if (swap_dwords) swapdwords(data, n);
}

// Nearest integer, ties to even (as nearbyint in the default rounding mode): below 2^51 in
// magnitude adding and taking away 1.5 x 2^52 leaves the rounded value; above it every double
// is integral already.
double round_even(double v) {
    constexpr double shift = 6755399441055744.0;
    return std::fabs(v) < 2251799813685248.0 ? (v + shift) - shift : v;
}

int32_t scaled_round(double v) {
    if (fscale != 1.0 || ioffset != 0) v = v * fscale + ioffset;
    return saturate_to_int32(round_even(v));
}

// The first section read, ordered and widened chunk by chunk; integers unscaled stay exact
// without rounding, floats round to nearest. The elements read.
int64_t read_section(input_stream &stream, const swap_plan &plan, int32_t *dst, int64_t n,
                     int mode) {
    auto prepare = [&](unsigned char *b, size_t len) { apply_plan(plan, b, len); };
    auto whole = [](auto v) { return static_cast<int32_t>(v); };
    const bool scaled = fscale != 1.0 || ioffset != 0;
    switch (mode) {
    case 0:
        if (scaled) return read_widen<int8_t>(stream, nullptr, 0, dst, n, prepare, scaled_round);
        return read_widen<int8_t>(stream, nullptr, 0, dst, n, prepare, whole);
    case 1:
        if (scaled) return read_widen<int16_t>(stream, nullptr, 0, dst, n, prepare, scaled_round);
        return read_widen<int16_t>(stream, nullptr, 0, dst, n, prepare, whole);
    case 6:
        if (scaled) return read_widen<uint16_t>(stream, nullptr, 0, dst, n, prepare, scaled_round);
        return read_widen<uint16_t>(stream, nullptr, 0, dst, n, prepare, whole);
    }
    return read_widen<float>(stream, nullptr, 0, dst, n, prepare, scaled_round);
}

int32_t element(const unsigned char *src, int64_t i, int mode) {
    switch (mode) {
    case 0:
        return static_cast<signed char>(src[i]);
    case 1: {
        int16_t v;
        memcpy(&v, src + 2 * i, 2);
        return v;
    }
    case 6: {
        uint16_t v;
        memcpy(&v, src + 2 * i, 2);
        return v;
    }
    }
    return 0;
}

int32_t add_sat(int32_t a, int32_t b) {
    int64_t s = static_cast<int64_t>(a) + b;
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : static_cast<int32_t>(s);
}

// The message through text (the path), then -1; the loader closes the stream.
int read_failed(const char *fmt, const char *path) {
    say_text(fmt, path);
    return -1;
}

// Drops n bytes: a plain file is positioned, a pipe is read.
int skip_bytes(input_stream &stream, int64_t n) {
    if (n <= 0) return 1;
    if (stream.kind == 1 && stream.fp) return fseeko(stream.fp, n, SEEK_CUR) == 0 ? 1 : -1;
    return stream_skip(stream, n);
}

// The header in native byte order; text fields (EXTTYP, MAP, MACHST, labels) are kept as
// written.
void native_header(const unsigned char *raw, unsigned char *h) {
    memcpy(h, raw, MRC_HEADER);
    apply_plan(header_plan(raw), h, MRC_HEADER);
    memcpy(h + 104, raw + 104, 4);
    memcpy(h + 208, raw + 208, 8);
    memcpy(h + 224, raw + 224, MRC_HEADER - 224);
}

// The slabs to read: a single section has no choice; a range outside the stack is refused
// once the header is shown.
int choose_slabs(int nz) {
    if (nz == 1) {
        slab_thickness = 1;
        current_slab = 0;
    } else {
        const int s = current_slab, t = slab_thickness;
        bool bad = false;
        if (s < 0 || s >= nz) {
            say("WARNING: Bad slab value. Range is %d - %d\n", 1, nz);
            bad = true;
        } else if (t <= 0 || t > nz) {
            say("WARNING: Bad slab thickness. Range is %d - %d\n", 1, nz);
            bad = true;
        } else if (static_cast<int64_t>(s) + t > nz) {
            say("WARNING: current_slab + slab_thickness > total_slabs\n");
            bad = true;
        }
        if (bad) {
            header_info = header_info_tmp;
            if (info_text_hook && !standalone) info_text_hook(header_info_tmp.c_str(), 1);
            return -1;
        }
    }
    return 1;
}

// Bytes of one element of a MODE; 0 for modes of no readable element.
int mode_bytes(int mode) {
    int esize = 0;
    for (const auto &m : mrc_modes)
        if (m.mode == mode) esize = m.bytes;
    return esize;
}

int refuse_mode(int mode) {
    if (mode == 3)
        say("Can't display 16-bit complex integer data, MODE=%d\n", mode);
    else if (mode == 4)
        say("Can't display 32-bit complex float data, MODE=%d\n", mode);
    else
        say("Unknown MODE: %d\n", mode);
    return -1;
}

// Further sections, added element by element to the first: floats in the section's bytes at
// data, integers in dst.
int add_sections(const char *path, input_stream &stream, const swap_plan &plan, int32_t *dst,
                 int64_t n, int mode, size_t section) {
    unsigned char *data = reinterpret_cast<unsigned char *>(dst);
    std::vector<unsigned char> more;
    try {
        more.resize(section);
    } catch (const std::bad_alloc &) {
        return read_failed("Memry allocation error on %s.", path);
    }
    for (int k = 1; k < slab_thickness; k++) {
        if (stream_read(stream, more.data(), section) != section)
            return read_failed("Read error on %s.", path);
        apply_plan(plan, more.data(), section);
        if (mode == 2) {
            for (int64_t i = 0; i < n; i++) {
                float s, v;
                memcpy(&s, data + 4 * i, 4);
                memcpy(&v, more.data() + 4 * i, 4);
                s += v;
                memcpy(data + 4 * i, &s, 4);
            }
        } else {
            const bool scaled = fscale != 1.0 || ioffset != 0;
            for (int64_t i = 0; i < n; i++) {
                const int32_t v = element(more.data(), i, mode);
                dst[i] = add_sat(dst[i], scaled ? scaled_round(v) : v);
            }
        }
    }
    return 1;
}

// The chosen sections, the stream standing at the first, summed into dst. A float sum of
// several sections stays in floats until the end; otherwise each chunk of the first is put in
// order and widened as it is read.
int read_sections(const char *path, input_stream &stream, const swap_plan &plan, int32_t *dst,
                  int64_t n, int mode, size_t section) {
    unsigned char *data = reinterpret_cast<unsigned char *>(dst);
    const bool float_sum = mode == 2 && slab_thickness > 1;
    if (float_sum) {
        if (stream_read(stream, data, section) != section)
            return read_failed("Read error on %s.", path);
        apply_plan(plan, data, section);
    } else if (read_section(stream, plan, dst, n, mode) != n) {
        return read_failed("Read error on %s.", path);
    }
    if (slab_thickness > 1 && add_sections(path, stream, plan, dst, n, mode, section) < 0)
        return -1;

    // Float sums to integers, nearest with ties to even.
    if (float_sum) widen_blocks<float>(dst, n, [](float v) { return scaled_round(v); });
    return 1;
}
} // namespace

void make_mrc_header(const unsigned char *h) {
    char line[160];
    header_info_tmp.clear();
    header_info_tmp.push_back('\n');
    auto put = [&](const char *fmt, auto... v) {
        snprintf(line, sizeof line, fmt, v...);
        header_info_tmp += line;
    };
    const char *ints1[] = {"NX",      "NY",      "NZ", "MODE", "NXSTART",
                           "NYSTART", "NZSTART", "MX", "MY",   "MZ"};
    for (int i = 0; i < 10; i++)
        put("%11s %5d\n", ints1[i], load_i32(h + 4 * i));
    put("%11s %9.3f %9.3f %9.3f \n", "CELLA", load_f32(h + 40), load_f32(h + 44), load_f32(h + 48));
    put("%11s %9.3f %9.3f %9.3f \n", "CELLB", load_f32(h + 52), load_f32(h + 56), load_f32(h + 60));
    put("%11s %5d\n", "MAPC", load_i32(h + 64));
    put("%11s %5d\n", "MAPR", load_i32(h + 68));
    put("%11s %5d\n", "MAPS", load_i32(h + 72));
    put("%11s %9.3f\n", "DMIN", load_f32(h + 76));
    put("%11s %9.3f\n", "DMAX", load_f32(h + 80));
    put("%11s %9.3f\n", "DMEAN", load_f32(h + 84));
    put("%11s %5d\n", "ISPG", load_i32(h + 88));
    put("%11s %5d\n", "NSYMBT", load_i32(h + 92));
    put("%11s %5d\n", "EXTRA", load_i32(h + 96));
    char four[5] = {};
    memcpy(four, h + 104, 4);
    put("%11s %4.4s\n", "EXTTYP", four);
    put("%11s %5d\n", "NVERSION", load_i32(h + 108));
    put("%11s %9.3f %9.3f %9.3f\n", "ORIGIN", load_f32(h + 196), load_f32(h + 200),
        load_f32(h + 204));
    memcpy(four, h + 208, 4);
    if (four[0])
        put("%11s %6.4s\n", "MAP", four);
    else
        put("%11s    \n", "MAP");
    auto sb = [&](int i) {
        return static_cast<unsigned>(static_cast<int>(static_cast<signed char>(h[212 + i])));
    };
    put("%11s %#5x %#x %#x %#x\n", "MACHST", sb(0), sb(1), sb(2), sb(3));
    put("%11s %9.3f\n", "RMS", load_f32(h + 216));
    const int nlabl = load_i32(h + 220);
    put("%11s %5d\n", "NLABL", nlabl);
    for (int i = 0; i < nlabl && i < 10; i++) {
        char label[81] = {};
        memcpy(label, h + 224 + 80 * i, 80);
        put("%11s %.80s\n", i == 0 ? "label" : "", label);
    }
}

int read_mrc_file(const char *path, image_record &rec, input_stream &stream) {
    data_format = FMT_MRC;
    unsigned char raw[MRC_HEADER] = {};
    if (read_fixed_header(path, stream, raw, MRC_HEADER, HEADER_READ_ERROR) < 0) return -1;
    unsigned char h[MRC_HEADER];
    native_header(raw, h);
    const int nx = load_i32(h), ny = load_i32(h + 4), nz = load_i32(h + 8);
    const int mode = load_i32(h + 12), nsymbt = load_i32(h + 92);

    // The size, checked, the number of slabs, and the header listing.
    rec.overflow_pixels = 0;
    rec.total_pixels_x = nx;
    rec.total_pixels_y = ny;
    total_slabs = nz;
    if (static_cast<int64_t>(nx) * ny < 1 || nx < 1 || ny < 1) {
        say("%s: file %s is %d x %d pixels.\n", progname, path, nx, ny);
        return -1;
    }
    make_mrc_header(h);
    if (choose_slabs(nz) < 0) return -1;

    // The element size from MODE and the image buffers; modes of no readable element refused.
    const int esize = mode_bytes(mode);
    int64_t n = 0;
    if (prepare_pixels(path, rec, nx, ny, esize ? esize : 4, &n) < 0) return -1;
    if (esize == 0) return refuse_mode(mode);
    const size_t section = static_cast<size_t>(n) * esize;

    // Past the extended header and the sections before the first one read.
    const int64_t skip = (nsymbt > 0 ? nsymbt : 0) + static_cast<int64_t>(current_slab) * section;
    if (skip_bytes(stream, skip) < 0) return read_failed("Read error on %s.", path);
    return read_sections(path, stream, data_plan(raw, esize), rec.idata.data(), n, mode, section);
}
