// CCP4 packed images: the identifier line "\nCCP4 packed image, X: %04d, Y: %04d\n" (or
// "... image V2, X: ...") followed by a little-endian bit stream of prediction residuals in
// chunks of 1 to 128 fields of one width. Used by packed SMV, ".pck" files, old Mar images and
// HDF5 opaque data. The decoders are pure: bytes in, values out into a buffer whose capacity
// they are told, refusing an image that does not fit. Bytes missing at the end of a stream
// read as zero bits (residual 0), so a truncated stream still yields X x Y values.
#include "core/core.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int v1_width[8] = {0, 4, 5, 6, 7, 8, 16, 32};
constexpr int v2_width[16] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32};

constexpr uint64_t setbits(int k) { return k >= 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1; }

// ---- byte sources ----

// Bytes already in memory: nothing to refill.
struct memory_source {
    const unsigned char *p, *end;
    bool refill() { return false; }
};

// An input_stream from a given point: its head bytes from head_pos, then the stream itself.
struct stream_source {
    const unsigned char *p = nullptr, *end = nullptr;
    input_stream &s;
    size_t head_pos;
    bool head_done = false;
    std::vector<unsigned char> chunk;

    stream_source(input_stream &st, size_t pos) : s(st), head_pos(pos) {}
    bool refill() {
        if (!head_done) {
            head_done = true;
            const size_t in_head = size_t(std::max(s.head_count, 0));
            if (head_pos < in_head) {
                p = s.head + head_pos;
                end = s.head + in_head;
                return true;
            }
        }
        if (!s.fp) return false;
        chunk.resize(1 << 16);
        size_t n = fread(chunk.data(), 1, chunk.size(), s.fp);
        if (n == 0) return false;
        p = chunk.data();
        end = p + n;
        return true;
    }
    int getc() {
        if (p == end && !refill()) return EOF;
        return *p++;
    }
};

// Least-significant-bit-first reader. Invariant: the bits of acc above nbits are zero, so
// once the source is exhausted nbits can be raised freely: the missing bits read as zeros.
template <class Src> struct bit_reader {
    Src &src;
    uint64_t acc = 0;
    int nbits = 0;
    bool exhausted = false;
    uint64_t delivered = 0, taken = 0; // bits read from the source, bits handed out

    // Whether any bit handed out lay beyond the source's end (read as a zero bit).
    bool overran() const { return taken > delivered; }

    void fill() { // afterwards nbits >= 57
        if constexpr (std::endian::native == std::endian::little) {
            if (src.end - src.p >= 8) {
                uint64_t v;
                memcpy(&v, src.p, 8);
                acc |= v << nbits;
                const int bytes = (63 - nbits) >> 3;
                src.p += bytes;
                delivered += uint64_t(bytes) * 8;
                nbits |= 56; // nbits + 8 * bytes
                return;
            }
        }
        while (nbits <= 56) {
            if (src.p == src.end && (exhausted || !src.refill())) {
                exhausted = true;
                nbits = 64;
                return;
            }
            acc |= uint64_t(*src.p++) << nbits;
            nbits += 8;
            delivered += 8;
        }
    }
    uint32_t get(int w) { // w <= 32
        if (nbits < w) fill();
        uint32_t v = uint32_t(acc & setbits(w));
        acc >>= w;
        nbits -= w;
        taken += uint64_t(w);
        return v;
    }
};

int32_t sign_extend(uint32_t v, int w) { return int32_t(v << (32 - w)) >> (32 - w); }

// The values: 32-bit signed with wrap-around sums, or 16-bit patterns predicted as signed.
struct int32_values {
    using T = int32_t;
    static int32_t value(T v) { return v; }
    static T store(int32_t residual, int32_t prediction) {
        return int32_t(uint32_t(residual) + uint32_t(prediction));
    }
};
struct word_values {
    using T = uint16_t;
    static int32_t value(T v) { return int16_t(v); }
    static T store(int32_t residual, int32_t prediction) {
        return uint16_t(uint32_t(residual) + uint32_t(prediction));
    }
};

