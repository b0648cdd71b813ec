// The extra HDF5 compression filters, decode only: LZ4 with our own bounds-checked block loop,
// bitshuffle over the bitshuffle plugin's bit transposition with the same kind of LZ4 and
// Zstandard block loop, Zstandard, LZF and Blosc over libzstd, liblzf and c-blosc. The
// bitshuffle plugin is opened from HDF5's own plugin directory; without it its data sets are
// unreadable.
#include "formats/hdf5/hdf5.hpp"

#include <blosc.h>
#include <dlfcn.h>
#include <hdf5.h>
#include <liblzf/lzf.h>
#include <lz4.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr H5Z_filter_t FILTER_LZF = 32000;
constexpr H5Z_filter_t FILTER_LZ4 = 32004;
constexpr H5Z_filter_t FILTER_BLOSC = 32001;
constexpr H5Z_filter_t FILTER_BITSHUFFLE = 32008;
constexpr H5Z_filter_t FILTER_ZSTD = 32015;
constexpr uint64_t max_chunk_bytes = 0xFFFFFFFFull; // HDF5 1.10 chunks are below 4 GiB

// The most a chunk may decode to: the size of the data set's chunks when it has been checked
// (with room for the checksums of filters written before this one), so that a damaged chunk
// header cannot ask for more memory than the data set needs.
uint64_t chunk_limit() {
    return hdf5_chunk_bytes > 0 && hdf5_chunk_bytes < max_chunk_bytes ? hdf5_chunk_bytes + 4 * 32
                                                                      : max_chunk_bytes;
}

// What the filter must decode a chunk to: the chunk's bytes, exactly (0: not known here, as
// behind a compressing filter; the decoded size is then only bounded by chunk_limit). The
// library copies a whole chunk out of what a filter gives back, so a chunk that decodes short
// is refused.
uint64_t expected_output(H5Z_filter_t id) {
    for (const auto &f : hdf5_filter_output_bytes)
        if (f.first == int(id)) return f.second < max_chunk_bytes ? f.second : 0;
    return 0;
}

// Keeps why a chunk is refused in hdf5_filter_fault, for the line that refuses the read.
[[gnu::format(printf, 1, 2)]] void filter_fault(const char *format, ...) {
    char why[200];
    va_list args;
    va_start(args, format);
    vsnprintf(why, sizeof why, format, args);
    va_end(args);
    try {
        hdf5_filter_fault = why;
    } catch (const std::bad_alloc &) {
    }
}

// True when a chunk decoded to `got` bytes may be handed on; else keeps why.
bool decoded_size_fits(H5Z_filter_t id, const char *filter, uint64_t got) {
    const uint64_t want = expected_output(id);
    if (want ? got == want : got <= chunk_limit()) return true;
    if (want)
        filter_fault("%s chunk decodes to %llu bytes instead of %llu", filter,
                     static_cast<unsigned long long>(got), static_cast<unsigned long long>(want));
    else
        filter_fault("%s chunk decodes to %llu bytes, more than a chunk holds", filter,
                     static_cast<unsigned long long>(got));
    return false;
}

// Runs a filter body; no exception may cross the library's C frames (0 fails the chunk).
template <class F> size_t guarded(F body) {
    try {
        return body();
    } catch (const std::exception &) {
        return 0;
    }
}

