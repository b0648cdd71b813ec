// The CBF byte-offset decoder: differences of 1, 3 or 7 bytes (little-endian) summed into
// 32-bit signed values. Two forms: one decodes a given number of bytes (the hot path of every
// mini-CBF load, over blocks of 16 and 8 bytes), one decodes a given number of values. Both
// stop at the end of the input and at the capacity of the output, whichever comes first, and
// report an escape cut short by the end of the data. Pure functions: no globals.
#include "formats/formats.hpp"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The k plain one-byte differences before an escape at p[i + k], then the escape itself, as
// the block loops meet them. 0 when the escape runs past the data (i and o then stop at it).
inline int plain_then_escape(const unsigned char *p, int64_t nbytes, int k, int64_t &i,
                             int64_t &o, uint32_t &sum, int32_t *values) {
    for (int j = 0; j < k; j++) {
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[i + j])));
        values[o + j] = static_cast<int32_t>(sum);
    }
    i += k;
    o += k;
    uint32_t delta = 0;
    const int len = byte_offset_escape32(p + i, nbytes - i, delta);
    if (len == 0) return 0;
    sum += delta;
    values[o++] = static_cast<int32_t>(sum);
    i += len;
    return 1;
}

#if defined(__SSE2__)
// 16 one-byte differences (no 0x80 among them) into 16 running sums after sum. The prefix sums
// are taken in 16-bit lanes, where they are exact (16 * 128 < 2^15), then widened and added to
// the 32-bit running sum, which wraps as the scalar sum does. Returns the new running sum.
inline uint32_t plain_block16(__m128i bytes, uint32_t sum, int32_t *out) {
    __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8); // differences 0..7
    __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8); // differences 8..15
    lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 2));
    hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 2));
    lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 4));
    hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 4));
    lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 8));
    hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 8));
    hi = _mm_add_epi16(hi, _mm_shuffle_epi32(_mm_shufflehi_epi16(lo, 0xFF), 0xFF));
    const __m128i base = _mm_set1_epi32(static_cast<int32_t>(sum));
    const __m128i v0 = _mm_add_epi32(base, _mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16));
    const __m128i v1 = _mm_add_epi32(base, _mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16));
    const __m128i v2 = _mm_add_epi32(base, _mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16));
    const __m128i v3 = _mm_add_epi32(base, _mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), v1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), v2);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), v3);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v3, 0xFF)));
}
#endif

} // namespace

// The sum is kept unsigned so that passing 2^31 wraps as 32-bit hardware does, without
// undefined behaviour; the stored bits are the same. Decodes from the cursor on until `until`
// values are written or the data end; 0 when the data end inside an escape (the cursor then
// stands at it), else 1. Every loop below stops at `until`, so decoding in parts gives the same
// values as decoding at once.
int decode_byte_offset_part(const unsigned char *data, int64_t nbytes, int32_t *values,
                            int64_t until, byte_offset_cursor &cursor) {
    const unsigned char *p = data;
    const int64_t capacity = until;
    uint32_t sum = cursor.sum;
    int64_t i = cursor.in, o = cursor.out;
    int ok = 1;
    auto done = [&]() {
        cursor.in = i;
        cursor.out = o;
        cursor.sum = sum;
        return ok;
    };
    if (!data || !values || nbytes <= 0) return done();
#if defined(__SSE2__)
    // Blocks of 16 bytes while more than 16 bytes and room for 16 values remain, with a
    // branch-free prefix sum; at the first 0x80 (position k) the k plain differences before it
    // are stored and the escape is decoded with its own bounds test.
    const __m128i escape = _mm_set1_epi8(static_cast<char>(0x80));
    while (nbytes - i > 16 && capacity - o >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const int flags = _mm_movemask_epi8(_mm_cmpeq_epi8(b, escape));
        if (flags == 0) {
            sum = plain_block16(b, sum, values + o);
            i += 16;
            o += 16;
            continue;
        }
        const int k = __builtin_ctz(static_cast<unsigned>(flags));
        if (!plain_then_escape(p, nbytes, k, i, o, sum, values)) {
            ok = 0;
            return done();
        }
    }
#endif
    // Blocks of 8 bytes while more than 8 bytes and room for 8 values remain. A block without
    // 0x80 is 8 one-byte differences; at the first 0x80 (position k) the k plain differences
    // before it are stored and the escape is decoded with its own bounds test.
    while (nbytes - i > 8 && capacity - o >= 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        uint64_t x = w ^ 0x8080808080808080ULL; // bytes equal to 0x80 become 0
        uint64_t zero = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
        if (zero == 0) {
            int32_t *out = values + o;
            const unsigned char *q = p + i;
            for (int j = 0; j < 8; j++) {
                sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(q[j])));
                out[j] = static_cast<int32_t>(sum);
            }
            i += 8;
            o += 8;
            continue;
        }
        // The lowest flagged byte is exact (borrows only run towards higher bytes).
        int k = __builtin_ctzll(zero) >> 3;
        if (!plain_then_escape(p, nbytes, k, i, o, sum, values)) {
            ok = 0;
            return done();
        }
    }
    // The tail: element by element while bytes and room remain.
    while (i < nbytes && o < capacity) {
        if (p[i] != 0x80) {
            sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[i])));
            i++;
        } else {
            uint32_t delta = 0;
            const int len = byte_offset_escape32(p + i, nbytes - i, delta);
            if (len == 0) {
                ok = 0;
                return done();
            }
            sum += delta;
            i += len;
        }
        values[o++] = static_cast<int32_t>(sum);
    }
    return done();
}

int64_t uncompress_byte_offset(const unsigned char *data, int64_t nbytes, int32_t *values,
                               int64_t capacity, int *truncated) {
    if (truncated) *truncated = 0;
    if (!data || !values || nbytes <= 0 || capacity <= 0) return 0;
    byte_offset_cursor cursor;
    if (!decode_byte_offset_part(data, nbytes, values, capacity, cursor) && truncated)
        *truncated = 1;
    return cursor.out;
}

int64_t uncompress_byte_offset2(const unsigned char *data, int64_t nbytes, int64_t count,
                                int32_t *values, int64_t *written) {
    if (written) *written = 0;
    if (!data || !values || count <= 0 || nbytes <= 0) return 0;
    uint32_t sum = 0;
    int64_t i = 0, o = 0;
    while (o < count && i < nbytes) {
        uint32_t delta;
        if (data[i] != 0x80) {
            delta = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[i])));
            i++;
        } else {
            const int len = byte_offset_escape32(data + i, nbytes - i, delta);
            if (len == 0) break;
            i += len;
        }
        sum += delta;
        values[o++] = static_cast<int32_t>(sum);
    }
    if (written) *written = o;
    return i;
}