// Prediction of pixel i from the pixels before it (x wide). In a one-pixel-wide image the
// upper-right neighbour would be the pixel itself; it counts as 0 there.
template <class V> int32_t predict(const typename V::T *v, size_t i, size_t x) {
    if (i == 0) return 0;
    if (i <= x) return V::value(v[i - 1]);
    uint32_t sum = uint32_t(V::value(v[i - 1])) + uint32_t(V::value(v[i - x])) +
                   uint32_t(V::value(v[i - x - 1])) + 2u;
    if (x > 1) sum += uint32_t(V::value(v[i - x + 1]));
    return int32_t(sum) / 4;
}

template <class V, class Src>
void decode(bit_reader<Src> &br, int version, size_t x, size_t n, typename V::T *out) {
    const int header_bits = version == 1 ? 6 : 7;
    size_t i = 0;
    while (i < n) {
        const uint32_t h = br.get(header_bits);
        const int w = version == 1 ? v1_width[h >> 3] : v2_width[h >> 3];
        const size_t stop = std::min(n, i + (size_t(1) << (h & 7)));
        if (w == 0) {
            for (; i < stop; ++i)
                out[i] = V::store(0, predict<V>(out, i, x));
            continue;
        }
        for (; i < stop; ++i)
            out[i] = V::store(sign_extend(br.get(w), w), predict<V>(out, i, x));
    }
}

// Checks the size an identifier or a caller gives against the room in the output.
int check_size(int x, int y, size_t capacity) {
    if (x <= 0 || y <= 0) {
        say("error: bad packed image size %d x %d\n", x, y);
        return -1;
    }
    if (uint64_t(x) * uint64_t(y) > capacity) {
        say("error: packed image of %d x %d pixels does not fit its buffer (%zu)\n", x, y,
            capacity);
        return -1;
    }
    return 1;
}

template <class V>
int unpack_memory(const unsigned char *bytes, size_t nbytes, int x, int y, int32_t *out,
                  size_t capacity, int version) {
    if (check_size(x, y, capacity) < 0) return -1;
    memory_source src{bytes, bytes ? bytes + nbytes : bytes};
    bit_reader<memory_source> br{src};
    decode<V>(br, version, size_t(x), size_t(x) * size_t(y), out);
    return br.overran() ? 0 : 1;
}

template <class Src>
int unpack_stream_words(Src &src, int version, int x, int y, uint16_t *out, size_t capacity) {
    if (check_size(x, y, capacity) < 0) return -1;
    bit_reader<Src> br{src};
    decode<word_values>(br, version, size_t(x), size_t(x) * size_t(y), out);
    return br.overran() ? 0 : 1;
}

// Formatted-input match of one identifier text: white space in the text matches any run of
// white space (also none); each number takes optional white space, then at most four
// characters of sign and digits. Both numbers read: 1.
int match_identifier(const char *line, const char *text, int &x, int &y) {
    int *slot[2] = {&x, &y}, got = 0;
    const char *l = line;
    for (const char *t = text; *t; ++t) {
        auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        if (white(*t)) {
            while (white(*l))
                ++l;
        } else if (*t == '%') {
            while (white(*l))
                ++l;
            int k = 0, sign = 1, value = 0, digits = 0;
            if (*l == '+' || *l == '-') sign = *l++ == '-' ? -1 : 1, ++k;
            for (; k < 4 && *l >= '0' && *l <= '9'; ++k, ++l, ++digits)
                value = value * 10 + (*l - '0');
            if (digits == 0) return 0;
            *slot[got++] = sign * value;
        } else if (*l++ != *t) {
            return 0;
        }
    }
    return got == 2;
}

