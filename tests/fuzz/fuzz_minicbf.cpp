// The mini-CBF road (and its hand-over to CBFlib) through the real loader, on arbitrary bytes
// written to a file: it must fail with a message or fill exactly the image it announced.
#include "formats/formats.hpp"

#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string path = "/tmp/fuzz_minicbf_" + std::to_string(getpid()) + ".cbf"; // one per run
    standalone = 1;
    force_minicbf = 1;
    snprintf(progname, sizeof progname, "ryzo");
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    if (load_data(path.c_str(), mar) == 1) {
        int64_t n = int64_t(mar.total_pixels_x) * mar.total_pixels_y;
        if (n < 1 || int64_t(mar.idata.size()) < n) abort();
    }
    return 0;
}