// A plugin library from HDF5's plugin directory, opened once and kept for the whole run.
void *open_plugin(const char *file) {
    std::string path = std::string(H5_DEFAULT_PLUGINDIR) + "/" + file;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *plugin_symbol(const char *file, const char *name) {
    void *lib = open_plugin(file);
    return lib ? dlsym(lib, name) : nullptr;
}

using untrans_fn = int64_t (*)(const void *in, void *out, size_t size, size_t elem_size);
using unshuffle_fn = int64_t (*)(const void *in, void *out, size_t size, size_t elem_size,
                                 size_t block_size);
untrans_fn bshuf_untrans = nullptr;     // bit transposition of one block (multiple of 8)
unshuffle_fn bshuf_unshuffle = nullptr; // blocked transposition of uncompressed data

// Replaces the filter's buffer by out (allocated with H5allocate_memory) on success.
size_t hand_over(size_t *buf_size, void **buf, void *out, size_t out_bytes) {
    H5free_memory(*buf);
    *buf = out;
    *buf_size = out_bytes;
    return out_bytes;
}

size_t zstd_filter(unsigned flags, size_t, const unsigned[], size_t nbytes, size_t *buf_size,
                   void **buf) {
    if (!(flags & H5Z_FLAG_REVERSE)) return 0; // decode only
    unsigned long long n = ZSTD_getFrameContentSize(*buf, nbytes);
    if (n == ZSTD_CONTENTSIZE_ERROR || n == ZSTD_CONTENTSIZE_UNKNOWN) return 0;
    if (!decoded_size_fits(FILTER_ZSTD, "Zstandard", n)) return 0;
    void *out = H5allocate_memory(n ? n : 1, false);
    if (!out) return 0;
    size_t got = ZSTD_decompress(out, n, *buf, nbytes);
    if (ZSTD_isError(got) || got != n) {
        H5free_memory(out);
        return 0;
    }
    return hand_over(buf_size, buf, out, got);
}

size_t lzf_filter_decode(unsigned flags, size_t cd_nelmts, const unsigned cd_values[],
                         size_t nbytes, size_t *buf_size, void **buf) {
    if (!(flags & H5Z_FLAG_REVERSE)) return 0;
    // The stream does not state its decoded size: room for exactly the chunk when that is
    // known, else the size the writer stores in cd_values[2], else grow and retry.
    const uint64_t want = expected_output(FILTER_LZF);
    size_t cap = want ? size_t(want) : cd_nelmts >= 3 && cd_values[2] ? cd_values[2] : *buf_size;
    if (cap == 0 || cap > chunk_limit() || nbytes > 0xFFFFFFFFu) return 0;
    for (;;) {
        void *out = H5allocate_memory(cap, false);
        if (!out) return 0;
        errno = 0;
        unsigned got = lzf_decompress(*buf, unsigned(nbytes), out, unsigned(cap));
        if (got) {
            if (decoded_size_fits(FILTER_LZF, "LZF", got))
                return hand_over(buf_size, buf, out, got);
            H5free_memory(out);
            return 0;
        }
        H5free_memory(out);
        if (want) {
            if (errno == E2BIG) {
                filter_fault("LZF chunk decodes to more than %llu bytes",
                             static_cast<unsigned long long>(want));
            }
            return 0;
        }
        if (errno != E2BIG || cap >= chunk_limit() / 2) return 0;
        cap *= 2;
    }
}

size_t bitshuffle_filter_body(unsigned flags, size_t cd_nelmts, const unsigned cd_values[],
                              size_t nbytes, size_t *buf_size, void **buf) {
    if (!(flags & H5Z_FLAG_REVERSE) || cd_nelmts < 3) return 0;
    const size_t elem_size = cd_values[2];
    const unsigned comp = cd_nelmts > 4 ? cd_values[4] : 0;
    const uint8_t *in = static_cast<const uint8_t *>(*buf);
    if (elem_size == 0) return 0;
    if (comp != 0 && nbytes < 12) {
        filter_fault("bitshuffle chunk of %llu bytes is cut short",
                     static_cast<unsigned long long>(nbytes));
        return 0;
    }
    // Compressed: the size the chunk states it decodes to.
    const uint64_t stated = comp == 0 ? nbytes - nbytes % elem_size : load_be64(in);
    if (!decoded_size_fits(FILTER_BITSHUFFLE, "bitshuffle", stated)) return 0;
    const size_t out_bytes = size_t(stated);
    void *out = H5allocate_memory(out_bytes ? out_bytes : 1, false);
    if (!out) return 0;
    int ok;
    if (comp == 0) {
        size_t block = cd_nelmts > 3 ? cd_values[3] : 0;
        ok = bshuf_unshuffle &&
             bshuf_unshuffle(in, out, out_bytes / elem_size, elem_size, block) >= 0;
    } else {
        ok = bitshuffle_decode_chunk(in, nbytes, static_cast<uint8_t *>(out), out_bytes, elem_size,
                                     int(comp)) == 1;
    }
    if (!ok) {
        filter_fault("bitshuffle chunk is corrupt");
        H5free_memory(out);
        return 0;
    }
    return hand_over(buf_size, buf, out, out_bytes);
}

size_t bitshuffle_filter(unsigned flags, size_t cd_nelmts, const unsigned cd_values[],
                         size_t nbytes, size_t *buf_size, void **buf) {
    return guarded(
        [&] { return bitshuffle_filter_body(flags, cd_nelmts, cd_values, nbytes, buf_size, buf); });
}

// Blosc: the buffer is validated before decompression, so a damaged chunk is refused instead
// of being decoded past its end (the filter plugin trusts the sizes in the chunk header).
size_t blosc_filter_decode(unsigned flags, size_t, const unsigned[], size_t nbytes,
                           size_t *buf_size, void **buf) {
    if (!(flags & H5Z_FLAG_REVERSE)) return 0;
    size_t n = 0;
    if (blosc_cbuffer_validate(*buf, nbytes, &n) != 0) return 0;
    if (!decoded_size_fits(FILTER_BLOSC, "Blosc", n)) return 0;
    void *out = H5allocate_memory(n ? n : 1, false);
    if (!out) return 0;
    int got = n ? blosc_decompress_ctx(*buf, out, n, 1) : 0;
    if (got < 0 || size_t(got) != n) {
        H5free_memory(out);
        return 0;
    }
    return hand_over(buf_size, buf, out, n);
}

const H5Z_class2_t blosc_class = {
    H5Z_CLASS_T_VERS,      FILTER_BLOSC, 1,       1,
    "Blosc (decode only)", nullptr,      nullptr, blosc_filter_decode};
const H5Z_class2_t zstd_class = {H5Z_CLASS_T_VERS,          FILTER_ZSTD, 1,       1,
                                 "Zstandard (decode only)", nullptr,     nullptr, zstd_filter};
const H5Z_class2_t lzf_class = {H5Z_CLASS_T_VERS,    FILTER_LZF, 1,       1,
                                "LZF (decode only)", nullptr,    nullptr, lzf_filter_decode};
const H5Z_class2_t bitshuffle_class = {H5Z_CLASS_T_VERS,
                                       FILTER_BITSHUFFLE,
                                       1,
                                       1,
                                       "bitshuffle with LZ4 or Zstandard (decode only)",
                                       nullptr,
                                       nullptr,
                                       bitshuffle_filter};

} // namespace