// Scans the stream line by line for the identifier; the bit stream follows its newline.
// Returns the version (1 or 2), or 0 at the end of input; line gets the last line read.
int find_identifier(stream_source &src, std::string &line, int &x, int &y) {
    x = y = 0;
    line.clear();
    for (;;) {
        int c = src.getc();
        if (c == EOF) return 0;
        if (c != '\n') {
            if (line.size() == 1023) line.clear(); // a longer line goes in 1023-character pieces
            line += char(c);
            continue;
        }
        int lx = 0, ly = 0;
        int version = 0;
        if (match_identifier(line.c_str(), "CCP4 packed image, X: %, Y: %", lx, ly))
            version = 1;
        else if (match_identifier(line.c_str(), "CCP4 packed image V2, X: %, Y: %", lx, ly))
            version = 2;
        if (version && lx != 0 && ly != 0) {
            x = lx;
            y = ly;
            return version;
        }
        line.clear();
    }
}

void no_identifier() { say("error: Could not find PACKIDENTIFIER.\n"); }

} // namespace

// ---- readers ----

int unpack_long2(const unsigned char *bytes, size_t nbytes, int x, int y, int32_t *out,
                 size_t capacity) {
    return unpack_memory<int32_values>(bytes, nbytes, x, y, out, capacity, 1);
}

int v2unpack_long2(const unsigned char *bytes, size_t nbytes, int x, int y, int32_t *out,
                   size_t capacity) {
    return unpack_memory<int32_values>(bytes, nbytes, x, y, out, capacity, 2);
}

int unpack_word(input_stream &s, size_t head_pos, int x, int y, uint16_t *out, size_t capacity) {
    stream_source src(s, head_pos);
    return unpack_stream_words(src, 1, x, y, out, capacity);
}

int v2unpack_word(input_stream &s, size_t head_pos, int x, int y, uint16_t *out, size_t capacity) {
    stream_source src(s, head_pos);
    return unpack_stream_words(src, 2, x, y, out, capacity);
}

int readpack_word_c(uint16_t *out, size_t capacity, input_stream &s, size_t head_pos) {
    int x, y;
    std::string line;
    stream_source src(s, head_pos);
    int version = find_identifier(src, line, x, y);
    if (version == 0) {
        no_identifier();
        return -1;
    }
    return unpack_stream_words(src, version, x, y, out, capacity);
}

int readpack_word_c_ryzo(std::vector<uint16_t> &out, bool allocate, input_stream &s,
                         size_t head_pos, int &x, int &y, std::string &identifier) {
    stream_source src(s, head_pos);
    int version = find_identifier(src, identifier, x, y);
    if (version == 0) {
        no_identifier();
        return -1;
    }
    // Four-digit sizes keep X x Y below 10^8 pixels.
    if (allocate && x > 0 && y > 0) {
        try {
            out.resize(size_t(x) * size_t(y));
        } catch (const std::bad_alloc &) {
            say("error: no memory for a packed image of %d x %d pixels\n", x, y);
            return -1;
        }
    }
    return unpack_stream_words(src, version, x, y, out.data(), out.size());
}

// ---- writer ----

int bits(const int32_t *residuals, int n) {
    int64_t m = 0;
    for (int k = 0; k < n; ++k)
        m = std::max<int64_t>(m, std::abs(int64_t(residuals[k])));
    const int w = m == 0       ? 0
                  : m <= 7     ? 4
                  : m <= 15    ? 5
                  : m <= 31    ? 6
                  : m <= 63    ? 7
                  : m <= 127   ? 8
                  : m <= 32767 ? 16
                               : 32;
    return n * w;
}

