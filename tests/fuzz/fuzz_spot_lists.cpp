// The spot-list readers over arbitrary bytes: the first byte picks the reader (own x-y list,
// peak file, generate file, DENZO ".x" file), the rest is the file. The readers open their file
// by name, so the bytes go to a named temporary file.
#include "core/core.hpp"
#include "features/features.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const char *temp_path() {
    static char path[] = "/tmp/ryzo_fuzz_spots_XXXXXX"; // one file for the whole run
    static int fd = mkstemp(path);
    return fd >= 0 ? path : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Every load reports what it read; the fuzzer's own reports stay on standard error.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const char *path = temp_path();
    if (!path) return 0;
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);

    // The geometry and frame the readers use: an SMV frame 12 of 1000 x 1000 pixels.
    snprintf(image_filename, sizeof image_filename, "%s", "/data/x_012.img");
    data_format = FMT_SMV;
    image_width = image_height = 1000;
    beam_x_pixels = 500;
    beam_y_pixels = 400;
    pixelsize = 0.1;
    distance = 100;
    wavelength = 1;
    scan_origin_px = 1 + (data[0] >> 4) % 4;
    fast_scan_px = (data[0] >> 6) & 1;
    oldgen = data[0] >> 7;
    verbose = debug = 0;

    reflection.count = 0;
    switch (data[0] % 4) {
    case 0:
    case 1:
    case 2:
        (void)load_predictions_ryz(path, &reflection, data[0] % 4);
        break;
    case 3:
        (void)load_predictions_denzo(path, &reflection);
        break;
    }
    // Whatever was read lies inside the list's room.
    if (reflection.count < 0 || reflection.count > static_cast<int>(reflection.entries.size()))
        abort();
    for (int i = 0; i < reflection.count; i++)
        (void)reflection.entries[static_cast<size_t>(i)].x;
    return 0;
}