int bitshuffle_decode_chunk(const uint8_t *in, size_t in_len, uint8_t *out, size_t out_len,
                            size_t elem_size, int block_codec) {
    if (!bshuf_untrans || elem_size == 0 || in_len < 12) return -1;
    if (block_codec != BSHUF_LZ4 && block_codec != BSHUF_ZSTD) return -1;
    const uint64_t total = load_be64(in);
    const uint64_t block_bytes = load_be32(in + 8);
    if (total != out_len || total % elem_size || block_bytes % elem_size) return -1;
    const uint64_t block_elems = block_bytes / elem_size;
    if (block_elems == 0 || block_elems % 8) return -1;
    const uint64_t size = total / elem_size;
    std::vector<uint8_t> tmp(size_t(block_bytes < total ? block_bytes : total));
    size_t pos = 12;
    uint64_t done = 0; // elements written
    while (done < size) {
        uint64_t left = size - done;
        uint64_t elems = left >= block_elems ? block_elems : left - left % 8;
        if (elems == 0) break; // the last size % 8 elements are stored raw
        uint64_t want = elems * elem_size;
        if (in_len - pos < 4) return -1;
        uint32_t csize = load_be32(in + pos);
        pos += 4;
        if (csize > in_len - pos) return -1;
        const uint8_t *blk = in + pos;
        if (block_codec == BSHUF_ZSTD) {
            size_t got = ZSTD_decompress(tmp.data(), want, blk, csize);
            if (ZSTD_isError(got) || got != want) return -1;
        } else {
            int got =
                LZ4_decompress_safe(reinterpret_cast<const char *>(blk),
                                    reinterpret_cast<char *>(tmp.data()), int(csize), int(want));
            if (got < 0 || uint64_t(got) != want) return -1;
        }
        if (bshuf_untrans(tmp.data(), out + done * elem_size, elems, elem_size) < 0) return -1;
        pos += csize;
        done += elems;
    }
    uint64_t rest = (size - done) * elem_size;
    if (rest > in_len - pos) return -1;
    if (rest) memcpy(out + done * elem_size, in + pos, rest);
    return 1;
}

