// Faster CBF decompression inside CBFlib. CBFlib (the shared library) calls its decompression
// dispatchers through its procedure linkage table, so the definitions of cbf_decompress and
// cbf_decompress_byte_offset in this executable take their place for every array CBFlib reads;
// the library's own routines are reached through dlsym(RTLD_NEXT) for everything the fast paths
// do not handle. The routines keep CBFlib's arguments, result codes and file-object state: the
// compressed bytes come first from the object's buffered characters, then from its stream.
// Byte-offset data: 1-byte differences, 0x80 escapes to 16, 32 and 64-bit little-endian ones.
#include "formats/formats.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <dlfcn.h>

#include <cbf.h>
#include <cbf_byte_offset.h>
#include <cbf_compress.h>
#include <cbf_file.h>
#include <cbf_packed.h>

namespace {

using decompress_fn = int (*)(void *, size_t, int, size_t, size_t *, size_t, unsigned int, int,
                              int, cbf_file *, int, const char *, size_t, size_t, size_t, size_t,
                              size_t);

// The library's own routine of that name: the next definition after this executable's.
decompress_fn library_routine(const char *name) {
    return reinterpret_cast<decompress_fn>(dlsym(RTLD_NEXT, name));
}

decompress_fn library_decompress() {
    static decompress_fn f = library_routine("cbf_decompress"); // looked up once
    return f;
}

decompress_fn library_byte_offset() {
    static decompress_fn f = library_routine("cbf_decompress_byte_offset"); // looked up once
    return f;
}

// Takes up to want bytes in file order: the object's unread buffered characters first, then
// its stream (a memory object has none). Leaves the object after what it took.
size_t take_bytes(cbf_file *file, unsigned char *dst, size_t want) {
    size_t got = 0;
    if (file->characters_used > 0 && file->characters) {
        got = std::min(want, file->characters_used);
        memcpy(dst, file->characters, got);
        file->characters += got;
        file->characters_used -= got;
        file->characters_size -= std::min(got, file->characters_size);
    }
    if (got < want && file->stream && !file->temporary)
        got += fread(dst + got, 1, want - got, file->stream);
    return got;
}

constexpr size_t WINDOW = 32768;   // bytes of compressed data held at a time
constexpr size_t WINDOW_LOW = 32762; // refill from here on: no 7-byte element crosses the end

// 4-byte elements, 32-bit sum, no 64-bit level (0x80000000 after the 32-bit introducer is a
// difference like any other). Decodes nelem values from at most compressedsize bytes (0: size
// unknown, read on as needed). Bytes used up first: the values so far, result 0 (the caller
// sees the short count); an escape cut short, or data ending before an unknown size was
// filled: a file read error.
int cbf_decompress_byte_offset_fasta(void *destination, size_t nelem, size_t *nelem_read,
                                     size_t compressedsize, cbf_file *file) {
    unsigned char win[WINDOW];
    size_t remaining = compressedsize ? compressedsize : SIZE_MAX; // bytes not yet taken
    auto fill = [&](unsigned char *dst, size_t room) {
        size_t want = std::min(room, remaining);
        size_t got = take_bytes(file, dst, want);
        remaining = got < want ? 0 : remaining - got;
        return got;
    };
    size_t have = fill(win, WINDOW);
    size_t pos = 0, count = 0;
    int cut_short = 0;
    uint32_t sum = 0;
    unsigned char *out = static_cast<unsigned char *>(destination);
    while (count < nelem) {
        if (pos >= WINDOW_LOW && remaining > 0) {
            size_t tail = have - pos;
            memmove(win, win + pos, tail);
            have = tail + fill(win + tail, WINDOW - tail);
            pos = 0;
        }
        if (pos >= have) break;
        uint32_t delta;
        if (win[pos] != 0x80) {
            delta = uint32_t(int32_t(int8_t(win[pos])));
            pos += 1;
        } else {
            const int len = byte_offset_escape32(win + pos, int64_t(have - pos), delta);
            if (len == 0) {
                cut_short = 1;
                break;
            }
            pos += len;
        }
        sum += delta;
        memcpy(out + 4 * count, &sum, 4);
        count++;
    }
    if (nelem_read) *nelem_read = count;
    if (cut_short || (count < nelem && compressedsize == 0)) return CBF_FILEREAD;
    return 0;
}

// 1, 2, 4 or 8-byte elements, 64-bit sum with the 64-bit level, the whole block in memory.
// Stops at the end of the block or after nelem values; an escape cut short is a read error.
int cbf_decompress_byte_offset_fast(void *destination, size_t elsize, int elsign, size_t nelem,
                                    size_t *nelem_read, size_t compressedsize, int bits,
                                    cbf_file *file, int realarray) {
    if (nelem_read) *nelem_read = 0;
    if (elsize != 1 && elsize != 2 && elsize != 4 && elsize != 8) return CBF_ARGUMENT;
    if (realarray) {
        char *format = nullptr;
        if (cbf_get_local_real_format(&format) || !format || strncmp(format, "ieee", 4) != 0)
            return CBF_ARGUMENT;
    }
    if (bits < 1 || bits > 64) return CBF_ARGUMENT;
    // No element takes more than 15 bytes: a larger stated size is clamped, so that a damaged
    // size never asks for more memory than the image can use.
    size_t size = compressedsize;
    if (nelem < SIZE_MAX / 16) size = std::min(size, nelem * 15);
    const unsigned char *data;
    std::vector<unsigned char> own;
    if (file->characters_used >= size && file->characters) {
        data = reinterpret_cast<const unsigned char *>(file->characters);
        file->characters += size;
        file->characters_used -= size;
        file->characters_size -= std::min(size, file->characters_size);
    } else {
        if (!file->stream && !file->temporary) {
            say("No file stream associated with handle\n");
            return CBF_NOTFOUND;
        }
        try {
            own.resize(size);
        } catch (const std::bad_alloc &) {
            say("Out of memory\n");
            return CBF_OVERFLOW;
        }
        if (take_bytes(file, own.data(), size) != size) return CBF_FILEREAD;
        data = own.data();
    }
    uint64_t sum = 0;
    const uint64_t mask = elsize == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * elsize)) - 1;
    unsigned char *out = static_cast<unsigned char *>(destination);
    size_t i = 0, count = 0;
    int cut_short = 0;
    while (i < size && count < nelem) {
        uint64_t delta;
        if (data[i] != 0x80) {
            delta = uint64_t(int64_t(int8_t(data[i])));
            i += 1;
        } else {
            const int len = byte_offset_escape64(data + i, int64_t(size - i), delta);
            if (len == 0) {
                cut_short = 1;
                break;
            }
            i += len;
        }
        sum += delta;
        if (!elsign) sum &= mask;
        if constexpr (std::endian::native == std::endian::little) {
            memcpy(out + elsize * count, &sum, elsize);
        } else {
            memcpy(out + elsize * count, reinterpret_cast<unsigned char *>(&sum) + 8 - elsize,
                   elsize);
        }
        count++;
    }
    if (nelem_read) *nelem_read = count;
    return cut_short ? CBF_FILEREAD : 0;
}

