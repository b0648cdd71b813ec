// libFuzzer target for the packed codec. The first byte picks the road: the identifier scan and
// 16-bit stream decoder over the input as a file, the 32-bit memory decoders of version 1 and
// 2 with a size from the next bytes, or a writer-to-reader round trip of the input as values.
#include "core/core.hpp"

#include <cstring>

namespace {

void open_memory(input_stream &s, const uint8_t *data, size_t size, std::vector<uint8_t> &copy) {
    copy.assign(data, data + size);
    copy.push_back(0); // fmemopen wants a non-empty buffer
    s.fp = fmemopen(copy.data(), size ? size : 1, "rb");
    s.kind = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const int road = data[0] % 4;
    const int x = data[1] % 97 + 1, y = data[2] % 97 + 1;
    data += 3;
    size -= 3;
    std::vector<uint8_t> copy;
    switch (road) {
    case 0: { // a file: find the identifier, then decode into a buffer of fixed room
        input_stream s;
        open_memory(s, data, size, copy);
        if (!s.fp) return 0;
        std::vector<uint16_t> out(1 << 14);
        int w = 0, h = 0;
        std::string id;
        (void)readpack_word_c_ryzo(out, false, s, 0, w, h, id);
        if (id.size() > 1023) __builtin_trap();
        break;
    }
    case 1:
    case 2: { // the bit stream alone, in memory
        std::vector<int32_t> out(size_t(x) * y);
        int r = road == 1 ? unpack_long2(data, size, x, y, out.data(), out.size())
                          : v2unpack_long2(data, size, x, y, out.data(), out.size());
        // 1 decoded, 0 when the stream ended before the image did; never anything else.
        if (r != 1 && r != 0) __builtin_trap();
        break;
    }
    default: { // round trip: the bytes as 16-bit values of an image x wide
        const size_t n = size / 2 / size_t(x) * size_t(x);
        if (n == 0) return 0;
        std::vector<uint16_t> v(n);
        memcpy(v.data(), data, n * 2);
        const int h = int(n / size_t(x));
        pack_writer w;
        pack_words(w, v.data(), x, h);
        input_stream s;
        open_memory(s, w.bytes.data(), w.bytes.size(), copy);
        std::vector<uint16_t> back;
        int bx = 0, by = 0;
        std::string id;
        if (readpack_word_c_ryzo(back, true, s, 0, bx, by, id) != 1 || back != v) __builtin_trap();
        break;
    }
    }
    return 0;
}