namespace {

// The LZ4 filter's chunk: the decoded size (8 bytes, big-endian), the block size (4 bytes),
// then per block its stored size (4 bytes) and its bytes; a block whose stored size equals its
// decoded size is kept raw. Decoded here with the checked decoder, every size against the
// bytes there are: a damaged chunk is refused, never decoded past either buffer's end.
size_t lz4_filter_decode(unsigned flags, size_t, const unsigned[], size_t nbytes, size_t *buf_size,
                         void **buf) {
    if (!(flags & H5Z_FLAG_REVERSE) || nbytes < 12) return 0;
    const auto *in = static_cast<const uint8_t *>(*buf);
    const uint64_t total = load_be64(in);
    if (!decoded_size_fits(FILTER_LZ4, "LZ4", total)) return 0;
    void *out = H5allocate_memory(total ? size_t(total) : 1, false);
    if (!out) return 0;
    if (lz4_decode_chunk(in, nbytes, static_cast<uint8_t *>(out), size_t(total)) != 1) {
        H5free_memory(out);
        return 0;
    }
    return hand_over(buf_size, buf, out, size_t(total));
}

size_t lz4_filter(unsigned flags, size_t cd_nelmts, const unsigned cd_values[], size_t nbytes,
                  size_t *buf_size, void **buf) {
    return guarded(
        [&] { return lz4_filter_decode(flags, cd_nelmts, cd_values, nbytes, buf_size, buf); });
}

const H5Z_class2_t lz4_class = {H5Z_CLASS_T_VERS,    FILTER_LZ4, 1,       1,
                                "LZ4 (decode only)", nullptr,    nullptr, lz4_filter};

} // namespace

int lz4_decode_chunk(const uint8_t *in, size_t in_len, uint8_t *out, size_t out_len) {
    if (in_len < 12 || load_be64(in) != out_len) return -1;
    const uint64_t total = out_len;
    const uint64_t block = std::min<uint64_t>(load_be32(in + 8), total);
    if (total > 0 && block == 0) return -1;
    size_t pos = 12;
    for (uint64_t done = 0; done < total;) {
        const uint64_t want = std::min(block, total - done);
        if (in_len - pos < 4) return -1;
        const uint32_t stored = load_be32(in + pos);
        pos += 4;
        if (stored > in_len - pos) return -1;
        char *to = reinterpret_cast<char *>(out + done);
        if (stored == want) {
            memcpy(to, in + pos, stored);
        } else {
            const int got = LZ4_decompress_safe(reinterpret_cast<const char *>(in + pos), to,
                                                int(stored), int(want));
            if (got < 0 || uint64_t(got) != want) return -1;
        }
        pos += stored;
        done += want;
    }
    return 1;
}

int register_lz4_filter() {
    const herr_t status = H5Zregister(&lz4_class);
    if (status < 0) {
        say("Warning: H5Zregister(H5Z_LZ4) returned %d\n", int(status));
        return -1;
    }
    return 1;
}

int register_bitshuffle_filter() {
    bshuf_untrans =
        reinterpret_cast<untrans_fn>(plugin_symbol("libh5bshuf.so", "bshuf_untrans_bit_elem"));
    bshuf_unshuffle =
        reinterpret_cast<unshuffle_fn>(plugin_symbol("libh5bshuf.so", "bshuf_bitunshuffle"));
    if (!bshuf_untrans || !bshuf_unshuffle || H5Zregister(&bitshuffle_class) < 0) {
        say("Failed to register BITSHUFFLE filter.\n");
        return -1;
    }
    return 1;
}

int register_lzf_filter() {
    if (H5Zregister(&lzf_class) < 0) {
        say("Failed to register LZF filter.\n");
        return -1;
    }
    return 1;
}

int register_zstd_filter() {
    if (H5Zregister(&zstd_class) < 0) {
        say("Error: Can't register zstd filter\n");
        say("Failed to register ZSTD filter.\n");
        return -1;
    }
    return 1;
}

int register_blosc_filter() {
    if (H5Zregister(&blosc_class) < 0) {
        say("Failed to register BLOSC filter.\n");
        return -1;
    }
    return 1;
}

void register_hdf5_filters() {
    static bool registered = false; // cache: the filters are registered once per run
    if (registered) return;
    registered = true;
    const fp_environment_kept fp_environment; // the bitshuffle plugin is opened here
    (void)register_lz4_filter();
    (void)register_bitshuffle_filter();
    (void)register_lzf_filter();
    (void)register_zstd_filter();
    (void)register_blosc_filter();
}