// CBFlib's general byte-offset decoder, except that 4-byte elements go to the windowed route.
int cbf_decompress_byte_offset_slow(void *destination, size_t elsize, int elsign, size_t nelem,
                                    size_t *nelem_read, size_t compressedsize,
                                    unsigned int compression, int bits, int sign,
                                    cbf_file *file, int realarray, const char *byteorder,
                                    size_t dimover, size_t dimfast, size_t dimmid,
                                    size_t dimslow, size_t padding) {
    if (elsize == 4 && bits <= 32 && !slow_cbf && !cbf_library_decoders)
        return cbf_decompress_byte_offset_fasta(destination, nelem, nelem_read, compressedsize, file);
    decompress_fn original = library_byte_offset();
    if (!original) return CBF_ARGUMENT;
    return original(destination, elsize, elsign, nelem, nelem_read, compressedsize, compression,
                    bits, sign, file, realarray, byteorder, dimover, dimfast, dimmid, dimslow,
                    padding);
}

// ---- packed (CCP4 "JPA") compression, 4-byte elements ----------------------------------------

// Bit counts of a chunk's values by the size code of its header (6-bit and 7-bit headers);
// 65 is a full element, or 32 bits when the 2-D predictor is on.
constexpr int packed_bits[8] = {0, 4, 5, 6, 7, 8, 16, 65};
constexpr int packedv2_bits[16] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 65};

