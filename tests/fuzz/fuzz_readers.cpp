// The detector readers over arbitrary bytes: the first byte picks the reader, the rest is the
// file. The stream holds the first 512 bytes as detection leaves them; the TIFF reader opens
// its file by name, so the bytes go to a named temporary file.
#include "formats/formats.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tiffio.h>
#include <unistd.h>

namespace {

const char *temp_path() {
    static char path[] = "/tmp/ryzo_fuzz_readers_XXXXXX"; // one file for the whole run
    static int fd = mkstemp(path);
    return fd >= 0 ? path : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const char *path = temp_path();
    if (!path) return 0;
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);

    standalone = 1;
    snprintf(progname, sizeof progname, "ryzo");
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    fscale = 1.0;
    ioffset = 0;
    current_slab = 0;
    slab_thickness = (data[0] >> 4) % 3 + 1; // MRC: one to three sections
    rotate_image = data[0] >> 7;
    header_info_tmp = "fuzz\n\n";

    input_stream s;
    if (open_file(path, s) < 0) return 0;
    s.head_count = static_cast<int>(stream_read(s, s.head, 512));
    if (s.head_count < 512) return 0; // detection refuses shorter files
    s.head[512] = 0;
    switch (data[0] % 9) {
    case 0:
        (void)read_binary_data(path, s, mar, rotate_image);
        break;
    case 1:
        data_format = FMT_RAXIS4;
        (void)read_raxis(path, s, mar, 0);
        break;
    case 2:
        (void)read_marccd(path, s, mar, 0);
        break;
    case 3:
        (void)read_edf_file(path, mar, s);
        break;
    case 4:
        (void)read_bruker_file(path, mar, s);
        break;
    case 5:
        (void)read_numpy_file(path, mar, s);
        break;
    case 6:
        (void)read_mrc_file(path, mar, s);
        break;
    case 7:
        (void)read_tiff_file(path, mar, s, header_info_tmp);
        break;
    case 8:
        data_format = FMT_RAXIS2;
        (void)read_raxis(path, s, mar, 0);
        break;
    }
    return 0;
}
