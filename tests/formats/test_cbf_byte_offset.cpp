// The byte-offset decoder: worked cases, block edges against a plain step-by-step decoder,
// truncated and oversized input, and the value-count form.
#include "formats/formats.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using bytes = std::vector<unsigned char>;

// The plain step of the format, one difference at a time, on a copy with room past the end.
std::vector<int32_t> reference_decode(const bytes &in) {
    std::vector<int32_t> out;
    uint32_t sum = 0;
    size_t i = 0;
    while (i < in.size()) {
        int64_t d;
        if (in[i] != 0x80) {
            d = int8_t(in[i]);
            i += 1;
        } else if (i + 3 <= in.size() && !(in[i + 1] == 0x00 && in[i + 2] == 0x80)) {
            d = int16_t(in[i + 1] | in[i + 2] << 8);
            i += 3;
        } else if (i + 7 <= in.size() && in[i + 1] == 0x00 && in[i + 2] == 0x80) {
            d = int32_t(uint32_t(in[i + 3]) | uint32_t(in[i + 4]) << 8 |
                        uint32_t(in[i + 5]) << 16 | uint32_t(in[i + 6]) << 24);
            i += 7;
        } else {
            break; // cut short
        }
        sum += uint32_t(d);
        out.push_back(int32_t(sum));
    }
    return out;
}

// 1 when the data end inside an escape.
int cut_short(const bytes &in) {
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] != 0x80) {
            i += 1;
            continue;
        }
        if (i + 3 > in.size()) return 1;
        if (!(in[i + 1] == 0x00 && in[i + 2] == 0x80)) {
            i += 3;
            continue;
        }
        if (i + 7 > in.size()) return 1;
        i += 7;
    }
    return 0;
}

// The smallest encoding of each difference (what detectors write).
bytes encode(const std::vector<int64_t> &deltas) {
    bytes out;
    for (int64_t d : deltas) {
        if (d >= -127 && d <= 127) {
            out.push_back(uint8_t(d));
        } else if (d >= -32767 && d <= 32767) {
            out.insert(out.end(), {0x80, uint8_t(d), uint8_t(d >> 8)});
        } else {
            uint32_t w = uint32_t(d);
            out.insert(out.end(), {0x80, 0x00, 0x80, uint8_t(w), uint8_t(w >> 8),
                                   uint8_t(w >> 16), uint8_t(w >> 24)});
        }
    }
    return out;
}

std::vector<int32_t> decode(const bytes &in, int64_t capacity, int *truncated = nullptr) {
    // Exact-size buffers: a read or write past them is caught by the sanitizer build.
    std::vector<unsigned char> data(in);
    std::vector<int32_t> out(size_t(std::max<int64_t>(capacity, 0)));
    int t = -1;
    int64_t n = uncompress_byte_offset(data.data(), int64_t(data.size()), out.data(), capacity, &t);
    if (truncated) *truncated = t;
    out.resize(size_t(n));
    return out;
}