// Reads bits least significant first, as CBFlib's bit reader does, and leaves the object's bit
// buffer (unused bits of the last byte and their count) as CBFlib's reader would.
struct packed_bit_reader {
    cbf_file *file;
    uint64_t acc = 0; // pending bits, lowest first
    int nacc = 0;     // their count
    int failed = 0;

    explicit packed_bit_reader(cbf_file *f) : file(f) {
        nacc = f->bits[0] > 0 && f->bits[0] < 8 ? f->bits[0] : 0;
        acc = nacc ? uint64_t(unsigned(f->bits[1]) & ((1u << nacc) - 1)) : 0;
    }
    // Next byte of the section, or -1 at its end.
    int next_byte() {
        if (file->characters_used > 0 && file->characters) {
            unsigned char c = static_cast<unsigned char>(*file->characters++);
            file->characters_used--;
            if (file->characters_size) file->characters_size--;
            return c;
        }
        if (file->temporary || !file->stream) return -1;
        return getc(file->stream);
    }
    // n (1 to 32) bits, unsigned; 0 and failed set when the data end.
    uint32_t get(int n) {
        while (nacc < n) {
            int c = next_byte();
            if (c < 0) {
                failed = 1;
                return 0;
            }
            acc |= uint64_t(c) << nacc;
            nacc += 8;
        }
        uint32_t v = uint32_t(acc & ((uint64_t(1) << n) - 1));
        acc >>= n;
        nacc -= n;
        return v;
    }
    // n bits sign-extended from bit n - 1 (the low 32 bits for n above 32).
    uint32_t get_signed(int n) {
        if (n > 32) {
            uint32_t low = get(32);
            for (n -= 32; n > 0 && !failed; n -= 32) (void)get(n > 32 ? 32 : n);
            return low;
        }
        uint32_t v = get(n);
        if (n < 32 && (v >> (n - 1)) & 1) v |= ~uint32_t(0) << n;
        return v;
    }
    void finish() {
        file->bits[0] = failed ? 0 : nacc;
        file->bits[1] = failed ? -1 : int(acc);
    }
};

// The predictor of the next element from the neighbours CBFlib's packed decoder averages: left,
// up-right, up, up-left in the same section and the same four in the previous section, with its
// counters (f, m, s) at the next element. The rounding by neighbour count is CBFlib's.
inline int32_t jpa_predict(const int32_t *v, size_t p, size_t f, size_t m, size_t s, size_t dfast,
                           size_t dmid, unsigned int compression) {
    const int32_t *t[8] = {};
    const int32_t *left = v + p - 1;
    t[0] = left;
    size_t section = dfast * dmid;
    if (m != 0) {
        t[1] = v + p - dfast + 1;
        t[2] = v + p - dfast;
        if (f != 0) {
            t[3] = v + p - 1 - dfast;
            if (f == dfast - 1) t[1] = t[3] = nullptr;
        } else {
            t[0] = nullptr;
        }
        if (s != 0 && !(compression & CBF_UNCORRELATED_SECTIONS)) {
            if (t[0]) t[4] = v + p - section;
            for (int k = 1; k <= 3; k++)
                if (t[k]) t[4 + k] = t[k] - section;
        }
    } else if (f == 0) {
        t[0] = nullptr;
        t[4] = v + p - section;
    }
    uint32_t sum = 0;
    int n = 0;
    for (const int32_t *q : t)
        if (q) {
            sum += uint32_t(*q);
            n++;
        }
    static constexpr int shift[4] = {1, 2, 0, 3}; // by neighbour pairs, as CBFlib rounds
    int half = n >> 1;
    if (half == 0) return int32_t(sum);
    return int32_t(sum + uint32_t(half)) >> shift[half - 1];
}

