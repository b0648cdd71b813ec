// Whole HDF5 files through the HDF5 reader, opened by the library as a file image in memory
// (the road of a piped file): listing, geometry look-ups, data-set choice, the checks on what
// the library would trust, and the read. Each input gets a name of its own so that it is
// opened and listed afresh.
#include "formats/hdf5/hdf5.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static unsigned long calls = 0;
    static bool quiet = [] {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); // no error stacks for every bad input
        return true;
    }();
    (void)quiet;
    if (size < 512) return 0; // detection refuses shorter files
    standalone = 1;
    snprintf(progname, sizeof progname, "ryzo");
    fscale = 1.0;
    ioffset = 0;
    current_slab = 0;
    slab_thickness = 1;
    header_info_tmp = "fuzz\n\n";
    std::vector<uint8_t> copy(data, data + size); // fmemopen wants a writable buffer
    input_stream s;
    s.fp = fmemopen(copy.data(), copy.size(), "rb");
    if (!s.fp) return 0;
    s.kind = 2; // read whole into memory and opened as a file image
    s.head_count = static_cast<int>(stream_read(s, s.head, 512));
    s.head[512] = 0;
    char path[64];
    snprintf(path, sizeof path, "fuzz_%lu.h5", calls++);
    (void)read_hdf5_file(path, mar, s);
    close_file(path, s);
    return 0;
}
