// Our decoders inside CBFlib (packed, packed v2, flat packed, byte offset with 1 to 8-byte
// elements) on arbitrary compressed bytes wrapped in a small CBF: the first two bytes choose
// the image size and the compression. They never write past the image, and when two decoders
// both succeed they give the same values and count.
#include "formats/formats.hpp"

#include <cbf.h>
#include <cstdlib>
#include <cstring>

namespace {

struct variant {
    const char *conversion;
    const char *element_type;
    size_t elsize;
};
constexpr variant variants[] = {
    {"x-CBF_PACKED", "signed 32-bit integer", 4},
    {"x-CBF_PACKED_V2", "signed 32-bit integer", 4},
    {"x-CBF_PACKED\"; \"flat", "unsigned 32-bit integer", 4},
    {"x-CBF_BYTE_OFFSET", "signed 32-bit integer", 4},
    {"x-CBF_BYTE_OFFSET", "unsigned 16-bit integer", 2},
    {"x-CBF_BYTE_OFFSET", "signed 64-bit integer", 8},
    {"x-CBF_BYTE_OFFSET", "unsigned 8-bit integer", 1},
    {"x-CBF_PACKED", "unsigned 32-bit integer", 4},
};

// 0 when read, with the values and count.
int decode(const std::string &file, size_t elsize, size_t n, std::vector<unsigned char> &out,
           size_t &nread) {
    cbf_handle h = nullptr;
    if (cbf_make_handle(&h)) return -1;
    int err = cbf_read_buffered_file(h, nullptr, MSG_NODIGEST, file.data(), file.size());
    if (!err) err = cbf_find_category(h, "array_data");
    if (!err) err = cbf_find_column(h, "data");
    if (!err) err = cbf_rewind_row(h);
    int id = 0;
    out.assign(n * elsize, 0);
    nread = 0;
    if (!err) err = cbf_get_integerarray(h, &id, out.data(), elsize, 1, n, &nread);
    cbf_free_handle(h);
    return err;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Links our decoders in and checks that CBFlib calls them.
    static const bool active = cbf_fast_paths_active() == 1; // checked once
    if (!active) abort();
    if (size < 2) return 0;
    const variant &v = variants[data[0] & 7];
    int width = 1 + (data[1] & 31), height = 1 + (data[1] >> 5);
    size_t n = size_t(width) * size_t(height);
    std::string body(reinterpret_cast<const char *>(data + 2), size - 2);
    char head[1024];
    snprintf(head, sizeof head,
             "###CBF: VERSION 1.5\r\ndata_fuzz\r\n_array_data.data\r\n;\r\n"
             "--CIF-BINARY-FORMAT-SECTION--\r\nContent-Type: application/octet-stream;\r\n"
             "     conversions=\"%s\"\r\nContent-Transfer-Encoding: BINARY\r\n"
             "X-Binary-Size: %zu\r\nX-Binary-ID: 1\r\nX-Binary-Element-Type: \"%s\"\r\n"
             "X-Binary-Element-Byte-Order: LITTLE_ENDIAN\r\n"
             "X-Binary-Number-of-Elements: %zu\r\nX-Binary-Size-Fastest-Dimension: %d\r\n"
             "X-Binary-Size-Second-Dimension: %d\r\n\r\n\x0c\x1a\x04\xd5",
             v.conversion, body.size(), v.element_type, n, width, height);
    std::string file = head + body + "\r\n--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n";
    // Packed data: ours against CBFlib's decoder. 4-byte byte-offset data: the route inside
    // CBFlib against our mini-CBF decoder (both without the 64-bit level). CBFlib's own
    // byte-offset decoder writes past its destination on some damaged input: it is not run.
    const bool packed = strstr(v.conversion, "PACKED") != nullptr;
    std::vector<unsigned char> ours, theirs;
    size_t nours = 0, ntheirs = 0;
    cbf_library_decoders = 0;
    int a = decode(file, v.elsize, n, ours, nours);
    if (nours > n) abort();
    if (packed) {
        cbf_library_decoders = 1;
        int b = decode(file, v.elsize, n, theirs, ntheirs);
        cbf_library_decoders = 0;
        if (a == 0 && b == 0 &&
            (nours != ntheirs || memcmp(ours.data(), theirs.data(), nours * v.elsize) != 0))
            abort();
    } else if (v.elsize == 4 && a == 0 && !body.empty()) { // size 0 reads as unknown
        std::vector<unsigned char> in(body.begin(), body.end());
        std::vector<int32_t> values(n);
        int truncated = 0;
        int64_t m = uncompress_byte_offset(in.data(), int64_t(in.size()), values.data(),
                                           int64_t(n), &truncated);
        if (size_t(m) != nours || memcmp(values.data(), ours.data(), nours * 4) != 0) abort();
    }
    return 0;
}