int cbf_decompress_packed_fast(void *destination, size_t elsize, int elsign, size_t nelem,
                               size_t *nelem_read, unsigned int compression, cbf_file *file,
                               int realarray, size_t dimfast, size_t dimmid, size_t dimslow) {
    if (nelem_read) *nelem_read = 0;
    if (elsize != 4) return CBF_ARGUMENT;
    if (realarray) {
        char *format = nullptr;
        if (cbf_get_local_real_format(&format) || !format || strncmp(format, "ieee", 4) != 0)
            return CBF_ARGUMENT;
    }
    const uint32_t unsign = elsign ? 0x80000000u : 0;
    int predictor = 0;
    size_t dfast = nelem, dmid = 1;
    if (dimfast || dimmid || dimslow) {
        predictor = !(compression & CBF_FLAT_IMAGE);
        dmid = dimmid ? dimmid : 1;
        size_t dslow = dimslow ? dimslow : 1;
        dfast = dimfast ? dimfast : nelem / (dmid * dslow);
        if (dfast * dmid * dslow != nelem) return CBF_ARGUMENT;
    }
    packed_bit_reader in(file);
    // The section opens with 64 bits that the decoder skips; CBFlib reads them as an unsigned
    // integer and reports an overflow when the upper half is not 0.
    (void)in.get(32);
    uint32_t upper = in.get(32);
    if (in.failed) {
        in.finish();
        return CBF_FILEREAD;
    }
    if (upper != 0) {
        in.finish();
        return CBF_OVERFLOW;
    }
    if (nelem == 0) {
        in.finish();
        return 0;
    }
    if (predictor && dfast < 2) { // CBFlib's neighbours would reach past the element
        in.finish();
        return CBF_ARGUMENT;
    }
    const int v2 = (compression & 0xFF) == CBF_PACKED_V2;
    const int header_bits = v2 ? 7 : 6;
    int32_t *v = static_cast<int32_t *>(destination);
    size_t count = 0, f = 0, m = 0, s = 0;
    uint32_t offset = unsign; // the running value plus the signed-element offset
    while (count < nelem) {
        uint32_t next = in.get(header_bits);
        if (in.failed) break;
        size_t pixels = size_t(1) << (next & 7);
        int nbits = v2 ? packedv2_bits[(next >> 3) & 15] : packed_bits[(next >> 3) & 7];
        if (nbits == 65 && predictor) nbits = 32;
        pixels = std::min(pixels, nelem - count);
        for (size_t k = 0; k < pixels; k++) {
            uint32_t delta = nbits ? in.get_signed(nbits) : 0;
            if (in.failed) break;
            uint32_t value = offset + delta;
            v[count] = int32_t(value - unsign);
            count++;
            if (predictor) {
                if (++f == dfast) {
                    f = 0;
                    if (++m == dmid) {
                        m = 0;
                        s++;
                    }
                }
                offset = uint32_t(jpa_predict(v, count, f, m, s, dfast, dmid, compression)) +
                         unsign;
            } else {
                offset = value;
            }
        }
        if (in.failed) break;
    }
    in.finish();
    if (nelem_read) *nelem_read = count;
    return in.failed ? CBF_FILEREAD : 0;
}

} // namespace