int diff_words(const uint16_t *values, int x, int y, int32_t *residuals, size_t done) {
    const size_t n = size_t(x) * size_t(y), stop = std::min(n, done + PACK_BLOCK);
    const size_t w = size_t(x);
    for (size_t i = done; i < stop; ++i) {
        auto v = [values](size_t k) { return int32_t(int16_t(values[k])); };
        int32_t p = 0;
        if (i > w) {
            int32_t s = v(i - 1) + v(i - w) + v(i - w - 1) + 2;
            if (w > 1) s += v(i - w + 1); // as the readers: no such neighbour at width 1
            p = s / 4;
        } else if (i > 0) {
            p = v(i - 1);
        }
        residuals[i - done] = v(i) - p;
    }
    return int(stop - done) - 1;
}

void pack_longs(pack_writer &w, const int32_t *values, int n, int width) {
    if (width <= 0) return;
    const uint64_t mask = setbits(width);
    for (int k = 0; k < n; ++k) {
        w.acc |= (uint64_t(uint32_t(values[k])) & mask) << w.nbits;
        w.nbits += width;
        for (; w.nbits >= 8; w.nbits -= 8, w.acc >>= 8)
            w.bytes.push_back(static_cast<unsigned char>(w.acc));
    }
}

// Writes the complete bytes out when the writer has a file; notes a short write.
static void write_out(pack_writer &w) {
    if (!w.fp) return;
    if (fwrite(w.bytes.data(), 1, w.bytes.size(), w.fp) != w.bytes.size()) w.write_failed = true;
    w.bytes.clear();
}

void pack_chunk(pack_writer &w, const int32_t *residuals, int n, int width) {
    if (!residuals) { // end of the image: the byte being filled, or one zero byte
        w.bytes.push_back(static_cast<unsigned char>(w.acc));
        w.acc = 0;
        w.nbits = 0;
        write_out(w);
        return;
    }
    constexpr int bitsize_encode[33] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 6,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    const int code = width >= 0 && width <= 32 ? bitsize_encode[width] : 0;
    const int32_t header = std::countr_zero(unsigned(n)) | code << 3;
    pack_longs(w, &header, 1, 6);
    pack_longs(w, residuals, n, width);
    if (w.bytes.size() >= 65536) write_out(w);
}

void pack_words(pack_writer &w, const uint16_t *values, int x, int y) {
    char id[64];
    int len = snprintf(id, sizeof id, "\nCCP4 packed image, X: %04d, Y: %04d\n", x, y);
    w.bytes.insert(w.bytes.end(), id, id + len);
    const size_t n = x > 0 && y > 0 ? size_t(x) * size_t(y) : 0;
    std::vector<int32_t> d(PACK_BLOCK);
    for (size_t done = 0; done < n;) {
        const int e = diff_words(values, x, y, d.data(), done);
        // Chunk size: double while one chunk of twice the size costs less than two chunks and
        // their headers; the last three residuals of a block go out one by one.
        for (int p = 0; p <= e;) {
            int s = 1, b = bits(d.data() + p, 1);
            while (e > p + 2 * s) {
                const int nb = bits(d.data() + p + s, s), t = 2 * std::max(b, nb);
                if (t >= b + nb + 6) break;
                b = t;
                s *= 2;
                if (s == 128) break;
            }
            pack_chunk(w, d.data() + p, s, b / s);
            p += s;
        }
        done += size_t(e) + 1;
    }
    pack_chunk(w, nullptr, 0, 0);
}

int pack_wordimage_c(const uint16_t *values, int x, int y, const char *path) {
    FILE *fp = path ? fopen(path, "ab") : nullptr;
    if (!fp) {
        say("The file %s cannot be created!\n   ...giving up...\n", path ? path : "");
        if (standalone) end_run(1); // a batch conversion ends here; the viewer carries on
        return -1;
    }
    unique_file file(fp);
    pack_writer w;
    w.fp = fp;
    pack_words(w, values, x, y);
    // A full disk shows at the latest when the file is closed.
    const bool closed = fclose(file.release()) == 0;
    if (w.write_failed || !closed) {
        say("The file %s could not be written completely!\n", path);
        return -1;
    }
    return 1;
}
