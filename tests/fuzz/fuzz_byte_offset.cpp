// The byte-offset decoder on arbitrary bytes: the first byte sets the output capacity; the
// unrolled form and the value-count form must agree value for value and stay in bounds.
#include "formats/formats.hpp"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    int64_t capacity = data[0] * 8 + 1;
    std::vector<unsigned char> in(data + 1, data + size); // exact size: no slack to read into
    std::vector<int32_t> a(static_cast<size_t>(capacity)), b(static_cast<size_t>(capacity));
    int truncated = 0;
    int64_t n = uncompress_byte_offset(in.data(), int64_t(in.size()), a.data(), capacity,
                                       &truncated);
    int64_t written = 0;
    int64_t used = uncompress_byte_offset2(in.data(), int64_t(in.size()), capacity, b.data(),
                                           &written);
    if (n < 0 || n > capacity || written != n || used > int64_t(in.size())) abort();
    if (memcmp(a.data(), b.data(), size_t(n) * 4) != 0) abort();
    return 0;
}