// ---- the routines CBFlib calls -----------------------------------------------------------

extern "C" int cbf_decompress_byte_offset(void *destination, size_t elsize, int elsign,
                                          size_t nelem, size_t *nelem_read,
                                          size_t compressedsize, unsigned int compression,
                                          int bits, int sign, cbf_file *file, int realarray,
                                          const char *byteorder, size_t dimover, size_t dimfast,
                                          size_t dimmid, size_t dimslow, size_t padding) {
    if (!file) return CBF_ARGUMENT;
    // Without a stated size only the windowed route can read (it needs no block); wider
    // elements are then left to CBFlib, which reads element by element.
    if (compressedsize == 0 && elsize == 4 && bits <= 32 && !cbf_library_decoders &&
        file->bits[0] == 0)
        return cbf_decompress_byte_offset_fasta(destination, nelem, nelem_read, compressedsize, file);
    if (cbf_library_decoders || (elsize != 1 && elsize != 2 && elsize != 4 && elsize != 8) ||
        file->bits[0] != 0 || compressedsize == 0) {
        if (cbf_library_decoders || compressedsize == 0) {
            decompress_fn original = library_byte_offset();
            if (!original) return CBF_ARGUMENT;
            return original(destination, elsize, elsign, nelem, nelem_read, compressedsize,
                            compression, bits, sign, file, realarray, byteorder, dimover,
                            dimfast, dimmid, dimslow, padding);
        }
        return cbf_decompress_byte_offset_slow(destination, elsize, elsign, nelem, nelem_read,
                                               compressedsize, compression, bits, sign, file,
                                               realarray, byteorder, dimover, dimfast, dimmid,
                                               dimslow, padding);
    }
    // The windowed route has no 64-bit level: data of wider elements take the general one.
    if (elsize == 4 && bits <= 32 && !slow_cbf)
        return cbf_decompress_byte_offset_fasta(destination, nelem, nelem_read, compressedsize, file);
    return cbf_decompress_byte_offset_fast(destination, elsize, elsign, nelem, nelem_read,
                                           compressedsize, bits, file, realarray);
}

extern "C" int cbf_decompress(void *destination, size_t elsize, int elsign, size_t nelem,
                              size_t *nelem_read, size_t compressedsize, unsigned int compression,
                              int bits, int sign, cbf_file *file, int realarray,
                              const char *byteorder, size_t dimover, size_t dimfast,
                              size_t dimmid, size_t dimslow, size_t padding) {
    if ((compression & 0xF) != 0) return CBF_ARGUMENT;
    unsigned type = (compression >> 4) & 0xF;
    if (!cbf_library_decoders) {
        if (type == 7)
            return cbf_decompress_byte_offset(destination, elsize, elsign, nelem, nelem_read,
                                              compressedsize, compression, bits, sign, file,
                                              realarray, byteorder, dimover, dimfast, dimmid,
                                              dimslow, padding);
        if ((type == 0 || type == 6 || type == 9) && elsize == 4 && !slow_cbf)
            return cbf_decompress_packed_fast(destination, elsize, elsign, nelem, nelem_read,
                                              compression, file, realarray, dimfast, dimmid,
                                              dimslow);
    }
    // Everything else is CBFlib's own: packed with other element sizes or with -slow_cbf,
    // none, canonical, predictor, nibble offset, and the codes it refuses.
    decompress_fn original = library_decompress();
    if (!original) return CBF_ARGUMENT;
    return original(destination, elsize, elsign, nelem, nelem_read, compressedsize, compression,
                    bits, sign, file, realarray, byteorder, dimover, dimfast, dimmid, dimslow,
                    padding);
}

int cbf_fast_paths_active() {
    void *in_use = dlsym(RTLD_DEFAULT, "cbf_decompress");
    return in_use == reinterpret_cast<void *>(&cbf_decompress) && library_decompress() &&
           library_byte_offset();
}
