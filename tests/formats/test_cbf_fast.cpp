// Our decoders inside CBFlib on hand-made binary sections: the 64-bit level of the general
// byte-offset route, the wrap of unsigned narrow elements, the 4-byte route's plain 32-bit
// difference, escapes cut short by the end of the data, and the dispatcher's refusal of a
// malformed compression code.
#include "formats/formats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cbf.h>
#include <cbf_compress.h>
#include <cstring>

namespace {

using bytes = std::vector<unsigned char>;

// A one-row CBF holding body as a byte-offset section of n elements of the given type.
std::string make_cbf(const bytes &body, const char *element_type, size_t n) {
    char head[1024];
    snprintf(head, sizeof head,
             "###CBF: VERSION 1.5\r\ndata_t\r\n_array_data.data\r\n;\r\n"
             "--CIF-BINARY-FORMAT-SECTION--\r\nContent-Type: application/octet-stream;\r\n"
             "     conversions=\"x-CBF_BYTE_OFFSET\"\r\nContent-Transfer-Encoding: BINARY\r\n"
             "X-Binary-Size: %zu\r\nX-Binary-ID: 1\r\nX-Binary-Element-Type: \"%s\"\r\n"
             "X-Binary-Element-Byte-Order: LITTLE_ENDIAN\r\nX-Binary-Number-of-Elements: %zu\r\n"
             "X-Binary-Size-Fastest-Dimension: %zu\r\nX-Binary-Size-Second-Dimension: 1\r\n"
             "\r\n\x0c\x1a\x04\xd5",
             body.size(), element_type, n, n);
    return head + std::string(body.begin(), body.end()) + "\r\n--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n";
}

// Reads the array as elements of elsize bytes; the values widened to 64 bits. CBFlib's result
// goes to *status, else it must be 0.
std::vector<int64_t> read_array(const std::string &file, size_t elsize, int elsign, size_t n,
                                int *status = nullptr) {
    cbf_handle h = nullptr;
    EXPECT_EQ(cbf_make_handle(&h), 0);
    EXPECT_EQ(cbf_read_buffered_file(h, nullptr, MSG_NODIGEST, file.data(), file.size()), 0);
    EXPECT_EQ(cbf_find_category(h, "array_data"), 0);
    EXPECT_EQ(cbf_find_column(h, "data"), 0);
    EXPECT_EQ(cbf_rewind_row(h), 0);
    std::vector<unsigned char> raw(n * elsize);
    int id = 0;
    size_t nread = 0;
    const int rc = cbf_get_integerarray(h, &id, raw.data(), elsize, elsign, n, &nread);
    if (status)
        *status = rc;
    else
        EXPECT_EQ(rc, 0);
    cbf_free_handle(h);
    std::vector<int64_t> out;
    for (size_t i = 0; i < std::min(nread, n); i++) {
        uint64_t u = 0;
        memcpy(&u, raw.data() + i * elsize, elsize);
        if (elsign && elsize < 8 && (u >> (8 * elsize - 1)) & 1) u |= ~uint64_t(0) << (8 * elsize);
        out.push_back(int64_t(u));
    }
    return out;
}

class CbfFast : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(cbf_fast_paths_active(), 1); }
    void TearDown() override { slow_cbf = 0; }
};

