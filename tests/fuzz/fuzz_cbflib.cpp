// Whole CBF files through the CBFlib reader (the full-CBF road): the text header collected as
// the loader does, then our checks in front, then CBFlib in its child process as every run
// has it, so a fault inside the library is a refused file, and a fault in this process (the
// checks, the hand-back of the values) is a finding. The coverage of the child's code does
// not reach the fuzzer: our decoders are fuzzed in-process by fuzz_cbf_decoders. The bytes
// live in a file in memory-backed storage, named for the reader.
#include "formats/formats.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const char *temp_path() {
    static char path[] = "/dev/shm/ryzo_fuzz_cbf_XXXXXX"; // one file for the whole run
    static int fd = [] {
        int f = mkstemp(path);
        if (f < 0) {
            snprintf(path, sizeof path, "/tmp/ryzo_fuzz_cbf_XXXXXX");
            f = mkstemp(path);
        }
        return f;
    }();
    return fd >= 0 ? path : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = temp_path();
    if (!path || size < 512) return 0;
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    standalone = 1;
    snprintf(progname, sizeof progname, "ryzo");
    fscale = 1.0;
    ioffset = 0;
    header_info_tmp = "fuzz\n\n";
    input_stream s;
    if (open_file(path, s) < 0) return 0;
    s.head_count = static_cast<int>(stream_read(s, s.head, 512));
    s.head[512] = 0;
    char line[256] = {};
    make_cbf_header(s, header_info_tmp, line, sizeof line);
    close_file(path, s);
    (void)read_cbf_file(path, mar, header_info_tmp);
    return 0;
}