TEST(ByteOffset, WorkedCases) {
    struct Case {
        bytes in;
        std::vector<int32_t> want;
    };
    const Case cases[] = {
        {{0x05, 0xFB, 0x7F}, {5, 0, 127}},
        {{0x80, 0xFF, 0x7F}, {32767}},
        {{0x80, 0x01, 0x80}, {-32767}},
        {{0x80, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}, {2147483647}},
        // No 64-bit level: 0x80000000 after the 32-bit introducer is a difference.
        {{0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x01}, {INT32_MIN, INT32_MIN + 1}},
        // A running sum past 2^31 - 1 wraps.
        {{0x80, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x02}, {INT32_MAX, INT32_MIN, INT32_MIN + 2}},
        // An escape ending exactly at the last byte ends decoding there.
        {{0x01, 0x80, 0x10, 0x00}, {1, 17}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        int truncated = -1;
        EXPECT_EQ(decode(c.in, 64, &truncated), c.want);
        EXPECT_EQ(truncated, 0);
        // The value-count form agrees and reports the bytes used.
        std::vector<int32_t> out(c.want.size() + 1);
        int64_t written = -1;
        int64_t used = uncompress_byte_offset2(c.in.data(), int64_t(c.in.size()),
                                               int64_t(c.want.size()), out.data(), &written);
        EXPECT_EQ(written, int64_t(c.want.size()));
        EXPECT_EQ(used, int64_t(c.in.size()));
        out.resize(size_t(written));
        EXPECT_EQ(out, c.want);
    }
}

// Escapes at every position of the 16- and 8-byte blocks, data lengths around the block sizes,
// dense escapes and sparse ones (long runs of whole plain blocks).
TEST(ByteOffset, BlockEdgesMatchThePlainStep) {
    std::mt19937 rng(11);
    for (int length = 1; length <= 72; length++) {
        for (int trial = 0; trial < 200; trial++) {
            const unsigned every = trial % 2 ? 6 : 40;
            bytes in(static_cast<size_t>(length));
            for (auto &b : in) b = uint8_t(rng() % every == 0 ? 0x80 : rng());
            // Make most escapes whole, keep some cut short and some introducing 32 bits.
            for (size_t i = 0; i + 2 < in.size(); i++)
                if (in[i] == 0x80 && rng() % 3 == 0) {
                    in[i + 1] = 0x00;
                    in[i + 2] = 0x80;
                }
            std::vector<int32_t> want = reference_decode(in);
            int truncated = -1;
            std::vector<int32_t> got = decode(in, length, &truncated);
            ASSERT_EQ(got, want) << "length " << length << " trial " << trial;
            ASSERT_EQ(truncated, cut_short(in));
        }
    }
    // Escapes at positions 0 and 7 of a block, lengths 8, 9, 16 and 17.
    for (int length : {8, 9, 16, 17}) {
        bytes in(static_cast<size_t>(length), 0x01);
        in[0] = 0x80, in[1] = 0x10, in[2] = 0x00;
        if (length >= 10) in[7] = 0x80, in[8] = 0x00, in[9] = 0x01;
        EXPECT_EQ(decode(in, 64), reference_decode(in)) << length;
    }
}

TEST(ByteOffset, StopsAtTheEndOfInputAndOutput) {
    // An escape cut short by the end of the data is reported, never read past.
    for (const bytes &in : {bytes{0x01, 0x80}, bytes{0x01, 0x80, 0x00},
                            bytes{0x80, 0x00, 0x80, 0x01, 0x02, 0x03},
                            bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0x80, 0x00, 0x80, 1}}) {
        int truncated = 0;
        std::vector<int32_t> got = decode(in, 64, &truncated);
        EXPECT_EQ(truncated, 1);
        EXPECT_EQ(got, reference_decode(in));
        std::vector<int32_t> out(64);
        int64_t written = -1;
        (void)uncompress_byte_offset2(in.data(), int64_t(in.size()), 64, out.data(), &written);
        EXPECT_EQ(written, int64_t(reference_decode(in).size()));
    }
    // More data than room: exactly the capacity is written, in the block loop and the tail.
    std::vector<int64_t> deltas(100, 3);
    deltas[50] = 1000;
    bytes in = encode(deltas);
    for (int64_t cap : {0, 1, 7, 8, 9, 50, 51, 99}) {
        std::vector<int32_t> got = decode(in, cap);
        ASSERT_EQ(int64_t(got.size()), cap);
        if (cap) {
            EXPECT_EQ(got.back(), reference_decode(in)[size_t(cap - 1)]);
        }
    }
    // Counts of 0 or below write nothing.
    int32_t v = 42;
    EXPECT_EQ(uncompress_byte_offset(in.data(), 0, &v, 1, nullptr), 0);
    EXPECT_EQ(uncompress_byte_offset(in.data(), -5, &v, 1, nullptr), 0);
    int64_t written = -1;
    EXPECT_EQ(uncompress_byte_offset2(in.data(), int64_t(in.size()), 0, &v, &written), 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(v, 42);
}

TEST(ByteOffset, DetectorLikeImageRoundTrips) {
    std::mt19937 rng(3);
    std::vector<int32_t> image(4096 + 13);
    for (auto &v : image) v = int32_t(rng() % 40);
    for (int k = 0; k < 60; k++) image[rng() % image.size()] = int32_t(rng() % 2000000) - 1000000;
    std::vector<int64_t> deltas;
    int64_t prev = 0;
    for (int32_t v : image) deltas.push_back(int64_t(v) - prev), prev = v;
    bytes in = encode(deltas);
    EXPECT_EQ(decode(in, int64_t(image.size())), image);
    std::vector<int32_t> out(image.size());
    int64_t written = 0;
    EXPECT_EQ(uncompress_byte_offset2(in.data(), int64_t(in.size()), int64_t(image.size()),
                                      out.data(), &written),
              int64_t(in.size()));
    EXPECT_EQ(out, image);
}

// Decoding in parts of any size gives the plain step's values, and a cut-short escape is
// reported by the part that meets it, with the values before it written.
TEST(ByteOffset, PartsGiveTheValuesOfOneCall) {
    std::mt19937 rng(5);
    std::vector<int64_t> deltas;
    for (int k = 0; k < 3000; k++) {
        const unsigned r = rng() % 50;
        deltas.push_back(r == 0   ? int64_t(rng() % 4000000) - 2000000
                         : r == 1 ? int64_t(rng() % 60000) - 30000
                                  : int64_t(rng() % 21) - 10);
    }
    const bytes whole = encode(deltas);
    bytes cut = whole;
    while (cut.back() != 0x80)
        cut.pop_back(); // ends on an escape's first byte
    for (const bytes *in : std::initializer_list<const bytes *>{&whole, &cut}) {
        const std::vector<int32_t> want = reference_decode(*in);
        for (int64_t part : {1, 7, 15, 16, 17, 100, 4096}) {
            std::vector<int32_t> out(deltas.size());
            byte_offset_cursor cursor;
            int ok = 1;
            while (ok && cursor.out < int64_t(out.size())) {
                const int64_t until = std::min<int64_t>(int64_t(out.size()), cursor.out + part);
                ok = decode_byte_offset_part(in->data(), int64_t(in->size()), out.data(), until,
                                             cursor);
                ASSERT_LE(cursor.out, until);
                if (ok && cursor.out < until) break; // the data ended
            }
            out.resize(size_t(cursor.out));
            EXPECT_EQ(out, want) << "part " << part;
            EXPECT_EQ(1 - ok, cut_short(*in)) << "part " << part;
        }
    }
}

} // namespace
