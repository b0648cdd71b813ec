// Format detection followed by the SMV reader, over arbitrary bytes held in a temporary file
// (a real descriptor, so the reader's file-length check runs as it does on disk).
#include "core/core.hpp"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    standalone = 1;
    snprintf(progname, sizeof progname, "ryzo");
    FILE *f = tmpfile();
    if (!f) return 0;
    fwrite(data, 1, size, f);
    rewind(f);
    input_stream s;
    s.fp = f;
    s.kind = 1;
    header_info_tmp.clear();
    if (find_file_type("fuzz.img", s) == 1 && data_format == FMT_SMV)
        (void)read_smv_file("fuzz.img", mar, s);
    return 0;
}
