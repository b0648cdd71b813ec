// Fuzzes the frame-combination members over every layout and path, the bitshuffle chunk
// decoder, and the packed decoder as the HDF5 opaque road calls it (byte count given).
// Input: 1 selector byte, 4 parameter bytes, then the element bytes.
#include "formats/hdf5/hdf5.hpp"
#include "frames/frames.hpp"

#include <cstring>

namespace {

template <class T, class F>
void run_member(F member, const uint8_t *data, size_t size, int npix, int nslabs, int ioffset,
                double fscale) {
    size_t count = size / sizeof(T);
    if (count == 0 || npix <= 0) return;
    // The block must hold what the layout names: shrink the frame count to what is there.
    int frames = nslabs < 1 ? 1 : nslabs;
    if (size_t(npix) > count) npix = int(count);
    if (size_t(npix) * size_t(frames) > count) frames = int(count / size_t(npix));
    std::vector<T> src(count);
    memcpy(src.data(), data, count * sizeof(T));
    std::vector<int32_t> dst(static_cast<size_t>(npix));
    member(dst.data(), src.data(), npix, frames, ioffset, fscale);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    const uint8_t sel = data[0];
    const int npix = 1 + data[1] * 4 + (data[2] & 3);
    const int nslabs = int(data[2] >> 2) - 2; // -2 .. 61: also zero and negative counts
    const int ioffset = int(int8_t(data[3])) * 1000;
    static const double scales[] = {
        1.0, 0.5, 2.0, 1e8, -3.25, 0.0, 1e-300, 1e300, __builtin_nan(""), __builtin_inf()};
    const double fscale = scales[data[4] % 10];
    sum_slabs = (sel >> 4) & 1;
    swap_array_order = (sel >> 5) & 1;
    data += 5;
    size -= 5;
    switch (sel & 15) {
    case 0:
        run_member<int8_t>(sumslab_char, data, size, npix, nslabs, ioffset, fscale);
        break;
    case 1:
        run_member<uint8_t>(sumslab_uchar, data, size, npix, nslabs, ioffset, fscale);
        break;
    case 2:
        run_member<uint8_t>(sumslab_uchar_dectris_kludge2, data, size, npix, nslabs, ioffset,
                            fscale);
        break;
    case 3:
        run_member<int16_t>(sumslab_short, data, size, npix, nslabs, ioffset, fscale);
        break;
    case 4:
        run_member<uint16_t>(sumslab_ushort, data, size, npix, nslabs, ioffset, fscale);
        break;
    case 5:
        run_member<int32_t>(sumslab_int, data, size, npix, nslabs, ioffset, fscale);
        break;
    case 6:
        run_member<int64_t>(sumslab_long, data, size, npix, nslabs, ioffset, fscale);
        break;
    case 7:
        run_member<float>(sumslab_float, data, size, npix, nslabs, ioffset, fscale);
        break;
    case 8:
        run_member<double>(sumslab_double, data, size, npix, nslabs, ioffset, fscale);
        break;
    case 9: {
        // The opaque road: a packed stream of a small frame, decoded into a buffer of the
        // frame's size from exactly the bytes held.
        int x = 1 + data[-4] % 64, y = 1 + data[-3] % 64;
        std::vector<int32_t> out(size_t(x) * size_t(y));
        (void)unpack_long2(data, size, x, y, out.data(), out.size());
        break;
    }
    default: {
        register_hdf5_filters();
        size_t elem = size_t(1) << (sel & 3);
        size_t out_len = size >= 8 ? size_t(data[6]) * 64 + data[7] : 0;
        std::vector<uint8_t> out(out_len);
        (void)bitshuffle_decode_chunk(data, size, out.data(), out.size(), elem,
                                      (sel & 4) ? BSHUF_ZSTD : BSHUF_LZ4);
        break;
    }
    }
    return 0;
}