TEST_F(CbfFast, ByteOffsetRoutes) {
    const bytes escape64 = {0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80,
                            0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    struct Case {
        const char *what;
        bytes body;
        const char *type;
        size_t elsize;
        int elsign;
        std::vector<int64_t> want;
        int slow_too = 1; // the same values with -slow_cbf
    };
    const Case cases[] = {
        // The 64-bit level: 2^32 as one difference into 8-byte elements.
        {"64-bit level", [&] { bytes b = escape64; b.push_back(0x05); return b; }(),
         "signed 64-bit integer", 8, 1, {int64_t(1) << 32, (int64_t(1) << 32) + 5}},
        // A 32-bit difference into 8-byte elements is signed: 0xFFFE7960 is -100000, then
        // +5, then 2^32 on the 64-bit level, then 0x80000001 = -2147483647.
        {"negative 32-bit step, 8-byte elements",
         [&] {
             bytes b = {0x80, 0x00, 0x80, 0x60, 0x79, 0xFE, 0xFF, 0x05};
             b.insert(b.end(), escape64.begin(), escape64.end());
             b.insert(b.end(), {0x80, 0x00, 0x80, 0x01, 0x00, 0x00, 0x80});
             return b;
         }(),
         "signed 64-bit integer", 8, 1,
         {-100000, -99995, 4294867301, 2147383654}},
        // Unsigned 16-bit elements wrap to their low 16 bits.
        {"unsigned 16-bit wrap", {0x80, 0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x02}, "unsigned 16-bit integer",
         2, 0, {65535, 1}},
        // Signed narrow elements keep the low byte of the sum: 129 and 385 read as -127.
        {"signed 8-bit", {0x7F, 0x02, 0x80, 0x00, 0x01}, "signed 8-bit integer", 1, 1,
         {127, -127, -127}},
        // The 4-byte route has no 64-bit level: 0x80000000 is a difference (the general
        // route of -slow_cbf takes it as the 64-bit introducer and finds the data cut short).
        {"32-bit word 0x80000000", {0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x01},
         "signed 32-bit integer", 4, 1, {INT32_MIN, INT32_MIN + 1}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = make_cbf(c.body, c.type, c.want.size());
        for (int slow : {0, 1}) {
            if (slow && !c.slow_too) continue;
            slow_cbf = slow;
            EXPECT_EQ(read_array(file, c.elsize, c.elsign, c.want.size()), c.want) << slow;
        }
    }
}

// The data end inside an escape of each length: the values before it, and a read error, on
// the 4-byte route and the general one (8-byte elements, and 4-byte ones with -slow_cbf).
TEST_F(CbfFast, EscapeCutShortIsAReadError) {
    struct Case {
        const char *what;
        bytes body;
        size_t elsize;
        int slow;
        std::vector<int64_t> want;
        int status;
    };
    const Case cases[] = {
        {"16-bit, 4-byte route", {0x05, 0x80, 0x01}, 4, 0, {5}, CBF_FILEREAD},
        {"32-bit, 4-byte route", {0x05, 0x80, 0x00, 0x80, 0x01, 0x00, 0x00}, 4, 0, {5},
         CBF_FILEREAD},
        {"32-bit whole, 4-byte route", {0x05, 0x80, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00}, 4, 0,
         {5, 6}, 0},
        {"16-bit, general route", {0x05, 0x80, 0x01}, 8, 0, {5}, CBF_FILEREAD},
        {"32-bit, general route", {0x05, 0x80, 0x00, 0x80, 0x01, 0x00, 0x00}, 4, 1, {5},
         CBF_FILEREAD},
        {"64-bit, general route",
         {0x05, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 1, 0, 0, 0, 0, 0, 0}, 8, 0, {5},
         CBF_FILEREAD},
        {"64-bit whole, general route",
         {0x05, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 1, 0, 0, 0, 0, 0, 0, 0}, 8, 0, {5, 6},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        slow_cbf = c.slow;
        const std::string file = make_cbf(
            c.body, c.elsize == 8 ? "signed 64-bit integer" : "signed 32-bit integer", 2);
        int status = -1;
        EXPECT_EQ(read_array(file, c.elsize, 1, 2, &status), c.want);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(CbfFast, MalformedCompressionCodeIsAnArgumentError) {
    int32_t out[4] = {};
    size_t nread = 0;
    for (unsigned code : {0x71u, 0x0Fu, 0x61u}) {
        EXPECT_EQ(cbf_decompress(out, 4, 1, 4, &nread, 16, code, 32, 1, nullptr, 0,
                                 "little_endian", 4, 4, 1, 1, 0),
                  CBF_ARGUMENT)
            << std::hex << code;
    }
}

} // namespace
